/*
 * Carries out the call requests of a session by passing them to PallixClient, and settles how
 * failures reach the caller. Joining, the ICE server requests and the socket token need a live
 * client: they throw CancellationError without one and let request errors through. Leaving
 * swallows errors, and a lookup turns them into a result. Callers get the class only as a
 * CallSpace, through makeClientCallSpace.
 */
#include "meetings/CallSpace.h"

#include "client/ApiError.h"
#include "client/CallRequests.h"
#include "client/PallixClient.h"
#include "client/SpaceRequests.h"
#include "model/ServerInfo.h"
#include "support/Cancellation.h"

namespace pallix {

namespace {

class ClientCallSpace final : public CallSpace {
public:
    explicit ClientCallSpace(std::shared_ptr<PallixClient> client)
        : m_owner(client)
        , m_client(client.get()) {}

    QCoro::Task<CallEnvelope> join(QString callID, nlohmann::json body) override {
        PallixClient* client = require();
        auto request = requests::joinCall(*client, callID, std::move(body));
        co_return co_await std::move(request);
    }

    QCoro::Task<IceServersResponse> iceServers() override {
        PallixClient* client = require();
        auto request = requests::iceServers(*client);
        co_return co_await std::move(request);
    }

    QCoro::Task<std::optional<IceServersResponse>> refreshIceServers() override {
        PallixClient* client = require();
        auto request = requests::refreshedIceServers(*client);
        co_return co_await std::move(request);
    }

    QCoro::Task<QString> socketToken() override {
        PallixClient* client = require();
        auto request = requests::socketToken(*client);
        const SocketTokenResponse reply = co_await std::move(request);
        co_return reply.token;
    }

    QCoro::Task<void> leave(QString callID, QString sessionID) override {
        // Leaving is best effort: without a client, or when the request fails, it simply ends, so
        // callers need no error handling for it.
        if (!m_client) {
            co_return;
        }
        try {
            auto request = requests::leaveCall(*m_client, callID, sessionID);
            co_await std::move(request);
        } catch (...) {
        }
    }

    // Reports gone only on evidence: the call request must answer 404, and the room, if one is
    // given, must not list the call as active. Other failures give unknown, so a network error is
    // not taken for the end of a call.
    QCoro::Task<CallLookup> lookupCall(QString callID, std::optional<QString> roomID) override {
        if (!m_client) {
            co_return CallLookup::unknown();
        }
        QPointer<PallixClient> client = m_client;
        bool notFound = false;
        try {
            auto request = requests::call(*client, callID);
            auto envelope = co_await std::move(request);
            co_return CallLookup::found(std::move(envelope.call));
        } catch (const PallixAPIError& error) {
            notFound = error.status == 404;
        } catch (...) {
        }
        if (!notFound) {
            co_return CallLookup::unknown();
        }
        if (!roomID || !client) {
            co_return CallLookup::gone();
        }
        try {
            auto request = requests::activeRoomCall(*client, *roomID);
            auto active = co_await std::move(request);
            // The room may have moved on: if "c1" was asked for and the active call is "c2", the
            // result is gone, not the other call.
            if (active.call && active.call->id == callID) {
                co_return CallLookup::found(std::move(*active.call));
            }
            co_return CallLookup::gone();
        } catch (...) {
            co_return CallLookup::unknown();
        }
    }

private:
    PallixClient* require() const {
        if (!m_client) {
            throw CancellationError();
        }
        return m_client;
    }
    std::shared_ptr<PallixClient> m_owner;
    QPointer<PallixClient> m_client;
};

} // namespace

std::shared_ptr<CallSpace> makeClientCallSpace(std::shared_ptr<PallixClient> client) {
    return std::make_shared<ClientCallSpace>(std::move(client));
}

} // namespace pallix
