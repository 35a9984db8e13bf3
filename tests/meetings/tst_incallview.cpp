// The in-call view over a real meeting: the call manager joins with a real media session through
// the test Space, and another person joins the same call with a session of their own. Real
// pipelines on test sources, candidates on 127.0.0.1; video is checked by counting frames.
#include "../testkit/MediaKit.h"
#include "CallKit.h"
#include "ViewDriver.h"

#include "meetings/CallWebRTCSession.h"
#include "meetings/qml/InCallModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using callkit::World;
using testspace::makeCallParticipant;

namespace {

constexpr int kLimit = 240'000; // only ctest's timeout really bounds these waits

QCoro::Task<std::optional<ScreenSource>> testPattern(CallScreenPicker*) {
    ScreenSource source;
    source.kind = ScreenSource::Kind::Test;
    source.testSize = QSize(1280, 720);
    co_return source;
}

QJsonObject account(const QString& id) {
    return callkit::seedAccount(id, "access-" + id);
}

struct Scene {
    World world;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;
    std::vector<std::unique_ptr<CallWebRTCSession>> others;

    Scene() {
        ManualClock* clock = &world.clock;
        world.manager->setSessionFactory([clock]() {
            auto session = std::make_unique<CallWebRTCSession>();
            session->setClock(*clock);
            session->screenPicker()->setBackend(testPattern);
            return session;
        });
        QJsonArray accounts = world.space().state().value("accounts").toArray();
        for (const QString& id : {QStringLiteral("u-bob"), QStringLiteral("u-cy")}) {
            accounts.append(account(id));
        }
        world.space().state().insert("accounts", accounts);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    ~Scene() {
        item.reset();
        for (auto& s : others) {
            s->stop();
        }
        if (world.manager->activeCall()) {
            world.manager->endActiveCall();
        }
    }

    CallManager& calls() { return *world.manager; }
    CallWebRTCSession* own() { return qobject_cast<CallWebRTCSession*>(calls().session().get()); }
    Call record(const QString& id) { return callkit::record<Call>(testspace::findCall(world.space(), id)); }

    // Another person joins the call with a session of their own, through their own client.
    CallWebRTCSession* join(const QString& userID, const QString& callID) {
        auto session = std::make_unique<CallWebRTCSession>();
        session->screenPicker()->setBackend(testPattern);
        auto client = std::make_shared<PallixClient>(world.space().baseUrl(), "access-" + userID,
                                                     "refresh-access-" + userID);
        const bool joined = testkit::run(session->join(
            record(callID), client, userID, world.space().baseUrl(), userID + QStringLiteral("-s1")));
        if (!joined) {
            qWarning() << "join failed" << session->errorMessage().value_or(QString());
            return nullptr;
        }
        others.push_back(std::move(session));
        return others.back().get();
    }
    // Everyone learns the newest record, as the call.updated events bring it.
    void publish(const QString& callID) {
        const Call latest = record(callID);
        calls().applyCallUpdate(latest);
        for (auto& s : others) {
            s->updateParticipants(latest);
        }
    }

    bool load(QSize size = {1100, 720}) {
        QQmlComponent component(&engine);
        component.setData("import Pallix\nInCallView {}", QUrl());
        item.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"calls", QVariant::fromValue(world.manager.get())},
                                                   {"canMinimise", true},
                                                   {"canPopOut", true}})));
        if (!item) {
            qWarning() << component.errorString();
            return false;
        }
        window.resize(size);
        item->setParentItem(window.contentItem());
        item->setSize(size);
        window.show();
        window.requestActivate();
        return QTest::qWaitForWindowExposed(&window);
    }

    QQuickItem* find(const QString& name, QQuickItem* root = nullptr) const {
        return testkit::findAnyItem(root ? root : window.contentItem(), name);
    }
    bool shown(const QString& name) const {
        QQuickItem* found = find(name);
        return found && found->isVisible() && found->opacity() > 0;
    }
    QString text(const QString& name, QQuickItem* root = nullptr) const {
        QQuickItem* found = find(name, root);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    void click(const QString& name, QQuickItem* root = nullptr) {
        QQuickItem* target = find(name, root);
        QVERIFY2(target && target->isVisible(), qPrintable(name));
        testkit::click(&window, target);
    }
    // The renderer of the video view `video` in the item `owner`.
    QObject* renderer(const QString& owner, const QString& video) const {
        QQuickItem* item = find(owner);
        QQuickItem* view = item ? find(video, item) : nullptr;
        return view ? qvariant_cast<QObject*>(view->property("renderer")) : nullptr;
    }
    int frames(const QString& owner, const QString& video = QStringLiteral("tileVideo")) const {
        QObject* r = renderer(owner, video);
        int n = 0;
        if (r) {
            QMetaObject::invokeMethod(r, "framesShown", Q_RETURN_ARG(int, n));
        }
        return n;
    }
    int attaches(const QString& owner) const {
        QObject* r = renderer(owner, QStringLiteral("tileVideo"));
        return r ? r->property("attachCount").toInt() : -1;
    }
    // Frames keep arriving at that video view.
    bool live(const QString& owner, const QString& video = QStringLiteral("tileVideo")) const {
        const int start = frames(owner, video);
        return testkit::waitUntil([&] { return frames(owner, video) >= start + 5; }, kLimit);
    }
    int shareFrames(bool takeover) const {
        int n = 0;
        for (const auto& frame : world.spaces[0]->receivedFrames()) {
            if (frame.event == QLatin1String("share") &&
                frame.payload.value("action").toString() == "start" &&
                frame.payload.value("takeover").toBool() == takeover) {
                ++n;
            }
        }
        return n;
    }
    // Offers that Ada's session sent to that user.
    int offersTo(const QString& userID) const {
        int n = 0;
        for (const auto& frame : world.spaces[0]->receivedFrames()) {
            if (frame.event == QLatin1String("signal") &&
                frame.payload.value("target_user_id").toString() == userID &&
                testspace::CallChannels::of(*world.spaces[0])->userOf(frame.connection) == "u-ada" &&
                frame.payload.value("kind").toString() == QLatin1String("offer")) {
                ++n;
            }
        }
        return n;
    }
};

} // namespace

