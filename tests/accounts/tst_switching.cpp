/*
 * Drives AccountStore through switches, removals and sign-outs against a Space on loopback, then
 * checks what is left in memory, settings, keychain and the snapshot cache. A test stores accounts
 * and tokens first, makes the store after that and lets it restore, so that the store finds them.
 * Restoring Ann already costs one "/auth/me" and one "/server", and later request counts include
 * both. Replies for a switch are scripted only after the restore, which would otherwise use them
 * up.
 */
#include "accounts/AccountStore.h"

#include "ClientRoutes.h"
#include "StoreFixture.h"
#include "TestKit.h"
#include "TestSpace.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>

using namespace pallix;
using testspace::Reply;

namespace {

// Every keychain key the program keeps for one account.
QStringList accountKeys(const QString& id) {
    // fillLocalData plants these keys and verifyNothingLeftOf looks for them, so a new kind of key
    // has to be added here or its removal goes unchecked.
    return {"access." + id,       "refresh." + id,          "pushreg." + id,      "pushbinding." + id,
            "pushreg-voip." + id, "pushbinding-voip." + id, "message-cache." + id};
}

} // namespace

class TestSwitching : public QObject {
    Q_OBJECT
private slots:
    void init();
    void aSwitchRunsTheWholeSequence();
    void oneSwitchAtATime();
    void switchOutcomes_data();
    void switchOutcomes();
    void aRemovalDuringTheSwitchDropsItsAnswer();
    void callSupportDoesNotCarryOver();
    void removingAnotherAccount();
    void removingTheActiveAccountActivatesTheFirstLeft();
    void signingOutOfTheLastAccount();
    void nothingToSignOutOrRemove();

private:
    // init replaces both before a test, while the stores are locals of the tests, so no store
    // outlives the world it was made from.
    std::unique_ptr<testspace::TestSpace> m_space;
    std::unique_ptr<fixture::StoreWorld> m_world;
    StoredAccount m_ann;
    StoredAccount m_bo;
    StoredAccount m_cy;

    // Counts from the start of the test, since init makes a new Space and nothing here clears its
    // log. The path is given without the API prefix.
    int requests(const QByteArray& method, const QString& path) const {
        return int(
            m_space->requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + path).size());
    }
    // Tokens are given to all three accounts, even those not in the list, so the keychain can hold
    // tokens of an account the store doesn't know. The number follows the user: "a2" is Bo's
    // access token, which is how the tests tell whose client they hold.
    void signInAll(const QList<StoredAccount>& accounts, const QString& active) {
        m_world->remember(accounts, active);
        m_world->giveTokens(m_ann.id, "a1", "r1");
        m_world->giveTokens(m_bo.id, "a2", "r2");
        m_world->giveTokens(m_cy.id, "a3", "r3");
    }
    // Every item of the account, and a snapshot holding its user.
    void fillLocalData(const StoredAccount& account) {
        for (const QString& key : accountKeys(account.id)) {
            // Tokens from signInAll are kept; only the missing keys get a filler value.
            if (!m_world->keychain.items.contains(key)) {
                m_world->keychain.items.insert(key, "value-" + key);
            }
        }
        const QByteArray key(32, 'k');
        // The loop's filler is not a usable key, so it is replaced by the Base64 form of the same
        // 32 bytes that save gets below. With two different keys the store could not read the
        // snapshot back.
        m_world->keychain.items.insert(Keychain::messageCacheKey(account.id),
                                       QString::fromLatin1(key.toBase64()));
        CachedConversationState state = fixture::conversation(account.id);
        state.serverURL = account.serverURL;
        state.userID = account.userID;
        state.user = fixture::user(account.userID);
        QVERIFY(testkit::run(m_world->cache->save(state, key)));
        QVERIFY(QFile::exists(m_world->cache->filePath(account.id)));
    }
    // By default a failing QVERIFY returns from this helper only. The test is marked as failed,
    // but the caller runs on.
    void verifyNothingLeftOf(const StoredAccount& account) {
        for (const QString& key : accountKeys(account.id)) {
            QVERIFY2(!m_world->keychain.items.contains(key), qPrintable(key));
        }
        QVERIFY(!QFile::exists(m_world->cache->filePath(account.id)));
    }
    // The seed sets require_mfa to true and the length to 500, so false and 16000 show that the
    // values of the earlier session were dropped.
    void verifyDefaultCapabilities(const AccountStore& store) {
        QVERIFY(!store.requireMfa());
        QVERIFY(!store.supportsCommands());
        QVERIFY(store.commands().isEmpty());
        QCOMPARE(store.messageMaxLength(), 16000);
        QVERIFY(store.messageEditingEnabled());
        QVERIFY(store.messageDeletingEnabled());
        QCOMPARE(store.messageEditWindowSeconds(), std::nullopt);
        QCOMPARE(store.serverProductVersion(), std::nullopt);
    }
};

