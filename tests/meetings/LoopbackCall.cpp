/*
 * Carries a call between sessions in one process. A session joins through Space, then opens a
 * RelayChannel, whose connect registers it under its user and publishes the changed record to the
 * followers. Signals, media states and share events are queued on the event loop, so a receiver
 * does not run inside the sender's call, and whether a channel is joined is checked again on
 * delivery. Tests therefore have to keep the event loop running. Record updates, in contrast,
 * reach followers directly inside publish.
 */
#include "LoopbackCall.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace pallix;

namespace calltest {

namespace {

// Guards the call with a QPointer, because a session may hold its Space longer than the call
// lives.
class Space final : public CallSpace {
public:
    explicit Space(LoopbackCall* call)
        : m_call(call) {}

    QCoro::Task<CallEnvelope> join(QString callID, nlohmann::json body) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Checked after the wait, as the call may have been destroyed meanwhile.
        if (!m_call || callID != m_call->record().id) {
            throw std::runtime_error("no such call");
        }
        const QString session = QString::fromStdString(body.at("session_id").get<std::string>());
        m_pending = session;
        // This record does not yet show the user as joined by this request; that happens when the
        // channel connects.
        co_return CallEnvelope{m_call->record(), session};
    }
    QCoro::Task<IceServersResponse> iceServers() override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        IceServersResponse r;
        // Far enough ahead that the answer does not expire during a test.
        r.expires_at = QStringLiteral("2099-01-01T00:00:00Z");
        co_return r;
    }
    QCoro::Task<std::optional<IceServersResponse>> refreshIceServers() override {
        IceServersResponse r;
        r.expires_at = QStringLiteral("2099-01-01T00:00:00Z");
        co_return r;
    }
    QCoro::Task<QString> socketToken() override { co_return QStringLiteral("token"); }
    QCoro::Task<void> leave(QString callID, QString sessionID) override {
        Q_UNUSED(callID);
        if (m_call) {
            // Recorded before any hold, so a test sees that the request arrived even while it gets
            // no answer. The participant's status stays as it is; LoopbackCall::leave changes
            // that.
            m_call->recordLeave(sessionID);
        }
        if (m_call && m_call->holdLeaves) {
            co_await qCoro(m_call.data(), &LoopbackCall::leavesReleased);
        }
    }
    QCoro::Task<CallLookup> lookupCall(QString, std::optional<QString>) override {
        if (!m_call) {
            co_return CallLookup::gone();
        }
        // Unsure answers count too: with unsureLookups at 2, three lookups give unknown, unknown,
        // found, and the counter rises by 3.
        ++m_call->lookups;
        if (m_call->unsureLookups > 0) {
            --m_call->unsureLookups;
            co_return CallLookup::unknown();
        }
        co_return CallLookup::found(m_call->record());
    }

    QPointer<LoopbackCall> m_call;
    QString m_pending;
};

} // namespace

RelayChannel::RelayChannel(LoopbackCall* call, QString userID, QString sessionID, QObject* parent)
    : CallChannel(parent)
    , m_call(call)
    , m_userID(std::move(userID))
    , m_sessionID(std::move(sessionID)) {}

RelayChannel::~RelayChannel() {
    // A newer channel of the same user may have taken the slot, and that entry must survive the
    // end of this one.
    if (m_call && m_call->m_channels.value(m_userID) == this) {
        m_call->m_channels.remove(m_userID);
    }
}

QCoro::Task<void> RelayChannel::connect() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // Tested after the wait because close may have been called in between.
    if (!m_call || m_closed) {
        throw CallChannelError(CallChannelError::Kind::closed);
    }
    if (!m_call->m_refuse.isEmpty()) {
        throw CallChannelError(CallChannelError::Kind::refused, m_call->m_refuse);
    }
    m_joined = true;
    // The older channel of this user goes quiet without its onDisconnected being called.
    if (RelayChannel* old = m_call->m_channels.value(m_userID); old && old != this) {
        old->m_joined = false;
    }
    // Registered before setJoined, which publishes at once: a follower may signal this user from
    // inside that update.
    m_call->m_channels.insert(m_userID, this);
    ++m_call->m_joins;
    m_call->setJoined(m_userID, m_sessionID, true);
}

