/*
 * Works out moderation rights and unread totals from decoded records alone, keeping no state
 * between calls.
 */
#include "model/RoomRules.h"

#include <algorithm>
#include <limits>

namespace pallix {

bool mayModerate(const Room& room, const std::optional<User>& user) {
    if (user && user->is_admin) {
        return true;
    }
    // Without a membership the role is empty and matches neither text below.
    const QString role = room.my_membership ? room.my_membership->role : QString();
    return role == RoomRole::owner || role == RoomRole::moderator;
}

int unreadTotal(const QList<Room>& rooms, UnreadWeight weight) {
    qint64 total = 0;
    for (const Room& room : rooms) {
        // A room with counters but no membership still counts.
        if (!room.unread || (room.my_membership && room.my_membership->muted)) {
            continue;
        }
        const qint64 count = room.unread->count;
        // With 2 unread messages and 5 mentions a room adds 5 here, or 2 under the other weight.
        total += weight == UnreadWeight::messagesOrMentions ? std::max<qint64>(count, room.unread->mentions)
                                                            : count;
    }
    // The sum is kept in 64 bits, so a total too large for int becomes the int maximum instead of
    // wrapping to a wrong number.
    return int(std::clamp<qint64>(total, 0, std::numeric_limits<int>::max()));
}

} // namespace pallix
