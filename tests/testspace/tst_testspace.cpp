/*
 * Checks the test Space from outside, over HTTP and websockets on loopback, and from inside, by
 * reading and changing its state. Each test that needs a Space makes its own, so nothing carries
 * over from one to the next. Requests go through fetch or DemoSpace::call and socket traffic
 * through Client; both wait by running the event loop. A Space has to listen before addresses are
 * built from it. Many tests make a change through one door and look for it through another, such
 * as posting a message and then reading the event log or the next sync.
 */
#include "ActionRoutes.h"
#include "MfaRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <limits>

using testspace::Reply;
using testspace::TestSpace;

namespace {

// The order of the five places is fixed by version 2 of the Phoenix socket format: join reference,
// reference, topic, event, payload. The tests read received frames by the same places, so [3] is
// the event and [4] the payload.
QByteArray frame(const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic, const QString& event,
                 const QJsonObject& payload = {}) {
    return QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload}).toJson(QJsonDocument::Compact);
}

// A websocket client that keeps every frame it receives.
struct Client {
    QWebSocket socket;
    // In order of arrival and never cleared, so the tests can address a frame by its index. Text
    // that is no JSON array still counts, as an empty one.
    QList<QJsonArray> frames;

    Client() {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
            frames.append(QJsonDocument::fromJson(text.toUtf8()).array());
        });
    }
    // With wait the call returns once the socket is connected, and it has no time limit. A test
    // that expects a refusal passes false, because that connection may never count as connected.
    bool open(const QUrl& base, const QString& query = QStringLiteral("vsn=2.0.0&token=abc"),
              bool wait = true) {
        QUrl url(base);
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/socket/v1/websocket"));
        url.setQuery(query);
        socket.open(url);
        return !wait ||
               testkit::waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QByteArray& text) { socket.sendTextMessage(QString::fromUtf8(text)); }
    // The count is of all frames since the client was made, not of new ones: after three replies,
    // waiting for the next frame means asking for 4.
    bool waitForFrames(int count) {
        return testkit::waitUntil([&] { return frames.size() >= count; });
    }
};

struct HttpResult {
    int status = 0;
    QByteArray body;
    QByteArray contentType;

    // A body that is no JSON object gives an empty one, so a lookup in it yields a default value
    // and the comparison fails instead of the test crashing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// An empty token sends no Authorization header; headers go out as given.
HttpResult fetch(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                 const QByteArray& token = "token-1",
                 const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    // Each request has its own manager, so no connection or cookie is shared between two calls.
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token);
    }
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
    // The wait runs the event loop, which the Space needs as well to answer on loopback.
    testkit::waitUntil([reply] { return reply->isFinished(); });
    // Everything is copied out before the reply is deleted. Without an HTTP answer the status
    // attribute is not set and reads as 0, which matches none of the expected codes.
    HttpResult result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                      reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
    delete reply;
    return result;
}

// The demo seed on loopback, with the tokens of its people and its API addresses.
struct DemoSpace {
    TestSpace space;
    QByteArray demo;
    QByteArray mira;

    DemoSpace() {
        // The tests that use this struct count on the seed's first account being the demo user and
        // the second being Mira. Neither the loading nor the listening is checked here, so a
        // failure shows only in the test's own checks.
        space.loadSeedFile(testkit::sourceDir() + "/tools/testspace/seed/demo.json");
        space.listen();
        const QJsonArray accounts = space.state().value("accounts").toArray();
        demo = accounts[0].toObject().value("access_token").toString().toUtf8();
        mira = accounts[1].toObject().value("access_token").toString().toUtf8();
    }
    QUrl api(const QString& path) const {
        // The prefix starts with a slash and so replaces the path of the base address. A query may
        // be part of the path, as in "/rooms/r1/messages?limit=1".
        return space.baseUrl().resolved(QUrl(QString::fromLatin1(TestSpace::apiPrefix) + path));
    }
    HttpResult call(const QByteArray& method, const QString& path, const QJsonObject& body = {},
                    const QByteArray& token = {}) const {
        // An empty token means the demo user here, while in fetch it means no Authorization header
        // at all. A body is sent with every method, "{}" when none is given, GET included.
        return fetch(method, api(path), QJsonDocument(body).toJson(QJsonDocument::Compact),
                     token.isEmpty() ? demo : token);
    }
    // Reads the Space's state directly, not through a route, and returns the list as it stands
    // now. A room without messages gives an empty array.
    QJsonArray messages(const QString& roomId) {
        return space.state().value("messages").toObject().value(roomId).toArray();
    }
};

} // namespace

// A slot whose name ends in _data fills a table, and the slot of the same name without that ending
// runs once for each of its rows.
class TestTestSpace : public QObject {
    Q_OBJECT
private slots:
    void servesDiscoveryFromTheSeed();
    void scriptedRepliesComeFirstAndRunOut();
    void encodedSlashStaysOneSegment();
    void joinsAnswersHeartbeatsAndPushesEvents();
    void countsMissedEventsOnJoin();
    void refusesWrongSocketAddresses_data();
    void refusesWrongSocketAddresses();
    void refusedJoinAndClosingOnDemand();
    void demoSeedLoads();
    void demoRunKeepsTimeReadPositionsAndFiles();
    void membersHearOfEachOthersMessages();
    void uploadedBytesAreKeptForTheRun();
    void webhookAddressPostsIntoItsRoom();
    void authenticatorCodes_data();
    void authenticatorCodes();
    void secondFactorWithAnAuthenticatorApp();
    void meetingsNameWhoStartedThem();
    void membersGetTheirUnreadCountersWithEachMessage();
    void demoReadPositionsLieAfterTheUsersOwnMessages();
    void roomListIsTheUsersOwnView();
    void historyPagesFollowEveryChange();
};

void TestTestSpace::servesDiscoveryFromTheSeed() {
    TestSpace space;
    // The seed holds nothing but the id and the name; the addresses in the answer have to come
    // from the running Space.
    space.loadSeed(QJsonObject{{"server", QJsonObject{{"server_id", "s1"}, {"display_name", "Acme"}}}});
    QVERIFY(space.listen() != 0);
    const auto result = fetch("GET", space.baseUrl().resolved(QUrl("/.well-known/pallix")));
    QCOMPARE(result.status, 200);
    const QJsonObject body = QJsonDocument::fromJson(result.body).object();
    QCOMPARE(body.value("server_id").toString(), QStringLiteral("s1"));
    QCOMPARE(body.value("display_name").toString(), QStringLiteral("Acme"));
    QCOMPARE(body.value("base_url").toString(), space.baseUrl().toString());
    QVERIFY(body.value("client_api_url").toString().endsWith("/api/client/v1"));
    QVERIFY(body.value("websocket_url").toString().startsWith("ws://127.0.0.1:"));
    // A logo the seed does not name is left out of the answer altogether, not sent as null or as
    // an empty string.
    QVERIFY(!body.contains("logo_url"));
}

