// Local capture and showing video: the renderer binding, the screen size limits, the QML view.

#include "media/MediaFactory.h"
#include "meetings/qml/VideoTrackRenderer.h"

#include "../testkit/TestKit.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QVideoSink>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML module is registered only if something refers to its plugin. Without
// these two lines the "import Pallix" in the QML test could fail to resolve. The macro has to
// stand outside any namespace.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;

namespace {

// The caller owns the running track and must keep it alive while frames are wanted. Tests pass
// different sizes so that a frame's size tells which track it came from.
std::unique_ptr<LocalTrack> testCamera(QSize size) {
    auto& factory = PeerConnectionFactory::shared();
    std::unique_ptr<LocalTrack> track(factory.createVideoTrack(QStringLiteral("video0")));
    factory.setCamera(track.get(), QString::fromLatin1(PeerConnectionFactory::kTestCameraId), size, 15);
    track->startCapture();
    return track;
}

} // namespace

class TestVideo : public QObject {
    Q_OBJECT

private slots:
    // The factory is shared by the whole process, so this one switch covers every test below. The
    // QML types are registered before any engine is created.
    void initTestCase() {
        PeerConnectionFactory::shared().setUseTestSources(true);
        registerMeetingsQmlTypes();
    }

    void testDevicesStandInForMissingOnes() {
        auto& factory = PeerConnectionFactory::shared();
        const QList<CaptureDevice> cameras = factory.cameras();
        QCOMPARE(cameras.size(), 1);
        QVERIFY(cameras.first().isTest);
        QVERIFY(!cameras.first().formats.isEmpty());
        QVERIFY(factory.microphones().first().isTest);
    }

    // The attach count separates a real move of the sink from a repeated setTrack: it goes to 1
    // for the first track, stays at 1 when the same track is set again, and goes to 2 for the
    // second.
    void rendererMovesOnlyWhenTheTrackChanges() {
        auto first = testCamera(QSize(320, 180));
        auto second = testCamera(QSize(160, 120));
        QVideoSink sink;
        QSize shown;
        connect(&sink, &QVideoSink::videoFrameChanged, this, [&](const QVideoFrame& f) { shown = f.size(); });
        VideoTrackRenderer renderer;
        renderer.setVideoSink(&sink);
        renderer.setTrack(first.get());
        QVERIFY(testkit::waitUntil([&] { return shown == QSize(320, 180); }));
        QCOMPARE(renderer.videoSize(), QSize(320, 180));
        QCOMPARE(renderer.attachCount(), 1);

        renderer.setTrack(first.get());
        QCOMPARE(renderer.attachCount(), 1);

        renderer.setTrack(second.get());
        QCOMPARE(renderer.attachCount(), 2);
        // Moving must also take the sink off the old track, or both cameras would deliver frames
        // to it.
        QVERIFY(!first->hasRenderer(&sink));
        QVERIFY(second->hasRenderer(&sink));
        QVERIFY(testkit::waitUntil([&] { return shown == QSize(160, 120); }));

        renderer.setTrack(nullptr);
        QVERIFY(!second->hasRenderer(&sink));
        // A track that goes away leaves the renderer empty, not dangling.
        renderer.setTrack(first.get());
        // Destroys the track while it is still set, without telling the renderer first.
        first.reset();
        QCOMPARE(renderer.track(), nullptr);
    }

    // The picture is scaled by one factor to fit 1920 by 1080, and is not enlarged. For 3456x2234
    // the height decides: 3456 * 1080 / 2234 is 1670.8, rounded to 1671. For 3840x1080 the width
    // decides, and halving gives 1920x540.
    void screenFitsInsideTheLimits_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("sent");
        QTest::newRow("large laptop display") << QSize(3456, 2234) << QSize(1671, 1080);
        QTest::newRow("4:3 window") << QSize(1600, 1200) << QSize(1440, 1080);
        QTest::newRow("ultra wide") << QSize(3840, 1080) << QSize(1920, 540);
        QTest::newRow("small window kept") << QSize(800, 600) << QSize(800, 600);
    }

    void screenFitsInsideTheLimits() {
        QFETCH(QSize, screen);
        QFETCH(QSize, sent);
        ScreenSource source;
        source.kind = ScreenSource::Kind::Test;
        source.testSize = screen;
        std::unique_ptr<LocalTrack> track(PeerConnectionFactory::shared().createScreenTrack(source));
        QCOMPARE(track->trackId(), QStringLiteral("screen0"));
        QVERIFY(track->startCapture());
        // The size is waited for, because it need not be known as soon as capture has started.
        QVERIFY(testkit::waitUntil([&] { return track->frameSize().isValid(); }));
        QCOMPARE(track->frameSize(), sent);
    }

    void qmlViewShowsATrack() {
        auto camera = testCamera(QSize(320, 180));
        QQmlEngine engine;
        // The modules built into the program are looked up under this resource path.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pallix\nVideoTrackView { width: 160; height: 90 }", QUrl());
        std::unique_ptr<QObject> view(component.create());
        // create() returns null when the QML does not compile, and the component's error text then
        // says why.
        QVERIFY2(view, qPrintable(component.errorString()));
        // Wrapped as a plain QObject pointer, since the property is set by name through a
        // QVariant. The view is declared after the camera and so is destroyed before it.
        view->setProperty("track", QVariant::fromValue(static_cast<QObject*>(camera.get())));
        QVERIFY(testkit::waitUntil([&] { return view->property("videoSize").toSize() == QSize(320, 180); }));
    }
};

QTEST_MAIN(TestVideo)
#include "tst_video.moc"
