/*
 * Follows single requests of a PallixClient through a listening TestSpace and back: how path,
 * query, headers and body are written, and how an answer becomes a value, an API error, a decoding
 * error, a cancellation or a transport error. Each test scripts the Space's answer, runs the
 * client's task and compares its end, often as the short text that outcome makes of it. The later
 * tests cover the limits of a request: time, redirects, owners that are deleted, body and header
 * sizes, and certificates. Where time matters, a ManualClock given to the client moves only when
 * the test advances it.
 */
#include "ClientFixture.h"
#include "TestTls.h"

#include "client/ErrorText.h"
#include "client/ReplyBody.h"
#include "model/Member.h"
#include "model/ServerInfo.h"
#include "model/User.h"
#include "support/Network.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

using namespace pallix;
using namespace clienttest;
using testspace::Reply;
using testspace::TestSpace;

// Lets a whole scripted answer be a test data column, so a row can state the answer next to the
// expected result.
Q_DECLARE_METATYPE(testspace::Reply)

namespace {

// A body that decodes as a User. Tests that need a longer one append spaces, which JSON allows
// after the value, so such a body can fail only for its size or its time.
QByteArray userJson() {
    return QJsonDocument(testspace::userRecord("u-1", "ada", "Ada Lovelace")).toJson(QJsonDocument::Compact);
}

// "ok", "decode", "cancel", "transport" or "api:<status>:<code>:<message>" for what a task ended with.
template <class T> QString outcome(QCoro::Task<T> task) {
    // Types not listed below pass through and fail the test, so an unexpected kind of error cannot
    // be mistaken for one of these texts.
    try {
        testkit::run(std::move(task));
        return QStringLiteral("ok");
    } catch (const PallixAPIError& e) {
        // Code and message are filled in by one call, so a percent sign in the code is not taken
        // for the place of the message. A 404 gives, for example, "api:404:not_found:No such
        // room."
        return QStringLiteral("api:%1:%2:%3").arg(e.status).arg(e.code, e.message);
    } catch (const DecodingError&) {
        return QStringLiteral("decode");
    } catch (const CancellationError&) {
        return QStringLiteral("cancel");
    } catch (const TransportError& e) {
        // A timeout has its own word, so that a test can tell it from other failures of the
        // connection.
        return e.isTimeout() ? QStringLiteral("timeout") : QStringLiteral("transport");
    }
}

} // namespace

class TestRequests : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void statusMatrix_data();
    void statusMatrix();
    void requestShape();
    void queryItemsKeepTheirText();
    void tokenHeaderForms();
    void errorBodyOf401IsRead();
    void bodyThatCannotBeWrittenSendsNothing();
    void credentialChangeTurnsRepliesIntoCancellations_data();
    void credentialChangeTurnsRepliesIntoCancellations();
    void singleAttempt();
    void timeoutIsAFailureNotACancellation();
    void redirectsKeepTheTokenOnlyWithinTheOrigin();
    void refusesToSendToAPublicHttpSpace();
    void aReplyWhoseOwnerGoesAwayEndsAsACancellation_data();
    void aReplyWhoseOwnerGoesAwayEndsAsACancellation();
    void bodiesComeWhole_data();
    void bodiesComeWhole();
    void answersHaveBounds_data();
    void answersHaveBounds();
    void certificatesAreChecked_data();
    void certificatesAreChecked();

private:
    std::unique_ptr<TestSpace> m_space;
    std::unique_ptr<PallixClient> m_client;
};

// Gives each test and data row its own Space and a client with the seeded account's tokens, so
// requests().size() counts only what that row sent.
void TestRequests::init() {
    m_space = std::make_unique<TestSpace>();
    QVERIFY(m_space->listen() != 0);
    seedAccount(*m_space);
    m_client = std::make_unique<PallixClient>(m_space->baseUrl(), QStringLiteral("access-0"),
                                              QStringLiteral("refresh-0"));
}

void TestRequests::cleanup() {
    // The client goes first, which ends its open requests while the Space is still there. Some
    // tests have already reset it, and resetting an empty pointer does nothing.
    m_client.reset();
    m_space.reset();
}

