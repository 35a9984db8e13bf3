/*
 * Answers the requests that create and change rooms, messages, reactions, saved messages and file
 * uploads, and those that list saved messages and search. All of it lives in one JSON state object
 * whose values are copies, so a helper reads a collection, edits its copy and writes it back; an
 * edit that isn't written back is lost. API handlers run behind a sign-in check that passes them
 * the user, while the file transfer checks a token of its own. New messages, from a route or from
 * the functions at the end, go through postMessage, which also moves the room's sequence and
 * notifies the other members. An upload must be announced, transferred and finalized in that
 * order.
 */
#include "ActionRoutes.h"

#include "RoomRoutes.h"
#include "StoreRoutes.h"
#include "TestSpace.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace testspace {

namespace {

// Memberships, edits, deletions and attachments get this fixed time, so it is the same in each
// run. New messages use the clock instead.
const QString actionStamp = QStringLiteral("2026-01-02T10:00:00Z");

// Returns the 401 to send, or nothing when the request may go on. `user` is overwritten in both
// cases and is empty after a refusal.
std::optional<Reply> actionRequireUser(TestSpace& space, const Request& request, QJsonObject* user) {
    *user = space.userForToken(request.bearerToken());
    if (user->isEmpty()) {
        return Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
    }
    return std::nullopt;
}

// A route for signed-in users only: anyone else gets 401 before `handle` runs.
template <class Handle> Handler actionSignedIn(TestSpace* space, Handle handle) {
    // Both returns must have the same type for the lambda to compile, so `handle` has to return a
    // Reply. The space is held as a pointer and must outlive the handler; `handle` is copied in.
    return [space, handle](const Request& request) {
        QJsonObject user;
        if (auto refused = actionRequireUser(*space, request, &user)) {
            return *refused;
        }
        return handle(request, user);
    };
}

// One counter serves all prefixes, so numbers are not consecutive within one kind: starting from
// an empty state, a new channel is "room-1" and its owner's membership "mem-2". The counter is
// kept in the state, so seeding "next_id" sets where the numbering starts.
QString actionNextID(TestSpace& space, const QString& prefix) {
    const int next = space.state().value("next_id").toInt(1);
    space.state().insert("next_id", next + 1);
    return QStringLiteral("%1-%2").arg(prefix).arg(next);
}

// The index holds only for the array passed in; after a change to the list it has to be looked up
// again.
int roomIndex(const QJsonArray& rooms, const QString& roomId) {
    for (int i = 0; i < rooms.size(); ++i) {
        if (rooms[i].toObject().value("id").toString() == roomId) {
            return i;
        }
    }
    return -1;
}

// An unknown room gives an empty object, which callers test with isEmpty(). The result is a copy:
// changes need storeRoom.
QJsonObject roomById(TestSpace& space, const QString& roomId) {
    const QJsonArray rooms = space.state().value("rooms").toArray();
    const int index = roomIndex(rooms, roomId);
    return index < 0 ? QJsonObject{} : rooms[index].toObject();
}

// Matches by "id", so a known room keeps its place in the list and a new one goes to the end. A
// room without an id would be appended.
void storeRoom(TestSpace& space, const QJsonObject& room) {
    QJsonArray rooms = space.state().value("rooms").toArray();
    const int index = roomIndex(rooms, room.value("id").toString());
    if (index < 0) {
        rooms.append(room);
    } else {
        rooms[index] = room;
    }
    space.state().insert("rooms", rooms);
}

Reply roomMissing() {
    return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("That room does not exist."));
}

Reply messageMissing() {
    return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("That message does not exist."));
}

// Where a message lives: its room and its index in that room's list.
struct MessageAt {
    QString roomId;
    int index = -1;
};

// Message ids are searched across all rooms, because the message routes carry no room id. The
// position is good only until a list changes, so callers use it at once.
std::optional<MessageAt> findMessage(TestSpace& space, const QString& messageId) {
    const QJsonObject all = space.state().value("messages").toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonArray list = it.value().toArray();
        for (int i = 0; i < list.size(); ++i) {
            if (list[i].toObject().value("id").toString() == messageId) {
                return MessageAt{it.key(), i};
            }
        }
    }
    return std::nullopt;
}

// There is no range check here; `at` must come from a findMessage made on the current state.
QJsonObject messageAt(TestSpace& space, const MessageAt& at) {
    return space.state().value("messages").toObject().value(at.roomId).toArray()[at.index].toObject();
}

// Three nested copies are written back from the inside out: the message into its list, the list
// into the rooms' object, that object into the state. The index must already exist, so this
// replaces and never appends.
void storeMessage(TestSpace& space, const MessageAt& at, const QJsonObject& message) {
    QJsonObject all = space.state().value("messages").toObject();
    QJsonArray list = all.value(at.roomId).toArray();
    list[at.index] = message;
    all.insert(at.roomId, list);
    space.state().insert("messages", all);
}

QJsonObject uploads(TestSpace& space) {
    return space.state().value("uploads").toObject();
}

