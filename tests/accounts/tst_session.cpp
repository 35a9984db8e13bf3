/*
 * Follows a signed-in session through an account store: the restore at start, the cached user
 * shown meanwhile, rejected sign-ins, token rotation, the server's capabilities and the clients of
 * accounts that are not active. A test first writes accounts, tokens and snapshots and then makes
 * the store, which reads its accounts and the active tokens at that moment. Many tests start a
 * task, hold it, and change something before they await it, so the order of statements is often
 * the very thing under test. Results are read from the store, the keychain, the settings and the
 * request log of a local test server.
 */
#include "accounts/AccountStore.h"

#include "ClientRoutes.h"
#include "StoreFixture.h"
#include "TestKit.h"
#include "TestSpace.h"

#include <QFile>
#include <QJsonArray>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

using namespace pallix;
using testspace::Reply;

namespace {} // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void init();
    void restoreIsSharedByEveryCaller();
    void nothingToRestore();
    void cachedUserIsShownBeforeTheSpaceAnswers();
    void cachedUserMustMatchTheAccount_data();
    void cachedUserMustMatchTheAccount();
    void forbiddenDiscardsLocalDataButKeepsTheAccount();
    void rejectedSignInMovesToTheNextAccount();
    void rejectedLastAccountLeavesThePlaceholder();
    void aTokenReadErrorEndsTheRestore();
    void theStartReadsEachKeyOnce();
    void theRestoreTakesTokensChangedSinceTheStoreWasMade();
    void aSwitchDuringTheRequestDropsItsAnswer();
    void rotatedTokensReachTheKeychainRefreshFirst();
    void capabilities_data();
    void capabilities();
    void aCapabilityAnswerForAnotherAccountIsDropped();
    void clientsOfOtherAccounts();
    void activationTakesTokensBackFromTheBackgroundClient();

private:
    std::unique_ptr<testspace::TestSpace> m_space;
    std::unique_ptr<fixture::StoreWorld> m_world;
    // Plain values: nothing is signed in until a test passes them to remember(), mostly through
    // signInBoth().
    StoredAccount m_ann;
    StoredAccount m_bo;

    // Can be called again after init() to give the server other fields, as capabilities() does for
    // each row before it makes a store.
    void seed(QJsonObject server = {}) { m_space->loadSeed(fixture::spaceSeed(2, server)); }
    // Ann (active) and Bo signed in with the Space's current tokens.
    void signInBoth() {
        // Tests that need an expired or spent token call giveTokens() again afterwards, which
        // replaces the pair given here.
        m_world->remember({m_ann, m_bo}, m_ann.id);
        m_world->giveTokens(m_ann.id, "a1", "r1");
        m_world->giveTokens(m_bo.id, "a2", "r2");
    }
    // A snapshot of the account holding its user, sealed with a key in the keychain.
    void writeSnapshot(const StoredAccount& account, const QString& serverURL, const QString& userID) {
        // The same 32 bytes seal the file and go into the keychain as base64, so a store can open
        // the snapshot until a test changes the item. theStartReadsEachKeyOnce() builds this key
        // again for its own load() and has to match it.
        const QByteArray key(32, 's');
        m_world->keychain.items.insert(Keychain::messageCacheKey(account.id),
                                       QString::fromLatin1(key.toBase64()));
        CachedConversationState state = fixture::conversation(account.id);
        // The file is kept under the account's id, while address and user come from the arguments.
        // That lets a test write a snapshot that does not fit its account.
        state.serverURL = serverURL;
        state.userID = userID;
        state.user = fixture::user(userID);
        QVERIFY(testkit::run(m_world->cache->save(state, key)));
    }
    // A request counts once it has arrived, even while its scripted reply is still held back.
    // Tests use this to wait for the middle of a request.
    int requests(const QByteArray& method, const QString& path) const {
        return int(
            m_space->requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + path).size());
    }
};

void TestSession::init() {
    m_space = std::make_unique<testspace::TestSpace>();
    QVERIFY(m_space->listen() != 0);
    seed();
    m_world = std::make_unique<fixture::StoreWorld>();
    const QString url = m_space->baseUrl().toString();
    m_ann = fixture::account("u1", url, "aaaaaaaa");
    m_bo = fixture::account("u2", url, "bbbbbbbb");
}

