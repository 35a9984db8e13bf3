/*
 * Builds the wording of the ring card, the pre-join panel, the room bar, the call pill and the
 * call-log card from call records and a time passed in by the caller. Most texts are assembled
 * from optional parts, so a missing room, sharer or start time shortens the text or falls back to
 * a general phrase. Room names come through a lookup that may be absent or find nothing. No state
 * is kept between calls, so a text that depends on the time must be asked for again as time
 * passes.
 */
#include "meetings/CallViewTexts.h"

#include "meetings/CallGrid.h"
#include "model/Timestamp.h"

#include <cmath>

namespace pallix::callviews {

namespace {

const QString dot = QStringLiteral(" \u00B7 ");

std::optional<QString> nameOfRoom(const RoomNameLookup& roomName, const QString& roomID) {
    // Calling an empty std::function throws, so a missing lookup counts as a room without a name.
    if (!roomName) {
        return std::nullopt;
    }
    return roomName(roomID);
}

} // namespace

QString participantNames(const QStringList& names) {
    switch (names.size()) {
    case 0:
        return {};
    case 1:
        return names[0];
    case 2:
        return names[0] + QStringLiteral(" and ") + names[1];
    case 3:
        return names[0] + QStringLiteral(", ") + names[1] + QStringLiteral(" and ") + names[2];
    // From four names on, only the first is spelled out and the rest are counted: four names give
    // "Ana and 3 more".
    default:
        return names[0] + QStringLiteral(" and ") + QString::number(names.size() - 1) +
               QStringLiteral(" more");
    }
}

QString displayName(const User& user) {
    return user.display_name.isEmpty() ? user.username : user.display_name;
}

CallRingLines ringLines(const Call& call, const QStringList& otherNames,
                        const std::optional<Call>& activeCall, const RoomNameLookup& roomName) {
    CallRingLines lines;
    lines.name = call.initiator ? displayName(*call.initiator) : QStringLiteral("Someone");
    // An audio call does not look up its room; a video call names it when the lookup finds one.
    if (!call.isVideo()) {
        lines.subtitle = QStringLiteral("Audio call");
    } else if (const auto room = nameOfRoom(roomName, call.room_id)) {
        lines.subtitle = QStringLiteral("Video meeting in ") + *room;
    } else {
        lines.subtitle = QStringLiteral("Video meeting");
    }
    // The caller already stands on the card's first line, so that name is dropped from the people
    // who are in. The match is on the displayed text, not on an id.
    QStringList others;
    for (const QString& name : otherNames) {
        if (name != lines.name) {
            others << name;
        }
    }
    if (others.size() == 1) {
        lines.alreadyIn = others[0] + QStringLiteral(" is already in");
    } else if (others.size() == 2) {
        lines.alreadyIn = others[0] + QStringLiteral(" and ") + others[1] + QStringLiteral(" are already in");
    } else if (others.size() >= 3) {
        // Three others are already shortened here, while participantNames still spells out three:
        // Ana, Ben and Cy give "Ana and 2 more are already in".
        lines.alreadyIn = others[0] + QStringLiteral(" and ") + QString::number(others.size() - 1) +
                          QStringLiteral(" more are already in");
    }
    if (activeCall) {
        QString busy = QStringLiteral("You\u2019re in a meeting");
        if (const auto room = nameOfRoom(roomName, activeCall->room_id)) {
            busy += QStringLiteral(" in ") + *room;
        }
        lines.busy = busy + QStringLiteral(". Answering here hangs up there.");
    }
    return lines;
}

std::optional<QString> ringCountdown(const CallRingState& state, const QDateTime& now) {
    if (!state.isRinging() || !state.until.isValid()) {
        return std::nullopt;
    }
    const qint64 ms = now.msecsTo(state.until);
    // Rounding up keeps the last part of a second visible: 1200 ms left shows 2 s and 300 ms shows
    // 1 s. At the deadline or after it the result is 0 or less and nothing is shown; 45001 ms
    // rounds to 46 and is hidden as well.
    const qint64 seconds = qint64(std::ceil(double(ms) / 1000.0));
    if (seconds < 1 || seconds > 45) {
        return std::nullopt;
    }
    return QStringLiteral("Stops ringing in %1 s").arg(seconds);
}

std::optional<QString> preJoinSubtitle(const std::optional<Call>& existing,
                                       const std::optional<QString>& roomID, const RoomNameLookup& roomName,
                                       const QDateTime& now) {
    QStringList parts;
    // An existing call decides the room; the passed roomID counts only when there is no call yet.
    const std::optional<QString> room = existing ? std::optional<QString>(existing->room_id) : roomID;
    if (room) {
        // An empty name is skipped too, or the subtitle would begin with a bare separator.
        if (const auto name = nameOfRoom(roomName, *room); name && !name->isEmpty()) {
            parts << *name;
        }
    }
    if (existing && existing->initiator) {
        QString starter = QStringLiteral("started by ") + displayName(*existing->initiator);
        if (const auto start = parseServerTimestamp(existing->started_at)) {
            // Whole minutes, cut off: 59 s reads "just now" and 150 s reads "2 min ago". A start
            // slightly ahead of the local clock gives a value below 1 and also reads "just now".
            // If the timestamp cannot be parsed, the starter is named without a time.
            const qint64 minutes = start->secsTo(now) / 60;
            starter += minutes < 1 ? QStringLiteral(" just now") : QStringLiteral(" %1 min ago").arg(minutes);
        }
        parts << starter;
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(dot);
}

std::optional<QString> preJoinConflict(const std::optional<CallRingState>& existingState, bool activeCall) {
    // Checked before the active call, so when both apply the line about the other device is the
    // one shown.
    if (existingState && existingState->kind == CallRingState::Kind::joinedElsewhere) {
        return QStringLiteral("You're in this meeting on ") + deviceKindPhrase(existingState->deviceKind) +
               QStringLiteral(". Joining here moves it here.");
    }
    if (activeCall) {
        return QStringLiteral("You\u2019re already in a meeting. Joining here hangs up there.");
    }
    return std::nullopt;
}

std::optional<QString> preJoinPeople(const QStringList& names) {
    if (names.isEmpty()) {
        return std::nullopt;
    }
    return participantNames(names) +
           (names.size() == 1 ? QStringLiteral(" is in") : QStringLiteral(" are in"));
}

QString preJoinSeats(const Call& call, const QStringList& names) {
    QStringList parts;
    if (call.sharing_user_id) {
        if (const auto sharer = call.participantName(call.sharing_user_id)) {
            parts << *sharer + QStringLiteral(" is sharing a screen");
        }
    }
    // Counts one seat more than the names passed in, so two names read "3 of 8 seats".
    parts << QStringLiteral("%1 of 8 seats").arg(names.size() + 1);
    return parts.join(dot);
}

QString roomBarTitle(const Call& call, const QDateTime& now) {
    const QString kind = call.isVideo() ? QStringLiteral("Video meeting") : QStringLiteral("Audio call");
    // Whole-second timestamps read too: a Space that leaves out the fraction still gets a clock.
    const auto elapsed = CallGrid::durationText(call.started_at, now);
    // When durationText has no value to give, the title ends in "now" instead of a clock.
    return kind + dot + elapsed.value_or(QStringLiteral("now"));
}

QString roomBarDetail(const Call& call) {
    const QList<CallParticipant> joined = call.joinedParticipants();
    // A share takes precedence over the list of names, but only if the record can name the sharer;
    // otherwise the names are shown as if nobody were sharing. The count covers all joined
    // participants, including those without a user.
    if (call.sharing_user_id) {
        if (const auto sharer = call.participantName(call.sharing_user_id)) {
            return *sharer + QStringLiteral(" is sharing \u00B7 ") + QString::number(joined.size()) +
                   QStringLiteral(" in the call");
        }
    }
    QStringList names;
    for (const CallParticipant& participant : joined) {
        if (participant.user) {
            names << displayName(*participant.user);
        }
    }
    // Reached when no joined participant carries a user. The text then names the initiator and
    // uses a fixed count of 1.
    if (names.isEmpty()) {
        const QString starter = call.initiator ? displayName(*call.initiator) : QStringLiteral("Someone");
        return starter + QStringLiteral(" started it \u00B7 1 in the call");
    }
    if (names.size() <= 3) {
        return names.join(QStringLiteral(", "));
    }
    return names[0] + QStringLiteral(" and ") + QString::number(names.size() - 1) + QStringLiteral(" more");
}

QString pillStatus(const std::optional<Call>& call, const RoomNameLookup& roomName, const QDateTime& now) {
    if (!call) {
        return QStringLiteral("In a call");
    }
    QStringList parts;
    if (const auto room = nameOfRoom(roomName, call->room_id)) {
        parts << *room;
    }
    if (const auto elapsed = CallGrid::durationText(call->started_at, now)) {
        parts << *elapsed;
    }
    const QString text = parts.join(dot);
    // The text is empty when neither a room nor a duration was found, and also when the room's
    // name is empty and there is no duration.
    return text.isEmpty() ? QStringLiteral("In a call") : text;
}

std::optional<QString> pillSharing(const std::optional<Call>& call) {
    if (!call || !call->sharing_user_id) {
        return std::nullopt;
    }
    if (const auto sharer = call->participantName(call->sharing_user_id)) {
        return *sharer + QStringLiteral(" is sharing");
    }
    return std::nullopt;
}

// A plain, case-sensitive search for the two phrases anywhere in the text.
bool callLogUnanswered(const QString& text) {
    return text.contains(QLatin1String("no answer")) || text.contains(QLatin1String("cancelled"));
}

QString callLogText(const QString& text) {
    // This character takes two UTF-16 units in a QString, so the cut below uses its size rather
    // than 1.
    static const QString receiver = QString::fromUcs4(U"\U0001F4DE");
    if (!text.startsWith(receiver)) {
        return text;
    }
    QString rest = text.mid(receiver.size());
    qsizetype start = 0;
    qsizetype end = rest.size();
    // Only spaces and tabs are trimmed, so line breaks at either end stay. If nothing but blanks
    // follows the receiver, start meets end and the result is empty.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(rest[start])) {
        ++start;
    }
    while (end > start && blank(rest[end - 1])) {
        --end;
    }
    return rest.mid(start, end - start);
}

} // namespace pallix::callviews
