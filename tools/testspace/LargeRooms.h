#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace testspace {

// Seeds for load runs: channels "<prefix>1" … "<prefix>N" of `messages` messages each, written
// into a seed state (rooms, messages, the sender's members), with texts, senders, times and a few
// threads, reactions and attachments in a fixed mix. Deterministic: the same arguments give the
// same state.
struct LargeRooms {
    QString prefix = QStringLiteral("large-");
    int rooms = 1;
    int messages = 1'000;
    // Every message of the first page: the history page size grows to hold the largest room.
    bool wholeFirstPage = true;
};
void addLargeRooms(QJsonObject& state, const LargeRooms& spec);

// "ROOMSxMESSAGES" (e.g. "50x500"); false for anything else.
bool parseLargeRooms(const QString& text, LargeRooms* spec);

// Message records of the mix above, as the seed holds them (room_sequence from `first`).
QJsonArray largeRoomMessages(const QString& roomId, qint64 first, int count);

} // namespace testspace
