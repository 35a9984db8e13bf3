#pragma once

#include "model/SyncEvent.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pallix::phoenix {

// What the reader needs to know of its socket to classify a frame.
struct FrameContext {
    QString userID;
    std::optional<QString> watchedRoomID;
    std::optional<QString> pendingHeartbeat;
    bool joined = false;
};

// What a received frame means to the socket.
struct FrameOutcome {
    enum class Kind {
        roomChannelLost,
        userChannelLost,
        heartbeatAcknowledged,
        roomJoined,
        userJoinAccepted,
        userJoinRefused,
        event,
    };
    Kind kind;
    std::optional<qint64> missed;   // userJoinAccepted: the "missed" count when the reply has one
    std::optional<SyncEvent> event; // event
};

// Classifies the bytes of one received message; nothing means the frame is ignored.
std::optional<FrameOutcome> readFrame(const QByteArray& bytes, const FrameContext& context);

QString userTopic(const QString& userID);
QString roomTopic(const QString& roomID);

// The five frames the client writes, as compact JSON text.
QByteArray userJoin(const QString& userID, qint64 since);
QByteArray roomJoin(const QString& ref, const QString& roomID);
QByteArray roomLeave(const QString& ref, const QString& roomID);
QByteArray typing(const QString& ref, const QString& roomID, bool isTyping);
QByteArray heartbeat(const QString& ref);

} // namespace pallix::phoenix
