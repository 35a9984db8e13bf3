// Following a link into another signed-in Space, with two Spaces on loopback: the old Space's
// rooms, socket and tasks are gone before the client points at the new one, and a failed switch
// leaves an empty store rather than the old Space's.
#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "model/Json.h"
#include "store/Store.h"
#include "support/Async.h"

#include "ClientRoutes.h"
#include "StoreRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace pallix;
using testspace::Reply;
using testspace::TestSpace;

namespace {

// A keychain in memory. The callbacks from store() capture this object, so it must neither move
// nor go away while an app uses them; the test therefore keeps it on the heap and resets the app
// first.
struct Keys {
    QMap<QString, QString> items;
    // Reading one of these keys throws, which differs from a key missing in items: that one reads
    // as nullopt, as if nothing had been stored.
    QSet<QString> failing;

    CredentialStore store() {
        return CredentialStore{
            [this](const QString& key) -> std::optional<QString> {
                if (failing.contains(key)) {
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

// A Space with one user and its rooms; the user's socket tokens are "sock-<user>".
std::unique_ptr<TestSpace> makeSpace(const QString& user, const QString& token, const QStringList& rooms,
                                     qint64 cursor) {
    auto space = std::make_unique<TestSpace>();
    if (space->listen() == 0) {
        // Null tells init that the Space got no port.
        return nullptr;
    }
    QJsonArray roomRecords;
    for (const QString& id : rooms) {
        roomRecords.append(testspace::makeRoom(id, QStringLiteral("channel"), id, 1));
    }
    space->loadSeed(QJsonObject{
        {"server", QJsonObject{{"server_id", "space-" + user}}},
        {"accounts", QJsonArray{QJsonObject{{"user", testspace::userRecord(user, user)},
                                            {"access_token", token},
                                            {"refresh_token", "refresh-" + token}}}},
        {"rooms", roomRecords},
        {"cursor", cursor},
    });
    return space;
}

StoredAccount storedAccount(const QString& user, const TestSpace& space, const QString& hint) {
    StoredAccount account;
    // The port is part of the id, which gives ids such as "ann@40123" and keeps the keychain keys
    // of the two accounts apart.
    account.id = user + QStringLiteral("@") + QString::number(space.port());
    account.serverURL = space.baseUrl().toString();
    // The same text that makeSpace seeds as "server_id".
    account.serverID = QStringLiteral("space-") + user;
    account.username = user;
    account.userID = user;
    account.hint = hint;
    account.deviceID = QStringLiteral("5b8f3c1e-0000-4000-8000-000000000002");
    return account;
}

// Keeps the order of the store, so comparing the result also checks how the rooms are sorted.
QStringList roomIDs(const QList<Room>& rooms) {
    QStringList ids;
    for (const Room& room : rooms) {
        ids << room.id;
    }
    return ids;
}

} // namespace

class AccountSwitchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        testkit::useSettingsIn(m_dir.path());
        // Together with the settings above, this keeps the data of the test in the temporary
        // directory and out of the user's own. It is set before any app is made.
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    }

    void init() {
        // The settings directory is shared by the whole run, so accounts saved by the previous row
        // have to go first.
        QSettings().clear();
        // Rooms, tokens and cursors differ between the two Spaces, so whatever is carried across
        // can be recognised: "ra1", "ta" and 5 belong to Ann, "rb1", "tb" and 9 to Bo.
        m_ann = makeSpace(QStringLiteral("ann"), QStringLiteral("ta"), {"ra1", "ra2"}, 5);
        m_bo = makeSpace(QStringLiteral("bo"), QStringLiteral("tb"), {"rb1"}, 9);
        QVERIFY(m_ann && m_bo);
        m_annAccount = storedAccount(QStringLiteral("ann"), *m_ann, QStringLiteral("aaaaaaaa"));
        m_boAccount = storedAccount(QStringLiteral("bo"), *m_bo, QStringLiteral("bbbbbbbb"));
        m_keys = std::make_unique<Keys>();
        for (const auto& [account, token] :
             {std::pair{m_annAccount, QStringLiteral("ta")}, std::pair{m_boAccount, QStringLiteral("tb")}}) {
            // These match the tokens seeded in makeSpace, so both accounts count as signed in
            // without a login.
            m_keys->items.insert(Keychain::accessKey(account.id), token);
            m_keys->items.insert(Keychain::refreshKey(account.id), "refresh-" + token);
        }
        m_socketTokensAtAnn.clear();
        // Any token that isn't empty is accepted and noted. One of Bo's would thus be recorded
        // here for verifyNothingCrossed and not merely refused.
        m_ann->setSocketTokenCheck([this](const QString& token) {
            m_socketTokensAtAnn << token;
            return !token.isEmpty();
        });
    }

    void cleanup() {
        // The root model was built on the app, so it goes first. The Spaces go last, after pending
        // events have been handled, so that whatever the app's end leaves in the queue still finds
        // them.
        m_root.reset();
        m_app.reset();
        QCoreApplication::processEvents();
        m_ann.reset();
        m_bo.reset();
    }

    // Every way a switch ends: the old Space's rooms never stay on screen, and what the account
    // store reports reaches the store's alert.
    void linkIntoAnotherSpace_data() {
        // The second column says whether Bo's room is shown at the end. A failed switch mostly
        // leaves Bo active with an empty store; only the 401 row goes back to Ann.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("switches");
        QTest::addColumn<QString>("activeAfter");
        QTest::newRow("switch") << "switch" << true << "bo";
        QTest::newRow("keychain read fails") << "keychain" << false << "bo";
        QTest::newRow("403") << "403" << false << "bo";
        QTest::newRow("offline without cached user") << "offline" << false << "bo";
        QTest::newRow("401 moves on") << "401" << false << "ann";
    }

    void linkIntoAnotherSpace() {
        QFETCH(QString, how);
        QFETCH(bool, switches);
        QFETCH(QString, activeAfter);
        // Comes before the failures are set up, so that the start itself is undisturbed.
        startWithAnnActive();

        if (how == QLatin1String("keychain")) {
            // Bo's token is still stored; only reading it fails.
            m_keys->failing.insert(Keychain::accessKey(m_boAccount.id));
        } else if (how == QLatin1String("403")) {
            m_bo->scriptApi("GET", "/auth/me", Reply::error(403, "forbidden", "This account is suspended."));
        } else if (how == QLatin1String("offline")) {
            m_bo.reset(); // nothing listens at his address any more
        } else if (how == QLatin1String("401")) {
            // The refresh is refused as well, so no new token can rescue the sign-in.
            m_bo->scriptApi("GET", "/auth/me", Reply::error(401, "unauthorized", "Signed out."), -1);
            m_bo->scriptApi("POST", "/auth/refresh", Reply::error(401, "unauthorized", "Signed out."), -1);
        }
        // Drops the requests of the start, so the final check sees only what Ann's Space received
        // once the link was opened.
        m_ann->clearRequests();
        followLinkToBo();

        const AccountStore& accounts = m_app->accounts();
        const PallixStore& store = m_app->store();
        QCOMPARE(accounts.account()->userID, activeAfter);
        QVERIFY(!m_root->pendingDestination());
        if (switches) {
            QCOMPARE(roomIDs(store.rooms()), QStringList{"rb1"});
            QCOMPARE(store.selectedRoomID(), std::optional<QString>("rb1"));
            QVERIFY(!store.lastError());
        } else {
            // Nothing of Ann's Space is left, and the account store's reason is shown.
            QVERIFY(store.rooms().isEmpty());
            QVERIFY(!store.socket());
            QVERIFY(!store.selectedRoomID());
            // Checked on its own, because two empty errors would also compare equal below.
            QVERIFY(accounts.lastError());
            QCOMPARE(store.lastError(), accounts.lastError());
        }
        verifyNothingCrossed();
    }

    // A sync and a socket reconnect of Ann's Space are both waiting for her Space when the link
    // moves to Bo's; while his Space answers slowly, none of her rooms shows and none of her work
    // reaches his Space.
    void switchWithWorkInFlight() {
        startWithAnnActive();
        PallixStore& store = m_app->store();
        const auto annCount = [this](const QByteArray& method, const QString& path) {
            return m_ann->requestsTo(method, QString::fromLatin1(TestSpace::apiPrefix) + path).size();
        };
        // Ann's answers take 3 s and Bo's 1.5 s, so her sync and her reconnect are both still
        // waiting when the switch goes through.
        m_ann->scriptApi("GET", "/sync", Reply::json(QJsonObject{}).after(3000), -1);
        m_ann->scriptApi("POST", "/auth/socket-token", Reply::json(QJsonObject{}).after(3000), -1);
        m_bo->scriptApi("GET", "/auth/me", Reply::json(testspace::userRecord("bo", "bo")).after(1500));
        m_ann->clearRequests();
        // Started without being awaited, as its answer is seconds away.
        detach(store.syncNow(), "sync");
        // Losing the socket makes the store ask for a new socket token, and that request is the
        // reconnect that hangs.
        m_ann->closeAllSockets();
        QVERIFY(testkit::waitUntil(
            [&] { return annCount("GET", "/sync") > 0 && annCount("POST", "/auth/socket-token") > 0; }));

        m_root->openURL(linkToBo());
        // Once Bo's Space has the request, its answer is still 1.5 s away, so the checks below
        // look at the middle of the switch.
        QVERIFY(testkit::waitUntil([&] {
            return !m_bo->requestsTo("GET", QString::fromLatin1(TestSpace::apiPrefix) + "/auth/me").isEmpty();
        }));
        QVERIFY(m_app->accounts().isSwitchingAccount());
        QVERIFY(store.rooms().isEmpty());
        QVERIFY(!store.socket());

        QVERIFY(testkit::waitUntil(
            [&] { return !m_root->pendingDestination() && !m_root->isFollowingDestination(); }));
        QCOMPARE(roomIDs(store.rooms()), QStringList{"rb1"});
        QVERIFY(testkit::waitUntil([&] { return store.isSocketConnected(); }));
        verifyNothingCrossed();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestSpace> m_ann;
    std::unique_ptr<TestSpace> m_bo;
    StoredAccount m_annAccount;
    StoredAccount m_boAccount;
    std::unique_ptr<Keys> m_keys;
    std::unique_ptr<PallixApp> m_app;
    std::unique_ptr<RootModel> m_root;
    QStringList m_socketTokensAtAnn;

    QString linkToBo() const {
        // The address is encoded so that its "://" and port stay inside the query value. The
        // encoded text contains sequences such as "%3A", which a further arg() call would take for
        // a place marker.
        return QStringLiteral("pallix://open?server=%1&room=rb1")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_boAccount.serverURL)));
    }

