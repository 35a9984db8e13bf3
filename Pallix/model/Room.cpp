/*
 * Maps rooms, the user's membership and the unread counters to and from JSON, and derives the
 * title and symbol shown for a room. One table of keys and member pointers per record drives
 * decoding, encoding, equality and hashing, so these four work on the same fields. The membership
 * and the counters sit inside a room but have tables and conversions of their own. The rooms reply
 * is decoded only.
 */
#include "model/Room.h"

namespace pallix {

namespace {

// A member added to the struct must be added here too, or decoding, encoding, comparison and
// hashing all pass it by.
constexpr auto kMembershipFields = std::tuple{
    json::field("id", &RoomMembership::id),
    json::field("role", &RoomMembership::role),
    json::field("joined_at", &RoomMembership::joined_at),
    json::field("muted", &RoomMembership::muted),
    json::field("starred", &RoomMembership::starred),
    json::field("notification", &RoomMembership::notification),
};

constexpr auto kUnreadFields = std::tuple{
    json::field("count", &RoomUnread::count),
    json::field("mentions", &RoomUnread::mentions),
    json::field("last_read_sequence", &RoomUnread::last_read_sequence),
};

constexpr auto kRoomFields = std::tuple{
    json::field("id", &Room::id),
    json::field("kind", &Room::kind),
    json::field("name", &Room::name),
    json::field("slug", &Room::slug),
    json::field("topic", &Room::topic),
    json::field("visibility", &Room::visibility),
    json::field("owner_server_id", &Room::owner_server_id),
    json::field("is_local", &Room::is_local),
    json::field("is_shared", &Room::is_shared),
    json::field("shared_with", &Room::shared_with),
    json::field("last_sequence", &Room::last_sequence),
    json::field("member_count", &Room::member_count),
    json::field("archived_at", &Room::archived_at),
    json::field("created_at", &Room::created_at),
    json::field("my_membership", &Room::my_membership),
    json::field("unread", &Room::unread),
    json::field("content_revision", &Room::content_revision),
};

constexpr auto kRoomsResponseFields = std::tuple{json::field("rooms", &RoomsResponse::rooms)};

} // namespace

template <> RoomMembership fromJson<RoomMembership>(const Json& value) {
    return json::decodeRecord<RoomMembership>(value, kMembershipFields);
}
template <> RoomUnread fromJson<RoomUnread>(const Json& value) {
    return json::decodeRecord<RoomUnread>(value, kUnreadFields);
}
template <> Room fromJson<Room>(const Json& value) {
    return json::decodeRecord<Room>(value, kRoomFields);
}
template <> RoomsResponse fromJson<RoomsResponse>(const Json& value) {
    return json::decodeRecord<RoomsResponse>(value, kRoomsResponseFields);
}

OrderedJson toJson(const RoomMembership& membership) {
    return json::encodeRecord(membership, kMembershipFields);
}
OrderedJson toJson(const RoomUnread& unread) {
    return json::encodeRecord(unread, kUnreadFields);
}
OrderedJson toJson(const Room& room) {
    return json::encodeRecord(room, kRoomFields);
}

bool operator==(const RoomMembership& a, const RoomMembership& b) {
    return json::equalRecords(a, b, kMembershipFields);
}
bool operator==(const RoomUnread& a, const RoomUnread& b) {
    return json::equalRecords(a, b, kUnreadFields);
}
// Goes through the whole table and not just the id, so two states of one room with different
// unread counters are unequal.
bool operator==(const Room& a, const Room& b) {
    return json::equalRecords(a, b, kRoomFields);
}

size_t qHash(const RoomMembership& membership, size_t seed) {
    return json::hashRecord(membership, seed, kMembershipFields);
}
size_t qHash(const RoomUnread& unread, size_t seed) {
    return json::hashRecord(unread, seed, kUnreadFields);
}
// Takes the table that operator== takes, because QHash and QSet need equal rooms to have equal
// hashes.
size_t qHash(const Room& room, size_t seed) {
    return json::hashRecord(room, seed, kRoomFields);
}

// An absent name and an empty one are treated alike, and the kind matters only then: a direct room
// named "Ops" is titled "Ops", while an unnamed channel ends up as "Group".
QString Room::displayTitle() const {
    if (name && !name->isEmpty()) {
        return *name;
    }
    if (kind == RoomKind::direct) {
        return QStringLiteral("Direct message");
    }
    return QStringLiteral("Group");
}

// A kind that the program does not know gets the person symbol. For channels the lock is the
// fallback, so an unknown visibility is not shown as public.
QString Room::symbol() const {
    if (kind != RoomKind::channel) {
        return QStringLiteral("person.crop.circle");
    }
    return visibility == RoomVisibility::publicRoom ? QStringLiteral("number") : QStringLiteral("lock");
}

} // namespace pallix