void TestSession::restoreIsSharedByEveryCaller() {
    signInBoth();
    auto store = m_world->makeStore();
    // Both calls are made before either is awaited, so the second finds the restore under way. One
    // GET for two callers shows that they share it.
    auto first = store->ensureRestored();
    auto second = store->ensureRestored();
    testkit::run(std::move(first));
    testkit::run(std::move(second));
    QCOMPARE(requests("GET", "/auth/me"), 1);
    QVERIFY(!store->isRestoring());
    QCOMPARE(store->user()->id, QStringLiteral("u1"));
    QCOMPARE(requests("GET", "/server"), 1);
    QVERIFY(!store->lastError());

    // Later calls return at once, without a request.
    testkit::run(store->ensureRestored());
    QCOMPARE(requests("GET", "/auth/me"), 1);
}

void TestSession::nothingToRestore() {
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    QVERIFY(!store->isRestoring());
    QVERIFY(m_space->requests().isEmpty());
    // Without an account the client points at the placeholder address rather than at none.
    QCOMPARE(store->client()->baseURL(), placeholderServerURL());
}

void TestSession::cachedUserIsShownBeforeTheSpaceAnswers() {
    signInBoth();
    writeSnapshot(m_ann, m_ann.serverURL, "u1");
    // The delay of 1000 ms opens the window in which the cached user has to end the restoring
    // state by itself; the error that follows must not take that user away again.
    m_space->scriptApi("GET", "/auth/me", Reply::error(500, "broken", "The Space is down.").after(1000));
    auto store = m_world->makeStore();
    auto restore = store->ensureRestored();
    QVERIFY(testkit::waitUntil([&] { return !store->isRestoring(); }));
    QVERIFY(store->user());
    QVERIFY(!store->lastError()); // the Space has not answered yet
    testkit::run(std::move(restore));
    // Any failure but 401 and 403 keeps the cached user and says why.
    QCOMPARE(store->user()->id, QStringLiteral("u1"));
    QCOMPARE(store->lastError(), std::optional<QString>("The Space is down."));
    QCOMPARE(store->signedInAccounts().size(), 2);
}

void TestSession::cachedUserMustMatchTheAccount_data() {
    QTest::addColumn<QString>("snapshotServer"); // "" for the account's own
    QTest::addColumn<QString>("userID");
    QTest::addColumn<QString>("keyText"); // "" for the key the snapshot was sealed with
    QTest::addColumn<bool>("shown");
    QTest::newRow("matching") << ""
                              << "u1"
                              << "" << true;
    QTest::newRow("another Space address") << "https://elsewhere.test"
                                           << "u1"
                                           << "" << false;
    QTest::newRow("another user") << ""
                                  << "u9"
                                  << "" << false;
    // The text is proper base64, but it decodes to 16 bytes and not to the 32 the snapshot was
    // sealed with.
    QTest::newRow("key of 16 bytes") << ""
                                     << "u1" << QString::fromLatin1(QByteArray(16, 's').toBase64()) << false;
}

void TestSession::cachedUserMustMatchTheAccount() {
    QFETCH(QString, snapshotServer);
    QFETCH(QString, userID);
    QFETCH(QString, keyText);
    QFETCH(bool, shown);
    signInBoth();
    writeSnapshot(m_ann, snapshotServer.isEmpty() ? m_ann.serverURL : snapshotServer, userID);
    if (!keyText.isEmpty()) {
        m_world->keychain.items.insert(Keychain::messageCacheKey(m_ann.id), keyText);
    }
    // Notes whether the file exists, not what it holds: "y" for yes, "" for no. The last check
    // then shows that a snapshot that does not fit is ignored, not deleted.
    const QByteArray fileBefore = QFile(m_world->cache->filePath(m_ann.id)).exists() ? QByteArray("y") : "";
    auto store = m_world->makeStore();
    const auto user = testkit::run(store->cachedUser(m_ann));
    QCOMPARE(user.has_value(), shown);
    QCOMPARE(QFile::exists(m_world->cache->filePath(m_ann.id)), !fileBefore.isEmpty());
}

