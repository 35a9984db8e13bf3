/*
 * Keeps one websocket connection alive through numbered attempts. Each attempt fetches
 * credentials, opens a transport, joins the user's channel and then sends heartbeats; when it
 * ends, finishAttempt() tears it down and a timer begins the next. Late results are recognised by
 * comparing the attempt number or the transport pointer with the current one, so each asynchronous
 * step must make that comparison before it acts. Frames are written and attempts ended through
 * queued calls, outside the transport's signals. Callbacks may stop or destroy the socket, which
 * is why a QPointer is tested after the connection callback wherever work follows it.
 */
#include "store/Socket.h"

#include "store/PhoenixFrame.h"

#include <QCoreApplication>
#include <QUrlQuery>
#include <QWebSocket>

namespace pallix {

// The clock is kept by reference and must outlive the socket. No connection is made before
// start().
PallixSocket::PallixSocket(QUrl serverURL, QString userID, CredentialsFunction credentials, Timing timing,
                           Clock& clock, QObject* parent)
    : QObject(parent)
    , m_serverURL(std::move(serverURL))
    , m_userID(std::move(userID))
    , m_credentials(std::move(credentials))
    , m_timing(std::move(timing))
    , m_clock(clock)
    , m_retryTimer(clock)
    , m_watchdogTimer(clock) {}

// Clears the callbacks first and, unlike stop(), reports no lost connection: the owner may itself
// be going away.
PallixSocket::~PallixSocket() {
    onEvent = nullptr;
    onMissed = nullptr;
    onConnectionChange = nullptr;
    m_stopped = true;
    ++m_attempt;
    m_retryTimer.stop();
    teardown();
}

// Slashes at both ends of the server's path are trimmed before joining, so "/team/" gives
// "/team/socket/v1/websocket" and an empty path gives "/socket/v1/websocket". Only "http" maps to
// "ws"; other schemes become "wss".
QUrl PallixSocket::socketURL(const QUrl& serverURL, const QString& token) {
    QUrl url(serverURL);
    url.setScheme(serverURL.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
    QString path = serverURL.path();
    while (path.startsWith(u'/')) {
        path.remove(0, 1);
    }
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    url.setPath(path.isEmpty() ? QStringLiteral("/socket/v1/websocket")
                               : QStringLiteral("/") + path + QStringLiteral("/socket/v1/websocket"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("2.0.0"));
    // QUrlQuery takes a percent sequence as already encoded. Escaping the sign first turns "a%2Fb"
    // into "a%252Fb", which the server decodes back to the original token.
    query.addQueryItem(QStringLiteral("token"), QString(token).replace(u'%', QStringLiteral("%25")));
    url.setQuery(query);
    return url;
}

void PallixSocket::start() {
    if (m_started || m_stopped) {
        return;
    }
    m_started = true;
    beginAttempt();
}

// Reports a final false even if no join ever succeeded. The callback is moved out before it runs,
// so a stop() called from inside it, or a later one, does not report again.
void PallixSocket::stop() {
    m_stopped = true;
    ++m_attempt;
    m_retryTimer.stop();
    teardown();
    if (auto callback = std::exchange(onConnectionChange, nullptr)) {
        callback(false);
    }
    onEvent = nullptr;
    onMissed = nullptr;
    onConnectionChange = nullptr;
}

void PallixSocket::beginAttempt() {
    // Raising the number outdates an earlier attempt still waiting for its credentials.
    detach(connectAttempt(QPointer<PallixSocket>(this), ++m_attempt), "realtime connection");
}

// Static, with a guarded pointer, because the socket can be destroyed while the credentials are
// awaited; after that wait, current() must hold before self is used.
QCoro::Task<void> PallixSocket::connectAttempt(QPointer<PallixSocket> self, int attempt) {
    auto current = [&] { return self && !self->m_stopped && self->m_attempt == attempt; };
    std::optional<Credentials> credentials;
    try {
        credentials = co_await self->m_credentials();
    } catch (...) {
        // Every failure of an attempt (credentials included) is retried the same way.
    }
    if (!current()) {
        co_return;
    }
    if (!credentials || credentials->token.isEmpty() || !self->openTransport(*credentials)) {
        self->finishAttempt(attempt);
    }
}

// Returns false only for an invalid address; whether the connection succeeds shows later through
// the signals or the watchdog. State of the previous connection is reset here, and references
// restart at 2 because the user's join takes "1".
bool PallixSocket::openTransport(const Credentials& credentials) {
    const QUrl url = socketURL(m_serverURL, credentials.token);
    if (!url.isValid()) {
        return false;
    }
    auto* transport = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_transport = transport;
    m_since = credentials.since;
    m_joined = false;
    m_roomJoined = false;
    m_pendingHeartbeat.reset();
    m_nextRef = 2;

    connect(transport, &QWebSocket::connected, this, [this, transport]() {
        if (transport == m_transport) {
            sendUserJoin(transport);
        }
    });
    connect(transport, &QWebSocket::disconnected, this, [this, transport]() {
        if (transport == m_transport) {
            endAttempt();
        }
    });
    connect(transport, &QWebSocket::textMessageReceived, this,
            [this, transport](const QString& text) { handleMessage(transport, text.toUtf8()); });
    connect(transport, &QWebSocket::binaryMessageReceived, this,
            [this, transport](const QByteArray& data) { handleMessage(transport, data); });

    transport->open(url);
    // The same timer first limits the wait for the join and later paces the heartbeats.
    m_watchdogTimer.start(m_timing.joinTimeoutMs,
                          [this, guarded = QPointer<QWebSocket>(transport)]() { watchdogDue(guarded); });
    return true;
}

void PallixSocket::sendUserJoin(QWebSocket* transport) {
    // Sent from the event loop, like every other frame, never inside the transport's signal.
    QPointer<PallixSocket> self(this);
    QPointer<QWebSocket> target(transport);
    QMetaObject::invokeMethod(
        this,
        [self, target]() {
            if (!self || !target || self->m_transport != target) {
                return;
            }
            // A failed write ends the attempt at once instead of waiting for the join timeout.
            if (target->state() != QAbstractSocket::ConnectedState ||
                target->sendTextMessage(
                    QString::fromUtf8(phoenix::userJoin(self->m_userID, self->m_since))) <= 0) {
                self->endAttempt();
            }
        },
        Qt::QueuedConnection);
}

// With the default timing, a joined connection sends its first heartbeat 15 s after opening. At 40
// s the watchdog looks again: if the answer has come it sends the next one, otherwise it closes
// the transport, whose disconnected signal leads to endAttempt().
void PallixSocket::watchdogDue(QPointer<QWebSocket> transport) {
    if (!transport || m_transport != transport) {
        return;
    }
    if (!m_joined || m_pendingHeartbeat) {
        // No join answer in time, or the previous heartbeat went unanswered: the connection is dead.
        transport->close(QWebSocketProtocol::CloseCodeGoingAway);
        return;
    }
    const QString ref = takeRef();
    // Set before the write is queued, so that the reply finds its reference in the frame context.
    m_pendingHeartbeat = ref;
    QPointer<PallixSocket> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, transport, ref]() {
            if (!self || !transport || self->m_transport != transport) {
                return;
            }
            if (transport->sendTextMessage(QString::fromUtf8(phoenix::heartbeat(ref))) <= 0) {
                transport->close(QWebSocketProtocol::CloseCodeGoingAway);
            }
        },
        Qt::QueuedConnection);
    m_watchdogTimer.start(m_timing.heartbeatMs, [this, transport]() { watchdogDue(transport); });
}

// The pointer is cleared and the signals are cut before close(), since a disconnected signal from
// closing would otherwise end the attempt a second time. Deletion is deferred because the call may
// come from the websocket's own signal.
void closeTransport(QPointer<QWebSocket>& transport, QObject* owner) {
    if (QWebSocket* socket = transport) {
        transport = nullptr;
        socket->disconnect(owner);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        socket->deleteLater();
    }
}

void PallixSocket::teardown() {
    m_watchdogTimer.stop();
    closeTransport(m_transport, this);
    m_joined = false;
    m_pendingHeartbeat.reset();
}

void PallixSocket::endAttempt() {
    // The number is captured now, so a queued end cannot hit an attempt begun in the meantime.
    const int attempt = m_attempt;
    QMetaObject::invokeMethod(
        this, [this, attempt]() { finishAttempt(attempt); }, Qt::QueuedConnection);
}

// Reports false after each failed attempt, also when the connection had never been up.
void PallixSocket::finishAttempt(int attempt) {
    if (m_stopped || attempt != m_attempt) {
        return;
    }
    ++m_attempt; // a second end of the same attempt is ignored
    teardown();
    QPointer<PallixSocket> self(this);
    if (onConnectionChange) {
        onConnectionChange(false);
    }
    // The callback may have stopped or destroyed the socket; a retry must not be scheduled then.
    if (!self || m_stopped) {
        return;
    }
    const QList<qint64> delays =
        m_timing.retryDelaysMs.isEmpty() ? QList<qint64>{1'000} : m_timing.retryDelaysMs;
    const qint64 last = delays.size() - 1;
    // The index stops at the last entry: the default delays run 1, 2, 4, 8, 16 and 30 s, then stay
    // at 30 s. An empty list acts as a single delay of 1 s.
    const qint64 delay = delays[std::min(last, m_failedAttempts)];
    m_failedAttempts = std::min(last, m_failedAttempts + 1);
    m_retryTimer.start(delay, [this]() { beginAttempt(); });
}

QString PallixSocket::takeRef() {
    return QString::number(m_nextRef++);
}

void PallixSocket::handleMessage(QWebSocket* transport, const QByteArray& bytes) {
    if (transport != m_transport || m_stopped) {
        return;
    }
    using Kind = phoenix::FrameOutcome::Kind;
    const auto outcome = phoenix::readFrame(
        bytes, phoenix::FrameContext{m_userID, m_watchedRoomID, m_pendingHeartbeat, m_joined});
    if (!outcome) {
        return;
    }
    switch (outcome->kind) {
    case Kind::roomChannelLost:
        // The connection itself stays up. Typing notices are refused until the room is joined
        // again, after a reconnection or a change of the watched room.
        m_roomJoined = false;
        break;
    case Kind::userChannelLost:
    case Kind::userJoinRefused:
        endAttempt();
        break;
    case Kind::heartbeatAcknowledged:
        m_pendingHeartbeat.reset();
        break;
    case Kind::roomJoined:
        m_roomJoined = true;
        break;
    case Kind::userJoinAccepted: {
        // A repeated acceptance is ignored, so that the connection is reported and the room joined
        // once per connection.
        if (m_joined) {
            break;
        }
        m_joined = true;
        // Only an accepted join resets the delays; a connection that opens but is refused keeps
        // backing off.
        m_failedAttempts = 0;
        QPointer<PallixSocket> self(this);
        if (onConnectionChange) {
            onConnectionChange(true);
        }
        if (!self || m_stopped) {
            return;
        }
        // A room chosen before the join was only remembered by watchRoom(); its channel is joined
        // now.
        if (m_watchedRoomID && m_transport) {
            joinRoomChannel(*m_watchedRoomID);
        }
        if (outcome->missed.value_or(0) >= 1 && onMissed) {
            onMissed();
        }
        break;
    }
    case Kind::event:
        if (onEvent) {
            // readFrame() fills the event whenever it returns this kind, so the dereference holds.
            onEvent(*outcome->event);
        }
        break;
    }
}

// The frame goes out in a later turn, when things may have changed. If room A and then B are
// watched within one turn, the queued join of A is dropped because B is now watched, while frames
// without a room condition are still written.
void PallixSocket::writeLater(QWebSocket* transport, QByteArray frame,
                              std::optional<QString> onlyWhileWatching) {
    QPointer<PallixSocket> self(this);
    QPointer<QWebSocket> target(transport);
    QMetaObject::invokeMethod(
        this,
        [self, target, frame, onlyWhileWatching]() {
            if (!self || !target || self->m_transport != target) {
                return;
            }
            if (onlyWhileWatching && self->m_watchedRoomID != onlyWhileWatching) {
                return;
            }
            target->sendTextMessage(QString::fromUtf8(frame)); // a failed write leaves the room unjoined
        },
        Qt::QueuedConnection);
}

void PallixSocket::joinRoomChannel(const QString& roomID) {
    const QString ref = takeRef();
    writeLater(m_transport, phoenix::roomJoin(ref, roomID), roomID);
}

void PallixSocket::leaveRoomChannel(const QString& roomID) {
    m_roomJoined = false;
    const QString ref = takeRef();
    // No room condition here: by the time the frame is written, the watched room is already
    // another one or none.
    writeLater(m_transport, phoenix::roomLeave(ref, roomID), std::nullopt);
}

void PallixSocket::watchRoom(const std::optional<QString>& roomID) {
    if (roomID == m_watchedRoomID) {
        return;
    }
    // The old room is left before the new id replaces it, because leaveRoomChannel() needs the old
    // one.
    if (m_watchedRoomID && m_transport) {
        leaveRoomChannel(*m_watchedRoomID);
    }
    m_watchedRoomID = roomID;
    m_roomJoined = false;
    if (roomID && m_joined && m_transport) {
        joinRoomChannel(*roomID);
    }
}

bool PallixSocket::sendTyping(const QString& roomID, bool isTyping) {
    if (!m_roomJoined || !m_watchedRoomID || *m_watchedRoomID != roomID) {
        return false;
    }
    // m_roomJoined can outlast the transport: teardown() leaves it as it is and the next
    // openTransport() clears it.
    if (!m_transport) {
        return false;
    }
    const QString ref = takeRef();
    writeLater(m_transport, phoenix::typing(ref, roomID, isTyping), std::nullopt);
    return true;
}

} // namespace pallix
