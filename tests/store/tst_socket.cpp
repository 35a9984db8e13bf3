/*
 * Drives a realtime socket against a loopback server and a manual clock. A test sets up how the
 * server answers, starts the socket, waits in real time for network effects and advances the clock
 * for the timed steps: join timeout, heartbeat and back-off. Evidence comes from two sides, the
 * Recorder's log of the socket's callbacks and the frames the server received. Before advancing
 * the clock a test first waits for a report or a frame, because the timer it wants to fire has to
 * be armed by then.
 */
#include "store/Socket.h"

#include "TestKit.h"
#include "TestSpace.h"

#include <QJsonArray>
#include <QTest>

using namespace pallix;
using testspace::TestSpace;

namespace {

// Records what the socket reports, in order.
struct Recorder {
    QStringList log; // "up", "down", "missed", "event:<type>"
    // The socket asks for credentials once per connection attempt, so tests read this as the
    // number of attempts.
    int credentialCalls = 0;

    // The callbacks keep a pointer to this recorder, so it must outlive the socket. The tests
    // declare the recorder first for that reason.
    void attach(PallixSocket& socket) {
        socket.onConnectionChange = [this](bool up) { log << (up ? "up" : "down"); };
        socket.onMissed = [this] { log << "missed"; };
        socket.onEvent = [this](const SyncEvent& e) { log << "event:" + e.type; };
    }
    int count(const QString& entry) const { return int(log.count(entry)); }
};

// The arguments are taken by value so that they live in the coroutine's own frame. Captures of a
// coroutine lambda would vanish with the lambda object.
QCoro::Task<PallixSocket::Credentials> giveCredentials(Recorder* recorder, QString token, qint64 since) {
    ++recorder->credentialCalls;
    co_return PallixSocket::Credentials{token, since};
}

QCoro::Task<PallixSocket::Credentials> failCredentials(Recorder* recorder) {
    ++recorder->credentialCalls;
    throw std::runtime_error("no token");
    // Not reached, but a co_ keyword is what makes this a coroutine: the exception then travels
    // through the task instead of leaving at the call.
    co_return PallixSocket::Credentials{};
}

// The server, clock and recorder are declared before the socket, so they are still there while it
// is destroyed.
struct Fixture {
    TestSpace space;
    ManualClock clock;
    Recorder recorder;
    std::unique_ptr<PallixSocket> socket;

    explicit Fixture(qint64 since = 0, QString token = QStringLiteral("sock-token")) {
        space.listen();
        // Default timings apply. The tests count on 15 s for a join, 25 s between heartbeats and
        // retry delays from 1 s up to 30 s.
        socket = std::make_unique<PallixSocket>(
            space.baseUrl(), QStringLiteral("u1"),
            [this, token, since]() { return giveCredentials(&recorder, token, since); },
            PallixSocket::Timing{}, clock);
        recorder.attach(*socket);
    }
    ~Fixture() {
        // A test may already have destroyed the socket with reset().
        if (socket) {
            socket->stop();
        }
    }
    QList<testspace::Frame> framesOf(const QString& event) const {
        QList<testspace::Frame> result;
        for (const auto& frame : space.receivedFrames()) {
            if (frame.event == event) {
                result << frame;
            }
        }
        return result;
    }
    // Counts over the whole log, so waiting for a second connection needs times = 2. The manual
    // clock stands still meanwhile.
    bool waitFor(const QString& entry, int times = 1) {
        return testkit::waitUntil([&] { return recorder.count(entry) >= times; });
    }
};

} // namespace

class TestSocket : public QObject {
    Q_OBJECT
private slots:
    void buildsTheAddress_data();
    void buildsTheAddress();
    void joinsTheUserThenTheWatchedRoom();
    void reportsMissedEventsAfterComingUp();
    void deliversEventsAndIgnoresBrokenFrames();
    void unansweredHeartbeatReconnects();
    void refusedJoinsBackOffAndAJoinResetsTheDelay();
    void credentialFailuresAndEmptyTokensAreRetried();
    void joinTimeoutClosesTheTransport();
    void movesBetweenRoomsAndGatesTyping();
    void stopIsFinal();
    void stoppedOrDestroyedSocketsLeaveNoTimer();
};