void TestTestSpace::scriptedRepliesComeFirstAndRunOut() {
    TestSpace space;
    QVERIFY(space.listen() != 0);
    space.apiRoute("GET", "/rooms/*", [](const testspace::Request& r) {
        return Reply::json(QJsonObject{{"id", r.segments.last()}});
    });
    // The script covers two requests. The first and second fetch get 503 although a route matches,
    // and the third falls through to the route and gets 200.
    space.scriptApi("GET", "/rooms/*", Reply::error(503, "unavailable", "Try later."), 2);
    const QUrl url = space.baseUrl().resolved(QUrl("/api/client/v1/rooms/r1"));
    QCOMPARE(fetch("GET", url).status, 503);
    const auto second = fetch("GET", url);
    QCOMPARE(second.status, 503);
    QCOMPARE(QJsonDocument::fromJson(second.body).object().value("error").toObject().value("code").toString(),
             QStringLiteral("unavailable"));
    const auto third = fetch("GET", url);
    QCOMPARE(third.status, 200);
    QCOMPARE(QJsonDocument::fromJson(third.body).object().value("id").toString(), QStringLiteral("r1"));
    // A path with neither a script nor a route is answered with 404.
    QCOMPARE(fetch("GET", space.baseUrl().resolved(QUrl("/nowhere"))).status, 404);

    // Scripted answers are logged like routed ones, so two of 503 and one of 200 make 3. The
    // request to "/nowhere" does not match the pattern and is not counted.
    const auto logged = space.requestsTo("GET", "/api/client/v1/rooms/*");
    QCOMPARE(logged.size(), 3);
    QCOMPARE(logged.first().bearerToken(), QStringLiteral("token-1"));
}

void TestTestSpace::encodedSlashStaysOneSegment() {
    TestSpace space;
    QVERIFY(space.listen() != 0);
    space.apiRoute("GET", "/invitations/*", [](const testspace::Request& r) {
        return Reply::json(QJsonObject{{"code", r.segments.last()}});
    });
    // The last segment stands for "a/b?c#d". Were the path decoded before it is split, the %2F
    // would make two segments of it, and the pattern with its single star would no longer fit.
    const QUrl url(space.baseUrl().toString() + "/api/client/v1/invitations/a%2Fb%3Fc%23d");
    const auto result = fetch("GET", url);
    QCOMPARE(result.status, 200);
    QCOMPARE(QJsonDocument::fromJson(result.body).object().value("code").toString(),
             QStringLiteral("a/b?c#d"));
}

void TestTestSpace::joinsAnswersHeartbeatsAndPushesEvents() {
    TestSpace space;
    QVERIFY(space.listen() != 0);
    Client client;
    QVERIFY(client.open(space.baseUrl()));
    // The client being connected does not by itself say that the Space has counted the socket, so
    // the Space's side is waited for separately.
    QVERIFY(testkit::waitUntil([&] { return space.openSocketCount() == 1; }));

    client.send(frame("1", "1", "user:u1", "phx_join", QJsonObject{{"since", 0}}));
    client.send(frame("2", "2", "room:r1", "phx_join"));
    client.send(frame(QJsonValue::Null, "3", "phoenix", "heartbeat"));
    // Two joins and one heartbeat make three replies, and all of them must be "ok" replies.
    QVERIFY(client.waitForFrames(3));
    for (const auto& reply : client.frames) {
        QCOMPARE(reply[3].toString(), QStringLiteral("phx_reply"));
        QCOMPARE(reply[4].toObject().value("status").toString(), QStringLiteral("ok"));
    }
    QCOMPARE(client.frames[0][1].toString(), QStringLiteral("1"));
    // Nothing was logged for u1 before the join, so no event was missed since 0.
    QCOMPARE(client.frames[0][4].toObject().value("response").toObject().value("missed").toInt(), 0);
    QCOMPARE(client.frames[2][2].toString(), QStringLiteral("phoenix"));

    space.pushEvent("user:u1", QJsonObject{{"type", "message.created"}, {"payload", QJsonObject{}}});
    // This client never joined that topic. Its event is pushed second so that the check below can
    // tell whether it slipped through after the wanted one.
    space.pushEvent("user:someone-else", QJsonObject{{"type", "ignored"}, {"payload", QJsonObject{}}});
    QVERIFY(client.waitForFrames(4));
    // A frame that must not come cannot be waited for, so the loop runs a moment longer before the
    // count is taken. The count of 4 is the three replies and the one event for u1.
    QTest::qWait(50);
    QCOMPARE(client.frames.size(), 4);
    QCOMPARE(client.frames[3][3].toString(), QStringLiteral("event"));
    QCOMPARE(client.frames[3][4].toObject().value("type").toString(), QStringLiteral("message.created"));

    // Leaving a room stops its events.
    client.send(frame("", "4", "room:r1", "phx_leave"));
    // The fifth frame is the reply to the leave. It has to be in before the next push, since until
    // then the client could still be in the room.
    QVERIFY(client.waitForFrames(5));
    space.pushEvent("room:r1", QJsonObject{{"type", "typing.started"}, {"payload", QJsonObject{}}});
    QTest::qWait(50);
    QCOMPARE(client.frames.size(), 5);

    // The Space keeps what clients send: two joins, the heartbeat and the leave. Its own replies
    // and events are not among them.
    QCOMPARE(space.receivedFrames().size(), 4);
    QCOMPARE(space.receivedFrames()[0].payload.value("since").toInt(), 0);
}

void TestTestSpace::countsMissedEventsOnJoin() {
    TestSpace space;
    QVERIFY(space.listen() != 0);
    // These events are logged before any socket is open, so the client can learn of them only from
    // the reply to its join.
    space.appendUserEvent("u1", QJsonObject{{"type", "room.updated"}, {"payload", QJsonObject{}}});
    space.appendUserEvent("u1", QJsonObject{{"type", "room.updated"}, {"payload", QJsonObject{}}});
    const qint64 third =
        space.appendUserEvent("u1", QJsonObject{{"type", "room.updated"}, {"payload", QJsonObject{}}});
    QCOMPARE(third, qint64(3));
    Client client;
    QVERIFY(client.open(space.baseUrl()));
    client.send(frame("1", "1", "user:u1", "phx_join", QJsonObject{{"since", 1}}));
    QVERIFY(client.waitForFrames(1));
    // The three events are numbered 1, 2 and 3. A client that has seen up to 1 has missed 2 and 3,
    // hence 2.
    QCOMPARE(client.frames[0][4].toObject().value("response").toObject().value("missed").toInt(), 2);
}

