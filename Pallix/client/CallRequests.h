#pragma once

// Requests about calls: looking one up, starting, joining, leaving and declining, and the relay
// servers. Each builds its path and body and hands back the client's own task.

#include "client/PallixClient.h"
#include "model/Call.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace pallix::requests {

QCoro::Task<CallEnvelope> call(PallixClient& client, const QString& callID);
QCoro::Task<OptionalCallEnvelope> activeRoomCall(PallixClient& client, const QString& roomID);
// Starts a call in a room with this device's own session.
QCoro::Task<CallEnvelope> startCall(PallixClient& client, const QString& roomID, const QString& media,
                                    const QString& sessionID);
// The body is the media session's own offer of itself.
QCoro::Task<CallEnvelope> joinCall(PallixClient& client, const QString& callID, nlohmann::json body);
QCoro::Task<void> leaveCall(PallixClient& client, const QString& callID, const QString& sessionID);
QCoro::Task<void> declineCall(PallixClient& client, const QString& callID);
QCoro::Task<IceServersResponse> iceServers(PallixClient& client);
// The same list where an empty answer means that nothing changed.
QCoro::Task<std::optional<IceServersResponse>> refreshedIceServers(PallixClient& client);

} // namespace pallix::requests
