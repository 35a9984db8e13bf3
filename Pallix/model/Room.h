#pragma once

#include "model/Json.h"

#include <QLatin1String>
#include <QList>
#include <QString>

#include <optional>

namespace pallix {

// Texts of Room::kind, Room::visibility and the membership roles that the program tests. Other
// texts are legal and kept unchanged.
namespace RoomKind {
inline constexpr QLatin1String channel("channel");
inline constexpr QLatin1String direct("direct");
} // namespace RoomKind
namespace RoomVisibility {
inline constexpr QLatin1String publicRoom("public");
inline constexpr QLatin1String privateRoom("private");
} // namespace RoomVisibility
namespace RoomRole {
inline constexpr QLatin1String owner("owner");
inline constexpr QLatin1String moderator("moderator");
inline constexpr QLatin1String member("member");
inline constexpr QLatin1String guest("guest");
} // namespace RoomRole

// The signed-in user's own membership of a room.
struct RoomMembership {
    std::optional<QString> id;
    QString role;
    QString joined_at;
    bool muted = false;
    std::optional<bool> starred;
    std::optional<QString> notification;
};

// The signed-in user's unread counters of a room.
struct RoomUnread {
    qint64 count = 0;
    qint64 mentions = 0;
    qint64 last_read_sequence = 0;
};

// One conversation: a channel, a direct conversation or a group conversation.
struct Room {
    QString id;
    QString kind;
    std::optional<QString> name;
    std::optional<QString> slug;
    std::optional<QString> topic;
    QString visibility;
    QString owner_server_id;
    bool is_local = false;
    bool is_shared = false;
    std::optional<QList<QString>> shared_with;
    qint64 last_sequence = 0;
    std::optional<qint64> member_count;
    std::optional<QString> archived_at;
    QString created_at;
    std::optional<RoomMembership> my_membership;
    std::optional<RoomUnread> unread;
    std::optional<qint64> content_revision;

    // The name when it is not empty, else "Direct message" for a direct room, else "Group".
    QString displayTitle() const;
    // The symbol that stands for the room where no avatar does: "number" for a public channel,
    // "lock" for any other channel, "person.crop.circle" for a conversation.
    QString symbol() const;
};

struct RoomsResponse {
    QList<Room> rooms;
};

template <> RoomMembership fromJson<RoomMembership>(const Json& value);
template <> RoomUnread fromJson<RoomUnread>(const Json& value);
template <> Room fromJson<Room>(const Json& value);
template <> RoomsResponse fromJson<RoomsResponse>(const Json& value);

OrderedJson toJson(const RoomMembership& membership);
OrderedJson toJson(const RoomUnread& unread);
OrderedJson toJson(const Room& room);

bool operator==(const RoomMembership& a, const RoomMembership& b);
bool operator==(const RoomUnread& a, const RoomUnread& b);
bool operator==(const Room& a, const Room& b);
size_t qHash(const RoomMembership& membership, size_t seed = 0);
size_t qHash(const RoomUnread& unread, size_t seed = 0);
size_t qHash(const Room& room, size_t seed = 0);

} // namespace pallix
