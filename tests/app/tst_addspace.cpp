// "Add space" for a Space that is already signed in, against the demo Space on loopback: signing in
// again with the same login refreshes that account (one record, new tokens) and its home comes
// back with its rooms, and stays there through a refresh and the next start.
#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "app/qml/LoginModel.h"
#include "rooms/SpacesPanel.h"
#include "store/Store.h"
#include "support/Async.h"

#include "TestKit.h"
#include "TestSpace.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace pallix;
using testspace::TestSpace;

namespace {

struct Keys {
    QMap<QString, QString> items;

    CredentialStore store() {
        return CredentialStore{
            [this](const QString& key) -> std::optional<QString> {
                return items.contains(key) ? std::optional<QString>(items.value(key)) : std::nullopt;
            },
            [this](const QString& key, const QString& value) {
                items.insert(key, value);
                return true;
            },
            [this](const QString& key) { items.remove(key); },
            {},
        };
    }
};

// Signs in through the sign-in screen's model, as typed, and waits for the whole submission.
bool signIn(PallixApp& app, const QString& server, const QString& password) {
    LoginModel login(app);
    login.restoreLastSignIn();
    login.setTexts(server.isEmpty() ? login.server() : server, login.property("login").toString(), password);
    QSignalSpy finished(&login, &LoginModel::submissionFinished);
    login.submit();
    return finished.wait(20'000);
}

// The rooms with what the home lists them by: the user's own membership and its star.
QStringList roomIDs(const PallixStore& store) {
    QStringList ids;
    for (const Room& room : store.rooms()) {
        ids << room.id + (room.my_membership ? (room.my_membership->starred ? " starred" : " member") : "");
    }
    ids.sort();
    return ids;
}

} // namespace

class AddSpaceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        testkit::useSettingsIn(m_dir.path());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    }

    void theSameSpaceAndLoginAgain() {
        TestSpace space;
        QVERIFY(space.loadSeedFile(testkit::sourceDir() + QStringLiteral("/tools/testspace/seed/demo.json")));
        QVERIFY(space.listen() != 0);
        QSettings().clear();
        Keys keys;
        QStringList rooms;
        QString accountID;
        {
            PallixApp app(keys.store());
            RootModel root(app);
            app.store().setRealtimeActive(true);
            testkit::run(app.accounts().ensureRestored());
            QSettings().setValue(QLatin1String(AccountStore::lastLoginKey), QStringLiteral("demo"));
            QVERIFY(signIn(app, space.baseUrl().toString(), QStringLiteral("pallix-demo")));
            PallixStore& store = app.store();
            QVERIFY(testkit::waitUntil([&] { return !store.rooms().isEmpty() && !store.isBootstrapping(); }));
            rooms = roomIDs(store);
            accountID = app.accounts().account()->id;
            const QString firstToken = keys.items.value(Keychain::accessKey(accountID));
            // Let the snapshot of the first session reach the disk, as it does in a run.
            testkit::settle(1500);

            // "Add space", filled in with the same Space and login.
            SpacesPanel panel;
            panel.setAccounts(&app.accounts());
            panel.setStore(&store);
            panel.setPush(&app.push());
            panel.addSpace();
            QCOMPARE(root.content(), QStringLiteral("signIn"));
            QVERIFY(signIn(app, QString(), QStringLiteral("pallix-demo")));

            QCOMPARE(root.content(), QStringLiteral("main"));
            QCOMPARE(app.accounts().signedInAccounts().size(), 1);
            QCOMPARE(app.accounts().account()->id, accountID);
            QVERIFY(keys.items.value(Keychain::accessKey(accountID)) != firstToken);
            QVERIFY(testkit::waitUntil([&] { return !store.isBootstrapping(); }));
            QCOMPARE(roomIDs(store), rooms);
            // A refresh asks the Space again and keeps them.
            testkit::run(store.syncNow());
            QCOMPARE(roomIDs(store), rooms);
            testkit::settle(1500);
        }
        // The next start shows them too.
        PallixApp app(keys.store());
        RootModel root(app);
        testkit::run(app.startupTask());
        QCOMPARE(root.content(), QStringLiteral("main"));
        QVERIFY(testkit::waitUntil([&] { return !app.store().isBootstrapping(); }));
        QCOMPARE(roomIDs(app.store()), rooms);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(AddSpaceTest)
#include "tst_addspace.moc"
