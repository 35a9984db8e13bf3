#pragma once

#include "accounts/CachedConversationState.h"
#include "accounts/Keychain.h"
#include "support/Cancellation.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace pallix {

namespace SHA256Digest {
// Two lower-case hexadecimal digits per byte, zero-padded, no separator.
QString hexString(const QByteArray& digest);
} // namespace SHA256Digest

// Each account's conversations sealed to one file: AES-256-GCM under a per-account key kept in
// the keychain, the account identifier as additional data, so a file opens only with its key and
// only for the account that wrote it. Operations run on the GUI thread; the sealing, opening, JSON
// and file work runs on the global thread pool and is awaited.
class LocalMessageCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxBytes = 25'165'824; // the largest file that is read
    static constexpr qint64 keyBytes = 32;
    static constexpr qint64 nonceBytes = 12;
    static constexpr qint64 tagBytes = 16;

    // Without a directory: "PallixConversations" in the application's data folder. Nothing is
    // created on disk until the first save.
    explicit LocalMessageCache(std::optional<QString> directory = std::nullopt, QObject* parent = nullptr);

    // The one cache of the process.
    static LocalMessageCache& shared();

    QString directory() const { return m_directory; }
    QString filePath(const QString& accountID) const;

    // The account's snapshot, or nothing for any failure (none is reported). A token cancelled
    // before the result is applied gives nothing too.
    QCoro::Task<std::optional<CachedConversationState>> load(QString accountID, QByteArray key,
                                                             CancelToken cancel = {});
    // The key of a read of the account's snapshot still under way that a load would share (no save
    // begun since); nothing when there is none.
    std::optional<QByteArray> keyOfSharedRead(const QString& accountID) const;
    // True only when the file was written whole with its permissions. Never throws.
    QCoro::Task<bool> save(CachedConversationState state, QByteArray key, CancelToken cancel = {});
    // As above, with the state made by `make` on the writing thread: a caller hands over shared
    // copies of its lists, and the GUI thread copies nothing message by message.
    QCoro::Task<bool> save(QString accountID, std::function<CachedConversationState()> make, QByteArray key,
                           CancelToken cancel = {});
    // Blocks until every save begun has written its file or given up: the last state reaches the
    // disk before the process ends.
    void waitForWrites();
    // What the writing threads share with the GUI thread.
    struct Writes;
    // Marks the account removed for this run (loads and saves do nothing for it) and deletes its file.
    void remove(const QString& accountID);
    // Lets loads and saves work for the account again.
    void readmit(const QString& accountID);
    // False while the account is removed for the run.
    bool admits(const QString& accountID) const { return !m_removed.contains(accountID); }

    // The account's snapshot key from the keychain: 32 bytes stored as padded base64. With create,
    // a missing or unusable value is replaced by a new random key, which is returned only when it
    // reads back as written. A keychain that cannot say whether a key exists gives nothing and
    // nothing is created, so a locked keychain never costs the existing snapshot.
    static std::optional<QByteArray> cacheKey(const QString& accountID, bool create,
                                              const CredentialStore& keychain = CredentialStore::system());
    // Strict: exactly 44 characters of canonical padded base64 that decode to 32 bytes.
    static std::optional<QByteArray> decodeKey(const QString& text);

    // The sealed box: nonce (12) + ciphertext + tag (16). Nothing when the key is not 32 bytes.
    static std::optional<QByteArray> seal(const QByteArray& plaintext, const QByteArray& key,
                                          const QByteArray& associatedData);
    // Nothing when the box is too short, the key is wrong or any byte was changed.
    static std::optional<QByteArray> open(const QByteArray& box, const QByteArray& key,
                                          const QByteArray& associatedData);

private:
    struct Read {
        QByteArray key;
        quint64 saves = 0; // the saves begun before the read
        quint64 serial = 0;
        QFuture<std::optional<CachedConversationState>> future;
    };
    void forgetRead(const QString& accountID, quint64 serial);

    QString m_directory;
    QSet<QString> m_removed;
    // Saves are numbered so that a save overtaken by a later one for the same account never
    // writes the older state over the newer file.
    quint64 m_nextSave = 0;
    std::shared_ptr<Writes> m_writes;
    // The reads under way, by account.
    QHash<QString, Read> m_reads;
    quint64 m_nextRead = 0;
};

} // namespace pallix
