// The media session without a call: teardown, status texts, local media switches, the bandwidth
// rule, the watchdog and the ICE-server refresh on the manual clock.

#include "meetings/CallWebRTCSession.h"
#include "support/Clock.h"

#include "../testkit/MediaKit.h"

#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using State = PeerConnection::ConnectionState;

namespace {

// Checks a media session on its own, with the tests calling its methods directly in place of a
// call. Time runs on two tracks: ManualClock moves the session's timers to an exact millisecond,
// while waitUntil() lets real time pass for work that finishes asynchronously, such as a new peer
// connection or a refresh request. ScriptedSpace answers the ICE-server requests, and recordWith()
// builds the call record the session is given. Where a test uses a clock or a space, it declares
// it before the session, so it outlives the session, and hands it over before the action under
// test.
constexpr int kLimit = 120'000; // only ctest's timeout really bounds these waits

// Ice servers on demand: fails a set number of times, then answers; counts the requests.
class ScriptedSpace final : public CallSpace {
public:
    // Drops by one with each failing request: set to 2, the first two requests throw and the third
    // is answered.
    int failures = 0;
    int requests = 0;
    // One hour after the manual clock's start, so after a successful refresh the next one is due
    // at 12:59:30.
    QString nextExpiry = QStringLiteral("2026-01-01T13:00:00Z");

