/*
 * Exercises CallChannelSocket against a local test Space: joining, relaying, heartbeats, share
 * requests, reconnecting and closing. A Peer owns one channel and records what its callbacks
 * report, CallChannels sets how the Space answers, and framesOf() shows what the Space received.
 * Timeouts and delays run on a ManualClock that moves when a test advances it, while sockets need
 * the real event loop, so the tests alternate clock.advance() with waitUntil(). Where something
 * must not happen, a short qWait() first gives it real time to turn up.
 */
#include "ChannelKit.h"
#include "meetings/CallChannelSocket.h"
#include "support/Clock.h"

#include "CallRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace pallix;
using testspace::CallChannels;

namespace {

// One channel of one user against the test Space, with everything its callbacks report.
struct Peer {
    Peer(testspace::TestSpace& space, ManualClock& clock, const QString& user, const QString& session,
         const QString& call = QStringLiteral("c1")) {
        // The callbacks capture this, so a Peer has to stay where it was built; moving it would
        // leave them pointing at the old object. The token lambda only forwards to token(), which
        // takes the user by value, so the coroutine's frame holds its own copy.
        channel = std::make_unique<CallChannelSocket>(
            space.baseUrl(), call, session,
            [this, user]() -> QCoro::Task<QString> { return token(this, user); },
            [this](QString from, std::optional<QString> fromSession, QString kind, QJsonObject payload) {
                // A dash marks an absent session, which keeps it apart from an empty one;
                // onReplaced does the same for an absent device kind.
                received.append({from, fromSession.value_or(QStringLiteral("-")), kind, payload});
            },
            clock);
        channel->onMedia = [this](QString userID, bool muted, bool video) {
            media.append({userID, muted, video});
        };
        channel->onShare = [this](std::optional<CallChannelSocket::ShareState> state, QString reason) {
            shares.append({state, reason});
        };
        channel->onDisconnected = [this]() { ++disconnects; };
        channel->onReconnected = [this]() { ++reconnects; };
        channel->onReplaced = [this](std::optional<QString> kind) {
            replaced.append(kind.value_or(QStringLiteral("-")));
        };
        channel->onRefused = [this](QString reason) { refusals.append(reason); };
    }

    struct Signal {
        QString from, session, kind;
        QJsonObject payload;
    };
    struct Media {
        QString user;
        bool muted, video;
    };
    struct Share {
        std::optional<CallChannelSocket::ShareState> state;
        QString reason;
    };

    // The socket-token request: counted, and failing while tokenFails is set.
    static QCoro::Task<QString> token(Peer* peer, QString user) {
        // Counted before the failure is raised, so failed attempts count too. The reconnection
        // tests rely on this to see each attempt, even one that never opens a socket.
        ++peer->tokens;
        if (peer->tokenFails) {
            throw std::runtime_error("no token");
        }
        co_return QString::fromLatin1("sock-") + user;
    }

    std::unique_ptr<CallChannelSocket> channel;
    int tokens = 0;
    bool tokenFails = false;
    QList<Signal> received;
    QList<Media> media;
    QList<Share> shares;
    int disconnects = 0;
    int reconnects = 0;
    QStringList replaced;
    QStringList refusals;
};

// Filters by event alone, over all connections. With two peers connected, one round of heartbeats
// therefore gives two entries.
QList<testspace::Frame> framesOf(testspace::TestSpace& space, const QString& event) {
    QList<testspace::Frame> result;
    for (const auto& frame : space.receivedFrames()) {
        if (frame.event == event) {
            result.append(frame);
        }
    }
    return result;
}

} // namespace

class CallChannelTest : public QObject {
    Q_OBJECT

private slots:
    void addressesAndTexts_data();
    void addressesAndTexts();
    void refusalReasonsAndDelays();
    void joinsRelaysAndBeats();
    void refusedJoins();
    void unansweredJoinTimesOut();
    void missedHeartbeatReconnectsWithFreshTokens();
    void replacedAndRefusedReconnections();
    void shareReplies();
    void shareTimeoutAnswersOnlyItsOwnRequest();
    void closeIsFinal();
};

