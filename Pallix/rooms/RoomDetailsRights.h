#pragma once

#include "model/Member.h"
#include "model/Room.h"
#include "model/User.h"

#include <QList>
#include <QString>

#include <optional>

namespace pallix {

// The cards of a room's details, in the order they are shown.
enum class RoomDetailsSection { members, sharing, webhooks, settings };

QString toRaw(RoomDetailsSection section);
std::optional<RoomDetailsSection> roomDetailsSectionFromRaw(const QString& raw);
QString roomDetailsSectionTitle(RoomDetailsSection section);
QString roomDetailsSectionSymbol(RoomDetailsSection section);

// What the signed-in user may do with one room. Never stored: views recompute it from the room and
// the user on every change, and the Space refuses whatever the user may not do anyway.
struct RoomRights {
    const Room& room;
    const std::optional<User>& user;

    bool isAdministrator() const { return user && user->is_admin; }
    // The role of the room's membership; empty without one.
    QString role() const { return room.my_membership ? room.my_membership->role : QString(); }
    bool isChannel() const { return room.kind == RoomKind::channel; }

    // A local channel, and an administrator or its owner or a moderator.
    bool canManageChannel() const;
    // A local room, and an administrator or its owner (not a moderator).
    bool canShare() const;
    // The link to the room's sharing page on the Space's web site.
    bool showsWebLink() const { return isAdministrator(); }
    QList<RoomDetailsSection> visibleSections() const;

    // Members of a local room: an administrator, its owner or a moderator; the kind is not tested.
    bool canManageMembers() const;
    bool canRemoveOwners() const;
    bool isCurrentUser(const RoomMember& member) const { return user && user->id == member.user.id; }
    // Leaving a local channel is open to every member; removing others follows canManageMembers,
    // never reaches people of other servers, and owners only for administrators and owners.
    bool canRemove(const RoomMember& member) const;
};

} // namespace pallix