void TestSession::forbiddenDiscardsLocalDataButKeepsTheAccount() {
    signInBoth();
    writeSnapshot(m_ann, m_ann.serverURL, "u1");
    m_space->scriptApi("GET", "/auth/me", Reply::error(403, "suspended", "This account is suspended."));
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    QCOMPARE(store->lastError(), std::optional<QString>("This account is suspended."));
    QVERIFY(!store->user());
    QVERIFY(!store->isRestoring());
    QCOMPARE(store->account()->id, m_ann.id);
    QCOMPARE(store->signedInAccounts().size(), 2);
    // A 403 takes away the local copy, meaning the snapshot file and its key, while the tokens,
    // the entry and the active choice stay. A 401 that a refresh cannot cure removes the whole
    // account, as the next test shows.
    QCOMPARE(m_world->keychain.items.value(Keychain::accessKey(m_ann.id)), QStringLiteral("a1"));
    QVERIFY(!QFile::exists(m_world->cache->filePath(m_ann.id)));
    QVERIFY(!m_world->keychain.items.contains(Keychain::messageCacheKey(m_ann.id)));
}

void TestSession::rejectedSignInMovesToTheNextAccount() {
    signInBoth();
    // Ann's refresh token is spent at the Space: her /auth/me ends in 401 after the refresh fails.
    m_world->giveTokens(m_ann.id, "stale", "spent");
    // Puts an item under each of these prefixes, beside the two tokens. A new kind of item per
    // account belongs in this list too, or its removal goes unchecked.
    for (const char* prefix :
         {"pushreg.", "pushreg-voip.", "pushbinding.", "pushbinding-voip.", "message-cache."}) {
        m_world->keychain.items.insert(QString::fromLatin1(prefix) + m_ann.id, "x");
    }
    QList<StoredAccount> invalidated;
    auto store = m_world->makeStore();
    // The callback has to return a task, so it calls an empty coroutine on the spot. That inner
    // lambda captures nothing, because captures of a coroutine lambda die with the lambda object.
    // The account comes by value and stays readable after its entry is gone.
    store->setOnAccountInvalidated([&invalidated](StoredAccount account) {
        invalidated.append(account);
        return []() -> QCoro::Task<void> { co_return; }();
    });
    testkit::run(store->ensureRestored());

    QCOMPARE(invalidated.size(), 1);
    QCOMPARE(invalidated.first().id, m_ann.id);
    // Keychain names end in the account id, so this finds items left under any prefix, also one
    // not listed above.
    for (const QString& key : m_world->keychain.items.keys()) {
        QVERIFY2(!key.endsWith(m_ann.id), qPrintable(key));
    }
    QCOMPARE(store->signedInAccounts().size(), 1);
    // The same restore goes on with Bo: his user is loaded, the client has his token and his id is
    // saved as the active one.
    QCOMPARE(store->account()->id, m_bo.id);
    QCOMPARE(store->user()->id, QStringLiteral("u2"));
    QCOMPARE(store->client()->accessToken(), std::optional<QString>("a2"));
    QCOMPARE(m_world->settings->value(AccountStore::activeAccountKey).toString(), m_bo.id);
    QVERIFY(!store->isRestoring());
}

void TestSession::rejectedLastAccountLeavesThePlaceholder() {
    m_world->remember({m_ann}, m_ann.id);
    m_world->giveTokens(m_ann.id, "stale", "spent");
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    QVERIFY(store->signedInAccounts().isEmpty());
    QVERIFY(!store->account());
    // There is no next account to move to, so the client loses address and tokens, and the saved
    // active id goes too.
    QCOMPARE(store->client()->baseURL(), placeholderServerURL());
    QVERIFY(!store->client()->accessToken() && !store->client()->refreshToken());
    QVERIFY(!store->isRestoring());
    QVERIFY(!m_world->settings->contains(AccountStore::activeAccountKey));
    QVERIFY(store->lastError()); // the Space's message for the rejected sign-in
}

void TestSession::aTokenReadErrorEndsTheRestore() {
    signInBoth();
    // Refused from the start, as a locked keyring is.
    m_world->keychain.failingKeys.insert(Keychain::accessKey(m_ann.id));
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    QCOMPARE(
        store->lastError(),
        std::optional<QString>("Could not access your saved sign-in. Please reopen the app and try again."));
    QVERIFY(!store->isRestoring());
    QVERIFY(m_space->requests().isEmpty());
    // A token that cannot be read is not a missing one. Both accounts stay in the list and nothing
    // is sent, so a later start can still succeed.
    QCOMPARE(store->signedInAccounts().size(), 2);
}

