// The Notifications page: the account's preference on the Space (read rules, the Space's refusal,
// saves one after the other), the notification permission with and without a notification service
// (python-dbusmock's notification daemon on a private bus of this test), and the device row.
#include "SettingsFixture.h"

#include "../testkit/AppKit.h"
#include "model/Json.h"
#include "settings/qml/SettingsModel.h"
#include "support/Async.h"

#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickStyle>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Names the static QML plugins so that they are linked into the test; the "import Pallix" in View
// needs their types at run time.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using namespace settingstest;
using testkit::click;
using testkit::waitForItem;
using testkit::waitUntil;

namespace {

// Goes through JSON so that the record is filled the way a decoded reply would be. The preference
// is set afterwards, directly on the C++ type, which lets a test leave it out altogether by
// passing nullopt.
User userWith(std::optional<QString> preference) {
    User user = fromJson<User>(
        Json::parse(QJsonDocument(testspace::makeUser("u-ada", "Ada Lovelace")).toJson().toStdString()));
    user.notification_preference = std::move(preference);
    return user;
}

// Body for a scripted answer to the PATCH. It keeps the id "u-ada" of the signed-in user, so the
// answer reads as a new state of that user and not as another one.
QJsonObject userJson(const QString& preference) {
    QJsonObject user = testspace::makeUser("u-ada", "Ada Lovelace");
    user.insert("notification_preference", preference);
    return user;
}

// A bus of this test alone, so the notification service it starts and stops meets no other test.
class PrivateBus {
public:
    // Starts the daemon in the foreground, so that terminate() reaches the process itself, and has
    // it print its address to standard output (descriptor 1), where the first line is read. If the
    // program cannot start or prints nothing in time, the constructor returns early without a
    // connection and connected() stays false, which the tests use to skip.
    PrivateBus() {
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted() || !waitUntil([&] { return m_daemon.canReadLine(); })) {
            return;
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_name = QStringLiteral("settings-private-bus");
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_name));
    }
    // Takes things down from the inside out: the notification service leaves, the connection is
    // closed, and the daemon ends last. Destroying a QDBusConnection does not close the named
    // connection behind it, which is why disconnectFromBus() follows the reset.
    ~PrivateBus() {
        stopNotificationService();
        m_connection.reset();
        QDBusConnection::disconnectFromBus(m_name);
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    bool connected() const { return m_connection && m_connection->isConnected(); }
    QDBusConnection connection() const { return *m_connection; }

    // Call it only when connected() is true, because the wait at the end asks the bus through
    // m_connection.
    bool startNotificationService() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Sends the mock to this bus; with the inherited environment it would register on the bus
        // of the surrounding session.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(environment);
        m_mock.setStandardOutputFile(QProcess::nullDevice());
        m_mock.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                      QStringLiteral("notification_daemon")});
        // A started process is not a ready service yet, as Python still has to load and claim the
        // name. The wait therefore ends when the bus itself reports the name as registered.
        return m_mock.waitForStarted() && waitUntil([&] {
                   return m_connection->interface()->isServiceRegistered(
                       QString::fromLatin1(DesktopNotifications::defaultService));
               });
    }
    // Does nothing when the mock is not running, so a test can stop it midway and the destructor
    // can call this again. It blocks until the process has ended.
    void stopNotificationService() {
        if (m_mock.state() != QProcess::NotRunning) {
            m_mock.terminate();
            m_mock.waitForFinished();
        }
    }

private:
    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
    QString m_name;
    // Stays null when the daemon gave no address. connection() dereferences it without a check, so
    // callers look at connected() first.
    std::unique_ptr<QDBusConnection> m_connection;
};

// lastPreferenceSave() is static, so no model has to be passed in. Saves run one behind the other,
// and waiting for the last one therefore covers those queued before it.
void waitForSaves() {
    testkit::run(awaitFuture(SettingsModel::lastPreferenceSave()));
}

} // namespace

// One TestApp serves the whole run, while each test builds its own Fixture and so starts with
// fresh accounts and an empty request log. Tests of plain values use a bare SettingsModel; tests
// of visible rows and controls open a View and take the model from it.
class SettingsNotificationsTest : public QObject {
    Q_OBJECT
    testkit::TestApp m_app;

private slots:
    void initTestCase() {
        // Qt Quick Controls needs its style chosen before the first QML that imports it is loaded,
        // so this comes before any View.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QVERIFY(m_app.start());
    }
    void cleanupTestCase() { m_app.stop(); }

