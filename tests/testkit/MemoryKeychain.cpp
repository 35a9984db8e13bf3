/*
 * Builds a credential store whose read, write and remove closures work on this map through the
 * captured this pointer, so the map must outlive the store.
 */
#include "MemoryKeychain.h"

namespace testkit {

pallix::CredentialStore MemoryKeychain::store() {
    return pallix::CredentialStore{
        [this](const QString& key) -> std::optional<QString> {
            return contains(key) ? std::optional<QString>(value(key)) : std::nullopt;
        },
        [this](const QString& key, const QString& secret) {
            insert(key, secret);
            return true;
        },
        [this](const QString& key) { remove(key); },
        {},
    };
}

} // namespace testkit
