/*
 * Checks how a PallixClient replaces an access token that the Space answers with 401. Each test
 * runs its requests against its own listening TestSpace, then compares what the Space received
 * with the tokens the client holds and the pairs its rotation callback was given. A 401 leads to a
 * refresh with the refresh token, and the refused request is then sent again. Several tests hold
 * the refresh answer back, so that other requests, a configure or an invalidation happen while it
 * is still running.
 */
#include "ClientFixture.h"

#include "model/User.h"

#include <QTest>

using namespace pallix;
using namespace clienttest;
using testspace::Reply;
using testspace::TestSpace;

// addColumn and QFETCH carry values through the meta-type system, and the data of
// missingRefreshTokenSendsNothing has a column of this type.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Turns a request into a detached task that records its failure instead of throwing it. The task
// is taken by value, so the coroutine frame owns it, while done and errors are plain pointers and
// must outlive the coroutine. Callers therefore wait for the count before their locals go away.
QCoro::Task<void> collect(QCoro::Task<User> task, int* done, QStringList* errors) {
    try {
        // The user that comes back is dropped, since callers only look at whether the request
        // failed.
        co_await std::move(task);
    } catch (const std::exception& error) {
        errors->append(QString::fromUtf8(error.what()));
    }
    // Stands after the try block so that a failed request counts too. Otherwise a single error
    // would leave the caller waiting for its full number until waitUntil gives up.
    ++*done;
}

} // namespace

class TestRefresh : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void concurrentUnauthorizedRequestsShareOneRefresh();
    void unauthorizedForAnOlderTokenRetriesWithoutRefreshing();
    void missingRefreshTokenSendsNothing_data();
    void missingRefreshTokenSendsNothing();
    void secondUnauthorizedEndsTheRequest();
    void failedRefreshReachesEveryWaiterAndKeepsTheTokens();
    void newCredentialsDuringARefreshStoreNothing();
    void configureKeepsARotatedPairOnlyForTheReplacedToken_data();
    void configureKeepsARotatedPairOnlyForTheReplacedToken();
    void publishAndRelinquish();

private:
    // Counts what the Space has received, not what it has answered. The number therefore rises
    // while a delayed refresh is still running, which tests use as the sign that they may step in.
    int refreshCount() const {
        return int(m_space->requestsTo("POST", "/api/client/v1/auth/refresh").size());
    }
    // Keeps the refresh answer back for this many milliseconds, which gives a test time to act
    // while the client is still refreshing.
    void setRefreshDelay(int ms) { m_space->state().insert("refresh_delay_ms", ms); }

    std::unique_ptr<TestSpace> m_space;
    // Keeps the pairs the rotation callback was given. It also points to the Space, so init has to
    // set that pointer again after every new Space.
    RotationLog m_log;
};

// Runs before each data row as well as each plain test, so tokens, recorded requests and delays
// never carry over. If a check fails here, Qt Test does not run the test function.
void TestRefresh::init() {
    m_space = std::make_unique<TestSpace>();
    QVERIFY(m_space->listen() != 0);
    seedAccount(*m_space);
    // Clears the pairs of the test before. The pointer is set afterwards, because the assignment
    // overwrites it.
    m_log = RotationLog{};
    m_log.space = m_space.get();
}

void TestRefresh::cleanup() {
    m_space.reset();
}

