// Applying 10,000 change events (messages, reactions, edits, deletions, read states) to a store
// with 50 rooms, against decoding the same events. Prints the ratio and the list-model signals
// per event; row-level updates mean no resets and about one signal per event.
#include "BenchKit.h"
#include "model/Json.h"
#include "model/SyncEvent.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

using namespace pallix;

namespace {

// Builds one fixed list of JSON event texts, then measures decoding it and applying the decoded
// list to a fresh store. The texts are made once and shared by both benchmarks and by the plain
// runs in main. A Bench owns the store with the accounts and clock it is built on, and counts what
// its list models signal. Applying events changes the store, so each measured pass gets a new
// Bench, built outside the timed part.
constexpr int roomCount = 50;
constexpr int eventCount = 10'000;

// Answers as if nobody is signed in: no account, no user and a null client. The tasks are
// coroutines that finish without waiting for anything, and the two that report success report
// false.
class NoAccounts : public StoreAccounts {
public:
    std::optional<ActiveAccount> activeAccount() const override { return std::nullopt; }
    std::optional<User> user() const override { return std::nullopt; }
    PallixClient* client() const override { return nullptr; }
    bool supportsCommands() const override { return false; }
    QCoro::Task<void> signOut() override { co_return; }
    QCoro::Task<bool> switchAccount(QString) override { co_return false; }
    QCoro::Task<bool> removeAccount(QString) override { co_return false; }
};

// The id is pasted in without JSON escaping, so callers must pass ids free of quotes and
// backslashes, such as "u3".
std::string user(const std::string& id) {
    return R"({"id":")" + id + R"(","username":")" + id + R"(","display_name":"Person )" + id +
           R"(","qualified_id":")" + id +
           R"(@bench","server_id":"bench","is_local":true,"is_bot":false,)"
           R"("is_admin":false,"is_owner":false,"status":"active"})";
}

// The sender follows from the sequence: sequence 9 gives 9 % 7 = 2, so "u2". An edit that repeats
// a message's sequence therefore keeps its sender. The text is not escaped either.
std::string message(const std::string& id, int room, int sequence, const std::string& text) {
    return R"({"id":")" + id + R"(","room_id":"room-)" + std::to_string(room) + R"(","room_sequence":)" +
           std::to_string(sequence) + R"(,"text":")" + text + R"(","sender":)" +
           user("u" + std::to_string(sequence % 7)) +
           R"(,"mentions":[],"mentions_everyone":false,"attachments":[],"created_at":"2026-01-01T10:00:00Z"})";
}

// The events as the Space sends them, one JSON text each.
std::vector<std::string> makeEvents() {
    // A fixed seed and plain remainders give the same events on every run and platform. A standard
    // distribution would not, because its results may differ between library implementations.
    std::mt19937 random(7);
    std::vector<std::string> events;
    std::vector<int> sequences(roomCount, 0);
    std::vector<std::vector<std::string>> ids(roomCount);
    for (int i = 0; i < eventCount; ++i) {
        const int room = int(random() % roomCount);
        const std::string roomID = "room-" + std::to_string(room);
        const int kind = int(random() % 100);
        // Of 100 kinds, 60 create a message, 15 add a reaction, 10 edit, 10 delete and 5 update
        // the read state. A room without messages gets one whatever the kind, since the other
        // branches need a target and a remainder by zero is undefined.
        if (kind < 60 || ids[room].empty()) {
            const std::string id = "m" + std::to_string(i);
            ids[room].push_back(id);
            events.push_back(R"({"type":"message.created","room_id":")" + roomID +
                             R"(","payload":{"message":)" +
                             message(id, room, ++sequences[room], "hello there " + std::to_string(i)) + "}}");
            continue;
        }
        const int pick = int(random() % ids[room].size());
        const std::string& target = ids[room][pick];
        if (kind < 75) {
            events.push_back(R"({"type":"message.reaction.added","room_id":")" + roomID +
                             R"(","payload":{"message_id":")" + target + R"(","emoji":"👍","count":)" +
                             std::to_string(1 + i % 3) + R"(,"user_id":"u3"}})");
        } else if (kind < 85) {
            // Ids are appended in step with the room's sequence, so index pick holds the message
            // with sequence pick + 1. The edit thus repeats the original sequence: the third id,
            // pick 2, was created with 3.
            events.push_back(R"({"type":"message.updated","room_id":")" + roomID +
                             R"(","payload":{"message":)" +
                             message(target, room, pick + 1, "edited " + std::to_string(i)) + "}}");
        } else if (kind < 95) {
            // The id stays in the list, which keeps pick + 1 correct for the others. Later events
            // may therefore name a message that was already deleted.
            events.push_back(R"({"type":"message.deleted","room_id":")" + roomID +
                             R"(","payload":{"message_id":")" + target +
                             R"(","deleted_at":"2026-01-02T00:00:00Z"}})");
        } else {
            events.push_back(R"({"type":"read.updated","room_id":")" + roomID +
                             R"(","payload":{"unread":{"count":)" + std::to_string(i % 5) +
                             R"(,"mentions":0,"last_read_sequence":)" + std::to_string(sequences[room]) +
                             "}}}");
        }
    }
    return events;
}

