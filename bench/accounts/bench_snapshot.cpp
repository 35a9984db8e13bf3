// Cost of sealing a conversation snapshot to disk and opening it again, as a ratio to the work
// that cannot be avoided: JSON coding of the same state plus AES-256-GCM of the same bytes. Then
// the time the GUI thread spends on the snapshot write that follows each incoming message, with 50
// rooms of 500 messages in the store, against the same messages with no snapshot kept.
#include "accounts/LocalMessageCache.h"
#include "store/Store.h"

#include "BenchKit.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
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

// GUI-thread time per incoming message in milliseconds, with 50 rooms of 500 messages in the
// store: merging the message, and with the snapshot on, handing the write over when its delay ends
// and the event-loop turns until the new file is in place. What runs on the pool meanwhile is not
// counted. The median of 31 messages.
struct GuiTime {
    double perMessage = 0;
    double handOver = 0; // of it, handing the write over
};

GuiTime guiTimePerMessage(bool snapshotOn) {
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
    if (snapshotOn) {
        store.setCacheAccount(account);
    }
    const QString file = cache.filePath(account);
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    QList<double> perMessage;
    QList<double> handOvers;
    for (int i = 0; i <= 31; ++i) {
        // Made before the clock starts: decoding the message is the same either way.
        const Message incoming =
            fromJson<Message>(messageJson(QStringLiteral("room-%1").arg(i % 50), 1000 + i));
        const ino_t before = inodeOf(file);
        auto start = std::chrono::steady_clock::now();
        store.mergeMessage(incoming);
        QCoreApplication::processEvents(); // what the message itself left for the loop
        double ms = since(start);
        start = std::chrono::steady_clock::now();
        clock.advance(PallixStore::cacheWriteDelayMs);
        const double handOver = since(start);
        ms += handOver;
        if (snapshotOn) {
            // Waits for the writing thread without ending the pool's threads, as the program's
            // pool keeps its threads between writes.
            cache.waitForWrites();
            for (int turn = 0; turn < 100 && (turn == 0 || inodeOf(file) == before); ++turn) {
                start = std::chrono::steady_clock::now();
                QCoreApplication::processEvents();
                ms += since(start);
                cache.waitForWrites();
            }
            if (inodeOf(file) == before) {
                std::fprintf(stderr, "the snapshot was not written\n");
                std::exit(1);
            }
        }
        if (i > 0) { // the first write makes the key
            perMessage.append(ms);
            handOvers.append(handOver);
        }
    }
    std::sort(perMessage.begin(), perMessage.end());
    std::sort(handOvers.begin(), handOvers.end());
    const qsizetype mid = perMessage.size() / 2;
    return {perMessage[mid], handOvers[mid]};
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

    // Turns of off and on, so that a machine busy for a while weighs on both alike.
    QList<double> off;
    QList<double> on;
    QList<double> handOvers;
    QList<double> extra;
    for (int turn = 0; turn < 3; ++turn) {
        off.append(guiTimePerMessage(false).perMessage);
        const GuiTime withSnapshot = guiTimePerMessage(true);
        on.append(withSnapshot.perMessage);
        handOvers.append(withSnapshot.handOver);
        extra.append(withSnapshot.perMessage - off.last());
    }
    std::sort(off.begin(), off.end());
    std::sort(on.begin(), on.end());
    std::sort(handOvers.begin(), handOvers.end());
    std::sort(extra.begin(), extra.end());
    std::printf("GUI thread per incoming message (50 rooms x 500), a snapshot write after each: on %.3f ms "
                "(hand-over %.3f ms), off %.3f ms\n",
                on[1], handOvers[1], off[1]);
    // The write is the pool's; the GUI thread hands it over and takes its end. Against the bare
    // store's merge of a message (no views attached) any fixed cost reads as a large ratio, so the
    // figure is what a write adds to the GUI thread, in frames of a 60 Hz display: a write must
    // never make the window miss one.
    const double frameMs = 1000.0 / 60;
    std::printf("GUI thread per snapshot write: %.3f ms, %.3f of a 60 Hz frame (goal <= 0.1)\n", extra[1],
                extra[1] / frameMs);
    benchkit::summary("GUI thread per snapshot write / one 60 Hz frame", extra[1] / frameMs, 0.1);
    return 0;
}
