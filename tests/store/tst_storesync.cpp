// The sync loop, bootstrap and realtime control against the test Space.
#include "StoreFixture.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThreadPool>

#include <sys/mount.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace pallix;
using namespace storetest;
using testspace::makeEvent;
using testspace::makeMessage;
using testspace::Reply;

Q_DECLARE_METATYPE(testspace::Reply)

namespace {

QJsonObject created(const QString& id, const QString& roomId, qint64 sequence) {
    return makeEvent("message.created", roomId, {{"message", makeMessage(id, roomId, sequence, id)}});
}

// The process's anonymous memory in use, in bytes, as the system counts it.
qint64 residentAnonymousBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:")) {
            return line.mid(8).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

// Memory freed between blocks still in use, as a page's records and a write's buffers leave it:
// the allocator keeps it until told.
class FreedBetweenBlocks {
public:
    static constexpr int blocks = 256;
    static constexpr size_t blockBytes = 64 * 1024;
    static constexpr qint64 freedBytes = qint64(blocks / 2 * blockBytes);

    FreedBetweenBlocks()
        : m_blocks(blocks, nullptr) {
        for (void*& block : m_blocks) {
            block = std::malloc(blockBytes);
            std::memset(block, 1, blockBytes);
        }
        for (int i = 0; i < blocks; i += 2) {
            std::free(std::exchange(m_blocks[i], nullptr));
        }
    }
    ~FreedBetweenBlocks() {
        for (void* block : m_blocks) {
            std::free(block);
        }
    }
    FreedBetweenBlocks(const FreedBetweenBlocks&) = delete;
    FreedBetweenBlocks& operator=(const FreedBetweenBlocks&) = delete;

private:
    std::vector<void*> m_blocks;
};

QStringList ids(const PallixStore& store, const QString& roomID) {
    QStringList out;
    for (const Message& message : store.messages(roomID)) {
        out << message.id;
    }
    return out;
}

} // namespace

class TestStoreSync : public QObject {
    Q_OBJECT

private slots:
    void pagesPruneAndCursor() {
        Fixture f;
        f.addRoom("r1");
        f.addRoom("gone");
        f.space.state().insert("cursor", 1); // "since" 0 is a full load: start from a position
        f.sync();
        f.store->mergeMessage(record<Message>(makeMessage("old", "gone", 1, "x")));
        f.store->selectRoom(QStringLiteral("gone"));
        QJsonArray rooms = f.space.state().value("rooms").toArray();
        rooms.removeLast();
        f.space.state().insert("rooms", rooms);
        f.space.state().insert("sync_page_size", 2);
        for (int i = 1; i <= 3; ++i) {
            f.appendEvent(created(QString("m%1").arg(i), "r1", i));
        }
        f.space.clearRequests();
        f.sync();
        const auto syncs = f.space.requestsTo("GET", "/api/client/v1/sync");
        QCOMPARE(syncs.size(), 2);
        QCOMPARE(syncs[0].query.queryItemValue("since"), QString("1"));
        QCOMPARE(syncs[1].query.queryItemValue("since"), QString("3")); // the first page's cursor
        QCOMPARE(f.store->cursor(), 4);
        QCOMPARE(ids(*f.store, "r1"), (QStringList{"m1", "m2", "m3"}));
        QVERIFY(!f.store->hasMessageList("gone"));
        QVERIFY(!f.store->selectedRoomID());
        QVERIFY(!f.store->syncError());
    }

