// What reaches a session from the call: signals checked against the call record, early
// candidates, and who is speaking from real audio levels.

#include "../testkit/MediaKit.h"
#include "MeshKit.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using namespace calltest;

class TestCallSignals : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_media.start()); }

    void signalsAreCheckedBeforeTheyReachAConnection() {
        LoopbackCall call(QStringLiteral("call-checks"));
        call.addUser(QStringLiteral("m"), QStringLiteral("Mallory"));
        auto a = joinParty(call, QStringLiteral("a"));
        QSignalSpy dropped(a.session.get(), &CallWebRTCSession::signalDropped);
        const nlohmann::json ice = iceCandidatePayload(
            IceCandidate{QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 9 typ host"), QStringLiteral("0"), 0});

        // Someone not in the call: no connection, nothing buffered; the next record without
        // them throws away what waited.
        const SessionDescription bogus{
            SessionDescription::Type::Offer,
            QStringLiteral("v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\n")};
        call.relay(QStringLiteral("m"), QStringLiteral("m-1"), a.id, QStringLiteral("offer"),
                   nlohmann::json{{"sdp", sessionDescriptionPayload(bogus)}});
        call.relay(QStringLiteral("m"), QStringLiteral("m-1"), a.id, QStringLiteral("ice"), ice);
        QVERIFY(testkit::waitUntil([&] { return dropped.count() == 2; }, kLimit));
        QVERIFY(!a.session->peer(QStringLiteral("m")));
        QCOMPARE(a.session->pendingCandidateCount(QStringLiteral("m")), 0);
        call.publish();
        QCOMPARE(a.session->heldSignalCount(QStringLiteral("m")), 0);
        QVERIFY(!a.session->peer(QStringLiteral("m")));

        // A participant's candidates before any connection: at most 64 wait.
        call.markJoined(QStringLiteral("m"), QStringLiteral("m-1"));
        for (int i = 0; i < 70; ++i) {
            call.relay(QStringLiteral("m"), QStringLiteral("m-1"), a.id, QStringLiteral("ice"), ice);
        }
        QVERIFY(testkit::waitUntil([&] { return call.pendingDeliveries() == 0; }, kLimit));
        QCOMPARE(a.session->pendingCandidateCount(QStringLiteral("m")), 64);
        // The same user signals from a session the record does not hold: it waits for the record.
        call.relay(QStringLiteral("m"), QStringLiteral("m-2"), a.id, QStringLiteral("ice"), ice);
        QVERIFY(testkit::waitUntil([&] { return call.pendingDeliveries() == 0; }, kLimit));
        QCOMPARE(a.session->heldSignalCount(QStringLiteral("m")), 1);
        QCOMPARE(a.session->pendingCandidateCount(QStringLiteral("m")), 64);
        // The record moves m to the new session: everything of the old one goes.
        call.markJoined(QStringLiteral("m"), QStringLiteral("m-2"));
        QCOMPARE(a.session->peerSession(QStringLiteral("m")), QStringLiteral("m-2"));
        QCOMPARE(a.session->pendingCandidateCount(QStringLiteral("m")), 1);
        // A late signal of the old session no longer reaches anything.
        call.relay(QStringLiteral("m"), QStringLiteral("m-1"), a.id, QStringLiteral("ice"), ice);
        QVERIFY(testkit::waitUntil([&] { return call.pendingDeliveries() == 0; }, kLimit));
        QCOMPARE(a.session->peerSession(QStringLiteral("m")), QStringLiteral("m-2"));
        QCOMPARE(a.session->pendingCandidateCount(QStringLiteral("m")), 1);
        a.session->stop();
    }

    void speakingFollowsRealLevels() {
        LoopbackCall call(QStringLiteral("call-speak"));
        ManualClock clock;
        auto a = joinParty(call, QStringLiteral("a"), &clock);
        auto b = joinParty(call, QStringLiteral("b"), &clock);
        auto c = joinParty(call, QStringLiteral("c"), &clock);
        // b sends a sine, c sends silence.
        c.session->setMicrophoneEnabled(false);
        QVERIFY(testkit::waitUntil([&] { return flows(a, b) && flows(a, c); }, kLimit));
        QVERIFY(testkit::waitUntil(
            [&] {
                testkit::run(a.session->pollStatistics());
                clock.advance(500);
                testkit::run(a.session->pollStatistics());
                return a.session->speaking().contains(b.id);
            },
            kLimit));
        QVERIFY(!a.session->speaking().contains(c.id));

        // Thresholds on the same peers: loud for 0.4 s enters, quiet for 1.0 s leaves.
        const QString s = c.id;
        a.session->updateSpeaking({{s, 0.019}});
        clock.advance(500);
        a.session->updateSpeaking({{s, 0.019}});
        QVERIFY(!a.session->speaking().contains(s));
        a.session->updateSpeaking({{s, 0.02}});
        clock.advance(399);
        a.session->updateSpeaking({{s, 0.02}});
        QVERIFY(!a.session->speaking().contains(s));
        clock.advance(1);
        a.session->updateSpeaking({{s, 0.02}});
        QVERIFY(a.session->speaking().contains(s));
        a.session->updateSpeaking({});
        clock.advance(999);
        a.session->updateSpeaking({});
        QVERIFY(a.session->speaking().contains(s));
        clock.advance(1);
        a.session->updateSpeaking({});
        QVERIFY(!a.session->speaking().contains(s));
        for (auto* p : {&a, &b, &c}) {
            p->session->stop();
        }
    }

private:
    testkit::MediaTestSettings m_media;
};

QTEST_GUILESS_MAIN(TestCallSignals)
#include "tst_callsignals.moc"