void CallChannelTest::addressesAndTexts_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("expected");
    QTest::newRow("https with prefix")
        << "https://space.example/base/"
        << "wss://space.example/base/socket/v1/websocket?vsn=2.0.0&token=t%2Bk%26n";
    QTest::newRow("no path") << "https://space.example"
                             << "wss://space.example/socket/v1/websocket?vsn=2.0.0&token=t%2Bk%26n";
    QTest::newRow("http") << "http://127.0.0.1:4000/"
                          << "ws://127.0.0.1:4000/socket/v1/websocket?vsn=2.0.0&token=t%2Bk%26n";
    // A scheme other than http ends up as wss, and surplus slashes collapse: "//a/b//" becomes
    // "/a/b" before the socket path is added.
    QTest::newRow("other scheme") << "ftp://space.example//a/b//"
                                  << "wss://space.example/a/b/socket/v1/websocket?vsn=2.0.0&token=t%2Bk%26n";
}

void CallChannelTest::addressesAndTexts() {
    QFETCH(QString, server);
    QFETCH(QString, expected);
    // The token holds a plus and an ampersand on purpose. Unescaped, the ampersand would start a
    // new query parameter and the plus could be read as a space, so they must come out as %2B and
    // %26.
    const auto url = CallChannelSocket::socketURL(QUrl(server), QStringLiteral("t+k&n"));
    QVERIFY(url);
    QCOMPARE(url->toString(QUrl::FullyEncoded), expected);
}

void CallChannelTest::refusalReasonsAndDelays() {
    // A reply whose status is not "error" gives no reason, even when the status is not a string.
    // For an error the order is error.code, then reason, then the fallback "refused": the code 5
    // is no string, so that case yields "gone".
    const struct {
        const char* json;
        std::optional<QString> reason;
    } cases[] = {
        {"{}", std::nullopt},
        {R"({"status":"ok"})", std::nullopt},
        {R"({"status":1})", std::nullopt},
        {R"({"status":"error"})", QStringLiteral("refused")},
        {R"({"status":"error","response":[]})", QStringLiteral("refused")},
        {R"({"status":"error","response":{"error":{"code":"ended"},"reason":"x"}})", QStringLiteral("ended")},
        {R"({"status":"error","response":{"error":{"code":5},"reason":"gone"}})", QStringLiteral("gone")},
        {R"({"status":"error","response":{}})", QStringLiteral("refused")},
    };
    for (const auto& c : cases) {
        QCOMPARE(replyRefusalReason(QJsonDocument::fromJson(c.json).object()), c.reason);
    }
    // The table starts at attempt -1, hence the index attempt + 1. Attempts -1 and 0 wait 1 s,
    // then the delay doubles up to 8 s at attempt 3, and attempt 4 is held at 15 s instead of 16.
    const int delays[] = {1, 1, 2, 4, 8, 15, 15};
    for (int attempt = -1; attempt <= 5; ++attempt) {
        QCOMPARE(reconnectDelay(attempt), delays[attempt + 1]);
    }
    QCOMPARE(CallChannelError(CallChannelError::Kind::refused, "ended").description(),
             "This meeting has ended.");
    // A refusal for another reason and the other kinds of error share one general text; compare
    // the "ended" case above.
    for (auto error : {CallChannelError(CallChannelError::Kind::refused, "full"),
                       CallChannelError(CallChannelError::Kind::closed),
                       CallChannelError(CallChannelError::Kind::timedOut),
                       CallChannelError(CallChannelError::Kind::peerUnavailable)}) {
        QCOMPARE(error.description(), "Could not connect to the meeting.");
    }
}

