// The meeting views in a real Qt Quick window over a real call manager and the test Space, with a
// media session double: the overlay's ring card, banner, sheet and pill; the pre-join panel; the
// room call bar and the call-log card.
#include "CallKit.h"
#include "ViewDriver.h"

#include "controls/qml/Theme.h"
#include "meetings/qml/CallViewModels.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// Runs the meeting views' QML against a working call manager and checks what a user would see,
// press and hear. Each test builds a Scene, which puts a test world, a QML engine and a window
// together and makes the manager create ViewSession doubles. Most tests then load one QML type,
// change state through manager calls, events or clicks, and read items back by object name; the
// first checks the overlay model without loading a view. Time comes from the world's clock, so
// ring countdowns, call durations and join delays move when a test advances it. Changes that
// arrive through the event loop are awaited with QTRY checks.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using callkit::World;
using testspace::makeCallParticipant;

namespace {

// The session double with the local media state the views show.
class ViewSession : public callkit::FakeSession {
public:
    using FakeSession::FakeSession;
    bool micEnabled() const override { return m_mic; }
    bool cameraEnabled() const override { return m_camera; }
    // The base class gets each request, repeated values included, while the signal goes out only
    // on a real change. It is emitted after m_mic is set, so a listener that calls micEnabled()
    // reads the new value.
    void setMicrophoneEnabled(bool on) override {
        FakeSession::setMicrophoneEnabled(on);
        if (on != m_mic) {
            m_mic = on;
            emit viewStateChanged();
        }
    }
    void setCameraEnabled(bool on) override {
        FakeSession::setCameraEnabled(on);
        if (on != m_camera) {
            m_camera = on;
            emit viewStateChanged();
        }
    }
    QList<Camera> cameras() const override {
        return {{"cam-front", "Front camera"}, {"cam-usb", "USB camera"}};
    }
    std::optional<QString> cameraID() const override { return m_cameraID; }
    // The id is stored without a look at cameras(), and the signal is sent even when the same
    // camera is chosen again.
    void selectCamera(const QString& id) override {
        m_cameraID = id;
        emit viewStateChanged();
    }

private:
    bool m_mic = true;
    bool m_camera = true;
    // Must match an id in cameras(): the pre-join test expects the camera menu to be titled "Front
    // camera" before anything is chosen.
    std::optional<QString> m_cameraID = QString("cam-front");
};

// Members are destroyed from last to first, so the item goes before the window and engine it lives
// in, and the world goes last. Keep this order when adding members.
struct Scene {
    World world;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;

    Scene() {
        // The factory captures the shared log and not the Scene. Sessions made by it report to
        // this one log, where sessions.last() is the newest.
        std::shared_ptr<callkit::SessionLog> log = world.sessions;
        world.manager->setSessionFactory([log]() { return std::make_unique<ViewSession>(log); });
        // Only r1 has a name. Texts such as "in design" depend on it, and r2 stands for a room
        // whose name is unknown.
        world.manager->roomName = [](QString id) -> std::optional<QString> {
            return id == "r1" ? std::optional<QString>("design") : std::nullopt;
        };
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    ~Scene() { item.reset(); }

    // Creates the named type as the root of a small inline document and shows it at the given
    // size. Returns false, with a warning for QML errors, if the type can't be created or the
    // window isn't exposed in time. It may be called again in one Scene: the new item replaces the
    // old one.
    bool load(const QByteArray& type, QVariantMap properties, QSize size = {1000, 720}) {
        if (type != "CallLogCard") {
            properties.insert("calls", QVariant::fromValue(world.manager.get()));
        }
        QQmlComponent component(&engine);
        component.setData("import Pallix\n" + type + " {}", QUrl());
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return false;
        }
        // Initial properties are set before creation completes, so bindings on calls see the
        // manager from the start.
        item.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!item) {
            qWarning() << component.errorString();
            return false;
        }
        window.resize(size);
        // This sets the visual parent only; the unique_ptr still owns the item and must delete it.
        item->setParentItem(window.contentItem());
        item->setSize(size);
        window.show();
        window.requestActivate();
        // Exposure is what is waited for here; activation was only requested.
        return QTest::qWaitForWindowExposed(&window);
    }

