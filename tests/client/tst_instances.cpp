// The typed requests the store and the screens make, each against the shape its reply has on the wire.
#include "ClientFixture.h"

#include "model/Member.h"
#include "model/Message.h"
#include "model/MessagePage.h"
#include "model/ServerInfo.h"
#include "model/Webhook.h"

#include <QJsonDocument>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

using namespace pallix;
using namespace clienttest;
using testspace::Reply;
using testspace::TestSpace;

namespace {

// Used alone, inside a message and inside an upload session, so changing "att-1" or "a.png"
// changes what several rows expect. The null message_id must decode as well.
QJsonObject attachmentJson() {
    return QJsonObject{
        {"id", "att-1"},         {"room_id", "r1"},          {"message_id", QJsonValue::Null},
        {"filename", "a.png"},   {"mime_type", "image/png"}, {"byte_size", 42},
        {"checksum", "abc"},     {"status", "pending"},      {"created_at", "2026-01-01T12:00:00Z"},
        {"preview_ready", false}};
}

// The sequence 7 and the single attachment are what the "Message" row reads back as "m1:7:1". The
// page test starts from this object too and overwrites the id and the sequence in its own copy.
QJsonObject messageJson() {
    return QJsonObject{{"id", "m1"},
                       {"room_id", "r1"},
                       {"room_sequence", 7},
                       {"text", "hello"},
                       {"sender", testspace::userRecord("u-1", "ada")},
                       {"client_message_id", "0b7c2f1e-1111-4222-8333-944455556666"},
                       {"attachments", QJsonArray{attachmentJson()}},
                       {"reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 2}, {"me", true}}}},
                       {"created_at", "2026-01-01T12:00:00Z"}};
}

QJsonObject webhookJson() {
    return QJsonObject{{"id", "w1"},
                       {"room_id", "r1"},
                       {"name", "CI"},
                       {"secret_prefix", "whk_ab"},
                       {"bot_user_id", "b1"},
                       {"enabled", true},
                       {"rate_limit_per_minute", 60},
                       {"created_at", "2026-01-01T12:00:00Z"}};
}

// muted is true so that a decoder that lost the field would show: the row expects "mem-1+muted",
// not "mem-1".
QJsonObject memberJson() {
    return QJsonObject{{"id", "mem-1"},
                       {"role", "member"},
                       {"joined_at", "2026-01-01T12:00:00Z"},
                       {"muted", true},
                       {"user", testspace::userRecord("u-1", "ada")}};
}

using Call = std::function<QCoro::Task<QString>(PallixClient*)>;

// Hides the reply type T behind a Call that yields a string, so that requests with different reply
// types fit in one test column. describe picks out the decoded values worth comparing. Callers
// name T explicitly, which lets a plain lambda convert to the std::function parameter.
template <class T>
Call sendCall(QByteArray method, QString path, std::optional<nlohmann::json> body,
              std::function<QString(const T&)> describe) {
    // The outer lambda is no coroutine; it only starts the inner one and hands it everything by
    // value. Captures live in the lambda object, whereas parameters are copied into the coroutine
    // frame and so outlast a suspension. Turning the inner parameters into captures would leave
    // them dangling once the temporary lambda is gone.
    return [=](PallixClient* client) -> QCoro::Task<QString> {
        return [](PallixClient* c, QByteArray m, QString p, std::optional<nlohmann::json> b,
                  std::function<QString(const T&)> d) -> QCoro::Task<QString> {
            // The moves empty only this run's parameters. The Call keeps its own copies, which is
            // why instances() can run the same one three times.
            const T reply = co_await c->send<T>(std::move(m), std::move(p), std::move(b));
            co_return d(reply);
        }(client, method, path, body, describe);
    };
}

// Works like sendCall but goes through post<T>, where the method is implied and the body is an
// empty JSON object. The inner coroutine takes its values as parameters for the same lifetime
// reason.
template <class T> Call postCall(QString path, std::function<QString(const T&)> describe) {
    return [=](PallixClient* client) -> QCoro::Task<QString> {
        return [](PallixClient* c, QString p, std::function<QString(const T&)> d) -> QCoro::Task<QString> {
            nlohmann::json body = nlohmann::json::object();
            const T reply = co_await c->post<T>(std::move(p), std::move(body));
            co_return d(reply);
        }(client, path, describe);
    };
}

} // namespace

Q_DECLARE_METATYPE(Call)

class TestInstances : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each data row, not once per slot, so scripted
    // replies, recorded requests and renewed tokens do not carry over.
    void init();
    void cleanup();
    void instances_data();
    void instances();
    void untypedPostIgnoresTheBody();
    void pagesDecodeAlikeInPlaceAndOnThePool_data();
    void pagesDecodeAlikeInPlaceAndOnThePool();

private:
    // Members are destroyed in reverse order, so declaring the space first means the client goes
    // before it even without cleanup().
    std::unique_ptr<TestSpace> m_space;
    std::unique_ptr<PallixClient> m_client;
};

