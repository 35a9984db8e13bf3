// The request layer as the Space receives it: method, path with every id kept one encoded segment,
// query and body.
#include "ClientFixture.h"

#include "client/ApiError.h"
#include "client/CallRequests.h"
#include "client/MessageRequests.h"
#include "client/RoomRequests.h"
#include "client/SpaceRequests.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <functional>

using namespace pallix;
using testspace::TestSpace;

namespace {

// Whatever the Space answers: only what it received matters here.
template <class T> QCoro::Task<void> sent(QCoro::Task<T> task) {
    // The seeded Space need not know the ids used here, and some rows name a reply type that does
    // not fit the answer. An error status or a failed decode is thus an expected end.
    try {
        // Awaiting here drops the result type, so requests with different replies all fit the one
        // signature of Case::start.
        co_await std::move(task);
    } catch (...) {
    }
}

// An id as hostile as outside input gets: it must stay one segment.
const QString odd = QStringLiteral("a/b?c#d e");
// The slash becomes %2F, the question mark %3F, the hash %23 and the space %20. It is written out
// by hand, so it has to change together with odd.
constexpr const char* oddEncoded = "a%2Fb%3Fc%23d%20e";

// One request and what the Space should receive for it. A row holds a function rather than a task
// because a task starts when it is made, which would send all the requests while the table is
// being built.
struct Case {
    const char* name;
    std::function<QCoro::Task<void>(PallixClient&)> start;
    QByteArray method;
    QByteArray path;                 // under the API prefix, "@" standing for the encoded odd id
    QString query;                   // "" for none
    // None and an empty object are different expectations: a declined call sends {}, while a
    // removed device sends no bytes.
    std::optional<QJsonObject> body; // none: no body at all
};

} // namespace

