// Joining a call, the call channel and the rejoin loop of a media session.

#include "meetings/CallWebRTCSession.h"

#include "client/ErrorText.h"
#include "support/Async.h"

namespace pallix {

namespace {

// A channel error brings its own sentence. Everything else leaves the empty handler and gets the
// client's text, with the general sentence as the fallback.
QString failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CallChannelError& e) {
        return e.description();
    } catch (...) {
    }
    return errorMessage(error, QStringLiteral("Could not connect to the meeting."));
}

std::optional<CallChannelError> channelError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CallChannelError& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Stopped and the owner told at once; the leave goes after, since on a dead network it waits out
// the client's whole timeout.
QCoro::Task<void> loseAndLeave(QPointer<CallWebRTCSession> self, std::shared_ptr<CallSpace> space,
                               QString callID, QString seat) {
    // The handler is copied to a local so it stays alive while it runs, even if the owner drops
    // the session inside it. Nothing after the callback touches self: the leave uses the shared
    // space and the ids held by this coroutine.
    auto callback = self->onLost;
    self->stop();
    if (callback) {
        callback();
    }
    co_await space->leave(callID, seat);
}

} // namespace

nlohmann::json CallWebRTCSession::joinPayload(const QString& sessionID) {
    return nlohmann::json{
        {"session_id", sessionID.toStdString()},
        {"device_kind", QString(DeviceKind::own).toStdString()},
        {"features", nlohmann::json::array({QString(CallFeature::screenShare).toStdString()})}};
}

// The flag is set after stop() and before the callback, so the owner already finds the session
// marked as replaced when it is told. The handler is copied first because the owner may give the
// session up while it runs.
void CallWebRTCSession::replacedPath(std::optional<QString> deviceKind) {
    auto callback = onReplaced;
    stop();
    m_replaced = true;
    if (callback) {
        callback(std::move(deviceKind));
    }
}

void CallWebRTCSession::endedPath() {
    auto callback = onEnded;
    stop();
    if (callback) {
        callback();
    }
}

void CallWebRTCSession::lostPath() {
    auto callback = onLost;
    stop();
    if (callback) {
        callback();
    }
}

QCoro::Task<bool> CallWebRTCSession::join(Call call, std::shared_ptr<PallixClient> client, QString userID,
                                          QUrl serverURL, QString sessionID) {
    return join(std::move(call), m_spaceFactory(client), std::move(userID), std::move(serverURL),
                std::move(sessionID));
}