void TestSession::theStartReadsEachKeyOnce() {
    signInBoth();
    writeSnapshot(m_ann, m_ann.serverURL, "u1");
    auto store = m_world->makeStore();
    // The snapshot is being read for the rooms: the cached user shares that read and its key, even
    // with the keychain refusing the key now. The pool's only thread is held so that the read is
    // still under way when the cached user asks, however fast the file is read.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore held;
    // The semaphore starts at zero, so this job blocks the pool's one thread until release().
    pool->start([&held] { held.acquire(); });
    auto reading = m_world->cache->load(m_ann.id, QByteArray(32, 's'));
    // load() got the key as an argument, so refusing it from here on does not disturb that read. A
    // user from cachedUser() can then come from nowhere but the shared read.
    m_world->keychain.failingKeys.insert(Keychain::messageCacheKey(m_ann.id));
    auto cached = store->cachedUser(m_ann);
    // Has to come before either task is awaited: the read is queued behind the held thread, and
    // waiting for it first would never end.
    held.release();
    // The pool is global, so the old count is put back for whatever uses it next.
    pool->setMaxThreadCount(threads);
    const std::optional<User> user = testkit::run(std::move(cached));
    QVERIFY(user);
    QCOMPARE(user->id, QStringLiteral("u1"));
    QVERIFY(testkit::run(std::move(reading)));
    QVERIFY(!m_world->keychain.readKeys.contains(Keychain::messageCacheKey(m_ann.id)));
    // With no read under way the keychain is asked.
    QVERIFY(!testkit::run(store->cachedUser(m_ann)));
    // The refused attempt is recorded as well, which takes the count for this key from 0 to 1.
    QCOMPARE(m_world->keychain.readKeys.count(Keychain::messageCacheKey(m_ann.id)), 1);

    // The restore takes the pair the store was made with.
    m_world->keychain.failingKeys.clear();
    testkit::run(store->ensureRestored());
    QCOMPARE(store->user()->id, QStringLiteral("u1"));
    // One read of each token in total, from when the store was made; the restore added none.
    QCOMPARE(m_world->keychain.readKeys.count(Keychain::accessKey(m_ann.id)), 1);
    QCOMPARE(m_world->keychain.readKeys.count(Keychain::refreshKey(m_ann.id)), 1);
}

void TestSession::theRestoreTakesTokensChangedSinceTheStoreWasMade() {
    signInBoth();
    m_world->giveTokens(m_ann.id, "old-access", "old-refresh"); // the Space knows neither
    auto store = m_world->makeStore();
    // Replaces the pair after the store has read the old one. The restore has to take a1 and not
    // the pair it was made with.
    store->storeRotatedTokens("a1", "r1", m_ann.id);
    testkit::run(store->ensureRestored());
    QCOMPARE(store->user()->id, QStringLiteral("u1"));
    QCOMPARE(store->client()->accessToken(), std::optional<QString>("a1"));
    // With "old-access" the first request would have been rejected and a refresh tried; no refresh
    // means that the new pair was used from the start.
    QCOMPARE(requests("POST", "/auth/refresh"), 0);
}

void TestSession::aSwitchDuringTheRequestDropsItsAnswer() {
    signInBoth();
    m_space->scriptApi("GET", "/auth/me", Reply::error(401, "invalid_token", "Gone.").after(200));
    // Together with the 401 above this would end Ann's sign-in if she were still active. Two
    // accounts left at the end show that the late answer was ignored.
    m_space->scriptApi("POST", "/auth/refresh", Reply::error(401, "invalid_refresh_token", "Gone."));
    auto store = m_world->makeStore();
    auto restore = store->ensureRestored();
    QVERIFY(testkit::waitUntil([&] { return requests("GET", "/auth/me") == 1; }));
    store->setAccount(m_bo); // the user switched meanwhile
    testkit::run(std::move(restore));
    QVERIFY(!store->lastError());
    QCOMPARE(store->signedInAccounts().size(), 2);
    // setAccount() just changes the active account. No user is loaded for Bo here, and the dropped
    // restore must not supply Ann's.
    QVERIFY(!store->user());
    QVERIFY(!store->isRestoring());
    QCOMPARE(requests("GET", "/server"), 0);
}

