#include "ActionRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using testspace::Reply;
using testspace::TestSpace;

namespace {

QByteArray frame(const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic, const QString& event,
                 const QJsonObject& payload = {}) {
    return QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload}).toJson(QJsonDocument::Compact);
}

// A websocket client that keeps every frame it receives.
struct Client {
    QWebSocket socket;
    QList<QJsonArray> frames;

    Client() {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
            frames.append(QJsonDocument::fromJson(text.toUtf8()).array());
        });
    }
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
    bool waitForFrames(int count) {
        return testkit::waitUntil([&] { return frames.size() >= count; });
    }
};

struct HttpResult {
    int status = 0;
    QByteArray body;
};

HttpResult fetch(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                 const QByteArray& token = "token-1") {
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
    testkit::waitUntil([reply] { return reply->isFinished(); });
    HttpResult result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return result;
}

} // namespace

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
    void roomListIsTheUsersOwnView();
};

void TestTestSpace::servesDiscoveryFromTheSeed() {
    TestSpace space;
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
    QVERIFY(!body.contains("logo_url"));
}

void TestTestSpace::scriptedRepliesComeFirstAndRunOut() {
    TestSpace space;
    QVERIFY(space.listen() != 0);
    space.apiRoute("GET", "/rooms/*", [](const testspace::Request& r) {
        return Reply::json(QJsonObject{{"id", r.segments.last()}});
    });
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
    QCOMPARE(fetch("GET", space.baseUrl().resolved(QUrl("/nowhere"))).status, 404);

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
    QVERIFY(testkit::waitUntil([&] { return space.openSocketCount() == 1; }));

    client.send(frame("1", "1", "user:u1", "phx_join", QJsonObject{{"since", 0}}));
    client.send(frame("2", "2", "room:r1", "phx_join"));
    client.send(frame(QJsonValue::Null, "3", "phoenix", "heartbeat"));
    QVERIFY(client.waitForFrames(3));
    for (const auto& reply : client.frames) {
        QCOMPARE(reply[3].toString(), QStringLiteral("phx_reply"));
        QCOMPARE(reply[4].toObject().value("status").toString(), QStringLiteral("ok"));
    }
    QCOMPARE(client.frames[0][1].toString(), QStringLiteral("1"));
    QCOMPARE(client.frames[0][4].toObject().value("response").toObject().value("missed").toInt(), 0);
    QCOMPARE(client.frames[2][2].toString(), QStringLiteral("phoenix"));

    space.pushEvent("user:u1", QJsonObject{{"type", "message.created"}, {"payload", QJsonObject{}}});
    space.pushEvent("user:someone-else", QJsonObject{{"type", "ignored"}, {"payload", QJsonObject{}}});
    QVERIFY(client.waitForFrames(4));
    QTest::qWait(50);
    QCOMPARE(client.frames.size(), 4);
    QCOMPARE(client.frames[3][3].toString(), QStringLiteral("event"));
    QCOMPARE(client.frames[3][4].toObject().value("type").toString(), QStringLiteral("message.created"));

    // Leaving a room stops its events.
    client.send(frame("", "4", "room:r1", "phx_leave"));
    QVERIFY(client.waitForFrames(5));
    space.pushEvent("room:r1", QJsonObject{{"type", "typing.started"}, {"payload", QJsonObject{}}});
    QTest::qWait(50);
    QCOMPARE(client.frames.size(), 5);

    QCOMPARE(space.receivedFrames().size(), 4);
    QCOMPARE(space.receivedFrames()[0].payload.value("since").toInt(), 0);
}

void TestTestSpace::countsMissedEventsOnJoin() {
    TestSpace space;
    QVERIFY(space.listen() != 0);
    space.appendUserEvent("u1", QJsonObject{{"type", "room.updated"}, {"payload", QJsonObject{}}});
    space.appendUserEvent("u1", QJsonObject{{"type", "room.updated"}, {"payload", QJsonObject{}}});
    const qint64 third =
        space.appendUserEvent("u1", QJsonObject{{"type", "room.updated"}, {"payload", QJsonObject{}}});
    QCOMPARE(third, qint64(3));
    Client client;
    QVERIFY(client.open(space.baseUrl()));
    client.send(frame("1", "1", "user:u1", "phx_join", QJsonObject{{"since", 1}}));
    QVERIFY(client.waitForFrames(1));
    QCOMPARE(client.frames[0][4].toObject().value("response").toObject().value("missed").toInt(), 2);
}

void TestTestSpace::refusesWrongSocketAddresses_data() {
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
    QSignalSpy disconnected(&client.socket, &QWebSocket::disconnected);
    client.open(space.baseUrl(), query, false);
    QVERIFY(testkit::waitUntil([&] { return !disconnected.isEmpty(); }));
    QCOMPARE(space.openSocketCount(), 0);
}