class TestRequestLayer : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_space = std::make_unique<TestSpace>();
        QVERIFY(m_space->listen() != 0);
        clienttest::seedAccount(*m_space);
        // These tokens belong to the seeded account. A refused token would bring a refresh and a
        // repeat, and the count of one request per row would no longer hold.
        m_client = std::make_unique<PallixClient>(m_space->baseUrl(), QStringLiteral("access-0"),
                                                  QStringLiteral("refresh-0"));
    }
    void cleanup() {
        // The client goes before the Space, so nothing of it is still talking to a server that is
        // gone.
        m_client.reset();
        m_space.reset();
    }

    // Sends the rows one after another through the same client and compares the newest request at
    // the Space with each. These are not Qt Test data rows, so the checks pass the row's name as
    // their message, and the first failure ends the whole run.
    void requestsReachTheSpaceAsBuilt() {
        const QList<Case> cases{
            {"webhooks of a room", [](PallixClient& c) { return sent(requests::roomWebhooks(c, odd)); },
             "GET", "/rooms/@/webhooks", "", std::nullopt},
            {"new webhook",
             [](PallixClient& c) { return sent(requests::createWebhook(c, odd, "Deploys", 30)); }, "POST",
             "/rooms/@/webhooks", "", QJsonObject{{"name", "Deploys"}, {"rate_limit_per_minute", 30}}},
            {"webhook change sends only what is given",
             [](PallixClient& c) { return sent(requests::updateWebhook(c, odd, std::nullopt, 5)); }, "PATCH",
             "/webhooks/@", "", QJsonObject{{"rate_limit_per_minute", 5}}},
            {"reaction removed, the emoji one segment",
             [](PallixClient& c) { return sent(requests::removeReaction(c, odd, QString::fromUtf8("👍"))); },
             "DELETE", "/messages/@/reactions/%F0%9F%91%8D", "", std::nullopt},
            {"membership flag",
             [](PallixClient& c) {
                 // Room and member both get the odd id, which shows that each of the two segments
                 // is encoded.
                 return sent(requests::setMembershipFlag(c, odd, odd, requests::MembershipFlag::muted, true));
             },
             "PATCH", "/rooms/@/members/@", "", QJsonObject{{"muted", true}}},
            {"settings without a topic clear it",
             [](PallixClient& c) {
                 // The expected topic is an explicit null. A QJsonObject with a null value is not
                 // equal to one without the key, so this row and the next cannot be confused.
                 return sent(requests::updateRoomSettings(c, odd, "General", std::nullopt, "public"));
             },
             "PATCH", "/rooms/@", "",
             QJsonObject{{"name", "General"}, {"topic", QJsonValue::Null}, {"visibility", "public"}}},
            {"new channel without a topic leaves it out",
             [](PallixClient& c) {
                 return sent(requests::createChannel(c, "General", std::nullopt, "private"));
             },
             "POST", "/rooms", "",
             QJsonObject{{"kind", "channel"}, {"name", "General"}, {"visibility", "private"}}},
            {"direct conversation with someone of another Space",
             [](PallixClient& c) {
                 // With true the person goes out under qualified_ids.
                 return sent(requests::createDirectConversation(c, "bea@elsewhere", true));
             },
             "POST", "/rooms", "",
             QJsonObject{{"kind", "direct"}, {"qualified_ids", QJsonArray{"bea@elsewhere"}}}},
            {"reply with attachments",
             [](PallixClient& c) {
                 const requests::OutgoingMessage message{"hi", "c-1", QStringLiteral("p-1"), {"f-1", "f-2"}};
                 return sent(requests::sendMessage(c, odd, message));
             },
             "POST", "/rooms/@/messages", "",
             QJsonObject{{"text", "hi"},
                         {"client_message_id", "c-1"},
                         {"parent_id", "p-1"},
                         {"attachment_ids", QJsonArray{"f-1", "f-2"}}}},
            {"older page", [](PallixClient& c) { return sent(requests::messagesBefore(c, odd, 12)); }, "GET",
             "/rooms/@/messages", "before=12", std::nullopt},
            {"search text stays text",
             [](PallixClient& c) { return sent(requests::searchMessages(c, "a&b=c")); }, "GET", "/search",
             "q=a%26b%3Dc", std::nullopt},
            {"widget page",
             [](PallixClient& c) { return sent(requests::widgetContent<RoomsResponse>(c, odd, odd)); }, "GET",
             "/rooms/@/widgets/@/content", "", std::nullopt},
            {"new link",
             [](PallixClient& c) {
                 // RoomsResponse only fills the template argument, since sent ignores a failed
                 // decode. The empty description and the position 0 still have to be in the body.
                 return sent(
                     requests::saveLink<RoomsResponse>(c, odd, std::nullopt, {"Docs", "https://d", "", 0}));
             },
             "POST", "/rooms/@/links", "",
             QJsonObject{{"title", "Docs"}, {"url", "https://d"}, {"description", ""}, {"position", 0}}},
            {"call declined", [](PallixClient& c) { return sent(requests::declineCall(c, odd)); }, "POST",
             "/calls/@/decline", "", QJsonObject{}},
            {"device removed", [](PallixClient& c) { return sent(requests::removeDevice(c, odd, 5)); },
             "DELETE", "/devices/@", "", std::nullopt},
        };
        for (const Case& row : cases) {
            const qsizetype before = m_space->requests().size();
            testkit::run(row.start(*m_client));
            const QList<testspace::Request> seen = m_space->requests();
            // Exactly one more request than before, so a repeat or a refresh would fail the row as
            // well.
            QVERIFY2(seen.size() == before + 1, row.name);
            const testspace::Request& request = seen.last();
            QByteArray path = "/api/client/v1" + row.path;
            // Replaces each "@", so paths with two ids work too. Only the path is changed, and
            // "bea@elsewhere" in a body stays as it is.
            path.replace("@", oddEncoded);
            QVERIFY2(request.method == row.method, row.name);
            // Compares the path as it came over the wire. In a decoded path an id's %2F would look
            // the same as a real separator.
            QVERIFY2(request.rawPath == path,
                     qPrintable(QString::fromUtf8(row.name) + ": " + request.path()));
            // Compared in encoded form, because a decoded a&b=c would read like a second query
            // item.
            QVERIFY2(request.query.toString(QUrl::FullyEncoded) == row.query, row.name);
            if (row.body) {
                QVERIFY2(request.jsonBody() == *row.body, row.name);
            } else {
                // Checks the raw bytes, so even an empty JSON object would fail here.
                QVERIFY2(request.body.isEmpty(), row.name);
            }
        }
    }

    // A blank id or a dot segment is refused before anything goes out.
    void idsThatCannotBeOneSegmentAreRefused() {
        // Encoding cannot help these ids. An empty one leaves no segment, and when a URL is
        // normalised "." vanishes and ".." takes the segment before it away, so the request would
        // name another resource.
        for (const QString& id :
             {QString(), QStringLiteral(" "), QStringLiteral("."), QStringLiteral("..")}) {
            try {
                testkit::run(requests::deleteWebhook(*m_client, id));
                // Reached only when nothing was thrown.
                QFAIL("sent");
            } catch (const PallixAPIError& error) {
                // Status 0 marks an error that came without any HTTP answer.
                QCOMPARE(error.status, 0);
                QCOMPARE(error.code, QStringLiteral("invalid_request"));
            }
        }
        QVERIFY(m_space->requests().isEmpty());
    }

private:
    std::unique_ptr<TestSpace> m_space;
    // Declared after the Space, so it is also destroyed first when the test object goes.
    std::unique_ptr<PallixClient> m_client;
};

QTEST_MAIN(TestRequestLayer)
#include "tst_requestlayer.moc"
