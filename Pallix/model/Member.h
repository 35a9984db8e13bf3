#pragma once

#include "model/Json.h"
#include "model/User.h"

#include <QList>
#include <QString>

namespace pallix {

// One member of a room: the membership record together with the person.
struct RoomMember {
    QString id;
    QString role;
    QString joined_at;
    bool muted = false; // false when the Space leaves it out
    User user;          // the deleted-account user when the Space sends no person
};

struct MembersResponse {
    QList<RoomMember> members;
};

struct UsersResponse {
    QList<User> users;
};

template <> RoomMember fromJson<RoomMember>(const Json& value);
template <> MembersResponse fromJson<MembersResponse>(const Json& value);
template <> UsersResponse fromJson<UsersResponse>(const Json& value);

OrderedJson toJson(const RoomMember& member);
bool operator==(const RoomMember& a, const RoomMember& b);
size_t qHash(const RoomMember& member, size_t seed = 0);

// The groups of the member list, in the order they are shown.
enum class MemberRoleGroup { owners, moderators, members, guests, others };

MemberRoleGroup memberRoleGroup(const QString& role);
QString memberRoleGroupTitle(MemberRoleGroup group); // "Owners", ..., "Others"

} // namespace pallix