void TestSession::rotatedTokensReachTheKeychainRefreshFirst() {
    signInBoth();
    m_world->giveTokens(m_ann.id, "stale", "r1"); // access expired, refresh still good
    QStringList order;
    auto keychain = m_world->keychain.store();
    // Built by hand to put a recorder around the keychain's write function; reading and removing
    // stay as they are. The store is declared after the list its recorder refers to, so it is
    // destroyed first.
    auto store = std::make_unique<AccountStore>(
        m_world->settings.get(),
        CredentialStore{keychain.read,
                        [&order, keychain](const QString& key, const QString& value) {
                            // Keeps the part before the first dot: "refresh." followed by the
                            // account id is noted as "refresh".
                            order << key.section(QLatin1Char('.'), 0, 0);
                            return keychain.write(key, value);
                        },
                        keychain.remove,
                        {}},
        m_world->cache.get());
    testkit::run(store->ensureRestored());
    QCOMPARE(store->user()->id, QStringLiteral("u1"));
    QCOMPARE(m_world->keychain.items.value(Keychain::accessKey(m_ann.id)), QStringLiteral("access-1"));
    QCOMPARE(m_world->keychain.items.value(Keychain::refreshKey(m_ann.id)), QStringLiteral("refresh-1"));
    QVERIFY(order.size() >= 2);
    // With the refresh token saved first, a stop between the two writes leaves a stale access
    // token that can be renewed. The other order could leave a refresh token that the rotation has
    // already used up.
    QCOMPARE(order.mid(0, 2), (QStringList{"refresh", "access"}));

    // A rotation for an account that is gone writes nothing.
    const int writes = m_world->keychain.writes;
    store->storeRotatedTokens("x", "y", "nobody@testspace");
    QCOMPARE(m_world->keychain.writes, writes);

    // A keychain that refuses the new pair: the pair stays in memory for the run.
    m_world->keychain.writeFails = true;
    store->storeRotatedTokens("mem-access", "mem-refresh", m_ann.id);
    // The keychain still holds refresh-1 at this point, so the answer comes from memory.
    // Activating the client below has to use the same source.
    QCOMPARE(store->storedTokens(m_ann.id).second, std::optional<QString>("mem-refresh"));
    QVERIFY(testkit::run(store->activateClient()));
    QCOMPARE(store->client()->refreshToken(), std::optional<QString>("mem-refresh"));
}

void TestSession::capabilities_data() {
    QTest::addColumn<QJsonObject>("server");
    QTest::addColumn<bool>("commandsFail");
    QTest::addColumn<bool>("supportsCommands");
    QTest::addColumn<int>("commandCount");
    QTest::addColumn<qint64>("maxLength");
    QTest::addColumn<bool>("calls");
    QTest::addColumn<bool>("requireMfa");
    // Also sets down the defaults for missing fields: 16000 characters, no commands, no calls and
    // no required MFA.
    QTest::newRow("only required fields")
        << QJsonObject{{"server_id", "testspace"}} << false << false << 0 << qint64(16000) << false << false;
    QTest::newRow("commands and calls")
        << QJsonObject{{"server_id", "testspace"},
                       {"capabilities", QJsonObject{{"commands", true}, {"calls", true}}},
                       {"message_max_length", 4000},
                       {"require_mfa", true},
                       {"message_editing_enabled", false},
                       {"message_edit_window_seconds", 900}}
        << false << true << 1 << qint64(4000) << true << true;
    // The flag and the list are separate: commands stay supported although the list could not be
    // fetched and is empty.
    QTest::newRow("commands fail") << QJsonObject{{"server_id", "testspace"},
                                                  {"capabilities", QJsonObject{{"commands", true}}}}
                                   << true << true << 0 << qint64(16000) << false << false;
}