QList<SyncEvent> decodeAll(const std::vector<std::string>& texts) {
    QList<SyncEvent> events;
    events.reserve(qsizetype(texts.size()));
    for (const std::string& text : texts) {
        events.append(fromJson<SyncEvent>(Json::parse(text)));
    }
    return events;
}

struct Bench {
    // Declared before the store, which is built on both, so they are destroyed after it.
    NoAccounts accounts;
    ManualClock clock;
    std::unique_ptr<PallixStore> store;
    qint64 rowSignals = 0;
    qint64 resets = 0;

    Bench() {
        store = std::make_unique<PallixStore>(accounts, clock, nullptr, CredentialStore{});
        QList<Room> rooms;
        for (int i = 0; i < roomCount; ++i) {
            Room room;
            room.id = QStringLiteral("room-%1").arg(i);
            room.kind = QStringLiteral("channel");
            room.name = room.id;
            rooms.append(room);
        }
        store->upsertRooms(rooms, std::nullopt, false);
        // Watching starts after the rooms are in, so the signals of this setup are not counted.
        watch(store->roomsModel());
        for (int i = 0; i < roomCount; ++i) {
            watch(store->messagesModel(QStringLiteral("room-%1").arg(i)));
        }
    }
    // Counts signals, not rows: one rowsInserted for three rows adds one. The lambdas hold this,
    // so a Bench must stay at its address while its models live.
    void watch(QAbstractItemModel* model) {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [this] { ++rowSignals; });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, [this] { ++rowSignals; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, model, [this] { ++rowSignals; });
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { ++resets; });
    }
};

const std::vector<std::string>& eventTexts() {
    static const std::vector<std::string> texts = makeEvents();
    return texts;
}

void BM_DecodeEvents(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeAll(eventTexts()));
    }
    state.SetItemsProcessed(state.iterations() * eventCount);
}
BENCHMARK(BM_DecodeEvents)->Unit(benchmark::kMillisecond);

void BM_ApplyEvents(benchmark::State& state) {
    const QList<SyncEvent> events = decodeAll(eventTexts());
    for (auto _ : state) {
        // Building and destroying the store are kept off the clock; only applyEvents is timed.
        state.PauseTiming();
        auto bench = std::make_unique<Bench>();
        state.ResumeTiming();
        bench->store->applyEvents(events);
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * eventCount);
}
BENCHMARK(BM_ApplyEvents)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // The figures of the brief, from a few plain runs (best of five of each).
    double decodeBest = 1e18;
    double applyBest = 1e18;
    qint64 rowSignals = 0;
    qint64 resets = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<SyncEvent> events = decodeAll(eventTexts());
        decodeBest = std::min(decodeBest, double(timer.nsecsElapsed()));
        // Built between reading the decode time and restarting the timer, so its setup falls into
        // neither figure.
        Bench bench;
        timer.restart();
        bench.store->applyEvents(events);
        applyBest = std::min(applyBest, double(timer.nsecsElapsed()));
        // Overwritten, not summed, so dividing by eventCount below gives the signals per event of
        // a single run: 10,500 signals would print as 1.050.
        rowSignals = bench.rowSignals;
        resets = bench.resets;
    }
    std::printf("decode %.2f ms, apply %.2f ms, apply/decode ratio %.2f (goal <= 2)\n", decodeBest / 1e6,
                applyBest / 1e6, applyBest / decodeBest);
    std::printf("list-model row signals per event %.3f, resets %lld (goal: row-level, no resets)\n",
                double(rowSignals) / eventCount, static_cast<long long>(resets));
    benchkit::summary("apply 10,000 events / decode them", applyBest / decodeBest, 2);
    benchkit::summary("list-model resets while applying 10,000 events", double(resets), 0);
    benchmark::Shutdown();
    return 0;
}
