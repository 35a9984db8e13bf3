/*
 * Decides which detail cards a user sees and which actions they may take in a room, and maps each
 * card to its raw name, title and symbol. The rights are computed from the room and user on each
 * call and build on one another, so a change to canManageChannel also alters visibleSections.
 */
#include "rooms/RoomDetailsRights.h"

#include "model/RoomRules.h"

namespace pallix {

namespace {

struct SectionInfo {
    RoomDetailsSection section;
    const char* raw;
    const char* title;
    const char* symbol;
};

// info() indexes this table by the enum's number, so the rows must stay in the order of the enum
// values.
constexpr SectionInfo sections[] = {
    {RoomDetailsSection::members, "members", "Members", "person.2"},
    {RoomDetailsSection::sharing, "sharing", "Sharing", "square.and.arrow.up"},
    {RoomDetailsSection::webhooks, "webhooks", "Webhooks", "link"},
    {RoomDetailsSection::settings, "settings", "Settings", "slider.horizontal.3"},
};

const SectionInfo& info(RoomDetailsSection section) {
    return sections[int(section)];
}

} // namespace

QString toRaw(RoomDetailsSection section) {
    return QString::fromLatin1(info(section).raw);
}

std::optional<RoomDetailsSection> roomDetailsSectionFromRaw(const QString& raw) {
    for (const SectionInfo& entry : sections) {
        // The match is exact, case included: "members" is found, "Members" is not.
        if (raw == QLatin1String(entry.raw)) {
            return entry.section;
        }
    }
    return std::nullopt;
}

QString roomDetailsSectionTitle(RoomDetailsSection section) {
    return QString::fromLatin1(info(section).title);
}

QString roomDetailsSectionSymbol(RoomDetailsSection section) {
    return QString::fromLatin1(info(section).symbol);
}

bool RoomRights::canManageChannel() const {
    return isChannel() && room.is_local && mayModerate(room, user);
}

bool RoomRights::canShare() const {
    return room.is_local && (isAdministrator() || role() == RoomRole::owner);
}

QList<RoomDetailsSection> RoomRights::visibleSections() const {
    QList<RoomDetailsSection> visible{RoomDetailsSection::members};
    // Shown in every channel, even to a user for whom canShare() is false.
    if (isChannel()) {
        visible << RoomDetailsSection::sharing;
    }
    const bool manages = canManageChannel();
    // Managing alone is not enough here: a manager who is no administrator gets members, sharing
    // and settings.
    if (manages && isAdministrator()) {
        visible << RoomDetailsSection::webhooks;
    }
    if (manages) {
        visible << RoomDetailsSection::settings;
    }
    return visible;
}

bool RoomRights::canManageMembers() const {
    return room.is_local && mayModerate(room, user);
}

bool RoomRights::canRemoveOwners() const {
    return isAdministrator() || role() == RoomRole::owner;
}

bool RoomRights::canRemove(const RoomMember& member) const {
    // Removing oneself needs no role, only a local channel.
    if (isCurrentUser(member)) {
        return isChannel() && room.is_local;
    }
    // Removing an owner also takes an owner or administrator.
    return canManageMembers() && member.user.is_local &&
           (member.role != RoomRole::owner || canRemoveOwners());
}

} // namespace pallix
