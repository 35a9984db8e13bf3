#include "accounts/LocalMessageCache.h"

#include "support/Async.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pallix {

namespace {

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Everything a load does off the GUI thread: size from metadata, read, open, decode.
std::optional<CachedConversationState> readSnapshot(const QString& path, const QString& accountID,
                                                    const QByteArray& key) {
    struct stat info {};
    const QByteArray nativePath = QFile::encodeName(path);
    if (::stat(nativePath.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    if (info.st_size < 1 || info.st_size > LocalMessageCache::maxBytes) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray box = file.read(LocalMessageCache::maxBytes + 1);
    if (box.size() > LocalMessageCache::maxBytes) {
        return std::nullopt; // grew since the size was read
    }
    const std::optional<QByteArray> plaintext = LocalMessageCache::open(box, key, accountID.toUtf8());
    if (!plaintext) {
        return std::nullopt;
    }
    try {
        CachedConversationState state = decode<CachedConversationState>(*plaintext);
        if (state.version != CachedConversationState::currentVersion || state.accountID != accountID) {
            return std::nullopt;
        }
        return state;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Encodes and seals. Nothing when the JSON is too large or sealing fails.
std::optional<QByteArray> sealSnapshot(const CachedConversationState& state, const QByteArray& key) {
    QByteArray json;
    try {
        json = encode(state);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Leaves room for the nonce and tag below the read limit.
    if (json.size() >= LocalMessageCache::maxBytes - 64) {
        return std::nullopt;
    }
    return LocalMessageCache::seal(json, key, state.accountID.toUtf8());
}

// The folder is private: made 0700, and brought back to 0700 when it was opened up.
bool preparePrivateFolder(const QString& directory) {
    const QFileInfo info(directory);
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    const QByteArray path = QFile::encodeName(directory);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        return false;
    }
    return true;
}

// Writes a new file that is 0600 from its creation, then puts it in place in one step, so a
// reader sees the old file or the new one, never a part.
bool writePrivateFileAtomically(const QString& target, const QByteArray& bytes) {
    QByteArray pattern = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // mkostemp creates the file 0600
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        written += n;
    }
    // On disk before the rename: after a power cut the name holds the old snapshot or the new one,
    // never an empty file in place of both.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(pattern.constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok) {
        ::unlink(pattern.constData());
    }
    return ok;
}

// Pieces of writes that a crash cut short ("<file>.XXXXXX" beside the snapshot). Only one Pallix
// runs for a user and it writes an account's file from one thread, so any such piece is stale.
void removeTornWrites(const QString& target) {
    const QFileInfo info(target);
    QDir folder(info.absolutePath());
    const QStringList pieces = folder.entryList({info.fileName() + QStringLiteral(".??????")},
                                                QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : pieces) {
        folder.remove(name);
    }
}

} // namespace

// Writes run on pool threads, so the bookkeeping that orders them is kept under one lock, which
// is also held while a file is put in place: a removal waits for a write under way and then
// deletes what it wrote.
struct LocalMessageCache::Writes {
    QMutex mutex;
    QWaitCondition ended;
    int running = 0;
    QHash<QString, quint64> lastWritten; // the save whose state is on disk, by account
    QHash<QString, quint64> removals;    // how often each account was removed
};

namespace {

struct WriteJob {
    std::shared_ptr<LocalMessageCache::Writes> writes;
    std::function<CachedConversationState()> make;
    QString accountID;
    QByteArray key;
    QString directory;
    QString target;
    quint64 ticket = 0;
    quint64 removal = 0;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

bool runWrite(const WriteJob& job) {
    const auto ended = qScopeGuard([&] {
        QMutexLocker lock(&job.writes->mutex);
        --job.writes->running;
        job.writes->ended.wakeAll();
    });
    if (job.cancelled->load()) {
        return false;
    }
    std::optional<QByteArray> box;
    {
        CachedConversationState state = job.make();
        if (state.accountID != job.accountID) {
            return false;
        }
        box = sealSnapshot(state, job.key);
    }
    if (!box) {
        return false;
    }
    QMutexLocker lock(&job.writes->mutex);
    if (job.cancelled->load() || job.writes->removals.value(job.accountID) != job.removal) {
        return false; // given up, or the account was removed meanwhile
    }
    if (job.writes->lastWritten.value(job.accountID) > job.ticket) {
        return false; // a newer state is on disk already
    }
    if (!preparePrivateFolder(job.directory)) {
        return false;
    }
    removeTornWrites(job.target);
    if (!writePrivateFileAtomically(job.target, *box)) {
        return false;
    }
    job.writes->lastWritten.insert(job.accountID, job.ticket);
    return true;
}

} // namespace

QString SHA256Digest::hexString(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex());
}

LocalMessageCache::LocalMessageCache(std::optional<QString> directory, QObject* parent)
    : QObject(parent)
    , m_writes(std::make_shared<Writes>()) {
    if (directory) {
        m_directory = *directory;
    } else {
        m_directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                      QStringLiteral("/PallixConversations");
    }
}

LocalMessageCache& LocalMessageCache::shared() {
    static LocalMessageCache cache;
    return cache;
}

QString LocalMessageCache::filePath(const QString& accountID) const {
    const QByteArray digest = QCryptographicHash::hash(accountID.toUtf8(), QCryptographicHash::Sha256);
    return m_directory + QLatin1Char('/') + SHA256Digest::hexString(digest) + QStringLiteral(".sealed");
}

QCoro::Task<std::optional<CachedConversationState>> LocalMessageCache::load(QString accountID, QByteArray key,
                                                                            CancelToken cancel) {
    if (m_removed.contains(accountID) || key.size() != keyBytes || cancel.isCancelled()) {
        co_return std::nullopt;
    }
    QPointer<LocalMessageCache> self(this);
    // A read of the same file with the same key still under way, and no save begun since, is
    // shared: the start reads the snapshot for the conversations and for the cached user at once.
    const auto running = m_reads.constFind(accountID);
    const bool joins = running != m_reads.constEnd() && running->key == key && running->saves == m_nextSave;
    const quint64 serial = joins ? running->serial : ++m_nextRead;
    const QFuture<std::optional<CachedConversationState>> reading =
        joins ? running->future : QtConcurrent::run(readSnapshot, filePath(accountID), accountID, key);
    if (!joins) {
        m_reads.insert(accountID, Read{key, m_nextSave, serial, reading});
    }
    std::optional<CachedConversationState> state;
    try {
        state = co_await awaitFuture(reading, cancel);
    } catch (...) {
        state.reset();
    }
    if (!self) {
        co_return std::nullopt;
    }
    forgetRead(accountID, serial);
    // Removed while the file was being read: the snapshot no longer belongs to this run.
    if (m_removed.contains(accountID)) {
        co_return std::nullopt;
    }
    co_return state;
}

std::optional<QByteArray> LocalMessageCache::keyOfSharedRead(const QString& accountID) const {
    const auto running = m_reads.constFind(accountID);
    if (running == m_reads.constEnd() || running->saves != m_nextSave || m_removed.contains(accountID)) {
        return std::nullopt;
    }
    return running->key;
}

void LocalMessageCache::forgetRead(const QString& accountID, quint64 serial) {
    const auto it = m_reads.constFind(accountID);
    if (it != m_reads.constEnd() && it->serial == serial) {
        m_reads.erase(it);
    }
}

QCoro::Task<bool> LocalMessageCache::save(CachedConversationState state, QByteArray key, CancelToken cancel) {
    QString accountID = state.accountID;
    return save(
        std::move(accountID), [state = std::move(state)] { return state; }, std::move(key),
        std::move(cancel));
}

QCoro::Task<bool> LocalMessageCache::save(QString accountID, std::function<CachedConversationState()> make,
                                          QByteArray key, CancelToken cancel) {
    if (m_removed.contains(accountID) || key.size() != keyBytes || cancel.isCancelled()) {
        co_return false;
    }
    WriteJob job{m_writes,
                 std::move(make),
                 accountID,
                 std::move(key),
                 m_directory,
                 filePath(accountID),
                 ++m_nextSave,
                 0,
                 std::make_shared<std::atomic<bool>>(false)};
    {
        QMutexLocker lock(&m_writes->mutex);
        job.removal = m_writes->removals.value(accountID);
        ++m_writes->running;
    }
    // A save given up before its file is put in place leaves the file as it is.
    const quint64 watch = cancel.onCancel([cancelled = job.cancelled] { cancelled->store(true); });
    const auto unwatch = qScopeGuard([&] { cancel.removeCallback(watch); });
    QPointer<LocalMessageCache> self(this);
    bool written = false;
    try {
        written = co_await awaitFuture(QtConcurrent::run(runWrite, std::move(job)), cancel);
    } catch (...) {
        co_return false;
    }
    co_return written&& self && !cancel.isCancelled() && !m_removed.contains(accountID);
}

void LocalMessageCache::waitForWrites() {
    QMutexLocker lock(&m_writes->mutex);
    while (m_writes->running > 0) {
        m_writes->ended.wait(&m_writes->mutex);
    }
}

void LocalMessageCache::remove(const QString& accountID) {
    m_reads.remove(accountID);
    m_removed.insert(accountID);
    QMutexLocker lock(&m_writes->mutex);
    ++m_writes->removals[accountID];
    QFile::remove(filePath(accountID));
}

void LocalMessageCache::readmit(const QString& accountID) {
    m_removed.remove(accountID);
}

std::optional<QByteArray> LocalMessageCache::decodeKey(const QString& text) {
    if (text.size() != 44) {
        return std::nullopt;
    }
    const QByteArray ascii = text.toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != keyBytes || decoded.decoded.toBase64() != ascii) {
        return std::nullopt;
    }
    return decoded.decoded;
}

std::optional<QByteArray> LocalMessageCache::cacheKey(const QString& accountID, bool create,
                                                      const CredentialStore& keychain) {
    const QString name = Keychain::messageCacheKey(accountID);
    std::optional<QString> stored;
    try {
        stored = keychain.read(name);
    } catch (const Keychain::ReadError&) {
        // Not knowing is not absence: making a key now would orphan the snapshot for good.
        return std::nullopt;
    }
    if (stored) {
        if (auto key = decodeKey(*stored)) {
            return key;
        }
    }
    if (!create) {
        return std::nullopt;
    }
    QByteArray key(keyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1) {
        return std::nullopt;
    }
    const QString text = QString::fromLatin1(key.toBase64());
    keychain.write(name, text);
    try {
        // Another writer may have stored its own key meanwhile: only the stored one is good.
        if (keychain.read(name) == text) {
            return key;
        }
    } catch (const Keychain::ReadError&) {
    }
    return std::nullopt;
}

std::optional<QByteArray> LocalMessageCache::seal(const QByteArray& plaintext, const QByteArray& key,
                                                  const QByteArray& associatedData) {
    if (key.size() != keyBytes) {
        return std::nullopt;
    }
    QByteArray box(nonceBytes + plaintext.size() + tagBytes, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    if (RAND_bytes(out, int(nonceBytes)) != 1) {
        return std::nullopt;
    }
    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const auto* keyData = reinterpret_cast<const unsigned char*>(key.constData());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, keyData, out) != 1) {
        return std::nullopt;
    }
    if (!associatedData.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(associatedData.constData()),
                          int(associatedData.size())) != 1) {
        return std::nullopt;
    }
    unsigned char* cipher = out + nonceBytes;
    int total = 0;
    if (!plaintext.isEmpty()) {
        if (EVP_EncryptUpdate(ctx.get(), cipher, &len,
                              reinterpret_cast<const unsigned char*>(plaintext.constData()),
                              int(plaintext.size())) != 1) {
            return std::nullopt;
        }
        total = len;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + total, &len) != 1) {
        return std::nullopt;
    }
    total += len;
    if (total != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(tagBytes), cipher + total) != 1) {
        return std::nullopt;
    }
    return box;
}

