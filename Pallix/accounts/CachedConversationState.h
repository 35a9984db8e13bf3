#pragma once

#include "model/Json.h"
#include "model/Member.h"
#include "model/Message.h"
#include "model/Room.h"
#include "model/User.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace pallix {

// The snapshot of one account's conversations that is sealed to disk and shown before the Space
// answers. JSON keys are the field names.
struct CachedConversationState {
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    QString accountID;
    QString serverURL;
    QString userID;
    std::optional<User> user;
    QList<Room> rooms;
    QMap<QString, QList<Message>> messages;   // room identifier -> loaded messages
    QMap<QString, QList<RoomMember>> members; // room identifier -> loaded members
    QMap<QString, bool> hasMore;              // room identifier -> older messages exist
    qint64 cursor = 0;
    std::optional<QString> selectedRoomID;
    QDateTime savedAt; // seconds since 2001-01-01 UTC in JSON
};

// Every key is required except "user" and "selectedRoomID" (missing or null). Throws DecodingError.
template <> CachedConversationState fromJson<CachedConversationState>(const Json& value);
OrderedJson toJson(const CachedConversationState& state);
bool operator==(const CachedConversationState& a, const CachedConversationState& b);

} // namespace pallix