// The two expected texts differ only for successful statuses: get<User> has to decode the body,
// while post and del do not look at it. From 300 on, all three end with the same API error.
void TestRequests::statusMatrix_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("typed");   // get<User>
    QTest::addColumn<QString>("untyped"); // post and del

    QTest::newRow("200 record") << Reply::raw(200, userJson(), "application/json") << "ok"
                                << "ok";
    // Success without a body leaves nothing to make a User from, so only the typed call fails. The
    // 204 row is the same case.
    QTest::newRow("200 empty") << Reply::raw(200, "", "application/json") << "decode"
                               << "ok";
    QTest::newRow("204") << Reply::empty(204) << "decode"
                         << "ok";
    // The last status that counts as success. The 300 row below is the first that does not.
    QTest::newRow("299 record") << Reply::raw(299, userJson(), "application/json") << "ok"
                                << "ok";
    // Well-formed JSON, but the id is a number where User needs text.
    QTest::newRow("200 wrong shape") << Reply::raw(200, R"({"id":7})", "application/json") << "decode"
                                     << "ok";
    QTest::newRow("404 envelope") << Reply::error(404, "not_found", "No such room.")
                                  << "api:404:not_found:No such room."
                                  << "api:404:not_found:No such room.";
    // The field's messages are added to the general one: "name" with "is required" becomes "Name
    // is required." after "Validation failed."
    QTest::newRow("422 validation") << Reply::error(422, "validation_failed", "Validation failed.",
                                                    QJsonObject{{"name", QJsonArray{"is required"}}})
                                    << "api:422:validation_failed:Validation failed. Name is required."
                                    << "api:422:validation_failed:Validation failed. Name is required.";
    // A body that is not the error envelope is not shown to the user. The code falls back to
    // invalid_request and the message is made from the status.
    QTest::newRow("500 html") << Reply::raw(500, "<html>oops</html>", "text/html")
                              << "api:500:invalid_request:The Space returned 500."
                              << "api:500:invalid_request:The Space returned 500.";
    QTest::newRow("502 empty") << Reply::raw(502, "", "") << "api:502:invalid_request:The Space returned 502."
                               << "api:502:invalid_request:The Space returned 502.";
    // It has no Location header, so there is nothing to follow and it ends as an error.
    QTest::newRow("300") << Reply::raw(300, "", "") << "api:300:invalid_request:The Space returned 300."
                         << "api:300:invalid_request:The Space returned 300.";
    QTest::newRow("403 envelope") << Reply::error(403, "forbidden", "Not yours.")
                                  << "api:403:forbidden:Not yours."
                                  << "api:403:forbidden:Not yours.";
}

void TestRequests::statusMatrix() {
    QFETCH(Reply, reply);
    QFETCH(QString, typed);
    QFETCH(QString, untyped);
    // The same answer is scripted once for each method, as each of the three calls below uses up
    // one.
    m_space->scriptApi("GET", "/probe", reply);
    m_space->scriptApi("POST", "/probe", reply);
    m_space->scriptApi("DELETE", "/probe", reply);
    QCOMPARE(outcome(m_client->get<User>(QStringLiteral("/probe"))), typed);
    QCOMPARE(outcome(m_client->post(QStringLiteral("/probe"), nlohmann::json::object())), untyped);
    QCOMPARE(outcome(m_client->del(QStringLiteral("/probe"))), untyped);
    // No 401 here, so each operation sent exactly one request and nothing refreshed.
    QCOMPARE(m_space->requests().size(), 3);
}