void TestTestSpace::refusedJoinAndClosingOnDemand() {
    TestSpace space;
    QVERIFY(space.listen() != 0);
    space.setUserJoinStatus("error");
    Client client;
    QVERIFY(client.open(space.baseUrl()));
    client.send(frame("1", "1", "user:u1", "phx_join", QJsonObject{{"since", 0}}));
    QVERIFY(client.waitForFrames(1));
    QCOMPARE(client.frames[0][4].toObject().value("status").toString(), QStringLiteral("error"));

    space.setAnswerHeartbeats(false);
    client.send(frame(QJsonValue::Null, "2", "phoenix", "heartbeat"));
    QTest::qWait(50);
    QCOMPARE(client.frames.size(), 1);

    QSignalSpy closed(&space, &TestSpace::socketClosed);
    space.closeAllSockets();
    QVERIFY(testkit::waitUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY(testkit::waitUntil([&] { return closed.size() == 1; }));
}

void TestTestSpace::demoSeedLoads() {
    TestSpace space;
    QString error;
    QVERIFY2(space.loadSeedFile(testkit::sourceDir() + "/tools/testspace/seed/demo.json", &error),
             qPrintable(error));
    const QJsonArray accounts = space.state().value("accounts").toArray();
    QVERIFY(!accounts.isEmpty());
    const QJsonObject demo = accounts.first().toObject();
    QVERIFY(!demo.value("password").toString().isEmpty());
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
    const auto unread = [&](const QString& roomId) {
        const HttpResult sync = fetch("GET", api("/sync?since=0"), {}, demo);
        return QJsonDocument::fromJson(sync.body)
            .object()
            .value("read_states")
            .toObject()
            .value(roomId)
            .toObject();
    };
    const auto post = [&](const QByteArray& token) {
        const HttpResult sent = fetch("POST", api("/rooms/r-general/messages"), R"({"text":"hello"})", token);
        return QJsonDocument::fromJson(sent.body).object();
    };

    QString newestSeeded;
    for (const QJsonValue& value : space.state().value("messages").toObject().value("r-general").toArray()) {
        newestSeeded = std::max(newestSeeded, value.toObject().value("created_at").toString());
    }
    const QJsonObject mine = post(demo);
    QVERIFY2(mine.value("created_at").toString() > newestSeeded,
             qPrintable(mine.value("created_at").toString()));
    QCOMPARE(unread("r-general").value("count").toInt(), 0);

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

    const HttpResult link = fetch("GET", api("/attachments/att-onboarding-v3/download"), {}, demo);
    QCOMPARE(link.status, 200);
    const QUrl fileUrl(QJsonDocument::fromJson(link.body).object().value("url").toString());
    QCOMPARE(fileUrl.port(), int(space.port()));
    const HttpResult file = fetch("GET", fileUrl, {}, demo);
    QCOMPARE(file.status, 200);
    QJsonObject attachment;
    for (const QJsonValue& value : space.state().value("messages").toObject().value("r-design").toArray()) {
        for (const QJsonValue& a : value.toObject().value("attachments").toArray()) {
            attachment = a.toObject();
        }
    }
    QCOMPARE(file.body.size(), attachment.value("byte_size").toInt());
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
    QCOMPARE(createdFor("u-demo", id), 1);
    QCOMPARE(createdFor("u-mira", id), 0);

    const QJsonObject direct = testspace::postMessageAs(space, "r-dm-mira", "u-mira", "Lunch?");
    QCOMPARE(direct.value("text").toString(), QStringLiteral("Lunch?"));
    QCOMPARE(direct.value("sender").toObject().value("id").toString(), QStringLiteral("u-mira"));
    QCOMPARE(createdFor("u-demo", direct.value("id").toString()), 1);
    // Only members speak in a room.
    QVERIFY(testspace::postMessageAs(space, "r-dm-mira", "u-bo", "Hi").isEmpty());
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
    QCOMPARE(listed.size(), synced.size());
    int members = 0;
    for (const QJsonValue& value : synced) {
        const QJsonObject room = value.toObject();
        const QString id = room.value("id").toString();
        QVERIFY2(listed.contains(id), qPrintable(id));
        QCOMPARE(listed[id].value("my_membership"), room.value("my_membership"));
        QCOMPARE(listed[id].value("unread").toObject(), readStates.value(id).toObject());
        members += room.contains("my_membership") ? 1 : 0;
    }
    QVERIFY(members >= 4);
    // The user's own message reads the room up to it; the next one of another member counts.
    QVERIFY(fetch("POST", api("/rooms/r-general/messages"), R"({"text":"mine"})", demo).status < 300);
    QCOMPARE(roomList()["r-general"].value("unread").toObject().value("count").toInteger(), 0);
    QVERIFY(fetch("POST", api("/rooms/r-general/messages"), R"({"text":"theirs"})", mira).status < 300);
    QCOMPARE(roomList()["r-general"].value("unread").toObject().value("count").toInteger(), 1);
}

QTEST_GUILESS_MAIN(TestTestSpace)
#include "tst_testspace.moc"
