#pragma once

#include <QJsonObject>
#include <QString>

namespace testspace {

class TestSpace;

// What the user's actions change on a Space, kept in the seed state:
//   POST "/rooms" (channels and direct conversations), "/rooms/{id}/join", PATCH and DELETE
//   "/rooms/{id}", PATCH and DELETE "/rooms/{id}/members/{id}", POST "/rooms/{id}/messages" and
//   "/rooms/{id}/commands", PATCH and DELETE "/messages/{id}", reactions, "/messages/{id}/saved",
//   GET "/saved" ("saved_page_size", default 20; "saved_delay_ms") and "/search" (words and the
//   filter tokens "from:", "in:", "has:file", "before:", "after:"; newest first; "search_delay_ms"),
//   and uploads: POST
//   "/rooms/{id}/uploads" hands out "/upload-sink/{attachment id}" ("upload_method" in the state,
//   default "PUT"), the sink records what arrived under "uploads" -> id -> "received", and POST
//   "/uploads/{id}/finalize" marks the attachment ready; its bytes download from
//   "/files/uploads/{id}" for the rest of the run.
// "message_reply_delay_ms" holds back the answer of a posted message. A command "/echo <text>"
// posts <text>; any other command answers with the notice "Ran /<name>.".
// Every other member of the room gets a "message.created" event for each posted message, then a
// "read.updated" event with their unread counters of the room.
void installActionRoutes(TestSpace& space);

// Posts as a member of the room (the demo's other people); empty when the sender is no member.
QJsonObject postMessageAs(TestSpace& space, const QString& roomId, const QString& senderId,
                          const QString& text);

// Posts as any user, member of the room or not (a webhook's bot).
QJsonObject postMessageFrom(TestSpace& space, const QString& roomId, const QJsonObject& sender,
                            const QString& text);

} // namespace testspace
