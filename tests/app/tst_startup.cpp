// Starting with what an earlier run left: a stored account whose sign-in is gone from the keyring,
// and a Space that does not answer. The clock is the test's, so the client's 60 s idle timeout and
// the 3 s reconnect notice pass in no time.
#include "accounts/AccountStore.h"
#include "accounts/Keychain.h"
#include "accounts/LocalMessageCache.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "app/qml/LoginModel.h"
#include "client/ApiError.h"
#include "client/PallixClient.h"
#include "model/Json.h"
#include "store/Store.h"
#include "support/Async.h"
#include "support/Clock.h"

#include "ClientRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace pallix;
using testspace::Reply;
using testspace::TestSpace;

namespace {

struct Keys {
    QMap<QString, QString> items;
    // As the keyring answers while its collection is locked: a stored item cannot be read.
    bool locked = false;

    CredentialStore store() {
        return CredentialStore{
            [this](const QString& key) -> std::optional<QString> {
                if (locked && items.contains(key)) {
                    throw Keychain::ReadError(Keychain::Status::Unavailable);
                }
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

StoredAccount storedAccount(const QString& serverURL) {
    StoredAccount account;
    account.id = QStringLiteral("ann@start-") + QString::number(QRandomGenerator::global()->generate());
    account.serverURL = serverURL;
    account.serverID = QStringLiteral("start");
    account.username = QStringLiteral("ann");
    account.userID = QStringLiteral("ann");
    account.hint = QStringLiteral("aaaaaaaa");
    account.deviceID = QStringLiteral("5b8f3c1e-0000-4000-8000-000000000003");
    return account;
}

// The sentence of the error a request ended with.
template <class T> QString failure(QCoro::Task<T> task) {
    try {
        testkit::run(std::move(task));
    } catch (const PallixAPIError& error) {
        return error.message;
    }
    return QStringLiteral("(no error)");
}

void remember(const StoredAccount& account) {
    QSettings settings;
    settings.clear();
    settings.setValue(QLatin1String(AccountStore::accountsKey),
                      QByteArray::fromStdString(json::writeValue(QList<StoredAccount>{account}).dump()));
    settings.setValue(QLatin1String(AccountStore::activeAccountKey), account.id);
    settings.sync();
}

// The Space holds every request for ten minutes: nothing it would answer arrives during a test.
void holdEveryRequest(TestSpace& space) {
    for (const QByteArray& method : {QByteArray("GET"), QByteArray("POST")}) {
        space.script(method, "/**", Reply::json(QJsonObject{}).after(600'000), -1);
    }
}

// What a signed-in run leaves: the account, its tokens and a snapshot with one room and the user.
bool leaveSignedInWithSnapshot(const StoredAccount& account, Keys& keys) {
    remember(account);
    keys.items.insert(Keychain::accessKey(account.id), QStringLiteral("ta"));
    keys.items.insert(Keychain::refreshKey(account.id), QStringLiteral("tr"));
    const QByteArray key(32, 'k');
    keys.items.insert(Keychain::messageCacheKey(account.id), QString::fromLatin1(key.toBase64()));
    CachedConversationState snapshot;
    snapshot.accountID = account.id;
    snapshot.serverURL = account.serverURL;
    snapshot.userID = account.userID;
    snapshot.user = fromJson<User>(
        Json::parse(QJsonDocument(testspace::userRecord("ann", "ann")).toJson().toStdString()));
    snapshot.rooms = {fromJson<Room>(Json::parse(R"({"id":"r1","kind":"channel","name":"general",
        "slug":"general","visibility":"public","owner_server_id":"start","is_local":true,"is_shared":false,
        "last_sequence":4,"created_at":"2025-12-01T08:00:00Z"})"))};
    snapshot.cursor = 12;
    return testkit::run(LocalMessageCache::shared().save(snapshot, key));
}

// A Space that holds every request, and what a signed-in run left for an account on it.
struct HeldStart {
    TestSpace space;
    StoredAccount account;
    Keys keys;

    bool prepare() {
        if (space.listen() == 0) {
            return false;
        }
        holdEveryRequest(space);
        account = storedAccount(space.baseUrl().toString());
        return leaveSignedInWithSnapshot(account, keys);
    }
};

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        testkit::useSettingsIn(m_dir.path());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    }

    // Whether or not the Space answers, a stored account without tokens comes back as sign-in,
    // filled in with its Space and login, never as an empty main window.
    void tokensGoneFromTheKeyring_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("Space answers") << true;
        QTest::newRow("Space unreachable") << false;
    }
    void tokensGoneFromTheKeyring() {
        QFETCH(bool, reachable);
        auto space = std::make_unique<TestSpace>();
        QVERIFY(space->listen() != 0);
        const StoredAccount account = storedAccount(space->baseUrl().toString());
        if (!reachable) {
            space.reset(); // nothing listens there any more
        }
        remember(account);
        // Another program's choice in the meantime.
        QSettings().setValue(QLatin1String(AccountStore::lastServerKey),
                             QStringLiteral("https://elsewhere.example"));
        Keys keys;
        ManualClock clock;
        PallixApp app(keys.store(), clock);
        RootModel root(app);
        testkit::run(app.startupTask());

        QCOMPARE(root.content(), QStringLiteral("signIn"));
        QVERIFY(app.accounts().signedInAccounts().isEmpty());
        QVERIFY(app.store().rooms().isEmpty());
        LoginModel login(app);
        login.restoreLastSignIn();
        QCOMPARE(login.server(), account.serverURL);
        QCOMPARE(login.property("login").toString(), QStringLiteral("ann"));
        QCOMPARE(login.firstEmptyField(), QStringLiteral("password"));
    }

    // A keyring still locked at start: the account stays, nothing is sent to its Space in its name,
    // whatever asks, and the keyring's own sentence shows. Once it is open, the next start restores.
    void lockedKeyringAsksTheSpaceNothing() {
        TestSpace space;
        QVERIFY(space.loadSeedFile(testkit::sourceDir() + QStringLiteral("/tools/testspace/seed/demo.json")));
        QVERIFY(space.listen() != 0);
        const StoredAccount account = storedAccount(space.baseUrl().toString());
        remember(account);
        Keys keys;
        keys.items.insert(Keychain::accessKey(account.id), QStringLiteral("ta"));
        keys.items.insert(Keychain::refreshKey(account.id), QStringLiteral("tr"));
        keys.locked = true;
        const QString sentence =
            QStringLiteral("Could not access your saved sign-in. Please reopen the app and try again.");
        {
            ManualClock clock;
            PallixApp app(keys.store(), clock);
            RootModel root(app);
            testkit::run(app.startupTask());
            QCOMPARE(root.content(), QStringLiteral("main"));
            QCOMPARE(app.accounts().signedInAccounts().size(), 1);
            QCOMPARE(app.store().lastError(), std::optional<QString>(sentence));
            // What the open window may still ask for: a sync, a feed, a Space image.
            testkit::run(app.store().syncNow());
            QCOMPARE(app.store().syncError(), std::optional<QString>(sentence));
            QCOMPARE(failure(app.accounts().client()->get<User>(QStringLiteral("/overview"))), sentence);
            QCOMPARE(failure(app.accounts().client()->imageData(space.baseUrl().resolved(QUrl("/logo.png")))),
                     sentence);
            QTest::qWait(50);
            QCOMPARE(space.requests().size(), 0);
            // Nothing of the account was given up.
            QCOMPARE(keys.items.value(Keychain::accessKey(account.id)), QStringLiteral("ta"));
            QCOMPARE(keys.items.value(Keychain::refreshKey(account.id)), QStringLiteral("tr"));
        }
        keys.locked = false;
        ManualClock clock;
        PallixApp app(keys.store(), clock);
        testkit::run(app.startupTask());
        const auto asked = space.requestsTo("GET", QString::fromLatin1(TestSpace::apiPrefix) + "/auth/me");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().bearerToken(), QStringLiteral("ta"));
    }

    // A Space that holds every request: the snapshot's rooms show at once, and the offline
    // notices come when the restore, the sync and the socket give up, as their timers say.
    void unreachableSpaceShowsCachedRoomsAndTheNotice() {
        HeldStart held;
        QVERIFY(held.prepare());

        ManualClock clock;
        PallixApp app(held.keys.store(), clock);
        RootModel root(app);
        app.store().setRealtimeActive(true);
        const auto requestsTo = [&held](const char* path) {
            return held.space
                .requestsTo("GET", QString::fromLatin1(TestSpace::apiPrefix) + QLatin1String(path))
                .size();
        };
        bool started = false;
        detach([](PallixApp* a, bool* done) -> QCoro::Task<void> {
            co_await a->startupTask();
            *done = true;
        }(&app, &started));

        // At once: the cached rooms and user, while the Space is asked who is signed in.
        QVERIFY(testkit::waitUntil(
            [&] { return requestsTo("/auth/me") == 1 && root.content() == QStringLiteral("main"); }));
        QCOMPARE(app.store().rooms().size(), 1);
        QVERIFY(app.store().isShowingCachedContent());

        // The restore gives up after the idle timeout; the sync that follows does the same.
        clock.advance(60'000);
        QVERIFY(testkit::waitUntil(
            [&] { return requestsTo("/rooms") == 1; })); // the sync starts with the room list
        QVERIFY(app.accounts().lastError());
        QCOMPARE(app.store().rooms().size(), 1);
        clock.advance(60'000);
        QVERIFY(testkit::waitUntil([&] { return started; }));
        QCOMPARE(app.store().syncError().value_or(QString()),
                 QStringLiteral("Updates could not be loaded. Try again when you are connected."));
        QCOMPARE(app.store().rooms().size(), 1);
        // The socket keeps trying; after 3 s without a connection the reconnect notice shows.
        QVERIFY(app.store().socket());
        clock.advance(3'000);
        QVERIFY(testkit::waitUntil([&] { return app.store().showsReconnectNotice(); }));
        QCOMPARE(app.store().rooms().size(), 1);
    }

    // Closing the app while its sync waits on the Space: the sync stopped as the store goes
    // reaches no view through an app that has already let go of its store.
    void closingWhileTheSyncWaitsEndsQuietly() {
        HeldStart held;
        QVERIFY(held.prepare());

        ManualClock clock;
        auto app = std::make_unique<PallixApp>(held.keys.store(), clock);
        RootModel root(*app);
        detach(app->startupTask(), "start-up");
        QVERIFY(testkit::waitUntil([&] { return root.content() == QStringLiteral("main"); }));
        // The restore gives up after its timeout; the sync then waits on the room list.
        clock.advance(60'000);
        QVERIFY(testkit::waitUntil([&] {
            return app->store().isSyncing() &&
                   !held.space.requestsTo("GET", QString::fromLatin1(TestSpace::apiPrefix) + "/rooms")
                        .isEmpty();
        }));
        app.reset();
        QCOMPARE(root.content(), QStringLiteral("main"));
    }

    // The sign-in is restored while the snapshot is read (its tokens are read before the start has
    // finished reading it), and the main content still comes only with those rooms: never empty
    // first. A snapshot read on the pool may be done before the start awaits it, so its rooms can
    // be in by the time the tokens are read: what is checked is that the start did not wait. The
    // restore takes the tokens the services were made with; here the keychain gives none until the
    // start is under way, so that the restore reads them itself.
    void signInIsRestoredWhileTheSnapshotIsRead() {
        HeldStart held;
        QVERIFY(held.prepare());
        CredentialStore keychain = held.keys.store();
        std::optional<bool> readingWhenTokensRead;
        PallixApp* started = nullptr;
        const auto read = keychain.read;
        keychain.read = [&](const QString& key) {
            if (key == Keychain::accessKey(held.account.id) && !started) {
                throw Keychain::ReadError(Keychain::Status::Unavailable);
            }
            if (key == Keychain::accessKey(held.account.id) && !readingWhenTokensRead) {
                readingWhenTokensRead = started->isReadingSnapshot();
            }
            return read(key);
        };

        ManualClock clock;
        PallixApp app(keychain, clock);
        RootModel root(app);
        started = &app;
        QStringList contents{root.content()};
        QObject::connect(&root, &RootModel::contentChanged, &app, [&] {
            contents << root.content() + (app.store().rooms().isEmpty() ? " without rooms" : "");
        });
        detach(app.startupTask(), "start-up");

        QVERIFY(testkit::waitUntil([&] { return root.content() == QStringLiteral("main"); }));
        QCOMPARE(readingWhenTokensRead, std::optional<bool>(true));
        QCOMPARE(contents, (QStringList{"splash", "main"}));
        QCOMPARE(app.store().rooms().size(), 1);
        QCOMPARE(app.accounts().user()->id, QStringLiteral("ann"));
    }

    // The app closed while a signed-in session still loads: closing cancels the Space's pending
    // answers, and the load that waited on them must end without reaching the app's services.
    void closingWhileTheSessionLoads() {
        TestSpace space;
        QVERIFY(space.loadSeedFile(testkit::sourceDir() + QStringLiteral("/tools/testspace/seed/demo.json")));
        QVERIFY(space.listen() != 0);
        QSettings().clear();
        Keys keys;
        bool loaded = false;
        {
            PallixApp app(keys.store());
            RootModel root(app);
            testkit::run(app.accounts().ensureRestored());
            testkit::run(app.accounts().signIn(space.baseUrl().toString(), QStringLiteral("demo"),
                                               QStringLiteral("pallix-demo")));
            QVERIFY(app.accounts().account());
            space.script("GET", "/**", Reply::json(QJsonObject{}).after(600'000), -1);
            space.clearRequests();
            detach([](PallixApp* a, bool* done) -> QCoro::Task<void> {
                co_await a->loadSignedInSession();
                *done = true;
            }(&app, &loaded));
            QVERIFY(testkit::waitUntil([&] { return !space.requests().isEmpty(); }, 10'000));
            QVERIFY(!loaded);
        }
        // The load ended with the app, without waiting for the Space.
        QVERIFY(loaded);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