void TestTestSpace::refusesWrongSocketAddresses_data() {
    // Each row breaks one thing about an address that is otherwise good; "vsn=2.0.0&token=abc" is
    // what the other tests connect with.
    QTest::addColumn<QString>("query");
    QTest::newRow("no token") << QStringLiteral("vsn=2.0.0");
    QTest::newRow("empty token") << QStringLiteral("vsn=2.0.0&token=");
    QTest::newRow("old version") << QStringLiteral("vsn=1.0.0&token=abc");
}

void TestTestSpace::refusesWrongSocketAddresses() {
    QFETCH(QString, query);
    TestSpace space;
    QVERIFY(space.listen() != 0);
    Client client;
    // The spy is set up before the connection starts, so that a quick refusal is not missed.
    QSignalSpy disconnected(&client.socket, &QWebSocket::disconnected);
    client.open(space.baseUrl(), query, false);
    QVERIFY(testkit::waitUntil([&] { return !disconnected.isEmpty(); }));
    QCOMPARE(space.openSocketCount(), 0);
}

void TestTestSpace::refusedJoinAndClosingOnDemand() {
    TestSpace space;
    QVERIFY(space.listen() != 0);
    // Set before the client joins, because it decides the answer to that join.
    space.setUserJoinStatus("error");
    Client client;
    QVERIFY(client.open(space.baseUrl()));
    client.send(frame("1", "1", "user:u1", "phx_join", QJsonObject{{"since", 0}}));
    QVERIFY(client.waitForFrames(1));
    QCOMPARE(client.frames[0][4].toObject().value("status").toString(), QStringLiteral("error"));

    // The socket is still open after the refused join. From here on the Space stays silent on
    // heartbeats, so the one frame from the join remains the only one.
    space.setAnswerHeartbeats(false);
    client.send(frame(QJsonValue::Null, "2", "phoenix", "heartbeat"));
    QTest::qWait(50);
    QCOMPARE(client.frames.size(), 1);

    // The spy has to exist before the sockets are closed. The closing is then checked on both
    // ends: the client's state, and one signal from the Space for its one socket.
    QSignalSpy closed(&space, &TestSpace::socketClosed);
    space.closeAllSockets();
    QVERIFY(testkit::waitUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY(testkit::waitUntil([&] { return closed.size() == 1; }));
}

void TestTestSpace::demoSeedLoads() {
    TestSpace space;
    QString error;
    // The loader's own error text becomes the failure message, which tells what is wrong in the
    // seed file.
    QVERIFY2(space.loadSeedFile(testkit::sourceDir() + "/tools/testspace/seed/demo.json", &error),
             qPrintable(error));
    const QJsonArray accounts = space.state().value("accounts").toArray();
    QVERIFY(!accounts.isEmpty());
    const QJsonObject demo = accounts.first().toObject();
    QVERIFY(!demo.value("password").toString().isEmpty());
    // A token leads to the complete user record of its account, and an unknown token to an empty
    // object, not to some default user.
    QCOMPARE(space.userForToken(demo.value("access_token").toString()), demo.value("user").toObject());
    QVERIFY(space.userForToken("no-such-token").isEmpty());
}

// What a person trying the demo sees of the Space: their messages are dated now, their own messages
// never count as unread, what they read stays read for the run, and the seed's picture downloads.
void TestTestSpace::demoRunKeepsTimeReadPositionsAndFiles() {
    TestSpace space;
    QVERIFY(space.loadSeedFile(testkit::sourceDir() + "/tools/testspace/seed/demo.json"));
    QVERIFY(space.listen() != 0);
    const QJsonArray accounts = space.state().value("accounts").toArray();
    const QByteArray demo = accounts[0].toObject().value("access_token").toString().toUtf8();
    const QByteArray mira = accounts[1].toObject().value("access_token").toString().toUtf8();
    const auto api = [&space](const QString& path) {
        return space.baseUrl().resolved(QUrl(QString::fromLatin1(TestSpace::apiPrefix) + path));
    };
    // The read state is taken from a sync from 0 as the demo user gets it over HTTP, so this
    // checks what a client would see and not only what the state holds.
    const auto unread = [&](const QString& roomId) {
        const HttpResult sync = fetch("GET", api("/sync?since=0"), {}, demo);
        return QJsonDocument::fromJson(sync.body)
            .object()
            .value("read_states")
            .toObject()
            .value(roomId)
            .toObject();
    };
    // Returns the created message as the Space answered it. The token decides who the sender is.
    const auto post = [&](const QByteArray& token) {
        const HttpResult sent = fetch("POST", api("/rooms/r-general/messages"), R"({"text":"hello"})", token);
        return QJsonDocument::fromJson(sent.body).object();
    };

    // The times are compared as text, which puts them in order only as long as every created_at is
    // written in the same form.
    QString newestSeeded;
    for (const QJsonValue& value : space.state().value("messages").toObject().value("r-general").toArray()) {
        newestSeeded = std::max(newestSeeded, value.toObject().value("created_at").toString());
    }
    const QJsonObject mine = post(demo);
    QVERIFY2(mine.value("created_at").toString() > newestSeeded,
             qPrintable(mine.value("created_at").toString()));
    QCOMPARE(unread("r-general").value("count").toInt(), 0);

    // The demo user has just read the room by writing in it, so Mira's message is the only unread
    // one and the count is 1.
    const qint64 theirs = post(mira).value("room_sequence").toInteger();
    QCOMPARE(unread("r-general").value("count").toInt(), 1);
    QCOMPARE(fetch("POST", api("/rooms/r-general/read"),
                   QByteArray("{\"sequence\":") + QByteArray::number(theirs) + "}", demo)
                 .status,
             204);
    QCOMPARE(unread("r-general").value("count").toInt(), 0);
    QCOMPARE(unread("r-general").value("last_read_sequence").toInteger(), theirs);
    // A position never moves back.
    fetch("POST", api("/rooms/r-general/read"), R"({"sequence":1})", demo);
    QCOMPARE(unread("r-general").value("last_read_sequence").toInteger(), theirs);

    // A download takes two requests: the API hands out an address, and the file is then fetched
    // from that address.
    const HttpResult link = fetch("GET", api("/attachments/att-onboarding-v3/download"), {}, demo);
    QCOMPARE(link.status, 200);
    const QUrl fileUrl(QJsonDocument::fromJson(link.body).object().value("url").toString());
    // The address must carry the port this run listens on, which the seed file cannot know
    // beforehand.
    QCOMPARE(fileUrl.port(), int(space.port()));
    const HttpResult file = fetch("GET", fileUrl, {}, demo);
    QCOMPARE(file.status, 200);
    QJsonObject attachment;
    // The loops leave the last attachment of the room in the variable. The checks below hold only
    // while that is the attachment downloaded above, so one added later in this room of the seed
    // would need a search by id.
    for (const QJsonValue& value : space.state().value("messages").toObject().value("r-design").toArray()) {
        for (const QJsonValue& a : value.toObject().value("attachments").toArray()) {
            attachment = a.toObject();
        }
    }
    QCOMPARE(file.body.size(), attachment.value("byte_size").toInt());
    // The checksum is written as "sha256:" followed by the digest in lower-case hex, and it is
    // taken over the bytes as served.
    QCOMPARE("sha256:" + QCryptographicHash::hash(file.body, QCryptographicHash::Sha256).toHex(),
             attachment.value("checksum").toString().toLatin1());
    QVERIFY(file.body.startsWith("\x89PNG"));
}

// A posted message reaches every other member of the room as an event, never its sender; the demo's
// other people post the same way.
void TestTestSpace::membersHearOfEachOthersMessages() {
    TestSpace space;
    QVERIFY(space.loadSeedFile(testkit::sourceDir() + "/tools/testspace/seed/demo.json"));
    QVERIFY(space.listen() != 0);
    const QByteArray mira =
        space.state().value("accounts").toArray()[1].toObject().value("access_token").toString().toUtf8();
    // Counts the events instead of only looking for one, so that the expected 1 also rules out a
    // message announced twice to the same person.
    const auto createdFor = [&space](const QString& userId, const QString& messageId) {
        int found = 0;
        for (const QJsonValue& value : space.state().value("events").toObject().value(userId).toArray()) {
            const QJsonObject event = value.toObject();
            found += event.value("type").toString() == QLatin1String("message.created") &&
                     event.value("payload").toObject().value("message").toObject().value("id").toString() ==
                         messageId;
        }
        return found;
    };

    const HttpResult sent = fetch("POST",
                                  space.baseUrl().resolved(QUrl(QString::fromLatin1(TestSpace::apiPrefix) +
                                                                "/rooms/r-general/messages")),
                                  R"({"text":"hello all"})", mira);
    QCOMPARE(sent.status, 201);
    const QString id = QJsonDocument::fromJson(sent.body).object().value("id").toString();
    // The message is in the log of the other member once and in the log of its sender not at all.
    QCOMPARE(createdFor("u-demo", id), 1);
    QCOMPARE(createdFor("u-mira", id), 0);

    // This posts without an HTTP request or a token, and the member must still get the same kind
    // of event. A refused post returns an empty object, which the last check relies on.
    const QJsonObject direct = testspace::postMessageAs(space, "r-dm-mira", "u-mira", "Lunch?");
    QCOMPARE(direct.value("text").toString(), QStringLiteral("Lunch?"));
    QCOMPARE(direct.value("sender").toObject().value("id").toString(), QStringLiteral("u-mira"));
    QCOMPARE(createdFor("u-demo", direct.value("id").toString()), 1);
    // Only members speak in a room.
    QVERIFY(testspace::postMessageAs(space, "r-dm-mira", "u-bo", "Hi").isEmpty());
}

// What a person sends during a run comes back: a picture sent with a message downloads as sent, and a
// new profile photo is served and shown on every copy of the user, old messages and member lists too.
void TestTestSpace::uploadedBytesAreKeptForTheRun() {
    DemoSpace d;
    // DemoSpace does not check that it could listen, so that is done here before its addresses are
    // used.
    QVERIFY(d.space.port() != 0);
    // Eight bytes of PNG signature and 300 of filler, 308 in all. It is no picture that could be
    // decoded; the test only needs the same bytes back.
    QByteArray picture("\x89PNG\r\n\x1a\n");
    picture += QByteArray(300, 'p');

    // The name, type and size are announced first. The answer holds the attachment's id and the
    // address and header for sending the bytes.
    const HttpResult session =
        d.call("POST", "/rooms/r-general/uploads",
               {{"filename", "dot.png"}, {"mime_type", "image/png"}, {"byte_size", int(picture.size())}});
    QCOMPARE(session.status, 201);
    const QString id = session.json().value("attachment").toObject().value("id").toString();
    const QJsonObject upload = session.json().value("upload").toObject();
    // The bytes go to the address from the answer without the account's token; the upload token in
    // the header takes its place.
    QCOMPARE(fetch("PUT", QUrl(upload.value("url").toString()), picture, {},
                   {{"x-upload-token",
                     upload.value("headers").toObject().value("x-upload-token").toString().toUtf8()}})
                 .status,
             200);
    // The order is the one a client follows: send the bytes, finalize the upload, and only then
    // name the attachment in a message.
    QCOMPARE(d.call("POST", "/uploads/" + id + "/finalize").status, 200);
    QCOMPARE(d.call("POST", "/rooms/r-general/messages", {{"attachment_ids", QJsonArray{id}}}).status, 201);
    // The preview is asked for as well and must be the original, byte for byte and with the same
    // type.
    for (const bool preview : {false, true}) {
        const HttpResult link =
            d.call("GET", "/attachments/" + id + "/download" + (preview ? "?variant=preview" : ""));
        QCOMPARE(link.status, 200);
        // The address handed out works without an Authorization header.
        const HttpResult file = fetch("GET", QUrl(link.json().value("url").toString()), {}, {});
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, picture);
        QCOMPARE(file.contentType, QByteArray("image/png"));
    }

    // The profile photo.
    const QByteArray photo = "\xff\xd8\xff" + QByteArray(200, 'j');
    // The photo goes through the same three steps, but its start answers 200 instead of 201, and
    // its id comes in a field of its own.
    const HttpResult avatar =
        d.call("POST", "/auth/me/avatar/uploads",
               {{"filename", "me.jpg"}, {"mime_type", "image/jpeg"}, {"byte_size", int(photo.size())}});
    QCOMPARE(avatar.status, 200);
    const QString avatarId = avatar.json().value("profile_image_upload_id").toString();
    const QJsonObject put = avatar.json().value("upload").toObject();
    // Here the header carries the upload's id, where the message attachment above needed a token.
    QCOMPARE(fetch("PUT", QUrl(put.value("url").toString()), photo, {}, {{"x-upload-id", avatarId.toUtf8()}})
                 .status,
             200);
    const HttpResult finished = d.call("POST", "/auth/me/avatar/uploads/" + avatarId + "/finalize");
    QCOMPARE(finished.status, 200);
    const QString avatarUrl = finished.json().value("avatar_url").toString();
    const HttpResult served = fetch("GET", QUrl(avatarUrl), {}, {});
    QCOMPARE(served.status, 200);
    QCOMPARE(served.body, photo);
    QCOMPARE(served.contentType, QByteArray("image/jpeg"));

    // Every copy of the demo user: the account, the room's members, an old message's sender.
    const auto copiesOfDemo = [&d] {
        // The list gets three entries: the account, the member record in the room and the first
        // message the demo user sent there. A missing field becomes "none", so a copy that lost
        // its photo differs from one that was never found.
        QStringList urls;
        urls << d.call("GET", "/auth/me").json().value("avatar_url").toString("none");
        for (const QJsonValue& member :
             d.space.state().value("members").toObject().value("r-general").toArray()) {
            const QJsonObject user = member.toObject().value("user").toObject();
            if (user.value("id") == QLatin1String("u-demo")) {
                urls << user.value("avatar_url").toString("none");
            }
        }
        for (const QJsonValue& message : d.messages("r-general")) {
            const QJsonObject sender = message.toObject().value("sender").toObject();
            if (sender.value("id") == QLatin1String("u-demo")) {
                urls << sender.value("avatar_url").toString("none");
                break;
            }
        }
        return urls;
    };
    // All three copies hold the new address, the message written before the upload included. After
    // the deletion all three have lost it again.
    QCOMPARE(copiesOfDemo(), QStringList({avatarUrl, avatarUrl, avatarUrl}));
    QCOMPARE(d.call("DELETE", "/auth/me/avatar").status, 200);
    QCOMPARE(copiesOfDemo(), QStringList({"none", "none", "none"}));
    // Mira's record is nobody's photo but her own.
    for (const QJsonValue& member :
         d.space.state().value("members").toObject().value("r-general").toArray()) {
        // The demo user's photo is gone by now, so no member of the room may have an address left,
        // whichever record it was written to.
        QVERIFY(!member.toObject().value("user").toObject().contains("avatar_url"));
    }
}

