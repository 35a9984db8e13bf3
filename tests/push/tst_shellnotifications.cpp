// The app shell's side of notifications: the clean-up that follows the store's room list, and the
// one line about a push registration that this desktop cannot have.
#include "MemoryKeychain.h"
#include "NotificationStandIn.h"
#include "StoreRoutes.h"
#include "TestKit.h"

#include "app/PallixApp.h"
#include "model/Json.h"
#include "push/DesktopNotifications.h"
#include "push/PushService.h"
#include "store/Store.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace pallix;

namespace {

// Runs the app's own objects without a server and checks two effects of the shell. Events applied
// to the store change its room list, and notifications of a room that is gone are then closed
// through PushService and DesktopNotifications. Failed registrations are printed to standard
// output, which a helper captures by redirecting the descriptor. The settings are moved to a
// temporary directory before the tests run.
SyncEvent syncEvent(const QString& type, const QString& roomID, const QJsonObject& payload) {
    const QJsonObject object = testspace::makeEvent(type, roomID, payload);
    return fromJson<SyncEvent>(
        Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

// The hint has to equal the "account" value in the payload's routing, which is how the
// notification is tied to this account.
StoredAccount account() {
    StoredAccount account;
    account.id = QStringLiteral("a");
    account.serverURL = QStringLiteral("https://a.example");
    account.serverID = QStringLiteral("a");
    account.userID = QStringLiteral("u-ada");
    account.hint = QStringLiteral("aaaaaaaa");
    return account;
}

// What the process writes to its standard output while fn runs.
template <typename Fn> QByteArray standardOutputOf(Fn fn) {
    QTemporaryFile capture;
    if (!capture.open()) {
        return {};
    }
    // Text buffered earlier must reach the real output first, or it would end up in the capture.
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    dup2(capture.handle(), fileno(stdout));
    fn();
    // Pushes what fn printed into the file while the redirection still holds; after the restore it
    // would go to the real output.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    // Duplicated descriptors share one file position, which now stands behind the written text.
    capture.seek(0);
    return capture.readAll();
}

} // namespace

class ShellNotificationsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Qt Test runs this once before the other slots, so no app object is created with the user's
    // real settings.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        testkit::useSettingsIn(m_dir.path());
    }

    void leavingTheLastRoomClosesItsNotifications() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs the test session's bus");
        }
        testkit::MemoryKeychain keychain;
        PallixApp app(keychain.store());
        NotificationStandIn service;
        DesktopNotifications notifications(QDBusConnection::sessionBus(), service.service());
        app.push().setNotifications(&notifications);
        app.push().isApplicationActive = []() { return false; };
        app.accounts().setAccount(account());
        app.store().applyEvents({syncEvent("room.created", "r1",
                                           {{"room", testspace::makeRoom("r1", "channel", "general", 1)}})});
        // The room has to be listed first, so that its deletion is a change from one room to none.
        QCOMPARE(app.store().rooms().size(), 1);

        app.push().receive(
            QVariantMap{{"title", "Mira in #general"},
                        {"body", "Lunch?"},
                        {"r", QVariantMap{{"account", "aaaaaaaa"}, {"room", "r1"}, {"message", "m1"}}}});
        QVERIFY(testkit::waitUntil([&] { return app.push().deliveredNotifications().size() == 1; }));
        const uint shown = service.shown.first().id;

        // The user leaves the room; no room is left.
        app.store().applyEvents({syncEvent("room.deleted", "r1", {{"room_id", "r1"}})});
        // An empty list is the edge case: it must count as a real result and trigger the clean-up,
        // not pass for a list not yet loaded.
        QVERIFY(app.store().rooms().isEmpty());
        QVERIFY(testkit::waitUntil([&] { return service.closed.contains(shown); }));
        QVERIFY(app.push().deliveredNotifications().isEmpty());
        // notifications was declared after app and is destroyed before it, so app has to let go of
        // the pointer here.
        app.push().setNotifications(nullptr);
    }

    // Repeats of push_unavailable are printed once, while another reason still gets its line
    // afterwards. The comparison is exact, so any extra output would fail it.
    void unavailablePushIsReportedOnce() {
        AppDelegate delegate;
        const QByteArray printed = standardOutputOf([&] {
            for (int i = 0; i < 3; ++i) {
                delegate.didFailToRegisterForRemoteNotifications(QStringLiteral("push_unavailable"));
            }
            delegate.didFailToRegisterForRemoteNotifications(QStringLiteral("gateway refused"));
        });
        QCOMPARE(printed, QByteArray("Push registration failed: push_unavailable\n"
                                     "Push registration failed: gateway refused\n"));
    }
};

QTEST_MAIN(ShellNotificationsTest)
#include "tst_shellnotifications.moc"