void TestSocket::buildsTheAddress_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("expected");
    QTest::newRow("http") << "http://127.0.0.1:4000"
                          << "ws://127.0.0.1:4000/socket/v1/websocket?vsn=2.0.0&token=t";
    QTest::newRow("https") << "https://chat.example.org"
                           << "wss://chat.example.org/socket/v1/websocket?vsn=2.0.0&token=t";
    // A path in the server address is kept as a prefix, and its trailing slash does not turn into
    // a double one.
    QTest::newRow("prefix") << "https://example.org/team/"
                            << "wss://example.org/team/socket/v1/websocket?vsn=2.0.0&token=t";
    // Only the socket's own parameters remain; "a=b" from the server address is dropped.
    QTest::newRow("query replaced") << "http://h:1/?a=b"
                                    << "ws://h:1/socket/v1/websocket?vsn=2.0.0&token=t";
}

void TestSocket::buildsTheAddress() {
    QFETCH(QString, server);
    QFETCH(QString, expected);
    QCOMPARE(PallixSocket::socketURL(QUrl(server), "t").toString(), expected);
    // A token with query delimiters stays one value.
    const QUrl withDelimiters = PallixSocket::socketURL(QUrl(server), "a&b=c%d");
    // Left unescaped, the "&" would end the value and the server would read the token as "a".
    QCOMPARE(QUrlQuery(withDelimiters).queryItemValue("token", QUrl::FullyDecoded),
             QStringLiteral("a&b=c%d"));
}

void TestSocket::joinsTheUserThenTheWatchedRoom() {
    Fixture f(42);
    QString seenToken;
    f.space.setSocketTokenCheck([&](const QString& token) {
        seenToken = token;
        return true;
    });
    // Watching before there is a connection is allowed: the room's join is written later, after
    // the user's.
    f.socket->watchRoom(QStringLiteral("r1"));
    f.socket->start();
    f.socket->start(); // one loop only
    QVERIFY(f.waitFor("up"));
    QVERIFY(testkit::waitUntil([&] { return f.socket->isRoomJoined(); }));
    QCOMPARE(seenToken, QStringLiteral("sock-token"));
    const auto joins = f.framesOf("phx_join");
    QCOMPARE(joins.size(), 2);
    QCOMPARE(joins[0].topic, QStringLiteral("user:u1"));
    // The user join takes ref "1" and the room join the next one, "2". Each repeats its ref as
    // join ref.
    QCOMPARE(joins[0].joinRef.toString(), QStringLiteral("1"));
    QCOMPARE(joins[0].ref.toString(), QStringLiteral("1"));
    QCOMPARE(joins[0].payload.value("since").toInteger(), qint64(42));
    QCOMPARE(joins[1].topic, QStringLiteral("room:r1"));
    QCOMPARE(joins[1].ref.toString(), QStringLiteral("2"));
    QCOMPARE(joins[1].joinRef.toString(), QStringLiteral("2"));
    // One credential call and one open connection show that the second start() began no second
    // loop.
    QCOMPARE(f.recorder.credentialCalls, 1);
    QCOMPARE(f.space.openSocketCount(), 1);
    // A room join is not reported as a connection change, so "up" appears once.
    QCOMPARE(f.recorder.log, QStringList{"up"});
}

void TestSocket::reportsMissedEventsAfterComingUp() {
    Fixture f(0);
    // These events are on the server before the socket connects with since = 0, so the join reply
    // can count them as missed.
    for (int i = 0; i < 3; ++i) {
        f.space.appendUserEvent("u1", QJsonObject{{"type", "room.updated"}, {"payload", QJsonObject{}}});
    }
    f.socket->start();
    QVERIFY(f.waitFor("missed"));
    // The three events give one "missed", and it follows "up", so a listener that reacts to it
    // already has a working connection.
    QCOMPARE(f.recorder.log, (QStringList{"up", "missed"}));
}