// Each case talks to a Space of its own with one signed-in account.
void TestInstances::init() {
    m_space = std::make_unique<TestSpace>();
    // A failure here ends init(), and Qt Test then skips the test function for this row.
    QVERIFY(m_space->listen() != 0);
    seedAccount(*m_space);
    // instances() relies on these tokens: its first request must carry access-0, and the one after
    // a refresh access-1.
    m_client = std::make_unique<PallixClient>(m_space->baseUrl(), QStringLiteral("access-0"),
                                              QStringLiteral("refresh-0"));
}

void TestInstances::cleanup() {
    // The client is released while its server still exists.
    m_client.reset();
    m_space.reset();
}

// A row holds the method and path pattern to script, the reply to give, the Call that makes the
// request and the string that describe should produce. Patterns and literal paths leave out the
// /api/client/v1 prefix that the recorded requests show.
void TestInstances::instances_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("expected");

    QTest::newRow("RoomMember") << QByteArray("PATCH") << "/rooms/*/members/*" << memberJson()
                                << sendCall<RoomMember>(
                                       "PATCH", apiPath({"rooms", "r1", "members", "mem-1"}),
                                       nlohmann::json{{"starred", true}},
                                       [](const RoomMember& m) { return m.id + (m.muted ? "+muted" : ""); })
                                << "mem-1+muted";
    // The expected string covers a text, a number and the size of a nested list, so losing one of
    // them in decoding shows up.
    QTest::newRow("Message")
        << QByteArray("POST") << "/rooms/*/messages" << messageJson()
        << sendCall<Message>(
               "POST", apiPath({"rooms", "r1", "messages"}), nlohmann::json{{"text", "hello"}},
               [](const Message& m) {
                   return QStringLiteral("%1:%2:%3").arg(m.id).arg(m.room_sequence).arg(m.attachments.size());
               })
        << "m1:7:1";
    // std::nullopt sends no body, which instances() confirms by finding no Content-Type on a
    // DELETE. The emoji is also a path segment here, so a non-ASCII character has to survive the
    // trip. If the reactions were missing or empty, the lambda would give an empty string and the
    // comparison would fail.
    QTest::newRow("Message, reaction removal")
        << QByteArray("DELETE") << "/messages/*/reactions/*" << messageJson()
        << sendCall<Message>(
               "DELETE", apiPath({"messages", "m1", "reactions", "👍"}), std::nullopt,
               [](const Message& m) { return m.reactions ? m.reactions->value(0).emoji : QString(); })
        << "👍";
    // This type accepts two different replies, a notice or a whole message. "?" marks the absent
    // part, so a wrong choice is visible.
    QTest::newRow("CommandResponse notice")
        << QByteArray("POST") << "/rooms/*/commands" << QJsonObject{{"notice", "Done."}}
        << sendCall<CommandResponse>("POST", apiPath({"rooms", "r1", "commands"}),
                                     nlohmann::json{{"text", "/x"}},
                                     [](const CommandResponse& r) { return r.notice.value_or("?"); })
        << "Done.";
    // The message is the reply itself, not wrapped in a member, so the decoder has to recognise it
    // by its shape.
    QTest::newRow("CommandResponse message")
        << QByteArray("POST") << "/rooms/*/commands" << messageJson()
        << sendCall<CommandResponse>("POST", apiPath({"rooms", "r1", "commands"}),
                                     nlohmann::json{{"text", "/me"}},
                                     [](const CommandResponse& r) { return r.message ? r.message->id : "?"; })
        << "m1";
    QTest::newRow("AttachmentUploadSession")
        << QByteArray("POST") << "/rooms/*/uploads"
        << QJsonObject{{"attachment", attachmentJson()},
                       {"upload", QJsonObject{{"method", "PUT"},
                                              {"url", "https://files.example.net/u/1"},
                                              {"headers", QJsonObject{{"Content-Type", "image/png"}}},
                                              {"expires_at", "2026-01-01T13:00:00Z"}}}}
        << sendCall<AttachmentUploadSession>(
               "POST", apiPath({"rooms", "r1", "uploads"}), nlohmann::json{{"filename", "a.png"}},
               [](const AttachmentUploadSession& s) {
                   // The header is looked up by name in the decoded map; were the map lost,
                   // nothing would follow the space.
                   return s.attachment.id + " " + s.upload.headers.value("Content-Type");
               })
        << "att-1 image/png";
    // An empty object is still a body, unlike std::nullopt, so this request is expected to have a
    // Content-Type.
    QTest::newRow("Attachment") << QByteArray("POST") << "/uploads/*/finalize" << attachmentJson()
                                << sendCall<Attachment>("POST", apiPath({"uploads", "att-1", "finalize"}),
                                                        nlohmann::json::object(),
                                                        [](const Attachment& a) { return a.filename; })
                                << "a.png";
    QTest::newRow("WebhookSecretResponse")
        << QByteArray("POST") << "/webhooks/*/rotate"
        << QJsonObject{{"webhook", webhookJson()}, {"secret", "whk_secret"}, {"url", "https://x/hooks/w1"}}
        << sendCall<WebhookSecretResponse>("POST", apiPath({"webhooks", "w1", "rotate"}),
                                           nlohmann::json::object(),
                                           [](const WebhookSecretResponse& r) { return r.webhook.id; })
        << "w1";
    QTest::newRow("IncomingWebhook") << QByteArray("PATCH") << "/webhooks/*" << webhookJson()
                                     << sendCall<IncomingWebhook>("PATCH", apiPath({"webhooks", "w1"}),
                                                                  nlohmann::json{{"enabled", false}},
                                                                  [](const IncomingWebhook& w) {
                                                                      return QString::number(
                                                                          w.rate_limit_per_minute);
                                                                  })
                                     << "60";
    // Joining the codes checks their order as well as their number.
    QTest::newRow("MfaEnableResponse")
        << QByteArray("POST") << "/auth/mfa/enable"
        << QJsonObject{{"user", testspace::userRecord("u-1", "ada")},
                       {"recovery_codes", QJsonArray{"a1", "b2"}}}
        << sendCall<MfaEnableResponse>("POST", QStringLiteral("/auth/mfa/enable"),
                                       nlohmann::json{{"code", "1"}},
                                       [](const MfaEnableResponse& r) { return r.recovery_codes.join(','); })
        << "a1,b2";
    // This row and the two after it use postCall, so their method column must be POST.
    QTest::newRow("MembersResponse") << QByteArray("POST") << "/rooms/*/members"
                                     << QJsonObject{{"members", QJsonArray{memberJson()}}}
                                     << postCall<MembersResponse>(apiPath({"rooms", "r1", "members"}),
                                                                  [](const MembersResponse& r) {
                                                                      return QString::number(
                                                                          r.members.size());
                                                                  })
                                     << "1";
    QTest::newRow("SocketTokenResponse")
        << QByteArray("POST") << "/auth/socket-token" << QJsonObject{{"token", "sock"}, {"expires_in", 60}}
        << postCall<SocketTokenResponse>(QStringLiteral("/auth/socket-token"),
                                         [](const SocketTokenResponse& r) { return r.token; })
        << "sock";
    QTest::newRow("MfaSetup")
        << QByteArray("POST") << "/auth/mfa/setup"
        << QJsonObject{{"secret", "S"}, {"otpauth_url", "otpauth://totp/x"}, {"issuer", "Space"}}
        << postCall<MfaSetup>(QStringLiteral("/auth/mfa/setup"), [](const MfaSetup& r) { return r.issuer; })
        << "Space";
}

