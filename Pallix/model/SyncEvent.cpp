/*
 * Decodes change-feed pages and single events from two JSON parsers, and tells whether an event
 * carries what its type needs. Both parsers go through the same field tables, so a key added to a
 * table is read by each of them. A page is decoded in two steps: first its plain fields through a
 * table, then its events one by one, so that a bad event is dropped alone while an error in the
 * other fields reaches the caller. Decoding never checks an event against its type;
 * hasNeededMembers does that as a separate step, which the caller has to ask for.
 */
#include "model/SyncEvent.h"

#include "model/FastJson.h"
#include "model/FastPages.h"
#include "model/ModelLog.h"

#include <QUuid>

namespace pallix {

namespace {

constexpr auto kAttachmentUpdateFields = std::tuple{
    json::field("id", &AttachmentUpdate::id),
    json::field("status", &AttachmentUpdate::status),
    json::field("preview_ready", &AttachmentUpdate::preview_ready),
};

constexpr auto kActorFields = std::tuple{
    json::field("user_id", &EventActor::user_id),
    json::field("remote_user_id", &EventActor::remote_user_id),
    json::field("qualified_id", &EventActor::qualified_id),
    json::field("server_id", &EventActor::server_id),
};

// Every member of the payload is optional or boxed, so this one table serves all event types. A
// member that its type needs but that did not arrive is noticed only in hasNeededMembers.
constexpr auto kPayloadFields = std::tuple{
    json::field("membership", &EventPayload::membership),
    json::field("attachment", &EventPayload::attachment),
    json::field("attachment_id", &EventPayload::attachment_id),
    json::field("message", &EventPayload::message),
    json::field("room", &EventPayload::room),
    json::field("message_id", &EventPayload::message_id),
    json::field("deleted_at", &EventPayload::deleted_at),
    json::field("room_id", &EventPayload::room_id),
    json::field("member", &EventPayload::member),
    json::field("member_id", &EventPayload::member_id),
    json::field("unread", &EventPayload::unread),
    json::field("user_id", &EventPayload::user_id),
    json::field("status", &EventPayload::status),
    json::field("last_seen_at", &EventPayload::last_seen_at),
    json::field("emoji", &EventPayload::emoji),
    json::field("count", &EventPayload::count),
    json::field("actor", &EventPayload::actor),
    json::field("call", &EventPayload::call),
};

// The type is kept as raw text, so an event of an unknown type decodes like any other; the text is
// matched to the enum only when knownType is called.
constexpr auto kEventFields = std::tuple{
    json::field("type", &SyncEvent::type),
    json::field("event_id", &SyncEvent::event_id),
    json::field("cursor", &SyncEvent::cursor),
    json::field("room_id", &SyncEvent::room_id),
    json::field("room_sequence", &SyncEvent::room_sequence),
    json::field("created_at", &SyncEvent::created_at),
    json::field("payload", &SyncEvent::payload),
};

// "events" is read on its own (readPageEvents): one bad event must not cost the whole page.
constexpr auto kResponseFields = std::tuple{
    json::field("cursor", &SyncResponse::cursor), json::field("has_more", &SyncResponse::has_more),
    json::field("rooms", &SyncResponse::rooms),   json::field("read_states", &SyncResponse::read_states),
    json::field("reset", &SyncResponse::reset),
};

// The two parsers' values, read alike by readPageEvents.
SyncEvent decodeEvent(const Json& item) {
    return fromJson<SyncEvent>(item);
}
// Overload resolution picks this one when readPageEvents walks a page of the fast parser, so the
// template needs no branch on the parser in use.
SyncEvent decodeEvent(const json::FastValue& item) {
    return json::fromFast<SyncEvent>(item);
}
// Used for the log line about a skipped event, whose item may have any shape. An item that is no
// object, a missing key and a value that is not text all give "?", so a number as the type is not
// printed either.
QString plainText(const Json& item, std::string_view key) {
    const Json* value = item.is_object() ? json::member(item, key) : nullptr;
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>())
                                       : QStringLiteral("?");
}
QString plainText(const json::FastValue& item, std::string_view key) {
    const std::optional<json::FastValue> value = item.is_object() ? item.member(key) : std::nullopt;
    return value && value->is_string() ? value->readText() : QStringLiteral("?");
}

// Each event is decoded as strictly as anywhere else; one that fails is left out and logged, so
// the page's other events still apply and its cursor still moves on. The log names the event by
// its type and identifier when they are plain texts, nothing of its payload.
template <class Value> QList<SyncEvent> readPageEvents(const Value& page) {
    // A missing key and an explicit null both give an empty result here; contains then tells them
    // apart for the error text.
    const auto list = json::member(page, "events");
    if (!list) {
        // Thrown outside the loop's try, so the whole page fails. Treating a missing list as an
        // empty one would hand the caller a cursor that moves past events nobody has read.
        throw DecodingError(QStringLiteral("events"), page.contains("events") ? QStringLiteral("is null")
                                                                              : QStringLiteral("is missing"));
    }
    if (!list->is_array()) {
        throw DecodingError(QStringLiteral("events"), QStringLiteral("expected an array"));
    }
    QList<SyncEvent> events;
    // The size is an upper bound: each skipped event leaves the result one shorter.
    events.reserve(qsizetype(list->size()));
    qsizetype index = 0;
    for (const auto& item : *list) {
        try {
            events.append(decodeEvent(item));
        } catch (DecodingError& error) {
            // The error's path grows from the inside out, so the index goes in before the key: a
            // failure in the third item is placed at index 2, and that under "events". Only
            // DecodingError is handled here; any other exception ends the page.
            error.prependIndex(index);
            error.prependKey("events");
            // Type and identifier come from the reply and may be of any length, so each is cut to
            // 80 characters.
            qCWarning(lcModel,
                      "Skipped an event of the change feed that does not decode (type %s, id %s): %s",
                      qPrintable(plainText(item, "type").left(80)),
                      qPrintable(plainText(item, "event_id").left(80)), error.what());
        }
        // Counts skipped items too, so a later error names the position in the received array and
        // not the one in the result.
        ++index;
    }
    return events;
}

// Read in both directions, by toRaw and syncEventTypeFromRaw. An enumerator without a row here is
// never recognised in a feed: knownType stays empty for its text, and hasNeededMembers then
// accepts the event unchecked.
constexpr std::pair<SyncEventType, const char*> kEventTypes[] = {
    {SyncEventType::messageCreated, "message.created"},
    {SyncEventType::messageUpdated, "message.updated"},
    {SyncEventType::messageDeleted, "message.deleted"},
    {SyncEventType::messageReactionAdded, "message.reaction.added"},
    {SyncEventType::messageReactionRemoved, "message.reaction.removed"},
    {SyncEventType::attachmentReady, "attachment.ready"},
    {SyncEventType::attachmentDeleted, "attachment.deleted"},
    {SyncEventType::roomCreated, "room.created"},
    {SyncEventType::roomUpdated, "room.updated"},
    {SyncEventType::roomDeleted, "room.deleted"},
    {SyncEventType::memberJoined, "member.joined"},
    {SyncEventType::memberUpdated, "member.updated"},
    {SyncEventType::memberLeft, "member.left"},
    {SyncEventType::membershipUpdated, "membership.updated"},
    {SyncEventType::presenceChanged, "presence.changed"},
    {SyncEventType::typingStarted, "typing.started"},
    {SyncEventType::typingStopped, "typing.stopped"},
    {SyncEventType::readUpdated, "read.updated"},
    {SyncEventType::callInvited, "call.invited"},
    {SyncEventType::callUpdated, "call.updated"},
};

} // namespace

