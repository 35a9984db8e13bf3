/*
 * Runs PallixClient against a local TestSpace server to check how a client finds a Space and how
 * it gains, keeps or refuses a session. A test calls a client operation through testkit::run or
 * expectThrow, then compares the result with the requests the server recorded. The seeded account
 * answers by default, and a scripted reply takes its place where a case needs an exact body. The
 * access token and the credential generation are the state to watch: adopting a session sets the
 * first and raises the second by one, while a failed or half-finished sign-in must leave both
 * alone.
 */
#include "ClientFixture.h"

#include "model/User.h"

#include <QJsonDocument>
#include <QTest>

using namespace pallix;
using namespace clienttest;
using testspace::Reply;
using testspace::TestSpace;

Q_DECLARE_METATYPE(testspace::Reply)

namespace {

// The record does not contain its own code. Tests store it in the server's "invitations" object
// with the code as the key.
QJsonObject invitationRecord() {
    return QJsonObject{{"kind", "registration"},
                       {"role", "member"},
                       {"server_id", "testspace"},
                       {"expires_at", "2030-01-01T00:00:00Z"}};
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and around each data row, so
// request index 0 is the first request of that row alone.
class TestSignIn : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void discoveryUsesTheRootOfTheAddress();
    void discoveryFailures();
    void passwordSignIn();
    void wrongPasswordIsNoExpiredSession();
    void signInReplies_data();
    void signInReplies();
    void secondFactor();
    void adoptingASessionCancelsRequestsStillOut();
    void invitationCodesStayOnePathSegment_data();
    void invitationCodesStayOnePathSegment();
    void blankAndDotCodesAreRefusedBeforeSending();
    void acceptingAnInvitationAdoptsItsSession();

private:
    // Declared before the client, so it is destroyed after it if cleanup() has not already reset
    // both.
    std::unique_ptr<TestSpace> m_space;
    std::unique_ptr<PallixClient> m_client;
};

// The server must listen before baseUrl() is read, because the client is built on that address. A
// zero from listen() ends init() at once, and Qt Test then skips the test function, so the null
// m_client is not used.
void TestSignIn::init() {
    m_space = std::make_unique<TestSpace>();
    QVERIFY(m_space->listen() != 0);
    seedAccount(*m_space);
    m_client = std::make_unique<PallixClient>(m_space->baseUrl());
}

// The client goes first, so that it never outlives the server it talks to.
void TestSignIn::cleanup() {
    m_client.reset();
    m_space.reset();
}

// The typed address carries a path, a query and a fragment. Discovery must drop all three:
// "/team/?x=1#frag" after the host still leads to a bare "/.well-known/pallix".
void TestSignIn::discoveryUsesTheRootOfTheAddress() {
    const QUrl typed(m_space->baseUrl().toString() + "/team/?x=1#frag");
    testkit::run(m_client->configure(typed, std::nullopt, std::nullopt));
    const WellKnown known = testkit::run(m_client->discover());
    QCOMPARE(known.server_id, QStringLiteral("testspace"));
    // value(0) gives a default request when none was recorded, so a missing request shows up as a
    // failed comparison and not as an out-of-range access.
    const auto request = m_space->requests().value(0);
    QCOMPARE(request.rawPath, QByteArray("/.well-known/pallix"));
    QVERIFY(request.query.isEmpty());
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QVERIFY(request.header("Authorization").isEmpty());
}

void TestSignIn::discoveryFailures() {
    // The reply has its own code and message so the test can tell them from the client's. Only the
    // status 404 survives; "not_found" becomes "invalid_request" and the text is replaced.
    m_space->script("GET", "/.well-known/pallix", Reply::error(404, "not_found", "This body is not read."));
    const auto error = expectThrow<PallixAPIError>(m_client->discover());
    QCOMPARE(error.status, 404);
    QCOMPARE(error.code, QStringLiteral("invalid_request"));
    QCOMPARE(error.message, QStringLiteral("Could not reach that Space."));

    // Well-formed JSON that lacks the rest of the record is a different failure: a DecodingError,
    // not a PallixAPIError.
    m_space->script("GET", "/.well-known/pallix", Reply::json(QJsonObject{{"server_id", "x"}}));
    expectThrow<DecodingError>(m_client->discover());
}

void TestSignIn::passwordSignIn() {
    // Read before the login and compared as a difference, so the test does not depend on the
    // number a new client starts with.
    const quint64 generation = m_client->credentialGeneration();
    const LoginOutcome outcome =
        testkit::run(m_client->login(QStringLiteral("ada"), QStringLiteral("ada-passphrase")));
    QCOMPARE(outcome.kind, LoginOutcome::Kind::session);
    QVERIFY(outcome.session);
    QCOMPARE(outcome.session->user.id, QStringLiteral("u-1"));
    QCOMPARE(m_client->accessToken(), QStringLiteral("access-1"));
    QCOMPARE(m_client->refreshToken(), QStringLiteral("refresh-1"));
    QCOMPARE(m_client->credentialGeneration(), generation + 1);
    const auto login = m_space->requests().value(0);
    // The whole body is compared, so an additional field would fail here too.
    QCOMPARE(login.jsonBody(), (QJsonObject{{"login", "ada"}, {"password", "ada-passphrase"}}));
    QVERIFY(login.header("Authorization").isEmpty());
    // The client goes on with authenticated requests under the new session.
    QCOMPARE(testkit::run(m_client->get<User>(QStringLiteral("/auth/me"))).username, QStringLiteral("ada"));
}

// This client already holds tokens, so a 401 could be taken for an expired session. The login must
// report it as its own answer: no request to the refresh address, no old token sent along, and
// "access-0" still in place afterwards.
void TestSignIn::wrongPasswordIsNoExpiredSession() {
    PallixClient signedIn(m_space->baseUrl(), QStringLiteral("access-0"), QStringLiteral("refresh-0"));
    const auto error =
        expectThrow<PallixAPIError>(signedIn.login(QStringLiteral("ada"), QStringLiteral("wrong")));
    QCOMPARE(error.status, 401);
    QCOMPARE(error.code, QStringLiteral("invalid_credentials"));
    QCOMPARE(m_space->requestsTo("POST", "/api/client/v1/auth/refresh").size(), 0);
    QVERIFY(m_space->requests().value(0).header("Authorization").isEmpty());
    QCOMPARE(signedIn.accessToken(), QStringLiteral("access-0"));
}

void TestSignIn::signInReplies_data() {
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("expected"); // "session", "mfa:<token>:<expires>" or "no session"
    const QJsonObject user = testspace::userRecord("u-1", "ada");
    const QJsonObject session{{"user", user},
                              {"access_token", "A"},
                              {"refresh_token", "R"},
                              {"expires_at", "2030-01-01T00:00:00Z"}};
    // The reply names no lifetime, so the expected 300 is the client's own default. The next row
    // sends 60 and must get 60 back.
    QTest::newRow("challenge without expiry")
        << QJsonObject{{"mfa_required", true}, {"mfa_token", "c1"}} << "mfa:c1:300";
    QTest::newRow("challenge with expiry")
        << QJsonObject{{"mfa_required", true}, {"mfa_token", "c2"}, {"expires_in", 60}} << "mfa:c2:60";
    // With both a challenge token and a full session in the reply, the challenge decides and the
    // session must not be adopted.
    QJsonObject both = session;
    both.insert("mfa_required", true);
    both.insert("mfa_token", "c3");
    QTest::newRow("challenge wins over a session") << both << "mfa:c3:300";
    // Without mfa_token there is no challenge to answer, so the flag alone does not stop a
    // complete session from being used.
    QJsonObject flagOnly = session;
    flagOnly.insert("mfa_required", true);
    QTest::newRow("flag without a token, complete session") << flagOnly << "session";
    QTest::newRow("session") << session << "session";
    // Takes one field away at a time, which shows that each of the four is required on its own.
    for (const char* missing : {"user", "access_token", "refresh_token", "expires_at"}) {
        QJsonObject partial = session;
        partial.remove(missing);
        QTest::newRow(qPrintable(QStringLiteral("no %1").arg(missing))) << partial << "no session";
    }
}

// Folds the possible outcomes into one string, so a single comparison serves the rows. A reply
// with token "c2" and expires_in 60, for example, becomes "mfa:c2:60".
void TestSignIn::signInReplies() {
    QFETCH(QJsonObject, reply);
    QFETCH(QString, expected);
    m_space->scriptApi("POST", "/auth/login", Reply::json(reply));
    const quint64 generation = m_client->credentialGeneration();
    QString result;
    try {
        const LoginOutcome outcome =
            testkit::run(m_client->login(QStringLiteral("ada"), QStringLiteral("ada-passphrase")));
        result = outcome.kind == LoginOutcome::Kind::session
                     ? QStringLiteral("session")
                     : QStringLiteral("mfa:%1:%2").arg(outcome.token).arg(outcome.expiresIn);
    } catch (const PallixAPIError& error) {
        // The status stays 200 because the HTTP exchange itself succeeded; the client raises this
        // error after looking at the body.
        QCOMPARE(error.status, 200);
        QCOMPARE(error.code, QStringLiteral("invalid_request"));
        QCOMPARE(error.message, QStringLiteral("The Space did not return a session."));
        result = QStringLiteral("no session");
    }
    QCOMPARE(result, expected);
    // Only a session may change the credentials. A challenge or an incomplete reply leaves the
    // client without a token and the generation where it was.
    const bool adopted = result == QLatin1String("session");
    QCOMPARE(m_client->accessToken(), adopted ? std::optional<QString>(QStringLiteral("A")) : std::nullopt);
    QCOMPARE(m_client->credentialGeneration(), generation + (adopted ? 1 : 0));
}

void TestSignIn::secondFactor() {
    // Seeds the account again, now with a code, which makes the server answer the password with a
    // challenge.
    seedAccount(*m_space, QJsonObject{{"mfa_code", "123456"}});
    const LoginOutcome challenge =
        testkit::run(m_client->login(QStringLiteral("ada"), QStringLiteral("ada-passphrase")));
    QCOMPARE(challenge.kind, LoginOutcome::Kind::mfaRequired);
    // This differs from the default of 300, so it must have come from the server's reply.
    QCOMPARE(challenge.expiresIn, 120);
    QVERIFY(!m_client->accessToken());

    // A wrong code must not use up the challenge: the same token is sent again below and then
    // succeeds.
    const auto wrong =
        expectThrow<PallixAPIError>(m_client->verifyMfa(challenge.token, QStringLiteral("000000")));
    QCOMPARE(wrong.status, 422);
    QCOMPARE(wrong.message, QStringLiteral("Validation failed. Code is not correct."));
    QVERIFY(!m_client->accessToken());

    const AuthSession session = testkit::run(m_client->verifyMfa(challenge.token, QStringLiteral("123456")));
    QCOMPARE(session.access_token, QStringLiteral("access-1"));
    QCOMPARE(m_client->accessToken(), QStringLiteral("access-1"));
    QCOMPARE(m_client->refreshToken(), QStringLiteral("refresh-1"));
    // last() picks the successful attempt, since the wrong code was posted to the same address
    // before it.
    QCOMPARE(m_space->requestsTo("POST", "/api/client/v1/auth/mfa").last().jsonBody(),
             (QJsonObject{{"mfa_token", challenge.token}, {"code", "123456"}}));
}

void TestSignIn::adoptingASessionCancelsRequestsStillOut() {
    PallixClient client(m_space->baseUrl(), QStringLiteral("access-0"), QStringLiteral("refresh-0"));
    // The delay keeps this request unanswered while the login below completes.
    m_space->scriptApi("GET", "/rooms", Reply::json(QJsonObject{{"rooms", QJsonArray{}}}).after(300));
    auto rooms = client.get<User>(QStringLiteral("/rooms"));
    // Waits until the server has the request. Without this the login could come first, and the
    // test would not cover a request that is really out.
    QVERIFY(testkit::waitUntil([&] { return m_space->requests().size() == 1; }));
    const quint64 generation = client.credentialGeneration();
    testkit::run(client.login(QStringLiteral("ada"), QStringLiteral("ada-passphrase")));
    QCOMPARE(client.credentialGeneration(), generation + 1);
    // No User is ever decoded: the pending call ends in a cancellation once the new session is
    // adopted.
    expectThrow<CancellationError>(std::move(rooms));
}

void TestSignIn::invitationCodesStayOnePathSegment_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("rawPath");
    QTest::newRow("plain") << "WELCOME-42" << QByteArray("/api/client/v1/invitations/WELCOME-42");
    QTest::newRow("slash") << "a/../../auth/login"
                           << QByteArray("/api/client/v1/invitations/a%2F..%2F..%2Fauth%2Flogin");
    QTest::newRow("query") << "abc?admin=1" << QByteArray("/api/client/v1/invitations/abc%3Fadmin%3D1");
    QTest::newRow("fragment") << "abc#x" << QByteArray("/api/client/v1/invitations/abc%23x");
    // The percent sign is encoded as well, so "100%25" becomes "100%2525". Sent unchanged, it
    // would reach the server as "100%".
    QTest::newRow("percent") << "100%25" << QByteArray("/api/client/v1/invitations/100%2525");
}

