// Cost of sealing a conversation snapshot to disk and opening it again, as a ratio to the work
// that cannot be avoided: JSON coding of the same state plus AES-256-GCM of the same bytes. Then
// the time the GUI thread spends on the snapshot write that follows each incoming message, with 50
// rooms of 500 messages in the store.
#include "accounts/LocalMessageCache.h"
#include "store/Store.h"

#include "BenchKit.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

using namespace pallix;

namespace {

const QString account = QStringLiteral("u1@bench.test");

Json messageJson(const QString& roomID, qint64 sequence) {
    Json m = Json::parse(R"({"id":"","room_id":"","room_sequence":0,
        "text":"A message of ordinary length with **markdown**, a link https://example.org/path and ü.",
        "sender":{"id":"u2","username":"bo","display_name":"Bo","qualified_id":"u2@bench.test",
                  "server_id":"bench.test","is_local":true,"is_bot":false,"is_admin":false,"is_owner":false,
                  "status":"away"},
        "client_message_id":"5f0c7d2e-1111-4222-8333-944455556666","mentions":["u1"],"mentions_everyone":false,
        "attachments":[],"reactions":[{"emoji":"👍","count":2,"me":true}],
        "created_at":"2026-01-02T10:00:00Z"})");
    m["id"] = QStringLiteral("%1-m%2").arg(roomID).arg(sequence).toStdString();
    m["room_id"] = roomID.toStdString();
    m["room_sequence"] = sequence;
    return m;
}

// About 5 MB of JSON: 50 rooms of messages.
CachedConversationState fiveMegabytes() {
    CachedConversationState state;
    state.accountID = account;
    state.serverURL = QStringLiteral("https://bench.test");
    state.userID = QStringLiteral("u1");
    state.savedAt = QDateTime::currentDateTimeUtc();
    for (int r = 0; r < 50; ++r) {
        const QString roomID = QStringLiteral("room-%1").arg(r);
        state.rooms.append(
            fromJson<Room>(Json::parse(QStringLiteral(R"({"id":"%1","kind":"channel","name":"n%1",
            "visibility":"public","owner_server_id":"bench.test","is_local":true,"is_shared":false,
            "last_sequence":200,"created_at":"2025-12-01T08:00:00Z"})")
                                           .arg(roomID)
                                           .toStdString())));
        QList<Message> messages;
        for (int i = 0; i < 160; ++i) {
            messages.append(fromJson<Message>(messageJson(roomID, i + 1)));
        }
        state.messages.insert(roomID, messages);
        state.hasMore.insert(roomID, true);
    }
    return state;
}

template <typename T> T runTask(QCoro::Task<T> task) {
    std::optional<T> result;
    auto runner = [](QCoro::Task<T> t, std::optional<T>* out) -> QCoro::Task<void> {
        *out = co_await std::move(t);
    };
    auto wrapper = runner(std::move(task), &result);
    while (!result) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return std::move(*result);
}

// Median of nine runs, in milliseconds.
template <class F> double medianMs(F work) {
    return benchkit::medianMs(work, 9);
}

class SignedIn : public StoreAccounts {
public:
    std::optional<ActiveAccount> activeAccount() const override {
        return ActiveAccount{account, QStringLiteral("https://bench.test"), QStringLiteral("u1"),
                             QUrl(QStringLiteral("https://bench.test"))};
    }
    std::optional<User> user() const override { return m_user; }
    PallixClient* client() const override { return nullptr; }
    bool supportsCommands() const override { return false; }
    QCoro::Task<void> signOut() override { co_return; }
    QCoro::Task<bool> switchAccount(QString) override { co_return false; }
    QCoro::Task<bool> removeAccount(QString) override { co_return false; }

private:
    User m_user = fromJson<User>(Json::parse(R"({"id":"u1","username":"ann","display_name":"Ann",
        "qualified_id":"u1@bench.test","server_id":"bench.test","is_local":true,"is_bot":false,
        "is_admin":false,"is_owner":false,"status":"active"})"));
};

