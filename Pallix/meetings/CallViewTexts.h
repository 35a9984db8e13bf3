#pragma once

// The texts the meeting views show, computed from call records and the call manager's state. Pure
// functions, so the views stay thin and the wording can be checked without a window.

#include "meetings/CallRing.h"
#include "model/Call.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pallix::callviews {

using RoomNameLookup = std::function<std::optional<QString>(QString)>;

// "Ana", "Ana and Ben", "Ana, Ben and Cy", "Ana and 3 more"; empty for no names.
QString participantNames(const QStringList& names);

// A person's display name, else the username.
QString displayName(const User& user);

// The texts of the ring card.
struct CallRingLines {
    QString name;
    QString subtitle;
    std::optional<QString> alreadyIn;
    std::optional<QString> busy;
};
CallRingLines ringLines(const Call& call, const QStringList& otherNames,
                        const std::optional<Call>& activeCall, const RoomNameLookup& roomName);

// "Stops ringing in N s" while 1 to 45 whole seconds (rounded up) are left of a ringing state.
std::optional<QString> ringCountdown(const CallRingState& state, const QDateTime& now);

// The pre-join panel's header subtitle: room, then who started the meeting and when.
std::optional<QString> preJoinSubtitle(const std::optional<Call>& existing,
                                       const std::optional<QString>& roomID, const RoomNameLookup& roomName,
                                       const QDateTime& now);
// The line about another meeting or another device, if any.
std::optional<QString> preJoinConflict(const std::optional<CallRingState>& existingState, bool activeCall);
// "Ana and Ben are in"; nothing without names.
std::optional<QString> preJoinPeople(const QStringList& names);
// "Ben is sharing a screen · 3 of 8 seats".
QString preJoinSeats(const Call& call, const QStringList& names);

// The room call bar.
QString roomBarTitle(const Call& call, const QDateTime& now);
QString roomBarDetail(const Call& call);

// The call pill.
QString pillStatus(const std::optional<Call>& call, const RoomNameLookup& roomName, const QDateTime& now);
std::optional<QString> pillSharing(const std::optional<Call>& call);

// The call-log card.
bool callLogUnanswered(const QString& text);
QString callLogText(const QString& text);

} // namespace pallix::callviews
