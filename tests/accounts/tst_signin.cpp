/*
 * Drives a real AccountStore against a test Space that answers over HTTP and a fixture world that
 * stands in for keychain and settings. A test puts accounts, tokens or scripted replies in place,
 * makes a store, runs its asynchronous calls to the end, then compares the store's state with what
 * reached the Space, the keychain and the settings. Sign-in is followed along its main paths:
 * plain, with a second factor, failing, cancelled, repeated, and by registration code. Space and
 * world are rebuilt before each test row, so order between tests does not matter, but within a
 * test the setup has to come before the call it should influence.
 */
#include "accounts/AccountStore.h"

#include "ClientRoutes.h"
#include "StoreFixture.h"
#include "TestKit.h"
#include "TestSpace.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using testspace::Reply;

namespace {

// Builds one account entry of the seed, with the user record nested in it. init() adds fields to
// the result to give an account fixed tokens or a second factor.
QJsonObject login(const QString& name, const QString& userID, const QString& password) {
    return QJsonObject{
        {"login", name}, {"password", password}, {"user", testspace::userRecord(userID, name)}};
}

// Seeded invitations differ in their kind alone, so a different lookup result in
// registrationCodes() can come only from that field.
QJsonObject invitation(const QString& kind) {
    return QJsonObject{{"kind", kind},
                       {"role", "member"},
                       {"server_id", "testspace"},
                       {"expires_at", "2030-01-01T00:00:00Z"}};
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it
// supplies the rows for the slot of the same name, which then runs once per row with init() before
// it.
class TestSignIn : public QObject {
    Q_OBJECT
private slots:
    void init();
    void signInWithoutSecondFactor();
    void signInWithSecondFactor();
    void tokensSentAwayStayInMemoryUntilTheyTook_data();
    void tokensSentAwayStayInMemoryUntilTheyTook();
    void rotationsSentAwayStayInMemoryUntilTheyTook_data();
    void rotationsSentAwayStayInMemoryUntilTheyTook();
    void typedValuesAreRememberedTrimmedButSentAsTyped();
    void failures_data();
    void failures();
    void addressOfTheAccount_data();
    void addressOfTheAccount();
    void aCancelledAttemptChangesNothing();
    void aSecondFactorAfterCancellingSendsNothing();
    void aPendingCodeGoesOnlyToItsOwnSpace();
    void signingInAgainUpdatesTheSameRecord();
    void addingAnAccountKeepsTheOtherOne();
    void registrationCodes_data();
    void registrationCodes();
    void registeringWithACode();
    void beginAddingAccountOnlyPrefills();

private:
    // Replaced by init(), which drops recorded requests, changed state and scripted replies of the
    // previous row.
    std::unique_ptr<testspace::TestSpace> m_space;
    // Holds the keychain and settings the stores work on. Stores are locals of the tests, so they
    // are gone before the world is replaced, and one world can serve several stores in turn.
    std::unique_ptr<fixture::StoreWorld> m_world;

    // Usable only once init() has the Space listening, since the address comes from the running
    // server.
    QString url() const { return m_space->baseUrl().toString(); }
    // Counts requests by path below the API prefix: "/auth/login" matches
    // "/api/client/v1/auth/login". Discovery at "/.well-known/pallix" lies outside the prefix and
    // cannot be counted here.
    int requests(const QByteArray& method, const QString& path) const {
        return int(
            m_space->requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + path).size());
    }
    // Bo, signed in earlier and active, with the Space's tokens for him.
    StoredAccount rememberBo() {
        StoredAccount bo = fixture::account("u2", url(), "bbbbbbbb");
        // Record and tokens go in before the test makes its store, so that ensureRestored() finds
        // Bo as the active account.
        m_world->remember({bo}, bo.id);
        // The same pair is seeded for Bo in init(); the two places have to be changed together, or
        // the Space would not know the tokens the keychain holds.
        m_world->giveTokens(bo.id, "a2", "r2");
        return bo;
    }
};

void TestSignIn::init() {
    m_space = std::make_unique<testspace::TestSpace>();
    // A failed check inside init() makes Qt Test skip the test body, so no test runs against a
    // Space that is not listening.
    QVERIFY(m_space->listen() != 0);
    QJsonObject cy = login("cy", "u3", "pw3");
    // The code makes cy the account whose password alone is not enough: signing in ends in a
    // pending step instead of a session.
    cy.insert("mfa_code", "123456");
    QJsonObject bo = login("bo", "u2", "pw2");
    // Fixed tokens let tests compare Bo's client with the literal "a2" to see that another attempt
    // left it alone.
    bo.insert("access_token", "a2");
    bo.insert("refresh_token", "r2");
    m_space->loadSeed(QJsonObject{
        {"server", QJsonObject{{"server_id", "testspace"},
                               {"display_name", "Test Space"},
                               {"logo_url", "https://logo.test/l.png"}}},
        {"accounts", QJsonArray{login("ann", "u1", "pw1"), bo, cy}},
        {"invitations", QJsonObject{{"CODE1", invitation("code")},
                                    {"MAIL1", invitation("email")},
                                    {"CASE1", invitation("Code")}}},
    });
    m_world = std::make_unique<fixture::StoreWorld>();
}

void TestSignIn::signInWithoutSecondFactor() {
    auto store = m_world->makeStore();
    // The spy has to exist before signIn() is called, because the flag already changes when the
    // attempt starts.
    QSignalSpy signingIn(store.get(), &AccountStore::isSigningInChanged);
    testkit::run(store->signIn(url(), "ann", "pw1"));

    const QString id = "u1@testspace";
    QVERIFY(!store->lastError());
    QVERIFY(!store->pendingMfa());
    QCOMPARE(store->account()->id, id);
    QCOMPARE(store->account()->serverURL, url());
    QCOMPARE(store->account()->serverID, QString("testspace"));
    QCOMPARE(store->account()->displayName, std::optional<QString>("Test Space"));
    QCOMPARE(store->account()->logoURL, std::optional<QString>("https://logo.test/l.png"));
    QCOMPARE(store->account()->username, QString("ann"));
    QCOMPARE(store->account()->hint.size(), 8);
    QCOMPARE(store->account()->deviceID, store->deviceID());
    QCOMPARE(store->user()->id, QString("u1"));
    QCOMPARE(store->signedInAccounts().size(), 1);
    QVERIFY(!store->isSwitchingAccount());
    QVERIFY(!store->isSigningIn());
    // One change for the start and one for the end are the least to expect; further ones are
    // allowed.
    QVERIFY(signingIn.count() >= 2);

    // Refresh token first, then the access token; the shared client holds the same pair.
    const QStringList tokenWrites = m_world->keychain.writtenKeys.filter(id);
    // filter(id) leaves out keys without the account id, such as the device id. Comparing the
    // whole list checks the order and also that neither token is written twice.
    QCOMPARE(tokenWrites, (QStringList{"refresh." + id, "access." + id}));
    QCOMPARE(store->client()->accessToken(), m_world->keychain.items.value("access." + id));
    QCOMPARE(store->client()->refreshToken(), m_world->keychain.items.value("refresh." + id));
    QCOMPARE(store->client()->baseURL().toString(), url());

    // Persisted, remembered, and the Space's capabilities loaded for the new account.
    QCOMPARE(m_world->settings->value(AccountStore::activeAccountKey).toString(), id);
    QCOMPARE(store->lastServer(), url());
    QCOMPARE(store->lastLogin(), QString("ann"));
    QCOMPARE(requests("GET", "/server"), 1);
    QCOMPARE(store->activeAccountValue().toMap().value("id").toString(), id);
    QCOMPARE(store->accountsValue().size(), 1);
}

// Both flags are never true together: the test looks at rotatedMeanwhile first, so a combined row
// would not reach the checks for a refusal.
void TestSignIn::tokensSentAwayStayInMemoryUntilTheyTook_data() {
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("rotatedMeanwhile");
    QTest::newRow("written") << false << false;
    QTest::newRow("refused") << true << false;
    QTest::newRow("rotated while on the way") << false << true;
}

// With sendsAway the keychain holds writes back until releaseWrites(), which opens a gap between
// sending a pair and knowing whether it was stored. The test looks at storedTokens() inside that
// gap and again after it.
void TestSignIn::tokensSentAwayStayInMemoryUntilTheyTook() {
    QFETCH(bool, refused);
    QFETCH(bool, rotatedMeanwhile);
    // Has to be set before the sign-in, otherwise the tokens would be written at once and nothing
    // would be held.
    m_world->keychain.sendsAway = true;
    // A device that has signed in before: only the tokens are written.
    m_world->keychain.items.insert("pallix.device_id", "5b8f3c1e-0000-4000-8000-000000000009");
    auto store = m_world->makeStore();
    const QString id = "u1@testspace";

    // The sign-in ends while the pair is still on its way, refresh token first.
    testkit::run(store->signIn(url(), "ann", "pw1"));
    QVERIFY(!store->lastError());
    QCOMPARE(store->user()->id, QString("u1"));
    QVERIFY(!store->isSwitchingAccount());
    QCOMPARE(m_world->keychain.heldKeys(), (QStringList{"refresh." + id, "access." + id}));
    const AccountStore::Tokens session{store->client()->accessToken(), store->client()->refreshToken()};
    // Both tokens must be present, or the comparison with storedTokens() below could succeed with
    // two empty pairs.
    QVERIFY(session.first && session.second);
    // The item is missing from the keychain, so the pair returned by the next check can only come
    // from memory.
    QVERIFY(!m_world->keychain.items.contains("access." + id));
    QCOMPARE(store->storedTokens(id), session);

    if (rotatedMeanwhile) {
        // A rotation the keychain refuses: its pair lives in memory only.
        m_world->keychain.writeFails = true;
        // The access token comes first in the call, although the refresh token is the first to be
        // written.
        store->storeRotatedTokens("rotated-access", "rotated-refresh", id);
    }
    // Decides the fate of the held sign-in pair, so it is set before the release. In the rotated
    // row it goes back to false: the older pair then lands successfully and still must not replace
    // the newer one in memory.
    m_world->keychain.writeFails = refused;
    m_world->keychain.releaseWrites();
    QCoreApplication::sendPostedEvents(); // the store learns how the writes went

    if (rotatedMeanwhile) {
        QCOMPARE(store->storedTokens(id), AccountStore::Tokens("rotated-access", "rotated-refresh"));
    } else if (refused) {
        // Not in the keychain, still there for this run.
        QVERIFY(!m_world->keychain.items.contains("access." + id));
        QCOMPARE(store->storedTokens(id), session);
    } else {
        // Read from the keychain from now on.
        QCOMPARE(m_world->keychain.items.value("access." + id), session.first);
        QCOMPARE(m_world->keychain.items.value("refresh." + id), session.second);
        // Changing the item behind the store's back shows where it reads from: a copy still kept
        // in memory would return session.first instead.
        m_world->keychain.items.insert("access." + id, "changed-elsewhere");
        QCOMPARE(store->storedTokens(id).first, std::optional<QString>("changed-elsewhere"));
    }
}

void TestSignIn::rotationsSentAwayStayInMemoryUntilTheyTook_data() {
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("rotatedAgain");
    QTest::newRow("written") << false << false;
    QTest::newRow("refused") << true << false;
    QTest::newRow("rotated again on the way") << false << true;
}

// Unlike the sign-in case, the keychain already holds an older pair when the new one is sent.
// Reading it too early would return tokens that have been replaced, so memory has to win until the
// new writes are confirmed.
void TestSignIn::rotationsSentAwayStayInMemoryUntilTheyTook() {
    QFETCH(bool, refused);
    QFETCH(bool, rotatedAgain);
    m_world->keychain.sendsAway = true;
    m_world->keychain.items.insert("pallix.device_id", "5b8f3c1e-0000-4000-8000-000000000009");
    auto store = m_world->makeStore();
    const QString id = "u1@testspace";
    testkit::run(store->signIn(url(), "ann", "pw1"));
    // Lets the sign-in pair land and its outcome be delivered first, so the held keys checked
    // below belong to the rotation alone.
    m_world->keychain.releaseWrites();
    QCoreApplication::sendPostedEvents();
    const AccountStore::Tokens rotated("access-2", "refresh-2");

    // The rotated pair is read from memory while its writes are on their way, refresh token first.
    store->storeRotatedTokens("access-2", "refresh-2", id);
    QCOMPARE(m_world->keychain.heldKeys(), (QStringList{"refresh." + id, "access." + id}));
    // The sign-in's access token is still stored, so a read from the keychain would be told apart
    // from the rotated pair.
    QVERIFY(m_world->keychain.items.value("access." + id) != "access-2");
    QCOMPARE(store->storedTokens(id), rotated);

    if (rotatedAgain) {
        // The first pair lands after the second was sent: the second stays in memory.
        store->storeRotatedTokens("access-3", "refresh-3", id);
        // Four writes are held now: refresh and access of the first rotation, then the same of the
        // second. Releasing two lands "access-2" while "access-3" is still waiting, so success of
        // the first pair must not clear the memory copy of the second.
        m_world->keychain.releaseWrites(2);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(m_world->keychain.items.value("access." + id), QString("access-2"));
        QCOMPARE(store->storedTokens(id), AccountStore::Tokens("access-3", "refresh-3"));
    }
    // In the rotated-again row refused is false, so the remaining two writes land and that row
    // also ends by reading from the keychain.
    m_world->keychain.writeFails = refused;
    m_world->keychain.releaseWrites();
    QCoreApplication::sendPostedEvents();
    if (refused) {
        // The keychain still holds the spent pair; the new one is kept for this run.
        QCOMPARE(store->storedTokens(id), rotated);
    } else {
        // Read from the keychain from now on.
        m_world->keychain.items.insert("access." + id, "changed-elsewhere");
        QCOMPARE(store->storedTokens(id).first, std::optional<QString>("changed-elsewhere"));
    }
}

// The password step leaves no account and no stored tokens, only a pending step. verifyMfa() turns
// that into a session, and a successful code uses it up.
void TestSignIn::signInWithSecondFactor() {
    auto store = m_world->makeStore();
    testkit::run(store->signIn(url(), "cy", "pw3"));
    QVERIFY(!store->lastError());
    QVERIFY(!store->account());
    QVERIFY(store->pendingMfa());
    QCOMPARE(store->pendingMfa()->serverID, QString("testspace"));
    QCOMPARE(store->pendingMfa()->serverURL, url());
    QCOMPARE(store->pendingMfa()->displayName, std::optional<QString>("Test Space"));
    // Keys carry the account id after the prefix, as in "access.u3@testspace", so "u3@" would
    // match either token.
    QVERIFY(m_world->keychain.writtenKeys.filter("u3@").isEmpty());
    // The views see the pending step, never its token.
    QVERIFY(!store->pendingMfaValue().toMap().contains("token"));
    // Looking at the values as well catches the token if it were exposed under another key name.
    QVERIFY(!store->pendingMfaValue().toMap().values().contains(store->pendingMfa()->token));

    // A wrong code keeps the pending step so another can be typed.
    testkit::run(store->verifyMfa("000000"));
    QCOMPARE(store->lastError(), std::optional<QString>("Validation failed. Code is not correct."));
    QVERIFY(store->pendingMfa());
    QVERIFY(!store->account());

    testkit::run(store->verifyMfa("123456"));
    QVERIFY(!store->lastError());
    QVERIFY(!store->pendingMfa());
    QCOMPARE(store->account()->id, QString("u3@testspace"));
    QCOMPARE(store->user()->id, QString("u3"));
    QCOMPARE(store->client()->accessToken(), m_world->keychain.items.value("access.u3@testspace"));
    QVERIFY(store->client()->accessToken());
    QCOMPARE(
        m_space->requestsTo("POST", "/api/client/v1/auth/mfa").last().jsonBody().value("code").toString(),
        QString("123456"));

    // Without a pending step nothing is sent.
    const int sent = requests("POST", "/auth/mfa");
    testkit::run(store->verifyMfa("123456"));
    QCOMPARE(requests("POST", "/auth/mfa"), sent);
    QVERIFY(!store->lastError());
}

// Trimming applies to what is remembered and to the address, but not to the login: the seed has
// "ann", so "  ann " is an unknown login. Address and login are remembered even though the attempt
// fails.
void TestSignIn::typedValuesAreRememberedTrimmedButSentAsTyped() {
    auto store = m_world->makeStore();
    testkit::run(store->signIn("  " + url() + "  ", "  ann ", "pw1"));
    // The login goes out as typed, so the Space does not know it.
    QCOMPARE(store->lastError(), std::optional<QString>("The login or password is not correct."));
    QCOMPARE(
        m_space->requestsTo("POST", "/api/client/v1/auth/login").last().jsonBody().value("login").toString(),
        QString("  ann "));
    QCOMPARE(store->lastServer(), url());
    QCOMPARE(store->lastLogin(), QString("ann"));

    // A blank address keeps what was remembered and sends nothing.
    m_space->clearRequests();
    // The recorded requests were cleared just before, so an empty list rules out discovery as well
    // as login.
    testkit::run(store->signIn("   ", "", "x"));
    QCOMPARE(store->lastServer(), url());
    QCOMPARE(store->lastLogin(), QString("ann"));
    QVERIFY(m_space->requests().isEmpty());
}

// Qt Test calls this before init() runs for the rows, so the Space of the row does not exist yet.
// Its address is therefore a placeholder that failures() fills in.
void TestSignIn::failures_data() {
    QTest::addColumn<QString>("server"); // "%1" is the test Space's address
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("script"); // 0 none, 1 discovery fails, 2 login answers without a session
    QTest::addColumn<QString>("message");
    const QString example = "Enter a Space address such as chat.example.com.";
    const QString insecure =
        "Use an https address for this Space. Plain http is only accepted on a local network.";
    QTest::newRow("wrong password") << "%1"
                                    << "nope" << 0 << "The login or password is not correct.";
    // The scripted reply carries its own text, "Down for maintenance.", yet the expected message
    // is the general one.
    QTest::newRow("discovery error") << "%1"
                                     << "pw1" << 1 << "Could not reach that Space.";
    QTest::newRow("no session") << "%1"
                                << "pw1" << 2 << "The Space did not return a session.";
    // Plain http is accepted for this loopback address, so the row fails on the connection and not
    // on the scheme, unlike the public http row.
    QTest::newRow("nobody listening") << "http://127.0.0.1:1"
                                      << "pw1" << 0 << "Could not reach that Space.";
    QTest::newRow("empty") << ""
                           << "pw1" << 0 << example;
    QTest::newRow("other scheme") << "ftp://chat.example.com"
                                  << "pw1" << 0 << example;
    QTest::newRow("public http") << "http://chat.example.com"
                                 << "pw1" << 0 << insecure;
    // Both faults are present, and the one about credentials is reported. Without "me:pw@" the
    // same scheme gives the general address message, as the row "other scheme" shows.
    QTest::newRow("credentials before scheme")
        << "ftp://me:pw@chat.example.com"
        << "pw1" << 0 << "Enter the Space address without a username or password in it.";
}

// Each row fails while Bo is active and a second account is being added. Besides the message, the
// test checks that Bo's record, user, tokens and client are as before and that adding stays open
// for another try.
void TestSignIn::failures() {
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(int, script);
    QFETCH(QString, message);
    const StoredAccount bo = rememberBo();
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    // A copy, so the later comparison is with the state before the attempt. The dereference relies
    // on ensureRestored() having loaded Bo.
    const User boUser = *store->user();
    store->beginAddingAccount(QUrl(url()));
    if (script == 1) {
        // Discovery is scripted by its full path because it is outside the API prefix that
        // scriptApi() covers.
        m_space->script("GET", "/.well-known/pallix", Reply::error(500, "broken", "Down for maintenance."));
    } else if (script == 2) {
        // An access token without user or refresh token: the request succeeds, but there is no
        // complete session to adopt.
        m_space->scriptApi("POST", "/auth/login", Reply::json(QJsonObject{{"access_token", "x"}}));
    }
    // Drops what was recorded during setup and restoring, so that the check below sees only writes
    // of the failed attempt.
    m_world->keychain.writtenKeys.clear();

    // replace() changes the string in place, hence the copy. Rows without "%1" pass through
    // unchanged.
    testkit::run(store->signIn(QString(server).replace("%1", url()), "ann", password));
    QCOMPARE(store->lastError(), std::optional<QString>(message));
    // Nothing of the other account changed, and its client still serves it.
    QCOMPARE(store->account()->id, bo.id);
    QCOMPARE(store->user(), std::optional<User>(boUser));
    QVERIFY(store->isAddingAccount());
    QVERIFY(!store->pendingMfa());
    QVERIFY(!store->isSigningIn());
    QCOMPARE(store->signedInAccounts().size(), 1);
    QVERIFY(m_world->keychain.writtenKeys.isEmpty());
    QCOMPARE(store->client()->accessToken(), std::optional<QString>("a2"));
    QCOMPARE(store->client()->baseURL().toString(), url());
}

// Discovery may report a base_url that differs from the typed address. With the Space at X, a
// reported X/space becomes the account's address, while another host over plain http, an
// unparseable value or X/?x=1 falls back to X.
void TestSignIn::addressOfTheAccount_data() {
    QTest::addColumn<QString>("baseURL"); // "%1" is the test Space's address
    QTest::addColumn<QString>("expected");
    QTest::newRow("same host, other path") << "%1/space"
                                           << "%1/space";
    QTest::newRow("plain http elsewhere") << "http://chat.example.com"
                                          << "%1";
    QTest::newRow("unparseable") << "::"
                                 << "%1";
    QTest::newRow("with a query") << "%1/?x=1"
                                  << "%1";
}

void TestSignIn::addressOfTheAccount() {
    QFETCH(QString, baseURL);
    QFETCH(QString, expected);
    // Only base_url varies. The API address stays the real one, so the login works in every row
    // and the stored address is the sole difference.
    m_space->script("GET", "/.well-known/pallix",
                    Reply::json(QJsonObject{{"server_id", "testspace"},
                                            {"base_url", baseURL.replace("%1", url())},
                                            {"client_api_url", url() + "/api/client/v1"},
                                            {"websocket_url", "ws://x"}}));
    auto store = m_world->makeStore();
    testkit::run(store->signIn(url(), "ann", "pw1"));
    QVERIFY(!store->lastError());
    expected.replace("%1", url());
    QCOMPARE(store->account()->serverURL, expected);
    // Record and shared client have to agree on the address, whichever of the two was chosen.
    QCOMPARE(store->client()->baseURL().toString(), expected);
}

void TestSignIn::aCancelledAttemptChangesNothing() {
    const StoredAccount bo = rememberBo();
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    store->beginAddingAccount(QUrl(url()));
    QVERIFY(store->isAddingAccount());

    // A complete, usable session, so nothing but the cancellation can keep it from being adopted.
    const QJsonObject late{{"user", testspace::userRecord("u1", "ann")},
                           {"access_token", "late-access"},
                           {"refresh_token", "late-refresh"},
                           {"expires_at", "2030-01-01T00:00:00Z"}};
    m_space->scriptApi("POST", "/auth/login", Reply::json(late).after(300));
    auto attempt = store->signIn(url(), "ann", "pw1");
    QVERIFY(store->isSigningIn());
    // Waits until the login has reached the Space. Cancelling earlier could stop the attempt
    // before it was sent, and the late reply would never be put to the test.
    QVERIFY(testkit::waitUntil([&] { return requests("POST", "/auth/login") == 1; }));
    testkit::run(store->cancelAddingAccount());
    QVERIFY(!store->isSigningIn());
    QVERIFY(!store->isAddingAccount());
    // The cancelled attempt is run to its end before the checks, since a wrongly adopted session
    // would show only after its reply came in.
    testkit::run(std::move(attempt));

    // The late session reached nobody.
    QCOMPARE(store->account()->id, bo.id);
    QCOMPARE(store->user()->id, QString("u2"));
    QCOMPARE(store->signedInAccounts().size(), 1);
    QVERIFY(!store->lastError());
    QVERIFY(!store->pendingMfa());
    QVERIFY(!m_world->keychain.items.contains("access.u1@testspace"));
    QVERIFY(!m_world->keychain.items.contains("refresh.u1@testspace"));
    QCOMPARE(store->client()->accessToken(), std::optional<QString>("a2"));
    QCOMPARE(m_world->settings->value(AccountStore::activeAccountKey).toString(), bo.id);
    // The password went only to the Space that was typed, on the attempt's own request.
    QCOMPARE(m_space->requestsTo("POST", "/api/client/v1/auth/login").first().bearerToken(), QString());
}

// Covers leaving at two moments: while a code is being checked, and before a code is entered at
// all. The first must not sign cy in, the second must not send a request.
void TestSignIn::aSecondFactorAfterCancellingSendsNothing() {
    rememberBo();
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    store->beginAddingAccount(QUrl(url()));
    testkit::run(store->signIn(url(), "cy", "pw3"));
    QVERIFY(store->pendingMfa());

    // A code that is on its way when the person leaves is dropped too.
    m_space->scriptApi("POST", "/auth/mfa",
                       Reply::json(QJsonObject{{"user", testspace::userRecord("u3", "cy")},
                                               {"access_token", "late-access"},
                                               {"refresh_token", "late-refresh"},
                                               {"expires_at", "2030-01-01T00:00:00Z"}})
                           .after(300));
    auto verifying = store->verifyMfa("123456");
    QVERIFY(testkit::waitUntil([&] { return requests("POST", "/auth/mfa") == 1; }));
    testkit::run(store->cancelAddingAccount());
    // Lets the delayed session arrive and be handled before the account list and keychain are
    // checked.
    testkit::run(std::move(verifying));
    QCOMPARE(store->account()->id, QString("u2@testspace"));
    QCOMPARE(store->signedInAccounts().size(), 1);
    QVERIFY(!m_world->keychain.items.contains("access.u3@testspace"));

    testkit::run(store->verifyMfa("123456"));
    // Still the one request from before the cancellation: the pending step went with it.
    QCOMPARE(requests("POST", "/auth/mfa"), 1);
}

void TestSignIn::aPendingCodeGoesOnlyToItsOwnSpace() {
    auto store = m_world->makeStore();
    testkit::run(store->signIn(url(), "cy", "pw3"));
    QVERIFY(store->pendingMfa());

    // Another Space is being tried while the code is still pending.
    testspace::TestSpace other;
    QVERIFY(other.listen() != 0);
    // The delayed refusal keeps the second attempt open while the code for the first Space is
    // verified.
    other.scriptApi("POST", "/auth/login", Reply::error(401, "invalid_credentials", "No.").after(300));
    auto elsewhere = store->signIn(other.baseUrl().toString(), "cy", "pw3");
    QVERIFY(
        testkit::waitUntil([&] { return !other.requestsTo("POST", "/api/client/v1/auth/login").isEmpty(); }));

    // The most recent attempt points at the other Space, but the code has to follow the address
    // kept in the pending step.
    testkit::run(store->verifyMfa("123456"));
    QCOMPARE(requests("POST", "/auth/mfa"), 1);
    QVERIFY(other.requestsTo("POST", "/api/client/v1/auth/mfa").isEmpty());
    QCOMPARE(store->account()->id, QString("u3@testspace"));
    testkit::run(std::move(elsewhere)); // its late refusal changes nothing
    QVERIFY(!store->lastError());
    QCOMPARE(store->account()->id, QString("u3@testspace"));
}

// Ann signs in, Bo is added, then Ann signs in again. Her record keeps its place, hint, device id
// and push data, while name and logo follow what the Space reports now.
void TestSignIn::signingInAgainUpdatesTheSameRecord() {
    auto store = m_world->makeStore();
    testkit::run(store->signIn(url(), "ann", "pw1"));
    testkit::run(store->signIn(url(), "bo", "pw2"));
    // Copies of the record, not references, so they keep the old values when the record is updated
    // later.
    const StoredAccount first = store->signedInAccounts().first();
    store->storePushRegistration(first.id, false, "device-1", "gateway-token");
    const StoredAccount withPush = store->signedInAccounts().first();

    // Leaves out logo_url on purpose: a logo the Space no longer reports has to disappear instead
    // of staying from the first sign-in.
    m_space->state()["server"] = QJsonObject{{"server_id", "testspace"}, {"display_name", "Renamed"}};
    testkit::run(store->signIn(url(), "ann", "pw1"));
    QCOMPARE(store->signedInAccounts().size(), 2);
    const StoredAccount again = store->signedInAccounts().first(); // kept its place
    QCOMPARE(again.id, first.id);
    QCOMPARE(again.hint, first.hint);
    QCOMPARE(again.deviceID, first.deviceID);
    QCOMPARE(again.pushDeviceID, std::optional<QString>("device-1"));
    QCOMPARE(again.pushRegistration, withPush.pushRegistration);
    QCOMPARE(again.displayName, std::optional<QString>("Renamed"));
    QCOMPARE(again.logoURL, std::nullopt);
    QCOMPARE(store->account()->id, first.id);
    QCOMPARE(m_world->keychain.items.value("access." + first.id), store->client()->accessToken().value());
}

void TestSignIn::addingAnAccountKeepsTheOtherOne() {
    const StoredAccount bo = rememberBo();
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    store->beginAddingAccount(QUrl(url()));
    testkit::run(store->signIn(url(), "ann", "pw1"));
    QCOMPARE(store->account()->id, QString("u1@testspace"));
    // Success ends the adding state by itself; no separate call is needed.
    QVERIFY(!store->isAddingAccount());
    QCOMPARE(store->signedInAccounts().size(), 2);
    QCOMPARE(store->signedInAccounts().first().id, bo.id); // appended at the end
    QCOMPARE(m_world->keychain.items.value("access." + bo.id), QString("a2"));
    QCOMPARE(m_world->keychain.items.value("refresh." + bo.id), QString("r2"));
}

// An empty message stands for no error, because registrationCodes() turns a missing error into an
// empty string before comparing.
void TestSignIn::registrationCodes_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("message");
    QTest::newRow("registration code") << "CODE1" << true << "";
    QTest::newRow("email invitation")
        << "MAIL1" << false << "This is an email invitation, not a registration code.";
    // The seeded kind is "Code" with a capital. The comparison respects case, so it does not count
    // as a registration code.
    QTest::newRow("kind in other case")
        << "CASE1" << false << "This is an email invitation, not a registration code.";
    QTest::newRow("unknown") << "NOPE" << false << "That registration code is not valid.";
    // Put into the path unescaped, "/invitations/../server" would resolve to "/server", an
    // existing endpoint. The code has to stay a single path segment and simply be unknown.
    QTest::newRow("path characters") << "../server" << false << "That registration code is not valid.";
    QTest::newRow("blank") << "  " << false << "Enter a registration code.";
}

