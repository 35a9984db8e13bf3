#pragma once

#include <QJsonObject>
#include <QString>

namespace testspace {

class TestSpace;

// What a room's details read and change, kept in the seed state:
//   GET "/users" ("q" matches user name, display name or qualified id; without it every user):
//     "users": [user], else the users of "accounts" and of every member list;
//   POST "/rooms/{id}/members" with "member_ids" or "qualified_ids" adds members (role "member")
//     and answers the room's member list; unknown ids are refused with 404;
//   GET "/rooms/{id}/shares": "shares": {room id: [share]};
//   GET and POST "/rooms/{id}/webhooks", POST "/webhooks/{id}/rotate", PATCH and DELETE
//     "/webhooks/{id}": "webhooks": {room id: [webhook]}. A creation or rotation answers the secret
//     and its address once; "webhook_url_base" replaces the address's start (hostile-address tests).
//   POST "/hooks/{webhook id}/{secret}" {"text", "sender"} (no bearer token): an enabled webhook with
//     that secret posts the text into its room as its bot, named by "sender" or the webhook's name.
// Changing webhooks needs a Space administrator (403 otherwise), as a Space would enforce it.
void installDetailsRoutes(TestSpace& space);

QJsonObject makeWebhook(const QString& id, const QString& roomId, const QString& name, qint64 rate = 60);
QJsonObject makeShare(const QString& id, const QString& roomId, const QString& peer, const QString& status);

// Tells every socket that joined the user's topic that a person's presence changed.
void pushPresence(TestSpace& space, const QString& toUserId, const QString& userId, const QString& status);

// Presence as a Space keeps it: a user whose socket joins their topic is online for everyone
// connected and hears who else is online (connected, marked active, or joined to a call that has
// not ended); when their last socket closes they go offline with the time as last seen.
void trackPresence(TestSpace& space);
// A person who acts without a socket here (writes, calls) is online from now on.
void markOnline(TestSpace& space, const QString& userId);

} // namespace testspace