void RelayChannel::close() {
    // Final, unlike drop: reconnect does nothing once this is set. The record keeps the user's
    // status.
    m_closed = true;
    m_joined = false;
    if (m_call && m_call->m_channels.value(m_userID) == this) {
        m_call->m_channels.remove(m_userID);
    }
}

void RelayChannel::sendSignal(const QString& target, const QString& kind, const nlohmann::json& payload) {
    if (!m_joined || !m_call) {
        return;
    }
    m_call->relay(m_userID, m_sessionID, target, kind, payload);
}

void RelayChannel::sendMedia(bool audioMuted, bool videoEnabled) {
    if (!m_joined || !m_call) {
        return;
    }
    // Copied because the queued delivery may run after this channel is gone.
    const QString from = m_userID;
    for (RelayChannel* other : std::as_const(m_call->m_channels)) {
        if (other == this) {
            continue;
        }
        QPointer<RelayChannel> target(other);
        m_call->deliver([target, from, audioMuted, videoEnabled] {
            if (target && target->m_joined && target->onMedia) {
                target->onMedia(from, audioMuted, videoEnabled);
            }
        });
    }
}

QCoro::Task<CallShareReply> RelayChannel::sendShare(QString action, std::optional<QString>, bool,
                                                    bool takeover, std::optional<QString> streamID) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (!m_joined || !m_call) {
        co_return CallShareReply::refused;
    }
    // The source and audio arguments are not passed on; share reports a fixed source and flag.
    co_return m_call->share(this, action, takeover, streamID);
}

void RelayChannel::drop() {
    if (!m_joined) {
        return;
    }
    // The channel stays in the map, so signals still find it but are lost if their delivery comes
    // due while it is down. Nothing is kept for reconnect.
    m_joined = false;
    if (onDisconnected) {
        onDisconnected();
    }
}

void RelayChannel::reconnect() {
    if (m_closed || m_joined) {
        return;
    }
    // Neither the join count nor the record changes, so a reconnect is not seen as a new join.
    m_joined = true;
    if (onReconnected) {
        onReconnected();
    }
}

LoopbackCall::LoopbackCall(QString callID, bool video) {
    m_record.id = std::move(callID);
    m_record.room_id = QStringLiteral("room-1");
    m_record.media = video ? QStringLiteral("video") : QStringLiteral("audio");
    m_record.status = QStringLiteral("active");
    m_record.started_at = QStringLiteral("2026-01-01T12:00:00Z");
}

LoopbackCall::~LoopbackCall() = default;

std::shared_ptr<CallSpace> LoopbackCall::space() {
    return std::make_shared<Space>(this);
}

CallWebRTCSession::ChannelFactory LoopbackCall::channelFactory() {
    QPointer<LoopbackCall> self(this);
    return [self](const CallWebRTCSession::ChannelParams& params, QObject* parent) -> CallChannel* {
        // The factory can outlive the call and then yields no channel.
        if (!self) {
            return nullptr;
        }
        // The Space knows the user from the socket token; here the session identifier names it.
        QString user;
        for (const CallParticipant& p : self->m_record.participants) {
            if (p.user && p.session_id == params.sessionID) {
                user = p.user->id;
            }
        }
        if (user.isEmpty()) {
            // On a first join the record may not hold the session yet, so ada-1 gives user ada.
            // User ids used this way must not contain a dash: u-ada-1 would give u.
            user = params.sessionID.section(QLatin1Char('-'), 0, 0);
        }
        return new RelayChannel(self, user, params.sessionID, parent);
    };
}

void LoopbackCall::addUser(const QString& id, const QString& name, bool screenShare) {
    CallParticipant p;
    User u;
    u.id = id;
    u.username = id;
    u.display_name = name;
    p.user = u;
    p.status = QStringLiteral("invited");
    if (screenShare) {
        p.features = QList<QString>{QStringLiteral("screen_share")};
    }
    // Appends without looking for an existing entry or publishing; check hasUser first to avoid a
    // duplicate.
    m_record.participants.append(p);
}

