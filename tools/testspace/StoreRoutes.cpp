/*
 * Serves rooms, message history, members, read positions and sync from the test Space's JSON
 * state, and gives tests the builders and edits to fill that state. Handlers first turn the bearer
 * token into a user id, then read the state as it is at that moment, so an edit shows in the next
 * answer. Unread counters come from three layers: the seed, the positions reached during the run,
 * and live counters that new messages moved. History goes through an index for each room that
 * notices by itself when the room's array was replaced. Edits copy a nested object, change it and
 * store it back, since JSON values are read out by value.
 */
#include "StoreRoutes.h"

#include "ActionRoutes.h"

#include "TestSpace.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <memory>

namespace testspace {

namespace {

// A key that is present with JSON null counts as not set, so "deleted_at": null means the message
// still stands.
bool isSetValue(const QJsonObject& object, const char* key) {
    return object.contains(QLatin1String(key)) && !object.value(QLatin1String(key)).isNull();
}

// The user's record as the room's member list has it (empty when the user is no member).
QJsonObject memberUser(const QJsonObject& state, const QString& roomId, const QString& userId) {
    for (const QJsonValue& value : state.value("members").toObject().value(roomId).toArray()) {
        const QJsonObject user = value.toObject().value("user").toObject();
        if (user.value("id").toString() == userId) {
            return user;
        }
    }
    return {};
}

// A message that counts as unread for the user: someone else's, in the room itself (not a thread
// reply), not deleted.
bool countsAsUnread(const QJsonObject& message, const QString& userId) {
    return message.value("sender").toObject().value("id").toString() != userId &&
           !isSetValue(message, "parent_id") && !isSetValue(message, "deleted_at");
}

// A mention is the everyone flag, an entry of "mentions" (a plain user id or an object with an
// "id"), or the user's name after an @ in the text. Without the check for an empty username, a
// lone @ would count as a mention.
bool mentions(const QJsonObject& message, const QJsonObject& user) {
    const QString userId = user.value("id").toString();
    if (message.value("mentions_everyone").toBool()) {
        return true;
    }
    for (const QJsonValue& mention : message.value("mentions").toArray()) {
        if (mention.toString() == userId || mention.toObject().value("id").toString() == userId) {
            return true;
        }
    }
    const QString username = user.value("username").toString();
    return !username.isEmpty() &&
           message.value("text").toString().contains(QLatin1Char('@') + username, Qt::CaseInsensitive);
}

// The counters of the messages after a read position.
QJsonObject unreadAfter(const QJsonObject& state, const QString& userId, const QString& roomId,
                        qint64 position) {
    const QJsonObject user = memberUser(state, roomId, userId);
    qint64 count = 0;
    qint64 mentioned = 0;
    for (const QJsonValue& value : state.value("messages").toObject().value(roomId).toArray()) {
        const QJsonObject message = value.toObject();
        // The position itself counts as read: with position 5 and messages 5, 6 and 7 from someone
        // else, the count is 2. Mentions are looked for just in messages that count, so they
        // cannot exceed the count.
        if (message.value("room_sequence").toInteger() > position && countsAsUnread(message, userId)) {
            ++count;
            mentioned += mentions(message, user) ? 1 : 0;
        }
    }
    return QJsonObject{{"count", count}, {"mentions", mentioned}, {"last_read_sequence", position}};
}

// The read states the Space reports to the user: the seed's, with the positions the user reached
// during the run laid over them, and the counters that messages of the run moved.
QJsonObject readStatesOf(const QJsonObject& state, const QString& userId) {
    QJsonObject readStates = state.value("read_states").toObject();
    // Seeds come in two forms, {user id: {room id: state}} or {room id: state} for everybody. An
    // object under the user's id marks the first.
    if (readStates.value(userId).isObject()) {
        readStates = readStates.value(userId).toObject();
    }
    const QJsonObject positions = state.value("read_positions").toObject().value(userId).toObject();
    for (auto it = positions.begin(); it != positions.end(); ++it) {
        const qint64 position = it.value().toInteger();
        // A position counts when it is ahead of the seed's. With a seed at 10, a position of 14
        // recounts the messages after 14, while a position of 8 leaves the seed's counters alone.
        // A room without a read state starts from 0.
        if (readStates.value(it.key()).toObject().value("last_read_sequence").toInteger() < position) {
            readStates.insert(it.key(), unreadAfter(state, userId, it.key(), position));
        }
    }
    const QJsonObject live = state.value("live_read_states").toObject().value(userId).toObject();
    // Laid on last, so live counters win over both other layers. That is why markRead has to
    // refresh them when the user reads further.
    for (auto it = live.begin(); it != live.end(); ++it) {
        readStates.insert(it.key(), it.value());
    }
    return readStates;
}

void setLiveReadState(TestSpace& space, const QString& userId, const QString& roomId,
                      const QJsonObject& unread) {
    QJsonObject all = space.state().value("live_read_states").toObject();
    QJsonObject mine = all.value(userId).toObject();
    mine.insert(roomId, unread);
    all.insert(userId, mine);
    space.state().insert("live_read_states", all);
}

// The rooms as this user sees them, and their read states. Seeds that keep memberships and read
// states per user (the demo) give the user's own membership and counters; rooms that are not public
// show only to their members.
QJsonArray roomsOfUser(const QJsonObject& state, const QString& userId, QJsonObject* readStatesOut) {
    QJsonArray rooms = state.value("rooms").toArray();
    const QJsonObject memberships = state.value("memberships").toObject();
    // A user without an entry under "memberships" gets the seed's rooms unfiltered, with whatever
    // "my_membership" those carry.
    if (memberships.contains(userId)) {
        const QJsonObject mine = memberships.value(userId).toObject();
        QJsonArray visible;
        for (const QJsonValue& value : rooms) {
            QJsonObject room = value.toObject();
            const QString roomId = room.value("id").toString();
            if (mine.contains(roomId)) {
                // Replaces a "my_membership" the seed may have in the room itself, so the user
                // gets their own role.
                room.insert("my_membership", mine.value(roomId));
            } else if (room.value("visibility").toString() != QLatin1String("public")) {
                continue;
            }
            visible.append(room);
        }
        rooms = visible;
    }
    *readStatesOut = readStatesOf(state, userId);
    return rooms;
}

// Returns the refusal to send, or nothing when the user is known. userId is filled in the second
// case only, so a handler has to return the refusal before using it.
std::optional<Reply> storeRequireUser(TestSpace& space, const Request& request, QString* userId) {
    const QJsonObject user = space.userForToken(request.bearerToken());
    if (user.isEmpty()) {
        return Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
    }
    *userId = user.value("id").toString();
    return std::nullopt;
}

// Empty when no room has the id. The room comes as stored, without the membership and counters
// that roomsOfUser and GET "/rooms" lay over it.
QJsonObject findRoom(const QJsonObject& state, const QString& roomId) {
    for (const auto& value : state.value("rooms").toArray()) {
        if (value.toObject().value("id").toString() == roomId) {
            return value.toObject();
        }
    }
    return {};
}

// A room's messages as the Space keeps them for paging: newest first, each with the compact JSON it
// is sent as. Built once for each version of the room's array, so a page is a walk over at most the
// page's own messages and a join of bytes, as an index would give it, instead of a copy, a sort and a
// serialisation of the whole room for every request.
struct HistoryIndex {
    // The id, parent and sequence are copied out of the message so that filtering and sorting do
    // not look into its JSON again.
    struct Entry {
        qint64 sequence = 0;
        QString id;
        QString parentId;
        QJsonObject message;
        QByteArray json; // filled when the message is first sent
    };
    QJsonArray source; // shares the state's array while it is unchanged
    QList<Entry> newestFirst;
};

// The index of the room's current messages; rebuilt when the array is another than the one indexed
// (any edit, deletion, reaction or new message replaces it). The comparison is cheap while the
// state still shares the indexed array.
HistoryIndex& historyIndex(QHash<QString, HistoryIndex>& indexes, const QString& roomId,
                           const QJsonArray& messages) {
    // Creates an empty index for a room asked for the first time. The reference returned points
    // into the hash, so it is to be used before another room's index is asked for, which may move
    // the entries.
    HistoryIndex& index = indexes[roomId];
    if (index.source == messages && index.newestFirst.size() == messages.size()) {
        return index;
    }
    // Messages that did not change keep the bytes they were sent as.
    QHash<QString, HistoryIndex::Entry> previous;
    for (HistoryIndex::Entry& entry : index.newestFirst) {
        if (!entry.json.isEmpty()) {
            // The id is copied before the entry is moved, because the key and the moved entry go
            // into the same call. The entries left behind are discarded by the clear() below.
            QString id = entry.id;
            previous.emplace(std::move(id), std::move(entry));
        }
    }
    index.source = messages;
    index.newestFirst.clear();
    index.newestFirst.reserve(messages.size());
    for (const auto& value : messages) {
        const QJsonObject message = value.toObject();
        // Filled by position, so the values have to follow the order of the fields in Entry.
        HistoryIndex::Entry entry{message.value("room_sequence").toInteger(),
                                  message.value("id").toString(),
                                  message.value("parent_id").toString(),
                                  message,
                                  {}};
        // The id alone is not enough: an edited message keeps its id but differs in content, and
        // its old bytes would send the old text. It stays without bytes until it is sent.
        if (const auto kept = previous.constFind(entry.id);
            kept != previous.cend() && kept->message == message) {
            entry.json = kept->json;
        }
        index.newestFirst.append(std::move(entry));
    }
    // Newest first, as the Space pages history; equal sequences keep the order they were added in.
    std::stable_sort(
        index.newestFirst.begin(), index.newestFirst.end(),
        [](const HistoryIndex::Entry& a, const HistoryIndex::Entry& b) { return a.sequence > b.sequence; });
    return index;
}

// The page's body, {"has_more":…,"messages":[…]}, written as QJsonDocument writes it compact.
QByteArray historyPage(HistoryIndex& index, const QUrlQuery& query, int pageSize) {
    const QString thread = query.queryItemValue(QStringLiteral("thread"));
    const bool hasBefore = query.hasQueryItem(QStringLiteral("before"));
    const qint64 before = query.queryItemValue(QStringLiteral("before")).toLongLong();
    QList<HistoryIndex::Entry*> page;
    bool hasMore = false;
    for (HistoryIndex::Entry& entry : index.newestFirst) {
        // A thread's page holds the replies and also the message that started it, which is found
        // by its own id.
        if (!thread.isEmpty() && entry.parentId != thread && entry.id != thread) {
            continue;
        }
        // The bound is exclusive. With messages 5 to 9, a page size of 2 and before=8, the page is
        // 7 and 6, and 5 sets has_more.
        if (hasBefore && entry.sequence >= before) {
            continue;
        }
        // Tested after the filters, so has_more is true only when a further message that belongs
        // to this page's query exists. A page that ends exactly on the last match says false.
        if (page.size() >= pageSize) {
            hasMore = true;
            break;
        }
        page.append(&entry);
    }
    // An estimate for reserve(): 40 covers the at most 32 bytes around the messages, and each
    // message adds its own bytes and a comma.
    qsizetype size = 40;
    for (HistoryIndex::Entry* entry : page) {
        // The bytes stay in the index, so a message is serialised once and later pages copy it.
        // Changing entry->message without clearing json would go on sending the old form.
        if (entry->json.isEmpty()) {
            entry->json = QJsonDocument(entry->message).toJson(QJsonDocument::Compact);
        }
        size += entry->json.size() + 1;
    }
    QByteArray body;
    body.reserve(size);
    body.append(hasMore ? "{\"has_more\":true,\"messages\":[" : "{\"has_more\":false,\"messages\":[");
    for (qsizetype i = 0; i < page.size(); ++i) {
        if (i > 0) {
            body.append(',');
        }
        body.append(page[i]->json);
    }
    body.append("]}");
    return body;
}

} // namespace

// The handlers hold the Space by reference and run long after this returns, so the Space has to
// outlive its routes.
void installStoreRoutes(TestSpace& space) {
    installActionRoutes(space);
    space.apiRoute("POST", "/auth/socket-token", [&space](const Request& request) {
        QString userId;
        if (auto refused = storeRequireUser(space, request, &userId)) {
            return *refused;
        }
        // The token derives from the user id, "sock-ann" for "ann", so it is the same at each
        // request.
        return Reply::json(QJsonObject{{"token", "sock-" + userId}, {"expires_in", 600}});
    });
    space.apiRoute("GET", "/rooms", [&space](const Request& request) {
        QString userId;
        if (auto refused = storeRequireUser(space, request, &userId)) {
            return *refused;
        }
        // Each room with the user's membership and unread counters, as the first sync has them.
        QJsonObject readStates;
        QJsonArray rooms = roomsOfUser(space.state(), userId, &readStates);
        for (qsizetype i = 0; i < rooms.size(); ++i) {
            QJsonObject room = rooms[i].toObject();
            const QJsonValue unread = readStates.value(room.value("id").toString());
            // A room without a read state is sent as it is, without counters of zero made up for
            // it. Array elements are copies, hence the write back.
            if (unread.isObject()) {
                room.insert("unread", unread);
                rooms[i] = room;
            }
        }
        return Reply::json(QJsonObject{{"rooms", rooms}});
    });
    space.apiRoute("GET", "/rooms/*", [&space](const Request& request) {
        QString userId;
        if (auto refused = storeRequireUser(space, request, &userId)) {
            return *refused;
        }
        const QJsonObject room = findRoom(space.state(), request.segments.value(4));
        if (room.isEmpty()) {
            return Reply::error(404, QStringLiteral("not_found"),
                                QStringLiteral("That room does not exist."));
        }
        return Reply::json(room);
    });
    // Shared by the seed callback and the history handler, both of which outlive this function.
    auto historyIndexes = std::make_shared<QHash<QString, HistoryIndex>>();
    space.onSeedLoaded([&space, historyIndexes] {
        // Indexes of rooms that the new seed no longer has would otherwise stay. Serialising the
        // messages here moves that cost out of the first history requests, which tests may be
        // timing.
        historyIndexes->clear();
        const QJsonObject messages = space.state().value("messages").toObject();
        for (auto it = messages.begin(); it != messages.end(); ++it) {
            for (HistoryIndex::Entry& entry :
                 historyIndex(*historyIndexes, it.key(), it.value().toArray()).newestFirst) {
                entry.json = QJsonDocument(entry.message).toJson(QJsonDocument::Compact);
            }
        }
    });
    space.apiRoute("GET", "/rooms/*/messages", [&space, historyIndexes](const Request& request) {
        QString userId;
        if (auto refused = storeRequireUser(space, request, &userId)) {
            return *refused;
        }
        const QString roomId = request.segments.value(4);
        const QJsonArray all = space.state().value("messages").toObject().value(roomId).toArray();
        int pageSize = space.state().value("history_page_size").toInt(50);
        QUrlQuery query = request.query;
        // A "limit" asks for fewer (the dashboard's one-message previews).
        if (const int limit = query.queryItemValue(QStringLiteral("limit")).toInt(); limit > 0) {
            pageSize = std::min(pageSize, limit);
        }
        if (query.hasQueryItem(QStringLiteral("message"))) {
            // The page that ends with the message; null when it is unknown or lookups are off.
            const QString wanted = query.queryItemValue(QStringLiteral("message"));
            const auto found = std::find_if(all.begin(), all.end(), [&](const QJsonValue& m) {
                return m.toObject().value("id").toString() == wanted;
            });
            if (found == all.end() || !space.state().value("message_lookup").toBool(true)) {
                return Reply::raw(200, "null", "application/json");
            }
            query.removeAllQueryItems(QStringLiteral("message"));
            // One past the wanted message, because "before" is exclusive: for a message at 12 the
            // page asks for before=13 and starts with 12.
            query.addQueryItem(QStringLiteral("before"),
                               QString::number(found->toObject().value("room_sequence").toInteger() + 1));
        }
        // The body is already JSON text, so it goes out as raw bytes; parsing it into an object
        // again would undo what the index saves.
        return Reply::raw(200, historyPage(historyIndex(*historyIndexes, roomId, all), query, pageSize),
                          "application/json");
    });
    space.apiRoute("GET", "/rooms/*/members", [&space](const Request& request) {
        QString userId;
        if (auto refused = storeRequireUser(space, request, &userId)) {
            return *refused;
        }
        const QString roomId = request.segments.value(4);
        return Reply::json(
            QJsonObject{{"members", space.state().value("members").toObject().value(roomId).toArray()}});
    });
    space.apiRoute("POST", "/rooms/*/read", [&space](const Request& request) {
        QString userId;
        if (auto refused = storeRequireUser(space, request, &userId)) {
            return *refused;
        }
        const QJsonValue sequence = request.jsonBody().value("sequence");
        // A body without a numeric "sequence" moves nothing and is still answered with 204.
        if (sequence.isDouble()) {
            markRead(space, userId, request.segments.value(4), sequence.toInteger());
        }
        return Reply::empty(204);
    });
    space.apiRoute("GET", "/sync", [&space](const Request& request) {
        QString userId;
        if (auto refused = storeRequireUser(space, request, &userId)) {
            return *refused;
        }
        const QJsonObject& state = space.state();
        const qint64 since = request.query.queryItemValue(QStringLiteral("since")).toLongLong();
        const qint64 head = state.value("cursor").toInteger();
        // A missing or unreadable "since" parses as 0 and so also gets the first load.
        if (since == 0) {
            // A first load: the room list and the current position, no events.
            QJsonObject readStates;
            const QJsonArray rooms = roomsOfUser(state, userId, &readStates);
            return Reply::json(QJsonObject{{"events", QJsonArray{}},
                                           {"cursor", head},
                                           {"has_more", false},
                                           {"rooms", rooms},
                                           {"read_states", readStates},
                                           {"reset", false}});
        }
        // At least 1: with a page of 0 the answer would say has_more with the cursor still at
        // "since", and a client would ask for the same page forever.
        const int pageSize = std::max(1, state.value("sync_page_size").toInt(100));
        QJsonArray events;
        qint64 cursor = since;
        bool hasMore = false;
        for (const auto& value : state.value("events").toObject().value(userId).toArray()) {
            const qint64 eventCursor = value.toObject().value("cursor").toInteger();
            // The walk relies on the user's events being stored in rising cursor order, as the
            // cursor of the last one taken becomes the client's new position.
            if (eventCursor <= since) {
                continue;
            }
            // Checked before the append, so has_more means a further event is waiting. With a page
            // size of 2, since=5 and events 6, 7 and 8, the answer holds 6 and 7 with cursor 7;
            // the next request gets 8.
            if (events.size() == pageSize) {
                hasMore = true;
                break;
            }
            events.append(value);
            cursor = eventCursor;
        }
        if (!hasMore) {
            // Once caught up, the client moves to the Space's head even if its own last event is
            // older, say from 8 to 12. With more events waiting the cursor has to stay at the last
            // one sent, or the rest would be skipped. The maximum keeps it from falling below
            // "since".
            cursor = std::max(cursor, head);
        }
        return Reply::json(QJsonObject{{"events", events},
                                       {"cursor", cursor},
                                       {"has_more", hasMore},
                                       {"rooms", QJsonArray{}},
                                       {"reset", false}});
    });
}

// The id serves as username too, and as display name when none is given: "ann" becomes
// "ann@testspace" in qualified_id. Tests that need an admin, a bot or another status change the
// returned object.
QJsonObject makeUser(const QString& id, const QString& displayName) {
    return QJsonObject{{"id", id},
                       {"username", id},
                       {"display_name", displayName.isEmpty() ? id : displayName},
                       {"qualified_id", id + "@testspace"},
                       {"server_id", "testspace"},
                       {"is_local", true},
                       {"is_bot", false},
                       {"is_admin", false},
                       {"is_owner", false},
                       {"status", "active"}};
}

// A room without a name gets neither "name" nor "slug", rather than empty ones. The slug is just
// the name in lower case, so "General" gives "general" and spaces stay.
QJsonObject makeRoom(const QString& id, const QString& kind, const QString& name, qint64 lastSequence) {
    QJsonObject room{{"id", id},
                     {"kind", kind},
                     {"visibility", "public"},
                     {"owner_server_id", "testspace"},
                     {"is_local", true},
                     {"is_shared", false},
                     {"last_sequence", lastSequence},
                     {"created_at", "2026-01-01T09:00:00Z"}};
    if (!name.isEmpty()) {
        room.insert("name", name);
        room.insert("slug", name.toLower());
    }
    return room;
}

// The minute is the sequence modulo 60 with two digits: sequence 7 gives 10:07 and 65 gives 10:05.
// Times therefore repeat after 60 messages, and the sequence is what tells the order. The sender
// is built from the id alone, so the display name equals the id.
QJsonObject makeMessage(const QString& id, const QString& roomId, qint64 sequence, const QString& text,
                        const QString& senderId) {
    return QJsonObject{
        {"id", id},
        {"room_id", roomId},
        {"room_sequence", sequence},
        {"text", text},
        {"sender", makeUser(senderId)},
        {"mentions", QJsonArray{}},
        {"mentions_everyone", false},
        {"attachments", QJsonArray{}},
        {"created_at", QStringLiteral("2026-01-01T10:%1:00Z").arg(sequence % 60, 2, 10, QChar('0'))}};
}

// The id is that of the membership; the user's own id is inside "user", which is where memberUser
// looks for it.
QJsonObject makeMember(const QString& id, const QJsonObject& user, const QString& role) {
    return QJsonObject{
        {"id", id}, {"role", role}, {"joined_at", "2026-01-01T09:00:00Z"}, {"muted", false}, {"user", user}};
}

// Carries no "cursor". GET "/sync" reads a missing one as 0 and passes the event over, so a cursor
// has to be added before the event is put into the state's "events".
QJsonObject makeEvent(const QString& type, const QString& roomId, const QJsonObject& payload) {
    QJsonObject event{{"type", type}, {"payload", payload}};
    if (!roomId.isEmpty()) {
        event.insert("room_id", roomId);
    }
    return event;
}

// Appends without looking for the same id; findRoom returns the first match, so a second room with
// an id already in use would not be found by it.
void addRoom(TestSpace& space, const QJsonObject& room) {
    QJsonArray rooms = space.state().value("rooms").toArray();
    rooms.append(room);
    space.state().insert("rooms", rooms);
}

// The message's own "room_id" picks the list. Storing a changed array is what makes historyIndex
// rebuild, and it sorts by sequence, so messages may be added out of order. Unread counters and
// the room's "last_sequence" are left to the caller.
void addMessage(TestSpace& space, const QJsonObject& message) {
    QJsonObject messages = space.state().value("messages").toObject();
    const QString roomId = message.value("room_id").toString();
    QJsonArray list = messages.value(roomId).toArray();
    list.append(message);
    messages.insert(roomId, list);
    space.state().insert("messages", messages);
}

void markRead(TestSpace& space, const QString& userId, const QString& roomId, qint64 sequence) {
    QJsonObject all = space.state().value("read_positions").toObject();
    QJsonObject mine = all.value(userId).toObject();
    // Positions only move forward: after 7, a late report of 5 changes nothing. An unset position
    // reads as 0, so a sequence of 0 is not stored either.
    if (mine.value(roomId).toInteger() >= sequence) {
        return;
    }
    mine.insert(roomId, sequence);
    all.insert(userId, mine);
    space.state().insert("read_positions", all);
    const QJsonObject live = space.state().value("live_read_states").toObject().value(userId).toObject();
    // Live counters cover the recorded position in readStatesOf, so they are recounted from the
    // new one. A room without live counters needs nothing, as its counts are worked out when they
    // are read.
    if (live.contains(roomId) &&
        live.value(roomId).toObject().value("last_read_sequence").toInteger() < sequence) {
        setLiveReadState(space, userId, roomId, unreadAfter(space.state(), userId, roomId, sequence));
    }
}

// Reports the three numbers in full, with 0 for those the read state lacks or for a room that has
// none.
QJsonObject unreadFor(TestSpace& space, const QString& userId, const QString& roomId) {
    const QJsonObject unread = readStatesOf(space.state(), userId).value(roomId).toObject();
    return QJsonObject{{"count", unread.value("count").toInteger()},
                       {"mentions", unread.value("mentions").toInteger()},
                       {"last_read_sequence", unread.value("last_read_sequence").toInteger()}};
}

// Adds to the counters passed in and does not recount the messages. Those from unreadFor are best
// taken before addMessage, since a recount there may already include the new message and it would
// count twice. With a count of 2, someone else's message that mentions the user gives 3 and one
// more mention.
QJsonObject countNewMessage(TestSpace& space, const QString& userId, const QJsonObject& message,
                            QJsonObject unread) {
    const QString roomId = message.value("room_id").toString();
    if (countsAsUnread(message, userId)) {
        unread.insert("count", unread.value("count").toInteger() + 1);
        if (mentions(message, memberUser(space.state(), roomId, userId))) {
            unread.insert("mentions", unread.value("mentions").toInteger() + 1);
        }
    }
    // Stored even when the message did not count, such as the user's own or a thread reply; from
    // then on the room has live counters for this user.
    setLiveReadState(space, userId, roomId, unread);
    return unread;
}

// Replaces the room's whole list and leaves its "member_count" alone; addMemberPerUser brings that
// in step after calling this.
void setMembers(TestSpace& space, const QString& roomId, const QJsonArray& members) {
    QJsonObject all = space.state().value("members").toObject();
    all.insert(roomId, members);
    space.state().insert("members", all);
}

} // namespace testspace