template <> AttachmentUpdate fromJson<AttachmentUpdate>(const Json& value) {
    return json::decodeRecord<AttachmentUpdate>(value, kAttachmentUpdateFields);
}
template <> EventActor fromJson<EventActor>(const Json& value) {
    return json::decodeRecord<EventActor>(value, kActorFields);
}
template <> EventPayload fromJson<EventPayload>(const Json& value) {
    return json::decodeRecord<EventPayload>(value, kPayloadFields);
}
template <> SyncEvent fromJson<SyncEvent>(const Json& value) {
    return json::decodeRecord<SyncEvent>(value, kEventFields);
}
template <> SyncResponse fromJson<SyncResponse>(const Json& value) {
    // The table has no row for the events, so the list stays empty until the next statement fills
    // it. An error in a table field is thrown before any event is looked at.
    SyncResponse page = json::decodeRecord<SyncResponse>(value, kResponseFields);
    page.events = readPageEvents(value);
    return page;
}

template <> AttachmentUpdate json::fromFast<AttachmentUpdate>(const json::FastValue& value) {
    return json::decodeRecord<AttachmentUpdate>(value, kAttachmentUpdateFields);
}
template <> EventActor json::fromFast<EventActor>(const json::FastValue& value) {
    return json::decodeRecord<EventActor>(value, kActorFields);
}
template <> EventPayload json::fromFast<EventPayload>(const json::FastValue& value) {
    return json::decodeRecord<EventPayload>(value, kPayloadFields);
}
template <> SyncEvent json::fromFast<SyncEvent>(const json::FastValue& value) {
    return json::decodeRecord<SyncEvent>(value, kEventFields);
}
template <> SyncResponse json::fromFast<SyncResponse>(const json::FastValue& value) {
    SyncResponse page = json::decodeRecord<SyncResponse>(value, kResponseFields);
    page.events = readPageEvents(value);
    return page;
}

