#pragma once

#include "model/SyncEvent.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace pallix {

// Ends a websocket of `owner` for good: none of its signals reach the owner any more, the Space is
// told the client is going away, and the pointer is cleared (the object goes at the next turn).
void closeTransport(QPointer<QWebSocket>& transport, QObject* owner);

// The realtime connection of the active Space: one websocket speaking Phoenix Channels, the user's
// channel joined with the sync cursor, the open room's channel for typing notices, heartbeats, and
// reconnection with growing delays until stop().
class PallixSocket : public QObject {
    Q_OBJECT
public:
    struct Timing {
        qint64 heartbeatMs = 25'000;
        qint64 joinTimeoutMs = 15'000; // also when the first heartbeat is due
        QList<qint64> retryDelaysMs{1'000, 2'000, 4'000, 8'000, 16'000, 30'000};
    };

    // Asked once for every connection attempt.
    struct Credentials {
        QString token;
        qint64 since = 0;
    };
    using CredentialsFunction = std::function<QCoro::Task<Credentials>()>;

    PallixSocket(QUrl serverURL, QString userID, CredentialsFunction credentials, Timing timing,
                 Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~PallixSocket() override;

    std::function<void(const SyncEvent&)> onEvent;
    std::function<void()> onMissed;
    std::function<void(bool)> onConnectionChange;

    void start();
    // Ends the socket for good; no callback is called afterwards.
    void stop();
    void watchRoom(const std::optional<QString>& roomID);
    // True when a typing notice was queued for writing.
    bool sendTyping(const QString& roomID, bool isTyping);

    // The websocket address for a Space address and a socket token.
    static QUrl socketURL(const QUrl& serverURL, const QString& token);

    bool isJoined() const { return m_joined; }
    bool isRoomJoined() const { return m_roomJoined; }
    std::optional<QString> watchedRoomID() const { return m_watchedRoomID; }
    bool isStopped() const { return m_stopped; }

private:
    static QCoro::Task<void> connectAttempt(QPointer<PallixSocket> self, int attempt);
    void beginAttempt();
    bool openTransport(const Credentials& credentials);
    void sendUserJoin(QWebSocket* transport);
    void watchdogDue(QPointer<QWebSocket> transport);
    void teardown();
    void handleMessage(QWebSocket* transport, const QByteArray& bytes);
    QString takeRef();
    void writeLater(QWebSocket* transport, QByteArray frame, std::optional<QString> onlyWhileWatching);
    void joinRoomChannel(const QString& roomID);
    void leaveRoomChannel(const QString& roomID);
    // Ends the current attempt from the event loop, never from inside the transport's signal.
    void endAttempt();
    void finishAttempt(int attempt);

    QUrl m_serverURL;
    QString m_userID;
    CredentialsFunction m_credentials;
    Timing m_timing;
    Clock& m_clock;

    // Every wait is a timer the socket owns, so a stopped or destroyed socket leaves nothing suspended.
    ClockTimer m_retryTimer;
    ClockTimer m_watchdogTimer; // the join timeout, then each heartbeat
    QPointer<QWebSocket> m_transport;
    // Counts connection attempts; an attempt's late credentials or end is ignored once it changed.
    int m_attempt = 0;
    qint64 m_since = 0;
    bool m_started = false;
    bool m_joined = false;
    bool m_roomJoined = false;
    std::optional<QString> m_watchedRoomID;
    std::optional<QString> m_pendingHeartbeat;
    qint64 m_nextRef = 2;
    qint64 m_failedAttempts = 0;
    bool m_stopped = false;
};

} // namespace pallix
