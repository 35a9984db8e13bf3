#include "meetings/CallSpace.h"

#include "client/ApiError.h"
#include "client/ApiPath.h"
#include "client/PallixClient.h"
#include "model/ServerInfo.h"
#include "support/Cancellation.h"

namespace pallix {

namespace {

class ClientCallSpace final : public CallSpace {
public:
    explicit ClientCallSpace(PallixClient* client)
        : m_client(client) {}

    QCoro::Task<CallEnvelope> join(QString callID, nlohmann::json body) override {
        PallixClient* client = require();
        const QString path =
            apiPath(QStringList{QString::fromLatin1("calls"), callID, QString::fromLatin1("join")});
        auto request = client->post<CallEnvelope>(path, std::move(body));
        co_return co_await std::move(request);
    }

    QCoro::Task<IceServersResponse> iceServers() override {
        PallixClient* client = require();
        auto request = client->get<IceServersResponse>(QString::fromLatin1("/calls/ice-servers"));
        co_return co_await std::move(request);
    }

    QCoro::Task<std::optional<IceServersResponse>> refreshIceServers() override {
        PallixClient* client = require();
        auto request =
            client->get<std::optional<IceServersResponse>>(QString::fromLatin1("/calls/ice-servers"));
        co_return co_await std::move(request);
    }

    QCoro::Task<QString> socketToken() override {
        PallixClient* client = require();
        auto request = client->post<SocketTokenResponse>(QString::fromLatin1("/auth/socket-token"),
                                                         nlohmann::json::object());
        const SocketTokenResponse reply = co_await std::move(request);
        co_return reply.token;
    }

    QCoro::Task<void> leave(QString callID, QString sessionID) override {
        if (!m_client) {
            co_return;
        }
        try {
            const QString path =
                apiPath(QStringList{QString::fromLatin1("calls"), callID, QString::fromLatin1("leave")});
            nlohmann::json body;
            body["session_id"] = sessionID.toStdString();
            auto request = m_client->post(path, std::move(body));
            co_await std::move(request);
        } catch (...) {
        }
    }

    QCoro::Task<CallLookup> lookupCall(QString callID, std::optional<QString> roomID) override {
        if (!m_client) {
            co_return CallLookup::unknown();
        }
        QPointer<PallixClient> client = m_client;
        bool notFound = false;
        try {
            const QString path = apiPath(QStringList{QString::fromLatin1("calls"), callID});
            auto request = client->get<CallEnvelope>(path);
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
            const QString path =
                apiPath(QStringList{QString::fromLatin1("rooms"), *roomID, QString::fromLatin1("calls"),
                                    QString::fromLatin1("active")});
            auto request = client->get<OptionalCallEnvelope>(path);
            auto active = co_await std::move(request);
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
    QPointer<PallixClient> m_client;
};

} // namespace

std::shared_ptr<CallSpace> makeClientCallSpace(PallixClient* client) {
    return std::make_shared<ClientCallSpace>(client);
}

} // namespace pallix