void TestSocket::deliversEventsAndIgnoresBrokenFrames() {
    Fixture f;
    f.socket->start();
    QVERIFY(f.waitFor("up"));
    // Each dropped frame leaves a line in the log, without its contents.
    QTest::ignoreMessage(QtWarningMsg, "Dropped a realtime frame that is not JSON (8 bytes)");
    // QTest also fails the test when an announced message never comes. The counts are the frame
    // lengths: "not json" has 8 bytes and the three-element array 19.
    QTest::ignoreMessage(QtWarningMsg, "Dropped a realtime frame that is not a channel message (19 bytes)");
    QTest::ignoreMessage(
        QtWarningMsg,
        "Dropped a realtime event that does not decode (type message.created): payload: is missing");
    f.space.pushRaw("not json");
    f.space.pushRaw(R"(["1","2","user:u1"])");
    f.space.pushRaw(R"([null,null,"user:u1","event",{"type":"message.created"}])");
    // The good event goes last. Frames arrive in order, so once it is reported the three broken
    // ones have been handled as well.
    f.space.pushEvent("user:u1",
                      QJsonObject{{"type", "room.updated"}, {"payload", QJsonObject{}}, {"cursor", 9}});
    QVERIFY(f.waitFor("event:room.updated"));
    QCOMPARE(f.recorder.log, (QStringList{"up", "event:room.updated"}));
    // A broken frame costs only itself; the connection stays joined.
    QVERIFY(f.socket->isJoined());
}