void TestSwitching::init() {
    m_space = std::make_unique<testspace::TestSpace>();
    // listen returns 0 when it gets no port. It has to come before baseUrl, whose result is stored
    // in each account below.
    QVERIFY(m_space->listen() != 0);
    m_space->loadSeed(fixture::spaceSeed(3, QJsonObject{{"server_id", "testspace"},
                                                        {"require_mfa", true},
                                                        {"message_max_length", 500},
                                                        {"capabilities", QJsonObject{{"calls", true}}}}));
    m_world = std::make_unique<fixture::StoreWorld>();
    const QString url = m_space->baseUrl().toString();
    // All three accounts share one address, so it is the token sent that tells them apart.
    m_ann = fixture::account("u1", url, "aaaaaaaa");
    m_bo = fixture::account("u2", url, "bbbbbbbb");
    m_cy = fixture::account("u3", url, "cccccccc");
}

void TestSwitching::aSwitchRunsTheWholeSequence() {
    signInAll({m_ann, m_bo}, m_ann.id);
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    QCOMPARE(store->messageMaxLength(), 500);
    // Planted so that the check after the switch shows a success clearing an old error.
    store->setLastError(QString("old"));

    QVERIFY(testkit::run(store->switchAccount(m_bo.id)));
    QCOMPARE(store->account()->id, m_bo.id);
    QCOMPARE(store->user()->id, QString("u2"));
    QCOMPARE(store->client()->accessToken(), std::optional<QString>("a2"));
    // One from the restore and one from the switch: the capabilities are fetched again although
    // both accounts are on the same Space, and the 500 below comes from that second answer.
    QCOMPARE(requests("GET", "/server"), 2);
    QCOMPARE(store->messageMaxLength(), 500);
    QVERIFY(!store->lastError());
    QVERIFY(!store->isSwitchingAccount());

    // Switching to the account already active runs it all again.
    QVERIFY(testkit::run(store->switchAccount(m_bo.id)));
    // The restore, the first switch and this one make three, so switching to the active account is
    // not cut short.
    QCOMPARE(requests("GET", "/auth/me"), 3);
    QCOMPARE(store->user()->id, QString("u2"));

    // An unknown id answers false and leaves the active account as it was.
    QVERIFY(!testkit::run(store->switchAccount("nobody@testspace")));
    QCOMPARE(store->account()->id, m_bo.id);
}

void TestSwitching::oneSwitchAtATime() {
    signInAll({m_ann, m_bo}, m_ann.id);
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    // The answer is held back for 300 ms, so the checks between starting and awaiting the switch
    // see its middle state.
    m_space->scriptApi("GET", "/auth/me", Reply::json(testspace::userRecord("u2", "u2-name")).after(300));

    // The switch runs up to its first wait inside this call. The checks below rely on that, as
    // they look at its effects before the event loop has run.
    auto first = store->switchAccount(m_bo.id);
    QVERIFY(store->isSwitchingAccount());
    // Stored before the Space has answered: a restart now comes back with Bo.
    QCOMPARE(m_world->settings->value(AccountStore::activeAccountKey).toString(), m_bo.id);
    QCOMPARE(store->account()->id, m_bo.id);
    QVERIFY(!store->user());
    verifyDefaultCapabilities(*store);

    // A second switch is refused while the first one runs, not queued: Bo is still active after
    // both have ended.
    QVERIFY(!testkit::run(store->switchAccount(m_ann.id)));
    QCOMPARE(store->account()->id, m_bo.id);
    QVERIFY(testkit::run(std::move(first)));
    QCOMPARE(store->account()->id, m_bo.id);
    QCOMPARE(store->user()->id, QString("u2"));
    QVERIFY(!store->isSwitchingAccount());
}

// The answer column is what switchAccount returns. Offline, a snapshot that can supply the user is
// enough for true. After a 403 Bo stays active but shows no user, although a snapshot exists.
// After a 401 Ann becomes active again without her user being loaded, hence "u1" and false.
void TestSwitching::switchOutcomes_data() {
    QTest::addColumn<QString>("failure"); // "offline", "403", "401"
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("activeAfter"); // user id of the active account
    QTest::addColumn<bool>("userShown");
    QTest::addColumn<QString>("message");
    const QString offline = AccountStore::reconnectFallback;
    QTest::newRow("offline with a snapshot") << "offline" << true << true << "u2" << true << offline;
    QTest::newRow("offline without a snapshot") << "offline" << false << false << "u2" << false << offline;
    QTest::newRow("forbidden") << "403" << true << false << "u2" << false << "You may not use this Space.";
    QTest::newRow("rejected sign-in") << "401" << true << false << "u1" << false << "Your session has ended.";
}