// Sends one request with a body and one without, then checks each part as the Space received it.
void TestRequests::requestShape() {
    // Each star stands for one segment. The script matches only if the slash in "m/2" stays
    // encoded and does not split the path.
    m_space->scriptApi("PATCH", "/rooms/*/members/*", Reply::json(QJsonObject{{"members", QJsonArray{}}}));
    const auto members =
        testkit::run(m_client->send<MembersResponse>("PATCH", apiPath({"rooms", "r 1", "members", "m/2"}),
                                                     nlohmann::json{{"starred", true}, {"name", "Zoë"}}));
    QVERIFY(members.members.isEmpty());
    // The path has no leading slash here, and it must still end up under the API prefix with
    // exactly one.
    testkit::run(m_client->get<User>(QStringLiteral("auth/me")));

    const auto requests = m_space->requests();
    QCOMPARE(requests.size(), 2);
    const auto& patch = requests[0];
    QCOMPARE(patch.method, QByteArray("PATCH"));
    QCOMPARE(patch.rawPath, QByteArray("/api/client/v1/rooms/r%201/members/m%2F2"));
    // The decoded segments are api, client, v1, rooms, "r 1", members and "m/2", so index 6 is the
    // member's id.
    QCOMPARE(patch.segments.value(6), QStringLiteral("m/2"));
    QCOMPARE(patch.header("Accept"), QByteArray("application/json"));
    QCOMPARE(patch.header("Authorization"), QByteArray("Bearer access-0"));
    QCOMPARE(patch.header("Content-Type"), QByteArray("application/json"));
    // The ë must survive both JSON libraries, written by one and read by the other.
    QCOMPARE(patch.jsonBody(), (QJsonObject{{"starred", true}, {"name", QStringLiteral("Zoë")}}));
    QVERIFY(patch.query.isEmpty());

    const auto& get = requests[1];
    QCOMPARE(get.rawPath, QByteArray("/api/client/v1/auth/me"));
    // Without a body there is no type to announce either.
    QVERIFY(get.header("Content-Type").isEmpty());
    QVERIFY(get.body.isEmpty());
}

void TestRequests::queryItemsKeepTheirText() {
    m_space->scriptApi("GET", "/search", Reply::raw(200, "null", "application/json"));
    // Each of these characters means something in a URL: & and = separate items, + is often read
    // as a space, % starts an escape and # ends the query.
    const Query query{{"q", "a&b=c+d 100%/?#"}, {"limit", "5"}};
    const auto result = testkit::run(m_client->get<std::optional<User>>(QStringLiteral("/search"), query));
    QVERIFY(!result.has_value()); // an optional reply decodes null as none
    const auto request = m_space->requests().value(0);
    QCOMPARE(request.query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a&b=c+d 100%/?#"));
    QCOMPARE(request.query.queryItemValue("limit"), QStringLiteral("5"));
    // An unencoded & would have made a third item, "b".
    QCOMPARE(request.query.queryItems().size(), 2);
}

void TestRequests::tokenHeaderForms() {
    // The -1 keeps the answer in place for all three requests. It does not look at the token, so
    // none of them runs into a 401.
    m_space->scriptApi("GET", "/probe", Reply::raw(200, userJson(), "application/json"), -1);
    // A null QString is still a value inside the optional, so this client has a token, if an empty
    // one. The next client has none.
    PallixClient empty(m_space->baseUrl(), QString(), std::nullopt);
    testkit::run(empty.get<User>(QStringLiteral("/probe")));
    PallixClient none(m_space->baseUrl());
    testkit::run(none.get<User>(QStringLiteral("/probe")));
    // This client does have access-0, so the missing header comes from the authenticated flag
    // alone.
    testkit::run(
        m_client->send<User>("GET", QStringLiteral("/probe"), std::nullopt, {}, /*authenticated*/ false));

    const auto requests = m_space->requests();
    QCOMPARE(requests.size(), 3);
    // A present but empty token still sends the header (the server trims the space after "Bearer").
    QCOMPARE(requests[0].header("Authorization").trimmed(), QByteArray("Bearer"));
    QVERIFY(requests[1].header("Authorization").isEmpty());
    QVERIFY(requests[2].header("Authorization").isEmpty());
}

void TestRequests::errorBodyOf401IsRead() {
    // Qt's own handling of WWW-Authenticate must not swallow the envelope.
    Reply reply = Reply::error(401, "invalid_credentials", "The login or password is not correct.");
    reply.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer realm=\"space\"")));
    m_space->scriptApi("POST", "/auth/login", reply);
    // A login is sent without authentication. Its 401 means a wrong password, not an expired
    // token, so it must reach the caller as it is.
    QCOMPARE(outcome(m_client->send<LoginResponse>("POST", QStringLiteral("/auth/login"),
                                                   nlohmann::json{{"login", "ada"}, {"password", "x"}}, {},
                                                   false)),
             QStringLiteral("api:401:invalid_credentials:The login or password is not correct."));
    // The client holds a refresh token, so only the request being unauthenticated keeps it from
    // refreshing.
    QCOMPARE(m_space->requestsTo("POST", "/api/client/v1/auth/refresh").size(), 0);
}

