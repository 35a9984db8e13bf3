#pragma once

// The Space requests of a media session, behind one small interface so a session can be driven by
// scripted answers in tests. The default goes through the account's PallixClient.

#include "model/Call.h"

#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace pallix {

class PallixClient;

class CallSpace {
public:
    virtual ~CallSpace() = default;
    // POST /calls/{id}/join
    virtual QCoro::Task<CallEnvelope> join(QString callID, nlohmann::json body) = 0;
    // GET /calls/ice-servers
    virtual QCoro::Task<IceServersResponse> iceServers() = 0;
    // The same for the refresh: nothing when the reply holds no record.
    virtual QCoro::Task<std::optional<IceServersResponse>> refreshIceServers() = 0;
    // POST /auth/socket-token, its "token".
    virtual QCoro::Task<QString> socketToken() = 0;
    // POST /calls/{id}/leave; never throws, failures are not reported.
    virtual QCoro::Task<void> leave(QString callID, QString sessionID) = 0;
    // GET /calls/{id}; 404 is gone unless the room's active call is the same call.
    virtual QCoro::Task<CallLookup> lookupCall(QString callID, std::optional<QString> roomID) = 0;
};

std::shared_ptr<CallSpace> makeClientCallSpace(PallixClient* client);

} // namespace pallix
