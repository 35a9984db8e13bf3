// Media sessions in one process joined to one call: real GStreamer pipelines on test sources,
// every ICE candidate on 127.0.0.1, signals relayed between them as the Space relays them.

#include "../testkit/MediaKit.h"
#include "MeshKit.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using namespace calltest;

class TestCallMesh : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_media.start()); }

    void threeSessionsJoinAndOneLeaves() {
        LoopbackCall call(QStringLiteral("call-3"));
        auto a = joinParty(call, QStringLiteral("a"));
        auto b = joinParty(call, QStringLiteral("b"));
        auto c = joinParty(call, QStringLiteral("c"));
        QVERIFY(testkit::waitUntil([&] { return flows(a, b) && flows(a, c) && flows(b, c); }, kLimit));
        // Every candidate that went through the Space names 127.0.0.1 only.
        static const QRegularExpression address(
            QStringLiteral(R"(^candidate:\S+ \d+ \S+ \d+ (\S+) \d+ typ )"));
        QVERIFY(!call.candidateLines.isEmpty());
        for (const QString& line : std::as_const(call.candidateLines)) {
            const auto m = address.match(line);
            QVERIFY2(m.hasMatch() && m.captured(1) == QLatin1String("127.0.0.1"), qPrintable(line));
        }
        QCOMPARE(CallWebRTCSession::callStatusText(a.session->peerStates(), a.session->connected()),
                 QStringLiteral("Connected"));
        // Cameras arrive as each one's camera.
        QVERIFY(testkit::waitUntil([&] { return a.session->remoteVideo().size() == 2; }, kLimit));
        QVERIFY(a.session->remoteVideo().value(b.id)->bufferCount() > 0);

        // Media state announcements reach the others.
        b.session->setMicrophoneEnabled(false);
        QVERIFY(testkit::waitUntil([&] { return a.session->remoteMedia().value(b.id).audioMuted; }, kLimit));
        QCOMPARE(a.session->remoteMedia().value(b.id).videoEnabled, true);

        // c leaves: the others drop it and go on.
        c.session->stop();
        call.leave(c.id);
        QVERIFY(!a.session->peer(c.id));
        QVERIFY(!b.session->peer(c.id));
        QVERIFY(grows([&] { return receivedFrom(a.session.get(), b.id, true); }));
        QVERIFY(grows([&] { return receivedFrom(b.session.get(), a.id, false); }));

        // The Space drops a's channel: a is interrupted, then back, and media goes on.
        call.channel(a.id)->drop();
        QVERIFY(!a.session->connected());
        call.channel(a.id)->reconnect();
        QVERIFY(a.session->connected());
        QCOMPARE(*a.reconnected, 1);
        QVERIFY(grows([&] { return receivedFrom(a.session.get(), b.id, true); }));

        // Refused on its reconnect for another reason: a rejoins (lookup, join, channel) and the
        // line to b comes back once the peers are reconciled.
        call.channel(a.id)->onRefused(QStringLiteral("unknown_session"));
        QVERIFY(testkit::waitUntil([&] { return *a.reconnected == 2; }, kLimit));
        QVERIFY(a.session->connected());
        QVERIFY(!a.session->reseating());
        a.session->reconcilePeers();
        QVERIFY(grows([&] { return receivedFrom(b.session.get(), a.id, true); }));
        a.session->stop();
        b.session->stop();
    }

    void glareEndsWithOneConnection_data() {
        QTest::addColumn<bool>("smallerFirst");
        QTest::newRow("smaller id first") << true;
        QTest::newRow("larger id first") << false;
    }

    void glareEndsWithOneConnection() {
        QFETCH(bool, smallerFirst);
        LoopbackCall call(QStringLiteral("call-glare"));
        auto a = joinParty(call, QStringLiteral("a"));
        auto b = joinParty(call, QStringLiteral("b"));
        QVERIFY(testkit::waitUntil([&] { return flows(a, b); }, kLimit));
        // Both start over at once: each offers before hearing the other's offer.
        const int aOffers = call.signalCount.value(QStringLiteral("a>b:offer"));
        const int bOffers = call.signalCount.value(QStringLiteral("b>a:offer"));
        const int aAnswers = call.signalCount.value(QStringLiteral("a>b:answer"));
        const int bAnswers = call.signalCount.value(QStringLiteral("b>a:answer"));
        if (smallerFirst) {
            a.session->retry(b.id);
            b.session->retry(a.id);
        } else {
            b.session->retry(a.id);
            a.session->retry(b.id);
        }
        QVERIFY(testkit::waitUntil(
            [&] {
                return call.signalCount.value(QStringLiteral("a>b:offer")) > aOffers &&
                       call.signalCount.value(QStringLiteral("b>a:offer")) > bOffers;
            },
            kLimit));
        QVERIFY(testkit::waitUntil([&] { return flows(a, b); }, kLimit));
        // The smaller id's offer stood: b answered it, a never answered b's.
        QCOMPARE(call.signalCount.value(QStringLiteral("a>b:answer")), aAnswers);
        QVERIFY(call.signalCount.value(QStringLiteral("b>a:answer")) > bAnswers);
        a.session->stop();
        b.session->stop();
    }

    void restartedRemoteIsRebuiltOnce() {
        LoopbackCall call(QStringLiteral("call-restart"));
        auto a = joinParty(call, QStringLiteral("a"));
        auto b = joinParty(call, QStringLiteral("b"));
        QVERIFY(testkit::waitUntil([&] { return flows(a, b); }, kLimit));
        const quint64 before = b.session->peer(a.id)->id();
        // a restarts: its offer carries new ICE credentials, which b's running connection cannot
        // take; b rebuilds once and answers on the new connection.
        a.session->enqueueOffer(b.id, true);
        QVERIFY(testkit::waitUntil(
            [&] {
                auto* pc = b.session->peer(a.id);
                return pc && pc->id() != before;
            },
            kLimit));
        QVERIFY(testkit::waitUntil([&] { return flows(a, b); }, kLimit));
        a.session->stop();
        b.session->stop();
    }

    void aPeerGivenUpOnIsTriedAgainAndGivenUpOnOnce() {
        ManualClock clock;
        LoopbackCall call(QStringLiteral("call-unreachable"));
        call.setDropKind(QStringLiteral("ice")); // no path between the two: nothing ever connects
        auto a = joinParty(call, QStringLiteral("a"), &clock);
        auto b = joinParty(call, QStringLiteral("b"), &clock);
        const auto settled = [&] {
            for (auto [x, y] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
                SerialSignalQueue& queue = (*x)->signalQueue(y->id);
                if (queue.isRunning() || queue.waiting() > 0 || !(*x)->peer(y->id)) {
                    return false;
                }
            }
            return call.pendingDeliveries() == 0;
        };
        const auto round = [&] {
            clock.advance(CallWebRTCSession::kWatchdogMs);
            return testkit::waitUntil(settled, kLimit) && testkit::waitUntil(settled, kLimit);
        };
        QVERIFY(testkit::waitUntil(settled, kLimit));
        // One restart each, then both give up.
        QVERIFY(round());
        QVERIFY(round());
        QCOMPARE(a.session->unreachable(), QSet<QString>{b.id});
        QCOMPARE(b.session->unreachable(), QSet<QString>{a.id});

        // b tries again: a takes the new offer on a new connection and no longer shows b as
        // unreachable while that runs.
        const quint64 before = a.session->peer(b.id)->id();
        b.session->retry(a.id);
        QVERIFY(testkit::waitUntil(settled, kLimit));
        QVERIFY(a.session->peer(b.id)->id() != before);
        QVERIFY(a.session->unreachable().isEmpty());
        QVERIFY(b.session->unreachable().isEmpty());

        // The new attempt gets its restart and fails the same way: both give up again and stay so,
        // instead of restarting each other every round.
        QVERIFY(round());
        QVERIFY(round());
        QCOMPARE(a.session->unreachable(), QSet<QString>{b.id});
        QCOMPARE(b.session->unreachable(), QSet<QString>{a.id});
        const quint64 atA = a.session->peer(b.id)->id();
        const quint64 atB = b.session->peer(a.id)->id();
        const int offers = call.signalCount.value(QStringLiteral("a>b:offer")) +
                           call.signalCount.value(QStringLiteral("b>a:offer"));
        QVERIFY(round());
        QVERIFY(round());
        QCOMPARE(a.session->peer(b.id)->id(), atA);
        QCOMPARE(b.session->peer(a.id)->id(), atB);
        QCOMPARE(call.signalCount.value(QStringLiteral("a>b:offer")) +
                     call.signalCount.value(QStringLiteral("b>a:offer")),
                 offers);
        QCOMPARE(a.session->unreachable(), QSet<QString>{b.id});
        QCOMPARE(b.session->unreachable(), QSet<QString>{a.id});
        a.session->stop();
        b.session->stop();
    }

    void rejoinWaitsOnTheClockAndEndsWithTheSession() {
        ManualClock clock;
        LoopbackCall call(QStringLiteral("call-rejoin"));
        auto a = joinParty(call, QStringLiteral("a"), &clock);
        QVERIFY(a.session->connected());
        // Twice the Space cannot tell what became of the call: the next looks wait 1 s, then 2 s.
        call.unsureLookups = 2;
        call.channel(a.id)->onRefused(QStringLiteral("unknown_session"));
        QVERIFY(a.session->reseating());
        QCOMPARE(call.lookups, 1);
        clock.advance(999);
        QCOMPARE(call.lookups, 1);
        clock.advance(1);
        QCOMPARE(call.lookups, 2);
        clock.advance(1999);
        QCOMPARE(call.lookups, 2);
        clock.advance(1);
        QCOMPARE(call.lookups, 3);
        QVERIFY(testkit::waitUntil([&] { return *a.reconnected == 1; }, kLimit));
        QVERIFY(!a.session->reseating());
        QVERIFY(a.session->connected());

        // Stopped while waiting for the next look: the wait ends with the session, nothing more is
        // asked and no timer of it is left behind.
        call.unsureLookups = 100;
        call.channel(a.id)->onRefused(QStringLiteral("unknown_session"));
        QCOMPARE(call.lookups, 4);
        QVERIFY(a.session->reseating());
        a.session->stop();
        QVERIFY(!a.session->reseating());
        QCOMPARE(clock.pendingTimers(), 0);
        clock.advance(60'000);
        QCOMPARE(call.lookups, 4);
    }

    void aFailedRejoinIsLostBeforeTheLeaveIsAnswered() {
        LoopbackCall call(QStringLiteral("call-lost"));
        auto a = joinParty(call, QStringLiteral("a"));
        QVERIFY(a.session->connected());
        int lost = 0;
        a.session->onLost = [&lost] { ++lost; };
        // The rejoin's channel is refused again and the network holds the leave: the owner hears of
        // the loss while the leave is still out.
        call.holdLeaves = true;
        call.setRefuseJoin(QStringLiteral("unknown_session"));
        call.channel(a.id)->onRefused(QStringLiteral("unknown_session"));
        QVERIFY(testkit::waitUntil([&] { return !call.leaves().isEmpty(); }, kLimit));
        QCOMPARE(lost, 1);
        QVERIFY(!a.session->connected());
        QVERIFY(!a.session->reseating());
        call.releaseLeaves();
        QCOMPARE(call.leaves(), QStringList{QStringLiteral("a-1")});
        QCOMPARE(lost, 1);
    }

private:
    testkit::MediaTestSettings m_media;
};

QTEST_GUILESS_MAIN(TestCallMesh)
#include "tst_callmesh.moc"
