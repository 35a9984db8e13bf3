#pragma once

#include "model/Call.h"
#include "model/Json.h"
#include "model/Member.h"
#include "model/Message.h"
#include "model/Room.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace pallix {

// The new state of an attachment that a message of the room already holds.
struct AttachmentUpdate {
    QString id;
    QString status;
    std::optional<bool> preview_ready;
};

// Who caused an event, as far as the Space names that user.
struct EventActor {
    std::optional<QString> user_id;
    std::optional<QString> remote_user_id;
    std::optional<QString> qualified_id;
    std::optional<QString> server_id;
};

// The data of an event; which members are there depends on the event type.
// The large members are boxed: a sync page holds thousands of payloads, each with one of them.
struct EventPayload {
    Boxed<RoomMembership> membership;
    Boxed<AttachmentUpdate> attachment;
    std::optional<QString> attachment_id;
    Boxed<Message> message;
    Boxed<Room> room;
    std::optional<QString> message_id;
    std::optional<QString> deleted_at;
    std::optional<QString> room_id;
    Boxed<RoomMember> member;
    std::optional<QString> member_id;
    std::optional<RoomUnread> unread;
    std::optional<QString> user_id;
    std::optional<QString> status;
    std::optional<QString> last_seen_at;
    std::optional<QString> emoji;
    std::optional<qint64> count;
    Boxed<EventActor> actor;
    Boxed<Call> call;
};

// The event types the store acts on. Any other type text decodes too and is ignored.
enum class SyncEventType {
    messageCreated,
    messageUpdated,
    messageDeleted,
    messageReactionAdded,
    messageReactionRemoved,
    attachmentReady,
    attachmentDeleted,
    roomCreated,
    roomUpdated,
    roomDeleted,
    memberJoined,
    memberUpdated,
    memberLeft,
    membershipUpdated,
    presenceChanged,
    typingStarted,
    typingStopped,
    readUpdated,
    callInvited,
    callUpdated,
};

QString toRaw(SyncEventType type);
std::optional<SyncEventType> syncEventTypeFromRaw(const QString& raw);

// One change event of the feed or of the realtime socket.
struct SyncEvent {
    QString type;
    std::optional<QString> event_id;
    std::optional<qint64> cursor;
    std::optional<QString> room_id;
    std::optional<qint64> room_sequence;
    std::optional<QString> created_at;
    EventPayload payload;

    // event_id when present; otherwise a fresh uppercase UUID on every call, so never a key.
    QString id() const;
    std::optional<SyncEventType> knownType() const { return syncEventTypeFromRaw(type); }
    // The room of an attachment event: the event's own room_id, else the payload's.
    std::optional<QString> attachmentRoomId() const;
    // The room of "room.deleted": the payload's room_id, else the event's.
    std::optional<QString> deletedRoomId() const;
    // Whether the event carries every member that its type needs; unknown types need nothing.
    bool hasNeededMembers() const;
};

// One page of the change feed.
struct SyncResponse {
    QList<SyncEvent> events;
    qint64 cursor = 0;
    bool has_more = false;
    QList<Room> rooms;
    std::optional<QMap<QString, RoomUnread>> read_states;
    bool reset = false;
};

template <> AttachmentUpdate fromJson<AttachmentUpdate>(const Json& value);
template <> EventActor fromJson<EventActor>(const Json& value);
template <> EventPayload fromJson<EventPayload>(const Json& value);
template <> SyncEvent fromJson<SyncEvent>(const Json& value);
template <> SyncResponse fromJson<SyncResponse>(const Json& value);

} // namespace pallix