// Ten requests go out with the same refused token, and one refresh has to serve them all. The pair
// must reach the callback once, and each request is then repeated with the new token.
void TestRefresh::concurrentUnauthorizedRequestsShareOneRefresh() {
    PallixClient client(m_space->baseUrl(), QStringLiteral("stale"), QStringLiteral("refresh-0"));
    // The constructor was given no rotation callback, so configuring the same address and tokens
    // once more is what installs it.
    testkit::run(client.configure(m_space->baseUrl(), QStringLiteral("stale"), QStringLiteral("refresh-0"),
                                  rotationInto(&m_log)));
    // Keeps the refresh running long enough for the other 401 answers to arrive and join it.
    setRefreshDelay(150);
    int done = 0;
    QStringList errors;
    for (int i = 0; i < 10; ++i) {
        // Detaching leaves all ten in flight together. Running them one by one would let the first
        // finish its refresh before the second starts.
        detach(collect(client.get<User>(QStringLiteral("/auth/me")), &done, &errors));
    }
    QVERIFY(testkit::waitUntil([&] { return done == 10; }));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    QCOMPARE(refreshCount(), 1);
    // The refresh must send the token the client held, not one made up on the way.
    QCOMPARE(m_space->requestsTo("POST", "/api/client/v1/auth/refresh")[0].jsonBody().value("refresh_token"),
             QJsonValue("refresh-0"));
    // The accounts subsystem had the new pair before any request went out with it.
    QCOMPARE(m_log.pairs, (QList<QPair<QString, QString>>{{"access-1", "refresh-1"}}));
    QCOMPARE(m_log.requestsSeen, QList<int>{0});
    // Ten requests with the stale token and ten repeats with access-1 make 20.
    QCOMPARE(m_space->requestsTo("GET", "/api/client/v1/auth/me").size(), 20);
    QCOMPARE(client.accessToken(), QStringLiteral("access-1"));
    QCOMPARE(client.refreshToken(), QStringLiteral("refresh-1"));
    // The identifier has moved on by one for the one refresh, although ten requests waited for it.
    QCOMPARE(client.nextRefreshID(), 1u);
    QVERIFY(!client.isRefreshing());

    // A later refresh is a new one, with the next identifier.
    m_space->state().insert("refresh_delay_ms", 0);
    // Here the refused token is the client's current one, so a plain repeat would not do and a
    // second refresh is needed. The scripted answer serves one request, and the repeat reaches the
    // normal route.
    m_space->scriptApi("GET", "/auth/me", Reply::error(401, "unauthorized", "Expired."));
    testkit::run(client.get<User>(QStringLiteral("/auth/me")));
    QCOMPARE(refreshCount(), 2);
    QCOMPARE(client.nextRefreshID(), 2u);
}

// A 401 may arrive after another request has already rotated the tokens. The refused token is then
// no longer the current one, so the client repeats the request with access-1 and leaves refresh-1
// unused.
void TestRefresh::unauthorizedForAnOlderTokenRetriesWithoutRefreshing() {
    PallixClient client(m_space->baseUrl(), QStringLiteral("stale"), QStringLiteral("refresh-0"));
    // The first request to this path gets the scripted 401 after 300 ms, by which time the other
    // request has refreshed. Later ones reach the route below.
    m_space->scriptApi("GET", "/slow", Reply::error(401, "unauthorized", "Expired.").after(300));
    // Answers with the user only for a token that belongs to an account, so a repeat with the
    // stale token would fail again.
    m_space->apiRoute("GET", "/slow", [this](const testspace::Request& request) {
        return testspace::accountForBearer(*m_space, request.bearerToken()).isEmpty()
                   ? Reply::error(401, "unauthorized", "Expired.")
                   : Reply::json(testspace::userRecord("u-1", "ada"));
    });
    auto slow = client.get<User>(QStringLiteral("/slow"));
    // The slow request has to be at the Space with the stale token before the next line rotates
    // the pair.
    QVERIFY(testkit::waitUntil([&] { return m_space->requests().size() == 1; }));
    testkit::run(client.get<User>(QStringLiteral("/auth/me"))); // refreshes
    QCOMPARE(refreshCount(), 1);
    QCOMPARE(testkit::run(std::move(slow)).id, QStringLiteral("u-1"));
    QCOMPARE(refreshCount(), 1);
    const auto slowRequests = m_space->requestsTo("GET", "/api/client/v1/slow");
    QCOMPARE(slowRequests.size(), 2);
    QCOMPARE(slowRequests[1].bearerToken(), QStringLiteral("access-1"));
}

void TestRefresh::missingRefreshTokenSendsNothing_data() {
    QTest::addColumn<std::optional<QString>>("access");
    QTest::newRow("stale access token") << std::optional<QString>(QStringLiteral("stale"));
    QTest::newRow("no token at all") << std::optional<QString>();
}