void LoopbackCall::setJoined(const QString& userID, const QString& sessionID, bool joined) {
    for (CallParticipant& p : m_record.participants) {
        if (p.user && p.user->id == userID) {
            p.status = joined ? QStringLiteral("joined") : QStringLiteral("left");
            // A user who leaves keeps the last session id in the record.
            if (joined) {
                p.session_id = sessionID;
            }
        }
    }
    publish();
}

void LoopbackCall::publish() {
    for (const auto& s : std::as_const(m_followers)) {
        // Skips sessions that were destroyed or have no call id at the moment.
        if (s && s->callID()) {
            s->updateParticipants(m_record);
        }
    }
}

void LoopbackCall::deliver(std::function<void()> fn) {
    ++m_pending;
    // With this object as the timer's context, queued deliveries are dropped when the call is
    // destroyed.
    QTimer::singleShot(0, this, [this, fn = std::move(fn)] {
        // Lowered before the callback runs, so the count covers what is still queued, including
        // deliveries the callback adds.
        --m_pending;
        fn();
    });
}

void LoopbackCall::relay(const QString& from, const std::optional<QString>& fromSession, const QString& to,
                         const QString& kind, const nlohmann::json& payload) {
    // Counted before the drop check, so lost signals show up too, under keys such as
    // ada>bob:offer. Candidate lines below are likewise kept for dropped signals.
    signalCount[from + QLatin1Char('>') + to + QLatin1Char(':') + kind] += 1;
    if (kind == QLatin1String("ice") && payload.contains("candidate") && payload["candidate"].is_object()) {
        candidateLines.append(QString::fromStdString(payload["candidate"].value("candidate", std::string())));
    }
    if (kind == m_dropKind) {
        return;
    }
    QPointer<LoopbackCall> self(this);
    deliver([self, from, fromSession, to, kind, payload] {
        // The receiver is looked up on delivery, so a user who has switched channels gets the
        // signal on the new one.
        RelayChannel* target = self ? self->m_channels.value(to) : nullptr;
        if (target && target->m_joined && target->onSignal) {
            target->onSignal(from, fromSession, kind, payload);
        }
    });
}

CallShareReply LoopbackCall::share(RelayChannel* from, const QString& action, bool takeover,
                                   std::optional<QString> streamID) {
    if (action == QLatin1String("start")) {
        // If ada shares, a start from bob is a conflict unless he takes over. A new start from ada
        // herself just replaces her stream.
        if (m_sharer && m_sharer->userID != from->m_userID && !takeover) {
            return CallShareReply::conflict;
        }
        m_sharer = CallShareState{from->m_userID, streamID, QStringLiteral("screen"), false};
    } else if (m_sharer && m_sharer->userID == from->m_userID) {
        // An action other than start ends the share when it comes from the sharer; from anyone
        // else it is answered ok and changes nothing.
        m_sharer.reset();
    } else {
        return CallShareReply::ok;
    }
    // A copy, so each delivery reports this change even if the share changes again before it runs.
    const auto state = m_sharer;
    // The record says who shares, so a session that joins later knows it from its join.
    m_record.sharing_user_id = state ? std::optional<QString>(state->userID) : std::nullopt;
    m_record.sharing_stream_id = state ? state->streamID : std::nullopt;
    m_record.sharing_source = state ? state->source : std::nullopt;
    // The sender's own channel is told as well. The reason passed along is the same for starts and
    // stops; the state, filled or empty, tells them apart.
    for (RelayChannel* c : std::as_const(m_channels)) {
        QPointer<RelayChannel> target(c);
        deliver([target, state] {
            if (target && target->m_joined && target->onShare) {
                target->onShare(state, QStringLiteral("stopped"));
            }
        });
    }
    return CallShareReply::ok;
}

} // namespace calltest