void TestRequests::bodyThatCannotBeWrittenSendsNothing() {
    // The bytes FF and FE cannot occur in UTF-8. The json value stores them without complaint, and
    // the error comes only when it is written out.
    nlohmann::json body{{"text", std::string("\xff\xfe")}};
    QVERIFY_THROWS_EXCEPTION(nlohmann::json::type_error,
                             testkit::run(m_client->send<User>("POST", QStringLiteral("/messages"), body)));
    // Writing the body fails before the request is made, so the Space sees nothing.
    QCOMPARE(m_space->requests().size(), 0);
}

void TestRequests::credentialChangeTurnsRepliesIntoCancellations_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<Reply>("reply");
    QTest::newRow("configure, success") << "configure" << Reply::raw(200, userJson(), "application/json");
    QTest::newRow("relinquish, error answer") << "relinquish" << Reply::error(500, "boom", "Boom.");
    QTest::newRow("invalidate, success") << "invalidate" << Reply::raw(200, userJson(), "application/json");
}

// A reply belongs to the credential generation its request started in. Each way of changing the
// credentials raises the generation by one, and a reply from before must then end as a
// cancellation, whether it brought a user or an error.
void TestRequests::credentialChangeTurnsRepliesIntoCancellations() {
    QFETCH(QString, change);
    QFETCH(Reply, reply);
    // The delay leaves time to change the credentials while the answer is still out.
    m_space->scriptApi("GET", "/auth/me", reply.after(300));
    auto pending = m_client->get<User>(QStringLiteral("/auth/me"));
    // Without this wait the change could come before the request was sent, which is a different
    // case.
    QVERIFY(testkit::waitUntil([&] { return m_space->requests().size() == 1; }));
    const quint64 before = m_client->credentialGeneration();
    if (change == QLatin1String("configure")) {
        testkit::run(
            m_client->configure(m_space->baseUrl(), QStringLiteral("other"), QStringLiteral("other-r")));
    } else if (change == QLatin1String("relinquish")) {
        testkit::run(m_client->relinquishTokens());
    } else {
        m_client->invalidateRefresh();
    }
    QCOMPARE(m_client->credentialGeneration(), before + 1);
    QCOMPARE(outcome(std::move(pending)), QStringLiteral("cancel"));
    // A request made afterwards belongs to the new generation and is answered normally.
    if (change == QLatin1String("invalidate")) {
        // Only invalidating leaves access-0 in the client. After the other two changes it holds
        // "other" or no token, so the same check would not end with ok.
        QCOMPARE(outcome(m_client->get<User>(QStringLiteral("/auth/me"))), QStringLiteral("ok"));
    }
}

// perform sends at most one request, and only while the given generation is the current one. A 401
// goes to the caller, with no refresh and no repeat.
void TestRequests::singleAttempt() {
    // A stale generation sends nothing.
    const quint64 stale = m_client->credentialGeneration();
    m_client->invalidateRefresh();
    QCOMPARE(outcome(m_client->perform("POST", QStringLiteral("/rooms/1/read"), nlohmann::json::object(), {},
                                       true, stale)),
             QStringLiteral("cancel"));
    QCOMPARE(m_space->requests().size(), 0);

    const quint64 now = m_client->credentialGeneration();
    m_space->scriptApi("POST", "/auth/socket-token", Reply::empty(204), 2);
    QCOMPARE(outcome(m_client->perform("POST", QStringLiteral("/auth/socket-token"), nlohmann::json::object(),
                                       {}, true, now)),
             QStringLiteral("ok"));
    // The same empty 204 as above, but here a reply type is asked for and there is nothing to
    // decode.
    QCOMPARE(outcome(m_client->perform<SocketTokenResponse>("POST", QStringLiteral("/auth/socket-token"),
                                                            nlohmann::json::object(), {}, true, now)),
             QStringLiteral("decode"));
    // A 401 is the single attempt's answer: no refresh, no second request.
    m_space->scriptApi("POST", "/auth/mfa/setup", Reply::error(401, "unauthorized", "Expired."));
    QCOMPARE(outcome(m_client->perform<MfaSetup>("POST", QStringLiteral("/auth/mfa/setup"),
                                                 nlohmann::json::object(), {}, true, now)),
             QStringLiteral("api:401:unauthorized:Expired."));
    // Two requests for a socket token and one for the setup. A refresh or a repeat after the 401
    // would make it more.
    QCOMPARE(m_space->requests().size(), 3);
}