// With no refresh token, a 401 ends the request with a sign-in error, whether an access token was
// sent or not.
void TestRefresh::missingRefreshTokenSendsNothing() {
    QFETCH(std::optional<QString>, access);
    PallixClient client(m_space->baseUrl(), access, std::nullopt);
    const auto error = expectThrow<PallixAPIError>(client.get<User>(QStringLiteral("/auth/me")));
    QCOMPARE(error.status, 401);
    QCOMPARE(error.code, QStringLiteral("invalid_refresh_token"));
    QCOMPARE(error.message, QStringLiteral("Your saved sign-in is unavailable. Please sign in again."));
    QCOMPARE(refreshCount(), 0);
    // The one request is the GET itself. Neither a refresh nor a repeat followed it.
    QCOMPARE(m_space->requests().size(), 1);
}

// The first 401 leads to a refresh and a repeat. The second ends the request with the Space's own
// message, so a route that keeps refusing cannot make the client loop.
void TestRefresh::secondUnauthorizedEndsTheRequest() {
    PallixClient client(m_space->baseUrl(), QStringLiteral("access-0"), QStringLiteral("refresh-0"));
    // The count of 2 covers the first attempt and the repeat after the refresh.
    m_space->scriptApi("GET", "/probe", Reply::error(401, "unauthorized", "Still expired."), 2);
    const auto error = expectThrow<PallixAPIError>(client.get<User>(QStringLiteral("/probe")));
    QCOMPARE(error.status, 401);
    QCOMPARE(error.message, QStringLiteral("Still expired."));
    QCOMPARE(refreshCount(), 1);
    QCOMPARE(m_space->requestsTo("GET", "/api/client/v1/probe").size(), 2);
}

// When the refresh is refused, each waiting request has to end with the same error, and the client
// keeps the tokens it had.
void TestRefresh::failedRefreshReachesEveryWaiterAndKeepsTheTokens() {
    PallixClient client(m_space->baseUrl(), QStringLiteral("stale"), QStringLiteral("revoked"));
    int done = 0;
    QStringList errors;
    detach(collect(client.get<User>(QStringLiteral("/auth/me")), &done, &errors));
    detach(collect(client.get<User>(QStringLiteral("/auth/me")), &done, &errors));
    QVERIFY(testkit::waitUntil([&] { return done == 2; }));
    QCOMPARE(errors, (QStringList{"Your session has ended. Please sign in again.",
                                  "Your session has ended. Please sign in again."}));
    // Not exactly one: without a delay, the second 401 can arrive after the first refresh has
    // failed. The token is still the same then, so that request may start a refresh of its own.
    QVERIFY(refreshCount() >= 1);
    QCOMPARE(client.accessToken(), QStringLiteral("stale"));
    QCOMPARE(client.refreshToken(), QStringLiteral("revoked"));
}

// Invalidating during a refresh cancels the request that waits for it. The pair that arrives later
// must neither be stored nor reach the callback.
void TestRefresh::newCredentialsDuringARefreshStoreNothing() {
    PallixClient client(m_space->baseUrl(), QStringLiteral("stale"), QStringLiteral("refresh-0"));
    testkit::run(client.configure(m_space->baseUrl(), QStringLiteral("stale"), QStringLiteral("refresh-0"),
                                  rotationInto(&m_log)));
    setRefreshDelay(300);
    auto pending = client.get<User>(QStringLiteral("/auth/me"));
    QVERIFY(testkit::waitUntil([&] { return refreshCount() == 1; }));
    QVERIFY(client.isRefreshing());
    client.invalidateRefresh();
    QVERIFY(!client.isRefreshing());
    expectThrow<CancellationError>(std::move(pending));
    // Waits until the Space has really made the new pair. Without this the checks below could pass
    // merely because no answer existed yet.
    QVERIFY(testkit::waitUntil([&] { return m_space->state().value("token_serial").toInt() == 1; }));
    // Gives the late answer time to reach the client, where it has to be ignored.
    QTest::qWait(50);
    QCOMPARE(client.accessToken(), QStringLiteral("stale"));
    QCOMPARE(client.refreshToken(), QStringLiteral("refresh-0"));
    QVERIFY(m_log.pairs.isEmpty());
}