    void storedPreferenceIsShown_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<int>("index");
        // The index is the picker's row: 0 for all, 1 for mentions, 2 for direct messages and
        // mentions, 3 for nothing. A missing preference and a value the app does not know, such as
        // "weekly", both end at row 0.
        QTest::newRow("none") << std::optional<QString>() << 0;
        QTest::newRow("all") << std::optional<QString>(QStringLiteral("all")) << 0;
        QTest::newRow("mentions") << std::optional<QString>(QStringLiteral("mentions")) << 1;
        QTest::newRow("dm_and_mentions") << std::optional<QString>(QStringLiteral("dm_and_mentions")) << 2;
        QTest::newRow("nothing") << std::optional<QString>(QStringLiteral("nothing")) << 3;
        QTest::newRow("unknown") << std::optional<QString>(QStringLiteral("weekly")) << 0;
    }
    void storedPreferenceIsShown() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(int, index);
        Fixture f;
        // The preference is in place before the model is attached, so the index has to come from
        // what setAccounts() reads and not from a later change.
        f.accounts->setUser(userWith(stored));
        SettingsModel model;
        model.setAccounts(f.accounts.get());
        QCOMPARE(model.preferenceIndex(), index);
        QCOMPARE(model.preferenceLabels(),
                 (QStringList{"All messages", "Mentions only", "Direct messages and mentions", "Nothing"}));
    }

    void refusedChoiceShowsTheSpacesMessageUntilTheNextChoice() {
        Fixture f;
        View v(f);
        QVERIFY(v.item);
        auto* model = qobject_cast<SettingsModel*>(v.model());
        model->setMacSelection(QStringLiteral("notifications"));
        QQuickItem* picker = nullptr;
        // The page's controls appear some time after the selection changes. The assignment inside
        // the condition keeps the pointer from the successful lookup for use below.
        QVERIFY(waitUntil([&] { return (picker = v.find("preferencePicker")); }));

        f.space.scriptApi(
            "PATCH", "/auth/me",
            testspace::Reply::error(422, "invalid_request", "Preferences are locked by your admin."));
        // Calls picked on the control itself, so the choice takes the page's own path to the
        // model: row 1 becomes "mentions" in the request body checked below.
        QMetaObject::invokeMethod(picker, "picked", Q_ARG(int, 1));
        waitForSaves();
        QCOMPARE(f.api("PATCH", "/auth/me").last().jsonBody(),
                 (QJsonObject{{"notification_preference", "mentions"}}));
        QCOMPARE(model->preferenceError(), QStringLiteral("Preferences are locked by your admin."));
        QVERIFY(waitUntil([&] { return v.find("preferenceError"); }));
        // The refused choice was row 1. The picker goes back to what the account's record still
        // holds, which is row 0.
        QCOMPARE(picker->property("currentIndex").toInt(), 0);

        // The next choice removes the message at once and is saved.
        f.space.scriptApi("PATCH", "/auth/me", testspace::Reply::json(userJson("nothing")).after(100));
        model->choosePreferenceAt(3);
        QCOMPARE(model->preferenceError(), QString());
        waitForSaves();
        QCOMPARE(f.accounts->user()->notification_preference,
                 std::optional<QString>(QStringLiteral("nothing")));
        QVERIFY(waitUntil([&] { return picker->property("currentIndex").toInt() == 3; }));

        // A failure that is not the Space's own answer gets the page's sentence.
        f.space.scriptApi("PATCH", "/auth/me", testspace::Reply::raw(200, "not json", "text/plain"));
        model->choosePreferenceAt(2);
        waitForSaves();
        QCOMPARE(model->preferenceError(), SettingsModel::preferenceFallback);
    }

    void choicesAreSavedOneAfterTheOther() {
        Fixture f;
        SettingsModel model;
        model.setAccounts(f.accounts.get());
        // The first answer is slow; without ordering the second would land first and be overwritten.
        f.space.scriptApi("PATCH", "/auth/me", testspace::Reply::json(userJson("mentions")).after(400));
        f.space.scriptApi("PATCH", "/auth/me", testspace::Reply::json(userJson("nothing")));
        model.choosePreference(QStringLiteral("mentions"));
        model.choosePreference(QStringLiteral("nothing"));
        QVERIFY(waitUntil([&] { return f.api("PATCH", "/auth/me").size() == 1; }));
        // The first answer takes 400 ms, and this pause of 150 ms lies well inside that time. If
        // saves overlapped, the second request would show up here and the count would be 2.
        testkit::settle(150);
        QCOMPARE(f.api("PATCH", "/auth/me").size(), 1); // the second waits for the first answer
        waitForSaves();
        const QList<testspace::Request> sent = f.api("PATCH", "/auth/me");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).jsonBody().value("notification_preference").toString(),
                 QStringLiteral("mentions"));
        QCOMPARE(sent.at(1).jsonBody().value("notification_preference").toString(),
                 QStringLiteral("nothing"));
        QCOMPARE(model.preferenceSelection(), QStringLiteral("nothing"));

        // An earlier failure does not speak over a later choice.
        f.space.scriptApi("PATCH", "/auth/me",
                          testspace::Reply::error(500, "internal", "Try later.").after(200));
        f.space.scriptApi("PATCH", "/auth/me", testspace::Reply::json(userJson("all")));
        model.choosePreference(QStringLiteral("mentions"));
        model.choosePreference(QStringLiteral("all"));
        waitForSaves();
        // The save of "mentions" fails after "all" has already been chosen, so its "Try later." is
        // dropped. The second save then succeeds, which leaves no message and "all" selected.
        QCOMPARE(model.preferenceError(), QString());
        QCOMPARE(model.preferenceSelection(), QStringLiteral("all"));
    }

    void permissionFollowsTheNotificationService() {
        // Declared first and so destroyed last, after the Fixture, the notifications object and
        // the View that depend on its connection.
        PrivateBus bus;
        if (!bus.connected()) {
            QSKIP("needs dbus-daemon");
        }
        Fixture f;
        DesktopNotifications notifications(bus.connection());
        f.push->setNotifications(&notifications);
        // Not asked yet: the question mark and the button.
        View v(f);
        QVERIFY(v.item);
        auto* model = qobject_cast<SettingsModel*>(v.model());
        model->setMacSelection(QStringLiteral("notifications"));
        // Shown: the refresh finds no service on the bus.
        QVERIFY(waitUntil([&] { return model->authorization() == QLatin1String("denied"); }));
        QCOMPARE(model->permissionTitle(), QStringLiteral("Denied"));
        QCOMPARE(model->permissionSymbol(), QStringLiteral("xmark.circle.fill"));
        QCOMPARE(model->permissionTone(), QStringLiteral("red"));
        QCOMPARE(model->permissionAction(), QString());
        QVERIFY(waitUntil([&] { return v.find("permissionStatusRow"); }));
        QVERIFY(!v.find("allowNotifications"));

        // The user starts a notification service and comes back to the app.
        QVERIFY(bus.startNotificationService());
        // The test emits the state changes itself, since nothing here really moves the app to the
        // background. Going inactive must not trigger a new look at the service, and the short
        // pause gives a wrong refresh time to show.
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        testkit::settle(50);
        QCOMPARE(model->authorization(), QStringLiteral("denied"));
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(waitUntil([&] { return model->authorization() == QLatin1String("authorized"); }));
        QCOMPARE(model->permissionTitle(), QStringLiteral("Allowed"));
        QCOMPARE(model->permissionTone(), QStringLiteral("green"));

        // "Allow Notifications" asks the service: it answers, so it is allowed; without it, denied.
        f.push->setAuthorization(PushAuthorization::notDetermined);
        click(&v.window, waitForItem(&v.window, "allowNotifications"));
        QVERIFY(waitUntil([&] { return model->authorization() == QLatin1String("authorized"); }));
        QVERIFY(waitUntil([&] { return !v.find("allowNotifications"); }));
        // After a grant the service waits a moment for the device token before registering.
        f.clock.advance(1000);
        QVERIFY(waitUntil([&] { return !model->permissionBusy(); }));
        bus.stopNotificationService();
        f.push->setAuthorization(PushAuthorization::notDetermined);
        click(&v.window, waitForItem(&v.window, "allowNotifications"));
        QVERIFY(waitUntil([&] { return model->authorization() == QLatin1String("denied"); }));
        // The notifications object is destroyed before the Fixture, so the push service has to let
        // go of its pointer while the object still exists.
        f.push->setNotifications(nullptr);
    }

    void statusRowForEveryAuthorization_data() {
        QTest::addColumn<int>("authorization");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("explanation");
        // Of the five states, only this one has an action, "allow". Provisional gets the same row
        // as authorized, whereas ephemeral is shown as unknown and not as allowed.
        QTest::newRow("not determined") << int(PushAuthorization::notDetermined) << "Not asked"
                                        << "questionmark.circle"
                                        << "muted"
                                        << "allow"
                                        << "Pallix has not asked for notification access on this computer.";
        QTest::newRow("denied") << int(PushAuthorization::denied) << "Denied"
                                << "xmark.circle.fill"
                                << "red"
                                << ""
                                << "Notifications are turned off for Pallix in system settings.";
        QTest::newRow("authorized") << int(PushAuthorization::authorized) << "Allowed"
                                    << "checkmark.circle.fill"
                                    << "green"
                                    << ""
                                    << "The desktop can show notifications from Pallix.";
        QTest::newRow("provisional") << int(PushAuthorization::provisional) << "Allowed"
                                     << "checkmark.circle.fill"
                                     << "green"
                                     << ""
                                     << "The desktop can show notifications from Pallix.";
        QTest::newRow("ephemeral") << int(PushAuthorization::ephemeral) << "Unknown"
                                   << "questionmark.circle"
                                   << "muted"
                                   << ""
                                   << "The current desktop notification permission is unavailable.";
    }
    void statusRowForEveryAuthorization() {
        QFETCH(int, authorization);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(QString, tone);
        QFETCH(QString, action);
        QFETCH(QString, explanation);
        Fixture f;
        SettingsModel model;
        model.setPush(f.push.get());
        // Set after the model was attached, so the texts must follow the service's current state
        // and not one remembered from setPush(). No notification service is involved; this checks
        // just the step from state to texts.
        f.push->setAuthorization(PushAuthorization(authorization));
        QCOMPARE(model.permissionTitle(), title);
        QCOMPARE(model.permissionSymbol(), symbol);
        QCOMPARE(model.permissionTone(), tone);
        QCOMPARE(model.permissionAction(), action);
        QCOMPARE(model.permissionExplanation(), explanation);
    }

    void detailsOnADesktopWithoutRemotePush() {
        // No push device here: the level is this device's own while notifications are allowed.
        PrivateBus bus;
        if (!bus.connected()) {
            QSKIP("needs dbus-daemon");
        }
        // Started before the page is shown, so the page's first refresh already finds the service
        // and the state becomes authorized without a click on the button.
        QVERIFY(bus.startNotificationService());
        Fixture f;
        DesktopNotifications notifications(bus.connection());
        f.push->setNotifications(&notifications);
        View v(f);
        QVERIFY(v.item);
        auto* model = qobject_cast<SettingsModel*>(v.model());
        model->setMacSelection(QStringLiteral("notifications"));
        QVERIFY(waitUntil([&] { return model->authorization() == QLatin1String("authorized"); }));
        QQuickItem* picker = nullptr;
        QVERIFY(waitUntil([&] { return (picker = v.find("detailLevelPicker")); }));
        QCOMPARE(picker->property("currentIndex").toInt(), 0);
        QMetaObject::invokeMethod(picker, "picked", Q_ARG(int, 1));
        QVERIFY(waitUntil([&] { return picker->property("currentIndex").toInt() == 1; }));
        QVERIFY(picker->isEnabled());
        QVERIFY(!v.find("detailLevelError"));
        // The choice stays on this computer: nothing is posted to the Space, and row 1 is found in
        // the local settings as "informational".
        QVERIFY(f.api("POST", "/devices").isEmpty());
        QCOMPARE(PushService::detailLevel(*f.accounts->account(), f.settings.get()),
                 QStringLiteral("informational"));

        // Not allowed: refused with the page's reason, the picker stays where it was.
        bus.stopNotificationService();
        // Stopping the service does not by itself change the model's state. Becoming active makes
        // it look again, and it then finds no service.
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(waitUntil([&] { return model->authorization() == QLatin1String("denied"); }));
        QMetaObject::invokeMethod(picker, "picked", Q_ARG(int, 0));
        QQuickItem* error = nullptr;
        QVERIFY(waitUntil([&] { return (error = v.find("detailLevelError")); }));
        QCOMPARE(error->property("text").toString(), QString::fromLatin1(PushService::detailUnavailable));
        QCOMPARE(picker->property("currentIndex").toInt(), 1);
        f.push->setNotifications(nullptr);
    }

    void deviceRowOnlyWithAPushDevice() {
        {
            Fixture f;
            View v(f);
            QVERIFY(v.item);
            v.model()->setProperty("macSelection", QStringLiteral("notifications"));
            // This row shows that the page has been built. Without waiting for it, the missing
            // device row could just mean that the page is still loading.
            QVERIFY(waitUntil([&] { return v.find("permissionStatusRow"); }));
            QVERIFY(!v.find("deviceRow"));
        }
        // The first Fixture and View ended with the block above, so the two setups do not run side
        // by side. This one has a device identifier, and the row must appear.
        Fixture f(QStringLiteral("pd-2f8c41d0"));
        View v(f);
        QVERIFY(v.item);
        v.model()->setProperty("macSelection", QStringLiteral("notifications"));
        QQuickItem* device = nullptr;
        QVERIFY(waitUntil([&] { return (device = v.find("deviceID")); }));
        QCOMPARE(device->property("text").toString(), QStringLiteral("pd-2f8c41d0"));
        // The identifier can be selected for copying but not edited.
        QVERIFY(device->property("readOnly").toBool());
        QVERIFY(device->property("selectByMouse").toBool());
    }
};

QTEST_MAIN(SettingsNotificationsTest)
#include "tst_notifications.moc"