// Runs one Call three times on the same client: answered normally, answered without content, and
// refused once for an expired token. The order matters, because the first round's checks read the
// first recorded request and the last round's read the newest.
void TestInstances::instances() {
    QFETCH(QByteArray, method);
    QFETCH(QString, pattern);
    QFETCH(QJsonObject, reply);
    QFETCH(Call, call);
    QFETCH(QString, expected);

    m_space->scriptApi(method, pattern, Reply::json(reply));
    QCOMPARE(testkit::run(call(m_client.get())), expected);
    // value(0) gives a default request when nothing was recorded, so the test fails at a
    // comparison and not on a bad index.
    const auto request = m_space->requests().value(0);
    QCOMPARE(request.method, method);
    QCOMPARE(request.bearerToken(), QStringLiteral("access-0"));
    // Compares two truths: a Content-Type is present exactly when the method is not DELETE.
    QCOMPARE(!request.header("Content-Type").isEmpty(), method != "DELETE");

    // The same request answered 204 fails to decode, and with 401 refreshes once and retries.
    m_space->scriptApi(method, pattern, Reply::empty(204));
    // With no content there is nothing to build the reply from, and the caller must get an error,
    // not a default-constructed value.
    QVERIFY_THROWS_EXCEPTION(DecodingError, testkit::run(call(m_client.get())));
    // The replies are used in the order they are scripted: the first attempt gets the 401 and the
    // retry gets the JSON.
    m_space->scriptApi(method, pattern, Reply::error(401, "unauthorized", "Expired."));
    m_space->scriptApi(method, pattern, Reply::json(reply));
    QCOMPARE(testkit::run(call(m_client.get())), expected);
    // The count covers all three rounds, so it also shows that neither the normal answer nor the
    // 204 caused a refresh.
    QCOMPARE(m_space->requestsTo("POST", "/api/client/v1/auth/refresh").size(), 1);
    QCOMPARE(m_space->requests().last().bearerToken(), QStringLiteral("access-1"));
}