class InCallViewTest : public QObject {
    Q_OBJECT

    testkit::MediaTestSettings m_media;

private slots:
    void initTestCase() { QVERIFY(m_media.start()); }

    void twoPartyCallInTheView();
};

void InCallViewTest::twoPartyCallInTheView() {
    Scene s;
    CallManager& m = s.calls();
    QJsonObject call =
        testspace::makeCall("c1", "r1",
                            {makeCallParticipant(account("u-ada").value("user").toObject(), "invited"),
                             makeCallParticipant(account("u-bob").value("user").toObject(), "invited")},
                            s.world.stamp(-42'000));
    testspace::putCall(s.world.space(), call, {});

    // Bob is in first; Ada joins through the pre-join panel's road.
    CallWebRTCSession* bob = s.join("u-bob", "c1");
    QVERIFY(bob);
    const Call existing = s.record("c1");
    testkit::run(
        m.prepareJoin(CallManager::Pending{"Join the video meeting", "video", std::nullopt, existing}, true));
    testkit::run(m.startOrJoin());
    QVERIFY2(s.own(), qPrintable(m.errorMessageText()));
    s.publish("c1");
    QVERIFY(s.load());

    // Both tiles, each with live video: the remote camera and the own one, mirrored.
    QTRY_VERIFY_WITH_TIMEOUT(s.find("tile-remote-u-bob") && s.find("tile-self"), kLimit);
    QVERIFY(s.live("tile-remote-u-bob"));
    QVERIFY(s.live("tile-self"));
    QCOMPARE(s.text("nameChip", s.find("tile-remote-u-bob")), "U-BOB");
    QCOMPARE(s.text("nameChip", s.find("tile-self")), "You");
    QVERIFY(s.find("tileVideo", s.find("tile-self"))->property("mirrored").toBool());
    QVERIFY(!s.find("tileVideo", s.find("tile-remote-u-bob"))->property("mirrored").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(s.text("statusLine"), QString("Connected \u00B7 0:42"), kLimit);
    // Two tiles side by side in the grid, both placed and large enough for chips.
    QQuickItem* bobTile = s.find("tile-remote-u-bob");
    QQuickItem* ownTile = s.find("tile-self");
    QTRY_VERIFY(bobTile->x() + bobTile->width() <= ownTile->x());
    QVERIFY(s.shown("nameChip"));
    QCOMPARE(s.find("peopleControl")->property("title").toString(), "People \u00B7 2");
    if (qEnvironmentVariableIsSet("PALLIX_GRAB")) {
        s.window.grabWindow().save("/tmp/incall-test.png");
    }

    // Bob mutes and turns his camera off: his tile says so; the video stays attached, hidden.
    const int bobAttaches = s.attaches("tile-remote-u-bob");
    QCOMPARE(bobAttaches, 1);
    bob->setMicrophoneEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(s.text("nameChip", s.find("tile-remote-u-bob")), QString("U-BOB \u00B7 muted"),
                              kLimit);
    bob->setCameraEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(s.find("tileVideo", s.find("tile-remote-u-bob"))->opacity(), 0.0, kLimit);
    bob->setCameraEnabled(true);
    bob->setMicrophoneEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(s.find("tileVideo", s.find("tile-remote-u-bob"))->opacity(), 1.0, kLimit);
    QCOMPARE(s.attaches("tile-remote-u-bob"), bobAttaches);

    // The keys M and V switch the own microphone and camera; Bob sees Ada muted.
    QTest::keyClick(&s.window, Qt::Key_M);
    QTRY_COMPARE(s.find("micControl")->property("title").toString(), "Unmute");
    QVERIFY(!s.own()->micEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(bob->remoteMedia().value("u-ada").audioMuted, kLimit);
    QTest::keyClick(&s.window, Qt::Key_V);
    QTRY_COMPARE(s.find("videoControl")->property("title").toString(), "Start video");
    QCOMPARE(s.find("tileVideo", s.find("tile-self"))->opacity(), 0.0);
    QTest::keyClick(&s.window, Qt::Key_M);
    QTest::keyClick(&s.window, Qt::Key_V);
    QTRY_VERIFY(s.own()->micEnabled() && s.own()->cameraEnabled());
    QCOMPARE(s.find("micControl")->property("title").toString(), "Mute");

    // The people list counts everyone and closes itself.
    s.click("peopleControl");
    QTRY_VERIFY(s.shown("peoplePanel"));
    QVERIFY(m.showPeople());
    QCOMPARE(s.text("peopleCount"), "2 of 8");
    QVERIFY(s.find("person-remote-u-bob") && s.find("person-self"));
    QTRY_VERIFY(s.find("callStage")->width() < 1100 - 36 - 320);

    // Bob shares: the share surface takes the stage with his picture; his tile leads the column.
    testkit::run(bob->startScreenShare(false));
    QVERIFY(bob->sharingIsOwn());
    QTRY_VERIFY_WITH_TIMEOUT(s.shown("shareSurface"), kLimit);
    QVERIFY(s.live("shareSurface", "shareVideo"));
    QCOMPARE(s.text("shareCaptionText"), "U-BOB\u2019s screen");
    QTRY_VERIFY(s.shown("sharingChip"));
    QTRY_VERIFY(bobTile->y() < ownTile->y());
    QCOMPARE(s.find("shareControl")->property("title").toString(), "Share instead");
    QTRY_COMPARE(s.text("personStatus", s.find("person-remote-u-bob")), "Sharing");
    s.click("closePeopleButton");
    QTRY_VERIFY(!m.showPeople());
    QTRY_VERIFY(!s.shown("peoplePanel"));
    if (qEnvironmentVariableIsSet("PALLIX_GRAB")) {
        s.window.grabWindow().save("/tmp/incall-share-test.png");
    }

    // Ada asks to share too: the Space answers with a conflict; "Share instead" takes over.
    auto* channels = testspace::CallChannels::of(s.world.space());
    channels->setShareMode(testspace::CallChannels::ShareMode::conflict);
    s.click("shareControl");
    QTRY_VERIFY_WITH_TIMEOUT(s.shown("conflictCard"), kLimit);
    QVERIFY(!s.shown("shareControl"));
    QCOMPARE(s.text("noticeMessage", s.find("conflictCard")),
             "U-BOB is sharing a screen. Share now and you take the stage from them.");
    QCOMPARE(s.shareFrames(true), 0);
    // Cancel leaves the stage to Bob.
    s.click("noticeSecondary", s.find("conflictCard"));
    QTRY_VERIFY(!s.shown("conflictCard"));
    QVERIFY(s.shown("shareControl"));
    s.click("shareControl");
    QTRY_VERIFY_WITH_TIMEOUT(s.shown("conflictCard"), kLimit);
    channels->setShareMode(testspace::CallChannels::ShareMode::ok);
    s.click("noticePrimary", s.find("conflictCard"));
    QTRY_COMPARE_WITH_TIMEOUT(s.shareFrames(true), 1, kLimit);
    QTRY_VERIFY_WITH_TIMEOUT(s.own()->sharingIsOwn(), kLimit);
    QTRY_COMPARE(s.find("shareControl")->property("title").toString(), "Stop sharing");
    QTRY_COMPARE(s.text("shareCaptionText"), "Your screen");
    // Bob is told he lost the stage; on Ada's side the notice card shows only her session's notices.
    QTRY_VERIFY_WITH_TIMEOUT(bob->shareNotice().has_value(), kLimit);
    // Stopping one's own share right after it started (its renegotiation may still be running)
    // must neither wait on the media threads nor leave the share on.
    s.click("shareControl");
    QTRY_VERIFY_WITH_TIMEOUT(!s.own()->share(), kLimit);
    QTRY_VERIFY(!s.shown("shareSurface"));
    QTRY_COMPARE(s.find("shareControl")->property("title").toString(), "Share screen");

    // Where no screencast portal answers, the screens are offered in our own picker: "Cancel"
    // shares nothing, a chosen screen is shared.
    s.own()->screenPicker()->setBackend(
        [](CallScreenPicker* picker) -> QCoro::Task<std::optional<ScreenSource>> {
            ScreenSource source;
            source.kind = ScreenSource::Kind::Test;
            QList<CallScreenPicker::Choice> choices(2);
            choices[0].name = QStringLiteral("Screen 1");
            choices[1].name = QStringLiteral("Screen 2");
            co_return co_await picker->offer(std::move(choices));
        });
    const auto pickerButton = [&](const QString& name) {
        QQuickItem* rows = s.find("screenPickerRows");
        return rows ? s.find(name, rows->parentItem()->parentItem()) : nullptr;
    };
    const int starts = s.shareFrames(false);
    s.click("shareControl");
    QTRY_VERIFY(s.shown("screenChoice-1"));
    QCOMPARE(s.text("screenChoice-0"), "Screen 1");
    QVERIFY(!s.own()->sharingIsOwn());
    QTest::mouseClick(&s.window, Qt::LeftButton, {},
                      pickerButton("dialogCancel")->mapToScene(QPointF(10, 10)).toPoint());
    QTRY_VERIFY(!s.shown("screenChoice-1"));
    QTRY_VERIFY(!s.own()->screenPicker()->picking());
    QVERIFY(!s.own()->share());
    QCOMPARE(s.shareFrames(false), starts);
    s.click("shareControl");
    QTRY_VERIFY(s.shown("screenChoice-1"));
    s.click("screenChoice-1");
    QTRY_COMPARE(s.find("screenChoice-1")->property("isSelected").toBool(), true);
    QTest::mouseClick(&s.window, Qt::LeftButton, {},
                      pickerButton("dialogAction")->mapToScene(QPointF(10, 10)).toPoint());
    QTRY_VERIFY(!s.shown("screenChoice-1"));
    QTRY_COMPARE_WITH_TIMEOUT(s.shareFrames(false), starts + 1, kLimit);
    QTRY_COMPARE(s.find("shareControl")->property("title").toString(), "Stop sharing");

    // The session's error stands over the stage until the session clears it.
    s.own()->setErrorMessage(QString("Could not connect to the meeting."));
    QTRY_VERIFY(s.shown("errorCard"));
    QCOMPARE(s.text("noticeMessage", s.find("errorCard")), "Could not connect to the meeting.");
    s.own()->setErrorMessage(std::nullopt);
    QTRY_VERIFY(!s.shown("errorCard"));
    // A narrow line turns the camera off once; "Turn on" brings it back and the notice goes.
    // The real connection's statistics say the line is fine, so they pause while the test
    // reports a narrow one.
    s.own()->stopStatistics();
    s.own()->updateBandwidthLimit(true);
    s.world.clock.advance(5'000);
    s.own()->updateBandwidthLimit(true);
    QTRY_VERIFY(s.shown("narrowLineCard"));
    QVERIFY(!s.own()->cameraEnabled());
    s.click("noticeSecondary", s.find("narrowLineCard"));
    QTRY_VERIFY(s.own()->cameraEnabled());
    QTRY_VERIFY(!s.shown("narrowLineCard"));
    s.own()->startStatistics();

    // Cy is in the record but never answers: after the watchdog's restart and its second wait,
    // the tile says "Can't reach"; "Try again" drops the peer and sends a fresh offer.
    QJsonObject withCy = testspace::findCall(s.world.space(), "c1");
    QJsonArray seats = withCy.value("participants").toArray();
    seats.append(makeCallParticipant(account("u-cy").value("user").toObject(), "joined", "u-cy-s0"));
    withCy.insert("participants", seats);
    testspace::putCall(s.world.space(), withCy, {});
    s.publish("c1");
    QTRY_VERIFY_WITH_TIMEOUT(s.find("tile-remote-u-cy"), kLimit);
    // A newcomer offers to those already in; Cy never does, so Ada offers as after a reconnect.
    s.own()->reconcilePeers();
    QTRY_VERIFY_WITH_TIMEOUT(s.offersTo("u-cy") >= 1, kLimit);
    QTRY_COMPARE(s.text("connectionChip", s.find("tile-remote-u-cy")), "Connecting\u2026");
    for (int i = 0; i < 4 && !s.own()->unreachable().contains("u-cy"); ++i) {
        s.world.clock.advance(CallWebRTCSession::kWatchdogMs);
        testkit::waitUntil([&] { return s.own()->unreachable().contains("u-cy"); }, 2'000);
    }
    QVERIFY(s.own()->unreachable().contains("u-cy"));
    QTRY_VERIFY(s.find("unreachableChip", s.find("tile-remote-u-cy"))->isVisible());
    QCOMPARE(s.text("unreachableChip", s.find("tile-remote-u-cy")), "Can't reach U-CY");
    QVERIFY(s.find("tryAgainButton", s.find("tile-remote-u-cy"))->isVisible());
    const int offers = s.offersTo("u-cy");
    s.click("tryAgainButton", s.find("tile-remote-u-cy"));
    QTRY_VERIFY(!s.own()->unreachable().contains("u-cy"));
    QTRY_VERIFY(!s.find("unreachableChip", s.find("tile-remote-u-cy"))->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(s.offersTo("u-cy"), offers + 1, kLimit);

    // Leaving ends the call here at once and tells the Space; the view shows no call.
    s.click("leaveControl");
    QTRY_VERIFY(!m.activeCall());
    QTRY_VERIFY(!s.shown("leaveControl"));
    QTRY_VERIFY(!s.find("tile-self"));
    QTRY_VERIFY_WITH_TIMEOUT(
        callkit::callRequests(s.world.space()).contains("POST /api/client/v1/calls/c1/leave"), kLimit);
}

QTEST_MAIN(InCallViewTest)
#include "tst_incallview.moc"
