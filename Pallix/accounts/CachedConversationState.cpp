/*
 * Turns a conversation snapshot into JSON and back, and compares two snapshots field by field. The
 * reader and the writer must agree on key names and on the unit of the save time, or a written
 * snapshot no longer reads back. A new field therefore has to be added to both, and to the
 * comparison, which would otherwise ignore it.
 */
#include "accounts/CachedConversationState.h"

#include "accounts/ReferenceDate.h"

namespace pallix {

template <> CachedConversationState fromJson<CachedConversationState>(const Json& value) {
    using namespace json;
    requireObject(value);
    CachedConversationState state;
    // Any integer is accepted here; comparing it with currentVersion is left to the caller.
    state.version = required<qint64>(value, "version");
    state.accountID = required<QString>(value, "accountID");
    state.serverURL = required<QString>(value, "serverURL");
    state.userID = required<QString>(value, "userID");
    state.user = optional<User>(value, "user");
    state.rooms = required<QList<Room>>(value, "rooms");
    state.messages = required<QMap<QString, QList<Message>>>(value, "messages");
    state.members = required<QMap<QString, QList<RoomMember>>>(value, "members");
    state.hasMore = required<QMap<QString, bool>>(value, "hasMore");
    state.cursor = required<qint64>(value, "cursor");
    state.selectedRoomID = optional<QString>(value, "selectedRoomID");
    const QDateTime savedAt = dateFromReferenceSeconds(required<double>(value, "savedAt"));
    // A number can decode well and still give no usable date, so it is rejected like a malformed
    // field.
    if (!savedAt.isValid()) {
        throw DecodingError(QStringLiteral("savedAt"), QStringLiteral("is not a date"));
    }
    state.savedAt = savedAt;
    return state;
}

OrderedJson toJson(const CachedConversationState& state) {
    using json::writeValue;
    OrderedJson out = OrderedJson::object();
    out["version"] = state.version;
    out["accountID"] = writeValue(state.accountID);
    out["serverURL"] = writeValue(state.serverURL);
    out["userID"] = writeValue(state.userID);
    // Without a user the key is left out rather than written as null; the reader takes both as no
    // user.
    if (state.user) {
        out["user"] = writeValue(*state.user);
    }
    out["rooms"] = writeValue(state.rooms);
    out["messages"] = writeValue(state.messages);
    out["members"] = writeValue(state.members);
    out["hasMore"] = writeValue(state.hasMore);
    out["cursor"] = state.cursor;
    if (state.selectedRoomID) {
        out["selectedRoomID"] = writeValue(*state.selectedRoomID);
    }
    // Written as seconds, the unit the reader expects: 86400 stands for 2001-01-02 00:00 UTC.
    out["savedAt"] = secondsSinceReferenceDate(state.savedAt);
    return out;
}

bool operator==(const CachedConversationState& a, const CachedConversationState& b) {
    return a.version == b.version && a.accountID == b.accountID && a.serverURL == b.serverURL &&
           a.userID == b.userID && a.user == b.user && a.rooms == b.rooms && a.messages == b.messages &&
           a.members == b.members && a.hasMore == b.hasMore && a.cursor == b.cursor &&
           a.selectedRoomID == b.selectedRoomID && a.savedAt == b.savedAt;
}

} // namespace pallix