void TestSwitching::switchOutcomes() {
    QFETCH(QString, failure);
    QFETCH(bool, snapshot);
    QFETCH(bool, answer);
    QFETCH(QString, activeAfter);
    QFETCH(bool, userShown);
    QFETCH(QString, message);
    if (failure == "offline") {
        // Changed before signInAll and fillLocalData, so the remembered account and the snapshot
        // both carry the dead address. Ann keeps the running Space and restores normally.
        m_bo.serverURL = "http://127.0.0.1:1"; // nothing listens there
    }
    signInAll({m_ann, m_bo}, m_ann.id);
    if (snapshot) {
        fillLocalData(m_bo);
        m_world->giveTokens(m_bo.id, "a2", "r2");
    }
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    if (failure == "403") {
        m_space->scriptApi("GET", "/auth/me", Reply::error(403, "forbidden", message));
    } else if (failure == "401") {
        // Refused before and after the client's one refresh.
        m_space->scriptApi("GET", "/auth/me", Reply::error(401, "unauthorized", message), 2);
    }

    QCOMPARE(testkit::run(store->switchAccount(m_bo.id)), answer);
    QCOMPARE(store->account()->userID, activeAfter);
    QCOMPARE(store->user().has_value(), userShown);
    if (userShown) {
        QCOMPARE(store->user()->id, QString("u2"));
    }
    // The row that answers true leaves an error as well: showing the user from the snapshot does
    // not hide that the Space was out of reach.
    QCOMPARE(store->lastError(), std::optional<QString>(message));
    QVERIFY(!store->isSwitchingAccount());
    // This holds in the 401 row too, where Ann is active again: her earlier capabilities don't
    // come back until a switch has fetched them.
    verifyDefaultCapabilities(*store);

    if (failure == "403") {
        // Local data goes, the account and its tokens stay.
        QVERIFY(!QFile::exists(m_world->cache->filePath(m_bo.id)));
        QVERIFY(!m_world->keychain.items.contains(Keychain::messageCacheKey(m_bo.id)));
        QVERIFY(m_world->keychain.items.contains(Keychain::refreshKey(m_bo.id)));
        QCOMPARE(store->signedInAccounts().size(), 2);
    } else if (failure == "401") {
        // A refused sign-in removes the account with its keys and snapshot, and the client already
        // carries Ann's token.
        verifyNothingLeftOf(m_bo);
        QCOMPARE(store->signedInAccounts().size(), 1);
        QCOMPARE(store->client()->accessToken(), std::optional<QString>("a1"));
    } else {
        QCOMPARE(store->signedInAccounts().size(), 2);
        QCOMPARE(m_world->settings->value(AccountStore::activeAccountKey).toString(), m_bo.id);
    }
}

void TestSwitching::aRemovalDuringTheSwitchDropsItsAnswer() {
    signInAll({m_ann, m_bo}, m_ann.id);
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    m_space->scriptApi("GET", "/auth/me", Reply::json(testspace::userRecord("u2", "u2-name")).after(300));
    auto switching = store->switchAccount(m_bo.id);
    // The first "/auth/me" was the restore's. Waiting for the second makes sure the removal starts
    // after the switch has asked and before the 300 ms answer is back.
    QVERIFY(testkit::waitUntil([&] { return requests("GET", "/auth/me") == 2; }));
    // True, because Bo became the active account as soon as his switch began, so removing him
    // changes the active account.
    QVERIFY(testkit::run(store->removeAccount(m_bo.id)));
    QVERIFY(!testkit::run(std::move(switching)));
    QCOMPARE(store->account()->id, m_ann.id);
    QVERIFY(!store->user()); // left for the caller's own switch
    QVERIFY(!store->isSwitchingAccount());
}

void TestSwitching::callSupportDoesNotCarryOver() {
    signInAll({m_ann, m_bo}, m_ann.id);
    auto store = m_world->makeStore();
    fixture::RecordingCallManager calls;
    store->setCallManager(&calls);
    testkit::run(store->ensureRestored());
    // Shows that the restore passed the seed's "calls" on. Otherwise the false below might just be
    // the recorder's starting value.
    QVERIFY(calls.supportsCalls);

    // Bo's Space does not say what it supports.
    m_space->scriptApi("GET", "/server", Reply::error(500, "broken", "Down."));
    // A failing "/server" does not fail the switch; the capabilities just stay at their defaults.
    QVERIFY(testkit::run(store->switchAccount(m_bo.id)));
    QVERIFY(!calls.supportsCalls);
    QVERIFY(!store->requireMfa());
}

