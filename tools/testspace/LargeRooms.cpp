/*
 * Generates channels full of messages for load runs and merges them into a seed state. The content
 * of a message follows from its sequence number by remainders, with no clock or random source, so
 * a run can be repeated exactly. addLargeRooms builds each room through largeRoomMessages and
 * gives it the senders as members; parseLargeRooms fills in the counts of a spec from text.
 */
#include "LargeRooms.h"

#include "StoreRoutes.h"

#include <QRegularExpression>

#include <algorithm>

namespace testspace {

namespace {

// The texts are picked with "sequence % 7", so that divisor has to change with the number of
// entries.
const char* const kTexts[] = {
    "Good morning everyone! Standup notes are in the doc as usual.",
    "Not sure, maybe ask in #general?",
    "Config snippet for local dev:\n\n```json\n{\n  \"server\": \"http://127.0.0.1\"\n}\n```",
    "Numbers for the sync decoder:\n\n| Page | Before | After |\n|---|---|---|\n| 1k | 31 ms | 12 ms |",
    "Retry logic now backs off exponentially, capped at **30 s**. See https://example.org/notes for details.",
    "Sounds good 👍",
    "Shipping the fix after lunch; ping me if the upload test flakes again.",
};
// Picked with "% 4" below, and also the member list of every generated room, so each author is a
// member.
const char* const kSenders[] = {"u-bob", "u-cy", "u-dee", "u-eve"};

} // namespace

QJsonArray largeRoomMessages(const QString& roomId, qint64 first, int count) {
    QJsonArray list;
    for (qint64 sequence = first; sequence < first + count; ++sequence) {
        const QString id = QStringLiteral("%1-m%2").arg(roomId).arg(sequence);
        // Senders change every three messages: sequences 3, 4 and 5 are all by "u-cy", 6 to 8 by
        // "u-dee".
        QJsonObject message = makeMessage(id, roomId, sequence, QString::fromUtf8(kTexts[sequence % 7]),
                                          QString::fromLatin1(kSenders[(sequence / 3) % 4]));
        // A message a minute, so rows group and days change now and then.
        const qint64 minutes = sequence;
        // Sequence 1500 becomes 2026-01-02T01:00:00Z. The remainder by 28 keeps the day valid, so
        // the dates start over at sequence 40320.
        message.insert("created_at", QStringLiteral("2026-01-%1T%2:%3:00Z")
                                         .arg(1 + minutes / 1440 % 28, 2, 10, QChar('0'))
                                         .arg(minutes / 60 % 24, 2, 10, QChar('0'))
                                         .arg(minutes % 60, 2, 10, QChar('0')));
        if (sequence % 11 == 0) {
            message.insert("reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 2}, {"me", false}}});
        }
        // The first message is left out, as its parent would lie outside this batch.
        if (sequence % 17 == 0 && sequence > first) {
            // A reply to the message before it.
            message.insert("parent_id", QStringLiteral("%1-m%2").arg(roomId).arg(sequence - 1));
        }
        list.append(message);
    }
    return list;
}

void addLargeRooms(QJsonObject& state, const LargeRooms& spec) {
    // These are copies, written back after the loop; rooms already in the state stay in the list.
    QJsonArray rooms = state.value("rooms").toArray();
    QJsonObject messages = state.value("messages").toObject();
    QJsonObject members = state.value("members").toObject();
    for (int n = 1; n <= spec.rooms; ++n) {
        const QString roomId = spec.prefix + QString::number(n);
        rooms.append(makeRoom(roomId, QStringLiteral("channel"), roomId, spec.messages));
        messages.insert(roomId, largeRoomMessages(roomId, 1, spec.messages));
        QJsonArray roomMembers;
        for (const char* sender : kSenders) {
            const QString userId = QString::fromLatin1(sender);
            roomMembers.append(makeMember(roomId + "-" + userId, makeUser(userId)));
        }
        members.insert(roomId, roomMembers);
    }
    state.insert("rooms", rooms);
    state.insert("messages", messages);
    state.insert("members", members);
    if (spec.wholeFirstPage) {
        // Only ever raises the page size, counting a missing one as 50.
        state.insert("history_page_size",
                     std::max(state.value("history_page_size").toInt(50), spec.messages));
    }
}

bool parseLargeRooms(const QString& text, LargeRooms* spec) {
    // The digit limits keep both numbers within int. "0x5" fits the pattern but is refused below,
    // and a refused text leaves the spec untouched.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})x(\\d{1,6})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch() || match.captured(1).toInt() < 1 || match.captured(2).toInt() < 1) {
        return false;
    }
    spec->rooms = match.captured(1).toInt();
    spec->messages = match.captured(2).toInt();
    return true;
}

} // namespace testspace