std::optional<QByteArray> LocalMessageCache::open(const QByteArray& box, const QByteArray& key,
                                                  const QByteArray& associatedData) {
    if (key.size() != keyBytes || box.size() < nonceBytes + tagBytes) {
        return std::nullopt;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(box.constData());
    const qsizetype cipherLength = box.size() - nonceBytes - tagBytes;
    QByteArray plaintext(cipherLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const auto* keyData = reinterpret_cast<const unsigned char*>(key.constData());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceBytes), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, keyData, in) != 1) {
        return std::nullopt;
    }
    if (!associatedData.isEmpty() &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(associatedData.constData()),
                          int(associatedData.size())) != 1) {
        return std::nullopt;
    }
    int total = 0;
    if (cipherLength > 0) {
        if (EVP_DecryptUpdate(ctx.get(), out, &len, in + nonceBytes, int(cipherLength)) != 1) {
            return std::nullopt;
        }
        total = len;
    }
    // The tag is copied: OpenSSL takes a non-const pointer.
    QByteArray tag = box.right(tagBytes);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tagBytes), tag.data()) != 1) {
        return std::nullopt;
    }
    if (EVP_DecryptFinal_ex(ctx.get(), out + total, &len) != 1) {
        return std::nullopt; // authentication failed
    }
    return plaintext;
}

} // namespace pallix