    void startWithAnnActive() {
        QSettings settings;
        // Both accounts are written in the stored form before the app is made, so that its start
        // finds them and takes Ann as the active one.
        settings.setValue(QLatin1String(AccountStore::accountsKey),
                          QByteArray::fromStdString(
                              json::writeValue(QList<StoredAccount>{m_annAccount, m_boAccount}).dump()));
        settings.setValue(QLatin1String(AccountStore::activeAccountKey), m_annAccount.id);
        settings.sync();
        m_app = std::make_unique<PallixApp>(m_keys->store());
        m_root = std::make_unique<RootModel>(*m_app);
        m_app->store().setRealtimeActive(true);
        testkit::run(m_app->startupTask());
        // Rooms, socket and link handling are all settled before a test goes on, so there is
        // something of Ann's to lose and later changes come from the link.
        QCOMPARE(roomIDs(m_app->store().rooms()), (QStringList{"ra1", "ra2"}));
        QVERIFY(testkit::waitUntil([this] { return m_app->store().isSocketConnected(); }));
        QVERIFY(testkit::waitUntil([this] { return !m_root->isFollowingDestination(); }));
    }

    void followLinkToBo() {
        m_root->openURL(linkToBo());
        // A failed switch meets these conditions too, so every row can use this wait. Looking at
        // the link alone would not be enough: the account switch and the first load of the rooms
        // have to be over as well.
        QVERIFY(testkit::waitUntil([this] {
            return !m_root->pendingDestination() && !m_root->isFollowingDestination() &&
                   !m_app->accounts().isSwitchingAccount() && !m_app->store().isBootstrapping();
        }));
    }

