#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace testspace {

class TestSpace;

// What the store reads of a Space, served from the seed state:
//   "rooms": [room], "messages": {room id: [message, oldest first]}, "members": {room id: [member]},
//   "read_states": {room id: unread} or {user id: {room id: unread}}, "events": {user id: [event with
//   "cursor"]}, "cursor": number, "sync_page_size": events per "/sync" page (default 100),
//   "history_page_size" (default 50), "message_lookup": false answers every "?message=" history request with
//   null.
void installStoreRoutes(TestSpace& space);

// Records written with the Space's own code, for seeds and pushes.
QJsonObject makeUser(const QString& id, const QString& displayName = {});
QJsonObject makeRoom(const QString& id, const QString& kind = QStringLiteral("channel"),
                     const QString& name = {}, qint64 lastSequence = 0);
QJsonObject makeMessage(const QString& id, const QString& roomId, qint64 sequence, const QString& text,
                        const QString& senderId = QStringLiteral("u-ada"));
QJsonObject makeMember(const QString& id, const QJsonObject& user,
                       const QString& role = QStringLiteral("member"));
QJsonObject makeEvent(const QString& type, const QString& roomId, const QJsonObject& payload);

// Read positions, kept for the run under "read_positions" {user id: {room id: sequence}}: the first
// load reports the unread messages after the position, never counting the user's own. A position
// only moves forward.
void markRead(TestSpace& space, const QString& userId, const QString& roomId, qint64 sequence);
// The user's unread counters of the room as the Space reports them now ("count", "mentions",
// "last_read_sequence").
QJsonObject unreadFor(TestSpace& space, const QString& userId, const QString& roomId);
// Counts a new message of the room on a member's counters from before it (who did not write it),
// and returns the counters a "read.updated" event carries to them.
QJsonObject countNewMessage(TestSpace& space, const QString& userId, const QJsonObject& message,
                            QJsonObject unreadBefore);

// Seed state helpers.
void addRoom(TestSpace& space, const QJsonObject& room);
void addMessage(TestSpace& space, const QJsonObject& message);
void setMembers(TestSpace& space, const QString& roomId, const QJsonArray& members);

} // namespace testspace