// The base column is appended to the Space's address. A slash alone still names the same Space,
// while "/team" names another. Only the first row matches in both address and refresh token, so
// only there does access-1 with refresh-1 win over the pair given to configure.
void TestRefresh::configureKeepsARotatedPairOnlyForTheReplacedToken_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("refresh");
    QTest::addColumn<QString>("expectedAccess");
    QTest::addColumn<QString>("expectedRefresh");
    QTest::newRow("replaced token, base with a slash") << "/"
                                                       << "refresh-0"
                                                       << "access-1"
                                                       << "refresh-1";
    QTest::newRow("another refresh token") << ""
                                           << "refresh-9"
                                           << "given"
                                           << "refresh-9";
    QTest::newRow("another base") << "/team"
                                  << "refresh-0"
                                  << "given"
                                  << "refresh-0";
}

// Configures the client while a refresh is running. If the given refresh token is the one just
// used up at the same address, the rotated pair has to be kept, because the given one is already
// out of date. In the other rows the given values stand.
void TestRefresh::configureKeepsARotatedPairOnlyForTheReplacedToken() {
    QFETCH(QString, base);
    QFETCH(QString, refresh);
    QFETCH(QString, expectedAccess);
    QFETCH(QString, expectedRefresh);
    PallixClient client(m_space->baseUrl(), QStringLiteral("stale"), QStringLiteral("refresh-0"));
    setRefreshDelay(200);
    auto pending = client.get<User>(QStringLiteral("/auth/me"));
    QVERIFY(testkit::waitUntil([&] { return refreshCount() == 1; }));
    const QUrl target(m_space->baseUrl().toString() + base);
    // The task runs up to its first wait as soon as it is called, so the next two checks see the
    // client with configure already waiting.
    auto configuring = client.configure(target, QStringLiteral("given"), refresh);
    QVERIFY(client.isRefreshing()); // configure waits for the refresh before it changes anything
    QCOMPARE(client.accessToken(), QStringLiteral("stale"));
    testkit::run(std::move(configuring));
    QCOMPARE(client.accessToken(), expectedAccess);
    QCOMPARE(client.refreshToken(), expectedRefresh);
    QCOMPARE(client.baseURL(), PallixClient::normalizedBaseURL(target));
    // The request that waited for the refresh belonged to the old credentials.
    expectThrow<CancellationError>(std::move(pending));
}

// Publishing gives the callback the current pair, and relinquishing does the same and then drops
// both tokens. Neither calls it without a callback, and publishing also needs both tokens.
void TestRefresh::publishAndRelinquish() {
    PallixClient client(m_space->baseUrl(), QStringLiteral("a"), QStringLiteral("r"));
    testkit::run(client.publishCurrentTokens()); // no callback: nothing
    testkit::run(
        client.configure(m_space->baseUrl(), QStringLiteral("a"), std::nullopt, rotationInto(&m_log)));
    testkit::run(client.publishCurrentTokens()); // one token missing: nothing
    QVERIFY(m_log.pairs.isEmpty());
    testkit::run(
        client.configure(m_space->baseUrl(), QStringLiteral("a"), QStringLiteral("r"), rotationInto(&m_log)));
    testkit::run(client.publishCurrentTokens());
    QCOMPARE(m_log.pairs, (QList<QPair<QString, QString>>{{"a", "r"}}));

    const quint64 generation = client.credentialGeneration();
    testkit::run(client.relinquishTokens());
    // One pair came from publishing and one from relinquishing.
    QCOMPARE(m_log.pairs.size(), 2);
    QCOMPARE(m_log.pairs.last(), (QPair<QString, QString>{"a", "r"}));
    QVERIFY(!client.accessToken());
    QVERIFY(!client.refreshToken());
    // The generation rises by one, which is how requests made with the old tokens are told apart.
    QCOMPARE(client.credentialGeneration(), generation + 1);

    // Nothing left to hand back: no call, tokens stay absent.
    testkit::run(client.relinquishTokens());
    QCOMPARE(m_log.pairs.size(), 2);
    // Without a callback there is no one to give the pair to, but the tokens must still go.
    PallixClient bare(m_space->baseUrl(), QStringLiteral("a"), QStringLiteral("r"));
    testkit::run(bare.relinquishTokens());
    QVERIFY(!bare.accessToken());
}

QTEST_GUILESS_MAIN(TestRefresh)
#include "tst_refresh.moc"
