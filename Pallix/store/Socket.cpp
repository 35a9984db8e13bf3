#include "store/Socket.h"

#include "store/PhoenixFrame.h"

#include <QCoreApplication>
#include <QUrlQuery>
#include <QWebSocket>

#include <coroutine>

namespace pallix {

// A one-shot event that one coroutine can wait for; firing resumes it from the event loop, never
// from inside whoever fired it.
struct PallixSocket::Latch {
    bool fired = false;
    std::coroutine_handle<> waiter;

    void fire() {
        if (fired) {
            return;
        }
        fired = true;
        if (waiter) {
            auto handle = std::exchange(waiter, {});
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

namespace {

template <class L> struct LatchAwaiter {
    std::shared_ptr<L> latch;
    bool await_ready() const noexcept { return latch->fired; }
    void await_suspend(std::coroutine_handle<> handle) { latch->waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace

PallixSocket::PallixSocket(QUrl serverURL, QString userID, CredentialsFunction credentials, Timing timing,
                           Clock& clock, QObject* parent)
    : QObject(parent)
    , m_serverURL(std::move(serverURL))
    , m_userID(std::move(userID))
    , m_credentials(std::move(credentials))
    , m_timing(std::move(timing))
    , m_clock(clock) {}

PallixSocket::~PallixSocket() {
    onEvent = nullptr;
    onMissed = nullptr;
    onConnectionChange = nullptr;
    m_stopped = true;
    if (m_connection) {
        m_connection->cancel();
    }
    teardown();
}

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
    query.addQueryItem(QStringLiteral("token"), QString(token).replace(u'%', QStringLiteral("%25")));
    url.setQuery(query);
    return url;
}

void PallixSocket::start() {
    if (m_connection || m_stopped) {
        return;
    }
    m_connection = std::make_unique<CancelSource>();
    detach(runConnection(QPointer<PallixSocket>(this), m_connection->token()), "realtime connection");
}

void PallixSocket::stop() {
    m_stopped = true;
    if (m_connection) {
        m_connection->cancel();
        m_connection.reset();
    }
    teardown();
    if (auto callback = std::exchange(onConnectionChange, nullptr)) {
        callback(false);
    }
    onEvent = nullptr;
    onMissed = nullptr;
    onConnectionChange = nullptr;
}

QCoro::Task<void> PallixSocket::runConnection(QPointer<PallixSocket> self, CancelToken token) {
    Clock* clock = &self->m_clock;
    while (self && !token.isCancelled()) {
        try {
            const Credentials credentials = co_await self->m_credentials();
            if (self && !token.isCancelled() && !credentials.token.isEmpty() &&
                self->openTransport(credentials)) {
                LatchAwaiter<Latch> opened{self->m_opened};
                co_await opened;
                if (self && !token.isCancelled() && self->m_transport &&
                    self->m_transport->state() == QAbstractSocket::ConnectedState &&
                    self->m_transport->sendTextMessage(
                        QString::fromUtf8(phoenix::userJoin(self->m_userID, credentials.since))) > 0) {
                    LatchAwaiter<Latch> ended{self->m_attemptEnded};
                    co_await ended;
                }
            }
        } catch (...) {
            // Every failure of an attempt (credentials included) is retried the same way.
        }
        if (!self) {
            co_return;
        }
        self->teardown();
        if (token.isCancelled()) {
            co_return;
        }
        if (self->onConnectionChange) {
            self->onConnectionChange(false);
        }
        if (!self || token.isCancelled()) {
            co_return;
        }
        const QList<qint64> delays =
            self->m_timing.retryDelaysMs.isEmpty() ? QList<qint64>{1'000} : self->m_timing.retryDelaysMs;
        const qint64 last = delays.size() - 1;
        const qint64 delay = delays[std::min(last, self->m_failedAttempts)];
        self->m_failedAttempts = std::min(last, self->m_failedAttempts + 1);
        try {
            co_await sleepFor(*clock, delay, token);
        } catch (const CancellationError&) {
            co_return;
        }
    }
}

bool PallixSocket::openTransport(const Credentials& credentials) {
    const QUrl url = socketURL(m_serverURL, credentials.token);
    if (!url.isValid()) {
        return false;
    }
    auto* transport = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_transport = transport;
    m_opened = std::make_shared<Latch>();
    m_attemptEnded = std::make_shared<Latch>();
    m_joined = false;
    m_roomJoined = false;
    m_pendingHeartbeat.reset();
    m_nextRef = 2;

    if (m_connection) {
        std::weak_ptr<Latch> opened = m_opened;
        std::weak_ptr<Latch> ended = m_attemptEnded;
        m_connection->token().onCancel([opened, ended]() {
            if (auto latch = opened.lock()) {
                latch->fire();
            }
            if (auto latch = ended.lock()) {
                latch->fire();
            }
        });
    }
    connect(transport, &QWebSocket::connected, this, [this, transport]() {
        if (transport == m_transport) {
            m_opened->fire();
        }
    });
    connect(transport, &QWebSocket::disconnected, this, [this, transport]() {
        if (transport == m_transport) {
            m_opened->fire();
            m_attemptEnded->fire();
        }
    });
    connect(transport, &QWebSocket::textMessageReceived, this,
            [this, transport](const QString& text) { handleMessage(transport, text.toUtf8()); });
    connect(transport, &QWebSocket::binaryMessageReceived, this,
            [this, transport](const QByteArray& data) { handleMessage(transport, data); });

    transport->open(url);
    m_watchdog = std::make_unique<CancelSource>();
    detach(runWatchdog(QPointer<PallixSocket>(this), QPointer<QWebSocket>(transport), m_watchdog->token()),
           "realtime watchdog");
    return true;
}

QCoro::Task<void> PallixSocket::runWatchdog(QPointer<PallixSocket> self, QPointer<QWebSocket> transport,
                                            CancelToken token) {
    Clock* clock = &self->m_clock;
    try {
        co_await sleepFor(*clock, self->m_timing.joinTimeoutMs, token);
        if (!self || !transport || self->m_transport != transport) {
            co_return;
        }
        if (!self->m_joined) {
            transport->close(QWebSocketProtocol::CloseCodeGoingAway);
            co_return;
        }
        while (!token.isCancelled()) {
            if (self->m_pendingHeartbeat) {
                // The previous heartbeat went unanswered: the connection is dead.
                transport->close(QWebSocketProtocol::CloseCodeGoingAway);
                co_return;
            }
            const QString ref = self->takeRef();
            self->m_pendingHeartbeat = ref;
            QMetaObject::invokeMethod(
                self.data(),
                [self, transport, ref, token]() {
                    if (!self || !transport) {
                        return;
                    }
                    if (transport->sendTextMessage(QString::fromUtf8(phoenix::heartbeat(ref))) <= 0 &&
                        !token.isCancelled()) {
                        transport->close(QWebSocketProtocol::CloseCodeGoingAway);
                    }
                },
                Qt::QueuedConnection);
            co_await sleepFor(*clock, self->m_timing.heartbeatMs, token);
            if (!self || !transport) {
                co_return;
            }
        }
    } catch (const CancellationError&) {
    }
}

void closeTransport(QPointer<QWebSocket>& transport, QObject* owner) {
    if (QWebSocket* socket = transport) {
        transport = nullptr;
        socket->disconnect(owner);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        socket->deleteLater();
    }
}

void PallixSocket::teardown() {
    if (m_watchdog) {
        m_watchdog->cancel();
        m_watchdog.reset();
    }
    closeTransport(m_transport, this);
    if (m_opened) {
        m_opened->fire();
    }
    if (m_attemptEnded) {
        m_attemptEnded->fire();
    }
    m_joined = false;
    m_pendingHeartbeat.reset();
}

void PallixSocket::endAttempt() {
    if (m_attemptEnded) {
        m_attemptEnded->fire();
    }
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
        if (m_joined) {
            break;
        }
        m_joined = true;
        m_failedAttempts = 0;
        QPointer<PallixSocket> self(this);
        if (onConnectionChange) {
            onConnectionChange(true);
        }
        if (!self || m_stopped) {
            return;
        }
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
            onEvent(*outcome->event);
        }
        break;
    }
}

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
    writeLater(m_transport, phoenix::roomLeave(ref, roomID), std::nullopt);
}

void PallixSocket::watchRoom(const std::optional<QString>& roomID) {
    if (roomID == m_watchedRoomID) {
        return;
    }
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
    if (!m_transport) {
        return false;
    }
    const QString ref = takeRef();
    writeLater(m_transport, phoenix::typing(ref, roomID, isTyping), std::nullopt);
    return true;
}

} // namespace pallix
