#pragma once

// What the media session needs of a call's signalling channel. The Space's websocket channel
// implements it in production; tests may relay between sessions in memory.

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace pallix {

// A screen share announced in the call.
struct CallShareState {
    QString userID;
    std::optional<QString> streamID;
    std::optional<QString> source;
    bool audio = false;
    bool operator==(const CallShareState&) const = default;
};

enum class CallShareReply { ok, conflict, refused };

// The error of the call channel, also raised by the session's own connection code.
class MediaChannelError : public std::runtime_error {
public:
    enum class Kind { refused, closed, timedOut, peerUnavailable };
    explicit MediaChannelError(Kind kind, QString reason = {});
    Kind kind() const noexcept { return m_kind; }
    QString reason() const { return m_reason; }
    // What the user reads.
    QString description() const;

private:
    Kind m_kind;
    QString m_reason;
};

class CallChannel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the connection and joins the call; throws MediaChannelError (or the token's failure).
    virtual QCoro::Task<void> connect() = 0;
    // For good: no reconnect afterwards; waiting share requests are answered refused.
    virtual void close() = 0;
    // Joined with an open connection.
    virtual bool isJoined() const = 0;

    virtual void sendSignal(const QString& targetUserID, const QString& kind,
                            const nlohmann::json& payload) = 0;
    virtual void sendMedia(bool audioMuted, bool videoEnabled) = 0;
    virtual QCoro::Task<CallShareReply> sendShare(QString action, std::optional<QString> source, bool audio,
                                                  bool takeover, std::optional<QString> streamID) = 0;

    // Set by the session; called on the GUI thread, one at a time, in arrival order.
    std::function<void(QString fromUser, std::optional<QString> fromSession, QString kind,
                       nlohmann::json payload)>
        onSignal;
    std::function<void(QString userID, bool audioMuted, bool videoEnabled)> onMedia;
    std::function<void(std::optional<CallShareState> state, QString reason)> onShare;
    std::function<void()> onDisconnected;
    std::function<void()> onReconnected;
    std::function<void(std::optional<QString> deviceKind)> onReplaced;
    std::function<void(QString reason)> onRefused;
};

} // namespace pallix