    // Bo's Space never saw Ann's rooms, her cursor or her token; Ann's never saw Bo's tokens.
    void verifyNothingCrossed() {
        // The offline row has already destroyed Bo's Space; only Ann's side is checked then.
        const QList<testspace::Request> atBo = m_bo ? m_bo->requests() : QList<testspace::Request>{};
        for (const testspace::Request& request : atBo) {
            const QString what = request.path() + QLatin1Char('?') + request.query.toString();
            QVERIFY2(!what.contains(QLatin1String("ra1")) && !what.contains(QLatin1String("ra2")),
                     qPrintable(what));
            // A request may come without a token, but one that carries a token must carry Bo's.
            // Ann's "ta" fails here.
            QVERIFY2(request.bearerToken().isEmpty() || request.bearerToken().endsWith(QLatin1String("tb")),
                     qPrintable(what));
            if (request.path().endsWith(QLatin1String("/sync"))) {
                // Bo's rooms have to be loaded from the beginning. A cursor kept from Ann's Space
                // would show up as 5 or more.
                QCOMPARE(request.query.queryItemValue(QStringLiteral("since")), QStringLiteral("0"));
            }
        }
        for (const testspace::Request& request : m_ann->requests()) {
            QVERIFY2(!request.bearerToken().endsWith(QLatin1String("tb")), qPrintable(request.path()));
        }
        // Socket tokens are named after their user, so "sock-bo" here would mean a reconnect to
        // Ann's address with Bo's token. clearRequests doesn't empty this list, so it covers the
        // whole test.
        QVERIFY2(!m_socketTokensAtAnn.contains(QStringLiteral("sock-bo")),
                 qPrintable(m_socketTokensAtAnn.join(',')));
    }
};

QTEST_MAIN(AccountSwitchTest)
#include "tst_accountswitch.moc"
