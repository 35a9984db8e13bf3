#pragma once

#include <QJsonObject>
#include <QString>

namespace testspace {

class TestSpace;

// The Space's people directory: GET "/users" with an optional "q". Without "q", or with an empty
// one, every user in the Space's order; otherwise those whose username or display name contains the
// text, ignoring case. The users are the seed's "users" list when it has one, else the users of its
// "accounts". "users_delay_ms" holds every answer back.
void installDirectoryRoutes(TestSpace& space);

// Whether the seed keeps memberships per user ("memberships": {user id: {room id: membership}}, as
// the demo does) instead of one "my_membership" inside each room.
bool keepsMembershipsPerUser(const TestSpace& space);
// Records the user's membership of the room in the seed's per-user form and adds the user to the
// room's member list (with member_count kept in step).
void addMemberPerUser(TestSpace& space, const QString& roomId, const QJsonObject& user,
                      const QJsonObject& membership);

} // namespace testspace