// The command the webhook sheet offers, run from a terminal: the address with its secret posts into the
// room as the webhook's bot; a wrong or rotated secret, a turned-off webhook or an empty text do not.
void TestTestSpace::webhookAddressPostsIntoItsRoom() {
    DemoSpace d;
    const HttpResult created =
        d.call("POST", "/rooms/r-engineering/webhooks", {{"name", "Builds"}, {"rate_limit_per_minute", 60}});
    QCOMPARE(created.status, 201);
    const QString webhookId = created.json().value("webhook").toObject().value("id").toString();
    // The complete address, secret included, comes with the answer that creates the webhook. Its
    // last path segment is the secret.
    const QUrl address(created.json().value("url").toString());
    QCOMPARE(address.port(), int(d.space.port()));
    const QByteArray tryIt = R"({"text":"Build 412 passed","sender":"CI"})";

    const HttpResult delivered = fetch("POST", address, tryIt, {});
    QCOMPARE(delivered.status, 201);
    const QJsonObject message = d.messages("r-engineering").last().toObject();
    QCOMPARE(delivered.json().value("message_id"), message.value("id"));
    QCOMPARE(message.value("text").toString(), QStringLiteral("Build 412 passed"));
    // The sender given in the request replaces the webhook's name on the message, but it does not
    // hide that a bot wrote it.
    QCOMPARE(message.value("sender").toObject().value("display_name").toString(), QStringLiteral("CI"));
    QVERIFY(message.value("sender").toObject().value("is_bot").toBool());
    // The demo user made the webhook but is not the sender of its message, and so hears of it like
    // any other member.
    bool heard = false;
    for (const QJsonValue& event : d.space.state().value("events").toObject().value("u-demo").toArray()) {
        heard |= event.toObject().value("payload").toObject().value("message").toObject().value("id") ==
                 message.value("id");
    }
    QVERIFY(heard);
    const QJsonArray listed =
        d.call("GET", "/rooms/r-engineering/webhooks").json().value("webhooks").toArray();
    // The delivery has left its time on the webhook. The list shows that time but not the secret.
    QVERIFY(!listed.last().toObject().value("last_used_at").toString().isEmpty());
    QVERIFY(!listed.last().toObject().contains("secret"));

    // Without a sender the webhook's own name shows.
    QCOMPARE(fetch("POST", address, R"({"text":"Deployed"})", {}).status, 201);
    QCOMPARE(d.messages("r-engineering")
                 .last()
                 .toObject()
                 .value("sender")
                 .toObject()
                 .value("display_name")
                 .toString(),
             QStringLiteral("Builds"));

    // Taken after the two deliveries that worked. The refused ones that follow must leave the
    // number as it is.
    const int count = int(d.messages("r-engineering").size());
    QUrl wrong(address);
    // The section from 0 to -2 is the path without its last part, so "/hooks/a/b" becomes
    // "/hooks/a/not-the-secret": the right webhook with a wrong secret.
    wrong.setPath(address.path().section('/', 0, -2) + "/not-the-secret");
    QCOMPARE(fetch("POST", wrong, tryIt, {}).status, 404);
    // Two spaces count as no text.
    QCOMPARE(fetch("POST", address, R"({"text":"  "})", {}).status, 422);
    QCOMPARE(d.call("PATCH", "/webhooks/" + webhookId, {{"enabled", false}}).status, 200);
    // A turned-off webhook answers 403 to its right secret, which sets it apart from the 404 for a
    // wrong one. It is turned on again below so that the next refusal can only come from the
    // rotation.
    QCOMPARE(fetch("POST", address, tryIt, {}).status, 403);
    QCOMPARE(d.call("PATCH", "/webhooks/" + webhookId, {{"enabled", true}}).status, 200);
    const QUrl rotated(d.call("POST", "/webhooks/" + webhookId + "/rotate").json().value("url").toString());
    // The old address stops working as soon as the secret is rotated, and it answers just as a
    // wrong secret does.
    QCOMPARE(fetch("POST", address, tryIt, {}).status, 404);
    QCOMPARE(d.messages("r-engineering").size(), count);
    QCOMPARE(fetch("POST", rotated, tryIt, {}).status, 201);
    // A seeded webhook never handed its secret out: only a rotation gives it an address that works.
    QUrl seeded(address);
    seeded.setPath("/hooks/wh-ci/whk_7f3a");
    QCOMPARE(fetch("POST", seeded, tryIt, {}).status, 404);
}