void TestSwitching::removingAnotherAccount() {
    signInAll({m_ann, m_bo}, m_ann.id);
    fillLocalData(m_bo);
    fillLocalData(m_ann);
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    const User ann = *store->user();

    // Bo's background client, which still refreshes after the removal.
    const std::shared_ptr<PallixClient> background = testkit::run(store->client(m_bo.id));
    QVERIFY(store->hasBackgroundClient(m_bo.id));

    // False means that the active account stayed the same, so the caller has no switch to
    // complete.
    QVERIFY(!testkit::run(store->removeAccount(m_bo.id)));
    verifyNothingLeftOf(m_bo);
    QVERIFY(!store->hasBackgroundClient(m_bo.id));
    QCOMPARE(store->signedInAccounts().size(), 1);
    QCOMPARE(store->account()->id, m_ann.id);
    QCOMPARE(store->user(), std::optional<User>(ann));
    QCOMPARE(store->client()->accessToken(), std::optional<QString>("a1"));
    // Ann keeps everything.
    for (const QString& key : accountKeys(m_ann.id)) {
        QVERIFY2(m_world->keychain.items.contains(key), qPrintable(key));
    }
    QVERIFY(QFile::exists(m_world->cache->filePath(m_ann.id)));

    // A rotation the dropped client reports later writes nothing.
    testkit::run(background->refreshTokens());
    QVERIFY(background->accessToken());
    // Both entries went with the removal. If the store still listened to this client, the rotated
    // pair would bring them back for an account no longer listed.
    QVERIFY(!m_world->keychain.items.contains(Keychain::accessKey(m_bo.id)));
    QVERIFY(!m_world->keychain.items.contains(Keychain::refreshKey(m_bo.id)));
}

void TestSwitching::removingTheActiveAccountActivatesTheFirstLeft() {
    // With three accounts there is a choice to make: Bo comes before Cy in the list, so "a2" is
    // expected and not "a3".
    signInAll({m_ann, m_bo, m_cy}, m_ann.id);
    fillLocalData(m_ann);
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    // Makes sure Ann's value is in force first, so the default afterwards is a change.
    QVERIFY(store->requireMfa());

    QVERIFY(testkit::run(store->removeAccount(m_ann.id)));
    verifyNothingLeftOf(m_ann);
    QCOMPARE(store->account()->id, m_bo.id);
    QVERIFY(!store->user()); // the caller completes the change with a switch
    verifyDefaultCapabilities(*store);
    QCOMPARE(store->client()->accessToken(), std::optional<QString>("a2"));
    QCOMPARE(m_world->settings->value(AccountStore::activeAccountKey).toString(), m_bo.id);
    QCOMPARE(store->signedInAccounts().size(), 2);
}

void TestSwitching::signingOutOfTheLastAccount() {
    signInAll({m_ann}, m_ann.id);
    fillLocalData(m_ann);
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());

    testkit::run(store->signOut());
    verifyNothingLeftOf(m_ann);
    // Bo's and Cy's tokens are still in the keychain, so it can't be compared with empty.
    // Filtering by Ann's id also finds keys that accountKeys doesn't list.
    QVERIFY(m_world->keychain.items.keys().filter(m_ann.id).isEmpty());
    QVERIFY(!store->account());
    QVERIFY(!store->user());
    QVERIFY(store->signedInAccounts().isEmpty());
    QVERIFY(!m_world->settings->contains(AccountStore::activeAccountKey));
    // The store still has a client when no account is left; it points at the placeholder address
    // and holds no tokens.
    QCOMPARE(store->client()->baseURL(), placeholderServerURL());
    QVERIFY(!store->client()->accessToken());
    QVERIFY(!store->client()->refreshToken());
    // Nothing is sent to the Space to sign out.
    QCOMPARE(m_space->requests().size(), 2); // the restore's "/auth/me" and "/server"
    // The remembered form values stay.
    QVERIFY(!store->lastServer().isEmpty());
}

void TestSwitching::nothingToSignOutOrRemove() {
    auto store = m_world->makeStore();
    testkit::run(store->signOut());
    QVERIFY(m_space->requests().isEmpty());

    signInAll({m_ann}, m_ann.id);
    // A new store, because the account was remembered after the first one was made. No restore is
    // awaited here, and the list still holds the account.
    auto signedIn = m_world->makeStore();
    QVERIFY(!testkit::run(signedIn->removeAccount("nobody@testspace")));
    QCOMPARE(signedIn->signedInAccounts().size(), 1);
    QVERIFY(m_world->keychain.items.contains(Keychain::accessKey(m_ann.id)));
}

// The tests need an event loop for network replies but no window system, so the guiless main is
// enough.
QTEST_GUILESS_MAIN(TestSwitching)
#include "tst_switching.moc"
