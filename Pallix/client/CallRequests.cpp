// None of these is a coroutine: each builds its request and hands back the client's own task, and
// the initializer lists of the paths stay out of coroutine frames (GCC 12 destroys them twice).
#include "client/CallRequests.h"

namespace pallix::requests {

namespace {

// Shared by join, leave and decline. The ID is encoded by apiPath, and a blank one throws before a
// task exists, so the error reaches the caller at the call and not at the co_await.
QString callPath(const QString& callID, const QString& action) {
    return apiPath({QStringLiteral("calls"), callID, action});
}

} // namespace

QCoro::Task<CallEnvelope> call(PallixClient& client, const QString& callID) {
    return client.get<CallEnvelope>(apiPath({QStringLiteral("calls"), callID}));
}

// Asks by room rather than by call ID, for callers that do not yet know whether a call is running;
// hence an answer type of its own.
QCoro::Task<OptionalCallEnvelope> activeRoomCall(PallixClient& client, const QString& roomID) {
    return client.get<OptionalCallEnvelope>(
        apiPath({QStringLiteral("rooms"), roomID, QStringLiteral("calls"), QStringLiteral("active")}));
}

QCoro::Task<CallEnvelope> startCall(PallixClient& client, const QString& roomID, const QString& media,
                                    const QString& sessionID) {
    // The keys are assigned one at a time to a JSON object, and device_kind comes from the
    // program's own constant, so a caller chooses only the media and the session.
    nlohmann::json body = nlohmann::json::object();
    body["media"] = media.toStdString();
    body["session_id"] = sessionID.toStdString();
    body["device_kind"] = QString(DeviceKind::own).toStdString();
    return client.post<CallEnvelope>(apiPath({QStringLiteral("rooms"), roomID, QStringLiteral("calls")}),
                                     std::move(body));
}

// The body is passed on unchanged and unchecked, so the caller must have filled in everything that
// joining needs.
QCoro::Task<CallEnvelope> joinCall(PallixClient& client, const QString& callID, nlohmann::json body) {
    return client.post<CallEnvelope>(callPath(callID, QStringLiteral("join")), std::move(body));
}

QCoro::Task<void> leaveCall(PallixClient& client, const QString& callID, const QString& sessionID) {
    nlohmann::json body = nlohmann::json::object();
    body["session_id"] = sessionID.toStdString();
    return client.post(callPath(callID, QStringLiteral("leave")), std::move(body));
}

// Unlike leaveCall this names no session, and it sends an empty JSON object as its body.
QCoro::Task<void> declineCall(PallixClient& client, const QString& callID) {
    return client.post(callPath(callID, QStringLiteral("decline")), nlohmann::json::object());
}

QCoro::Task<IceServersResponse> iceServers(PallixClient& client) {
    return client.get<IceServersResponse>(QStringLiteral("/calls/ice-servers"));
}

// Sends the same GET as iceServers; only the answer type differs, which lets the caller keep its
// present list when nothing comes back.
QCoro::Task<std::optional<IceServersResponse>> refreshedIceServers(PallixClient& client) {
    return client.get<std::optional<IceServersResponse>>(QStringLiteral("/calls/ice-servers"));
}

} // namespace pallix::requests