void TestSession::capabilities() {
    QFETCH(QJsonObject, server);
    QFETCH(bool, commandsFail);
    QFETCH(bool, supportsCommands);
    QFETCH(int, commandCount);
    QFETCH(qint64, maxLength);
    QFETCH(bool, calls);
    QFETCH(bool, requireMfa);
    seed(server);
    // The server has a command in all rows, so a count of 0 in the first row comes from the store
    // not asking for the list.
    m_space->state().insert(
        "commands",
        QJsonArray{QJsonObject{{"name", "roll"}, {"description", "Roll a die"}, {"arguments", "[sides]"}}});
    if (commandsFail) {
        m_space->scriptApi("GET", "/commands", Reply::error(500, "broken", "No."));
    }
    signInBoth();
    auto store = m_world->makeStore();
    fixture::RecordingCallManager callManager;
    // Set before the restore, because the capability answer is passed on during it; one update is
    // expected.
    store->setCallManager(&callManager);
    testkit::run(store->ensureRestored());

    QCOMPARE(store->supportsCommands(), supportsCommands);
    QCOMPARE(int(store->commands().size()), commandCount);
    QCOMPARE(requests("GET", "/commands"), supportsCommands ? 1 : 0);
    QCOMPARE(store->messageMaxLength(), maxLength);
    QCOMPARE(store->requireMfa(), requireMfa);
    QCOMPARE(callManager.updates, 1);
    QCOMPARE(callManager.supportsCalls, calls);
    QCOMPARE(store->serverProductVersion(), std::optional<QString>("1.0.30"));
    // Just one row sends the edit fields. The others check the defaults: editing allowed, with no
    // time limit.
    if (server.contains("message_edit_window_seconds")) {
        QVERIFY(!store->messageEditingEnabled());
        QCOMPARE(store->messageEditWindowSeconds(), std::optional<qint64>(900));
    } else {
        QVERIFY(store->messageEditingEnabled());
        QVERIFY(!store->messageEditWindowSeconds());
    }

    // A failing "/server" afterwards: limits back to their defaults, call support untouched.
    m_space->scriptApi("GET", "/server", Reply::error(503, "down", "Down."));
    // The 503 is dealt with inside the call and not thrown. In the second row the limit goes from
    // 4000 back to 16000.
    testkit::run(store->loadServerInfo(m_ann.id));
    QCOMPARE(store->messageMaxLength(), 16000);
    QVERIFY(!store->supportsCommands() && store->commands().isEmpty() && !store->requireMfa());
    QVERIFY(!store->serverProductVersion());
    QVERIFY(store->messageEditingEnabled());
    QCOMPARE(callManager.updates, 1);
}

void TestSession::aCapabilityAnswerForAnotherAccountIsDropped() {
    seed(QJsonObject{{"server_id", "testspace"}, {"message_max_length", 10}, {"display_name", "Renamed"}});
    signInBoth();
    StoredAccount withLogo = m_ann;
    withLogo.logoURL = "https://space.test/logo.png";
    // Replaces the list written by signInBoth(), so that Ann's entry has a logo which the server's
    // answer can take away.
    m_world->remember({withLogo, m_bo}, m_ann.id);
    auto store = m_world->makeStore();
    // Prepares the client with Ann's address and tokens but does not restore, so the scripted
    // "/server" reply is still unused when loadServerInfo() asks for it.
    QVERIFY(testkit::run(store->activateClient()));

    m_space->scriptApi("GET", "/server",
                       Reply::json(QJsonObject{{"server_id", "testspace"},
                                               {"base_url", "x"},
                                               {"websocket_url", "x"},
                                               {"product_version", "1"},
                                               {"message_max_length", 10}})
                           .after(200));
    auto pending = store->loadServerInfo(m_ann.id);
    // Changes the account while the reply is held back for 200 ms. The limit of 10 was meant for
    // Ann, so the store has to stay at 16000.
    store->setAccount(m_bo);
    testkit::run(std::move(pending));
    QCOMPARE(store->messageMaxLength(), 16000);
    QVERIFY(!store->serverProductVersion());

    // Back on Ann: the Space gives no logo and a new name, so the stored account changes and persists.
    store->setAccount(withLogo);
    // The scripted reply is used up, so the server answers from its seed, which carries the new
    // name.
    testkit::run(store->loadServerInfo(m_ann.id));
    QCOMPARE(store->messageMaxLength(), 10);
    QVERIFY(!store->account()->logoURL);
    QCOMPARE(store->account()->displayName, std::optional<QString>("Renamed"));
    QVERIFY(!store->signedInAccounts().first().logoURL);
    QVERIFY(!m_world->settings->value(AccountStore::accountsKey).toByteArray().contains("logo.png"));

    // The same answer again writes nothing.
    m_world->settings->remove(AccountStore::accountsKey);
    testkit::run(store->loadServerInfo(m_ann.id));
    QVERIFY(!m_world->settings->contains(AccountStore::accountsKey));
}