void TestSignIn::registrationCodes() {
    QFETCH(QString, code);
    QFETCH(bool, found);
    QFETCH(QString, message);
    auto store = m_world->makeStore();
    const std::optional<InvitationPreview> preview = testkit::run(store->lookupRegistrationCode(url(), code));
    QCOMPARE(preview.has_value(), found);
    QCOMPARE(store->lastError().value_or(QString()), message);
    QVERIFY(!store->isSigningIn());
    // A lookup remembers nothing and signs nobody in.
    QVERIFY(store->lastServer().isEmpty());
    QVERIFY(!store->account());
    // The path never leaves the invitations.
    for (const auto& request : m_space->requests()) {
        // Discovery is the one request allowed outside the invitations. A row that sends nothing
        // passes the loop as well.
        QVERIFY2(request.path() == "/.well-known/pallix" ||
                     request.path().startsWith("/api/client/v1/invitations/"),
                 qPrintable(request.path()));
    }
}

// Follows the order registration needs: the lookup leaves a sign-in client for the Space, that
// client accepts the invitation, and completeSignIn() turns the resulting session into the active
// account.
void TestSignIn::registeringWithACode() {
    auto store = m_world->makeStore();
    const auto preview = testkit::run(store->lookupRegistrationCode(url(), "CODE1"));
    QVERIFY(preview);
    // Checked before the pointer is used in the next statement; it is the lookup that set this
    // client up.
    QVERIFY(store->signInClient());
    const AuthSession session = testkit::run(store->signInClient()->acceptInvitation(
        "CODE1", nlohmann::json{{"username", "dee"}, {"password", "pw4"}, {"display_name", "Dee"}}));
    testkit::run(store->completeSignIn(session, preview->server_id, url(), std::nullopt, std::nullopt));
    // The Space assigns the id of the new user, so the expected account id is built from the
    // session.
    QCOMPARE(store->account()->id, session.user.id + "@testspace");
    QCOMPARE(store->account()->username, QString("dee"));
    // signIn() was never called here, so the login is remembered on completion, from the session's
    // username.
    QCOMPARE(store->lastLogin(), QString("dee"));
    QCOMPARE(m_world->keychain.items.value("access." + store->account()->id), session.access_token);
    QCOMPARE(store->client()->accessToken(), std::optional<QString>(session.access_token));
    QVERIFY(!store->signInClient()); // only the shared client holds the session now
}

