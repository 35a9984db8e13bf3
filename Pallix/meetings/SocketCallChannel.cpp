/*
 * Adapts a CallChannelSocket to the CallChannel interface: operations are forwarded to the socket,
 * and socket events are passed on to the handlers set on this object, with payloads, share states
 * and share replies converted on the way. A handler is looked up when its event arrives, so it may
 * be set after construction, and an event without a handler is dropped. Once the socket is gone,
 * connect() throws, sendShare() answers refused, isJoined() is false and the remaining operations
 * do nothing.
 */
#include "meetings/SocketCallChannel.h"

#include <QJsonDocument>

namespace pallix {

namespace {

// The payloads pass through untouched; only their in-memory form differs.
QJsonObject toQt(const nlohmann::json& value) {
    // Goes by way of JSON text. object() is empty for anything that is not an object, so a bare 5
    // or an array would be sent as {}.
    return QJsonDocument::fromJson(QByteArray::fromStdString(value.dump())).object();
}

nlohmann::json fromQt(const QJsonObject& value) {
    // With exceptions turned off, text that does not parse yields a discarded value instead of
    // throwing inside the socket's callback.
    return nlohmann::json::parse(QJsonDocument(value).toJson(QJsonDocument::Compact).toStdString(), nullptr,
                                 false);
}

std::optional<CallShareState> fromQt(const std::optional<CallChannelSocket::ShareState>& state) {
    if (!state) {
        return std::nullopt;
    }
    return CallShareState{state->userID, state->streamID, state->source, state->audio};
}

} // namespace

SocketCallChannel::SocketCallChannel(QUrl serverURL, QString callID, QString sessionID,
                                     CallChannelSocket::TokenFunction token, QObject* parent)
    : CallChannel(parent) {
    // The callbacks hold a QPointer rather than this, so one that runs after the channel is
    // destroyed finds null and returns.
    QPointer<SocketCallChannel> self(this);
    m_socket = new CallChannelSocket(
        std::move(serverURL), std::move(callID), std::move(sessionID), std::move(token),
        [self](QString from, std::optional<QString> session, QString kind, QJsonObject payload) {
            if (self && self->onSignal) {
                self->onSignal(from, session, kind, fromQt(payload));
            }
        },
        Clock::system(), this);
    m_socket->onMedia = [self](QString user, bool audioMuted, bool videoEnabled) {
        if (self && self->onMedia) {
            self->onMedia(user, audioMuted, videoEnabled);
        }
    };
    m_socket->onShare = [self](std::optional<CallChannelSocket::ShareState> state, QString reason) {
        if (self && self->onShare) {
            self->onShare(fromQt(state), reason);
        }
    };
    m_socket->onDisconnected = [self] {
        if (self && self->onDisconnected) {
            self->onDisconnected();
        }
    };
    m_socket->onReconnected = [self] {
        if (self && self->onReconnected) {
            self->onReconnected();
        }
    };
    m_socket->onReplaced = [self](std::optional<QString> deviceKind) {
        if (self && self->onReplaced) {
            self->onReplaced(deviceKind);
        }
    };
    m_socket->onRefused = [self](QString reason) {
        if (self && self->onRefused) {
            self->onRefused(reason);
        }
    };
}

// The handlers still exist here and self is not yet null, so a callback made from within close()
// still reaches its handler.
SocketCallChannel::~SocketCallChannel() {
    if (m_socket) {
        m_socket->close();
    }
}

QCoro::Task<void> SocketCallChannel::connect() {
    QPointer<CallChannelSocket> socket = m_socket;
    if (!socket) {
        // Inside a coroutine the exception is kept in the task, so the caller meets it at co_await
        // and not at the call.
        throw CallChannelError(CallChannelError::Kind::closed);
    }
    auto pending = socket->connect();
    // No member is touched after this point, so resuming does not need the channel itself to be
    // still alive.
    co_await std::move(pending);
}

void SocketCallChannel::close() {
    if (m_socket) {
        m_socket->close();
    }
}

bool SocketCallChannel::isJoined() const {
    return m_socket && m_socket->isJoined();
}

void SocketCallChannel::sendSignal(const QString& targetUserID, const QString& kind,
                                   const nlohmann::json& payload) {
    if (m_socket) {
        m_socket->sendSignal(targetUserID, kind, toQt(payload));
    }
}

void SocketCallChannel::sendMedia(bool audioMuted, bool videoEnabled) {
    if (m_socket) {
        m_socket->sendMedia(audioMuted, videoEnabled);
    }
}

QCoro::Task<CallShareReply> SocketCallChannel::sendShare(QString action, std::optional<QString> source,
                                                         bool audio, bool takeover,
                                                         std::optional<QString> streamID) {
    QPointer<CallChannelSocket> socket = m_socket;
    if (!socket) {
        co_return CallShareReply::refused;
    }
    auto pending =
        socket->sendShare(std::move(action), std::move(source), audio, takeover, std::move(streamID));
    const auto reply = co_await std::move(pending);
    switch (reply) {
    case CallChannelSocket::ShareReply::ok:
        co_return CallShareReply::ok;
    case CallChannelSocket::ShareReply::conflict:
        co_return CallShareReply::conflict;
    // Every reply other than ok and conflict ends as refused, including a value added to the
    // socket's enum later.
    default:
        co_return CallShareReply::refused;
    }
}

} // namespace pallix