void CallChannelTest::joinsRelaysAndBeats() {
    testspace::TestSpace space;
    QVERIFY(space.listen());
    ManualClock clock;
    Peer ada(space, clock, "u-ada", "s-ada");
    Peer bob(space, clock, "u-bob", "s-bob");

    // Nothing leaves before the join, and no reference is used up.
    ada.channel->sendSignal("u-bob", "offer", {{"sdp", "x"}});
    ada.channel->sendMedia(true, false);
    // A share request made before the join is answered at once with refused, so its caller does
    // not wait for a reply that cannot come.
    QCOMPARE(testkit::run(ada.channel->sendShare("start", "screen", false, false, "st")),
             CallChannelSocket::ShareReply::refused);

    testkit::run(ada.channel->connect());
    testkit::run(bob.channel->connect());
    QCOMPARE(ada.tokens, 1);
    // Each connection counts its own references from "1", and the join's own reference doubles as
    // the join reference.
    const auto joins = framesOf(space, "phx_join");
    QCOMPARE(joins.size(), 2);
    QCOMPARE(joins[0].joinRef, QJsonValue("1"));
    QCOMPARE(joins[0].ref, QJsonValue("1"));
    QCOMPARE(joins[0].topic, "call:c1");
    QCOMPARE(joins[0].payload, (QJsonObject{{"session_id", "s-ada"}}));
    // The two joins are everything the Space has received, so the three sends before the join were
    // dropped rather than queued for later.
    QCOMPARE(space.receivedFrames().size(), 2);

    ada.channel->sendSignal("u-bob", "offer", {{"sdp", "v=0"}});
    QVERIFY(testkit::waitUntil([&]() { return bob.received.size() == 1; }));
    // The join took "1", so the first frame after it is "2". Had the dropped sends used up
    // references, this number would be higher.
    QCOMPARE(framesOf(space, "signal")[0].ref, QJsonValue("2"));
    QCOMPARE(bob.received[0].from, "u-ada");
    QCOMPARE(bob.received[0].session, "s-ada");
    QCOMPARE(bob.received[0].kind, "offer");
    QCOMPARE(bob.received[0].payload, (QJsonObject{{"sdp", "v=0"}}));
    // The signal goes to the user it names and does not come back to its sender.
    QVERIFY(ada.received.isEmpty());

    ada.channel->sendMedia(true, false);
    QVERIFY(testkit::waitUntil([&]() { return bob.media.size() == 1; }));
    QCOMPARE(bob.media[0].user, "u-ada");
    QVERIFY(bob.media[0].muted);
    QVERIFY(!bob.media[0].video);

    // Missing fields fall back: not muted, video on, share reason "stopped", no state without a user.
    CallChannels::of(space)->push("c1", "media", {{"user_id", "u-cy"}});
    CallChannels::of(space)->push("c1", "share.changed", {});
    CallChannels::of(space)->push("c1", "signal",
                                  {{"from_user_id", "u-cy"}, {"kind", "x"}, {"payload", "not an object"}});
    // An unknown event and a text that is not JSON must both be ignored without ending the
    // connection: the share requests below use the same sockets, and the test ends by checking
    // that nobody was disconnected.
    CallChannels::of(space)->push("c1", "unknown.event", {{"user_id", "u-cy"}});
    space.pushRaw("not json");
    QVERIFY(testkit::waitUntil([&]() { return bob.shares.size() == 1 && bob.media.size() == 2; }));
    QCOMPARE(bob.media[1].user, "u-cy");
    QVERIFY(!bob.media[1].muted);
    QVERIFY(bob.media[1].video);
    QVERIFY(!bob.shares[0].state);
    QCOMPARE(bob.shares[0].reason, "stopped");

    QCOMPARE(testkit::run(ada.channel->sendShare("start", "screen", false, true, "stream-1")),
             CallChannelSocket::ShareReply::ok);
    const auto share = framesOf(space, "share").last();
    QCOMPARE(share.payload, (QJsonObject{{"action", "start"},
                                         {"source", "screen"},
                                         {"audio", false},
                                         {"takeover", true},
                                         {"stream_id", "stream-1"}}));
    QVERIFY(testkit::waitUntil([&]() { return bob.shares.size() == 2; }));
    QCOMPARE(bob.shares[1].state, (CallChannelSocket::ShareState{"u-ada", "stream-1", "screen", false}));
    QCOMPARE(bob.shares[1].reason, "started");
    // A stop carries nothing but its action. Source, audio, takeover and stream ID are left out of
    // the payload altogether, not sent as null or false.
    QCOMPARE(testkit::run(ada.channel->sendShare("stop", std::nullopt, false, false, std::nullopt)),
             CallChannelSocket::ShareReply::ok);
    QCOMPARE(framesOf(space, "share").last().payload, (QJsonObject{{"action", "stop"}}));

    // The heartbeat starts with the join: the first one goes out 25 s later.
    space.clearFrames();
    clock.advance(24'999);
    QVERIFY(framesOf(space, "heartbeat").isEmpty());
    clock.advance(1);
    // Two beats, one from each peer: both joined before the clock had moved, so both are due at 25
    // s. The next round brings the total to four.
    QVERIFY(testkit::waitUntil([&]() { return framesOf(space, "heartbeat").size() == 2; }));
    const auto beat = framesOf(space, "heartbeat").first();
    // The beat belongs to the connection and not to the call, so it goes to the "phoenix" topic
    // and has no join reference.
    QCOMPARE(beat.topic, "phoenix");
    QVERIFY(beat.joinRef.isNull());
    QCOMPARE(beat.payload, QJsonObject());
    // Answered beats keep the connection.
    QTest::qWait(50);
    clock.advance(25'000);
    QVERIFY(testkit::waitUntil([&]() { return framesOf(space, "heartbeat").size() == 4; }));
    QCOMPARE(ada.disconnects + bob.disconnects, 0);
}

void CallChannelTest::refusedJoins() {
    testspace::TestSpace space;
    QVERIFY(space.listen());
    ManualClock clock;
    const struct {
        bool reasonKey;
        const char* reason;
        const char* text;
    } cases[] = {
        {false, "ended", "This meeting has ended."},
        {false, "full", "Could not connect to the meeting."},
        {true, "not_invited", "Could not connect to the meeting."},
    };
    // The reason must come through unchanged in the error, whichever form the Space gives its
    // refusal; only the text shown to the user is simplified.
    for (const auto& c : cases) {
        CallChannels::of(space)->setJoinMode(CallChannels::JoinMode::refuse, c.reason);
        CallChannels::of(space)->setRefuseWithReasonKey(c.reasonKey);
        Peer ada(space, clock, "u-ada", "s-ada");
        try {
            testkit::run(ada.channel->connect());
            QFAIL("the join was refused");
        } catch (const CallChannelError& error) {
            QCOMPARE(error.kind(), CallChannelError::Kind::refused);
            QCOMPARE(error.reason(), c.reason);
            QCOMPARE(error.description(), c.text);
        }
        QVERIFY(!ada.channel->isJoined());
        // A refused join must also close its socket. Waiting for that here lets the next round
        // begin with no connection open.
        QVERIFY(testkit::waitUntil([&]() { return space.openSocketCount() == 0; }));
    }
}

void CallChannelTest::unansweredJoinTimesOut() {
    testspace::TestSpace space;
    QVERIFY(space.listen());
    ManualClock clock;
    CallChannels::of(space)->setJoinMode(CallChannels::JoinMode::silent);
    Peer ada(space, clock, "u-ada", "s-ada");
    // Started without waiting for it, because the join cannot finish until the clock is advanced
    // further down.
    auto connecting = callkit::start(ada.channel->connect());
    QVERIFY(testkit::waitUntil([&]() { return framesOf(space, "phx_join").size() == 1; }));
    // Events before the join's answer are dropped.
    CallChannels::of(space)->push("c1", "media", {{"user_id", "u-bob"}});
    // This one is addressed to the connection itself and carries its join reference, so it looks
    // like part of this very join. It must still be dropped, because the join has not been
    // answered.
    space.sendToConnection(space.receivedFrames().first().connection, "1", QJsonValue::Null, "call:c1",
                           "media", {{"user_id", "u-bob"}});
    QTest::qWait(50);
    QVERIFY(ada.media.isEmpty());
    // Stops one millisecond short of the limit, where the join must still be waiting; the single
    // millisecond after it must end it.
    clock.advance(CallChannelSocket::joinTimeoutMs - 1);
    QTest::qWait(20);
    QVERIFY(!connecting.done());
    clock.advance(1);
    QVERIFY(testkit::waitUntil([&]() { return connecting.done(); }));
    QCOMPARE(connecting.errorAs<CallChannelError>()->kind(), CallChannelError::Kind::timedOut);
    QVERIFY(testkit::waitUntil([&]() { return space.openSocketCount() == 0; }));
    // A channel that never joined reports its failure through connect() alone, not as a lost
    // connection as well.
    QCOMPARE(ada.disconnects, 0);
}

void CallChannelTest::missedHeartbeatReconnectsWithFreshTokens() {
    testspace::TestSpace space;
    QVERIFY(space.listen());
    ManualClock clock;
    Peer ada(space, clock, "u-ada", "s-ada");
    testkit::run(ada.channel->connect());
    // Only one timer is left after joining, so the join timeout is no longer pending. The loop
    // below relies on the same count.
    QCOMPARE(clock.pendingTimers(), 1); // the heartbeat

    space.setAnswerHeartbeats(false);
    // The first beat goes out at 25 s and stays unanswered, which alone changes nothing. When the
    // next one is due, at 50 s, the channel finds the answer missing and drops the connection.
    clock.advance(25'000);
    QVERIFY(testkit::waitUntil([&]() { return framesOf(space, "heartbeat").size() == 1; }));
    QTest::qWait(30);
    QCOMPARE(ada.disconnects, 0);
    std::optional<int> closeCode;
    // Serves as a flag that some socket closed; the value 1 is not the code that was reported.
    connect(&space, &testspace::TestSpace::socketClosed, this, [&](int) { closeCode = 1; });
    clock.advance(25'000);
    QVERIFY(testkit::waitUntil([&]() { return ada.disconnects == 1; }));
    QVERIFY(testkit::waitUntil([&]() { return closeCode.has_value(); }));
    QVERIFY(!ada.channel->isJoined());

    // No token to reconnect with: attempts 1, 2, 4, 8, 15, 15 s apart, each asking afresh.
    ada.tokenFails = true;
    const int gaps[] = {1, 2, 4, 8, 15, 15};
    // Starts at one for the token of the first connect().
    int expectedTokens = 1;
    for (int gap : gaps) {
        // The timer for the next delay has to exist before the clock moves, otherwise the advance
        // would pass before it was set. The token count shows that the attempt before has been
        // made.
        QVERIFY(
            testkit::waitUntil([&]() { return clock.pendingTimers() == 1 && ada.tokens == expectedTokens; }));
        // One millisecond short of the gap nothing may be asked for: with a gap of 2 s the clock
        // moves 1999 ms and the count stays, then the last millisecond starts the attempt.
        clock.advance(qint64(gap) * 1000 - 1);
        QTest::qWait(10);
        QCOMPARE(ada.tokens, expectedTokens);
        clock.advance(1);
        ++expectedTokens;
        QVERIFY2(testkit::waitUntil([&]() { return ada.tokens == expectedTokens; }),
                 qPrintable(QStringLiteral("gap %1: %2 tokens, %3 timers")
                                .arg(gap)
                                .arg(ada.tokens)
                                .arg(clock.pendingTimers())));
    }
    // Tokens come again: the next attempt joins and reports the reconnection.
    ada.tokenFails = false;
    QVERIFY(testkit::waitUntil([&]() { return clock.pendingTimers() == 1; }));
    // The delay has reached its cap by now, so this attempt too comes after 15 s.
    clock.advance(15'000);
    QVERIFY(testkit::waitUntil([&]() { return ada.reconnects == 1; }));
    QVERIFY(ada.channel->isJoined());
    QCOMPARE(ada.disconnects, 1);

    // phx_error on the call topic drops the connection the same way.
    CallChannels::of(space)->push("c1", "phx_error", {});
    QVERIFY(testkit::waitUntil([&]() { return ada.disconnects == 2; }));
    // One second is enough again: a successful reconnection resets the delays, which had grown to
    // 15 s before it.
    clock.advance(1'000);
    QVERIFY(testkit::waitUntil([&]() { return ada.reconnects == 2; }));
}

void CallChannelTest::replacedAndRefusedReconnections() {
    testspace::TestSpace space;
    QVERIFY(space.listen());
    ManualClock clock;
    // The record lists the newer session with the device kind "ios", which is the kind the older
    // channel is expected to report.
    testspace::putCall(
        space,
        testspace::makeCall("c1", "r1",
                            {testspace::makeCallParticipant({{"id", "u-ada"}}, "joined", "s-new", "ios")},
                            "2026-01-01T12:00:00Z"),
        {});

    // A second session of the same user: the older channel closes and names the other device.
    Peer old(space, clock, "u-ada", "s-old");
    Peer fresh(space, clock, "u-ada", "s-new");
    testkit::run(old.channel->connect());
    testkit::run(fresh.channel->connect());
    QVERIFY(testkit::waitUntil([&]() { return old.replaced.size() == 1; }));
    QCOMPARE(old.replaced, QStringList{"ios"});
    QVERIFY(old.channel->isClosing());
    // Longer than the longest delay of 15 s, so a planned reconnection would have asked for a
    // second token by now. Being replaced is not reported as a disconnection either.
    clock.advance(60'000);
    QTest::qWait(30);
    QCOMPARE(old.tokens, 1);
    QCOMPARE(old.disconnects, 0);

    // A reconnection refused: "session_replaced" reports a replacement without a device kind, any
    // other reason a refusal; neither tries again.
    for (const QString& reason : {QStringLiteral("session_replaced"), QStringLiteral("ended")}) {
        // The round before left the Space refusing joins, and this peer has to get in first.
        CallChannels::of(space)->setJoinMode(CallChannels::JoinMode::accept);
        Peer peer(space, clock, "u-cy", "s-cy");
        testkit::run(peer.channel->connect());
        CallChannels::of(space)->setJoinMode(CallChannels::JoinMode::refuse, reason);
        // The channel fresh is still in the same call, so the connection to drop is the last one
        // joined, that of the new peer.
        space.dropConnection(CallChannels::of(space)->joined("c1").last());
        QVERIFY(testkit::waitUntil([&]() { return peer.disconnects == 1; }));
        // The first reconnection waits 1 s, and this is the attempt that meets the refusal.
        clock.advance(1'000);
        QVERIFY(testkit::waitUntil([&]() { return !peer.replaced.isEmpty() || !peer.refusals.isEmpty(); }));
        if (reason == QLatin1String("session_replaced")) {
            QCOMPARE(peer.replaced, QStringList{"-"});
            QVERIFY(peer.refusals.isEmpty());
        } else {
            QCOMPARE(peer.refusals, QStringList{"ended"});
            QVERIFY(peer.replaced.isEmpty());
        }
        QVERIFY(peer.channel->isClosing());
        clock.advance(60'000);
        QTest::qWait(30);
        // One token for the first connect and one for the refused attempt. A third would mean that
        // the channel had tried again.
        QCOMPARE(peer.tokens, 2);
    }
}

void CallChannelTest::shareReplies() {
    testspace::TestSpace space;
    QVERIFY(space.listen());
    ManualClock clock;
    Peer ada(space, clock, "u-ada", "s-ada");
    testkit::run(ada.channel->connect());

    CallChannels::of(space)->setShareMode(CallChannels::ShareMode::conflict);
    QCOMPARE(testkit::run(ada.channel->sendShare("start", "screen", false, false, "st")),
             CallChannelSocket::ShareReply::conflict);

    // Without an answer: refused 10 s after it was written.
    CallChannels::of(space)->setShareMode(CallChannels::ShareMode::silent);
    auto waiting = callkit::start(ada.channel->sendShare("start", "screen", false, false, "st"));
    // The request answered with a conflict was the first share frame, so this is the second.
    // Seeing it arrive ensures that it was written, and its timeout begun, before the clock moves.
    QVERIFY(testkit::waitUntil([&]() { return framesOf(space, "share").size() == 2; }));
    clock.advance(CallChannelSocket::shareTimeoutMs - 1);
    QTest::qWait(20);
    QVERIFY(!waiting.done());
    clock.advance(1);
    QVERIFY(testkit::waitUntil([&]() { return waiting.done(); }));
    QCOMPARE(*waiting.state->value, CallChannelSocket::ShareReply::refused);

    // A drop answers every waiting request at once.
    auto dropped = callkit::start(ada.channel->sendShare("stop", std::nullopt, false, false, std::nullopt));
    QVERIFY(testkit::waitUntil([&]() { return framesOf(space, "share").size() == 3; }));
    // The clock is not advanced here, so the answer comes from the lost connection and not from
    // the 10 s timeout.
    space.dropConnection(CallChannels::of(space)->joined("c1").first());
    QVERIFY(testkit::waitUntil([&]() { return dropped.done(); }));
    QCOMPARE(*dropped.state->value, CallChannelSocket::ShareReply::refused);
}

void CallChannelTest::shareTimeoutAnswersOnlyItsOwnRequest() {
    testspace::TestSpace space;
    QVERIFY(space.listen());
    ManualClock clock;
    Peer ada(space, clock, "u-ada", "s-ada");
    testkit::run(ada.channel->connect());
    auto* calls = CallChannels::of(space);

    // A request on the first connection takes reference "2" and gets no answer.
    calls->setShareMode(CallChannels::ShareMode::silent);
    auto first = callkit::start(ada.channel->sendShare("start", "screen", false, false, "a"));
    QVERIFY(testkit::waitUntil([&]() { return framesOf(space, "share").size() == 1; }));
    QCOMPARE(framesOf(space, "share")[0].ref, QJsonValue("2"));
    clock.advance(2'000);
    space.dropConnection(calls->joined("c1").first());
    // The drop answers the first request, but this alone does not show that its timer is gone or
    // harmless, which is what the rest of the test is about.
    QVERIFY(testkit::waitUntil([&]() { return first.done() && ada.disconnects == 1; }));
    clock.advance(1'000);
    QVERIFY(testkit::waitUntil([&]() { return ada.reconnects == 1; }));

    // The new connection starts again at "2": the old request's timer must leave this one alone.
    auto second = callkit::start(ada.channel->sendShare("start", "screen", false, false, "b"));
    QVERIFY(testkit::waitUntil([&]() { return framesOf(space, "share").size() == 2; }));
    const auto frame = framesOf(space, "share")[1];
    QCOMPARE(frame.ref, QJsonValue("2"));
    // On the test's clock the first request was written at 0 s and is due at 10 s. The drop came
    // at 2 s and the reconnection at 3 s, so the second request is due at 13 s. This advance
    // reaches 10.5 s, between the two.
    clock.advance(7'500); // the first request's 10 s have passed, the second's have not
    QTest::qWait(30);
    QVERIFY(!second.done());
    // The Space is still silent on shares, so the reply is sent by hand to the new connection with
    // the request's own reference. An ok shows that the request was still waiting.
    space.sendToConnection(frame.connection, "1", frame.ref, "call:c1", "phx_reply", {{"status", "ok"}});
    QVERIFY(testkit::waitUntil([&]() { return second.done(); }));
    QCOMPARE(*second.state->value, CallChannelSocket::ShareReply::ok);
}

void CallChannelTest::closeIsFinal() {
    testspace::TestSpace space;
    QVERIFY(space.listen());
    ManualClock clock;
    Peer ada(space, clock, "u-ada", "s-ada");
    testkit::run(ada.channel->connect());
    space.dropConnection(CallChannels::of(space)->joined("c1").first());
    QVERIFY(testkit::waitUntil([&]() { return ada.disconnects == 1; }));
    ada.channel->close(); // while the reconnection sleeps
    // Far beyond any reconnection delay, so a sleeping attempt that close() had failed to stop
    // would have asked for a token and raised the count.
    clock.advance(120'000);
    QTest::qWait(30);
    QCOMPARE(ada.tokens, 1);
    QCOMPARE(ada.reconnects, 0);
    QVERIFY(ada.replaced.isEmpty() && ada.refusals.isEmpty());

    // connect() on a closed channel fetches a token, then refuses.
    try {
        testkit::run(ada.channel->connect());
        QFAIL("a closed channel connected");
    } catch (const CallChannelError& error) {
        QCOMPARE(error.kind(), CallChannelError::Kind::closed);
    }
    // One token from the first connect() and one from this call; the reconnection that was cut off
    // never asked for any.
    QCOMPARE(ada.tokens, 2);
    QCOMPARE(space.openSocketCount(), 0);
}

QTEST_GUILESS_MAIN(CallChannelTest)
#include "tst_callchannel.moc"