void TestSignIn::beginAddingAccountOnlyPrefills() {
    {
        // This store lives in its own block, so it is gone before Bo is added to the same world
        // and a second store starts from there.
        auto store = m_world->makeStore();
        store->beginAddingAccount(QUrl("https://chat.example.com"));
        QCOMPARE(store->signInServerURL(), std::optional<QUrl>(QUrl("https://chat.example.com")));
        QCOMPARE(store->lastServer(), QString("https://chat.example.com"));
        QVERIFY(!store->isAddingAccount()); // no account: the sign-in screen shows anyway
    }
    rememberBo();
    auto store = m_world->makeStore();
    testkit::run(store->ensureRestored());
    // Plants an old error to show that beginning to add an account clears it.
    store->setLastError(QString("old"));
    store->beginAddingAccount(QUrl("https://chat.example.com"));
    QVERIFY(store->isAddingAccount());
    QVERIFY(!store->lastError());
    // The prefilled address is for another Space, yet the shared client keeps serving Bo until a
    // sign-in succeeds.
    QCOMPARE(store->client()->accessToken(), std::optional<QString>("a2"));
    QCOMPARE(requests("POST", "/auth/login"), 0);
}

// Supplies main() with a QCoreApplication, so network replies and posted events are processed
// without a display. The moc output is included after it because the Q_OBJECT class is defined in
// a .cpp file.
QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_signin.moc"
