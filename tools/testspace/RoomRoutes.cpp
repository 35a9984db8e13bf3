/*
 * Answers people searches and records room joins for test Spaces whose seed keeps memberships per
 * user. Both work directly on the Space's JSON state: the search reads the user lists, while a
 * join updates three places that have to agree, namely the user's memberships, the room's member
 * list and the room's member count. A caller asks first which form the seed uses, because
 * recording a join creates the per-user form where there was none.
 */
#include "RoomRoutes.h"

#include "StoreRoutes.h"
#include "TestSpace.h"

#include <QJsonArray>

namespace testspace {

// The cast is needed to call state() on a const Space; nothing is changed. An empty "memberships"
// object already counts as the per-user form.
bool keepsMembershipsPerUser(const TestSpace& space) {
    return const_cast<TestSpace&>(space).state().value("memberships").isObject();
}

void addMemberPerUser(TestSpace& space, const QString& roomId, const QJsonObject& user,
                      const QJsonObject& membership) {
    const QString userId = user.value("id").toString();
    QJsonObject memberships = space.state().value("memberships").toObject();
    QJsonObject mine = memberships.value(userId).toObject();
    mine.insert(roomId, membership);
    memberships.insert(userId, mine);
    space.state().insert("memberships", memberships);

    QJsonArray members = space.state().value("members").toObject().value(roomId).toArray();
    // The membership above is written in either case, but a user already in the list is not added
    // twice; their list entry and the room's count then stay as they are.
    for (const auto& value : std::as_const(members)) {
        if (value.toObject().value("user").toObject().value("id").toString() == userId) {
            return;
        }
    }
    members.append(QJsonObject{{"id", membership.value("id")},
                               {"role", membership.value("role")},
                               {"joined_at", membership.value("joined_at")},
                               {"muted", false},
                               {"user", user}});
    setMembers(space, roomId, members);
    QJsonArray rooms = space.state().value("rooms").toArray();
    for (int i = 0; i < rooms.size(); ++i) {
        QJsonObject room = rooms[i].toObject();
        if (room.value("id").toString() == roomId) {
            // Taken from the list after the append, not raised by one: with two members listed
            // before, it becomes 3 whatever number the seed had. A room id that is not in "rooms"
            // changes nothing here.
            room.insert("member_count", members.size());
            rooms[i] = room;
        }
    }
    space.state().insert("rooms", rooms);
}

void installDirectoryRoutes(TestSpace& space) {
    TestSpace* s = &space;
    space.apiRoute("GET", "/users", [s](const Request& request) {
        if (s->userForToken(request.bearerToken()).isEmpty()) {
            return Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
        }
        QJsonArray all = s->state().value("users").toArray();
        // Tests for the key and not for an empty list, so a seed with "users": [] has an empty
        // directory instead of falling back to its accounts.
        if (!s->state().contains("users")) {
            for (const auto& account : s->state().value("accounts").toArray()) {
                all.append(account.toObject().value("user"));
            }
        }
        // Decoded fully so that percent-encoded text compares with plain names: "an%20a" searches
        // for "an a".
        const QString q = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        QJsonArray found;
        for (const auto& value : std::as_const(all)) {
            const QJsonObject user = value.toObject();
            if (q.isEmpty() || user.value("username").toString().contains(q, Qt::CaseInsensitive) ||
                user.value("display_name").toString().contains(q, Qt::CaseInsensitive)) {
                found.append(user);
            }
        }
        return Reply::json(QJsonObject{{"users", found}}).after(s->state().value("users_delay_ms").toInt());
    });
}

} // namespace testspace
