#pragma once

#include "support/Clock.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace pallix {

// Why a join reply refuses: the error code of its response, else its reason, else "refused".
// Nothing when the payload is empty or its status is not the text "error".
std::optional<QString> replyRefusalReason(const QJsonObject& payload);

// Seconds before reconnection attempt n: 1, 2, 4, 8, then 15.
int reconnectDelay(int attempt);

// The failure of a call channel (and of a media session's peers, peerUnavailable).
class CallChannelError : public std::exception {
public:
    enum class Kind { refused, closed, timedOut, peerUnavailable };

    explicit CallChannelError(Kind kind, QString reason = {})
        : m_kind(kind)
        , m_reason(std::move(reason)) {}

    Kind kind() const { return m_kind; }
    // The Space's reason of a refusal.
    const QString& reason() const { return m_reason; }
    // The sentence shown to the user.
    QString description() const;
    const char* what() const noexcept override { return "call channel error"; }

private:
    Kind m_kind;
    QString m_reason;
};

// The signalling link of one meeting: a websocket of its own speaking Phoenix Channels (v2) on the
// topic "call:<id>". Joins with the session id, keeps a heartbeat, hands incoming events to its
// callbacks and reconnects by itself after a drop until it is closed or refused. The payloads are
// carried, never read.
class CallChannelSocket : public QObject {
    Q_OBJECT
public:
    enum class ShareReply { ok, conflict, refused };

    struct ShareState {
        QString userID;
        std::optional<QString> streamID;
        std::optional<QString> source;
        bool audio = false;

        friend bool operator==(const ShareState&, const ShareState&) = default;
    };

    using TokenFunction = std::function<QCoro::Task<QString>()>;
    using SignalHandler = std::function<void(QString fromUserID, std::optional<QString> fromSessionID,
                                             QString kind, QJsonObject payload)>;

    static constexpr qint64 joinTimeoutMs = 15'000;
    static constexpr qint64 heartbeatIntervalMs = 25'000;
    static constexpr qint64 shareTimeoutMs = 10'000;

    CallChannelSocket(QUrl serverURL, QString callID, QString sessionID, TokenFunction token,
                      SignalHandler onSignal, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~CallChannelSocket() override;

    std::function<void(QString userID, bool audioMuted, bool videoEnabled)> onMedia;
    std::function<void(std::optional<ShareState> state, QString reason)> onShare;
    std::function<void()> onDisconnected;
    std::function<void()> onReconnected;
    std::function<void(std::optional<QString> deviceKind)> onReplaced;
    std::function<void(QString reason)> onRefused;

    // The websocket address for a Space address and a socket token.
    static std::optional<QUrl> socketURL(const QUrl& serverURL, const QString& token);

    QString topic() const { return QStringLiteral("call:") + m_callID; }
    bool isJoined() const { return m_joined; }
    bool isClosing() const { return m_closing; }

    // Opens a connection, joins and starts the heartbeat; returns once the Space accepted the join.
    // Throws what the token function throws, or CallChannelError.
    QCoro::Task<void> connect();
    void sendSignal(const QString& targetUserID, const QString& kind, const QJsonObject& payload);
    void sendMedia(bool audioMuted, bool videoEnabled);
    QCoro::Task<ShareReply> sendShare(QString action, std::optional<QString> source, bool audio,
                                      bool takeover, std::optional<QString> streamID);
    // Closes the channel for good.
    void close();

private:
    // Drives the frame handler without a connection (the fuzz targets).
    friend struct CallChannelFrameProbe;

    struct JoinWait;
    struct ShareWaiter;

    QCoro::Task<void> connectOnce();
    QString takeRef() { return QString::number(m_nextRef++); }
    void writeFrame(QWebSocket* socket, const QJsonValue& joinRef, const QString& ref, const QString& topic,
                    const QString& event, const QJsonObject& payload);
    void handleFrame(QWebSocket* socket, const QByteArray& bytes);
    void handleDisconnect(QWebSocket* socket);
    void teardown();
    void startHeartbeat(QWebSocket* socket);
    void heartbeatDue(QWebSocket* socket);
    void scheduleReconnect();
    static QCoro::Task<void> reconnectLoop(QPointer<CallChannelSocket> self, CancelToken token);
    void settleJoin();

    QUrl m_serverURL;
    QString m_callID;
    QString m_sessionID;
    TokenFunction m_token;
    SignalHandler m_onSignal;
    Clock* m_clock;

    bool m_closing = false;
    QPointer<QWebSocket> m_transport;
    bool m_joined = false;
    std::optional<QString> m_joinRefusal;
    qint64 m_nextRef = 2;
    ClockTimer m_heartbeat;
    std::shared_ptr<CancelSource> m_reconnect;
    std::optional<QString> m_pendingHeartbeat;
    QHash<QString, std::shared_ptr<ShareWaiter>> m_pendingReplies;
    std::shared_ptr<JoinWait> m_joinWait;
};

} // namespace pallix
