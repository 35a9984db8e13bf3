// The store's sign-out and Space removal going through the real account store.
#include "accounts/AccountStore.h"
#include "store/AccountStoreLink.h"
#include "store/Store.h"

#include "ClientRoutes.h"
#include "StoreFixture.h"
#include "TestKit.h"
#include "TestSpace.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>

using namespace pallix;

namespace {} // namespace

// Two accounts share one test server, Ann active and Bo next in line. Both tests take Ann away
// through the store, then check that her data is gone and that Bo's account has become active.
class TestStoreLink : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void signOutLeavesNothingOfTheAccount();
    void removingTheActiveSpaceLoadsTheNextOneEvenOffline();

private:
    std::unique_ptr<testspace::TestSpace> m_space;
    std::unique_ptr<fixture::StoreWorld> m_world;
    ManualClock m_clock;
    StoredAccount m_ann;
    StoredAccount m_bo;
    // The link refers to the account store, and the store to the link. Declared in this order,
    // they are destroyed in reverse, each user before what it uses.
    std::unique_ptr<AccountStore> m_accounts;
    std::unique_ptr<AccountStoreLink> m_link;
    std::unique_ptr<PallixStore> m_store;

    // Puts keychain items and snapshot in place before the account store is made, because
    // restoring reads what is already there. Changes to m_ann or m_bo must therefore come before
    // this call.
    void start() {
        m_world->remember({m_ann, m_bo}, m_ann.id);
        m_world->giveTokens(m_ann.id, "a1", "r1");
        m_world->giveTokens(m_bo.id, "a2", "r2");
        // Ann's push items and snapshot, as a session leaves them.
        for (const QString prefix : {"pushreg.", "pushbinding.", "pushreg-voip.", "pushbinding-voip."}) {
            m_world->keychain.items.insert(prefix + m_ann.id, "value");
        }
        // The same 32 bytes go into the keychain as Base64 and seal the snapshot below, so the
        // stored key really opens the file.
        const QByteArray key(32, 'k');
        m_world->keychain.items.insert(Keychain::messageCacheKey(m_ann.id),
                                       QString::fromLatin1(key.toBase64()));
        // Server, user ID and user are set to Ann's own, so that the snapshot describes the
        // account it is saved for.
        CachedConversationState state = fixture::conversation(m_ann.id);
        state.serverURL = m_ann.serverURL;
        state.userID = m_ann.userID;
        state.user = fixture::user(m_ann.userID);
        QVERIFY(testkit::run(m_world->cache->save(state, key)));

        m_accounts = m_world->makeStore();
        testkit::run(m_accounts->ensureRestored());
        m_link = std::make_unique<AccountStoreLink>(*m_accounts);
        m_store =
            std::make_unique<PallixStore>(*m_link, m_clock, m_world->cache.get(), m_world->keychain.store());
        testkit::run(m_store->bootstrap());
    }
    void verifyNothingLeftOfAnn() {
        // Matches her ID anywhere in an item's name, so tokens, push items and the cache key are
        // covered whatever their prefix.
        QVERIFY(m_world->keychain.items.keys().filter(m_ann.id).isEmpty());
        QVERIFY(!QFile::exists(m_world->cache->filePath(m_ann.id)));
        QVERIFY(!isSignedIn(m_ann.id));
    }
    bool isSignedIn(const QString& id) const {
        for (const auto& account : m_accounts->signedInAccounts()) {
            if (account.id == id) {
                return true;
            }
        }
        return false;
    }
};

void TestStoreLink::init() {
    m_space = std::make_unique<testspace::TestSpace>();
    // The server must be listening before baseUrl() is read, as both accounts carry that address.
    QVERIFY(m_space->listen() != 0);
    m_space->loadSeed(fixture::spaceSeed(2, {}, QJsonObject{{"cursor", 0}}));
    m_world = std::make_unique<fixture::StoreWorld>();
    const QString url = m_space->baseUrl().toString();
    m_ann = fixture::account("u1", url, "aaaaaaaa");
    m_bo = fixture::account("u2", url, "bbbbbbbb");
}

void TestStoreLink::cleanup() {
    // Users go before what they use: the store, the link, then the account store. Events still
    // queued are then handled while the test world and server exist, since init() replaces those
    // two later.
    m_store.reset();
    m_link.reset();
    m_accounts.reset();
    QCoreApplication::processEvents();
}

void TestStoreLink::signOutLeavesNothingOfTheAccount() {
    start();
    QCOMPARE(m_link->activeAccount()->id, m_ann.id);
    QCOMPARE(m_link->client(), m_accounts->client());

    testkit::run(m_store->signOut(nullptr));
    verifyNothingLeftOfAnn();
    // Bo took over, with his own session, and the store loaded his Space.
    QCOMPARE(m_link->activeAccount()->id, m_bo.id);
    QCOMPARE(m_link->user()->id, QString("u2"));
    // This is the token start() gave to Bo; "a1" here would mean that Ann's session had outlived
    // the switch.
    QCOMPARE(m_accounts->client()->accessToken(), std::optional<QString>("a2"));
    QVERIFY(!m_store->bootstrapFailed());
    // Sign-out clears the items of one account, so Bo's stored token has to survive it.
    QCOMPARE(m_world->keychain.items.value(Keychain::accessKey(m_bo.id)), QString("a2"));

    // Signing out of the last account leaves no account and the placeholder client.
    testkit::run(m_store->signOut(nullptr));
    QVERIFY(!m_link->activeAccount());
    QVERIFY(m_world->keychain.items.keys().filter("@testspace").isEmpty());
    QCOMPARE(m_link->client()->baseURL(), placeholderServerURL());
}

void TestStoreLink::removingTheActiveSpaceLoadsTheNextOneEvenOffline() {
    // Set before start(), which hands a copy of the account to the test world.
    m_bo.serverURL = "http://127.0.0.1:1"; // Bo's Space cannot be reached, and he has no snapshot
    start();
    testkit::run(m_store->removeSpace(*m_link->activeAccount(), nullptr));
    verifyNothingLeftOfAnn();
    QCOMPARE(m_link->activeAccount()->id, m_bo.id);
    // With no server to ask and no snapshot to read, nothing can supply Bo's user, although his
    // account is active.
    QVERIFY(!m_link->user());
    // The store still went on with Bo's Space and reports it as offline.
    QVERIFY(m_store->bootstrapFailed());
    QCOMPARE(m_store->syncError(), std::optional<QString>(PallixStore::offlineText));
}

QTEST_GUILESS_MAIN(TestStoreLink)
#include "tst_storelink.moc"