    // Returns null when no item has the name. The search starts at the content item's parent, if
    // it has one, to reach siblings of the content item.
    QQuickItem* find(const char* name) const {
        // Popups and loaders put items outside the item's own tree: search the whole scene.
        QQuickItem* scene =
            window.contentItem()->parentItem() ? window.contentItem()->parentItem() : window.contentItem();
        return testkit::findAnyItem(scene, QLatin1String(name));
    }
    // A missing item counts as not shown, which suits views that are unloaded as well as those
    // that are hidden. isVisible() also takes hidden ancestors into account.
    bool shown(const char* name) const {
        QQuickItem* found = find(name);
        return found && found->isVisible();
    }
    // False as well for a root item that has no sheet property, such as the room bar.
    bool sheetOpen() const {
        auto* sheet = qvariant_cast<QObject*>(item->property("sheet"));
        return sheet && sheet->property("visible").toBool();
    }
    // A missing item gives a marker with its name, so a failed comparison tells which item was
    // absent and nothing dereferences null.
    QString text(const char* name) const {
        QQuickItem* found = find(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // The QVERIFY checks return from this function only: a failure is recorded, but the calling
    // test runs on to its next line.
    void click(const char* name) {
        QQuickItem* target = find(name);
        QVERIFY2(target, name);
        QVERIFY2(target->isVisible() && target->isEnabled(), name);
        // Layouts and the sheet settle before the pointer goes anywhere.
        QVERIFY(QQuickTest::qWaitForPolish(&window));
        if (auto* sheet = qvariant_cast<QObject*>(item->property("sheet"));
            sheet && sheet->property("visible").toBool()) {
            // The sheet is visible before it has finished opening, and a click aimed at a moving
            // button could miss it. Views without a sheet skip this wait.
            QTRY_VERIFY(sheet->property("opened").toBool());
        }
        testkit::click(&window, target);
    }

    // A call in room r1 started by Bob, as the Space sends it, also kept at the Space.
    Call call(const QString& id, const QJsonArray& participants, const QString& media = "video") {
        // The call began 90 seconds before the world's present time, which the pre-join panel
        // shows as "1 min ago".
        QJsonObject object = testspace::makeCall(id, "r1", participants, world.stamp(-90'000), media);
        object.insert("initiator", callkit::user("u-bob", "Bob"));
        // The Space keeps the same JSON that the returned record is read from, so later requests
        // for this id agree with what the test holds.
        testspace::putCall(world.space(), object, {});
        return callkit::record<Call>(object);
    }
    // Joins a call through the pre-join panel's road.
    void joinCall(const Call& c) {
        // startOrJoin acts on the pending join, so the preparation has to finish first. This uses
        // the manager's pending slot: a test that wants a join left pending must prepare it after
        // this call.
        testkit::run(world.manager->prepareJoin(
            CallManager::Pending{"Join the video meeting", c.media, std::nullopt, c}, true));
        testkit::run(world.manager->startOrJoin());
    }
};

// The ring time decides how an invitation appears: 30 seconds ahead gives the ring card, while one
// millisecond ago gives the banner.
QJsonObject ada(const QString& status, const QString& ringUntil = {}) {
    return makeCallParticipant(callkit::user("u-ada", "Ada"), status, {}, {}, ringUntil);
}
QJsonObject joined(const QString& id, const QString& name) {
    return makeCallParticipant(callkit::user(id, name), "joined");
}

} // namespace

// Every test makes its own Scene, so no call, session or clock position passes from one test to
// the next.
class CallViewsTest : public QObject {
    Q_OBJECT

private slots:
    void sheetAndPillFollowTheManager();
    void incomingCallRingsAndDeclineReachesTheSpace();
    void bannerOffersAMeetingInProgress();
    void preJoinJoinsOnceAndShowsTheCall();
    void escapeCancelsOrMinimisesAndPopOutMovesTheCall();
    void callWindowFollowsTheCall();
    void roomBarShowsTheRoomsMeeting();
    void callLogCard();
};

// A pending join always takes the sheet. Otherwise the call has it, unless minimised or popped
// out. The pill needs a call that is minimised and not popped out, and a pending join does not
// hide it.
void CallViewsTest::sheetAndPillFollowTheManager() {
    Scene s;
    CallManager& m = *s.world.manager;
    CallOverlayModel overlay;
    overlay.setCalls(&m);
    struct Row {
        const char* name;
        bool pending;
        bool active;
        bool poppedOut;
        bool minimised;
        QString sheet;
        bool pill;
    };
    const QList<Row> rows = {
        {"nothing", false, false, false, false, "", false},
        {"in call", false, true, false, false, "inCall", false},
        {"minimised", false, true, false, true, "", true},
        {"popped out", false, true, true, false, "", false},
        {"popped out and minimised", false, true, true, true, "", false},
        {"pending over a minimised call", true, true, false, true, "preJoin", true},
        {"pending over a popped-out call", true, true, true, false, "preJoin", false},
    };
    for (const Row& row : rows) {
        // All rows share one manager, so the previous row's call and pending join are cleared
        // first.
        if (m.activeCall()) {
            m.endActiveCall();
        }
        m.cancelPending();
        if (row.active) {
            s.joinCall(s.call("c-active", {ada("joined"), joined("u-bob", "Bob")}));
        }
        // Both flags are set on each row, false included, and after the join, so they describe
        // this row's call and not the last one's.
        m.setPoppedOut(row.poppedOut);
        m.setMinimised(row.minimised);
        if (row.pending) {
            // Prepared but never started, so it stays pending over the active call, if there is
            // one.
            testkit::run(m.prepareJoin(
                CallManager::Pending{"Video meeting", "video", QString("r2"), std::nullopt}, true));
        }
        QCOMPARE(overlay.sheetContent(), row.sheet);
        QCOMPARE(overlay.sheetPresented(), !row.sheet.isEmpty());
        QCOMPARE(overlay.pillShown(), row.pill);

        // Dismissing: cancels a pending join; else minimises, unless the call is in its window.
        overlay.dismissSheet();
        QVERIFY2(!m.pending(), row.name);
        if (row.active && !row.pending) {
            // For a plain call this expects false || !false, so it becomes minimised. For a
            // popped-out call it expects false || !true, so it stays as it was. Rows with a
            // pending join are left out because dismissing them only cancels the join.
            QCOMPARE(m.minimised(), row.minimised || !row.poppedOut);
        }
    }
}

void CallViewsTest::incomingCallRingsAndDeclineReachesTheSpace() {
    Scene s;
    CallManager& m = *s.world.manager;
    QVERIFY(s.load("CallOverlayView", {}));
    QVERIFY(!s.shown("ringCard"));

    // Bob is the initiator and gives the card its name, so the line about people already in lists
    // only Cy and Dee.
    const Call call = s.call("c1", {ada("invited", s.world.stamp(30'000)), joined("u-bob", "Bob"),
                                    joined("u-cy", "Cy"), joined("u-dee", "Dee")});
    m.handleCallEvent(s.world.event("call.invited", call));
    QTRY_VERIFY(s.shown("ringCard"));
    QVERIFY(s.world.ring->playing);
    QCOMPARE(s.world.ring->starts, 1);
    // Setting this variable saves a picture of the window for looking at by hand; no check depends
    // on it.
    if (qEnvironmentVariableIsSet("PALLIX_GRAB")) {
        s.window.grabWindow().save("/tmp/ring-test.png");
    }
    QCOMPARE(s.text("ringName"), "Bob");
    QCOMPARE(s.text("ringSubtitle"), "Video meeting in design");
    QCOMPARE(s.text("ringAlreadyIn"), "Cy and Dee are already in");
    QVERIFY(!s.shown("ringBusy"));
    QVERIFY(s.shown("audioOnlyButton"));
    QCOMPARE(s.text("ringJoinButton"), "Join");

    // The countdown follows the manager's clock.
    auto* card = s.find("ringCard");
    auto* ringModel = qvariant_cast<CallRingCardModel*>(card->property("model"));
    QVERIFY(ringModel);
    // Ticking by hand refreshes the text at once, without waiting for a timer.
    ringModel->tick();
    QCOMPARE(s.text("ringCountdown"), "Stops ringing in 30 s");
    // 30,000 - 29,400 leaves 600 ms, shown as 1 s: the countdown rounds up.
    s.world.clock.advance(29'400);
    ringModel->tick();
    QCOMPARE(s.text("ringCountdown"), "Stops ringing in 1 s");

    s.click("declineButton");
    QTRY_VERIFY(callkit::callRequests(s.world.space()).contains("POST /api/client/v1/calls/c1/decline"));
    QTRY_VERIFY(!s.shown("ringCard"));
    QVERIFY(!s.world.ring->playing);
    QCOMPARE(m.settledInvitations().value("c1"), CallRingEnd::declinedElsewhere);
}

void CallViewsTest::bannerOffersAMeetingInProgress() {
    Scene s;
    CallManager& m = *s.world.manager;
    QVERIFY(s.load("CallOverlayView", {}));
    // An invitation whose ring ran out is a meeting in progress; a notice stands above it.
    m.handleCallEvent(s.world.event(
        "call.invited", s.call("c1", {ada("invited", s.world.stamp(-1)), joined("u-bob", "Bob")})));
    m.setNotice(QString("Your call moved to your Android phone."));
    QTRY_VERIFY(s.shown("ongoingBanner"));
    QVERIFY(!s.shown("ringCard"));
    QCOMPARE(s.text("bannerTitle"), "Meeting in progress in design");
    QVERIFY(s.shown("noticeRow"));
    // Scene coordinates make the two items comparable whatever their parents are. The notice's
    // lower edge must be at or above the banner's top, and the check repeats while the layout
    // settles.
    QTRY_VERIFY(s.find("noticeRow")->mapToScene({0, 0}).y() + s.find("noticeRow")->height() <=
                s.find("ongoingBanner")->mapToScene({0, 0}).y());

    // Join opens the pre-join panel with the camera on, in the sheet; the banner goes.
    s.click("bannerJoin");
    QTRY_VERIFY(m.pending());
    QCOMPARE(m.pending()->label, "Join the video meeting");
    QTRY_VERIFY(s.shown("preJoinView"));
    QVERIFY(!s.shown("ongoingBanner"));
    m.cancelPending();

    // Close remembers the call.
    m.handleCallEvent(s.world.event("call.invited", s.call("c2", {ada("invited", s.world.stamp(-1))})));
    QTRY_VERIFY(s.shown("ongoingBanner"));
    s.click("bannerClose");
    QTRY_VERIFY(!s.shown("ongoingBanner"));
    QVERIFY(m.dismissedOngoing().contains("c2"));
}

void CallViewsTest::preJoinJoinsOnceAndShowsTheCall() {
    Scene s;
    CallManager& m = *s.world.manager;
    QVERIFY(s.load("CallOverlayView", {}));
    const Call existing = s.call("c1", {joined("u-bob", "Bob"), joined("u-cy", "Cy")});
    testkit::run(
        m.prepareJoin(CallManager::Pending{"Join the video meeting", "video", std::nullopt, existing}, true));
    QTRY_VERIFY(s.shown("preJoinView"));
    QCOMPARE(s.text("preJoinTitle"), "Join the video meeting");
    QCOMPARE(s.text("preJoinSubtitle"), "design \u00B7 started by Bob 1 min ago");
    QCOMPARE(s.text("peopleLine"), "Bob and Cy are in");
    // Bob and Cy hold two seats, so a count of three includes the one this user would take.
    QCOMPARE(s.text("seatsLine"), "3 of 8 seats");
    QCOMPARE(s.text("joinButton"), "Join meeting");
    QVERIFY(!s.shown("conflictLine"));
    QVERIFY(!s.shown("cameraOffBadge"));
    QVERIFY(s.shown("cameraMenu"));
    QCOMPARE(s.find("cameraMenu")->property("title").toString(), "Front camera");

    // The switches act on the pending session; the camera-off badge follows.
    if (qEnvironmentVariableIsSet("PALLIX_GRAB")) {
        s.window.grabWindow().save("/tmp/prejoin-test.png");
    }
    s.click("micControl");
    QTRY_COMPARE(s.find("micControl")->property("title").toString(), "Microphone off");
    // The newest session in the log is the one made for the pending join.
    QVERIFY(!s.world.sessions->sessions.last().microphone);
    s.click("cameraControl");
    QTRY_VERIFY(s.shown("cameraOffBadge"));
    QCOMPARE(s.find("cameraControl")->property("title").toString(), "Camera off");

    s.click("cameraMenu");
    // Cancelled right after the camera menu was clicked, so the panel must go away from that state
    // too.
    m.cancelPending();
    QTRY_VERIFY(!s.shown("preJoinView"));

    // A new meeting: Join starts it at the Space once; the button is disabled while that runs.
    testkit::run(
        m.prepareJoin(CallManager::Pending{"Video meeting", "video", QString("r1"), std::nullopt}, true));
    QTRY_VERIFY(s.shown("preJoinView"));
    QCOMPARE(s.text("joinButton"), "Join");
    QVERIFY(!s.shown("peopleBox"));
    // Set before the click, this holds the join open until the clock advances 5,000 ms, giving the
    // checks below time to see the joining state.
    s.world.sessions->joinDelayMs = 5'000;
    s.click("joinButton");
    QVERIFY(m.joining());
    QVERIFY(!s.find("joinButton")->isEnabled());
    // The call becomes active, and its view replaces the panel, while the session's join is still
    // running.
    QTRY_VERIFY(m.activeCall());
    QTRY_VERIFY(s.shown("inCallView"));
    QVERIFY(!s.shown("preJoinView"));
    s.world.clock.advance(5'000);
    QTRY_VERIFY(!m.joining());
    QCOMPARE(callkit::callRequests(s.world.space()).count("POST /api/client/v1/rooms/r1/calls"), 1);
    QCOMPARE(s.world.sessions->sessions.last().joins.size(), 1);
}

void CallViewsTest::escapeCancelsOrMinimisesAndPopOutMovesTheCall() {
    Scene s;
    CallManager& m = *s.world.manager;
    QVERIFY(s.load("CallOverlayView", {}));
    // The signal is declared in QML and has no C++ member pointer, so the spy needs the string
    // form.
    QSignalSpy windows(s.item.get(), SIGNAL(windowRequested(QString)));

    // Escape on the pre-join panel cancels it.
    testkit::run(
        m.prepareJoin(CallManager::Pending{"Video meeting", "video", QString("r1"), std::nullopt}, true));
    QTRY_VERIFY(s.shown("preJoinView"));
    QCOMPARE(s.text("joinButton"), "Join");
    QTest::keyClick(&s.window, Qt::Key_Escape);
    QTRY_VERIFY(!m.pending());
    QTRY_VERIFY(!s.shown("preJoinView"));
    // Cancelling must also stop the session that was prepared for the join, exactly once.
    QCOMPARE(s.world.sessions->sessions.last().stops, 1);

    // In a call, Escape minimises: the sheet closes, the pill shows, and back brings the sheet.
    s.joinCall(s.call("c1", {ada("joined"), joined("u-bob", "Bob")}));
    QTRY_VERIFY(s.shown("inCallView"));
    QTest::keyClick(&s.window, Qt::Key_Escape);
    QTRY_VERIFY(m.minimised());
    QTRY_VERIFY(s.shown("callPill"));
    QVERIFY(!s.sheetOpen());
    // The first nine characters are "design", a space, the dot and a space; what follows is not
    // compared.
    QCOMPARE(s.text("pillStatus").left(9), "design \u00B7 ");
    s.click("pillMic");
    QTRY_VERIFY(!s.world.sessions->sessions.last().microphone);
    s.click("pillBack");
    QTRY_VERIFY(s.shown("inCallView"));
    QVERIFY(!s.shown("callPill"));

    // Pop-out: the window is asked for, the sheet closes, and no pill stands in.
    QQuickItem* inCall = s.find("inCallView");
    // Calls the view's function by name, without going through a button. The call is direct, so
    // the signal is already counted on the next line.
    QMetaObject::invokeMethod(inCall, "popOut");
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first().first().toString(), "pallix-call");
    QVERIFY(m.poppedOut());
    QTRY_VERIFY(!s.sheetOpen());
    QVERIFY(!s.shown("callPill"));
    // Popped out wins over minimised, so the pill stays hidden with both set.
    m.setMinimised(true);
    QVERIFY(!s.shown("callPill"));
}

void CallViewsTest::callWindowFollowsTheCall() {
    Scene s;
    CallManager& m = *s.world.manager;
    // Opened with no call: the empty state, and poppedOut left alone.
    QVERIFY(s.load("CallWindowContent", {}, {860, 620}));
    QSignalSpy closes(s.item.get(), SIGNAL(closeRequested()));
    QVERIFY(!m.poppedOut());
    QVERIFY(!s.shown("inCallView"));

    s.joinCall(s.call("c1", {ada("joined"), joined("u-bob", "Bob")}));
    QTRY_VERIFY(s.shown("inCallView"));
    // The in-call view still contains both buttons here, but they are hidden inside the call
    // window.
    QVERIFY(!s.find("minimiseButton")->isVisible());
    QVERIFY(!s.find("popOutButton")->isVisible());
    auto* model = qvariant_cast<CallOverlayModel*>(s.item->property("model"));
    // The content sits in the test's own window, so the test reports showing and closing to the
    // model itself.
    model->windowShown();
    QVERIFY(m.poppedOut());

    // Closed by the user: the call goes back to the sheet and goes on.
    model->windowGone();
    QVERIFY(!m.poppedOut());
    QCOMPARE(m.activeCallID(), "c1");
    QCOMPARE(closes.size(), 0);

    // The call ends: the window asks to close.
    m.setPoppedOut(true);
    testkit::run(m.leaveOnServer("c1"));
    QTRY_COMPARE(closes.size(), 1);
    QVERIFY(!m.poppedOut());
}

void CallViewsTest::roomBarShowsTheRoomsMeeting() {
    Scene s;
    CallManager& m = *s.world.manager;
    QVERIFY(s.load("CallRoomBar", {{"roomID", "r1"}}, {700, 60}));
    QVERIFY(!s.item->isVisible());

    // The start lies 187 seconds back: 3 × 60 + 7, shown as 3:07.
    QJsonObject running = testspace::makeCall("c1", "r1", {joined("u-bob", "Bob"), joined("u-cy", "Cy")},
                                              s.world.stamp(-187'000), "audio");
    testspace::putCall(s.world.space(), running, {});
    // Storing the call at the Space does not show the bar by itself; the manager has to ask for
    // the room's call.
    testkit::run(m.activeCallInRoom(QString("r1")));
    QTRY_VERIFY(s.item->isVisible());
    auto* bar = qvariant_cast<CallRoomBarModel*>(s.item->property("model"));
    QCOMPARE(s.text("barTitle"), "Audio call \u00B7 3:07");
    QCOMPARE(s.text("barDetail"), "Bob, Cy");
    // The shown time follows the clock by itself, turning over on the second.
    s.world.clock.advance(999);
    QCOMPARE(s.text("barTitle"), "Audio call \u00B7 3:07");
    s.world.clock.advance(1);
    QCOMPARE(s.text("barTitle"), "Audio call \u00B7 3:08");
    // The spy exists before the clock moves, so the frame drawn for the new text can't be missed.
    QSignalSpy drawn(&s.window, &QQuickWindow::frameSwapped);
    s.world.clock.advance(60'000);
    QCOMPARE(s.text("barTitle"), "Audio call \u00B7 4:08");
    QVERIFY(drawn.wait(2'000));

    // While nothing changes the room with its running meeting draws no frame at all and the GUI
    // thread sleeps: nothing wakes it while the clock stands.
    int frames = 0;
    int wakeUps = 0;
    const auto counting =
        QObject::connect(&s.window, &QQuickWindow::frameSwapped, &s.window, [&frames] { ++frames; });
    // Lets frames still under way finish before the count starts again from zero.
    QTest::qWait(300);
    frames = 0;
    {
        // QTest::qWait wakes the thread at short intervals itself, which would spoil the count. A
        // plain event loop sleeps until something happens.
        QEventLoop idle;
        QTimer::singleShot(2'500, &idle, &QEventLoop::quit);
        const auto waking = QObject::connect(QAbstractEventDispatcher::instance(),
                                             &QAbstractEventDispatcher::awake, [&wakeUps] { ++wakeUps; });
        idle.exec();
        // The connection has no context object and its lambda refers to a local counter, so it
        // must be cut before that counter goes out of scope.
        QObject::disconnect(waking);
    }
    QObject::disconnect(counting);
    // The one wake-up allowed is the timer that ends the wait.
    QVERIFY2(wakeUps <= 1, qPrintable(QStringLiteral("%1 wake-ups in 2.5 s").arg(wakeUps)));
    QCOMPARE(frames, 0);

    // Join opens the pre-join panel for the audio call; once this device is in, no Join.
    s.click("barJoin");
    QTRY_VERIFY(m.pending());
    QCOMPARE(m.pending()->label, "Join the call");
    QCOMPARE(m.pending()->existing->id, "c1");
    testkit::run(m.startOrJoin());
    QTRY_COMPARE(m.activeCallID(), "c1");
    QTRY_VERIFY(!s.shown("barJoin"));
    QVERIFY(s.item->isVisible());

    // Another room's bar shows nothing; without meetings at the Space, Join does nothing.
    bar->setRoomID("r2");
    QVERIFY(!bar->hasCall());
}

void CallViewsTest::callLogCard() {
    Scene s;
    // The character lies outside the basic plane and takes two UTF-16 units, hence the conversion
    // from UTF-32.
    const QString receiver = QString::fromUcs4(U"\U0001F4DE");
    struct Row {
        QString text;
        bool callBack;
        QString symbol;
        bool button;
    };
    // The button needs more than canCallBack: three rows set it, but only the missed meeting shows
    // the button.
    const QList<Row> rows = {
        {receiver + " Missed video meeting \u2014 no answer", true, "phone.down.fill", true},
        {receiver + " Call cancelled", false, "phone.down.fill", false},
        {receiver + " Video meeting \u00B7 24 min", true, "video.fill", false},
        {receiver + " No answer", true, "video.fill", false},
    };
    for (const Row& row : rows) {
        QVERIFY(s.load("CallLogCard", {{"text", row.text}, {"canCallBack", row.callBack}}, {500, 40}));
        QCOMPARE(s.text("logText"), callviews::callLogText(row.text));
        // Compares with the theme's own lookup, so the test keeps to symbol names and not to the
        // glyphs behind them.
        QCOMPARE(s.text("logSymbol"), Theme::instance()->symbol(row.symbol));
        QCOMPARE(s.shown("callBackButton"), row.button);
    }
}

// Creates the application object before any test runs, which the Scene's window needs. The moc
// include below is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(CallViewsTest)
#include "tst_callviews.moc"