// Without a reply type, post() has nothing to decode, so any successful answer will do, including
// text that is not JSON or no content at all.
void TestInstances::untypedPostIgnoresTheBody() {
    const QStringList paths{apiPath({"calls", "c1", "leave"}), apiPath({"calls", "c1", "decline"}),
                            apiPath({"messages", "m1", "saved"}), apiPath({"rooms", "r1", "read"})};
    // Each script serves two requests. In the order of paths, leave and decline get the plain
    // text, while saved and read get the 204.
    m_space->scriptApi("POST", "/**", Reply::raw(200, "not json at all", "text/plain"), 2);
    m_space->scriptApi("POST", "/**", Reply::empty(204), 2);
    for (const QString& path : paths) {
        testkit::run(m_client->post(path, nlohmann::json::object()));
    }
    // Four requests for four paths means nothing was retried, and it makes the index 3 used below
    // valid.
    QCOMPARE(m_space->requests().size(), 4);
    QCOMPARE(m_space->requests()[3].rawPath, QByteArray("/api/client/v1/rooms/r1/read"));
    QCOMPARE(m_space->requests()[3].jsonBody(), QJsonObject());
}

// Crosses both sizes with good and broken content. The counts 3 and 400 have to stay on either
// side of the client's size limit, which the test checks before sending.
void TestInstances::pagesDecodeAlikeInPlaceAndOnThePool_data() {
    QTest::addColumn<int>("messages");
    QTest::addColumn<bool>("broken");
    QTest::addColumn<bool>("onThePool");

    QTest::newRow("small page") << 3 << false << false;
    QTest::newRow("large page") << 400 << false << true;
    QTest::newRow("small page that does not decode") << 3 << true << false;
    QTest::newRow("large page that does not decode") << 400 << true << true;
}