    // An event that does not decode is left out with a log line; the rest of its page applies, the
    // cursor moves past it and later events still arrive.
    void undecodableEventIsSkipped() {
        Fixture f;
        f.addRoom("r1");
        f.space.state().insert("cursor", 1);
        f.sync();
        f.appendEvent(created("m1", "r1", 1));
        QJsonObject bad = created("m2", "r1", 2);
        bad.insert("room_sequence", "two");
        bad.insert("event_id", "ev-2");
        const qint64 badCursor = f.appendEvent(bad);
        const qint64 last = f.appendEvent(created("m3", "r1", 3));
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("^Skipped an event of the change feed that does not decode "
                               "\\(type message.created, id ev-2\\): events\\[1\\]\\.room_sequence"));
        f.sync();
        QVERIFY(!f.store->syncError());
        QCOMPARE(ids(*f.store, "r1"), (QStringList{"m1", "m3"}));
        QCOMPARE(f.store->cursor(), last);
        QVERIFY(last > badCursor);
        f.appendEvent(created("m4", "r1", 4));
        f.sync();
        QCOMPARE(ids(*f.store, "r1"), (QStringList{"m1", "m3", "m4"}));
        QVERIFY(!f.store->syncError());
    }

    // Three requests while a run is out fold into exactly one more run; all return after it.
    void requestsFoldIntoOneExtraRun() {
        Fixture f;
        f.addRoom("r1");
        f.space.scriptApi("GET", "/sync",
                          Reply::json(QJsonObject{{"events", QJsonArray{}},
                                                  {"cursor", 1},
                                                  {"has_more", false},
                                                  {"rooms", QJsonArray{}},
                                                  {"reset", false}})
                              .after(150));
        int returned = 0;
        auto call = [](PallixStore* store, int* returned) -> QCoro::Task<void> {
            co_await store->syncNow();
            ++*returned;
        };
        detach(call(f.store.get(), &returned));
        QVERIFY(f.store->isSyncing());
        QVERIFY(testkit::waitUntil([&] { return f.syncRequests() == 1; }));
        for (int i = 0; i < 3; ++i) {
            detach(call(f.store.get(), &returned));
        }
        QVERIFY(testkit::waitUntil([&] { return returned == 4; }));
        QCOMPARE(f.roomListRequests(), 2);
        QCOMPARE(f.syncRequests(), 2);
        QVERIFY(!f.store->isSyncing());
    }

    // A reply that arrives after an account switch applies nothing and starts no further run.
    void accountSwitchMidSyncAppliesNothing() {
        Fixture f;
        f.addRoom("r1");
        f.space.scriptApi("GET", "/sync",
                          Reply::json(QJsonObject{{"events", QJsonArray{created("late", "r1", 1)}},
                                                  {"cursor", 9},
                                                  {"has_more", false},
                                                  {"rooms", QJsonArray{}},
                                                  {"reset", false}})
                              .after(150));
        bool done = false;
        auto call = [](PallixStore* store, bool* done) -> QCoro::Task<void> {
            co_await store->syncNow();
            *done = true;
        };
        detach(call(f.store.get(), &done));
        QVERIFY(testkit::waitUntil([&] { return f.syncRequests() == 1; }));
        detach(call(f.store.get(), &done)); // asks for another run
        f.store->reset();
        QVERIFY(testkit::waitUntil([&] { return done; }));
        QTest::qWait(250);
        QCOMPARE(f.store->cursor(), 0);
        QVERIFY(f.store->rooms().isEmpty());
        QVERIFY(!f.store->hasMessageList("r1"));
        QCOMPARE(f.syncRequests(), 1);
    }

    void authorisationFailureWipes() {
        Fixture f;
        f.addRoom("r1");
        f.space.state().insert("sync_page_size", 1);
        f.appendEvent(created("m1", "r1", 1));
        f.appendEvent(created("m2", "r1", 2));
        f.sync(); // full load, cursor 2
        f.appendEvent(created("m3", "r1", 3));
        f.appendEvent(created("m4", "r1", 4));
        f.space.scriptApi("GET", "/sync",
                          Reply::json(QJsonObject{{"events", QJsonArray{created("m3", "r1", 3)}},
                                                  {"cursor", 3},
                                                  {"has_more", true},
                                                  {"rooms", QJsonArray{}},
                                                  {"reset", false}}));
        f.space.scriptApi("GET", "/sync", Reply::error(403, "forbidden", "You cannot see this Space."));
        f.keychain.insert("message-cache.u-ada@testspace", QString(44, 'A'));
        f.sync();
        QCOMPARE(f.store->cursor(), 3); // the applied page stays applied
        QVERIFY(f.store->rooms().isEmpty());
        QVERIFY(f.store->allMessages().isEmpty());
        QVERIFY(f.store->loadedHistory().isEmpty());
        QCOMPARE(f.store->syncError(), std::optional<QString>("You cannot see this Space."));
        QVERIFY(!f.keychain.contains("message-cache.u-ada@testspace"));
    }

    // Only a failure on the way blames the connection; a Space that answered with something it
    // should not have is named as the cause.
    void failureTexts_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("text");
        const QString badAnswer = QStringLiteral("The Space returned 200.");
        QTest::newRow("Space message")
            << "/rooms" << Reply::error(500, "busy", "The Space is busy.") << "The Space is busy.";
        QTest::newRow("error page") << "/rooms" << Reply::raw(502, "<html>", "text/html")
                                    << "The Space returned 502.";
        QTest::newRow("rooms of another shape")
            << "/rooms" << Reply::raw(200, "{\"nope\":1}", "application/json") << badAnswer;
        QTest::newRow("page cut short")
            << "/sync" << Reply::raw(200, "{\"events\":[", "application/json") << badAnswer;
        QTest::newRow("no answer in time")
            << "/sync" << Reply::stalled() << QString(PallixStore::syncFailedText);
    }
    void failureTexts() {
        QFETCH(QString, path);
        QFETCH(Reply, reply);
        QFETCH(QString, text);
        Fixture f;
        f.space.scriptApi("GET", path, reply);
        auto running = f.store->syncNow();
        if (reply.stall) {
            QVERIFY(testkit::waitUntil([&] { return !f.api("GET", path).isEmpty(); }));
            f.clock.advance(60'000); // the idle timeout of the answer that never ends
        }
        testkit::run(std::move(running));
        QCOMPARE(f.store->syncError(), std::optional<QString>(text));
    }

    // A feed that repeats its cursor with more pages promised ends the run with an error.
    void stuckFeedEndsTheRun() {
        Fixture f;
        f.space.scriptApi("GET", "/sync",
                          Reply::json(QJsonObject{{"events", QJsonArray{}},
                                                  {"cursor", 0},
                                                  {"has_more", true},
                                                  {"rooms", QJsonArray{}},
                                                  {"reset", false}}),
                          -1);
        f.sync();
        QCOMPARE(f.store->syncError(), std::optional<QString>("The Space returned 200."));
        QVERIFY(!f.store->isSyncing());
    }

    void resetPageReplacesEverything() {
        Fixture f;
        f.addRoom("r1");
        f.addRoom("r2");
        testspace::addMessage(f.space, makeMessage("h1", "r1", 1, "history"));
        f.sync();
        f.store->mergeMessage(record<Message>(makeMessage("stale", "r2", 1, "x")));
        f.store->selectRoom(QStringLiteral("r1"));
        QVERIFY(testkit::waitUntil([&] { return f.store->loadedHistory().contains("r1"); }));
        f.space.scriptApi(
            "GET", "/sync",
            Reply::json(QJsonObject{{"events", QJsonArray{created("ignored", "r1", 5)}},
                                    {"cursor", 40},
                                    {"has_more", false},
                                    {"rooms", QJsonArray{testspace::makeRoom("r1", "channel", "r1")}},
                                    {"reset", true}}));
        f.space.clearRequests();
        f.sync();
        QCOMPARE(f.store->cursor(), 40);
        QCOMPARE(f.store->rooms().size(), 1);
        QVERIFY(!f.store->hasMessageList("r2"));
        QCOMPARE(ids(*f.store, "r1"), QStringList{"h1"}); // reloaded, the page's event not applied
        QCOMPARE(f.space.requestsTo("GET", "/api/client/v1/rooms/r1/messages").size(), 1);
    }

    void bootstrapFullLoadThenSocket() {
        Fixture f;
        f.addRoom("r1");
        f.addRoom("d1", "direct");
        f.space.state().insert("cursor", 7);
        // Two bootstraps together: one load.
        int done = 0;
        auto boot = [](PallixStore* store, int* done) -> QCoro::Task<void> {
            co_await store->bootstrap();
            ++*done;
        };
        detach(boot(f.store.get(), &done));
        detach(boot(f.store.get(), &done));
        QVERIFY(testkit::waitUntil([&] { return done == 2; }));
        QCOMPARE(f.syncRequests(), 1);
        QCOMPARE(f.space.requestsTo("GET", "/api/client/v1/sync").first().query.queryItemValue("since"),
                 QString("0"));
        QCOMPARE(f.store->cursor(), 7);
        QCOMPARE(f.store->rooms().size(), 2);
        QVERIFY(!f.store->isBootstrapping());
        QVERIFY(f.store->socket());
        // The socket asks for a token and joins the user's channel from the store's cursor.
        QVERIFY(testkit::waitUntil([&] { return f.store->isSocketConnected(); }));
        QCOMPARE(f.space.requestsTo("POST", "/api/client/v1/auth/socket-token").size(), 1);
        const auto joins = f.frames("phx_join");
        QCOMPARE(joins.first().topic, QString("user:u-ada"));
        QCOMPARE(joins.first().payload.value("since").toInteger(), 7);
        QVERIFY(f.store->hasConnectedSocket());
        QVERIFY(testkit::waitUntil([&] { return f.store->membersByRoomID().contains("d1"); }));
    }

    void bootstrapOffline_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("Space down") << Reply::error(503, "down", "Down.")
                                    << QString(PallixStore::offlineText);
        QTest::newRow("answer of another shape")
            << Reply::raw(200, "[]", "application/json") << QStringLiteral("The Space returned 200.");
    }
    void bootstrapOffline() {
        QFETCH(Reply, reply);
        QFETCH(QString, text);
        Fixture f;
        f.space.scriptApi("GET", "/sync", reply);
        testkit::run(f.store->bootstrap());
        QCOMPARE(f.store->syncError(), std::optional<QString>(text));
        QVERIFY(f.store->bootstrapFailed());
        QVERIFY(!f.store->isBootstrapping());
        QVERIFY(f.store->socket());
    }

    // Events pushed over the socket go through the apply routine; the cursor only moves with pages.
    // Events missed while the connection was down come back with one sync after the rejoin.
    void realtimeEventsAndMissedEvents() {
        Fixture f;
        f.addRoom("r1");
        f.space.state().insert("cursor", 1);
        testkit::run(f.store->bootstrap());
        QVERIFY(testkit::waitUntil([&] { return f.store->isSocketConnected(); }));
        f.appendEvent(created("live", "r1", 1));
        QVERIFY(testkit::waitUntil([&] { return f.store->hasMessageList("r1"); }));
        QCOMPARE(f.store->cursor(), 1);

        // Down while a sync is out: the event of that moment is not lost.
        f.space.scriptApi("GET", "/sync",
                          Reply::json(QJsonObject{{"events", QJsonArray{}},
                                                  {"cursor", 1},
                                                  {"has_more", false},
                                                  {"rooms", QJsonArray{}},
                                                  {"reset", false}})
                              .after(200));
        detach(f.store->syncNow());
        f.space.closeAllSockets();
        QVERIFY(testkit::waitUntil([&] { return !f.store->isSocketConnected(); }));
        f.appendEvent(created("missed", "r1", 2)); // nobody is listening
        QVERIFY(testkit::waitUntil([&] { return !f.store->isSyncing(); }));
        const int syncsBefore = f.syncRequests();
        f.clock.advance(1'000); // the socket's first retry
        QVERIFY(testkit::waitUntil([&] { return f.store->isSocketConnected(); }));
        QVERIFY(testkit::waitUntil([&] { return ids(*f.store, "r1").contains("missed"); }));
        QVERIFY(testkit::waitUntil([&] { return !f.store->isSyncing(); }));
        QCOMPARE(f.syncRequests(), syncsBefore + 1); // one sync for the missed events
        QCOMPARE(ids(*f.store, "r1"), (QStringList{"live", "missed"}));
        QCOMPARE(f.store->cursor(), 3);
    }

    // Counters that come over the socket while a sync page is out outlive that page, which was read
    // before them; a page asked for after them is taken as it is.
    void liveCountersOutliveAnOlderSyncPage() {
        Fixture f;
        f.addRoom("r1");
        f.addRoom("r2");
        f.space.state().insert("cursor", 1);
        testkit::run(f.store->bootstrap());
        QVERIFY(testkit::waitUntil([&] { return f.store->isSocketConnected(); }));
        const auto unread = [&](const QString& roomID) -> qint64 {
            for (const Room& room : f.store->rooms()) {
                if (room.id == roomID) {
                    return room.unread ? room.unread->count : -1;
                }
            }
            return -2;
        };
        const auto counters = [](qint64 count) {
            return QJsonObject{{"count", count}, {"mentions", 0}, {"last_read_sequence", 0}};
        };
        const auto page = [&](qint64 r1, qint64 r2) {
            return QJsonObject{{"events", QJsonArray{}},
                               {"cursor", 1},
                               {"has_more", false},
                               {"rooms", QJsonArray{}},
                               {"reset", false},
                               {"read_states", QJsonObject{{"r1", counters(r1)}, {"r2", counters(r2)}}}};
        };

        f.space.scriptApi("GET", "/sync", Reply::json(page(1, 4)).after(200));
        const int syncsBefore = f.syncRequests();
        detach(f.store->syncNow());
        QVERIFY(testkit::waitUntil([&] { return f.syncRequests() == syncsBefore + 1; }));
        f.appendEvent(makeEvent("read.updated", "r1", {{"unread", counters(2)}}));
        QVERIFY(testkit::waitUntil([&] { return unread("r1") == 2; }));
        QVERIFY(testkit::waitUntil([&] { return !f.store->isSyncing(); }));
        QCOMPARE(unread("r1"), 2); // the socket's, newer than the page
        QCOMPARE(unread("r2"), 4); // nothing newer came for it

        f.space.scriptApi("GET", "/sync", Reply::json(page(0, 0)));
        testkit::run(f.store->syncNow());
        QCOMPARE(unread("r1"), 0);
        QCOMPARE(unread("r2"), 0);
    }

    void reconnectNotice() {
        Fixture f;
        f.space.setAnswerJoins(false);
        testkit::run(f.store->bootstrap());
        QVERIFY(f.store->hasReconnectNoticeTimer());
        f.clock.advance(2'900);
        QVERIFY(!f.store->showsReconnectNotice());
        f.clock.advance(200);
        QVERIFY(f.store->showsReconnectNotice());
        f.store->setRealtimeActive(false);
        QVERIFY(!f.store->showsReconnectNotice());
        QVERIFY(!f.store->hasReconnectNoticeTimer());
        QVERIFY(!f.store->socket());
        f.store->setRealtimeActive(true);
        QVERIFY(f.store->socket());
    }

    void lateCallbacksAfterResetAreIgnored() {
        Fixture f;
        RecordingCalls calls;
        f.store->setCallManager(&calls);
        testkit::run(f.store->bootstrap());
        QVERIFY(testkit::waitUntil([&] { return f.store->isSocketConnected(); }));
        QVERIFY(testkit::waitUntil([&] { return calls.refreshes.size() == 1; }));
        f.store->reset();
        QVERIFY(!f.store->isSocketConnected());
        QVERIFY(!f.store->socket());
        f.space.pushEvent("user:u-ada",
                          makeEvent("presence.changed", "", {{"user_id", "u-bob"}, {"status", "online"}}));
        QTest::qWait(100);
        QVERIFY(f.store->presence().isEmpty());
        QCOMPARE(calls.refreshes.size(), 1);
    }

    // Start notices at most every 3 s, a stop 6 s after the last report, and none without a start.
    void typingThrottleAndStop() {
        Fixture f;
        f.addRoom("r1");
        testkit::run(f.store->bootstrap());
        f.store->selectRoom(QStringLiteral("r1"));
        QVERIFY(testkit::waitUntil([&] { return f.store->socket() && f.store->socket()->isRoomJoined(); }));
        auto typing = [&](bool on) {
            int n = 0;
            for (const auto& frame : f.frames("typing")) {
                n += frame.payload.value("typing").toBool() == on ? 1 : 0;
            }
            return n;
        };
        for (int second = 0; second <= 3; ++second) {
            f.store->setTyping(true, "r1");
            f.clock.advance(second < 3 ? 1'000 : 500);
        }
        f.store->setTyping(true, "r1"); // 3.5 s after the first start
        QVERIFY(testkit::waitUntil([&] { return typing(true) == 2; }));
        f.clock.advance(5'900);
        QTest::qWait(50);
        QCOMPARE(typing(false), 0);
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return typing(false) == 1; }));
        f.store->setTyping(false, "r1"); // no start outstanding: nothing
        f.store->setTyping(true, "r1");
        f.store->setTyping(false, "r1"); // explicit stop at once
        QVERIFY(testkit::waitUntil([&] { return typing(false) == 2; }));
        f.clock.advance(10'000);
        QTest::qWait(50);
        QCOMPARE(typing(false), 2);
        QCOMPARE(typing(true), 3);
    }

    // A snapshot written 0.5 s after changes settle restores into a new store, which then syncs
    // from its cursor instead of loading everything.
    void snapshotRoundTrip() {
        Fixture f;
        f.addRoom("r1");
        f.space.state().insert("cursor", 4);
        testkit::run(f.store->bootstrap());
        for (int i = 1; i <= 700; ++i) {
            f.store->mergeMessage(record<Message>(makeMessage(QString("m%1").arg(i), "r1", i, "x")));
        }
        QVERIFY(f.store->hasPendingCacheWrite());
        f.clock.advance(499);
        QVERIFY(!QFile::exists(f.cache->filePath("u-ada@testspace")));
        f.clock.advance(1);
        QVERIFY(testkit::waitUntil([&] { return QFile::exists(f.cache->filePath("u-ada@testspace")); }));

        PallixStore restored(f.accounts, f.clock, f.cache.get(), f.keychain.store());
        f.space.clearRequests();
        testkit::run(restored.bootstrap());
        QCOMPARE(restored.messages("r1").size(), 500);
        QCOMPARE(restored.messages("r1").first().id, QString("m201"));
        QVERIFY(restored.hasMore().value("r1"));
        QCOMPARE(restored.cursor(), 4);
        const auto syncs = f.space.requestsTo("GET", "/api/client/v1/sync");
        QCOMPARE(syncs.size(), 1);
        QCOMPARE(syncs.first().query.queryItemValue("since"), QString("4"));
        QVERIFY(!restored.isShowingCachedContent()); // the sync succeeded
        restored.setRealtimeActive(false);
    }

    // Snapshot writes follow every change; the keychain, a blocking round trip, is asked for the key
    // once per account, and again only once the key was cleared with the offline cache.
    void snapshotKeyIsReadOncePerAccount() {
        Fixture f;
        const QString keyName = Keychain::messageCacheKey("u-ada@testspace");
        int keyReads = 0;
        CredentialStore counting = f.keychain.store();
        counting.read = [&f, &keyReads, keyName](const QString& key) -> std::optional<QString> {
            keyReads += key == keyName ? 1 : 0;
            return f.keychain.contains(key) ? std::optional<QString>(f.keychain.value(key)) : std::nullopt;
        };
        PallixStore store(f.accounts, f.clock, f.cache.get(), counting);
        f.addRoom("r1");
        testkit::run(store.bootstrap());
        const QString file = f.cache->filePath("u-ada@testspace");
        const auto writeOnce = [&](int i) {
            QFile::remove(file);
            store.mergeMessage(record<Message>(makeMessage(QString("m%1").arg(i), "r1", i, "x")));
            f.clock.advance(500);
            return testkit::waitUntil([&] { return QFile::exists(file); });
        };
        QVERIFY(writeOnce(1));
        const int afterFirst = keyReads;
        QVERIFY(afterFirst >= 1);
        for (int i = 2; i <= 4; ++i) {
            QVERIFY(writeOnce(i));
        }
        QCOMPARE(keyReads, afterFirst);

        // Clearing the cache drops the key: the next write makes a new one, and the snapshot opens with it.
        const QString oldKey = f.keychain.value(keyName);
        testkit::run(store.clearOfflineCache());
        QVERIFY(writeOnce(5));
        QVERIFY(keyReads > afterFirst);
        QVERIFY(f.keychain.contains(keyName));
        QVERIFY(f.keychain.value(keyName) != oldKey);
        store.setRealtimeActive(false);

        PallixStore restored(f.accounts, f.clock, f.cache.get(), f.keychain.store());
        testkit::run(restored.bootstrap());
        QVERIFY(messageIDs(restored, "r1").contains("m5"));
        restored.setRealtimeActive(false);
    }

    // The GUI thread only hands the snapshot over: it is written by the pool without the event loop
    // running, the newest of overlapping writes is the one kept, and at quit the write still
    // waiting for its delay reaches the disk before finishCacheWrites returns.
    void snapshotWritesLeaveTheGuiThreadAndTheLastOneIsKeptAtQuit() {
        Fixture f;
        f.addRoom("r1");
        testkit::run(f.store->bootstrap());
        const QString file = f.cache->filePath("u-ada@testspace");
        const auto stored = [&]() -> QString {
            const auto key = LocalMessageCache::cacheKey("u-ada@testspace", false, f.keychain.store());
            const auto snapshot = key ? testkit::run(f.cache->load("u-ada@testspace", *key)) : std::nullopt;
            return snapshot && !snapshot->messages.value("r1").isEmpty()
                       ? snapshot->messages.value("r1").last().id
                       : QString("(none)");
        };
        const auto merge = [&](int i) {
            f.store->mergeMessage(record<Message>(makeMessage(QString("m%1").arg(i), "r1", i, "x")));
        };

        merge(1);
        f.clock.advance(PallixStore::cacheWriteDelayMs);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));
        QVERIFY(QFile::exists(file));
        QCOMPARE(stored(), QString("m1"));

        for (int i = 2; i <= 7; i += 2) {
            merge(i);
            f.clock.advance(PallixStore::cacheWriteDelayMs); // under way
            merge(i + 1);
            f.clock.advance(PallixStore::cacheWriteDelayMs); // under way too, newer
            f.store->finishCacheWrites();
            QCOMPARE(stored(), QString("m%1").arg(i + 1));
        }

        merge(9); // its write waits for the delay when the app quits
        QVERIFY(f.store->hasPendingCacheWrite());
        f.store->finishCacheWrites();
        QVERIFY(!f.store->hasPendingCacheWrite());
        QCOMPARE(stored(), QString("m9"));
        f.store->setRealtimeActive(false);
    }

    // What snapshot writes free goes back to the system once the store has been quiet for a while:
    // not inside a write, and once for a spell of writes rather than after each.
    void freedMemoryGoesBackOnceTheWritesAreOver() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator keeps freed memory by its own rules");
