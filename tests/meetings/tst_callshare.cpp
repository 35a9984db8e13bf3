// Screen sharing between sessions of one call, and capture from the X display.

#include "../testkit/MediaKit.h"
#include "MeshKit.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using namespace calltest;

// Runs several sessions against one LoopbackCall and follows a shared screen from the sender's
// track to the buffers that arrive at the others. The parties first wait until media flows between
// them, then one starts a share, and the checks cover who receives it, what happens to the camera
// encoding, how a takeover ends the earlier share and how a late joiner gets it. The last test
// leaves the call out and runs CallScreenCapturer directly on the X display. Sources of kind Test
// replace the picker's dialog, so the sharing tests need no screen.
class TestCallShare : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_media.start()); }

    void screenShareConflictTakeoverAndStop() {
        LoopbackCall call(QStringLiteral("call-share"));
        auto a = joinParty(call, QStringLiteral("a"));
        auto b = joinParty(call, QStringLiteral("b"));
        // c joins without announcing screen sharing and is there to show that the track is
        // withheld from it.
        auto c = joinParty(call, QStringLiteral("c"), nullptr, /*screenShare=*/false);
        for (auto* p : {&a, &b, &c}) {
            // The backend answers at once with a fixed test source, so startScreenShare() does not
            // wait for a person to choose.
            p->session->screenPicker()->setBackend(
                [](CallScreenPicker*) -> QCoro::Task<std::optional<ScreenSource>> {
                    ScreenSource source;
                    source.kind = ScreenSource::Kind::Test;
                    source.testSize = QSize(1280, 720);
                    co_return source;
                });
        }
        // Sharing starts only once the camera connections work, so that the share is added to
        // connections already in use.
        QVERIFY(testkit::waitUntil([&] { return flows(a, b) && flows(a, c); }, kLimit));

        testkit::run(a.session->startScreenShare(false));
        QVERIFY(a.session->localShare());
        // Only peers that announced sharing get the track.
        QCOMPARE(a.session->shareSenders().keys(), QStringList{b.id});
        QVERIFY(testkit::waitUntil(
            [&] { return b.session->remoteShare() && b.session->remoteShare()->bufferCount() > 3; }, kLimit));
        QVERIFY(a.session->sharingIsOwn());
        QVERIFY(!a.session->remoteShare());
        QVERIFY(b.session->remoteVideo().value(a.id) !=
                b.session->remoteShare()); // the camera stays the camera
        // Cameras go small while a screen is shared.
        for (RtpSender* s : a.session->peer(b.id)->senders()) {
            // Compares the track because a connection's senders carry audio and the shared screen
            // as well, and those are not checked here.
            if (s->track() == a.session->localVideo()) {
                QCOMPARE(s->encoding(), (RtpSender::Encoding{4.0, 120'000, 15}));
            }
        }

        // b asks while a shares: a conflict, then a takeover.
        testkit::run(b.session->startScreenShare(false));
        QVERIFY(b.session->shareConflict());
        QVERIFY(!b.session->localShare());
        testkit::run(b.session->startScreenShare(true));
        QVERIFY(b.session->localShare());
        QVERIFY(testkit::waitUntil(
            [&] { return a.session->shareNotice() == QStringLiteral("B took over the shared screen."); },
            kLimit));
        // The notice and the end of a's own share are waited for separately, since a learns of the
        // takeover through the call and not from b's finished task.
        QVERIFY(testkit::waitUntil([&] { return !a.session->localShare(); }, kLimit));
        QVERIFY(testkit::waitUntil(
            [&] { return a.session->remoteShare() && a.session->remoteShare()->bufferCount() > 3; }, kLimit));

        // b stops: announced, and the others follow.
        testkit::run(b.session->stopScreenShare(true));
        QVERIFY(!call.sharer());
        QVERIFY(testkit::waitUntil([&] { return !a.session->share() && !a.session->remoteShare(); }, kLimit));
        for (RtpSender* s : a.session->peer(b.id)->senders()) {
            if (s->track() == a.session->localVideo()) {
                // A default Encoding means that the camera's reduced settings were taken back once
                // the share ended.
                QCOMPARE(s->encoding(), RtpSender::Encoding{});
            }
        }
        for (auto* p : {&a, &b, &c}) {
            p->session->stop();
        }
    }

    void aNewcomerReceivesTheRunningShare() {
        LoopbackCall call(QStringLiteral("call-share-late"));
        auto a = joinParty(call, QStringLiteral("a"));
        auto b = joinParty(call, QStringLiteral("b"));
        a.session->screenPicker()->setBackend(
            [](CallScreenPicker*) -> QCoro::Task<std::optional<ScreenSource>> {
                ScreenSource source;
                source.kind = ScreenSource::Kind::Test;
                source.testSize = QSize(640, 360);
                co_return source;
            });
        QVERIFY(testkit::waitUntil([&] { return flows(a, b); }, kLimit));
        testkit::run(a.session->startScreenShare(false));
        QVERIFY(a.session->localShare());
        QVERIFY(testkit::waitUntil(
            [&] { return b.session->remoteShare() && b.session->remoteShare()->bufferCount() > 3; }, kLimit));

        // c joins while a shares: c offers to a and b, and a answers an offer that knew nothing
        // of the share.
        const int aOffersToC = call.signalCount.value(QStringLiteral("a>c:offer"));
        auto c = joinParty(call, QStringLiteral("c"));
        QVERIFY(testkit::waitUntil([&] { return flows(a, c) && flows(b, c); }, kLimit));
        // Confirms the premise of the test: the first contact came from c, whose offer had no
        // place for a's screen.
        QVERIFY(call.signalCount.value(QStringLiteral("c>a:offer")) > 0);
        QVERIFY(c.session->share() && c.session->share()->userID == a.id);
        QVERIFY(testkit::waitUntil(
            [&] { return c.session->remoteShare() && c.session->remoteShare()->bufferCount() > 3; }, kLimit));
        QVERIFY(c.session->remoteVideo().value(a.id) != c.session->remoteShare()); // the camera stays
        // a has to make an offer of its own to add the screen track to the connection that c
        // opened.
        QVERIFY(call.signalCount.value(QStringLiteral("a>c:offer")) > aOffersToC);
        QStringList receivers = a.session->shareSenders().keys();
        // QHash-style key order is not something to rely on, so the ids are sorted before the
        // comparison.
        receivers.sort();
        QCOMPARE(receivers, (QStringList{b.id, c.id}));
        // The share did not cost b its own view of it.
        QVERIFY(
            grows([&] { return b.session->remoteShare() ? b.session->remoteShare()->bufferCount() : 0; }));
        for (auto* p : {&a, &b, &c}) {
            p->session->stop();
        }
    }

    void screenCaptureFromTheDisplay() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs an X display (scripts/with-test-session starts Xvfb)");
        }
        ScreenSource source;
        source.kind = ScreenSource::Kind::X11;
        CallScreenCapturer capturer(source);
        capturer.start();
        // The frame size is waited for along with the buffers, since it is read right afterwards.
        QVERIFY(testkit::waitUntil(
            [&] { return capturer.track()->bufferCount() > 3 && capturer.track()->frameSize().isValid(); },
            kLimit));
        const QSize size = capturer.track()->frameSize();
        QVERIFY(size.width() <= 1920 && size.height() <= 1080);
        capturer.stop();
        // The second stop checks that stopping an already stopped capturer is harmless.
        capturer.stop();
        QVERIFY(!capturer.isRunning());
    }

private:
    testkit::MediaTestSettings m_media;
};

QTEST_GUILESS_MAIN(TestCallShare)
#include "tst_callshare.moc"