// Both requests end by the client's clock, long before the Space would answer. A timeout must
// count as a failure that the user is told about, while a cancellation is kept apart from it.
void TestRequests::timeoutIsAFailureNotACancellation() {
    ManualClock clock;
    m_client->setClock(clock);
    m_space->scriptApi("GET", "/slow", Reply::raw(200, userJson(), "application/json").after(5'000));
    m_space->scriptApi("DELETE", "/devices/*", Reply::empty(204).after(5'000));

    auto slow = m_client->get<User>(QStringLiteral("/slow"));
    // The timeout is given in seconds here, while the clock counts milliseconds.
    auto removal = m_client->del(QStringLiteral("/devices/d1"), 10.0);
    // Both requests must be under way before the clock moves, so that the time is counted against
    // them.
    QVERIFY(testkit::waitUntil([&] { return m_space->requests().size() == 2; }));
    // Exactly the 10 s of the removal.
    clock.advance(10'000);
    // The exception is kept as a pointer because isCancellation and errorMessage take it in that
    // form.
    std::exception_ptr failure;
    try {
        testkit::run(std::move(removal));
    } catch (...) {
        failure = std::current_exception();
    }
    QVERIFY(failure);
    QVERIFY(!isCancellation(failure));
    // For a timeout the caller's own sentence is what errorMessage gives back.
    QCOMPARE(errorMessage(failure, QStringLiteral("Could not remove the device.")),
             QStringLiteral("Could not remove the device."));
    // Together with the first step this makes 10,000 + 50,000 = 60,000 ms, by which a request
    // without a timeout of its own has to have ended.
    clock.advance(50'000);
    QCOMPARE(outcome(std::move(slow)), QStringLiteral("timeout"));
}

// A redirect is followed in both cases. The token goes along within the same Space, but must be
// left out when the target is another origin.
void TestRequests::redirectsKeepTheTokenOnlyWithinTheOrigin() {
    // A second Space listens on a port of its own, and another port is enough to make another
    // origin.
    TestSpace other;
    QVERIFY(other.listen() != 0);
    // Answers without looking at a token, so the request succeeds and the test can see that none
    // was sent.
    other.route("GET", "/landing",
                [](const testspace::Request&) { return Reply::raw(200, userJson(), "application/json"); });
    Reply inside = Reply::raw(302, "", "");
    // A relative address, which stays within the Space that sent it.
    inside.headers.append(qMakePair(QByteArray("Location"), QByteArray("/api/client/v1/auth/me")));
    Reply outside = Reply::raw(307, "", "");
    outside.headers.append(
        qMakePair(QByteArray("Location"), QByteArray(other.baseUrl().toString().toUtf8() + "/landing")));
    m_space->scriptApi("GET", "/moved", inside);
    m_space->scriptApi("GET", "/away", outside);

    QCOMPARE(testkit::run(m_client->get<User>(QStringLiteral("/moved"))).id, QStringLiteral("u-1"));
    // Looks at the request after the redirect, not at the first one to /moved.
    QCOMPARE(m_space->requestsTo("GET", "/api/client/v1/auth/me").value(0).header("Authorization"),
             QByteArray("Bearer access-0"));

    QCOMPARE(testkit::run(m_client->get<User>(QStringLiteral("/away"))).id, QStringLiteral("u-1"));
    QCOMPARE(other.requests().size(), 1);
    QVERIFY(other.requests()[0].header("Authorization").isEmpty());
}

// A client must not send its token unencrypted to a public host. The error has status 0 because no
// HTTP answer exists, and only the start is compared, so the wording of the message may change.
void TestRequests::refusesToSendToAPublicHttpSpace() {
    PallixClient insecure(QUrl("http://chat.example.com"), QStringLiteral("secret-token"));
    const QString result = outcome(insecure.get<User>(QStringLiteral("/auth/me")));
    QVERIFY2(result.startsWith("api:0:invalid_request:"), qPrintable(result));
}

void TestRequests::aReplyWhoseOwnerGoesAwayEndsAsACancellation_data() {
    QTest::addColumn<QString>("owner");
    QTest::newRow("a manager of its own") << "manager";
    QTest::newRow("the client, for a request of the signed-in user") << "client";
    QTest::newRow("the client, for a picture") << "client picture";
}

// Qt deletes a manager's replies with it and tells no one; the await still has to end (and free
// its frame, which the leak check of the sanitizer run sees).
void TestRequests::aReplyWhoseOwnerGoesAwayEndsAsACancellation() {
    QFETCH(QString, owner);
    // The answers are a minute away, so the wait can only end because the owner was deleted.
    m_space->scriptApi("GET", "/auth/me", Reply::json(testspace::userRecord("u-1", "ada")).after(60'000));
    m_space->script("GET", "/picture.png", Reply::raw(200, "png", "image/png").after(60'000));
    auto* manager = new QNetworkAccessManager;
    // The lambdas here are coroutines without captures. Captures would live in the temporary
    // lambda object, which is gone at the end of this statement, while parameters are moved or
    // copied into the coroutine's own frame and last as long as it does.
    QCoro::Task<void> waiting =
        [](QCoro::Task<void> t) -> QCoro::Task<void> {
        co_await std::move(t);
    }(owner == QLatin1String("manager") ? awaitReply(manager->get(QNetworkRequest(
                                              m_space->baseUrl().resolved(QUrl("/api/client/v1/auth/me")))))
                                        : owner == QLatin1String("client")
                                    ? [](PallixClient* c) -> QCoro::Task<void> {
        co_await c->get<User>(QStringLiteral("/auth/me"));
    }(m_client.get())
                                : [](PallixClient* c) -> QCoro::Task<void> {
                                      co_await c->fetchImage(c->baseURL().resolved(QUrl("/picture.png")),
                                                             true);
                                  }(m_client.get()));
    // Makes sure that only the first request the Space sees sets off the deletion.
    bool goneAway = false;
    connect(m_space.get(), &TestSpace::requestReceived, this, [&]() {
        if (!goneAway) {
            goneAway = true;
            // Deletes on the next turn of the event loop, so that the Space is first done with
            // emitting the signal.
            QTimer::singleShot(0, this, [&]() {
                // Both possible owners go in every row. The one without a request has nothing to
                // end, so one handler serves all three rows.
                delete manager;
                manager = nullptr;
                m_client.reset();
            });
        }
    });
    std::exception_ptr error;
    try {
        testkit::run(std::move(waiting));
    } catch (...) {
        error = std::current_exception();
    }
    // Shows that the await ended after the owners went, and not for some other reason before that.
    QVERIFY(goneAway);
    QVERIFY(error);
    QVERIFY(isCancellation(error));
    // Normally null by now, because the timer has run, and deleting null does nothing.
    delete manager;
}

void TestRequests::bodiesComeWhole_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("compressed");
    // A large body is never copied into fresh memory here: taken as the reply holds it when it came
    // in one delivery, or else copied into the buffer made ahead.
    QTest::addColumn<bool>("prepared");
    // Too small for the prepared buffer, so neither of the two ways without a fresh copy is
    // expected.
    QTest::newRow("small") << 64 * 1024 << false << false;
    QTest::newRow("large, length announced") << 3 * 1024 * 1024 << false << true;
    // The announced length is the compressed one: the buffer is made for the real length at the end.
    QTest::newRow("large, compressed") << 3 * 1024 * 1024 << true << true;
}

// Reads a reply through ReplyBody directly and checks both the bytes and the way they were taken
// over.
void TestRequests::bodiesComeWhole() {
    QFETCH(int, size);
    QFETCH(bool, compressed);
    QFETCH(bool, prepared);
    // Text that compresses only so far, so the compressed body is large too.
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed start gives the same bytes on every run. The unsigned arithmetic wraps at 32 bits,
    // and the higher bits are used because the low ones of such a generator repeat quickly. The
    // first state is 3554416254, whose upper half 54236 leaves 0 when divided by 26, so the text
    // begins with "a".
    quint32 state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char('a' + (state >> 16) % 26);
    }
    Reply reply = Reply::raw(200, bytes, "text/plain");
    if (compressed) {
        // qCompress puts four bytes with the original length in front, which are not part of the
        // zlib stream and have to go.
        reply.body = qCompress(bytes).mid(4); // a zlib stream, which HTTP calls deflate
        reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        // If the text compressed below this size, the row would no longer test a large body.
        QVERIFY(reply.body.size() > detail::ReplyBody::preparedMin);
    }
    m_space->script("GET", "/body", reply);
    QNetworkAccessManager manager;
    QNetworkReply* sent = manager.get(QNetworkRequest(m_space->baseUrl().resolved(QUrl("/body"))));
    // Built before the event loop runs again, so that it is there when the first data arrives.
    detail::ReplyBody body(sent, true);
    const QByteArray received =
        testkit::run([](QNetworkReply* r, detail::ReplyBody* b) -> QCoro::Task<QByteArray> {
            co_await awaitReply(r);
            co_return co_await b->take({});
        }(sent, &body));
    QCOMPARE(received.size(), bytes.size());
    QVERIFY(received == bytes);
    // Either way counts as avoiding a fresh copy. Which one happens depends on whether the body
    // came in one delivery.
    QCOMPARE(body.tookPrepared() || body.tookWhole(), prepared);
    // A body is taken over in at most one of the two ways.
    QVERIFY(!body.tookPrepared() || !body.tookWhole());
    delete sent;
}

void TestRequests::answersHaveBounds_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("failure"); // empty: the answer arrives whole
    QTest::addColumn<qint64>("most");     // the client clock's time by which the request has ended

    // A byte every few real milliseconds, while the client's clock moves 5 s between them.
    QByteArray padded = userJson();
    padded.append(QByteArray(20'000, ' '));
    QTest::newRow("trickle") << Reply::trickled(padded, 5) << QString(network::timedOutText)
                             << PallixClient::answerDeadlineMs + 5'000;
    Reply announced = Reply::stalled();
    // 1,073,741,824 bytes are announced and the body itself never comes, so the client has to give
    // up on the number alone.
    announced.announcedLength = qint64(1) << 30;
    QTest::newRow("1 GiB announced") << announced << QString(network::tooLargeText) << qint64(0);
    QByteArray huge = userJson();
    // As many spaces as the bound allows, on top of the record, so the body is too long by the
    // length of the record.
    huge.append(QByteArray(PallixClient::maxJsonBodyBytes, ' '));
    QTest::newRow("body without length over the bound")
        << Reply::unannouncedBody(huge) << QString(network::tooLargeText) << qint64(0);
    // Many header lines, and a few long ones.
    Reply lines = Reply::unannouncedBody(userJson());
    // Many short lines, against the few long ones of the next row.
    for (int i = 0; i < 5'000; ++i) {
        lines.headers.append(qMakePair("X-Filler-" + QByteArray::number(i), QByteArray("x")));
    }
    QTest::newRow("5,000 header lines") << lines << QString(network::tooManyHeadersText) << qint64(0);
    Reply wide = Reply::unannouncedBody(userJson());
    for (int i = 0; i < 60; ++i) {
        // 60 lines of 6,000 bytes make 360,000 bytes of values alone.
        wide.headers.append(qMakePair("X-Filler-" + QByteArray::number(i), QByteArray(6'000, 'x')));
    }
    QTest::newRow("360 kB of headers") << wide << QString(network::tooManyHeadersText) << qint64(0);
    // Well above the largest real page, which still arrives.
    QByteArray page = userJson();
    // 24 << 20 is 25,165,824 bytes. This row guards the other side, so that the bound is not set
    // too low for real answers.
    page.append(QByteArray(24 << 20, ' '));
    QTest::newRow("24 MB page") << Reply::unannouncedBody(page) << QString() << qint64(0);
}

// Lets the request run on its own for a while, then compares the text it failed with and how far
// the client's clock had moved.
void TestRequests::answersHaveBounds() {
    QFETCH(Reply, reply);
    QFETCH(QString, failure);
    QFETCH(qint64, most);
    ManualClock clock;
    m_client->setClock(clock);
    m_space->scriptApi("GET", "/bounded", reply);
    auto task = m_client->get<User>(QStringLiteral("/bounded"));
    // A request still out ends with its client, while the clock it waits on is still there.
    const auto endClient = qScopeGuard([this] { m_client.reset(); });
    const qint64 start = clock.monotonicMs();
    // At most 2,000 turns of 10 ms, so a request that never ends fails the test after about 20 s
    // instead of blocking it.
    for (int turn = 0; turn < 2'000 && !task.isReady(); ++turn) {
        QTest::qWait(10);
        // Only the trickle row moves the clock. The other rows must end without any client time
        // passing, which is why they allow 0.
        if (reply.trickleMs > 0) {
            clock.advance(5'000);
        }
    }
    QVERIFY(task.isReady());
    QVERIFY(clock.monotonicMs() - start <= most);
    // Stays empty when the request succeeds, which is what the 24 MB row expects.
    QString text;
    try {
        testkit::run(std::move(task));
    } catch (const TransportError& e) {
        text = e.description();
    }
    QCOMPARE(text, failure);
}

// The days are counted from now: -1 to 30 is valid today, and -30 to -1 ended yesterday. Each
// refused row changes one thing against the first, so its failure has one cause.
void TestRequests::certificatesAreChecked_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("fromDays");
    QTest::addColumn<int>("untilDays");
    QTest::addColumn<bool>("trusted"); // the authority is in this run's trust
    QTest::addColumn<QString>("failure");
    const QString refused = QString::fromLatin1(network::secureConnectionText);
    QTest::newRow("trusted") << QStringList{"127.0.0.1"} << -1 << 30 << true << QString();
    QTest::newRow("authority the system does not trust")
        << QStringList{"127.0.0.1"} << -1 << 30 << false << refused;
    QTest::newRow("name mismatch") << QStringList{"space.example"} << -1 << 30 << true << refused;
    QTest::newRow("expired") << QStringList{"127.0.0.1"} << -30 << -1 << true << refused;
}

// Serves a Space over TLS with a certificate issued for the row, then lets a client connect with
// or without the issuing authority among the accepted ones.
void TestRequests::certificatesAreChecked() {
    QFETCH(QStringList, names);
    QFETCH(int, fromDays);
    QFETCH(int, untilDays);
    QFETCH(bool, trusted);
    QFETCH(QString, failure);
    const testspace::TestAuthority authority;
    const auto issued = authority.issue(names, fromDays, untilDays);
    TestSpace space;
    space.serveTls(issued.certificate, issued.key);
    QVERIFY(space.listen() != 0);
    seedAccount(space);
    // The default configuration belongs to the whole process, so it is kept here and put back
    // below. Otherwise later rows would accept this authority too.
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    if (trusted) {
        QSslConfiguration withAuthority = system;
        withAuthority.addCaCertificate(authority.certificate());
        // Has to happen before the request is made, since a connection starts from the default
        // configuration of that moment.
        QSslConfiguration::setDefaultConfiguration(withAuthority);
    }
    PallixClient client(space.baseUrl(), QStringLiteral("access-0"), QStringLiteral("refresh-0"));
    QString text;
    try {
        testkit::run(client.get<User>(QStringLiteral("/auth/me")));
    } catch (const TransportError& e) {
        text = e.description();
    }
    // Put back before the comparisons, because a failed QCOMPARE returns from the function at
    // once.
    QSslConfiguration::setDefaultConfiguration(system);
    QCOMPARE(text, failure);
    // Refused before any request: the token never went out.
    QCOMPARE(space.requests().size(), failure.isEmpty() ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestRequests)
#include "tst_requests.moc"