// Time-based codes of the key "12345678901234567890" (base32 below) at the times of the published
// SHA-1 test vectors, cut to six digits; a code of the step before or after still counts, two steps
// away does not.
void TestTestSpace::authenticatorCodes_data() {
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("59") << qint64(59) << "287082" << true;
    // This time and the next are two seconds apart but in different steps of 30 seconds:
    // 1111111109 lies in step 37037036 and 1111111111 in step 37037037, so their codes differ.
    QTest::newRow("1111111109") << qint64(1111111109) << "081804" << true;
    QTest::newRow("1111111111") << qint64(1111111111) << "050471" << true;
    QTest::newRow("1234567890") << qint64(1234567890) << "005924" << true;
    QTest::newRow("2000000000") << qint64(2000000000) << "279037" << true;
    // This time does not fit into 32 bits, which is why the column and the clock use 64.
    QTest::newRow("20000000000") << qint64(20000000000) << "353130" << true;
    // 1234567890 is exactly the start of step 41152263. Adding 30 seconds gives step 41152264, one
    // away and accepted; adding 60 gives 41152265, two away and refused.
    QTest::newRow("one step late") << qint64(1234567890 + 30) << "005924" << true;
    QTest::newRow("one step early") << qint64(1234567890 - 30) << "005924" << true;
    QTest::newRow("two steps late") << qint64(1234567890 + 60) << "005924" << false;
    // The code has to match as it is: a space in front is not trimmed away, and the eight-digit
    // form is refused although its last six digits are right.
    QTest::newRow("spaces around") << qint64(1234567890) << " 005924" << false;
    QTest::newRow("eight digits") << qint64(1234567890) << "89005924" << false;
    QTest::newRow("fixed code") << qint64(1234567890) << "123456" << false;
}