void storeUpload(TestSpace& space, const QString& id, const QJsonObject& upload) {
    QJsonObject all = uploads(space);
    all.insert(id, upload);
    space.state().insert("uploads", all);
}

// A new message of the room from the signed-in user, as the Space would store it.
QJsonObject postMessage(TestSpace& space, const QString& roomId, const QJsonObject& user, const QString& text,
                        const QJsonObject& body) {
    // The next number is one above the highest seen, whether that is the room's "last_sequence" or
    // a stored message. With "last_sequence" 4 and a seeded message numbered 7, the new one gets
    // 8. In an empty room with no counter it gets 1.
    const QJsonArray existing = space.state().value("messages").toObject().value(roomId).toArray();
    qint64 sequence = roomById(space, roomId).value("last_sequence").toInteger();
    for (const auto& value : existing) {
        sequence = std::max(sequence, value.toObject().value("room_sequence").toInteger());
    }
    ++sequence;
    QJsonObject message = makeMessage(actionNextID(space, QStringLiteral("msg")), roomId, sequence, text);
    // Sent now, so it sorts after everything the seed holds.
    message.insert("created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    message.insert("sender", user);
    // The client's own id is handed back so that it can pair the reply with what it sent. If the
    // body has none, the value is undefined, and inserting an undefined value into a QJsonObject
    // leaves the key out.
    message.insert("client_message_id", body.value("client_message_id"));
    if (body.contains("parent_id")) {
        message.insert("parent_id", body.value("parent_id"));
    }
    QJsonArray attachments;
    for (const auto& id : body.value("attachment_ids").toArray()) {
        // The attachment is copied into the message as it stands now. The file should be finalized
        // first: a later finalize updates the upload, not this copy, which would go on showing
        // "pending".
        QJsonObject attachment =
            uploads(space).value(id.toString()).toObject().value("attachment").toObject();
        attachment.insert("message_id", message.value("id"));
        attachments.append(attachment);
    }
    message.insert("attachments", attachments);
    // The others' counters before the message, to count it on.
    const QString senderId = user.value("id").toString();
    // This has to happen before addMessage. countNewMessage below is handed these earlier counters
    // together with the message, so counters taken later could already include it.
    QHash<QString, QJsonObject> unreadBefore;
    for (const auto& value : space.state().value("members").toObject().value(roomId).toArray()) {
        const QString memberId = value.toObject().value("user").toObject().value("id").toString();
        // The same test is used when the events go out, so whoever is notified there has an entry
        // here. Members without an id are passed over in both.
        if (!memberId.isEmpty() && memberId != senderId) {
            unreadBefore.insert(memberId, unreadFor(space, memberId, roomId));
        }
    }
    addMessage(space, message);
    // The room is read only now, so the copy stored back keeps anything addMessage wrote to it.
    // Routes check that the room exists before posting: if this lookup found nothing, storeRoom
    // would append an object holding just "last_sequence".
    QJsonObject room = roomById(space, roomId);
    room.insert("last_sequence", sequence);
    storeRoom(space, room);
    // The sender has read up to their own message: it never counts as unread for them.
    markRead(space, senderId, roomId, sequence);
    // Every other member hears of it on their own socket, with their unread counters after it, as
    // on a real Space.
    for (const auto& value : space.state().value("members").toObject().value(roomId).toArray()) {
        const QString memberId = value.toObject().value("user").toObject().value("id").toString();
        if (!memberId.isEmpty() && memberId != senderId) {
            // The message goes out before the counters, so a client already has the message when
            // its unread count changes.
            space.appendUserEvent(memberId, makeEvent(QStringLiteral("message.created"), roomId,
                                                      QJsonObject{{"message", message}}));
            space.appendUserEvent(
                memberId, makeEvent(QStringLiteral("read.updated"), roomId,
                                    QJsonObject{{"unread", countNewMessage(space, memberId, message,
                                                                           unreadBefore.value(memberId))}}));
        }
    }
    return message;
}

// The view of a membership that goes into a member list. "starred" is left out, since
// newMembership keeps it as the person's own setting.
QJsonObject memberOf(const QJsonObject& membership, const QJsonObject& user) {
    return QJsonObject{{"id", membership.value("id")},
                       {"role", membership.value("role")},
                       {"joined_at", membership.value("joined_at")},
                       {"muted", membership.value("muted")},
                       {"user", user}};
}

// Each call uses up a number of the shared counter, so call it once and pass the result on where
// the same membership is needed twice.
QJsonObject newMembership(TestSpace& space, const QString& role) {
    return QJsonObject{{"id", actionNextID(space, QStringLiteral("mem"))},
                       {"role", role},
                       {"joined_at", actionStamp},
                       {"muted", false},
                       {"starred", false}};
}

// A route that changes one message (the path's fifth segment) for a signed-in user: `change` edits
// the message and gives the reply; the edited message is stored.
template <class Change> Handler changeMessage(TestSpace* space, Change change) {
    // `change` works on a copy by reference, and the copy is stored whatever the reply says. A
    // `change` that wants to refuse must therefore leave the message as it was, and it must not
    // add or remove messages, or `at` would point elsewhere.
    return actionSignedIn(space, [space, change](const Request& request, const QJsonObject&) {
        const auto at = findMessage(*space, request.segments.value(4));
        if (!at) {
            return messageMissing();
        }
        QJsonObject message = messageAt(*space, *at);
        Reply reply = change(request, message);
        storeMessage(*space, *at, message);
        return reply;
    });
}

// Reactions of the one signed-in user: "me" follows what this user did.
Reply react(QJsonObject& message, const QString& emoji, bool add) {
    QJsonArray reactions = message.value("reactions").toArray();
    int index = -1;
    for (int i = 0; i < reactions.size(); ++i) {
        if (reactions[i].toObject().value("emoji").toString() == emoji) {
            index = i;
        }
    }
    // An emoji nobody has used starts at zero, so the steps below treat first use and later use
    // alike.
    QJsonObject reaction =
        index < 0 ? QJsonObject{{"emoji", emoji}, {"count", 0}, {"me", false}} : reactions[index].toObject();
    const bool mine = reaction.value("me").toBool();
    // Only a real switch changes the count, so repeating a request does no harm. From count 2 with
    // "me" false, adding gives 3; adding again stays at 3; removing gives 2.
    if (add != mine) {
        reaction.insert("count", reaction.value("count").toInt() + (add ? 1 : -1));
        reaction.insert("me", add);
    }
    // An emoji without reactions is dropped from the list instead of staying with a zero. Taking
    // back a reaction that never existed also lands here, with index -1, and changes nothing.
    if (reaction.value("count").toInt() < 1) {
        if (index >= 0) {
            reactions.removeAt(index);
        }
    } else if (index < 0) {
        reactions.append(reaction);
    } else {
        reactions[index] = reaction;
    }
    message.insert("reactions", reactions);
    return Reply::json(message);
}

// Keeps the order of the ids and skips those whose message can't be found, so there can be fewer
// hits than ids.
QJsonArray hitsFor(TestSpace& space, const QStringList& messageIds) {
    QJsonArray hits;
    for (const QString& id : messageIds) {
        if (const auto at = findMessage(space, id)) {
            hits.append(
                QJsonObject{{"message", messageAt(space, *at)}, {"room", roomById(space, at->roomId)}});
        }
    }
    return hits;
}

// A search query as this Space reads it: "from:", "in:", "has:file", "before:" and "after:"
// tokens, and words that must all occur in the text.
struct SearchTerms {
    QStringList words;
    QString from;
    QString in;
    bool hasFile = false;
    QString before;
    QString after;
};

// The query is split at white space before quotes are looked at, so quotes don't hold a phrase
// together: from:"ann lee" becomes the sender "ann" and the word "lee". When a filter is given
// twice, the last one counts.
SearchTerms searchTerms(const QString& query) {
    SearchTerms terms;
    for (QString token : query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const QString lower = token.toLower();
        if (lower.startsWith("from:")) {
            // The prefix is tested in lower case but cut from the original token; the 5 is the
            // length of "from:". The value is lowered because matchesSearch compares it with
            // lowered names.
            terms.from = token.mid(5).remove(u'"').toLower();
        } else if (lower.startsWith("in:")) {
            // A leading # is dropped as well, so in:#General and in:general both look for
            // "general".
            terms.in = token.mid(3).remove(u'"').remove(u'#').toLower();
        } else if (lower == QLatin1String("has:file")) {
            terms.hasFile = true;
        } else if (lower.startsWith("before:")) {
            // Dates stay text. matchesSearch compares them as strings, which works for the form
            // 2026-01-02.
            terms.before = token.mid(7);
        } else if (lower.startsWith("after:")) {
            terms.after = token.mid(6);
        } else {
            terms.words << token.remove(u'"');
        }
    }
    return terms;
}

// The terms narrow each other: a message has to pass each one that was given, and an empty term is
// skipped.
bool matchesSearch(const SearchTerms& terms, const QJsonObject& message, const QJsonObject& room) {
    // A "deleted_at" that is present but null counts as not deleted.
    if (message.contains("deleted_at") && !message.value("deleted_at").isNull()) {
        return false;
    }
    const QString text = message.value("text").toString();
    for (const QString& word : terms.words) {
        if (!text.contains(word, Qt::CaseInsensitive)) {
            return false;
        }
    }
    const QJsonObject sender = message.value("sender").toObject();
    // The username must match in full, while part of the display name is enough: from:ann finds
    // the display name "Joanna" but not the username "joanna" by itself.
    if (!terms.from.isEmpty() && sender.value("username").toString().toLower() != terms.from &&
        !sender.value("display_name").toString().toLower().contains(terms.from)) {
        return false;
    }
    // The room's name or slug must match in full, without regard to case.
    if (!terms.in.isEmpty() && room.value("name").toString().toLower() != terms.in &&
        room.value("slug").toString().toLower() != terms.in) {
        return false;
    }
    if (terms.hasFile && message.value("attachments").toArray().isEmpty()) {
        return false;
    }
    // The first ten characters of the timestamp are the date, and ISO dates sort as text. Both
    // limits leave out the day they name: with before:2026-01-02 the last day found is 2026-01-01.
    const QString day = message.value("created_at").toString().left(10);
    if ((!terms.before.isEmpty() && day >= terms.before) || (!terms.after.isEmpty() && day <= terms.after)) {
        return false;
    }
    // The sum is worked out before the comparison, each filter adding one. It is zero when a query
    // such as "from:" leaves nothing to look for, and then no message matches.
    return terms.words.size() + !terms.from.isEmpty() + !terms.in.isEmpty() + terms.hasFile +
               !terms.before.isEmpty() + !terms.after.isEmpty() >
           0;
}

// Memberships are kept in one of two ways, and keepsMembershipsPerUser tells which. Either the
// room record itself holds "my_membership", for a state with one point of view, or memberships are
// stored by user and "my_membership" is only put on the copy that goes into the reply. Storing it
// on the room in the second case would show one person's membership to the others.
void installRoomRoutes(TestSpace& space) {
    TestSpace* s = &space;
    space.apiRoute(
        "POST", "/rooms", actionSignedIn(s, [s](const Request& request, const QJsonObject& user) {
            const QJsonObject body = request.jsonBody();
            const QString kind = body.value("kind").toString();
            if (kind == QLatin1String("channel")) {
                const QString name = body.value("name").toString();
                if (name.isEmpty()) {
                    return Reply::error(422, QStringLiteral("validation_failed"),
                                        QStringLiteral("Give the channel a name."),
                                        QJsonObject{{"name", QJsonArray{"can't be blank"}}});
                }
                QJsonObject room = makeRoom(actionNextID(*s, QStringLiteral("room")), kind, name);
                // A body without "visibility" leaves the key out of the room. With memberships per
                // user such a channel can't be joined later, since joining then asks for "public".
                room.insert("visibility", body.value("visibility"));
                if (body.contains("topic")) {
                    room.insert("topic", body.value("topic"));
                }
                const QJsonObject membership = newMembership(*s, QStringLiteral("owner"));
                if (keepsMembershipsPerUser(*s)) {
                    // The room is stored before the member is added and read again afterwards, so
                    // the reply includes what addMemberPerUser may have changed. The membership is
                    // then set on this copy alone.
                    storeRoom(*s, room);
                    addMemberPerUser(*s, room.value("id").toString(), user, membership);
                    room = roomById(*s, room.value("id").toString());
                    room.insert("my_membership", membership);
                } else {
                    // In this mode the membership has to be on the room before it is stored, as
                    // the join and membership routes look for it there.
                    room.insert("my_membership", membership);
                    storeRoom(*s, room);
                }
                return Reply::json(room, 201);
            }
            if (kind != QLatin1String("direct")) {
                return Reply::error(422, QStringLiteral("validation_failed"),
                                    QStringLiteral("Unknown kind."));
            }
            QJsonObject room = makeRoom(actionNextID(*s, QStringLiteral("dm")), kind);
            const QJsonObject membership = newMembership(*s, QStringLiteral("member"));
            room.insert("my_membership", membership);
            // The caller comes first in the list, with the same membership that goes on the room.
            QJsonArray members{memberOf(membership, user)};
            for (const auto& id : body.value("member_ids").toArray()) {
                members.append(makeMember(actionNextID(*s, QStringLiteral("mem")), makeUser(id.toString())));
            }
            // A qualified id is cut at the first @: "kim@north" gives the user "kim" on the server
            // "north". The full id is kept beside them, and "is_local" false marks the person as
            // belonging elsewhere.
            for (const auto& qualified : body.value("qualified_ids").toArray()) {
                QJsonObject remote = makeUser(qualified.toString().section('@', 0, 0));
                remote.insert("qualified_id", qualified);
                remote.insert("server_id", qualified.toString().section('@', 1));
                remote.insert("is_local", false);
                members.append(makeMember(actionNextID(*s, QStringLiteral("mem")), remote));
            }
            if (keepsMembershipsPerUser(*s)) {
                // Each person sees the conversation with a membership of their own.
                room.remove("my_membership");
                // The `members` list built above is not used on this path; the memberships are
                // made one by one instead. The numbers drawn for that list are spent all the same,
                // so the ids have gaps.
                storeRoom(*s, room);
                const QString roomId = room.value("id").toString();
                addMemberPerUser(*s, roomId, user, membership);
                for (const auto& id : body.value("member_ids").toArray()) {
                    QJsonObject other = makeUser(id.toString());
                    // If the id belongs to a seeded account, that account's full record is used.
                    // The made-up user stands only for ids without one.
                    for (const auto& account : s->state().value("accounts").toArray()) {
                        if (account.toObject().value("user").toObject().value("id") == id) {
                            other = account.toObject().value("user").toObject();
                        }
                    }
                    addMemberPerUser(*s, roomId, other, newMembership(*s, QStringLiteral("member")));
                }
                room = roomById(*s, roomId);
                room.insert("my_membership", membership);
                return Reply::json(room, 201);
            }
            storeRoom(*s, room);
            setMembers(*s, room.value("id").toString(), members);
            return Reply::json(room, 201);
        }));
    space.apiRoute(
        "POST", "/rooms/*/join", actionSignedIn(s, [s](const Request& request, const QJsonObject& user) {
            QJsonObject room = roomById(*s, request.segments.value(4));
            if (room.isEmpty()) {
                return roomMissing();
            }
            if (keepsMembershipsPerUser(*s)) {
                const QString roomId = room.value("id").toString();
                QJsonObject mine =
                    s->state().value("memberships").toObject().value(user.value("id").toString()).toObject();
                // Joining again is harmless: a member skips this block and gets the membership
                // they already have, even if the room is not public.
                if (!mine.contains(roomId)) {
                    if (room.value("visibility").toString() != QLatin1String("public")) {
                        return Reply::error(403, QStringLiteral("forbidden"),
                                            QStringLiteral("Only invited people can join this channel."));
                    }
                    addMemberPerUser(*s, roomId, user, newMembership(*s, QStringLiteral("member")));
                    // `mine` is a copy from before the join, so it has to be read again to hold
                    // the new membership.
                    mine = s->state()
                               .value("memberships")
                               .toObject()
                               .value(user.value("id").toString())
                               .toObject();
                }
                room = roomById(*s, roomId);
                room.insert("my_membership", mine.value(roomId));
                return Reply::json(room);
            }
            // In this mode only "private" keeps people out, and a room without any visibility lets
            // them in. Someone who already has a membership passes in either case.
            if (!room.contains("my_membership") &&
                room.value("visibility").toString() == QLatin1String("private")) {
                return Reply::error(403, QStringLiteral("forbidden"),
                                    QStringLiteral("Only invited people can join this channel."));
            }
            if (!room.contains("my_membership")) {
                room.insert("my_membership", newMembership(*s, QStringLiteral("member")));
                storeRoom(*s, room);
            }
            return Reply::json(room);
        }));
    space.apiRoute("PATCH", "/rooms/*", actionSignedIn(s, [s](const Request& request, const QJsonObject&) {
                       QJsonObject room = roomById(*s, request.segments.value(4));
                       if (room.isEmpty()) {
                           return roomMissing();
                       }
                       const QJsonObject body = request.jsonBody();
                       // Other keys in the body are ignored, so a client can't overwrite the id or
                       // the sequence this way.
                       for (const char* key : {"name", "topic", "visibility", "archived_at"}) {
                           if (!body.contains(key)) {
                               continue;
                           }
                           // Null takes the key away: sending "archived_at": null brings an
                           // archived room back.
                           if (body.value(key).isNull()) {
                               room.remove(key);
                           } else {
                               room.insert(key, body.value(key));
                           }
                       }
                       // The slug follows the name, so that a search with "in:" finds the room
                       // under its new name. It is only lowered: "Team News" becomes "team news".
                       if (body.contains("name")) {
                           room.insert("slug", body.value("name").toString().toLower());
                       }
                       storeRoom(*s, room);
                       return Reply::json(room);
                   }));
    space.apiRoute("DELETE", "/rooms/*", actionSignedIn(s, [s](const Request& request, const QJsonObject&) {
                       QJsonArray rooms = s->state().value("rooms").toArray();
                       const int index = roomIndex(rooms, request.segments.value(4));
                       if (index < 0) {
                           return roomMissing();
                       }
                       // After this the id is no longer in the list, so a second DELETE for the
                       // same room gets the 404.
                       rooms.removeAt(index);
                       s->state().insert("rooms", rooms);
                       return Reply::empty(204);
                   }));
    space.apiRoute("PATCH", "/rooms/*/members/*",
                   actionSignedIn(s, [s](const Request& request, const QJsonObject& user) {
                       QJsonObject room = roomById(*s, request.segments.value(4));
                       // Only the membership held on the room record can be changed here, and
                       // segment 6 must name it. A room that doesn't exist is caught by the same
                       // 404.
                       QJsonObject membership = room.value("my_membership").toObject();
                       if (room.isEmpty() || membership.value("id").toString() != request.segments.value(6)) {
                           return Reply::error(404, QStringLiteral("not_found"),
                                               QStringLiteral("That membership does not exist."));
                       }
                       const QJsonObject body = request.jsonBody();
                       for (const char* key : {"starred", "muted"}) {
                           if (body.contains(key)) {
                               membership.insert(key, body.value(key));
                           }
                       }
                       room.insert("my_membership", membership);
                       storeRoom(*s, room);
                       // The reply has the shape of a member, so a changed "starred" is stored on
                       // the room but not repeated in the answer.
                       return Reply::json(memberOf(membership, user));
                   }));
    space.apiRoute("DELETE", "/rooms/*/members/*",
                   actionSignedIn(s, [s](const Request& request, const QJsonObject& user) {
                       const QString roomId = request.segments.value(4);
                       QJsonArray members = s->state().value("members").toObject().value(roomId).toArray();
                       for (int i = 0; i < members.size(); ++i) {
                           const QJsonObject member = members[i].toObject();
                           if (member.value("id").toString() != request.segments.value(6)) {
                               continue;
                           }
                           // Removing inside the loop works because the handler returns before the
                           // index is used again.
                           members.removeAt(i);
                           setMembers(*s, roomId, members);
                           // Someone who removes their own membership is leaving, so the room goes
                           // from the list too. Removing another person leaves the room in place.
                           if (member.value("user").toObject().value("id") == user.value("id")) {
                               QJsonArray rooms = s->state().value("rooms").toArray();
                               if (const int index = roomIndex(rooms, roomId); index >= 0) {
                                   rooms.removeAt(index);
                                   s->state().insert("rooms", rooms);
                               }
                           }
                           return Reply::empty(204);
                       }
                       return Reply::error(404, QStringLiteral("not_found"),
                                           QStringLiteral("That member does not exist."));
                   }));
}

void installMessageRoutes(TestSpace& space) {
    TestSpace* s = &space;
    space.apiRoute("POST", "/rooms/*/messages",
                   actionSignedIn(s, [s](const Request& request, const QJsonObject& user) {
                       const QString roomId = request.segments.value(4);
                       if (roomById(*s, roomId).isEmpty()) {
                           return roomMissing();
                       }
                       const QJsonObject body = request.jsonBody();
                       const QString text = body.value("text").toString();
                       // A message may be just files, so it is refused only when the text and the
                       // attachments are both empty.
                       if (text.isEmpty() && body.value("attachment_ids").toArray().isEmpty()) {
                           return Reply::error(422, QStringLiteral("validation_failed"),
                                               QStringLiteral("Write something first."));
                       }
                       // The message is stored and the other members are notified before the delay
                       // is put on the reply. With "message_reply_delay_ms" set, their sockets can
                       // therefore hear of it before the sender has an answer.
                       Reply reply = Reply::json(postMessage(*s, roomId, user, text, body), 201);
                       return reply.after(s->state().value("message_reply_delay_ms").toInt(0));
                   }));
    space.apiRoute(
        "POST", "/rooms/*/commands", actionSignedIn(s, [s](const Request& request, const QJsonObject& user) {
            const QString roomId = request.segments.value(4);
            if (roomById(*s, roomId).isEmpty()) {
                return roomMissing();
            }
            const QJsonObject body = request.jsonBody();
            const QString text = body.value("text").toString();
            // The command is everything up to the first white space. "/echo hi there" gives
            // "/echo", and cutting those five characters and trimming leaves "hi there" to post.
            // Any other command posts nothing and only returns a notice.
            const QString name = text.section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
            if (name == QLatin1String("/echo")) {
                return Reply::json(postMessage(*s, roomId, user, text.mid(name.size()).trimmed(), body), 201);
            }
            return Reply::json(QJsonObject{{"notice", QStringLiteral("Ran %1.").arg(name)}});
        }));
    space.apiRoute("PATCH", "/messages/*", changeMessage(s, [](const Request& request, QJsonObject& message) {
                       message.insert("text", request.jsonBody().value("text"));
                       message.insert("edited_at", actionStamp);
                       return Reply::json(message);
                   }));
    // The message keeps its place in the list with empty text and a "deleted_at", so its sequence
    // number isn't reused. matchesSearch passes over it from then on.
    space.apiRoute("DELETE", "/messages/*", changeMessage(s, [](const Request&, QJsonObject& message) {
                       message.insert("text", QString());
                       message.insert("deleted_at", actionStamp);
                       return Reply::empty(204);
                   }));
    space.apiRoute("POST", "/messages/*/reactions",
                   changeMessage(s, [](const Request& request, QJsonObject& message) {
                       return react(message, request.jsonBody().value("emoji").toString(), true);
                   }));
    space.apiRoute("DELETE", "/messages/*/reactions/*",
                   changeMessage(s, [](const Request& request, QJsonObject& message) {
                       // The emoji is taken from the path: after the three prefix segments come
                       // "messages", the id, "reactions" and then the emoji as segment 6.
                       return react(message, request.segments.value(6), false);
                   }));
    // Saving takes the id out and then puts it in front, so the list has no duplicates and the
    // latest save comes first: with a, b stored, saving b gives b, a. Unsaving something that
    // wasn't saved still answers 204.
    const auto save = [s](const Request& request, bool saved) {
        const QString id = request.segments.value(4);
        if (!findMessage(*s, id)) {
            return messageMissing();
        }
        QJsonArray ids = s->state().value("saved").toArray();
        // Going backwards keeps removeAt from shifting entries that haven't been looked at yet.
        for (int i = int(ids.size()) - 1; i >= 0; --i) {
            if (ids[i].toString() == id) {
                ids.removeAt(i);
            }
        }
        if (saved) {
            ids.prepend(id);
        }
        s->state().insert("saved", ids);
        return Reply::empty(204);
    };
    // `save` is a local variable, so the handler captures a copy; a reference would dangle once
    // this function has returned.
    space.apiRoute("POST", "/messages/*/saved",
                   actionSignedIn(s, [save](const Request& request, const QJsonObject&) {
                       return save(request, true);
                   }));
    space.apiRoute("DELETE", "/messages/*/saved",
                   actionSignedIn(s, [save](const Request& request, const QJsonObject&) {
                       return save(request, false);
                   }));
    space.apiRoute("GET", "/saved", actionSignedIn(s, [s](const Request& request, const QJsonObject&) {
                       QStringList ids;
                       for (const auto& id : s->state().value("saved").toArray()) {
                           ids << id.toString();
                       }
                       // A page holds at least one id. With a size of 0 the next cursor would
                       // point at the same place again and a client would never get to the end.
                       const int pageSize = std::max(1, s->state().value("saved_page_size").toInt(20));
                       const QString cursor = request.query.queryItemValue(QStringLiteral("cursor"));
                       // The cursor is a letter and an offset. With 45 ids and pages of 20 the
                       // replies give "c20", then "c40", and the third page of five has no cursor.
                       // A cursor that isn't a number starts from the beginning.
                       const int offset = cursor.isEmpty() ? 0 : cursor.mid(1).toInt();
                       const QStringList pageIds = ids.mid(offset, pageSize);
                       // Counted on the saved ids, not on the hits, so a message that has gone
                       // makes a page shorter without ending the paging early.
                       const bool hasMore = offset + pageSize < ids.size();
                       QJsonObject page{{"data", hitsFor(*s, pageIds)}, {"has_more", hasMore}};
                       if (hasMore) {
                           page.insert("next_cursor", QStringLiteral("c%1").arg(offset + pageSize));
                       }
                       return Reply::json(page).after(s->state().value("saved_delay_ms").toInt(0));
                   }));
    space.apiRoute(
        "GET", "/search", actionSignedIn(s, [s](const Request& request, const QJsonObject&) {
            // Full decoding turns %23 back into #, which searchTerms needs to see in order to
            // strip it from "in:".
            const QString q = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
            if (q.trimmed().isEmpty()) {
                return Reply::error(422, QStringLiteral("validation_failed"),
                                    QStringLiteral("Type something to search for."));
            }
            const SearchTerms terms = searchTerms(q);
            QList<QJsonObject> found;
            const QJsonObject all = s->state().value("messages").toObject();
            for (auto it = all.begin(); it != all.end(); ++it) {
                const QJsonObject room = roomById(*s, it.key());
                for (const auto& value : it.value().toArray()) {
                    const QJsonObject message = value.toObject();
                    if (matchesSearch(terms, message, room)) {
                        found.append(message);
                    }
                }
            }
            // Newest first, as a Space ranks recent messages.
            std::stable_sort(found.begin(), found.end(), [](const QJsonObject& a, const QJsonObject& b) {
                // ISO timestamps compare as text in order of time as long as they are written in
                // the same form. Messages with equal times keep the order in which they were
                // found.
                return a.value("created_at").toString() > b.value("created_at").toString();
            });
            QStringList ids;
            for (const QJsonObject& message : std::as_const(found)) {
                // Passing ids on lets hitsFor add the room to each message. Cutting after the sort
                // keeps the 50 newest.
                ids << message.value("id").toString();
            }
            return Reply::json(QJsonObject{{"data", hitsFor(*s, ids.mid(0, 50))}, {"has_more", false}})
                .after(s->state().value("search_delay_ms").toInt(0));
        }));
}

// The three steps meet in one record under "uploads": the announcement writes "attachment" and
// "announced", the sink adds "received", and finalize compares the two sizes and marks the
// attachment ready.
void installUploadRoutes(TestSpace& space) {
    TestSpace* s = &space;
    space.apiRoute("POST", "/rooms/*/uploads",
                   actionSignedIn(s, [s](const Request& request, const QJsonObject&) {
                       const QString roomId = request.segments.value(4);
                       if (roomById(*s, roomId).isEmpty()) {
                           return roomMissing();
                       }
                       const QJsonObject body = request.jsonBody();
                       const QString id = actionNextID(*s, QStringLiteral("att"));
                       const QJsonObject attachment{{"id", id},
                                                    {"room_id", roomId},
                                                    {"filename", body.value("filename")},
                                                    {"mime_type", body.value("mime_type")},
                                                    {"byte_size", body.value("byte_size")},
                                                    {"status", "pending"},
                                                    {"created_at", actionStamp}};
                       // The whole request is kept as "announced", because finalize needs its size
                       // and the sink its type.
                       storeUpload(*s, id, QJsonObject{{"attachment", attachment}, {"announced", body}});
                       const QJsonObject upload{
                           {"method", s->state().value("upload_method").toString(QStringLiteral("PUT"))},
                           {"url", s->baseUrl().toString() + QStringLiteral("/upload-sink/") + id},
                           {"headers", QJsonObject{{"x-upload-token", "upload-" + id}}},
                           {"expires_at", "2026-01-02T11:00:00Z"}};
                       return Reply::json(QJsonObject{{"attachment", attachment}, {"upload", upload}}, 201);
                   }));
    // The sink records what arrived; it wants its own token, never the bearer token.
    const auto sink = [s](const Request& request) {
        // The sink lies outside the API prefix, so the id is segment 1, not 4.
        const QString id = request.segments.value(1);
        QJsonObject upload = uploads(*s).value(id).toObject();
        if (upload.isEmpty() || request.header("x-upload-token") != "upload-" + id.toUtf8()) {
            return Reply::error(403, QStringLiteral("forbidden"),
                                QStringLiteral("That upload is not yours."));
        }
        // What arrived is recorded without being judged; a wrong size is still answered with 200
        // and comes out at finalize. "authorization" is noted but plays no part in letting the
        // request in. Sending the bytes again replaces the record and the kept file.
        upload.insert(
            "received",
            QJsonObject{
                {"method", QString::fromLatin1(request.method)},
                {"bytes", qint64(request.body.size())},
                {"sha256", QString::fromLatin1(
                               QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex())},
                {"content_type", QString::fromUtf8(request.header("content-type"))},
                {"authorization", QString::fromUtf8(request.header("authorization"))}});
        storeUpload(*s, id, upload);
        // Kept for the run, so the finished attachment downloads like any other.
        s->keepFile(
            QStringLiteral("/files/uploads/") + id,
            {upload.value("announced").toObject().value("mime_type").toString().toUtf8(), request.body});
        return Reply::empty(200);
    };
    // The same handler takes both methods, so "upload_method" in the state can name either PUT or
    // POST.
    space.route("PUT", "/upload-sink/*", sink);
    space.route("POST", "/upload-sink/*", sink);
    space.apiRoute("POST", "/uploads/*/finalize",
                   actionSignedIn(s, [s](const Request& request, const QJsonObject&) {
                       const QString id = request.segments.value(4);
                       QJsonObject upload = uploads(*s).value(id).toObject();
                       if (upload.isEmpty()) {
                           return Reply::error(404, QStringLiteral("not_found"),
                                               QStringLiteral("That upload does not exist."));
                       }
                       const QJsonObject received = upload.value("received").toObject();
                       // If nothing was transferred the count reads as 0, which differs from any
                       // announced size above zero.
                       if (received.value("bytes").toInteger() !=
                           upload.value("announced").toObject().value("byte_size").toInteger()) {
                           return Reply::error(422, QStringLiteral("upload_incomplete"),
                                               QStringLiteral("The file did not arrive whole."));
                       }
                       QJsonObject attachment = upload.value("attachment").toObject();
                       attachment.insert("status", "ready");
                       // The checksum is the one worked out by the sink from the bytes it
                       // received, not something the client claimed.
                       attachment.insert("checksum", received.value("sha256"));
                       attachment.insert("preview_ready", false);
                       upload.insert("attachment", attachment);
                       upload.insert("finalized", true);
                       storeUpload(*s, id, upload);
                       QJsonObject downloads = s->state().value("attachments").toObject();
                       // The path must be the one under which the sink kept the file, or the
                       // download would find nothing.
                       downloads.insert(id, QJsonObject{{"path", QStringLiteral("/files/uploads/") + id}});
                       s->state().insert("attachments", downloads);
                       return Reply::json(attachment);
                   }));
}

} // namespace

// Each group only registers handlers and reads no state yet, so the state may still be filled in
// afterwards.
void installActionRoutes(TestSpace& space) {
    installRoomRoutes(space);
    installMessageRoutes(space);
    installUploadRoutes(space);
}

// The sender is looked up in the room's member list, and that record becomes the message's sender.
// If the room is unknown or the person isn't a member, nothing is posted and the result is an
// empty object.
QJsonObject postMessageAs(TestSpace& space, const QString& roomId, const QString& senderId,
                          const QString& text) {
    for (const auto& value : space.state().value("members").toObject().value(roomId).toArray()) {
        const QJsonObject user = value.toObject().value("user").toObject();
        if (user.value("id").toString() == senderId) {
            return postMessage(space, roomId, user, text, QJsonObject{});
        }
    }
    return {};
}

// Membership is not checked, so the sender can be someone outside the member list, but the room
// has to exist. The empty body means no client id, no parent and no attachments.
QJsonObject postMessageFrom(TestSpace& space, const QString& roomId, const QJsonObject& sender,
                            const QString& text) {
    return postMessage(space, roomId, sender, text, QJsonObject{});
}

} // namespace testspace