void TestSocket::unansweredHeartbeatReconnects() {
    Fixture f;
    f.socket->start();
    QVERIFY(f.waitFor("up"));
    f.clock.advance(15'000); // first heartbeat at the join timeout
    QVERIFY(testkit::waitUntil([&] { return f.framesOf("heartbeat").size() == 1; }));
    // The user join used "1" and no room is watched, so the heartbeat gets the next ref.
    QCOMPARE(f.framesOf("heartbeat")[0].ref.toString(), QStringLiteral("2"));
    QCOMPARE(f.framesOf("heartbeat")[0].joinRef, QJsonValue(QJsonValue::Null));
    QTest::qWait(30); // the reply arrives

    // From here heartbeats go unanswered, though the server still receives them.
    f.space.setAnswerHeartbeats(false);
    f.clock.advance(25'000);
    QVERIFY(testkit::waitUntil([&] { return f.framesOf("heartbeat").size() == 2; }));
    QTest::qWait(30);
    QCOMPARE(f.recorder.count("down"), 0); // the first one was answered
    // The missing answer is noticed when the next heartbeat falls due. Counted from the join,
    // heartbeats go out at 15 s and 40 s, and at 65 s the connection is given up instead of a
    // third being written.
    f.clock.advance(25'000);               // the second one was not
    QVERIFY(f.waitFor("down"));
    QCOMPARE(f.clock.nextDue(), qint64(1'000));
    f.space.setAnswerHeartbeats(true);
    f.clock.advance(1'000);
    QVERIFY(f.waitFor("up", 2));
    // The reconnect fetched fresh credentials instead of reusing the first ones.
    QCOMPARE(f.recorder.credentialCalls, 2);
    // References start again at "2" on the new transport.
    f.clock.advance(15'000);
    QVERIFY(testkit::waitUntil([&] { return f.framesOf("heartbeat").size() == 3; }));
    QCOMPARE(f.framesOf("heartbeat")[2].ref.toString(), QStringLiteral("2"));
}

void TestSocket::refusedJoinsBackOffAndAJoinResetsTheDelay() {
    Fixture f;
    f.space.setUserJoinStatus("error");
    f.socket->start();
    // The delay doubles from 1 s to 16 s and then stays at 30 s. Each refused join is reported as
    // "down" although "up" never came.
    const QList<qint64> expected{1'000, 2'000, 4'000, 8'000, 16'000, 30'000, 30'000};
    for (int i = 0; i < expected.size(); ++i) {
        QVERIFY(f.waitFor("down", i + 1));
        QCOMPARE(f.clock.nextDue(), expected[i]);
        // The last delay is left running so that the server can be told to accept before the next
        // attempt starts.
        if (i + 1 < expected.size()) {
            f.clock.advance(expected[i]);
        }
    }
    f.space.setUserJoinStatus("ok");
    f.clock.advance(30'000);
    QVERIFY(f.waitFor("up"));
    f.space.closeAllSockets();
    QVERIFY(f.waitFor("down", int(expected.size()) + 1));
    // Without the accepted join in between, this delay would be 30 s again.
    QCOMPARE(f.clock.nextDue(), qint64(1'000));
    // Seven refused attempts and the accepted one make eight.
    QCOMPARE(f.recorder.credentialCalls, int(expected.size()) + 1);
}

void TestSocket::credentialFailuresAndEmptyTokensAreRetried() {
    {
        // Built by hand because Fixture can only supply credentials that succeed.
        TestSpace space;
        space.listen();
        ManualClock clock;
        Recorder recorder;
        PallixSocket socket(
            space.baseUrl(), "u1", [&recorder]() { return failCredentials(&recorder); },
            PallixSocket::Timing{{}, {}, {}}, clock);
        recorder.attach(socket);
        socket.start();
        QVERIFY(testkit::waitUntil([&] { return recorder.count("down") == 1; }));
        QCOMPARE(clock.nextDue(), qint64(1'000)); // an empty delay list waits 1 s each time
        clock.advance(1'000);
        QVERIFY(testkit::waitUntil([&] { return recorder.count("down") == 2; }));
        QCOMPARE(clock.nextDue(), qint64(1'000));
        socket.stop();
    }
    Fixture f(0, QString());
    f.socket->start();
    QVERIFY(f.waitFor("down"));
    // Gives a connection that should not exist time to show up before its absence is checked.
    QTest::qWait(20);
    // An empty token counts as a failed attempt: "down" is reported with no connection open and no
    // frame written.
    QCOMPARE(f.space.openSocketCount(), 0);
    QVERIFY(f.space.receivedFrames().isEmpty());
}

void TestSocket::joinTimeoutClosesTheTransport() {
    Fixture f;
    // The server still receives the join but stays silent, so only the timeout can end the
    // attempt.
    f.space.setAnswerJoins(false);
    f.socket->start();
    QVERIFY(testkit::waitUntil([&] { return f.framesOf("phx_join").size() == 1; }));
    // Stops 1 ms short of the 15,000 ms limit, so the next advance by 1 tests the exact boundary.
    f.clock.advance(14'999);
    QTest::qWait(20);
    QCOMPARE(f.recorder.count("down"), 0);
    f.clock.advance(1);
    QVERIFY(f.waitFor("down"));
    // The timeout must close the connection itself, not just report it, so the server side is
    // checked too.
    QVERIFY(testkit::waitUntil([&] { return f.space.openSocketCount() == 0; }));
}

void TestSocket::movesBetweenRoomsAndGatesTyping() {
    Fixture f;
    f.socket->start();
    QVERIFY(f.waitFor("up"));
    QVERIFY(!f.socket->sendTyping("r1", true)); // not watched
    f.socket->watchRoom(QStringLiteral("r1"));
    QVERIFY(!f.socket->sendTyping("r1", true)); // join not yet accepted
    QVERIFY(testkit::waitUntil([&] { return f.socket->isRoomJoined(); }));
    QVERIFY(!f.socket->sendTyping("r2", true));
    QVERIFY(f.socket->sendTyping("r1", true));
    QVERIFY(testkit::waitUntil([&] { return f.framesOf("typing").size() == 1; }));
    const auto typing = f.framesOf("typing")[0];
    QCOMPARE(typing.topic, QStringLiteral("room:r1"));
    QCOMPARE(typing.joinRef.toString(), QString());
    // toString() gives an empty text for null as well, so this check is what proves that the join
    // ref is a text.
    QVERIFY(typing.joinRef.isString());
    QCOMPARE(typing.payload.value("typing").toBool(), true);

    f.socket->watchRoom(QStringLiteral("r1")); // same room: nothing written
    // Leaves r1 first and then joins r2 on the same connection.
    f.socket->watchRoom(QStringLiteral("r2"));
    // The joined state drops at once, without waiting for the server to answer the leave.
    QVERIFY(!f.socket->isRoomJoined());
    QVERIFY(testkit::waitUntil([&] { return f.socket->isRoomJoined(); }));
    f.socket->watchRoom(std::nullopt);
    QVERIFY(testkit::waitUntil([&] { return f.framesOf("phx_leave").size() == 2; }));
    // Leaves time for an unwanted extra frame to arrive before the whole list is compared.
    QTest::qWait(20);
    QStringList order;
    for (const auto& frame : f.space.receivedFrames()) {
        order << frame.event + " " + frame.topic + " " + frame.ref.toString();
    }
    // One series of refs runs through the frames without a gap, so the refused typing calls and
    // the repeated watchRoom() neither wrote a frame nor used up a number.
    QCOMPARE(order, (QStringList{"phx_join user:u1 1", "phx_join room:r1 2", "typing room:r1 3",
                                 "phx_leave room:r1 4", "phx_join room:r2 5", "phx_leave room:r2 6"}));
}

void TestSocket::stopIsFinal() {
    Fixture f;
    f.socket->start();
    QVERIFY(f.waitFor("up"));
    f.socket->stop();
    f.socket->stop();
    // "down" is in the log as soon as stop() returns, and the second stop() adds nothing.
    QCOMPARE(f.recorder.log, (QStringList{"up", "down"}));
    QVERIFY(testkit::waitUntil([&] { return f.space.openSocketCount() == 0; }));
    f.socket->start();
    f.space.pushEvent("user:u1", QJsonObject{{"type", "room.updated"}, {"payload", QJsonObject{}}});
    // Longer than the longest retry delay and the heartbeat interval, so a leftover timer of
    // either kind would fire.
    f.clock.advance(60'000);
    QTest::qWait(50);
    QCOMPARE(f.recorder.log, (QStringList{"up", "down"}));
    QCOMPARE(f.recorder.credentialCalls, 1);

    // A socket that never connected still reports the end once.
    Recorder idle;
    PallixSocket never(
        QUrl("http://127.0.0.1:9"), "u1", [&idle]() { return giveCredentials(&idle, "t", 0); },
        PallixSocket::Timing{}, f.clock);
    idle.attach(never);
    // start() was never called, so the address is not contacted.
    never.stop();
    QCOMPARE(idle.log, QStringList{"down"});
}

void TestSocket::stoppedOrDestroyedSocketsLeaveNoTimer() {
    enum class End { stop, destroy };
    // The clock belongs to the fixture and outlives the socket, so its timers can still be counted
    // after the socket is destroyed.
    for (const End end : {End::stop, End::destroy}) {
        // Joined: the heartbeat is waiting.
        {
            Fixture f;
            f.socket->start();
            QVERIFY(f.waitFor("up"));
            QCOMPARE(f.clock.pendingTimers(), 1);
            end == End::stop ? f.socket->stop() : f.socket.reset();
            // Checked without running the event loop in between: the timer must be gone when the
            // call returns.
            QCOMPARE(f.clock.pendingTimers(), 0);
        }
        // Refused: the back-off is waiting.
        {
            Fixture f;
            f.space.setUserJoinStatus("error");
            f.socket->start();
            QVERIFY(f.waitFor("down"));
            QCOMPARE(f.clock.pendingTimers(), 1);
            end == End::stop ? f.socket->stop() : f.socket.reset();
            QCOMPARE(f.clock.pendingTimers(), 0);
            // Twice the longest retry delay. A back-off that survived would ask for credentials a
            // second time.
            f.clock.advance(60'000);
            QTest::qWait(20);
            QCOMPARE(f.recorder.credentialCalls, 1);
        }
        // Connecting: the join timeout is waiting.
        {
            Fixture f;
            f.space.setAnswerJoins(false);
            f.socket->start();
            // The join frame shows that the socket has passed the credential step and is now
            // waiting for the reply.
            QVERIFY(testkit::waitUntil([&] { return f.framesOf("phx_join").size() == 1; }));
            QCOMPARE(f.clock.pendingTimers(), 1);
            end == End::stop ? f.socket->stop() : f.socket.reset();
            QCOMPARE(f.clock.pendingTimers(), 0);
        }
    }
}

// Runs with a core application only, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestSocket)
#include "tst_socket.moc"