void TestTestSpace::authenticatorCodes() {
    QFETCH(qint64, time);
    QFETCH(QString, code);
    QFETCH(bool, accepted);
    TestSpace space;
    testspace::acceptOnlyAuthenticatorCodes(space);
    // The Space takes the row's time instead of the real one, so the result does not depend on
    // when the test runs.
    space.setClock([time] { return time; });
    QCOMPARE(testspace::acceptsMfaCode(space, "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", code), accepted);
    // Lower case and padding do not change the key.
    QCOMPARE(testspace::acceptsMfaCode(space, "gezdgnbvgy3tqojqgezdgnbvgy3tqojq====", code), accepted);
}

// Turning two-factor on with the key the setup hands out, then signing in and turning it off, each
// with the code an authenticator app shows at that moment.
void TestTestSpace::secondFactorWithAnAuthenticatorApp() {
    DemoSpace d;
    testspace::acceptOnlyAuthenticatorCodes(d.space);
    qint64 now = 1234567890;
    // The clock holds a reference, so each later assignment to now moves the Space's time.
    d.space.setClock([&now] { return now; });
    const HttpResult setup = d.call("POST", "/auth/mfa/setup");
    QCOMPARE(setup.status, 200);
    const QString key = setup.json().value("secret").toString();
    QVERIFY(setup.json().value("otpauth_url").toString().contains("secret=" + key));
    // The demo's key is "12345678901234567890" too.
    d.space.state().insert(
        "mfa", QJsonObject{{"secret", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"}, {"code", QJsonValue::Null}});
    // The setup hands out the key already in the state, which is now one whose codes at the times
    // used below are known.
    QCOMPARE(d.call("POST", "/auth/mfa/setup").json().value("secret").toString(),
             QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
    // At 1234567890 the right code is 005924. The fixed code 123456 must not turn the second
    // factor on.
    QCOMPARE(d.call("POST", "/auth/mfa/enable", {{"code", "123456"}}).status, 422);
    QCOMPARE(d.call("POST", "/auth/mfa/enable", {{"code", "005924"}})
                 .json()
                 .value("user")
                 .toObject()
                 .value("mfa_enabled"),
             QJsonValue(true));

    const QJsonObject login{{"login", "demo"},
                            {"password", d.space.state().value("accounts")[0].toObject().value("password")}};
    // With the factor on, the right password gives only a token for the second step. The login
    // body is kept for the last check.
    const HttpResult challenge = d.call("POST", "/auth/login", login);
    QVERIFY(challenge.json().value("mfa_required").toBool());
    const QString token = challenge.json().value("mfa_token").toString();
    // Moving the time makes 005924 out of date and 279037 the current code. The token from the
    // first step still works after both the jump and the wrong code.
    now = 2000000000;
    QCOMPARE(d.call("POST", "/auth/mfa", {{"mfa_token", token}, {"code", "005924"}}).status, 422);
    const HttpResult session = d.call("POST", "/auth/mfa", {{"mfa_token", token}, {"code", "279037"}});
    QCOMPARE(session.status, 200);
    QVERIFY(!session.json().value("access_token").toString().isEmpty());
    // The token of this new session is the one used to turn the factor off.
    const QByteArray signedIn = session.json().value("access_token").toString().toUtf8();

    // The same again at a third time: the code that signed in no longer counts, and 353130 does.
    now = 20000000000;
    QCOMPARE(d.call("POST", "/auth/mfa/disable", {{"code", "279037"}}, signedIn).status, 422);
    QCOMPARE(d.call("POST", "/auth/mfa/disable", {{"code", "353130"}}, signedIn).status, 200);
    // With the factor off, the password alone gives an access token again.
    QVERIFY(d.call("POST", "/auth/login", login).json().contains("access_token"));
}

// A meeting someone starts says who started it, to them and to everyone it rings.
void TestTestSpace::meetingsNameWhoStartedThem() {
    DemoSpace d;
    // The call is started with the demo user's token, and that token alone says who the initiator
    // is; the body does not name them.
    const HttpResult started =
        d.call("POST", "/rooms/r-general/calls", {{"session_id", "s-1"}, {"device_kind", "desktop"}});
    QCOMPARE(started.status, 201);
    const QJsonObject call = started.json().value("call").toObject();
    QCOMPARE(call.value("initiator").toObject().value("id").toString(), QStringLiteral("u-demo"));
    // Mira asks for the same call with her own token and must see the same name.
    QCOMPARE(d.call("GET", "/calls/" + call.value("id").toString(), {}, d.mira)
                 .json()
                 .value("call")
                 .toObject()
                 .value("initiator")
                 .toObject()
                 .value("display_name"),
             call.value("initiator").toObject().value("display_name"));
}

// Each member who did not write a message gets their unread counters of the room after it, the
// same the Space's first load then reports: a mention counts in both counters, the sender's own
// message in neither, writing reads the room, and so does a read position.
void TestTestSpace::membersGetTheirUnreadCountersWithEachMessage() {
    TestSpace space;
    QVERIFY(space.loadSeedFile(testkit::sourceDir() + "/tools/testspace/seed/demo.json"));
    QVERIFY(space.listen() != 0);
    const QByteArray demo =
        space.state().value("accounts").toArray()[0].toObject().value("access_token").toString().toUtf8();
    const auto api = [&space](const QString& path) {
        return space.baseUrl().resolved(QUrl(QString::fromLatin1(TestSpace::apiPrefix) + path));
    };
    // The events stay in the order of the log, so the last one is the newest.
    const auto counterEvents = [&space](const QString& userId) {
        QList<QJsonObject> found;
        for (const QJsonValue& value : space.state().value("events").toObject().value(userId).toArray()) {
            if (value.toObject().value("type").toString() == QLatin1String("read.updated")) {
                found.append(value.toObject());
            }
        }
        return found;
    };
    const auto synced = [&](const QString& roomId) {
        const HttpResult sync = fetch("GET", api("/sync?since=0"), {}, demo);
        return QJsonDocument::fromJson(sync.body)
            .object()
            .value("read_states")
            .toObject()
            .value(roomId)
            .toObject();
    };
    // The seed decides where the counters start, so the first rows of the table are written
    // relative to these two values and survive a change of the seed.
    const qint64 count = synced("r-general").value("count").toInteger();
    const qint64 mentions = synced("r-general").value("mentions").toInteger();

    struct Case {
        const char* sender;
        const char* text;
        qint64 count; // the demo user's counters after the message
        qint64 mentions;
    };
    // The rows build on each other and have to stay in this order. Starting from 4 unread and 1
    // mention, the counters go to 5 and 1, to 6 and 2, to 0 and 0 by the user's own message, and
    // to 1 and 1.
    const QList<Case> cases{
        {"u-mira", "Morning all", count + 1, mentions},
        {"u-tomas", "@demo can you look at this?", count + 2, mentions + 1},
        {"u-demo", "On it", 0, 0},
        {"u-mira", "Thanks @demo", 1, 1},
    };
    for (const Case& c : cases) {
        // Both sizes are taken before the post, so that the checks after it look at what this one
        // message added.
        const qsizetype demoEvents = counterEvents("u-demo").size();
        const qsizetype senderEvents = counterEvents(c.sender).size();
        QVERIFY2(!testspace::postMessageAs(space, "r-general", c.sender, c.text).isEmpty(), c.text);
        const QJsonObject now = synced("r-general");
        QCOMPARE(now.value("count").toInteger(), c.count);
        QCOMPARE(now.value("mentions").toInteger(), c.mentions);
        // The sender gets no counter event, the demo user included when the message is theirs.
        QCOMPARE(counterEvents(c.sender).size(), senderEvents);
        if (QLatin1String(c.sender) != QLatin1String("u-demo")) {
            QCOMPARE(counterEvents("u-demo").size(), demoEvents + 1);
            const QJsonObject event = counterEvents("u-demo").last();
            QCOMPARE(event.value("room_id").toString(), QStringLiteral("r-general"));
            // The event and the sync must agree on the whole object, the last read position
            // included, and not only on the two counters.
            QCOMPARE(event.value("payload").toObject().value("unread").toObject(), now);
        }
    }
    const QJsonArray general = space.state().value("messages").toObject().value("r-general").toArray();
    // Taken from the end of the array, which is the newest message as long as the Space appends.
    const qint64 last = general.last().toObject().value("room_sequence").toInteger();
    QCOMPARE(fetch("POST", api("/rooms/r-general/read"),
                   QByteArray("{\"sequence\":") + QByteArray::number(last) + "}", demo)
                 .status,
             204);
    // Compared as a whole object, so a field too many fails as well as a wrong number.
    QCOMPARE(synced("r-general"), (QJsonObject{{"count", 0}, {"mentions", 0}, {"last_read_sequence", last}}));
}

// The demo opens with the "New messages" line where a person would have stopped reading: never
// above a message of their own.
void TestTestSpace::demoReadPositionsLieAfterTheUsersOwnMessages() {
    // The Space does not listen here; only the loaded state is checked.
    TestSpace space;
    QVERIFY(space.loadSeedFile(testkit::sourceDir() + "/tools/testspace/seed/demo.json"));
    const QJsonObject states = space.state().value("read_states").toObject();
    const QJsonObject messages = space.state().value("messages").toObject();
    // The state is laid out by user id and then by room id, so the key of the outer loop can be
    // compared with a sender's id.
    for (auto user = states.begin(); user != states.end(); ++user) {
        const QJsonObject rooms = user.value().toObject();
        for (auto room = rooms.begin(); room != rooms.end(); ++room) {
            const qint64 position = room.value().toObject().value("last_read_sequence").toInteger();
            qint64 count = 0;
            for (const QJsonValue& value : messages.value(room.key()).toArray()) {
                const QJsonObject message = value.toObject();
                // A message at the position itself counts as read.
                if (message.value("room_sequence").toInteger() <= position) {
                    continue;
                }
                const QString sender = message.value("sender").toObject().value("id").toString();
                // This holds for every later message, replies and deleted ones too, because it
                // stands before the count leaves those out.
                QVERIFY2(sender != user.key(), qPrintable(user.key() + " " + room.key()));
                // Replies in threads and deleted messages do not count as unread. With the
                // position at 10, a plain message 11, a reply 12 and a deleted 13 give 1.
                count += !message.contains("parent_id") && !message.contains("deleted_at");
            }
            QCOMPARE(room.value().toObject().value("count").toInteger(), count);
        }
    }
}

// The room list answers as the first sync does: the user's rooms with the user's own membership,
// and each with its unread counters, which follow what others post.
void TestTestSpace::roomListIsTheUsersOwnView() {
    TestSpace space;
    QVERIFY(space.loadSeedFile(testkit::sourceDir() + "/tools/testspace/seed/demo.json"));
    QVERIFY(space.listen() != 0);
    const QJsonArray accounts = space.state().value("accounts").toArray();
    const QByteArray demo = accounts[0].toObject().value("access_token").toString().toUtf8();
    const QByteArray mira = accounts[1].toObject().value("access_token").toString().toUtf8();
    const auto api = [&space](const QString& path) {
        return space.baseUrl().resolved(QUrl(QString::fromLatin1(TestSpace::apiPrefix) + path));
    };
    // The rooms are kept by their id, since the list and the sync need not give them in the same
    // order.
    const auto roomList = [&] {
        QHash<QString, QJsonObject> rooms;
        const HttpResult reply = fetch("GET", api("/rooms"), {}, demo);
        for (const QJsonValue& value :
             QJsonDocument::fromJson(reply.body).object().value("rooms").toArray()) {
            rooms.insert(value.toObject().value("id").toString(), value.toObject());
        }
        return rooms;
    };
    const QJsonObject first =
        QJsonDocument::fromJson(fetch("GET", api("/sync?since=0"), {}, demo).body).object();
    const QJsonObject readStates = first.value("read_states").toObject();
    const QHash<QString, QJsonObject> listed = roomList();
    const QJsonArray synced = first.value("rooms").toArray();
    // With equal sizes and each synced room found in the list below, both answers hold the same
    // rooms.
    QCOMPARE(listed.size(), synced.size());
    int members = 0;
    for (const QJsonValue& value : synced) {
        const QJsonObject room = value.toObject();
        const QString id = room.value("id").toString();
        QVERIFY2(listed.contains(id), qPrintable(id));
        QCOMPARE(listed[id].value("my_membership"), room.value("my_membership"));
        // The list puts the counters into each room, while the sync has them in a separate object
        // by room id.
        QCOMPARE(listed[id].value("unread").toObject(), readStates.value(id).toObject());
        members += room.contains("my_membership") ? 1 : 0;
    }
    // A room without a membership passes the comparison above with both values missing. This makes
    // sure that at least four rooms really compared one.
    QVERIFY(members >= 4);
    // The user's own message reads the room up to it; the next one of another member counts.
    QVERIFY(fetch("POST", api("/rooms/r-general/messages"), R"({"text":"mine"})", demo).status < 300);
    // The user's own post takes the count to 0 whatever the seed held, so the 1 after Mira's
    // message is hers alone.
    QCOMPARE(roomList()["r-general"].value("unread").toObject().value("count").toInteger(), 0);
    QVERIFY(fetch("POST", api("/rooms/r-general/messages"), R"({"text":"theirs"})", mira).status < 300);
    QCOMPARE(roomList()["r-general"].value("unread").toObject().value("count").toInteger(), 1);
}

// History pages are served from what the Space remembers of each room; every way a room's messages
// change (edit, deletion, reaction, a new message, a test rewriting the state) must show in the next
// page, byte for byte what writing the page's JSON from the state gives.
void TestTestSpace::historyPagesFollowEveryChange() {
    DemoSpace d;
    // Works out the page from the state alone, in the simplest way: filter, sort, cut, write. The
    // Space's own page must equal it to the byte.
    const auto expected = [&d](const QString& query) {
        QUrlQuery q(query);
        const QString thread = q.queryItemValue("thread");
        // The position in "before" is itself left out. Without one, the largest number takes its
        // place and the filter lets everything through.
        const qint64 before = q.hasQueryItem("before") ? q.queryItemValue("before").toLongLong()
                                                       : std::numeric_limits<qint64>::max();
        // 50 is the page size when the request names none.
        const int size = q.hasQueryItem("limit") ? q.queryItemValue("limit").toInt() : 50;
        QList<QJsonObject> selected;
        for (const QJsonValue& value : d.messages("r-general")) {
            const QJsonObject m = value.toObject();
            // A thread's page holds the root along with its replies, and a page without a thread
            // holds replies among the other messages.
            if ((thread.isEmpty() || m.value("parent_id").toString() == thread ||
                 m.value("id").toString() == thread) &&
                m.value("room_sequence").toInteger() < before) {
                selected.append(m);
            }
        }
        // Newest first, so that cutting the list to the page size keeps the newest messages.
        std::stable_sort(selected.begin(), selected.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value("room_sequence").toInteger() > b.value("room_sequence").toInteger();
        });
        QJsonArray page;
        for (const QJsonObject& m : selected.mid(0, size)) {
            page.append(m);
        }
        // There is more when the filter let through more than one page holds: with a limit of 1,
        // two matching messages already set it. Comparing bytes works because QJsonDocument writes
        // an object's keys in sorted order.
        return QJsonDocument(QJsonObject{{"messages", page}, {"has_more", selected.size() > size}})
            .toJson(QJsonDocument::Compact);
    };
    // The whole room, a page further back, one thread, a page of one message, and the very start
    // of the history.
    const QStringList queries{"", "before=30", "thread=r-general-m002", "limit=1", "before=2"};
    // Returns an empty string when every page is right and otherwise a text naming the change, the
    // query and the start of the answer. Each round also asks for all the pages again, so one
    // remembered from before the next change would be found out.
    const auto checkPages = [&](const char* after) {
        for (const QString& query : queries) {
            const HttpResult page = d.call("GET", "/rooms/r-general/messages?" + query);
            if (page.status != 200 || page.body != expected(query)) {
                return QString("after %1, ?%2 gave %3 %4")
                    .arg(after, query, QString::number(page.status), QString::fromUtf8(page.body.left(300)));
            }
        }
        return QString();
    };
    const auto react = QJsonObject{{"emoji", QString::fromUtf8("\xf0\x9f\x91\x8d")}};
    QCOMPARE(checkPages("loading"), QString());
    // Nothing has changed since the first round, so this one checks that a repeated request gives
    // the same pages.
    QCOMPARE(checkPages("asking again"), QString());
    QCOMPARE(d.call("PATCH", "/messages/r-general-m070", {{"text", "changed"}}).status, 200);
    QCOMPARE(checkPages("an edit"), QString());
    QVERIFY(d.call("POST", "/messages/r-general-m002/reactions", react).status < 300);
    QCOMPARE(checkPages("a reaction on the thread's root"), QString());
    QVERIFY(d.call("DELETE", "/messages/r-general-m003").status < 300);
    QCOMPARE(checkPages("a deletion in the thread"), QString());
    QVERIFY(d.call("POST", "/rooms/r-general/messages", {{"text", "new"}}).status < 300);
    QCOMPARE(checkPages("a new message"), QString());
    // Qt's JSON containers are values, and this is a copy. The changed message has to be put back
    // into its array, the array into the rooms and the rooms into the state, or the Space would
    // not see it.
    QJsonObject all = d.space.state().value("messages").toObject();
    QJsonArray general = all.value("r-general").toArray();
    QJsonObject first = general[0].toObject();
    first.insert("text", "rewritten");
    general[0] = first;
    all.insert("r-general", general);
    d.space.state().insert("messages", all);
    // This change went through no route, so the Space has to notice it from the state itself.
    QCOMPARE(checkPages("the state rewritten"), QString());
}

// The tests need an event loop for the network but no windows, so they run without a display.
QTEST_GUILESS_MAIN(TestTestSpace)
#include "tst_testspace.moc"
