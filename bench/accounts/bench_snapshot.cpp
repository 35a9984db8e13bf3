// Cost of sealing a conversation snapshot to disk and opening it again, as a ratio to the work
// that cannot be avoided: JSON coding of the same state plus AES-256-GCM of the same bytes.
#include "accounts/LocalMessageCache.h"

#include "BenchKit.h"

#include <QCoreApplication>
#include <QTemporaryDir>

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
    return 0;
}