void TestSession::clientsOfOtherAccounts() {
    signInBoth();
    m_world->giveTokens(m_bo.id, "stale", "r2"); // Bo's access token expired
    auto store = m_world->makeStore();
    QVERIFY(testkit::run(store->activateClient()));

    const auto shared = testkit::run(store->client(m_ann.id));
    // Asking for the active account gives the active client itself. A second one would hold the
    // same refresh token and rotate it apart from the first.
    QCOMPARE(shared.get(), store->client());
    QCOMPARE(store->backgroundClientCount(), 0);
    QVERIFY(!testkit::run(store->client(QStringLiteral("nobody@testspace"))));
    QCOMPARE(store->backgroundClientCount(), 0);

    // Both calls are made before either is awaited. They have to end in one client, since two
    // would each try to spend r2.
    auto one = store->client(m_bo.id);
    auto two = store->client(m_bo.id);
    const auto first = testkit::run(std::move(one));
    const auto second = testkit::run(std::move(two));
    QVERIFY(first);
    QCOMPARE(first.get(), second.get());
    QVERIFY(first.get() != store->client());
    QCOMPARE(store->backgroundClientCount(), 1);
    QCOMPARE(first->baseURL(), m_bo.url());

    // Its refresh lands in Bo's keychain items.
    const User me = testkit::run(first->get<User>(QStringLiteral("/auth/me")));
    QCOMPARE(me.id, QStringLiteral("u2"));
    QCOMPARE(m_world->keychain.items.value(Keychain::refreshKey(m_bo.id)), QStringLiteral("refresh-1"));
    QCOMPARE(m_world->keychain.items.value(Keychain::accessKey(m_bo.id)), QStringLiteral("access-1"));

    // Releasing hands the last pair back and ends the entry.
    testkit::run(store->releaseBackgroundClient(m_bo.id));
    QCOMPARE(store->backgroundClientCount(), 0);
    // The test's own pointer keeps the client alive after the release. Its tokens are gone, so a
    // holder of an old pointer cannot go on using the pair.
    QVERIFY(!first->accessToken());
}

void TestSession::activationTakesTokensBackFromTheBackgroundClient() {
    signInBoth();
    auto store = m_world->makeStore();
    QVERIFY(testkit::run(store->activateClient()));
    const auto background = testkit::run(store->client(m_bo.id));
    // The background client rotated in memory; the keychain still holds the old pair until handed back.
    testkit::run(background->refreshTokens());
    QCOMPARE(background->refreshToken(), std::optional<QString>("refresh-1"));

    store->setAccount(m_bo);
    // Activation takes refresh-1 from the background client, empties that client and ends its
    // entry, so one client holds the pair. The keychain alone would have supplied r2, which the
    // rotation had already used.
    QVERIFY(testkit::run(store->activateClient()));
    QVERIFY(!store->hasBackgroundClient(m_bo.id));
    QVERIFY(!background->accessToken());
    QCOMPARE(store->client()->refreshToken(), std::optional<QString>("refresh-1"));
    QCOMPARE(m_world->keychain.items.value(Keychain::refreshKey(m_bo.id)), QStringLiteral("refresh-1"));

    // Invalidating an account with a background client drops the entry at once.
    store->setAccount(m_ann);
    QVERIFY(testkit::run(store->activateClient()));
    testkit::run(store->client(m_bo.id));
    QVERIFY(store->hasBackgroundClient(m_bo.id));
    // activateClient() is left out on purpose: it would end Bo's background entry, and the entry
    // has to exist still when he is invalidated.
    store->setAccount(m_bo);
    testkit::run(store->invalidateActiveAccount());
    QVERIFY(!store->hasBackgroundClient(m_bo.id));
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
