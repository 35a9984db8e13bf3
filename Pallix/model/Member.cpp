/*
 * Turns JSON into room members and the member and user list replies, and sorts roles into the
 * titled groups of the member list. One field table per record drives its reading; for RoomMember
 * the same table also drives writing, equality and hashing, so these stay in step. For display, a
 * role passes through memberRoleGroup and the resulting group through memberRoleGroupTitle.
 */
#include "model/Member.h"

#include "model/Room.h"

namespace pallix {

namespace {

// A member of RoomMember left out of this table is neither read nor written, and == misses a
// difference in it. Only muted and user carry a fallback for an absent key.
constexpr auto kMemberFields = std::tuple{
    json::field("id", &RoomMember::id),
    json::field("role", &RoomMember::role),
    json::field("joined_at", &RoomMember::joined_at),
    json::field("muted", &RoomMember::muted, [] { return false; }),
    json::field("user", &RoomMember::user, &User::deletedAccount),
};

constexpr auto kMembersResponseFields = std::tuple{json::field("members", &MembersResponse::members)};
constexpr auto kUsersResponseFields = std::tuple{json::field("users", &UsersResponse::users)};

} // namespace

template <> RoomMember fromJson<RoomMember>(const Json& value) {
    return json::decodeRecord<RoomMember>(value, kMemberFields);
}
template <> MembersResponse fromJson<MembersResponse>(const Json& value) {
    return json::decodeRecord<MembersResponse>(value, kMembersResponseFields);
}
template <> UsersResponse fromJson<UsersResponse>(const Json& value) {
    return json::decodeRecord<UsersResponse>(value, kUsersResponseFields);
}

OrderedJson toJson(const RoomMember& member) {
    return json::encodeRecord(member, kMemberFields);
}
bool operator==(const RoomMember& a, const RoomMember& b) {
    return json::equalRecords(a, b, kMemberFields);
}
size_t qHash(const RoomMember& member, size_t seed) {
    return json::hashRecord(member, seed, kMemberFields);
}

MemberRoleGroup memberRoleGroup(const QString& role) {
    if (role == RoomRole::owner) {
        return MemberRoleGroup::owners;
    }
    if (role == RoomRole::moderator) {
        return MemberRoleGroup::moderators;
    }
    if (role == RoomRole::member) {
        return MemberRoleGroup::members;
    }
    if (role == RoomRole::guest) {
        return MemberRoleGroup::guests;
    }
    // A role equal to none of the four constants still gets a group instead of failing.
    return MemberRoleGroup::others;
}

QString memberRoleGroupTitle(MemberRoleGroup group) {
    switch (group) {
    case MemberRoleGroup::owners:
        return QStringLiteral("Owners");
    case MemberRoleGroup::moderators:
        return QStringLiteral("Moderators");
    case MemberRoleGroup::members:
        return QStringLiteral("Members");
    case MemberRoleGroup::guests:
        return QStringLiteral("Guests");
    case MemberRoleGroup::others:
        break;
    }
    // Placed after the switch so that a value outside the enumerators also gets a title.
    return QStringLiteral("Others");
}

} // namespace pallix
