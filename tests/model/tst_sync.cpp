/*
 * Decodes sync pages and single sync events and checks what survives when parts are missing or
 * malformed. Failures are contained by level: a fault in the page's own keys throws, while a fault
 * inside one event costs only that event. The remaining slots decode one event and ask it for its
 * id, its room and whether it carries what its type needs. pageJson and eventJson build complete
 * inputs, from which the cases remove or replace single keys.
 */
#include "Fixtures.h"

#include "model/SyncEvent.h"

#include <QTest>

using namespace pallix;
using namespace fixtures;

// Lets Json travel through the addColumn and QFETCH tables below, which handle values by their Qt
// meta type. The macro has to stand outside any namespace, so it comes before the anonymous one.
Q_DECLARE_METATYPE(pallix::Json)

namespace {

// Holds exactly the five keys that a page cannot do without, as the "no ..." rows show.
// read_states is left out because it is optional; rows that need it add it.
Json pageJson(Json events) {
    return Json{{"events", std::move(events)},
                {"cursor", 10},
                {"has_more", false},
                {"rooms", Json::array({roomJson()})},
                {"reset", false}};
}

// The event carries its own room_id "r1" and an event_id, so a case about a missing room or id
// must remove them. Without a payload argument the payload is an empty object, which decodes,
// unlike a missing one.
Json eventJson(const char* type, Json payload = Json::object()) {
    return Json{{"type", type},
                {"event_id", "e1"},
                {"cursor", 9},
                {"room_id", "r1"},
                {"payload", std::move(payload)}};
}

} // namespace