SyncResponse decodeSyncPage(const QByteArray& bytes) {
    return json::decodeWithFastParser<SyncResponse>(bytes);
}

QString toRaw(SyncEventType type) {
    return json::enumToRaw(type, kEventTypes);
}

std::optional<SyncEventType> syncEventTypeFromRaw(const QString& raw) {
    return json::enumFromRaw(raw, kEventTypes);
}

QString SyncEvent::id() const {
    if (event_id) {
        return *event_id;
    }
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The order is the reverse of deletedRoomId. With "a" on the event and "b" in the payload, this
// gives "a" and deletedRoomId gives "b". If only one is set, both methods give that one.
std::optional<QString> SyncEvent::attachmentRoomId() const {
    return room_id ? room_id : payload.room_id;
}

std::optional<QString> SyncEvent::deletedRoomId() const {
    return payload.room_id ? payload.room_id : room_id;
}

// Tests presence, not content: an empty text counts as present. An event that decoded without
// error can still fail here.
bool SyncEvent::hasNeededMembers() const {
    const std::optional<SyncEventType> known = knownType();
    if (!known) {
        return true;
    }
    const EventPayload& p = payload;
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator added without a case.
    switch (*known) {
    case SyncEventType::messageCreated:
    case SyncEventType::messageUpdated:
        return p.message.has_value();
    case SyncEventType::messageDeleted:
        // Only the event's own room_id counts here; a room_id in the payload does not stand in for
        // it.
        return room_id && p.message_id;
    case SyncEventType::messageReactionAdded:
    case SyncEventType::messageReactionRemoved:
        return room_id && p.message_id && p.emoji;
    case SyncEventType::attachmentReady:
        // The room may come from either place, so an event whose room_id is only in the payload
        // passes.
        return p.attachment && attachmentRoomId();
    case SyncEventType::attachmentDeleted:
        return p.attachment_id && attachmentRoomId();
    case SyncEventType::roomCreated:
    case SyncEventType::roomUpdated:
        return p.room.has_value();
    case SyncEventType::roomDeleted:
        return deletedRoomId().has_value();
    case SyncEventType::memberJoined:
    case SyncEventType::memberUpdated:
        return room_id && p.member;
    case SyncEventType::memberLeft:
        // Nothing is demanded, so true promises neither a room nor a member id; code that reads
        // them has to test them first.
        return true;
    case SyncEventType::membershipUpdated:
        return room_id && p.membership;
    case SyncEventType::presenceChanged:
        return p.user_id && p.status;
    case SyncEventType::typingStarted:
    case SyncEventType::typingStopped:
        return room_id && p.user_id;
    case SyncEventType::readUpdated:
        return room_id && p.unread;
    case SyncEventType::callInvited:
    case SyncEventType::callUpdated:
        return p.call.has_value();
    }
    // Each case above returns, so only a value outside the enumerators gets here.
    return true;
}

} // namespace pallix
