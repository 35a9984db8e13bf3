/*
 * Declares the call channel that hands its operations to one CallChannelSocket, created in the
 * constructor, and translates between the two sets of types.
 */
#pragma once

// The media session's channel over the Space's call channel socket.

#include "meetings/CallChannel.h"
#include "meetings/CallChannelSocket.h"

#include <QPointer>

namespace pallix {

class SocketCallChannel final : public CallChannel {
    Q_OBJECT

public:
    SocketCallChannel(QUrl serverURL, QString callID, QString sessionID,
                      CallChannelSocket::TokenFunction token, QObject* parent = nullptr);
    ~SocketCallChannel() override;

    QCoro::Task<void> connect() override;
    void close() override;
    bool isJoined() const override;
    void sendSignal(const QString& targetUserID, const QString& kind, const nlohmann::json& payload) override;
    void sendMedia(bool audioMuted, bool videoEnabled) override;
    QCoro::Task<CallShareReply> sendShare(QString action, std::optional<QString> source, bool audio,
                                          bool takeover, std::optional<QString> streamID) override;

    // Can be null, so callers must test it.
    CallChannelSocket* socket() const { return m_socket; }

private:
    // Turns null by itself when the socket is destroyed, which is why the methods test it before
    // use.
    QPointer<CallChannelSocket> m_socket;
};

} // namespace pallix
