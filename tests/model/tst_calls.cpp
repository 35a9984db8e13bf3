/*
 * Checks how call records and ICE server replies are decoded, and what is worked out from them:
 * who has joined, names, the sharing source, ring deadlines and the delay before new ICE servers
 * are fetched. Most tests take a valid fixture, change one key and decode it. Where there is a
 * slot ending in _data, it fills a table and the slot of the same name runs once per row. Time
 * comes from a ManualClock, so deadlines are reached by advancing it and no test has to wait.
 */
#include "Fixtures.h"

#include "model/Call.h"
#include "support/Clock.h"

#include <QTest>

using namespace pallix;
using namespace fixtures;

// Lets Json be stored in a QVariant, which the test tables use for their columns. It has to stand
// at global scope.
Q_DECLARE_METATYPE(pallix::Json)

namespace {

// A null userId leaves the "user" key out altogether, which is different from an empty user
// object: the first decodes, the second does not.
Json participantJson(const char* userId, const char* status, const char* displayName = "Rowan Vale") {
    Json participant{{"status", status}};
    if (userId) {
        participant["user"] = with(userJson(userId), "display_name", displayName);
    }
    return participant;
}

Call callWith(std::initializer_list<Json> participants) {
    // Starts as an array so that no participants gives [] and not null, which the decoder rejects.
    Json list = Json::array();
    for (const Json& participant : participants) {
        list.push_back(participant);
    }
    return fromJson<Call>(with(callJson(), "participants", list));
}

} // namespace

