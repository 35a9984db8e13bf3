#pragma once

#include <QFuture>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace pallix {

// The program's secrets and per-device values in the Secret Service (gnome-keyring, KWallet):
// one item per key, all under the attribute "service" = Keychain::service. Synchronous: every call
// returns only after the service has answered.
//
// Nothing is ever unlocked and no prompt is ever shown: a key counts as absent only when no item,
// locked or not, carries it. Nothing here falls back to a file.
class Keychain {
public:
    static constexpr const char* service = "pallix.ferno.app.Pallix";

    enum class Status {
        Ok,
        Absent,      // no item carries the key
        Unavailable, // no Secret Service on the bus, or the item or collection is locked
        Failed,      // any other failure
    };

    // A read that could not tell whether a value exists.
    class ReadError : public std::exception {
    public:
        explicit ReadError(Status status)
            : m_status(status) {}
        Status status() const noexcept { return m_status; }
        const char* what() const noexcept override;
        // The sentence shown to the user.
        static QString description();

    private:
        Status m_status;
    };

    // The value, or nothing when no item has the key or its bytes are not UTF-8. Throws ReadError.
    static std::optional<QString> read(const QString& key);
    // Creates or replaces the item; one retry at once on failure. True when stored.
    static bool set(const QString& value, const QString& key);
    // Removes every item with the key. Returns the status for callers that care; most ignore it.
    static Status remove(const QString& key, const char* serviceName = service);
    // The lower-level operations behind read and set. Items of another service (the notification
    // preview key) go through these with its name.
    static Status lookup(const QString& key, std::optional<QString>* value,
                         const char* serviceName = service);
    static Status upsert(const QByteArray& value, const QString& key, const char* serviceName = service);
    // Reads every item of the program on a worker now (at start), with the connection to the
    // service and its session for secrets: the reads of the system store (CredentialStore::system)
    // then take each key's value from there once, instead of asking the service one key at a time.
    static void readAhead();
    // Ends what readAhead() began: the reads ask the service again (what was read ahead may have
    // changed outside the program since).
    static void endReadAhead();
    // There is one keychain and no accessibility class here: nothing has to move.
    static bool migrateAccessibility() { return true; }

    // Keys of the items, by purpose and account identifier.
    static QString accessKey(const QString& accountID) { return QStringLiteral("access.") + accountID; }
    static QString refreshKey(const QString& accountID) { return QStringLiteral("refresh.") + accountID; }
    static QString messageCacheKey(const QString& accountID) {
        return QStringLiteral("message-cache.") + accountID;
    }
    static QString deviceIDKey() { return QStringLiteral("pallix.device_id"); }
};

QString statusName(Keychain::Status status);

// The keychain as the account store and the snapshot cache reach it. The program passes the real
// Keychain; tests pass in-memory functions.
struct CredentialStore {
    // May throw Keychain::ReadError.
    std::function<std::optional<QString>(const QString& key)> read;
    std::function<bool(const QString& key, const QString& value)> write;
    std::function<void(const QString& key)> remove;
    // Writes off the calling thread, in order with the other calls, and tells whether the write
    // took. May be empty: the caller then writes with write().
    std::function<QFuture<bool>(const QString& key, const QString& value)> writeAway;

    static CredentialStore system();
};

} // namespace pallix