// The file's inode: each write puts a new file in place.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Milliseconds of GUI-thread time each snapshot write takes after an incoming message: handing
// the write over when its delay ends, and the event-loop turns until the new file is in place.
// The median of 31 messages.
double guiBlockedPerMessageMs() {
    ManualClock clock;
    SignedIn accounts;
    QTemporaryDir dir;
    LocalMessageCache cache(dir.path() + QStringLiteral("/PallixConversations"));
    auto keys = std::make_shared<QHash<QString, QString>>();
    CredentialStore keychain;
    keychain.read = [keys](const QString& name) -> std::optional<QString> {
        const auto it = keys->constFind(name);
        return it == keys->cend() ? std::nullopt : std::optional<QString>(*it);
    };
    keychain.write = [keys](const QString& name, const QString& value) {
        keys->insert(name, value);
        return true;
    };
    keychain.remove = [keys](const QString& name) { keys->remove(name); };
    PallixStore store(accounts, clock, &cache, keychain);
    QList<Room> rooms;
    QList<Message> messages;
    for (int r = 0; r < 50; ++r) {
        const QString roomID = QStringLiteral("room-%1").arg(r);
        Room room;
        room.id = roomID;
        room.kind = QStringLiteral("channel");
        room.name = roomID;
        rooms.append(room);
        for (int i = 0; i < 500; ++i) {
            messages.append(fromJson<Message>(messageJson(roomID, i + 1)));
        }
    }
    store.upsertRooms(rooms, std::nullopt, false);
    store.mergeMessages(messages);
    store.setCacheAccount(account);
    const QString file = cache.filePath(account);
    QList<double> blocked;
    QList<double> handOvers;
    for (int i = 0; i <= 31; ++i) {
        const QString roomID = QStringLiteral("room-%1").arg(i % 50);
        store.mergeMessage(fromJson<Message>(messageJson(roomID, 1000 + i)));
        QCoreApplication::processEvents(); // what the message itself left for the loop
        const ino_t before = inodeOf(file);
        const auto start = std::chrono::steady_clock::now();
        clock.advance(PallixStore::cacheWriteDelayMs);
        const double handOver =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        double ms = handOver;
        // Whatever runs on the pool is done; what is left for the GUI thread runs in the loop.
        QThreadPool::globalInstance()->waitForDone();
        for (int turn = 0; turn < 100 && (turn == 0 || inodeOf(file) == before); ++turn) {
            const auto loop = std::chrono::steady_clock::now();
            QCoreApplication::processEvents();
            ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loop).count();
            QThreadPool::globalInstance()->waitForDone();
        }
        if (inodeOf(file) == before) {
            std::fprintf(stderr, "the snapshot was not written\n");
            std::exit(1);
        }
        if (i > 0) { // the first write makes the key
            blocked.append(ms);
            handOvers.append(handOver);
        }
    }
    std::sort(blocked.begin(), blocked.end());
    std::sort(handOvers.begin(), handOvers.end());
    std::printf("snapshot write on the GUI thread: hand-over %.3f ms, all %.3f ms (medians)\n",
                handOvers[handOvers.size() / 2], blocked[blocked.size() / 2]);
    return blocked[blocked.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    LocalMessageCache cache(dir.path() + QStringLiteral("/PallixConversations"));
    const QByteArray key(32, 'k');
    const CachedConversationState state = fiveMegabytes();
    const QByteArray json = encode(state);
    std::printf("snapshot JSON: %.2f MB\n", double(json.size()) / 1e6);

    const double saveMs = medianMs([&] {
        if (!runTask(cache.save(state, key))) {
            std::fprintf(stderr, "save failed\n");
            std::exit(1);
        }
    });
    const double sealBaseMs = medianMs([&] {
        const QByteArray bytes = encode(state);
        const auto box = LocalMessageCache::seal(bytes, key, account.toUtf8());
        if (!box) {
            std::exit(1);
        }
    });
    const QByteArray box = *LocalMessageCache::seal(json, key, account.toUtf8());
    const double loadMs = medianMs([&] {
        if (!runTask(cache.load(account, key))) {
            std::fprintf(stderr, "load failed\n");
            std::exit(1);
        }
    });
    const double openBaseMs = medianMs([&] {
        const auto plain = LocalMessageCache::open(box, key, account.toUtf8());
        const auto decoded = decode<CachedConversationState>(*plain);
        if (decoded.accountID != account) {
            std::exit(1);
        }
    });

    std::printf("seal and write: %.1f ms; JSON encode + AES-256-GCM: %.1f ms; ratio %.2f (goal <= 2)\n",
                saveMs, sealBaseMs, saveMs / sealBaseMs);
    std::printf("read and open:  %.1f ms; AES-256-GCM + JSON decode: %.1f ms; ratio %.2f (goal <= 2)\n",
                loadMs, openBaseMs, loadMs / openBaseMs);
    benchkit::summary("snapshot seal and write / JSON encode + AES-256-GCM", saveMs / sealBaseMs, 2);
    benchkit::summary("snapshot read and open / AES-256-GCM + JSON decode", loadMs / openBaseMs, 2);

    const double blockedMs = guiBlockedPerMessageMs();
    std::printf("GUI thread blocked by the snapshot write per incoming message (50 rooms x 500): %.3f ms "
                "(median of 31; goal 0)\n",
                blockedMs);
    // To a tenth of a millisecond: below that the hand-over is not a wait anyone sees.
    benchkit::summary("GUI thread blocked per incoming message by the snapshot write, ms to 0.1",
                      std::round(blockedMs * 10) / 10, 0);
    return 0;
}