class TestCalls : public QObject {
    Q_OBJECT

private slots:
    // Each row changes one thing in a valid call. The list and the start time are required, null
    // counts as absent for an optional key, a value of the wrong type fails, and unknown keys are
    // ignored.
    void decoding_data() {
        QTest::addColumn<Json>("call");
        QTest::addColumn<bool>("ok");
        QTest::newRow("minimal") << callJson() << true;
        QTest::newRow("no participants") << without(callJson(), "participants") << false;
        QTest::newRow("null participants") << with(callJson(), "participants", nullptr) << false;
        QTest::newRow("no started_at") << without(callJson(), "started_at") << false;
        QTest::newRow("participant without user")
            << with(callJson(), "participants", Json::array({participantJson(nullptr, "joined")})) << true;
        // The text "true" is not taken for a boolean, and one bad participant makes the whole call
        // fail.
        QTest::newRow("sharing as text")
            << with(callJson(), "participants",
                    Json::array({with(participantJson("u1", "joined"), "sharing", "true")}))
            << false;
        QTest::newRow("features null")
            << with(callJson(), "participants",
                    Json::array({with(participantJson("u1", "joined"), "features", nullptr)}))
            << true;
        // A participant may lack a user, but a user that is present must have its required keys.
        QTest::newRow("participant with empty user")
            << with(callJson(), "participants",
                    Json::array({with(participantJson(nullptr, "joined"), "user", Json::object())}))
            << false;
        QTest::newRow("bad initiator") << with(callJson(), "initiator", Json::object()) << false;
        // The deadline is kept as text when decoding, so a bad one does not cost the whole call.
        // It is parsed when the ring deadline is worked out.
        QTest::newRow("unreadable ring_until")
            << with(callJson(), "participants",
                    Json::array({with(participantJson("u1", "invited"), "ring_until", "soon")}))
            << true;
        QTest::newRow("future keys") << with(callJson(), "recording", {{"on", true}}) << true;
    }
    void decoding() {
        QFETCH(Json, call);
        QFETCH(bool, ok);
        const Json envelope{{"call", call}};
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<CallEnvelope>(envelope));
            // The optional envelope accepts a missing call but not a broken one, so it must throw
            // here too.
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<OptionalCallEnvelope>(envelope));
            return;
        }
        const Call decoded = fromJson<CallEnvelope>(envelope).call;
        QVERIFY(!decoded.initiator && !decoded.ended_at && !decoded.sharing_user_id);
        if (!decoded.participants.isEmpty()) {
            const CallParticipant& participant = decoded.participants.first();
            QVERIFY(!participant.features.has_value());
            // Indexing a const Json needs the element to exist. The check above that the decoded
            // list is not empty guarantees it.
            if (call["participants"][0].contains("ring_until")) {
                QCOMPARE(participant.ring_until, std::optional<QString>("soon"));
            }
        }
    }

    // A plain envelope must hold a call, so both a missing key and null throw. The optional one
    // reads both as no call.
    void envelopes() {
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<CallEnvelope>("{}"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<CallEnvelope>(R"({"call":null})"));
        QVERIFY(!fromJson<CallEnvelope>(Json{{"call", callJson()}}).session_id);
        QCOMPARE(fromJson<CallEnvelope>(Json{{"call", callJson()}, {"session_id", "s1"}}).session_id,
                 std::optional<QString>("s1"));
        QVERIFY(!decode<OptionalCallEnvelope>("{}").call);
        QVERIFY(!decode<OptionalCallEnvelope>(R"({"call":null})").call);
    }

    // The statuses are compared exactly. Of the seven entries, the two without a user and the
    // first u3 count as joined, which makes 3; "Joined" and " joined" do not.
    void participants() {
        const Call call =
            callWith({participantJson(nullptr, "joined"), participantJson(nullptr, "joined"),
                      participantJson("u1", "Joined"), participantJson("u2", " joined"),
                      participantJson("u3", "joined", ""), participantJson("u3", "left", "Second"),
                      participantJson("u4", "invited", " ")});
        QCOMPARE(call.joinedParticipants().size(), 3);
        // Without a user the id falls back to the status, so two such participants share the id
        // "joined" and it cannot serve as a unique key.
        QCOMPARE(call.participants.at(0).id(), QStringLiteral("joined"));
        QCOMPARE(call.participants.at(0).id(), call.participants.at(1).id());
        QCOMPARE(call.participants.at(2).id(), QStringLiteral("u1"));

        // The lookup goes by the user's id, so the fallback id finds nobody. When a user is listed
        // twice, the first entry wins: u3 is "joined", not "left".
        QVERIFY(!call.participant("joined"));
        QCOMPARE(call.participant("u3")->status, QStringLiteral("joined"));
        // An empty display name gives way to the username, but a single space counts as a name and
        // is returned as it is.
        QCOMPARE(call.participantName(QStringLiteral("u3")), std::optional<QString>("rowan"));
        QCOMPARE(call.participantName(QStringLiteral("u4")), std::optional<QString>(" "));
        QVERIFY(!call.participantName(std::nullopt));
        QVERIFY(!call.participantName(QStringLiteral("nobody")));
        QVERIFY(callWith({}).joinedParticipants().isEmpty());
    }

    // Matching is exact, and whatever is not "window" or "tab" ends up as "screen", including null
    // and other spellings.
    void sharingSource_data() {
        QTest::addColumn<Json>("source");
        QTest::addColumn<QString>("kind");
        QTest::newRow("window") << Json("window") << "window";
        QTest::newRow("tab") << Json("tab") << "tab";
        QTest::newRow("screen") << Json("screen") << "screen";
        QTest::newRow("other case") << Json("Window") << "screen";
        QTest::newRow("empty") << Json("") << "screen";
        QTest::newRow("absent") << Json(nullptr) << "screen";
    }
    void sharingSource() {
        QFETCH(Json, source);
        QFETCH(QString, kind);
        QCOMPARE(fromJson<Call>(with(callJson(), "sharing_source", source)).sharingSourceKind(), kind);
    }

    void devicePhrases() {
        QCOMPARE(deviceKindPhrase(QStringLiteral("linux")), QStringLiteral("your Linux computer"));
        QCOMPARE(deviceKindPhrase(QStringLiteral("ios")), QStringLiteral("your iPhone or iPad"));
        QCOMPARE(deviceKindPhrase(QStringLiteral("web")), QStringLiteral("the browser"));
        // The kinds are case-sensitive, so "Web" gets the same general phrase as a missing kind.
        QCOMPARE(deviceKindPhrase(QStringLiteral("Web")), QStringLiteral("another device"));
        QCOMPARE(deviceKindPhrase(std::nullopt), QStringLiteral("another device"));
    }

    void ringDeadlines_data() {
        QTest::addColumn<Json>("ringUntil");
        QTest::addColumn<QString>("startedAt");
        QTest::addColumn<QString>("deadline"); // empty: no deadline
        QTest::newRow("ring_until") << Json("2026-01-01T12:00:30Z") << "2026-01-01T12:00:00Z"
                                    << "2026-01-01T12:00:30.000Z";
        QTest::newRow("ring_until with fraction")
            << Json("2026-01-01T12:00:30.250Z") << "2026-01-01T12:00:00Z"
            << "2026-01-01T12:00:30.250Z";
        QTest::newRow("absent: start plus 60 s") << Json(nullptr) << "2026-01-01T12:00:00Z"
                                                 << "2026-01-01T12:01:00.000Z";
        // The start is 12:00 at +01:00, which is 11:00 UTC, so 60 seconds more gives 11:01 UTC. An
        // unreadable ring_until is treated like an absent one.
        QTest::newRow("unreadable: start plus 60 s") << Json("soon") << "2026-01-01T12:00:00+01:00"
                                                     << "2026-01-01T11:01:00.000Z";
        // A time without a zone is not accepted from either field, so there is nothing to count
        // from.
        QTest::newRow("no zone anywhere") << Json("2026-01-01T12:00:30") << "2026-01-01T12:00:00"
                                          << "";
    }
    void ringDeadlines() {
        QFETCH(Json, ringUntil);
        QFETCH(QString, startedAt);
        QFETCH(QString, deadline);
        const Call call = fromJson<Call>(
            with(with(callJson(), "started_at", startedAt.toStdString()), "participants",
                 Json::array({with(participantJson("me", "invited"), "ring_until", ringUntil)})));
        const auto computed = ringDeadline(call, call.participants.first());
        // 10:00 UTC lies before every deadline in the table, the earliest being 11:01, so each row
        // starts out still ringing.
        ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC));
        if (deadline.isEmpty()) {
            QVERIFY(!computed);
            // An invitation with no deadline counts as past at once, so it cannot ring forever.
            QVERIFY(isPastRingDeadline(call, call.participants.first(), clock));
            return;
        }
        QCOMPARE(computed->toUTC().toString(Qt::ISODateWithMs), deadline);
        QVERIFY(!isPastRingDeadline(call, call.participants.first(), clock));
        // Tests both sides of the limit. For a deadline of 12:00:30 the clock moves 7,229,999 ms
        // from 10:00 and the call still rings; one more millisecond reaches the deadline exactly,
        // and that already counts as past.
        clock.advance(clock.now().msecsTo(*computed) - 1);
        QVERIFY(!isPastRingDeadline(call, call.participants.first(), clock));
        clock.advance(1);
        QVERIFY(isPastRingDeadline(call, call.participants.first(), clock));
    }

    // The refresh is due 30 seconds before expiry, but no sooner than 5 seconds from now. With
    // expiry at 12:01:00.500, 60,500 less 30,000 leaves 30,500 ms. With 20 seconds left the result
    // would be negative, so the 5,000 ms minimum applies, as it does after expiry. That minimum
    // keeps expired replies from causing refreshes without a pause.
    void iceRefresh_data() {
        QTest::addColumn<QString>("expiresAt");
        QTest::addColumn<qint64>("delayMs"); // -1: nothing scheduled
        // The clock reads 2026-01-01T12:00:00Z.
        QTest::newRow("an hour away") << "2026-01-01T13:00:00Z" << qint64(3600'000 - 30'000);
        QTest::newRow("fractional") << "2026-01-01T12:01:00.500Z" << qint64(30'500);
        QTest::newRow("within the lead") << "2026-01-01T12:00:20Z" << qint64(5'000);
        QTest::newRow("already expired") << "2026-01-01T11:00:00Z" << qint64(5'000);
        QTest::newRow("unreadable") << "tomorrow" << qint64(-1);
    }
    void iceRefresh() {
        QFETCH(QString, expiresAt);
        QFETCH(qint64, delayMs);
        const Json reply{{"ice_servers", Json::array({{{"urls", {"stun:127.0.0.1:3478"}}}})},
                         {"expires_at", expiresAt.toStdString()}};
        const IceServersResponse servers = fromJson<IceServersResponse>(reply);
        QVERIFY(!servers.ice_servers.first().username && !servers.ice_servers.first().credential_type);
        ManualClock clock;
        const auto delay = iceRefreshDelayMs(servers, clock);
        // A missing delay shows as -1, which no real delay can equal given the 5-second minimum.
        QCOMPARE(delay.value_or(-1), delayMs);
    }

    void iceServerDecoding() {
        // An empty server list is valid, and the expiry is required but not parsed here, so "x"
        // passes. A server entry without its keys fails the whole reply.
        QVERIFY(decode<IceServersResponse>(R"({"ice_servers":[],"expires_at":"x"})").ice_servers.isEmpty());
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<IceServersResponse>(R"({"ice_servers":[]})"));
        QVERIFY_THROWS_EXCEPTION(DecodingError,
                                 decode<IceServersResponse>(R"({"ice_servers":[{}],"expires_at":"x"})"));
        // The text "null" is a valid answer for decodeOptional, which returns nothing, while
        // decode throws on it.
        QVERIFY(!decodeOptional<IceServersResponse>("null"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<IceServersResponse>("null"));
    }
};

QTEST_GUILESS_MAIN(TestCalls)
#include "tst_calls.moc"