class TestSync : public QObject {
    Q_OBJECT

private slots:
    void pages_data() {
        QTest::addColumn<Json>("page");
        QTest::addColumn<bool>("ok");
        const Json events = Json::array({eventJson("message.created", {{"message", messageJson()}})});
        const Json page = pageJson(events);
        QTest::newRow("complete") << page << true;
        QTest::newRow("read_states null") << with(page, "read_states", nullptr) << true;
        QTest::newRow("read_states") << with(page, "read_states", {{"r1", unreadJson()}}) << true;
        // Gives five rows, "no reset" to "no has_more", each lacking one key and expected to
        // throw.
        for (const char* key : {"reset", "rooms", "events", "cursor", "has_more"}) {
            QTest::newRow((std::string("no ") + key).c_str()) << without(page, key) << false;
        }
        // An event that does not decode is left out and the rest of its page stands.
        QTest::newRow("event without type")
            << pageJson(Json::array({eventJson("x"), without(eventJson("x"), "type")})) << true;
        // A missing payload and a null one both cost the event; only an object, even an empty one,
        // will do.
        QTest::newRow("event without payload")
            << pageJson(Json::array({without(eventJson("x"), "payload")})) << true;
        QTest::newRow("event with null payload")
            << pageJson(Json::array({with(eventJson("x"), "payload", nullptr)})) << true;
        QTest::newRow("cursor as text")
            << pageJson(Json::array({with(eventJson("x"), "cursor", "9")})) << true;
        // 1.5 is not rounded or cut to 1; a count that is no whole number makes the event fail.
        QTest::newRow("count with fraction")
            << pageJson(Json::array({eventJson("message.reaction.added", {{"count", 1.5}})})) << true;
        QTest::newRow("attachment update without status")
            << pageJson(Json::array({eventJson("attachment.ready", {{"attachment", {{"id", "a1"}}}})}))
            << true;
        // The fault sits two levels down, in the message inside the payload. It climbs as far as
        // the event and stops there, leaving a page with no events.
        QTest::newRow("bad nested message")
            << pageJson(
                   Json::array({eventJson("message.created", {{"message", without(messageJson(), "text")}})}))
            << true;
        QTest::newRow("unknown type and keys")
            << pageJson(Json::array({with(eventJson("thing.happened", {{"future", 1}}), "extra", true)}))
            << true;
    }
    // Runs once per row. Rows marked as failing end after the exception check, since there is no
    // response to inspect.
    void pages() {
        QFETCH(Json, page);
        QFETCH(bool, ok);
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<SyncResponse>(page));
            return;
        }
        const SyncResponse response = fromJson<SyncResponse>(page);
        QCOMPARE(response.cursor, qint64(10));
        // The expected number of events is chosen by row name, so renaming a row in pages_data can
        // silently drop its count check.
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        // This exact match must come before the prefix test: "event without type" also starts with
        // "event with" and would otherwise be expected to leave 0 events, not 1.
        if (row == QLatin1String("event without type")) {
            QCOMPARE(response.events.size(), 1);
        } else if (row.startsWith(QLatin1String("event with")) || row == QLatin1String("cursor as text") ||
                   row == QLatin1String("count with fraction") ||
                   row.startsWith(QLatin1String("attachment")) ||
                   row == QLatin1String("bad nested message")) {
            QCOMPARE(response.events.size(), 0);
        }
        // Both a missing read_states and a null one must give an empty optional.
        QCOMPARE(response.read_states.has_value(),
                 page.contains("read_states") && !page["read_states"].is_null());
        if (response.read_states) {
            QCOMPARE(response.read_states->value("r1").mentions, qint64(1));
        }
    }

    // Only type and payload are given, so this also shows that the event's own id, cursor, room,
    // sequence and time are optional.
    void emptyPayloadHasEveryMemberAbsent() {
        const SyncEvent event =
            fromJson<SyncEvent>(Json{{"type", "member.left"}, {"payload", Json::object()}});
        const EventPayload& p = event.payload;
        QVERIFY(!p.membership && !p.attachment && !p.attachment_id && !p.message && !p.room &&
                !p.message_id && !p.deleted_at && !p.room_id && !p.member && !p.member_id && !p.unread &&
                !p.user_id && !p.status && !p.last_seen_at && !p.emoji && !p.count && !p.actor && !p.call);
        QVERIFY(!event.event_id && !event.cursor && !event.room_id && !event.room_sequence &&
                !event.created_at);
    }

    void fullPayloadDecodes() {
        const Json payload{{"membership", membershipJson()},
                           {"attachment", {{"id", "a1"}, {"status", "ready"}, {"preview_ready", nullptr}}},
                           {"attachment_id", "a2"},
                           {"message", messageJson()},
                           {"room", roomJson()},
                           {"message_id", "m1"},
                           {"deleted_at", "2026-01-01T00:00:00Z"},
                           {"room_id", "r2"},
                           {"member", without(memberJson(), "user")},
                           {"member_id", "mem1"},
                           {"unread", unreadJson()},
                           {"user_id", "u1"},
                           {"status", "online"},
                           {"last_seen_at", "2026-01-01T00:00:00Z"},
                           {"emoji", "👍"},
                           {"count", 3},
                           {"actor", {{"user_id", "u1"}, {"server_id", "peer"}}},
                           {"call", callJson()}};
        // The type is one the model does not know, yet the whole payload is decoded: members are
        // read by key and not selected by event type.
        const SyncEvent event = fromJson<SyncEvent>(eventJson("anything", payload));
        const EventPayload& p = event.payload;
        QVERIFY(p.membership && p.attachment && p.message && p.room && p.member && p.unread && p.actor &&
                p.call);
        // The null in the attachment reads as absent, not as false.
        QVERIFY(!p.attachment->preview_ready.has_value());
        // The member was sent without its user, and the deleted account takes that place, so
        // callers can read user without a test.
        QCOMPARE(p.member->user, User::deletedAccount());
        QCOMPARE(*p.count, qint64(3));
        QVERIFY(!p.actor->remote_user_id);

        // Copies own their members: changing one leaves the other as decoded.
        SyncEvent copy = event;
        QCOMPARE(*copy.payload.message, *p.message);
        copy.payload.message->text = QStringLiteral("changed");
        copy.payload.call.reset();
        QVERIFY(copy.payload.message->text != p.message->text);
        QVERIFY(p.call);
        // Assigning over a copy that was already changed must restore both the text and the call
        // that was reset.
        copy = event;
        QCOMPARE(*copy.payload.message, *p.message);
        QVERIFY(copy.payload.call && copy.payload.call->id == p.call->id);
    }

    void identity() {
        const SyncEvent withId = fromJson<SyncEvent>(eventJson("x"));
        QCOMPARE(withId.id(), QStringLiteral("e1"));
        // An empty event_id still counts as present and comes back unchanged, so no id is
        // generated for it. QString() compares equal to empty text.
        QCOMPARE(fromJson<SyncEvent>(with(eventJson("x"), "event_id", "")).id(), QString());

        const SyncEvent anonymous = fromJson<SyncEvent>(without(eventJson("x"), "event_id"));
        // Without an event_id every call makes a new id. A caller that needs the same id twice has
        // to store the first result.
        const QString first = anonymous.id();
        const QString second = anonymous.id();
        // 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12, plus four hyphens, make 36
        // characters; the braces that QUuid prints by default would make 38.
        QCOMPARE(first.size(), 36);
        QVERIFY(first != second);
        QCOMPARE(first, first.toUpper());
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(first)
                    .hasMatch());
    }

    // The two lookups prefer opposite sources. With "r1" on the event and "payload-room" in the
    // payload, the attachment lookup returns "r1" and the deleted room lookup "payload-room"; each
    // falls back to the other source when its own is absent.
    void roomIdPrecedence() {
        const SyncEvent both =
            fromJson<SyncEvent>(eventJson("attachment.ready", {{"room_id", "payload-room"}}));
        QCOMPARE(both.attachmentRoomId(), std::optional<QString>("r1"));
        QCOMPARE(both.deletedRoomId(), std::optional<QString>("payload-room"));
        const SyncEvent payloadOnly = fromJson<SyncEvent>(
            without(eventJson("attachment.ready", {{"room_id", "payload-room"}}), "room_id"));
        QCOMPARE(payloadOnly.attachmentRoomId(), std::optional<QString>("payload-room"));
        const SyncEvent eventOnly = fromJson<SyncEvent>(eventJson("room.deleted"));
        QCOMPARE(eventOnly.deletedRoomId(), std::optional<QString>("r1"));
    }

    void neededMembers_data() {
        QTest::addColumn<Json>("event");
        QTest::addColumn<bool>("complete");
        const Json noRoom = Json{{"type", "x"}, {"payload", Json::object()}};
        // eventJson puts in room "r1" by default; passing false for withRoom takes it out again,
        // leaving a room only if the payload names one.
        auto event = [](const char* type, Json payload, bool withRoom = true) {
            Json e = eventJson(type, std::move(payload));
            if (!withRoom) {
                e.erase("room_id");
            }
            return e;
        };
        QTest::newRow("message.created") << event("message.created", {{"message", messageJson()}}) << true;
        QTest::newRow("message.updated without message") << event("message.updated", Json::object()) << false;
        QTest::newRow("message.deleted") << event("message.deleted", {{"message_id", "m1"}}) << true;
        // Same payload as the row above, so the missing room alone makes the event incomplete.
        QTest::newRow("message.deleted without room")
            << event("message.deleted", {{"message_id", "m1"}}, false) << false;
        QTest::newRow("reaction without emoji")
            << event("message.reaction.added", {{"message_id", "m1"}}) << false;
        // The room "r" in the payload stands in for the one taken off the event.
        QTest::newRow("attachment.ready, payload room")
            << event("attachment.ready",
                     {{"attachment", {{"id", "a"}, {"status", "ready"}}}, {"room_id", "r"}}, false)
            << true;
        QTest::newRow("attachment.deleted, no room")
            << event("attachment.deleted", {{"attachment_id", "a"}}, false) << false;
        QTest::newRow("room.deleted, event room") << event("room.deleted", Json::object()) << true;
        QTest::newRow("member.joined") << event("member.joined", {{"member", memberJson()}}) << true;
        // Neither a room nor any payload member is needed for this type.
        QTest::newRow("member.left") << event("member.left", Json::object(), false) << true;
        QTest::newRow("presence without status") << event("presence.changed", {{"user_id", "u1"}}) << false;
        QTest::newRow("typing") << event("typing.started", {{"user_id", "u1"}}) << true;
        QTest::newRow("read.updated") << event("read.updated", {{"unread", unreadJson()}}) << true;
        QTest::newRow("call.invited") << event("call.invited", {{"call", callJson()}}, false) << true;
        // Type names match by exact case, so this is an unknown type. Unknown types need nothing
        // and count as complete, even with an empty payload.
        QTest::newRow("case differs: unknown type") << event("Message.Created", Json::object()) << true;
    }
    void neededMembers() {
        QFETCH(Json, event);
        QFETCH(bool, complete);
        QCOMPARE(fromJson<SyncEvent>(event).hasNeededMembers(), complete);
    }

    void eventTypesRoundTrip() {
        // Walks the enumerators by number, which relies on them running from 0 without gaps. A
        // type declared after callUpdated would not be reached, so the bound has to move with the
        // last one.
        for (int i = 0; i <= int(SyncEventType::callUpdated); ++i) {
            const auto type = SyncEventType(i);
            QCOMPARE(syncEventTypeFromRaw(toRaw(type)), std::optional<SyncEventType>(type));
        }
        QVERIFY(!syncEventTypeFromRaw("message.Created"));
    }
};

QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
