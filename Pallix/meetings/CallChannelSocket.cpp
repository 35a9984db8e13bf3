/*
 * Runs a meeting's signalling over a websocket as JSON array frames, with coroutines waiting for
 * the answers. connectOnce() fetches a token, opens a socket and sleeps on a JoinWait until
 * handleFrame() sees the join's reply. After that, the send methods write frames, and
 * handleFrame() routes replies to waiters by reference and events to the callbacks. m_transport
 * names the current socket, and signals from another socket are ignored. Every ending of a
 * connection goes through teardown(), which settles whoever still waits. A drop after a join
 * starts a chain of timed reconnect attempts, and a generation number lets close() cancel it.
 */
#include "meetings/CallChannelSocket.h"

#include "store/Socket.h"
#include "support/Async.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

#include <coroutine>

namespace pallix {

namespace {

constexpr int reconnectDelays[] = {1, 2, 4, 8, 15};

// A missing key, a null and a value of another type all give nothing. A number is not converted to
// text, while an empty text still counts as present.
std::optional<QString> textOf(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Only a real JSON boolean counts: 1 or "true" gives the fallback.
bool boolOr(const QJsonObject& object, const char* key, bool fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

// Resumes a suspended coroutine from the event loop, never from inside the caller's stack.
void resumeLater(std::coroutine_handle<> handle) {
    // Answers come in the middle of handleFrame() or teardown(). Resuming there would run the
    // waiting code, which may close or delete the channel, before those methods have finished.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace

std::optional<QString> replyRefusalReason(const QJsonObject& payload) {
    if (payload.isEmpty()) {
        return std::nullopt;
    }
    const QJsonValue status = payload.value(QLatin1String("status"));
    if (!status.isString() || status.toString() != QLatin1String("error")) {
        return std::nullopt;
    }
    const QJsonValue response = payload.value(QLatin1String("response"));
    // An error status without a response object is still a refusal, so it gets the generic reason
    // instead of nothing.
    if (!response.isObject()) {
        return QStringLiteral("refused");
    }
    const QJsonObject object = response.toObject();
    const QJsonValue error = object.value(QLatin1String("error"));
    // An error object without a text code falls through to the reason next to it. With code "a"
    // and reason "b" the result is "a"; with code 7 and reason "b" it is "b".
    if (error.isObject()) {
        if (const auto code = textOf(error.toObject(), "code")) {
            return code;
        }
    }
    if (const auto reason = textOf(object, "reason")) {
        return reason;
    }
    return QStringLiteral("refused");
}

int reconnectDelay(int attempt) {
    // Attempts count from 0 and the clamp keeps the index inside the table: attempt 0 waits 1
    // second, attempt 3 waits 8, and attempt 4 or 40 waits 15.
    return reconnectDelays[std::clamp(attempt, 0, 4)];
}

QString CallChannelError::description() const {
    if (m_kind == Kind::refused && m_reason == QLatin1String("ended")) {
        return QStringLiteral("This meeting has ended.");
    }
    return QStringLiteral("Could not connect to the meeting.");
}

// The wait of connect() for the join's answer; finished exactly once.
struct CallChannelSocket::JoinWait {
    // Also covers an answer that comes before the wait begins: await_ready() then sees done and
    // the coroutine does not suspend.
    bool done = false;
    std::exception_ptr error;
    std::coroutine_handle<> handle;

    void finish(std::exception_ptr failure) {
        if (done) {
            return;
        }
        done = true;
        error = std::move(failure);
        // The handle is taken out before it is queued, so it cannot be resumed a second time.
        if (handle) {
            resumeLater(std::exchange(handle, {}));
        }
    }
    struct Awaiter {
        std::shared_ptr<JoinWait> wait;
        bool await_ready() const noexcept { return wait->done; }
        void await_suspend(std::coroutine_handle<> h) { wait->handle = h; }
        void await_resume() const {
            if (wait->error) {
                std::rethrow_exception(wait->error);
            }
        }
    };
};

// One share request's answer; the first answer wins, later ones are dropped.
struct CallChannelSocket::ShareWaiter {
    // Same scheme as JoinWait, but a failure is a plain value: share requests end with refused and
    // do not throw. A reply, the timeout and teardown() may all try to answer.
    bool done = false;
    ShareReply reply = ShareReply::refused;
    std::coroutine_handle<> handle;

    void answer(ShareReply value) {
        if (done) {
            return;
        }
        done = true;
        reply = value;
        if (handle) {
            resumeLater(std::exchange(handle, {}));
        }
    }
    struct Awaiter {
        std::shared_ptr<ShareWaiter> waiter;
        bool await_ready() const noexcept { return waiter->done; }
        void await_suspend(std::coroutine_handle<> h) { waiter->handle = h; }
        ShareReply await_resume() const { return waiter->reply; }
    };
};

// Only stores its arguments; nothing is opened until connect(). The clock is kept by address and
// must outlive this object.
CallChannelSocket::CallChannelSocket(QUrl serverURL, QString callID, QString sessionID, TokenFunction token,
                                     SignalHandler onSignal, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_serverURL(std::move(serverURL))
    , m_callID(std::move(callID))
    , m_sessionID(std::move(sessionID))
    , m_token(std::move(token))
    , m_onSignal(std::move(onSignal))
    , m_clock(&clock)
    , m_heartbeat(clock)
    , m_reconnectTimer(clock) {}

CallChannelSocket::~CallChannelSocket() {
    // Releasing is not closing for the owner, but nothing may outlive this object.
    m_closing = true;
    stopReconnecting();
    // Coroutines still waiting are resumed from the event loop, after this object is gone.
    // connectOnce() therefore checks its QPointer first, and sendShare() touches only its own
    // locals after its wait.
    teardown();
}

std::optional<QUrl> CallChannelSocket::socketURL(const QUrl& serverURL, const QString& token) {
    QUrl url = serverURL;
    // Only http maps to the unencrypted ws; any other scheme becomes wss.
    url.setScheme(serverURL.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
    // Slashes are stripped at both ends so that the joined path has no doubled ones: "/base/"
    // gives "/base/socket/v1/websocket", and an empty path or "/" gives "/socket/v1/websocket".
    QString trimmed = serverURL.path();
    while (trimmed.startsWith(u'/')) {
        trimmed.remove(0, 1);
    }
    while (trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    url.setPath(QStringLiteral("/") + (trimmed.isEmpty() ? QString() : trimmed + u'/') +
                QStringLiteral("socket/v1/websocket"));
    // Replaces any query of the server address. The token is percent-encoded because a raw "&" or
    // "#" in it would cut the parameter short.
    url.setQuery(QStringLiteral("vsn=2.0.0&token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
    url.setFragment(QString());
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

// A first connection that fails is reported to the caller and not retried, since reconnecting
// starts only after a connection that had joined.
QCoro::Task<void> CallChannelSocket::connect() {
    return connectOnce();
}

QCoro::Task<void> CallChannelSocket::connectOnce() {
    QPointer<CallChannelSocket> self(this);
    QCoro::Task<QString> fetch = m_token();
    const QString token = co_await std::move(fetch);
    // The object may have been deleted or closed while the token was fetched, so self is tested
    // before any member is read. m_closing is never cleared, so connecting after close() ends here
    // too.
    if (!self || m_closing) {
        throw CallChannelError(CallChannelError::Kind::closed);
    }
    const std::optional<QUrl> url = socketURL(m_serverURL, token);
    if (!url) {
        throw CallChannelError(CallChannelError::Kind::closed);
    }
    // This also ends an older connectOnce() that still waits for its join: it gets the closed
    // error instead of waiting for its deadline.
    teardown(); // a connection of our own never overlaps an older one

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_transport = socket;
    m_joined = false;
    m_joinRefusal.reset();
    m_pendingHeartbeat.reset();
    // Reference "1" belongs to the join, so later frames count from 2. Numbers start over with
    // each connection.
    m_nextRef = 2;
    auto wait = std::make_shared<JoinWait>();
    m_joinWait = wait;

    // The join can go out only once the socket is open. Its join reference and its own reference
    // are both "1", which is how handleFrame() recognises the answer.
    QObject::connect(socket, &QWebSocket::connected, this, [this, socket]() {
        if (m_transport == socket) {
            writeFrame(socket, QStringLiteral("1"), QStringLiteral("1"), topic(), QStringLiteral("phx_join"),
                       QJsonObject{{"session_id", m_sessionID}});
        }
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, socket](const QString& text) { handleFrame(socket, text.toUtf8()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, socket](const QByteArray& data) { handleFrame(socket, data); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket]() { handleDisconnect(socket); });
    // A connection refused during the handshake reports only an error.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket](QAbstractSocket::SocketError) {
                         if (socket->state() != QAbstractSocket::ConnectedState) {
                             handleDisconnect(socket);
                         }
                     });

    // The deadline covers opening the connection and the join's answer.
    std::weak_ptr<JoinWait> weakWait = wait;
    // Started after the token has arrived, so a slow token fetch does not use up the 15 seconds.
    // The weak pointer keeps the timer from holding the wait alive.
    const quint64 deadline = m_clock->schedule(joinTimeoutMs, [weakWait]() {
        if (auto w = weakWait.lock()) {
            w->finish(std::make_exception_ptr(CallChannelError(CallChannelError::Kind::timedOut)));
        }
    });
    socket->open(*url);

    // The failure is kept here so that the deadline and m_joinWait are cleaned up the same way on
    // success and on error, before it is thrown again.
    std::exception_ptr failure;
    try {
        // A named awaiter: GCC 12 destroys non-trivial awaiter temporaries of co_await twice.
        JoinWait::Awaiter awaiter{wait};
        co_await awaiter;
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before any use of a member, since the object may have been destroyed during the
    // wait.
    if (!self) {
        throw CallChannelError(CallChannelError::Kind::closed);
    }
    m_clock->unschedule(deadline);
    // A newer connection may have stored its own wait by now, which must stay in place.
    if (m_joinWait == wait) {
        m_joinWait.reset();
    }
    // The resume is queued, so the accepted connection can be lost or replaced before this line
    // runs. The join then counts as failed, and no heartbeat starts on a stale socket.
    if (!failure && m_transport != socket) {
        failure = std::make_exception_ptr(CallChannelError(CallChannelError::Kind::closed));
    }
    if (failure) {
        // Tears down only its own connection; after a replacement m_transport belongs to someone
        // else.
        if (m_transport == socket) {
            teardown();
        }
        std::rethrow_exception(failure);
    }
    startHeartbeat(socket);
}

void CallChannelSocket::writeFrame(QWebSocket* socket, const QJsonValue& joinRef, const QString& ref,
                                   const QString& frameTopic, const QString& event,
                                   const QJsonObject& payload) {
    // The Phoenix v2 layout is join reference, reference, topic, event, payload. The first signal
    // after a join to call 7 is ["1","2","call:7","signal",{...}].
    const QJsonArray frame{joinRef, ref, frameTopic, event, payload};
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void CallChannelSocket::sendSignal(const QString& targetUserID, const QString& kind,
                                   const QJsonObject& payload) {
    // Signals are dropped while the channel is not joined. They are not queued for the next
    // connection.
    if (!m_joined || !m_transport) {
        return;
    }
    writeFrame(m_transport, QStringLiteral("1"), takeRef(), topic(), QStringLiteral("signal"),
               QJsonObject{{"target_user_id", targetUserID}, {"kind", kind}, {"payload", payload}});
}

void CallChannelSocket::sendMedia(bool audioMuted, bool videoEnabled) {
    if (!m_joined || !m_transport) {
        return;
    }
    writeFrame(m_transport, QStringLiteral("1"), takeRef(), topic(), QStringLiteral("media"),
               QJsonObject{{"audio_muted", audioMuted}, {"video_enabled", videoEnabled}});
}

QCoro::Task<CallChannelSocket::ShareReply> CallChannelSocket::sendShare(QString action,
                                                                        std::optional<QString> source,
                                                                        bool audio, bool takeover,
                                                                        std::optional<QString> streamID) {
    // Without a joined connection the request is refused at once and uses no reference.
    if (!m_joined || !m_transport) {
        co_return ShareReply::refused;
    }
    const QString ref = takeRef();
    QJsonObject payload{{"action", action}};
    if (source) {
        payload.insert(QStringLiteral("source"), *source);
    }
    // For other actions the audio and takeover arguments are ignored.
    if (action == QLatin1String("start")) {
        payload.insert(QStringLiteral("audio"), audio);
        payload.insert(QStringLiteral("takeover"), takeover);
    }
    if (streamID) {
        payload.insert(QStringLiteral("stream_id"), *streamID);
    }
    auto waiter = std::make_shared<ShareWaiter>();
    // Registered before the write, so that a teardown() from here on finds the waiter and answers
    // it.
    m_pendingReplies.insert(ref, waiter);
    QWebSocket* socket = m_transport;
    const QJsonArray frame{QStringLiteral("1"), ref, topic(), QStringLiteral("share"), payload};
    const qint64 written =
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    // Nothing was written, so no reply can come. The entry is removed only if it is still this
    // request's own.
    if (written <= 0) {
        if (m_pendingReplies.value(ref) == waiter) {
            m_pendingReplies.remove(ref);
        }
        waiter->answer(ShareReply::refused);
    } else {
        // The timeout answers only its own request: references repeat on a new connection.
        QPointer<CallChannelSocket> self(this);
        std::weak_ptr<ShareWaiter> weak = waiter;
        // The timer is not cancelled when a reply arrives. By then the coroutine has usually
        // finished and released the waiter, so the weak pointer is empty and the callback does
        // nothing.
        m_clock->schedule(shareTimeoutMs, [self, ref, weak]() {
            const auto own = weak.lock();
            if (!own) {
                return;
            }
            if (self && self->m_pendingReplies.value(ref) == own) {
                self->m_pendingReplies.remove(ref);
            }
            own->answer(ShareReply::refused);
        });
    }
    ShareWaiter::Awaiter awaiter{waiter};
    const ShareReply reply = co_await awaiter;
    co_return reply;
}

// Wakes connectOnce() once handleFrame() has recorded the join's outcome in m_joined or
// m_joinRefusal. With neither set, the wait goes on.
void CallChannelSocket::settleJoin() {
    if (!m_joinWait) {
        return;
    }
    if (m_joined) {
        m_joinWait->finish(nullptr);
    } else if (m_joinRefusal) {
        m_joinWait->finish(
            std::make_exception_ptr(CallChannelError(CallChannelError::Kind::refused, *m_joinRefusal)));
    }
}

void CallChannelSocket::handleFrame(QWebSocket* socket, const QByteArray& bytes) {
    // Frames still arriving from a replaced socket must not reach the new connection, whose
    // references are the same numbers.
    if (socket != m_transport) {
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isArray()) {
        return;
    }
    const QJsonArray frame = document.array();
    // Anything but five elements with a text topic and event is dropped without closing the
    // connection.
    if (frame.size() != 5 || !frame[2].isString() || !frame[3].isString()) {
        return;
    }
    const QString frameTopic = frame[2].toString();
    const QString event = frame[3].toString();
    const std::optional<QString> ref =
        frame[1].isString() ? std::optional<QString>(frame[1].toString()) : std::nullopt;

    if (event == QLatin1String("phx_reply")) {
        if (!frame[4].isObject()) {
            return;
        }
        const QJsonObject payload = frame[4].toObject();
        // Heartbeats use the topic "phoenix", so they are matched before the topic check below,
        // which would discard them.
        if (frameTopic == QLatin1String("phoenix") && ref && ref == m_pendingHeartbeat) {
            m_pendingHeartbeat.reset();
            return;
        }
        if (frameTopic != topic()) {
            return;
        }
        if (frame[0].isString() && frame[0].toString() == QLatin1String("1")) {
            if (!ref) {
                return;
            }
            if (*ref == QLatin1String("1")) {
                if (payload.value(QLatin1String("status")).toString() == QLatin1String("ok") &&
                    payload.value(QLatin1String("status")).isString()) {
                    m_joined = true;
                } else {
                    // replyRefusalReason() gives nothing for a status other than "error", yet a
                    // join without "ok" must still end the wait, hence the fallback.
                    m_joinRefusal = replyRefusalReason(payload).value_or(QStringLiteral("refused"));
                }
                settleJoin();
                return;
            }
        }
        if (!ref) {
            return;
        }
        // take() removes the entry, so a repeated reply finds nothing. Replies to signal and media
        // frames end here as well, since those register no waiter.
        const auto waiter = m_pendingReplies.take(*ref);
        if (!waiter) {
            return;
        }
        ShareReply reply = ShareReply::refused;
        if (payload.value(QLatin1String("status")).isString() &&
            payload.value(QLatin1String("status")).toString() == QLatin1String("ok")) {
            reply = ShareReply::ok;
        } else {
            // A missing or mistyped response turns into an empty object here, so the reply simply
            // stays refused.
            const QJsonValue error =
                payload.value(QLatin1String("response")).toObject().value(QLatin1String("error"));
            if (error.isObject() && textOf(error.toObject(), "code") == QStringLiteral("conflict")) {
                reply = ShareReply::conflict;
            }
        }
        waiter->answer(reply);
        return;
    }
    if (frameTopic != topic()) {
        return;
    }
    if (event == QLatin1String("phx_close") || event == QLatin1String("phx_error")) {
        // Only the socket is closed. Its disconnected signal then leads to handleDisconnect(),
        // which reconnects if the channel had joined.
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        return;
    }
    if (!m_joined || !frame[4].isObject()) {
        return;
    }
    const QJsonObject payload = frame[4].toObject();
    if (event == QLatin1String("session.replaced")) {
        const std::optional<QString> deviceKind = textOf(payload, "device_kind");
        QPointer<CallChannelSocket> self(this);
        // Closing comes before the callback, so this session does not reconnect and onReplaced
        // already finds the channel closed.
        close();
        if (self && onReplaced) {
            onReplaced(deviceKind);
        }
    } else if (event == QLatin1String("media")) {
        const auto userID = textOf(payload, "user_id");
        if (userID && onMedia) {
            // Absent flags mean an unmuted microphone and an enabled camera.
            onMedia(*userID, boolOr(payload, "audio_muted", false), boolOr(payload, "video_enabled", true));
        }
    } else if (event == QLatin1String("share.changed")) {
        const QString reason = textOf(payload, "reason").value_or(QStringLiteral("stopped"));
        std::optional<ShareState> state;
        // Without a user_id nobody is sharing, and onShare gets an empty state together with the
        // reason.
        if (const auto userID = textOf(payload, "user_id")) {
            state = ShareState{*userID, textOf(payload, "stream_id"), textOf(payload, "source"),
                               boolOr(payload, "audio", false)};
        }
        if (onShare) {
            onShare(state, reason);
        }
    } else if (event == QLatin1String("signal")) {
        const auto from = textOf(payload, "from_user_id");
        const auto kind = textOf(payload, "kind");
        const QJsonValue body = payload.value(QLatin1String("payload"));
        // Sender, kind and an object body are required; the sender's session id may be missing and
        // is passed on as nothing.
        if (!from || !kind || !body.isObject()) {
            return;
        }
        if (m_onSignal) {
            m_onSignal(*from, textOf(payload, "from_session_id"), *kind, body.toObject());
        }
    }
}

void CallChannelSocket::handleDisconnect(QWebSocket* socket) {
    if (m_closing || !m_transport || m_transport != socket) {
        return;
    }
    // Read before teardown() clears it. A connection lost before its join reports no disconnect;
    // its connectOnce() fails with closed instead.
    const bool wasJoined = m_joined;
    teardown();
    if (wasJoined) {
        QPointer<CallChannelSocket> self(this);
        if (onDisconnected) {
            onDisconnected();
        }
        // onDisconnected may delete this object. If it calls close() instead, scheduleReconnect()
        // sees m_closing and does nothing.
        if (self) {
            scheduleReconnect();
        }
    }
}

// Ends the current connection but leaves m_closing and the reconnect state alone, so it can also
// run between two attempts.
void CallChannelSocket::teardown() {
    m_heartbeat.stop();
    closeTransport(m_transport, this);
    m_joined = false;
    m_pendingHeartbeat.reset();
    // The table is emptied before the waiters are answered, so none of them can be found again by
    // a late reply or timeout.
    const auto waiters = std::exchange(m_pendingReplies, {});
    for (const auto& waiter : waiters) {
        waiter->answer(ShareReply::refused);
    }
    if (auto wait = std::exchange(m_joinWait, {})) {
        wait->finish(std::make_exception_ptr(CallChannelError(CallChannelError::Kind::closed)));
    }
}

void CallChannelSocket::close() {
    // Set first, so that a disconnected signal caused by the teardown is ignored by
    // handleDisconnect() and starts no reconnect.
    m_closing = true;
    stopReconnecting();
    teardown();
}

void CallChannelSocket::startHeartbeat(QWebSocket* socket) {
    QPointer<QWebSocket> target(socket);
    m_heartbeat.start(heartbeatIntervalMs, [this, target]() { heartbeatDue(target); });
}

void CallChannelSocket::heartbeatDue(QWebSocket* socket) {
    if (!socket || m_transport != socket) {
        return;
    }
    // The previous heartbeat is still unanswered after a whole interval, so the link counts as
    // dead. One sent at 25 s and unanswered at 50 s closes the socket, which leads to a reconnect.
    if (m_pendingHeartbeat) {
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        return;
    }
    const QString ref = takeRef();
    m_pendingHeartbeat = ref;
    writeFrame(socket, QJsonValue::Null, ref, QStringLiteral("phoenix"), QStringLiteral("heartbeat"),
               QJsonObject{});
    // Each heartbeat arms the next one.
    startHeartbeat(socket);
}

void CallChannelSocket::scheduleReconnect() {
    // If a fresh connection drops while its attempt is still finishing, no second chain starts:
    // that attempt sees the failure and waits again itself.
    if (m_reconnecting || m_closing) {
        return;
    }
    m_reconnecting = true;
    // The new generation makes any attempt left from an earlier chain stop at its next check.
    waitToReconnect(++m_reconnectGeneration, 0);
}

void CallChannelSocket::waitToReconnect(int generation, int attempt) {
    m_reconnectTimer.start(qint64(reconnectDelay(attempt)) * 1000, [this, generation, attempt] {
        detach(reconnectAttempt(QPointer<CallChannelSocket>(this), generation, attempt),
               "call channel reconnect");
    });
}

void CallChannelSocket::stopReconnecting() {
    m_reconnectTimer.stop();
    m_reconnecting = false;
    ++m_reconnectGeneration; // an attempt still connecting ends without reporting
}

// Static and holding a QPointer, because the coroutine can outlive the channel. current() must be
// asked again after each wait before self is used.
QCoro::Task<void> CallChannelSocket::reconnectAttempt(QPointer<CallChannelSocket> self, int generation,
                                                      int attempt) {
    auto current = [&] { return self && self->m_reconnectGeneration == generation; };
    if (!current() || self->m_closing) {
        co_return;
    }
    std::optional<CallChannelError> refusal;
    bool connected = false;
    try {
        co_await self->connectOnce();
        connected = true;
    } catch (const CallChannelError& error) {
        // Only a refusal by the Space ends the chain. A timeout, a lost connection or a failed
        // token fetch leads to another attempt, without a limit on their number.
        if (error.kind() == CallChannelError::Kind::refused) {
            refusal = error;
        }
    } catch (...) {
    }
    // close() or deletion during the connect ends the attempt without any callback.
    if (!current()) {
        co_return;
    }
    if (connected) {
        // Cleared before the callback, so that a drop from here on can start a new chain. The
        // callback may delete the channel, so nothing is touched after it.
        self->m_reconnecting = false;
        if (self->onReconnected) {
            self->onReconnected();
        }
        co_return;
    }
    if (refusal) {
        self->m_reconnecting = false;
        // The failed connectOnce() has already torn its connection down, so marking the channel
        // closed is enough here.
        self->m_closing = true;
        // A replacement that is learnt from the refused join is reported like the session.replaced
        // event, but without a device kind.
        if (refusal->reason() == QLatin1String("session_replaced")) {
            if (self->onReplaced) {
                self->onReplaced(std::nullopt);
            }
        } else if (self->onRefused) {
            self->onRefused(refusal->reason());
        }
        co_return;
    }
    // The generation stays the same while the attempt number grows, which lengthens the wait up to
    // 15 seconds.
    self->waitToReconnect(generation, attempt + 1);
}

} // namespace pallix
