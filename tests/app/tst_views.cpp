// The shell's views driven as a person would: typing into the real sign-in and registration
// screens against the local test Space, the call window, scene activity and link routing.
#include "accounts/AccountStore.h"
#include "accounts/LocalMessageCache.h"
#include "app/AccountActions.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "app/SceneActivity.h"
#include "app/qml/AppWindow.h"
#include "app/qml/Environment.h"
#include "common/AppLink.h"
#include "store/Store.h"
#include "support/Async.h"

#include "../meetings/CallKit.h"
#include "ActionRoutes.h"
#include "DemoCalls.h"
#include "TestKit.h"
#include "TestSpace.h"
#include "ViewDriver.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

using namespace pallix;
using testkit::click;
using testkit::findItem;
using testkit::typeInto;
using testkit::waitForItem;

namespace {

// The sidebar's room entries, in no particular order.
QList<QQuickItem*> sidebarRoomEntries(QQuickWindow* window) {
    return testkit::itemsWhere(
        findItem(window->contentItem(), QStringLiteral("sidebarList")), [](QQuickItem* item) {
            return item->property("kind").toString() == QLatin1String("room") && item->isVisible();
        });
}

// What the sidebar shows for each room entry, as "title" or "title, badge".
QStringList sidebarRooms(QQuickWindow* window) {
    QStringList shown;
    for (QQuickItem* entry : sidebarRoomEntries(window)) {
        const QString badge = entry->property("badge").toString();
        shown << entry->property("title").toString() + (badge.isEmpty() ? QString() : ", " + badge);
    }
    shown.sort();
    return shown;
}

QQuickItem* sidebarRoom(QQuickWindow* window, const QString& title) {
    for (QQuickItem* entry : sidebarRoomEntries(window)) {
        if (entry->property("title").toString() == title) {
            return entry;
        }
    }
    return nullptr;
}

// The shown rich text block whose text holds that phrase.
QQuickItem* textBlockWith(QQuickItem* root, const QString& phrase) {
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->isVisible() && item->inherits("QQuickTextEdit") &&
            item->property("text").toString().contains(phrase)) {
            return item;
        }
        pending.append(item->childItems());
    }
    return nullptr;
}

// A point of the text block, in the window, that lies on the link to that address; none when the
// block shows no such link.
std::optional<QPointF> pointOnLink(QQuickItem* text, const QString& address) {
    for (qreal y = 1; y < text->height(); y += 3) {
        for (qreal x = 1; x < text->width(); x += 3) {
            QString link;
            QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                                      Q_ARG(qreal, y));
            if (link == address) {
                return text->mapToScene(QPointF(x, y));
            }
        }
    }
    return std::nullopt;
}

// Starts the app as main() does and waits for the sign-in screen to settle.
QQuickWindow* startAtSignIn(AppStart& start) {
    if (!start.run()) {
        return nullptr;
    }
    PallixApp& app = start.app();
    detach(app.startupTask(), "start-up");
    QQuickWindow* window = start.window();
    RootModel* root = Environment::instance()->root();
    if (!window || !testkit::waitUntil([&] { return root->content() == QStringLiteral("signIn"); }) ||
        !testkit::waitUntil([&] { return !app.accounts().isRestoring(); })) {
        return nullptr;
    }
    // The window gets its content with its second frame.
    const QObject* content = window->findChild<QObject*>(QStringLiteral("windowContent"));
    if (!content ||
        !testkit::waitUntil([&] { return content->property("item").value<QObject*>() != nullptr; })) {
        return nullptr;
    }
    // Let the form take its first focus.
    testkit::settle(100);
    return window;
}

} // namespace

class ViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        testkit::useSettingsIn(m_dir.path());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }

    void init() {
        QSettings().clear();
        m_space = std::make_unique<testspace::TestSpace>();
        QVERIFY(
            m_space->loadSeedFile(testkit::sourceDir() + QStringLiteral("/tools/testspace/seed/demo.json")));
        m_space->state().insert(QStringLiteral("invitations"),
                                QJsonObject{{QStringLiteral("ABCDEFGHJKLM"),
                                             QJsonObject{{"kind", "code"},
                                                         {"role", "member"},
                                                         {"server_id", "demo-space"},
                                                         {"expires_at", "2030-01-01T00:00:00Z"}}}});
        QVERIFY(m_space->listen());
    }

    void cleanup() {
        // Work cancelled with the test's app ends from the event loop; let it end here.
        QCoreApplication::sendPostedEvents();
        m_space.reset();
    }

    void signingInThroughTheForm() {
        AppStart start;
        QQuickWindow* window = startAtSignIn(start);
        QVERIFY(window);
        PallixApp& app = start.app();
        RootModel* root = Environment::instance()->root();

        QQuickItem* server = waitForItem(window, QStringLiteral("field:Space address"));
        QVERIFY(server);
        typeInto(window, server, m_space->baseUrl().toString());
        typeInto(window, waitForItem(window, QStringLiteral("field:Username or email")),
                 QStringLiteral("demo"));
        // A wrong password shows the Space's message and keeps the form.
        QQuickItem* password = waitForItem(window, QStringLiteral("field:Password"));
        typeInto(window, password, QStringLiteral("wrong"));
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(testkit::waitUntil([&] { return app.accounts().lastError().has_value(); }));
        QCOMPARE(root->content(), QStringLiteral("signIn"));

        password->setProperty("text", QString());
        typeInto(window, password, QStringLiteral("pallix-demo"));
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(testkit::waitUntil([&] { return root->content() == QStringLiteral("main"); }));
        QCOMPARE(app.accounts().account()->serverURL, m_space->baseUrl().toString());
        QVERIFY(testkit::waitUntil([&] { return !app.store().rooms().isEmpty(); }));
    }

    // While the Space's rules for the new account are on their way, the form that signed in stays:
    // it is not made again for the account that is switching in.
    void signInFormStaysWhileTheAccountSwitchesIn() {
        AppStart start;
        QQuickWindow* window = startAtSignIn(start);
        QVERIFY(window);
        PallixApp& app = start.app();
        RootModel* root = Environment::instance()->root();
        m_space->scriptApi("GET", "/server", testspace::Reply::stalled());

        const QPointer<QQuickItem> server = waitForItem(window, QStringLiteral("field:Space address"));
        QVERIFY(server);
        typeInto(window, server, m_space->baseUrl().toString());
        typeInto(window, waitForItem(window, QStringLiteral("field:Username or email")),
                 QStringLiteral("demo"));
        typeInto(window, waitForItem(window, QStringLiteral("field:Password")),
                 QStringLiteral("pallix-demo"));
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(testkit::waitUntil([&] { return app.accounts().account().has_value(); }));
        QVERIFY(app.accounts().isSwitchingAccount());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(root->content(), QStringLiteral("signIn"));
        QVERIFY(server);
        QCOMPARE(waitForItem(window, QStringLiteral("field:Space address")), server.data());
    }

    // Signed in once, the user comes back signed in at the next start: the session is read from
    // the keychain (read ahead at start), and the rooms come from the Space.
    void aSignedInUserStartsSignedIn() {
        const QString server = m_space->baseUrl().toString();
        {
            AppStart first;
            QVERIFY(startAtSignIn(first));
            PallixApp& app = first.app();
            testkit::run(
                app.accountActions().signIn(server, QStringLiteral("demo"), QStringLiteral("pallix-demo")));
            // As the sign-in form does after a sign-in.
            testkit::run(app.store().bootstrap());
            QVERIFY(!app.store().rooms().isEmpty());
        }
        QCoreApplication::sendPostedEvents();

        AppStart next;
        QVERIFY(next.run());
        PallixApp& app = next.app();
        detach(app.startupTask(), "start-up");
        RootModel* root = Environment::instance()->root();
        QVERIFY(testkit::waitUntil([&] { return root->content() == QStringLiteral("main"); }));
        QCOMPARE(app.accounts().account()->serverURL, server);
        QVERIFY(testkit::waitUntil([&] { return !app.store().rooms().isEmpty(); }));
        QVERIFY(!app.accounts().lastError());
    }

    // The next start syncs from its snapshot: the room list it gets then keeps the user's channels
    // and their unread counts on screen, also with the Space restarted in between and a message
    // that came while the app was closed.
    void channelsAndUnreadCountsSurviveARestart() {
        const QString server = m_space->baseUrl().toString();
        QStringList before;
        {
            AppStart first;
            QQuickWindow* window = startAtSignIn(first);
            QVERIFY(window);
            PallixApp& app = first.app();
            testkit::run(
                app.accountActions().signIn(server, QStringLiteral("demo"), QStringLiteral("pallix-demo")));
            testkit::run(app.store().bootstrap());
            // Direct conversations are named after their members once those have loaded.
            before = QStringList{"Mira Castell",  "Tomas Reyes, Bo Lindqvist",
                                 "design-review", "engineering, 1",
                                 "general",       "random, 1"};
            QVERIFY(testkit::waitUntil([&] { return sidebarRooms(window) == before; }));
            // Let the snapshot reach the disk, as it does in a run.
            testkit::settle(1500);
        }
        QCoreApplication::sendPostedEvents();

        // The Space goes down and comes back on its port with what it held; someone writes in
        // random meanwhile.
        const QJsonObject held = m_space->state();
        const quint16 port = m_space->port();
        m_space.reset();
        m_space = std::make_unique<testspace::TestSpace>();
        m_space->loadSeed(held);
        QCOMPARE(m_space->listen(port), port);
        QVERIFY(!testspace::postMessageAs(*m_space, QStringLiteral("r-random"), QStringLiteral("u-mira"),
                                          QStringLiteral("Anyone up for a walk?"))
                     .isEmpty());
        QStringList expected = before;
        expected.replace(expected.indexOf(QStringLiteral("random, 1")), QStringLiteral("random, 2"));

        AppStart next;
        QVERIFY(next.run());
        PallixApp& app = next.app();
        bool started = false;
        detach([](PallixApp* a, bool* done) -> QCoro::Task<void> {
            co_await a->startupTask();
            *done = true;
        }(&app, &started));
        QVERIFY(testkit::waitUntil([&] { return started; }));
        QVERIFY(testkit::waitUntil([&] {
            return !m_space->requestsTo("GET", QString::fromLatin1(testspace::TestSpace::apiPrefix) + "/sync")
                        .isEmpty() &&
                   !app.store().isSyncing();
        }));
        QVERIFY(!app.store().syncError());
        QVERIFY(testkit::waitUntil([&] { return sidebarRooms(next.window()) == expected; }));
    }

    // Another member writes in a room of the user: its sidebar entry turns bold with the new count
    // as the message arrives, and opening the room with the mouse clears it, on the Space too.
    void sidebarEntryFollowsALiveMessage() {
        AppStart start;
        QQuickWindow* window = startAtSignIn(start);
        QVERIFY(window);
        PallixApp& app = start.app();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        testkit::run(app.accountActions().signIn(m_space->baseUrl().toString(), QStringLiteral("demo"),
                                                 QStringLiteral("pallix-demo")));
        testkit::run(app.store().bootstrap());
        QVERIFY(testkit::waitUntil([&] { return m_space->openSocketCount() == 1; }));
        QVERIFY(
            testkit::waitUntil([&] { return sidebarRoom(window, QStringLiteral("general")) != nullptr; }));
        const auto general = [&] { return sidebarRoom(window, QStringLiteral("general")); };
        const auto shows = [&](const QString& badge, bool bold) {
            return general() && general()->property("badge").toString() == badge &&
                   general()->property("emphasized").toBool() == bold;
        };
        QVERIFY(shows(QString(), false));

        testspace::postMessageAs(*m_space, QStringLiteral("r-general"), QStringLiteral("u-mira"),
                                 QStringLiteral("Stand-up moves to 10:15 today."));
        QVERIFY(testkit::waitUntil([&] { return shows(QStringLiteral("1"), true); }));
        testspace::postMessageAs(*m_space, QStringLiteral("r-general"), QStringLiteral("u-tomas"),
                                 QStringLiteral("Noted."));
        QVERIFY(testkit::waitUntil([&] { return shows(QStringLiteral("2"), true); }));
        QCOMPARE(sidebarRooms(window).filter(QStringLiteral("random")), QStringList{"random, 1"});

        // Open: read, and still bold as the selected room.
        m_space->clearRequests();
        click(window, general());
        QVERIFY(testkit::waitUntil(
            [&] { return app.store().selectedRoomIDText() == QStringLiteral("r-general"); }));
        QVERIFY(testkit::waitUntil([&] { return shows(QString(), true); }));
        QVERIFY(testkit::waitUntil([&] {
            return !m_space
                        ->requestsTo("POST", QString::fromLatin1(testspace::TestSpace::apiPrefix) +
                                                 "/rooms/r-general/read")
                        .isEmpty();
        }));
        QCOMPARE(sidebarRooms(window).filter(QStringLiteral("random")), QStringList{"random, 1"});

        // A message in the room being read is marked read as it comes.
        m_space->clearRequests();
        const qint64 sequence =
            testspace::postMessageAs(*m_space, QStringLiteral("r-general"), QStringLiteral("u-mira"),
                                     QStringLiteral("And the demo is at 11."))
                .value("room_sequence")
                .toInteger();
        QVERIFY(testkit::waitUntil([&] {
            const auto marks = m_space->requestsTo(
                "POST", QString::fromLatin1(testspace::TestSpace::apiPrefix) + "/rooms/r-general/read");
            return !marks.isEmpty() && marks.last().jsonBody().value("sequence").toInteger() == sequence;
        }));
        QVERIFY(shows(QString(), true));
    }

    void registeringWithACode() {
        AppStart start;
        QQuickWindow* window = startAtSignIn(start);
        QVERIFY(window);
        RootModel* root = Environment::instance()->root();

        typeInto(window, waitForItem(window, QStringLiteral("field:Space address")),
                 m_space->baseUrl().toString());
        QQuickItem* open = waitForItem(window, QStringLiteral("registerButton"));
        QVERIFY(open);
        click(window, open);

        QQuickItem* code = waitForItem(window, QStringLiteral("field:Registration code"));
        QVERIFY(code);
        // Typed loosely; the sheet writes it the Space's way.
        typeInto(window, code, QStringLiteral("abcd efgh jklm"));
        QCOMPARE(code->property("text").toString(), QStringLiteral("ABCD-EFGH-JKLM"));
        click(window, waitForItem(window, QStringLiteral("button:Check code")));

        QQuickItem* name = waitForItem(window, QStringLiteral("field:Name"));
        QVERIFY(name);
        // The sign-in form behind the sheet has fields of the same names: stay inside the sheet.
        QQuickItem* sheet = name;
        while (sheet && !findItem(sheet, QStringLiteral("field:Confirm password"))) {
            sheet = sheet->parentItem();
        }
        QVERIFY(sheet);
        typeInto(window, name, QStringLiteral("New Person"));
        typeInto(window, findItem(sheet, QStringLiteral("field:Username")), QStringLiteral("newperson"));
        typeInto(window, findItem(sheet, QStringLiteral("field:Email address")),
                 QStringLiteral("new@example.com"));
        typeInto(window, findItem(sheet, QStringLiteral("field:Password")),
                 QStringLiteral("a long enough secret"));
        typeInto(window, findItem(sheet, QStringLiteral("field:Confirm password")),
                 QStringLiteral("a long enough secret"));
        QQuickItem* create = waitForItem(window, QStringLiteral("button:Create account"));
        click(window, create);

        QVERIFY(testkit::waitUntil([&] { return root->content() == QStringLiteral("main"); }));
        QVERIFY(!m_space->state().value("invitations").toObject().contains(QStringLiteral("ABCDEFGHJKLM")));
    }

    // The store's error shows as an alert over the window, with the newest text; closing it
    // clears the error, and the next one shows a new alert.
    void storeErrorsShowAsAnAlertUntilClosed() {
        AppStart start;
        QQuickWindow* window = startAtSignIn(start);
        QVERIFY(window);
        PallixStore& store = start.app().store();
        const auto alert = [window] { return window->findChild<QObject*>(QStringLiteral("errorAlert")); };
        QVERIFY(!alert());

        store.setLastError(QStringLiteral("The Space refused the change."));
        QVERIFY(testkit::waitUntil([&] { return alert() && alert()->property("opened").toBool(); }));
        QCOMPARE(alert()->property("message").toString(), QStringLiteral("The Space refused the change."));
        store.setLastError(QStringLiteral("The room is gone."));
        QCOMPARE(alert()->property("message").toString(), QStringLiteral("The room is gone."));

        click(window, waitForItem(window, QStringLiteral("dialogCancel")));
        QVERIFY(testkit::waitUntil([&] { return !store.lastError().has_value(); }));
        QVERIFY(testkit::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !alert();
        }));

        store.setLastError(QStringLiteral("Again."));
        QVERIFY(testkit::waitUntil([&] { return alert() && alert()->property("opened").toBool(); }));
    }

    void callWindowOpensOnlyWhenAsked() {
        PallixApp app;
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Pallix/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        Environment* environment = Environment::instance();
        QVERIFY(!environment->openedWindow(Environment::callWindowIdentifier));

        environment->openWindow(QStringLiteral("no-such-window"));
        QVERIFY(!environment->openedWindow(QStringLiteral("no-such-window")));

        environment->openWindow(Environment::callWindowIdentifier);
        QPointer<QQuickWindow> call = environment->openedWindow(Environment::callWindowIdentifier);
        QVERIFY(call);
        QCOMPARE(call->title(), QStringLiteral("Call"));
        QCOMPARE(call->size(), QSize(860, 620));
        QVERIFY(call->isVisible());
        // Opening again brings back the same window.
        environment->openWindow(Environment::callWindowIdentifier);
        QCOMPARE(environment->openedWindow(Environment::callWindowIdentifier), call.data());

        environment->dismissWindow(Environment::callWindowIdentifier);
        QVERIFY(testkit::waitUntil([&] { return call.isNull(); }));
        QVERIFY(!environment->openedWindow(Environment::callWindowIdentifier));
    }

    void scenePhases_data() {
        QTest::addColumn<Qt::ApplicationState>("state");
        QTest::addColumn<QWindow::Visibility>("visibility");
        QTest::addColumn<int>("phase");
        const int active = int(RootModel::Phase::active);
        const int inactive = int(RootModel::Phase::inactive);
        const int background = int(RootModel::Phase::background);
        QTest::newRow("in front") << Qt::ApplicationActive << QWindow::Windowed << active;
        QTest::newRow("full screen in front") << Qt::ApplicationActive << QWindow::FullScreen << active;
        QTest::newRow("behind another app") << Qt::ApplicationInactive << QWindow::Windowed << inactive;
        QTest::newRow("minimised") << Qt::ApplicationInactive << QWindow::Minimized << background;
        QTest::newRow("hidden while active") << Qt::ApplicationActive << QWindow::Hidden << background;
        QTest::newRow("hidden app") << Qt::ApplicationHidden << QWindow::Maximized << inactive;
    }

    void scenePhases() {
        QFETCH(Qt::ApplicationState, state);
        QFETCH(QWindow::Visibility, visibility);
        QFETCH(int, phase);
        QCOMPARE(int(scenePhase(state, visibility)), phase);
    }

    void hidingTheWindowStopsRealtime() {
        PallixApp app;
        RootModel root(app);
        QWindow window;
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        linkSceneActivity(*qGuiApp, window, root);
        app.store().setRealtimeActive(true);
        window.hide();
        QVERIFY(testkit::waitUntil([&] { return !app.store().realtimeActive(); }));
        QVERIFY(!app.store().sceneActive());
    }

    void aJoinedCallKeepsRealtimeWhileTheWindowIsHidden() {
        PallixApp app;
        RootModel root(app);
        CallManager& calls = app.callManager();
        auto sessions = std::make_shared<callkit::SessionLog>();
        calls.setSessionFactory([sessions]() { return std::make_unique<callkit::FakeSession>(sessions); });
        testspace::offerMeetings(*m_space);
        testkit::run(app.accounts().ensureRestored());
        testkit::run(app.accounts().signIn(m_space->baseUrl().toString(), QStringLiteral("demo"),
                                           QStringLiteral("pallix-demo")));
        QVERIFY(app.accounts().account());
        testkit::run(app.store().bootstrap());
        QVERIFY(testkit::waitUntil([&] { return calls.supportsCalls(); }, 20'000));
        QVERIFY2(testkit::waitUntil([&] { return m_space->openSocketCount() == 1; }, 20'000),
                 qPrintable(QString::number(m_space->openSocketCount())));

        QWindow window;
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        linkSceneActivity(*qGuiApp, window, root);
        testkit::run(calls.prepareJoin(
            CallManager::Pending{"Video meeting", "video", QStringLiteral("r-general"), std::nullopt}, true));
        testkit::run(calls.startOrJoin());
        QVERIFY(calls.activeCall());
        const QString callID = calls.activeCall()->id;

        // Minimised with the call going on in its own window: the socket stays, so a newcomer's
        // "call.updated" still arrives.
        window.showMinimized();
        window.hide();
        QVERIFY(testkit::waitUntil([&] { return !app.store().sceneActive(); }));
        QVERIFY(app.store().realtimeActive());
        QJsonObject record = testspace::findCall(*m_space, callID);
        QJsonArray participants = record.value("participants").toArray();
        QJsonObject newcomer = participants.last().toObject();
        newcomer.insert("status", "joined");
        newcomer.insert("session_id", "s-newcomer");
        participants.replace(participants.size() - 1, newcomer);
        record.insert("participants", participants);
        testspace::putCall(*m_space, record, QStringLiteral("call.updated"));
        QVERIFY(testkit::waitUntil([&] { return calls.activeCall()->joinedParticipants().size() == 2; }));
        QCOMPARE(m_space->openSocketCount(), 1);

        // Once the call is left, the hidden app lets realtime go.
        testkit::run(calls.leaveOnServer(callID));
        QVERIFY(!app.store().realtimeActive());
        QVERIFY(testkit::waitUntil([&] { return m_space->openSocketCount() == 0; }));
    }

    // The links in a message, clicked: a channel reference opens its room, a link of the app's own
    // scheme leads where it points, through the window that shows them.
    void linksInAMessageLeadWhereTheyPoint() {
        AppStart start;
        QQuickWindow* window = startAtSignIn(start);
        QVERIFY(window);
        PallixApp& app = start.app();
        testkit::run(app.accountActions().signIn(m_space->baseUrl().toString(), QStringLiteral("demo"),
                                                 QStringLiteral("pallix-demo")));
        testkit::run(app.store().bootstrap());
        const QString appLink = PallixAppLink::make(m_space->baseUrl(), QStringLiteral("r-engineering"),
                                                    QStringLiteral("r-engineering-m004"));
        testspace::postMessageAs(
            *m_space, QStringLiteral("r-general"), QStringLiteral("u-mira"),
            QStringLiteral("Notes are in #design-review, see [the plan](%1).").arg(appLink));

        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Opens general and finds the link in the message.
        const auto linkIn = [&](const QString& address) -> std::optional<QPointF> {
            std::optional<QPointF> point;
            if (!testkit::waitUntil(
                    [&] { return sidebarRoom(window, QStringLiteral("general")) != nullptr; })) {
                return point;
            }
            click(window, sidebarRoom(window, QStringLiteral("general")));
            testkit::waitUntil([&] {
                QQuickItem* text = textBlockWith(window->contentItem(), QStringLiteral("the plan"));
                point = text ? pointOnLink(text, address) : std::nullopt;
                return point.has_value();
            });
            return point;
        };
        std::optional<QPointF> channel = linkIn(QStringLiteral("pallix://channel/r-design"));
        QVERIFY(channel);
        QTest::mouseClick(window, Qt::LeftButton, {}, channel->toPoint());
        QVERIFY(testkit::waitUntil(
            [&] { return app.store().selectedRoomIDText() == QStringLiteral("r-design"); }));

        const QUuid navigation = app.store().navigationRequestID();
        std::optional<QPointF> plan = linkIn(appLink);
        QVERIFY(plan);
        QTest::mouseClick(window, Qt::LeftButton, {}, plan->toPoint());
        QVERIFY(testkit::waitUntil(
            [&] { return app.store().selectedRoomIDText() == QStringLiteral("r-engineering"); }));
        QVERIFY(app.store().navigationRequestID() != navigation);
    }

    void linkToAMessageOpensItInTheActiveSpace() {
        PallixApp app;
        RootModel root(app);
        testkit::run(app.accounts().ensureRestored());
        testkit::run(app.accounts().signIn(m_space->baseUrl().toString(), QStringLiteral("demo"),
                                           QStringLiteral("pallix-demo")));
        QVERIFY(app.accounts().account());
        testkit::run(app.store().bootstrap());
        QVERIFY(!app.store().rooms().isEmpty());

        const QUuid navigation = app.store().navigationRequestID();
        root.openURL(PallixAppLink::make(m_space->baseUrl(), QStringLiteral("r-engineering"),
                                         QStringLiteral("r-engineering-m004")));
        QVERIFY(
            testkit::waitUntil([&] { return !root.pendingDestination() && !root.isFollowingDestination(); }));
        QCOMPARE(app.store().selectedRoomIDText(), QStringLiteral("r-engineering"));
        // The timeline is asked to bring the message into view.
        QVERIFY(app.store().navigationRequestID() != navigation);
        QVERIFY(!app.store().lastError());
    }

    // A returning start with a room link, made as main() makes it: the Space is asked for the room
    // list and for what changed since the snapshot once each, and not for the overview that the
    // link leaves behind; the room's history, a room the snapshot holds, is asked for once, before
    // that sync has ended rather than after it.
    void returningStartWithARoomLinkAsksTheSpaceOnce() {
        QString accountID;
        {
            PallixApp app;
            RootModel root(app);
            testkit::run(app.accounts().ensureRestored());
            testkit::run(app.accounts().signIn(m_space->baseUrl().toString(), QStringLiteral("demo"),
                                               QStringLiteral("pallix-demo")));
            QVERIFY(app.accounts().account());
            accountID = app.accounts().account()->id;
            // The account's snapshot from an earlier test names another Space: the wait is for this one.
            const QString snapshot = LocalMessageCache::shared().filePath(accountID);
            QFile::remove(snapshot);
            testkit::run(app.store().bootstrap());
            QVERIFY(!app.store().rooms().isEmpty());
            QVERIFY(testkit::waitUntil([&] { return QFile::exists(snapshot); }));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_space->clearRequests();

        AppStart start;
        QVERIFY(start.run());
        PallixApp& app = start.app();
        RootModel* root = Environment::instance()->root();
        linkSceneActivity(*qGuiApp, *start.window(), *root);
        root->openURL(PallixAppLink::make(m_space->baseUrl(), QStringLiteral("r-engineering")));
        bool synced = false;
        QObject::connect(&app.store(), &PallixStore::isBootstrappingChanged, &app,
                         [&] { synced = synced || !app.store().isBootstrapping(); });
        std::optional<bool> pageAskedBeforeTheSyncEnded;
        QObject::connect(m_space.get(), &testspace::TestSpace::requestReceived, &app,
                         [&](const QByteArray&, const QString& path) {
                             if (path.endsWith(QLatin1String("/rooms/r-engineering/messages")) &&
                                 !pageAskedBeforeTheSyncEnded) {
                                 pageAskedBeforeTheSyncEnded = !synced;
                             }
                         });
        detach(app.startupTask(), "start-up");
        QVERIFY(testkit::waitUntil([&] {
            return app.store().selectedRoomIDText() == QLatin1String("r-engineering") &&
                   app.store().hasMessageList(QStringLiteral("r-engineering")) &&
                   !root->pendingDestination() && !root->isFollowingDestination() && !app.store().isSyncing();
        }));
        testkit::settle(200);
        QCOMPARE(app.accounts().account()->id, accountID);
        QStringList asked;
        for (const testspace::Request& request : m_space->requests()) {
            asked << QString::fromLatin1(request.method + ' ' + request.rawPath);
        }
        const auto count = [&](const char* path) {
            return m_space
                ->requestsTo("GET",
                             QString::fromLatin1(testspace::TestSpace::apiPrefix) + QLatin1String(path))
                .size();
        };
        // A snapshot from the feed's start loads the whole feed, room list included, in one page.
        QVERIFY2(count("/rooms") <= 1, qPrintable(asked.join('\n')));
        QVERIFY2(count("/sync") == 1, qPrintable(asked.join('\n')));
        QVERIFY2(count("/overview") == 0, qPrintable(asked.join('\n')));
        QVERIFY2(count("/rooms/r-engineering/messages") == 1, qPrintable(asked.join('\n')));
        QCOMPARE(pageAskedBeforeTheSyncEnded, std::optional<bool>(true));
    }

    // A returning start with a link to a room the snapshot holds: the main content comes with that
    // room and its rows from the snapshot, while the Space has not answered yet; the home page the
    // link leaves is never made.
    void returningStartWithARoomLinkShowsTheRoomFirst() {
        {
            PallixApp app;
            RootModel root(app);
            testkit::run(app.accounts().ensureRestored());
            testkit::run(app.accounts().signIn(m_space->baseUrl().toString(), QStringLiteral("demo"),
                                               QStringLiteral("pallix-demo")));
            QVERIFY(app.accounts().account());
            testkit::run(app.store().bootstrap());
            app.store().selectRoom(QStringLiteral("r-engineering"));
            QVERIFY(testkit::waitUntil(
                [&] { return app.store().loadedHistory().contains(QStringLiteral("r-engineering")); }));
            // Back to the home page, as the snapshot then remembers it; the snapshot reaches the
            // disk as it does in a run.
            app.store().selectRoom(std::nullopt);
            testkit::settle(1500);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QByteArray& method : {QByteArray("GET"), QByteArray("POST")}) {
            m_space->script(method, "/**", testspace::Reply::json(QJsonObject{}).after(600'000), -1);
        }

        AppStart start;
        QVERIFY(start.run());
        PallixApp& app = start.app();
        RootModel* root = Environment::instance()->root();
        QStringList shown;
        QObject::connect(root, &RootModel::contentChanged, &app, [&] {
            shown << root->content() + (app.store().showsOverview()
                                            ? QStringLiteral(" with the home page")
                                            : " with " + app.store().selectedRoomIDText());
        });
        root->openURL(PallixAppLink::make(m_space->baseUrl(), QStringLiteral("r-engineering")));
        detach(app.startupTask(), "start-up");
        QQuickWindow* window = start.window();
        // The last messages before the snapshot was taken, a query in a code block among them.
        QVERIFY(testkit::waitUntil(
            [&] { return textBlockWith(window->contentItem(), QStringLiteral("SELECT room_id")); }, 10'000));
        QCOMPARE(shown, (QStringList{"main with r-engineering"}));
        QVERIFY(!findItem(window->contentItem(), QStringLiteral("roomSections")));
        // Those rows are the snapshot's: the Space has not sent the room's first page.
        QVERIFY(!app.store().loadedHistory().contains(QStringLiteral("r-engineering")));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<testspace::TestSpace> m_space;
};

QTEST_MAIN(ViewsTest)
#include "tst_views.moc"