void TestSignIn::invitationCodesStayOnePathSegment() {
    QFETCH(QString, code);
    QFETCH(QByteArray, rawPath);
    // Stored under the unencoded code, so the preview is found only if the server decodes the path
    // back to exactly that text.
    QJsonObject invitations{{code, invitationRecord()}};
    m_space->state().insert("invitations", invitations);
    // A client holding a token still sends none with the preview.
    PallixClient client(m_space->baseUrl(), QStringLiteral("access-0"), QStringLiteral("refresh-0"));
    const InvitationPreview preview = testkit::run(client.invitation(code));
    QCOMPARE(preview.kind, QStringLiteral("registration"));
    const auto request = m_space->requests().value(0);
    QCOMPARE(request.rawPath, rawPath);
    // The five are api, client, v1, invitations and the code. A slash that got through unencoded
    // would raise the count.
    QCOMPARE(request.segments.size(), 5);
    QCOMPARE(request.segments.last(), code);
    QVERIFY(request.query.isEmpty());
    QVERIFY(request.header("Authorization").isEmpty());
}

void TestSignIn::blankAndDotCodesAreRefusedBeforeSending() {
    // Percent-encoding leaves dots as they are, and "." or ".." as a segment has a meaning of its
    // own in a URL path, so these codes cannot be sent as plain names.
    for (const QString& code :
         {QString(), QStringLiteral(" \t"), QStringLiteral("."), QStringLiteral("..")}) {
        const auto error = expectThrow<PallixAPIError>(m_client->invitation(code));
        // Status 0 marks an error raised without any HTTP answer.
        QCOMPARE(error.status, 0);
        QCOMPARE(error.code, QStringLiteral("invalid_request"));
        expectThrow<PallixAPIError>(m_client->acceptInvitation(code, nlohmann::json::object()));
    }
    QCOMPARE(m_space->requests().size(), 0);

    // An unknown code is the Space's own answer, without a refresh.
    const auto unknown = expectThrow<PallixAPIError>(m_client->invitation(QStringLiteral("nope")));
    QCOMPARE(unknown.status, 404);
    QCOMPARE(unknown.message, QStringLiteral("That registration code is not valid."));
}

void TestSignIn::acceptingAnInvitationAdoptsItsSession() {
    // The slash in the code checks that it stays encoded even with "/accept" following it.
    m_space->state().insert("invitations", QJsonObject{{"JOIN/1", invitationRecord()}});
    // The refused attempt neither signs the client in nor spends the invitation, as the second
    // call uses the same code.
    const auto invalid = expectThrow<PallixAPIError>(
        m_client->acceptInvitation(QStringLiteral("JOIN/1"), nlohmann::json{{"password", "pw"}}));
    QCOMPARE(invalid.message, QStringLiteral("Validation failed. Username can't be blank."));
    QVERIFY(!m_client->accessToken());

    const AuthSession session = testkit::run(m_client->acceptInvitation(
        QStringLiteral("JOIN/1"), nlohmann::json{{"username", "grace"}, {"password", "pw"}}));
    QCOMPARE(session.user.username, QStringLiteral("grace"));
    QCOMPARE(m_client->accessToken(), session.access_token);
    QCOMPARE(m_space->requests().last().rawPath, QByteArray("/api/client/v1/invitations/JOIN%2F1/accept"));
}

QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_signin.moc"