// A small page is decoded where it arrives, a large one on the pool; either way the caller gets the
// same page, prepared, or the same decoding error.
void TestInstances::pagesDecodeAlikeInPlaceAndOnThePool() {
    QFETCH(int, messages);
    QFETCH(bool, broken);
    QFETCH(bool, onThePool);
    QJsonArray list;
    // Ids and sequences both count up from 0, so the order can be recognised after the page has
    // been reversed.
    for (int i = 0; i < messages; ++i) {
        QJsonObject message = messageJson();
        message["id"] = QStringLiteral("m%1").arg(i);
        message["room_sequence"] = i;
        // The last message of a broken page has a sequence that is not a number.
        if (broken && i == messages - 1) {
            // The fault sits in the last entry, so the ones before it are fine and still one bad
            // message must fail the whole page.
            message["room_sequence"] = "seven";
        }
        list.append(message);
    }
    const QByteArray body = QJsonDocument(QJsonObject{{"messages", list}, {"has_more", true}}).toJson();
    // Ties the row to the real limit: should the limit or the size of a message change, the row
    // fails here instead of quietly testing the other route.
    QCOMPARE(body.size() > PallixClient::decodedInPlaceBytes, onThePool);
    m_space->scriptApi("GET", "/rooms/*/messages", Reply::raw(200, body, "application/json"));

    // Stays null unless the callback runs, so it records both whether the page was prepared and on
    // which thread.
    QThread* preparedOn = nullptr;
    // May run on a pool thread while writing to a local of this function. That works because run()
    // returns only when the request has finished, and the local is read after that.
    const auto oldestFirst = [&preparedOn](MessagePage& page) {
        preparedOn = QThread::currentThread();
        std::reverse(page.messages.begin(), page.messages.end());
    };
    try {
        const MessagePage page = testkit::run(m_client->getDecodedAway<MessagePage>(
            apiPath({"rooms", "r1", "messages"}), {}, {}, std::function<void(MessagePage&)>(oldestFirst)));
        // A broken page that reaches this point was decoded when it should not have been.
        QVERIFY(!broken);
        QCOMPARE(page.messages.size(), messages);
        // With 3 messages, m0, m1, m2 arrive and the callback turns them round, so the first is m2
        // and the last has sequence 0.
        QCOMPARE(page.messages.first().id, QStringLiteral("m%1").arg(messages - 1));
        QCOMPARE(page.messages.last().room_sequence, 0);
        QVERIFY(page.has_more);
        QVERIFY(preparedOn != nullptr);
        // The callback must run where the decoding does: on this thread for a small page, on
        // another for a large one.
        QCOMPARE(preparedOn != QThread::currentThread(), onThePool);
    } catch (const DecodingError&) {
        // An error on a page that should decode fails the row here. On the pool route the
        // exception has to cross back to this thread to be caught.
        QVERIFY(broken);
        // A page that fails to decode must never reach the callback.
        QCOMPARE(preparedOn, nullptr);
    }
}

QTEST_GUILESS_MAIN(TestInstances)
#include "tst_instances.moc"