#endif
        Fixture f;
        f.addRoom("r1");
        testkit::run(f.store->bootstrap());
        f.clock.advance(PallixStore::memoryReleaseQuietMs); // the catch-up's own release
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));

        const FreedBetweenBlocks freed;
        const qint64 before = residentAnonymousBytes();
        QVERIFY(before > 0);
        const auto released = [&] {
            QThreadPool::globalInstance()->waitForDone();
            return before - residentAnonymousBytes() > FreedBetweenBlocks::freedBytes / 2;
        };
        for (int i = 1; i <= 3; ++i) {
            f.store->mergeMessage(record<Message>(makeMessage(QString("m%1").arg(i), "r1", i, "x")));
            f.clock.advance(PallixStore::cacheWriteDelayMs);
            // The write's end reaches the store, which waits for a quiet spell from there (a store
            // that does not wait lets this end unmet, and the release below fails).
            testkit::waitUntil([&] { return f.clock.nextDue() == PallixStore::memoryReleaseQuietMs; }, 5'000);
            QVERIFY2(!released(), "released while the writes go on");
        }
        f.clock.advance(PallixStore::memoryReleaseQuietMs - 1);
        QVERIFY(!released());
        f.clock.advance(1);
        QVERIFY(released());
        f.store->setRealtimeActive(false);
    }

    // A full disk: the last snapshot stays whole, the user hears of it once, and the write is tried
    // again later without waiting for another change.
    void snapshotWriteOnAFullDisk() {
        Fixture f;
        const QString folder = f.cache->directory();
        QVERIFY(QDir().mkpath(folder));
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
            QSKIP("mounting a small file system needs root");
        }
        const auto unmount =
            qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
        const QString file = f.cache->filePath("u-ada@testspace");
        // The newest message of the snapshot on disk.
        const auto stored = [&]() -> QString {
            const auto key = LocalMessageCache::cacheKey("u-ada@testspace", false, f.keychain.store());
            const auto snapshot = key ? testkit::run(f.cache->load("u-ada@testspace", *key)) : std::nullopt;
            return snapshot && !snapshot->messages.value("r1").isEmpty()
                       ? snapshot->messages.value("r1").last().id
                       : QString("(none)");
        };
        // Written or failed: either way no write is under way any more.
        const auto writeEnded = [&] {
            return testkit::waitUntil([&] { return f.store->hasPendingCacheWrite(); });
        };
        f.addRoom("r1");
        testkit::run(f.store->bootstrap());
        f.store->mergeMessage(record<Message>(makeMessage("m1", "r1", 1, "x")));
        f.clock.advance(PallixStore::cacheWriteDelayMs);
        QVERIFY(testkit::waitUntil([&] { return QFile::exists(file); }));
        QCOMPARE(stored(), QString("m1"));

        // The disk fills up.
        QFile filler(folder + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QSignalSpy told(f.store.get(), &PallixStore::lastErrorChanged);
        for (const char* id : {"m2", "m3"}) {
            f.store->mergeMessage(record<Message>(makeMessage(id, "r1", QString(id).mid(1).toInt(), "y")));
            f.clock.advance(PallixStore::cacheWriteDelayMs);
            QVERIFY(writeEnded()); // failed, and a retry is due
        }
        QCOMPARE(told.size(), 1);
        QCOMPARE(f.store->lastError(), std::optional<QString>(PallixStore::snapshotWriteFailedText));
        QCOMPARE(stored(), QString("m1")); // the old snapshot, whole
        QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{QFileInfo(file).fileName(), "filler"}));
        f.store->setLastError(std::nullopt);
        f.clock.advance(PallixStore::cacheWriteRetryMs);
        QVERIFY(writeEnded());
        QCOMPARE(stored(), QString("m1"));
        QVERIFY(!f.store->lastError()); // told once

        // Room again: the retry writes the newest state with no further change.
        QVERIFY(QFile::remove(folder + "/filler"));
        f.clock.advance(PallixStore::cacheWriteRetryMs);
        QVERIFY(testkit::waitUntil([&] { return stored() == QString("m3"); }));
        QVERIFY(!f.store->hasPendingCacheWrite());
        QVERIFY(!f.store->lastError());
        f.store->setRealtimeActive(false);
    }

    // The room open when the snapshot was written comes back selected behind the overview.
    // Opening it again asks for its history before the selection shows it (the views made on
    // leaving the overview would otherwise hold the request up).
    void restoredRoomAsksForHistoryBeforeItShows() {
        Fixture f;
        f.addRoom("r1");
        testkit::run(f.store->bootstrap());
        f.store->selectRoom(QStringLiteral("r1"));
        QVERIFY(testkit::waitUntil([&] { return f.store->loadedHistory().contains("r1"); }));
        f.store->mergeMessage(record<Message>(makeMessage("m1", "r1", 1, "x")));
        f.clock.advance(500);
        QVERIFY(testkit::waitUntil([&] { return QFile::exists(f.cache->filePath("u-ada@testspace")); }));

        PallixStore restored(f.accounts, f.clock, f.cache.get(), f.keychain.store());
        testkit::run(restored.bootstrap());
        QCOMPARE(restored.selectedRoomID(), std::optional<QString>("r1"));
        QVERIFY(restored.showsOverview());
        QVERIFY(!restored.loadedHistory().contains("r1"));
        QStringList seen;
        QObject::connect(&restored, &PallixStore::showsOverviewChanged, &restored, [&] {
            seen << (restored.loadingHistory().contains("r1") ? "loading" : "not loading");
        });
        restored.selectRoom(QStringLiteral("r1"));
        QCOMPARE(seen, QStringList{"loading"});
        QVERIFY(testkit::waitUntil([&] { return restored.loadedHistory().contains("r1"); }));
        restored.setRealtimeActive(false);
    }

    void signOutAndRemoval() {
        Fixture f;
        RecordingPush push;
        f.addRoom("r1");
        testkit::run(f.store->bootstrap());
        testkit::run(f.store->signOut(&push));
        QCOMPARE(push.calls, QStringList{"unregister:u-ada@testspace"});
        QCOMPARE(f.accounts.calls, QStringList{"signOut"});
        QVERIFY(f.store->rooms().isEmpty() && !f.store->socket());

        // Removing another Space leaves the active one alone.
        Fixture g;
        RecordingPush push2;
        g.addRoom("r1");
        testkit::run(g.store->bootstrap());
        g.accounts.removedWasActive = false;
        testkit::run(
            g.store->removeSpace(ActiveAccount{"other@x", "https://x", "other", QUrl("https://x")}, &push2));
        QCOMPARE(push2.calls, QStringList{"unregister:other@x"});
        QCOMPARE(g.store->rooms().size(), 1);

        // Removing the active Space while another remains: reset, switch, load, permission.
        g.accounts.removedWasActive = true;
        g.accounts.afterSignOut = g.accounts.account;
        push2.calls.clear();
        testkit::run(g.store->removeSpace(*g.accounts.account, &push2));
        QCOMPARE(g.accounts.calls.last(), QString("switch:u-ada@testspace"));
        QCOMPARE(push2.calls, (QStringList{"unregister:u-ada@testspace", "authorize"}));
        QCOMPARE(g.store->rooms().size(), 1);

        // The Space switched to asks for a second factor the user has not turned on: nothing loads
        // and no permission is asked for; the enrolment screen does both once it is on.
        const int syncs = g.space.requestsTo("GET", "/api/client/v1/sync").size();
        g.accounts.enrollmentNeeded = true;
        push2.calls.clear();
        testkit::run(g.store->removeSpace(*g.accounts.account, &push2));
        QCOMPARE(g.accounts.calls.last(), QString("switch:u-ada@testspace"));
        QCOMPARE(push2.calls, QStringList{"unregister:u-ada@testspace"});
        QVERIFY(g.store->rooms().isEmpty());
        QCOMPARE(g.space.requestsTo("GET", "/api/client/v1/sync").size(), syncs);
        g.accounts.afterSignOut = g.accounts.account;
        testkit::run(g.store->signOut(&push2));
        QVERIFY(!push2.calls.contains("authorize"));
        QCOMPARE(g.space.requestsTo("GET", "/api/client/v1/sync").size(), syncs);
    }
};

QTEST_GUILESS_MAIN(TestStoreSync)
#include "tst_storesync.moc"