    // Without a co_return this is a plain function that throws at the call itself.
    // refreshIceServers() is a coroutine, so its exception surfaces only when the task is awaited.
    QCoro::Task<CallEnvelope> join(QString, nlohmann::json) override { throw std::runtime_error("not here"); }
    QCoro::Task<IceServersResponse> iceServers() override { co_return IceServersResponse{}; }
    QCoro::Task<std::optional<IceServersResponse>> refreshIceServers() override {
        // Counted before the failure check, so that failed attempts show up in the tests' request
        // counts too.
        ++requests;
        if (failures > 0) {
            --failures;
            throw std::runtime_error("unavailable");
        }
        IceServersResponse r;
        IceServersResponse::IceServer s;
        s.urls = {QStringLiteral("stun:127.0.0.1:3478")};
        r.ice_servers = {s};
        r.expires_at = nextExpiry;
        co_return r;
    }
    QCoro::Task<QString> socketToken() override { co_return QString(); }
    QCoro::Task<void> leave(QString, QString) override { co_return; }
    QCoro::Task<CallLookup> lookupCall(QString, std::optional<QString>) override {
        co_return CallLookup::unknown();
    }
};

// Turns each id into a participant who has joined, with the id doubling as username. An empty list
// gives a call with nobody in it.
Call recordWith(const QStringList& joined) {
    Call call;
    call.id = QStringLiteral("call-1");
    call.media = QStringLiteral("video");
    for (const QString& id : joined) {
        CallParticipant p;
        User u;
        u.id = id;
        u.username = id;
        p.user = u;
        p.status = QStringLiteral("joined");
        call.participants.append(p);
    }
    return call;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Each test builds its own session,
// but the media settings, QSettings and the shared PeerConnectionFactory are common to them.
class TestCallSession : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests; if it fails, Qt Test runs none of them.
    void initTestCase() { QVERIFY(m_media.start()); }

    void stopKeepsTheUsersChoices() {
        CallWebRTCSession session;
        // Both switches are set before any track exists, so the stream made below has to pick the
        // choices up: its tracks exist but are disabled.
        session.setMicrophoneEnabled(false);
        session.setCameraEnabled(false);
        session.setErrorMessage(QStringLiteral("Could not connect to the meeting."));
        testkit::run(session.makeLocalStream(true));
        QVERIFY(session.localVideo());
        QVERIFY(!session.localVideo()->isEnabled());
        QVERIFY(!session.localAudio()->isEnabled());
        session.stop();
        // The generation goes up with every stop, including the later one that finds no stream
        // left to tear down.
        QCOMPARE(session.stopGeneration(), 1);
        QVERIFY(!session.localVideo());
        QVERIFY(!session.hasLocalStream());
        QVERIFY(!session.micEnabled());
        QVERIFY(!session.cameraEnabled());
        QCOMPARE(session.errorMessage(), QStringLiteral("Could not connect to the meeting."));
        session.stop();
        QCOMPARE(session.stopGeneration(), 2);

        // The spy is attached only now, when the session is already stopped, so any signal it
        // caught would be a repeat of the same value.
        QSignalSpy connected(&session, &CallWebRTCSession::connectedChanged);
        session.stop();
        QCOMPARE(connected.count(), 0); // an equal value is not announced
    }

    // The rows fix which rule wins: an unconnected call beats a connected peer, a failed peer
    // beats a disconnected one, and a single disconnected or new peer is enough to hide
    // "Connected".
    void statusText() {
        const struct {
            QHash<QString, State> states;
            bool connected;
            const char* text;
        } cases[] = {
            {{{"a", State::Connected}}, false, "Connecting…"},
            {{}, true, "Waiting for the others to join"},
            {{{"a", State::Connected}, {"b", State::Connected}}, true, "Connected"},
            {{{"a", State::Failed}, {"b", State::Disconnected}}, true, "Could not reach everyone"},
            {{{"a", State::Connected}, {"b", State::Disconnected}}, true, "Reconnecting…"},
            {{{"a", State::Connected}, {"b", State::New}}, true, "Connecting…"},
        };
        for (const auto& c : cases) {
            // The expected texts contain an ellipsis character, so they are decoded as UTF-8.
            QCOMPARE(CallWebRTCSession::callStatusText(c.states, c.connected), QString::fromUtf8(c.text));
        }
    }

    void cameraChoiceIsRememberedAndOnlyMatchesListedDevices() {
        // Saved before the session makes its stream, because that is when the camera is chosen.
        QSettings().setValue(QLatin1String(CallWebRTCSession::kCameraSettingKey),
                             QStringLiteral("/dev/video9"));
        CallWebRTCSession session;
        testkit::run(session.makeLocalStream(true));
        // The saved id names no listed device: the default one is used, the saved id stays.
        QCOMPARE(session.cameraID(), QString::fromLatin1(PeerConnectionFactory::kTestCameraId));
        QCOMPARE(QSettings().value(QLatin1String(CallWebRTCSession::kCameraSettingKey)).toString(),
                 QStringLiteral("/dev/video9"));
        // Waiting for more than three buffers shows that the fallback camera really delivers video
        // and was not merely selected by id.
        QVERIFY(testkit::waitUntil([&] { return session.localVideo()->bufferCount() > 3; }, kLimit));
        session.selectCamera(QStringLiteral("/dev/video9")); // not listed: nothing happens
        QCOMPARE(session.cameraID(), QString::fromLatin1(PeerConnectionFactory::kTestCameraId));
        session.stop();

        CallWebRTCSession audioOnly;
        testkit::run(audioOnly.makeLocalStream(false));
        audioOnly.setCameraEnabled(false);
        QVERIFY(audioOnly.cameraEnabled()); // no camera to switch in an audio call
        QVERIFY(audioOnly.cameras().isEmpty());
        audioOnly.stop();
    }

    void withoutAMicrophoneNothingIsSentAndTheSwitchSaysSo() {
        // The factory is shared by the whole process, so switching test sources off here would
        // leak into later tests if it were not switched back.
        auto& factory = PeerConnectionFactory::shared();
        factory.setUseTestSources(false);
        // A test entry at the head of the list means that no real microphone was found, and only
        // then can the missing-microphone case be played through.
        const bool microphonePresent = !factory.microphones().first().isTest;
        CallWebRTCSession session;
        if (!microphonePresent) {
            testkit::run(session.makeLocalStream(false));
        }
        // Restored before the skip and the checks, since both can leave the function early.
        factory.setUseTestSources(true);
        if (microphonePresent) {
            QSKIP("this machine has a microphone");
        }
        QVERIFY(!session.micEnabled());
        QCOMPARE(session.mediaProblem(),
                 std::optional<QString>(
                     QStringLiteral("No microphone could be opened. You can still join and listen.")));
        // The track stays (the others are still heard) but carries no sound of any kind.
        QVERIFY(session.localAudio());
        QVERIFY(!session.localAudio()->isCapturing());
        // The absence of sound cannot be waited for, so the test gives a stray buffer 300 ms of
        // real time to turn up before it counts.
        QTest::qWait(300);
        QCOMPARE(session.localAudio()->bufferCount(), quint64(0));
        // Switching on is refused while there is no microphone, so the switch keeps showing the
        // true state.
        session.setMicrophoneEnabled(true);
        QVERIFY(!session.micEnabled());
        session.stop();

        // With test sources a call still gets its stand-in microphone.
        CallWebRTCSession test;
        testkit::run(test.makeLocalStream(false));
        QVERIFY(test.micEnabled());
        QVERIFY(!test.mediaProblem());
        QVERIFY(testkit::waitUntil([&] { return test.localAudio()->bufferCount() > 3; }, kLimit));
        test.stop();
    }

    // The limit must hold for 5,000 ms without a break. Each advance is followed by another update
    // before the state is read, because the update is what compares the times.
    void bandwidthTurnsTheCameraOffOnce() {
        ManualClock clock;
        CallWebRTCSession session;
        session.setClock(clock);
        testkit::run(session.makeLocalStream(true));

        session.updateBandwidthLimit(true);
        clock.advance(4500);
        session.updateBandwidthLimit(true);
        QVERIFY(!session.constrained());
        // Without this reset the run would be 4,500 + 4,999 = 9,499 ms long at the next check and
        // would already count as constrained.
        session.updateBandwidthLimit(false); // the run starts again
        session.updateBandwidthLimit(true);
        clock.advance(4999);
        session.updateBandwidthLimit(true);
        QVERIFY(!session.constrained());
        clock.advance(1);
        session.updateBandwidthLimit(true);
        QVERIFY(session.constrained());
        QVERIFY(!session.cameraEnabled());
        QVERIFY(session.videoPausedForBandwidth());
        QVERIFY(!session.localVideo()->isEnabled());

        // Switching the camera on by hand clears the bandwidth mark, while constrained() stays
        // until an update reports that the limit is gone.
        session.setCameraEnabled(true);
        QVERIFY(!session.videoPausedForBandwidth());
        session.updateBandwidthLimit(false);
        QVERIFY(!session.constrained());
        session.updateBandwidthLimit(true);
        // 6,000 ms is past the 5,000 ms threshold, so the session is constrained again, but this
        // time the user's camera choice stands.
        clock.advance(6000);
        session.updateBandwidthLimit(true);
        QVERIFY(session.constrained());
        QVERIFY(session.cameraEnabled()); // once per session
        session.stop();
    }

    // Walks one peer through the whole cycle: 30 s without a connection gives a restart, another
    // 30 s gives up, and reaching Connected clears the marks so that a later failure may restart
    // again.
    void watchdogAsksOneRestartThenGivesUp() {
        ManualClock clock;
        CallWebRTCSession session;
        session.setClock(clock);
        testkit::run(session.makeLocalStream(false));
        session.updateParticipants(recordWith({QStringLiteral("z")}));
        // An offer nobody answers: the connection never comes up.
        session.enqueueOffer(QStringLiteral("z"), false);
        // Only real time passes in this wait. The manual clock stands still, so the watchdog's 30
        // s are untouched however long the connection takes to appear.
        QVERIFY(testkit::waitUntil([&] { return session.peer(QStringLiteral("z")) != nullptr; }, kLimit));
        // The id tells one connection from its replacement, which is how the test sees whether a
        // restart took place.
        const quint64 first = session.peer(QStringLiteral("z"))->id();
        QVERIFY(session.hasWatchdog(QStringLiteral("z")));

        clock.advance(29'999);
        QVERIFY(session.restarted().isEmpty());
        // 29,999 + 1 = 30,000 ms: the mark is set as soon as the timer fires, while the
        // replacement connection may come later and is waited for.
        clock.advance(1);
        QVERIFY(session.restarted().contains(QStringLiteral("z")));
        // The restart is a fresh connection (webrtcbin cannot restart ICE in place).
        QVERIFY(testkit::waitUntil(
            [&] {
                auto* pc = session.peer(QStringLiteral("z"));
                return pc && pc->id() != first;
            },
            kLimit));
        const quint64 second = session.peer(QStringLiteral("z"))->id();
        // The restarted connection gets a full 30 s of its own, so giving up falls at 60 s on the
        // clock.
        clock.advance(29'999);
        QVERIFY(session.unreachable().isEmpty());
        clock.advance(1);
        QVERIFY(session.unreachable().contains(QStringLiteral("z")));
        QCOMPARE(session.peer(QStringLiteral("z"))->id(), second); // exactly one restart

        // A failure while a restart was already asked gives no second restart.
        session.peerStateChanged(QStringLiteral("z"), State::Failed);
        // Gives a restart that was wrongly queued the chance to run, so that the unchanged id
        // below means something.
        QCoreApplication::processEvents();
        QCOMPARE(session.peer(QStringLiteral("z"))->id(), second);
        // Connected at last: both marks go.
        session.peerStateChanged(QStringLiteral("z"), State::Connected);
        QVERIFY(session.unreachable().isEmpty());
        QVERIFY(session.restarted().isEmpty());
        QVERIFY(!session.hasWatchdog(QStringLiteral("z")));
        // A connected line that fails gets one restart at once.
        session.peerStateChanged(QStringLiteral("z"), State::Failed);
        QVERIFY(testkit::waitUntil(
            [&] {
                auto* pc = session.peer(QStringLiteral("z"));
                return pc && pc->id() != second;
            },
            kLimit));
        QVERIFY(session.restarted().contains(QStringLiteral("z")));
        // A report for someone without a connection changes nothing.
        session.peerStateChanged(QStringLiteral("nobody"), State::Failed);
        QVERIFY(!session.peerStates().contains(QStringLiteral("nobody")));
        session.stop();
        QVERIFY(!session.hasWatchdog(QStringLiteral("z")));
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void aReleasedSessionLeavesNoTimerBehind() {
        ManualClock clock;
        // The clock and the space live outside the inner block, so they can still be inspected
        // once the session is gone.
        auto space = std::make_shared<ScriptedSpace>();
        {
            CallWebRTCSession session;
            session.setClock(clock);
            session.setSpace(space);
            testkit::run(session.makeLocalStream(false));
            session.updateParticipants(recordWith({QStringLiteral("z")}));
            session.enqueueOffer(QStringLiteral("z"), false);
            QVERIFY(testkit::waitUntil([&] { return session.hasWatchdog(QStringLiteral("z")); }, kLimit));
            IceServersResponse::IceServer plain;
            plain.urls = {QStringLiteral("stun:127.0.0.1:3478")};
            session.applyIceServers({plain}, QStringLiteral("2026-01-01T12:10:00Z"));
            session.startStatistics();
            QVERIFY(session.iceRefreshScheduled());
            // The three timers are the watchdog for z, the ICE refresh and the statistics poll.
            QCOMPARE(clock.pendingTimers(), 3);
        } // released without a stop
        QCOMPARE(clock.pendingTimers(), 0);
        // One hour is well past the watchdog's 30 s and the refresh at 9 min 30 s, so a forgotten
        // timer would have fired by now.
        clock.advance(3'600'000);
        QCOMPARE(space->requests, 0);
    }

    // The delay is the time to expiry less 30 s, but at least 5 s. Ten minutes give 600,000 -
    // 30,000 = 570,000 ms, and an expiry in the past gives the 5,000 ms minimum. In the last row
    // -1 stands for no refresh at all.
    void iceServersRefreshBeforeTheyExpire_data() {
        QTest::addColumn<QString>("expiresAt");
        QTest::addColumn<qint64>("delayMs");
        // The manual clock starts at 2026-01-01 12:00:00 UTC.
        QTest::newRow("ten minutes") << "2026-01-01T12:10:00Z" << qint64(570'000);
        QTest::newRow("fractional seconds") << "2026-01-01T12:10:00.000Z" << qint64(570'000);
        QTest::newRow("35 s") << "2026-01-01T12:00:35Z" << qint64(5'000);
        QTest::newRow("past") << "2025-12-31T12:00:00Z" << qint64(5'000);
        QTest::newRow("unreadable") << "soon" << qint64(-1);
    }

    void iceServersRefreshBeforeTheyExpire() {
        QFETCH(QString, expiresAt);
        QFETCH(qint64, delayMs);
        ManualClock clock;
        auto space = std::make_shared<ScriptedSpace>();
        CallWebRTCSession session;
        session.setClock(clock);
        session.setSpace(space);
        IceServersResponse::IceServer plain;
        plain.urls = {QStringLiteral("stun:127.0.0.1:3478")};
        session.applyIceServers({plain}, expiresAt);
        QCOMPARE(session.iceServers().size(), 1);
        QVERIFY(!session.iceServers().first().username);
        if (delayMs < 0) {
            QVERIFY(!session.iceRefreshScheduled());
            return;
        }
        clock.advance(delayMs - 1);
        QCOMPARE(space->requests, 0);
        // Set just before the timer is due, so the first refresh and the first retry both fail,
        // and each failure is followed by another attempt 15 s later.
        space->failures = 2;
        clock.advance(1);
        QVERIFY(testkit::waitUntil([&] { return space->requests == 1; }, kLimit));
        clock.advance(15'000);
        QVERIFY(testkit::waitUntil([&] { return space->requests == 2; }, kLimit));
        clock.advance(15'000);
        QVERIFY(testkit::waitUntil([&] { return space->requests == 3; }, kLimit));
        // Installed, and the next refresh follows the new expiry (13:00 is 30 s less ahead).
        const qint64 next = clock.nextDue();
        // The expected value is the distance from now. In the ten-minute row the clock has moved
        // 570,000 + 15,000 + 15,000 = 600,000 ms, which leaves 3,570,000 - 600,000 = 2,970,000 ms.
        QCOMPARE(next, qint64(3'600'000 - 30'000) - clock.monotonicMs());
        session.stop();
        QVERIFY(!session.iceRefreshScheduled());
        QCOMPARE(clock.pendingTimers(), 0);
    }

private:
    // A member, so the media settings last as long as the test object and cover every test in it.
    testkit::MediaTestSettings m_media;
};

// Creates a QCoreApplication, which supplies the event loop that the waits depend on, without
// needing a display.
QTEST_GUILESS_MAIN(TestCallSession)
#include "tst_callsession.moc"