// Runs in a fixed order: take the seat in the Space, fetch the ICE servers, open the local media,
// record the participants, then connect the channel. Once the seat is taken, each way out except
// success, a replacement or the session's deletion during the channel connect sends a leave for
// it.
QCoro::Task<bool> CallWebRTCSession::join(Call call, std::shared_ptr<CallSpace> space, QString userID,
                                          QUrl serverURL, QString sessionID) {
    QPointer<CallWebRTCSession> self(this);
    const int generation = m_stopGeneration;
    const QString callID = call.id;
    m_space = space;
    m_userID = userID;
    m_callID = callID;
    m_roomID = call.room_id;
    m_serverURL = serverURL;
    m_sessionID = sessionID;
    m_replaced = false;
    setErrorMessage(std::nullopt);
    // Any co_await may return after the session was stopped, joined anew or deleted. This must be
    // asked after each one before members are touched; a changed generation means the result
    // belongs to a call already given up.
    auto current = [&] { return self && self->m_stopGeneration == generation; };

    std::optional<CallEnvelope> envelope;
    std::exception_ptr failure;
    try {
        envelope = co_await space->join(callID, joinPayload(sessionID));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (current()) {
            self->setErrorMessage(failureText(failure));
            self->stop();
        }
        co_return false;
    }
    // The leave after a failure goes out with what this join knew, not with fields stop() cleared.
    const QString seat = envelope->session_id.value_or(sessionID);
    // The session was stopped while the request was under way, but the Space has granted the seat.
    // Without this leave the user would still be listed as joined.
    if (!current()) {
        co_await space->leave(callID, seat);
        co_return false;
    }
    // The Space may answer with a session id other than the one proposed. The channel connects
    // with this member, so it has to hold the granted one.
    m_sessionID = seat;
    try {
        const IceServersResponse servers = co_await space->iceServers();
        if (!current()) {
            // Thrown only to reach the common exit below. There current() is false, so no error
            // text is set, but the leave still goes out.
            throw CallChannelError(CallChannelError::Kind::closed);
        }
        co_await self->makeLocalStream(envelope->call.isVideo());
        if (!current()) {
            throw CallChannelError(CallChannelError::Kind::closed);
        }
        self->applyIceServers(servers.ice_servers, servers.expires_at);
        QStringList joined;
        for (const CallParticipant& p : envelope->call.joinedParticipants()) {
            // The user is skipped and nobody is listed twice: joined records for A, the user, A
            // and B give the list A, B.
            if (p.user && p.user->id != userID && !joined.contains(p.user->id)) {
                joined.append(p.user->id);
            }
        }
        if (self->m_joinedParticipants != joined) {
            self->m_joinedParticipants = joined;
            emit self->participantsChanged();
        }
        self->applyParticipantInfo(envelope->call);
        self->recordSessions(envelope->call);
        // The ICE servers and participants must be in place by now, because a successful connect
        // with true goes straight on to reconcilePeers().
        co_await self->connectChannel(true);
        if (!self) {
            co_return false;
        }
        self->startStatistics();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    const auto channel = channelError(failure);
    // Another session has taken the seat. The owner hears it through onReplaced, so no error text
    // is set and no leave is sent.
    if (channel && channel->kind() == CallChannelError::Kind::refused &&
        channel->reason() == QLatin1String("session_replaced")) {
        if (current()) {
            self->replacedPath(std::nullopt);
        }
        co_return false;
    }
    if (current()) {
        // The text is set before stop(), as join() promises its caller an errorMessage along with
        // false.
        self->setErrorMessage(failureText(failure));
        self->stop();
    }
    co_await space->leave(callID, seat);
    co_return false;
}

// Opens a new channel in place of the old one and returns normally only if it is connected and
// still the current one. Every other outcome is an exception, so callers need a catch and no
// further check of the connection.
QCoro::Task<void> CallWebRTCSession::connectChannel(bool reconcile) {
    if (!m_space || !m_callID || !m_sessionID || !m_channelFactory) {
        throw CallChannelError(CallChannelError::Kind::closed);
    }
    QPointer<CallWebRTCSession> self(this);
    const int generation = m_stopGeneration;
    if (m_callChannel) {
        CallChannel* old = m_callChannel;
        // Cleared before close(), so that whatever close() sets off no longer finds the old
        // channel as the current one. The deferred delete lets a callback of that channel that is
        // still running finish first.
        m_callChannel.clear();
        old->close();
        old->deleteLater();
    }
    std::shared_ptr<CallSpace> space = m_space;
    // The token is fetched when the channel asks for it, not once up front. The lambda holds the
    // space by shared pointer, so it works for as long as the channel keeps it.
    ChannelParams params{m_serverURL, *m_callID, *m_sessionID, [space]() { return space->socketToken(); }};
    QPointer<CallChannel> channel = m_channelFactory(params, this);
    if (!channel) {
        throw CallChannelError(CallChannelError::Kind::closed);
    }
    // Installed before connect(), so that no event during the connection is missed. The member is
    // also set first: it lets the check after the await notice that a newer channel has taken
    // over.
    installChannelCallbacks(channel);
    m_callChannel = channel;
    co_await channel->connect();
    if (self && self->m_stopGeneration == generation && channel && self->m_callChannel == channel) {
        self->setConnected(true);
        self->announceMediaState();
        if (reconcile) {
            self->reconcilePeers();
        }
        co_return;
    }
    if (channel) {
        channel->close();
    }
    throw CallChannelError(CallChannelError::Kind::closed);
}

// Each callback holds a guarded pointer, since the channel may still report something after the
// session is deleted.
void CallWebRTCSession::installChannelCallbacks(CallChannel* channel) {
    QPointer<CallWebRTCSession> self(this);
    channel->onSignal = [self](QString from, std::optional<QString> session, QString kind,
                               nlohmann::json payload) {
        if (self) {
            self->handleSignal(from, session, kind, payload);
        }
    };
    channel->onMedia = [self](QString user, bool audioMuted, bool videoEnabled) {
        if (self) {
            self->applyRemoteMedia(user, audioMuted, videoEnabled);
        }
    };
    channel->onShare = [self](std::optional<CallShareState> state, QString) {
        if (self) {
            self->applyShareChange(state);
        }
    };
    // A drop only changes the connected state. The session keeps its call and peers until the
    // channel reports that it is back, replaced or refused.
    channel->onDisconnected = [self] {
        if (self) {
            self->setConnected(false);
        }
    };
    channel->onReconnected = [self] {
        if (!self) {
            return;
        }
        self->setConnected(true);
        self->setErrorMessage(std::nullopt);
        // The media state is sent again because switches made while the channel was down may not
        // have reached the others.
        self->announceMediaState();
        if (self->onReconnected) {
            self->onReconnected();
        }
    };
    channel->onReplaced = [self](std::optional<QString> deviceKind) {
        if (self) {
            self->replacedPath(std::move(deviceKind));
        }
    };
    channel->onRefused = [self](QString reason) {
        if (!self) {
            return;
        }
        if (reason == QLatin1String("ended")) {
            self->endedPath();
        } else {
            // Any refusal but "ended" may be temporary, so the Space is asked about the call
            // before it is given up.
            self->startReseat();
        }
    };
}

void CallWebRTCSession::startReseat() {
    // One rejoin runs at a time. Further refusals are ignored until rejoin() succeeds and clears
    // the flag.
    if (m_reseating) {
        return;
    }
    if (!m_space || !m_callID || !m_userID || !m_sessionID) {
        return;
    }
    m_reseating = true;
    detach(reseat(QPointer<CallWebRTCSession>(this), m_stopGeneration, 0), "call rejoin");
}

// Looks the call up and acts on the answer: gone or ended closes the session, a seat held by
// another session reports a replacement, a live call is rejoined, and no clear answer schedules
// another look with a higher attempt number.
QCoro::Task<void> CallWebRTCSession::reseat(QPointer<CallWebRTCSession> self, int generation, int attempt) {
    auto current = [&] {
        return self && self->m_stopGeneration == generation && self->m_reseating && self->m_space &&
               self->m_callID && self->m_userID && self->m_sessionID;
    };
    if (!current()) {
        co_return;
    }
    // Copied before the await, because a stop during the lookup may clear the members.
    const std::optional<QString> roomID = self->m_roomID;
    const QString callID = *self->m_callID;
    const QString userID = *self->m_userID;
    const QString sessionID = *self->m_sessionID;
    std::shared_ptr<CallSpace> space = self->m_space;
    const CallLookup lookup = co_await space->lookupCall(callID, roomID);
    if (!current()) {
        co_return;
    }
    if (lookup.kind == CallLookup::Kind::gone) {
        self->endedPath();
        co_return;
    }
    if (lookup.kind == CallLookup::Kind::found && lookup.call) {
        if (lookup.call->isEnded()) {
            self->endedPath();
            co_return;
        }
        const auto own = lookup.call->participant(userID);
        // The user is joined, but under a different session: if this one is "s1" and the record
        // says "s2", another device has the seat. Rejoining would take it back from there.
        if (own && own->status == ParticipantStatus::joined && own->session_id &&
            *own->session_id != sessionID) {
            self->replacedPath(own->device_kind);
            co_return;
        }
        co_await rejoin(self, space, callID, sessionID, generation);
        co_return;
    }
    // Unknown for now: the next look waits on a timer of the session, which a stop ends.
    CallWebRTCSession* session = self;
    session->m_reseatTimer.start(qint64(rejoinDelay(attempt).count()) * 1000, [session, generation, attempt] {
        detach(reseat(QPointer<CallWebRTCSession>(session), generation, attempt + 1), "call rejoin");
    });
}

// Takes the seat again and opens a new channel. A failed join request is not repeated here: the
// session is stopped and reported as lost. Stops and refusals noticed after the join are sorted
// out below.
QCoro::Task<void> CallWebRTCSession::rejoin(QPointer<CallWebRTCSession> self,
                                            std::shared_ptr<CallSpace> space, QString callID,
                                            QString sessionID, int generation) {
    auto current = [&] { return self && self->m_stopGeneration == generation; };
    std::optional<CallEnvelope> envelope;
    try {
        envelope = co_await space->join(callID, joinPayload(sessionID));
    } catch (...) {
    }
    if (!envelope) {
        if (current()) {
            co_await loseAndLeave(self, space, callID, sessionID);
        }
        co_return;
    }
    const QString seat = envelope->session_id.value_or(sessionID);
    // Stopped during the request, so the seat just taken is given back and the owner hears nothing
    // more.
    if (!current()) {
        co_await space->leave(callID, seat);
        co_return;
    }
    self->updateParticipants(envelope->call);
    std::exception_ptr failure;
    try {
        // No reconcile here, since updateParticipants() has just applied the fresh record to the
        // peers.
        co_await self->connectChannel(false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && self) {
        // Cleared only on success, so that a later refusal can start the loop again.
        self->m_reseating = false;
        self->setErrorMessage(std::nullopt);
        if (self->onReconnected) {
            self->onReconnected();
        }
        co_return;
    }
    if (!current()) {
        co_await space->leave(callID, seat);
        co_return;
    }
    const auto channel = channelError(failure);
    // Two refusals have an ending of their own and send no leave. Any other failure falls through
    // to the lost path.
    if (channel && channel->kind() == CallChannelError::Kind::refused) {
        if (channel->reason() == QLatin1String("session_replaced")) {
            self->replacedPath(std::nullopt);
            co_return;
        }
        if (channel->reason() == QLatin1String("ended")) {
            self->endedPath();
            co_return;
        }
    }
    co_await loseAndLeave(self, space, callID, seat);
}

} // namespace pallix
