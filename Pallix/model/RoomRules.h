#pragma once

#include "model/Room.h"
#include "model/User.h"

#include <QList>

#include <optional>

namespace pallix {

// A Space administrator, or the room's owner or moderator (roles compared exactly): deletes other
// people's messages and, in rooms of this Space, manages members and channel settings.
bool mayModerate(const Room& room, const std::optional<User>& user);

// What a room adds to an unread total; rooms whose membership is muted add nothing.
enum class UnreadWeight {
    messages,           // its unread messages: window title, launcher and notification badges
    messagesOrMentions, // the greater of its unread messages and mentions: the Activity entry
};
int unreadTotal(const QList<Room>& rooms, UnreadWeight weight);

} // namespace pallix
