#pragma once

#include <QString>

#include <optional>

namespace pallix {

// The per-account preview key of notification details, kept in the Secret Service under the
// service "pallix.push-preview.v1" and the account's hint, where a notification helper of this
// installation can read it.
namespace PushPreview {

inline constexpr const char* service = "pallix.push-preview.v1";

struct Binding {
    QString key;          // 32 random bytes, base64url without "=" (43 characters)
    QString pushDeviceID; // the gateway's device identifier when the binding was written
    bool enabled = false; // the Space confirmed the "informational" level with this key

    friend bool operator==(const Binding&, const Binding&) = default;
};

// Where the item lives; nothing when the configured group is unusable.
struct Query {
    QString service;
    QString account;
    QString accessGroup;
};

// The build's keychain group; tests replace it (an empty or unexpanded value disables the item).
std::optional<QString> accessGroup();
void setAccessGroupForTesting(const QString& group);
void resetAccessGroupForTesting();

std::optional<Query> keychainQuery(const QString& accountHint);
std::optional<Binding> loadBinding(const QString& accountHint);
// True when the item now holds the binding.
bool saveBinding(const Binding& binding, const QString& accountHint);
// Removes the item; nothing happens without a query.
void deleteBinding(const QString& accountHint);

// A new preview key: 32 random bytes, base64url without padding. Nothing when no randomness.
std::optional<QString> makeKey();

QByteArray encode(const Binding& binding);
std::optional<Binding> decode(const QByteArray& bytes);

} // namespace PushPreview

} // namespace pallix
