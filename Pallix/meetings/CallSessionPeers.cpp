// Peer connections, negotiation, the connection watchdog and the ICE servers of a media session.

#include "meetings/CallWebRTCSession.h"

#include "support/Async.h"

#include <cstdio>

namespace pallix {

namespace {

void printLine(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    // Flushing each line makes it appear at once even when stdout is a pipe or a file, where the C
    // library would otherwise hold it in its buffer.
    std::fflush(stdout);
}

QString describe(const std::exception& error) {
    if (const auto* channel = dynamic_cast<const CallChannelError*>(&error)) {
        return channel->description();
    }
    return QString::fromUtf8(error.what());
}

// Stands in where a queued step turns out to have nothing to do: the lambdas given to
// SerialSignalQueue must return a task on every path.
QCoro::Task<void> nothing() {
    co_return;
}

// Identifier order as code points of the composed form, so both sides of a glare agree.
bool isSmaller(const QString& a, const QString& b) {
    // Comparing UCS-4 matters beyond U+FFFF. U+1F600 starts with the surrogate 0xD83D in UTF-16
    // and would sort before U+FF5E, while as code points 0xFF5E < 0x1F600. Both sides must get the
    // same order, or both could give way or both insist.
    return a.normalized(QString::NormalizationForm_C).toUcs4() <
           b.normalized(QString::NormalizationForm_C).toUcs4();
}

} // namespace

// Compares ids because each event carries the id of the connection that raised it. It is false for
// a user without a connection and for one whose connection has been replaced.
bool CallWebRTCSession::isCurrent(const QString& userID, quint64 connectionId) const {
    PeerConnection* pc = m_peers.value(userID);
    return pc && pc->id() == connectionId;
}

// Accepts null. Deletion is left to the event loop, so this may be called while a signal of the
// same connection is still being delivered. Callers take the connection out of m_peers first, so
// that events raised by close() fail isCurrent.
void CallWebRTCSession::closePeer(PeerConnection* pc) {
    if (pc) {
        pc->close();
        pc->deleteLater();
    }
}

// Creates the user's queue on first use. The reference is to the queue object, not to the map
// slot, and must not be kept across dropPeer, which takes the queue out of the map.
SerialSignalQueue& CallWebRTCSession::signalQueue(const QString& userID) {
    auto& queue = m_signalQueues[userID];
    if (!queue) {
        queue = std::make_shared<SerialSignalQueue>();
    }
    return *queue;
}

// Returns the user's connection or creates one with the local tracks, the current ICE servers and
// a running watchdog. Without a local stream or a usable connection it throws; sendOffer and
// applySignal, whose coroutines lead here, catch that and print it.
PeerConnection* CallWebRTCSession::makePeerConnection(const QString& userID) {
    if (PeerConnection* existing = m_peers.value(userID)) {
        return existing;
    }
    if (!m_hasLocalStream) {
        throw CallChannelError(CallChannelError::Kind::closed);
    }
    PeerConnection* pc = PeerConnectionFactory::shared().createPeerConnection(m_iceServers, this);
    if (!pc) {
        throw CallChannelError(CallChannelError::Kind::peerUnavailable);
    }
    // Events of a connection that has since been replaced never reach its successor.
    connect(pc, &PeerConnection::iceCandidate, this,
            [this, userID](quint64 id, const IceCandidate& candidate) {
                if (isCurrent(userID, id) && m_callChannel) {
                    m_callChannel->sendSignal(userID, SignalKind::ice, iceCandidatePayload(candidate));
                }
            });
    connect(pc, &PeerConnection::remoteTrackAdded, this,
            [this, userID](quint64 id, MediaTrack* track, const QString& streamId) {
                if (!isCurrent(userID, id) || !track || !track->isVideo()) {
                    return;
                }
                // A track without a stream id is filed under its own track id. The ended handler
                // must derive the key in the same way, or the entry would stay behind.
                m_remoteStreams[userID].insert(streamId.isEmpty() ? track->trackId() : streamId, track);
                refreshRemoteVideo();
            });
    connect(pc, &PeerConnection::remoteTrackEnded, this,
            [this, userID](quint64 id, MediaTrack* track, const QString& streamId) {
                if (!isCurrent(userID, id) || !track || !track->isVideo()) {
                    return;
                }
                auto it = m_remoteStreams.find(userID);
                if (it != m_remoteStreams.end()) {
                    it->remove(streamId.isEmpty() ? track->trackId() : streamId);
                    refreshRemoteVideo();
                }
            });
    connect(pc, &PeerConnection::connectionStateChanged, this,
            [this, userID](quint64 id, ConnectionState state) {
                if (isCurrent(userID, id)) {
                    peerStateChanged(userID, state);
                }
            });
    if (m_localAudio) {
        pc->addTrack(m_localAudio, QStringLiteral("local"));
    }
    if (m_localVideo) {
        RtpSender* sender = pc->addTrack(m_localVideo, QStringLiteral("local"));
        if (sender && m_share) {
            sender->setEncoding(RtpSender::Encoding{4.0, 120'000, 15});
        }
    }
    // Until this insert isCurrent is false for the new connection, so events raised while the
    // local tracks were being added are ignored.
    m_peers.insert(userID, pc);
    m_peerStates.insert(userID, pc->connectionState());
    emit peersChanged();
    addShareTrack(userID, pc);
    startWatchdog(userID);
    return pc;
}

// Replaces the connection but keeps the signal queue, the peer session and the pending candidates,
// which dropPeer would discard. It is called from steps running in that very queue, and early
// candidates may still belong to the offer being handled. The old pointer is unusable afterwards;
// callers must use the returned one or look it up again.
PeerConnection* CallWebRTCSession::rebuildPeer(const QString& userID, Rebuild why) {
    if (PeerConnection* old = m_peers.take(userID)) {
        closePeer(old);
    }
    m_remoteStreams.remove(userID);
    m_shareSenders.remove(userID);
    // A new connection is being negotiated, so the peer is not given up on. Its restart mark goes
    // only when we start the new connection ourselves: an offer from the peer is its restart or
    // its new attempt, and a restart answered by a restart of our own would have both sides
    // restarting each other every watchdog round without ever giving up.
    if (why != Rebuild::iceRestart) {
        m_unreachable.remove(userID);
    }
    if (why == Rebuild::ownOffer) {
        m_restarted.remove(userID);
    }
    refreshRemoteVideo();
    return makePeerConnection(userID);
}

// Forgets all that is held for the user, including the restart and unreachable marks, so a later
// connection starts with a clean record. Abandoning the queue means later work must fetch a new
// one through signalQueue.
void CallWebRTCSession::dropPeer(const QString& userID) {
    if (PeerConnection* old = m_peers.take(userID)) {
        closePeer(old);
    }
    m_pendingCandidates.remove(userID);
    m_remoteStreams.remove(userID);
    m_remoteVideo.remove(userID);
    m_peerStates.remove(userID);
    if (m_remoteMedia.remove(userID)) {
        emit remoteMediaChanged();
    }
    m_shareSenders.remove(userID);
    m_speakingSince.remove(userID);
    m_quietSince.remove(userID);
    m_peerSessions.remove(userID);
    m_restarted.remove(userID);
    m_unreachable.remove(userID);
    if (m_speaking.contains(userID)) {
        QSet<QString> speaking = m_speaking;
        speaking.remove(userID);
        setSpeaking(speaking);
    }
    if (auto queue = m_signalQueues.take(userID)) {
        queue->abandon();
    }
    endWatchdog(userID);
    emit peersChanged();
    refreshRemoteVideo();
}

// The drop has to come first: it clears m_restarted and m_unreachable, which gives the new attempt
// its own ICE restart, and it abandons the old queue, which would take an offer queued earlier
// with it.
void CallWebRTCSession::retry(const QString& userID) {
    if (!m_callChannel) {
        return;
    }
    dropPeer(userID);
    enqueueOffer(userID, false);
}

// Offers go through the same queue per user as received signals, so that the two are handled in
// one order. The QPointer lets a step that runs after the session is gone end as nothing().
void CallWebRTCSession::enqueueOffer(const QString& userID, bool iceRestart) {
    QPointer<CallWebRTCSession> self(this);
    signalQueue(userID).enqueue(
        [self, userID, iceRestart]() { return self ? sendOffer(self, userID, iceRestart) : nothing(); });
}

// Takes its arguments by value because the coroutine outlives the lambda call that started it.
// After each co_await the session may be gone or the connection replaced, so both are tested again
// before use.
QCoro::Task<void> CallWebRTCSession::sendOffer(QPointer<CallWebRTCSession> self, QString userID,
                                               bool iceRestart) {
    try {
        // webrtcbin cannot restart ICE on a running connection: the restart is a fresh connection,
        // whose offer the other side recognises by its new ICE credentials.
        if (iceRestart && !PeerConnectionFactory::kIceRestartOffers && self->m_peers.contains(userID)) {
            self->rebuildPeer(userID, Rebuild::iceRestart);
        }
        QPointer<PeerConnection> pc = self->makePeerConnection(userID);
        std::optional<SessionDescription> offer;
        // Runs at most twice. If attempt 0 fails with Kind::Failed, the connection is rebuilt and
        // attempt 1 tries again; a second failure, or another kind of error, goes to the outer
        // catch and is printed.
        for (int attempt = 0; !offer; ++attempt) {
            bool refused = false;
            try {
                offer = co_await pc->createOffer();
            } catch (const WebRtcError& error) {
                // webrtcbin 1.22 cannot always fit a new track into a used transceiver (a share
                // after the other side's share ended): the connection starts over, once.
                if (attempt > 0 || error.kind() != WebRtcError::Kind::Failed) {
                    throw;
                }
                refused = true;
            }
            // Tested before the rebuild below as well: otherwise a refused offer would bring back
            // a peer that was dropped during the wait.
            if (!self || !pc || self->m_peers.value(userID) != pc) {
                co_return;
            }
            if (refused) {
                // The reason is passed on so that a restart stays a restart. With ownOffer here,
                // m_restarted would be cleared and the watchdog would grant one restart after
                // another.
                pc = self->rebuildPeer(userID, iceRestart ? Rebuild::iceRestart : Rebuild::ownOffer);
            }
        }
        // The offer is sent only once it is the local description, because applySignal accepts an
        // answer only in the state HaveLocalOffer.
        co_await pc->setLocalDescription(*offer);
        if (!self || !pc || self->m_peers.value(userID) != pc) {
            co_return;
        }
        if (self->m_callChannel) {
            self->m_callChannel->sendSignal(userID, SignalKind::offer,
                                            nlohmann::json{{"sdp", sessionDescriptionPayload(*offer)}});
        }
    } catch (const CancellationError&) {
    } catch (const std::exception& error) {
        printLine(QStringLiteral("call offer to ") + userID + QStringLiteral(" failed: ") + describe(error));
    }
}

void CallWebRTCSession::releaseHeldSignals() {
    // The map is emptied before the loop because handleSignal may put a signal back into
    // m_heldSignals, for example when the user has joined with another session than the signal
    // names. Walking the member itself would then change it under the iterator.
    const auto held = std::exchange(m_heldSignals, {});
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        if (!m_joinedParticipants.contains(it.key())) {
            continue; // not in the call after all
        }
        for (const HeldSignal& signal : it.value()) {
            handleSignal(it.key(), signal.fromSession, signal.kind, signal.payload);
        }
    }
}

// Filters a received signal and queues it for applySignal. Our own signals and unknown kinds are
// ignored, those of senders not yet seated are held, and the rest wait in the sender's queue.
// Signals held or turned away for a full queue are reported through signalDropped.
void CallWebRTCSession::handleSignal(const QString& from, const std::optional<QString>& fromSession,
                                     const QString& kind, const nlohmann::json& payload) {
    if (m_userID && *m_userID == from) {
        return;
    }
    if (kind != SignalKind::offer && kind != SignalKind::answer && kind != SignalKind::ice) {
        return;
    }
    // Only participants of the call may negotiate with us: the Space stamps the sender, and a
    // sender it does not list as joined (or another session of that user) gets no connection.
    const auto seat = m_recordSessions.constFind(from);
    // Sessions are compared only when both are known: a signal without a session, or a user
    // without a recorded one, is judged by m_joinedParticipants alone.
    const bool otherSession = fromSession && seat != m_recordSessions.cend() && *seat != *fromSession;
    if (!m_joinedParticipants.contains(from) || otherSession) {
        // The call record that lists a newcomer may come after the newcomer's first offer: a few
        // signals wait for the next record, which applies them or throws them away.
        auto& held = m_heldSignals[from];
        // The lookup above has already added this sender, so the map size counts it. With 16
        // senders waiting, a 17th makes the size 17, nothing is appended, and its empty entry is
        // removed again below.
        if (held.size() < kMaxEarlyCandidates && m_heldSignals.size() <= 16) {
            held.append(HeldSignal{fromSession, kind, payload});
        } else if (held.isEmpty()) {
            m_heldSignals.remove(from);
        }
        emit signalDropped(from, kind);
        return;
    }
    if (fromSession) {
        const auto known = m_peerSessions.constFind(from);
        if (known != m_peerSessions.cend() && *known != *fromSession) {
            // A new session of the same user starts from nothing. The drop must precede the insert
            // below, since it also erases m_peerSessions, and the call to signalQueue, since it
            // abandons the old queue.
            dropPeer(from);
        }
        m_peerSessions.insert(from, *fromSession);
    }
    SerialSignalQueue& queue = signalQueue(from);
    if (queue.waiting() >= kMaxQueuedSignals) {
        emit signalDropped(from, kind);
        return;
    }
    QPointer<CallWebRTCSession> self(this);
    queue.enqueue([self, from, fromSession, kind, payload]() {
        if (!self) {
            return nothing();
        }
        if (fromSession && self->peerSession(from) != fromSession) {
            return nothing(); // queued for a session that has been replaced meanwhile
        }
        return applySignal(self, from, kind, payload);
    });
}

// Runs one queued signal against the user's connection. Only an offer may create a connection; an
// answer without one is ignored, and a candidate without one is stored. Malformed payloads end the
// step quietly, while exceptions are printed and go no further.
QCoro::Task<void> CallWebRTCSession::applySignal(QPointer<CallWebRTCSession> self, QString from, QString kind,
                                                 nlohmann::json payload) {
    try {
        if (kind == SignalKind::offer) {
            const auto sdp = payload.is_object() ? payload.find("sdp") : payload.end();
            if (!payload.is_object() || sdp == payload.end()) {
                co_return;
            }
            const auto description = parseSessionDescription(*sdp, QString(SignalKind::offer));
            if (!description || !self->m_userID) {
                co_return;
            }
            PeerConnection* pc = self->makePeerConnection(from);
            if (pc->signalingState() != PeerConnection::SignalingState::Stable) {
                // When both sides have offered, the offer of the smaller user ID wins. Between "a"
                // and "b", b sees from = "a", which is smaller, and gives way; a sees from = "b",
                // which is not, and ignores that offer.
                if (!isSmaller(from, *self->m_userID)) {
                    co_return; // our own offer stands; the other side gives way
                }
                // Giving way: webrtcbin cannot roll an own offer back, so the connection starts over.
                if (PeerConnectionFactory::kRollbackSupported) {
                    co_await pc->setLocalDescription(
                        SessionDescription{SessionDescription::Type::Rollback, {}});
                } else {
                    // This leaves pc pointing at the closed connection. acceptOffer therefore gets
                    // the user ID and looks the connection up itself.
                    self->rebuildPeer(from, Rebuild::peerOffer);
                }
            }
            co_await acceptOffer(self, from, *description);
            co_return;
        }
        PeerConnection* pc = self->m_peers.value(from);
        if (!pc) {
            if (kind == SignalKind::ice) {
                const auto candidate = parseIceCandidate(payload);
                // Membership is tested again because the user may have left between handleSignal
                // and this step.
                if (!candidate || !self->m_joinedParticipants.contains(from)) {
                    co_return;
                }
                auto& list = self->m_pendingCandidates[from];
                if (list.size() < kMaxEarlyCandidates) {
                    list.append(*candidate);
                }
            }
            co_return;
        }
        if (kind == SignalKind::answer) {
            const auto sdp = payload.is_object() ? payload.find("sdp") : payload.end();
            // An answer fits only an offer of ours that is still open, so a repeated or late one
            // is ignored.
            if (!payload.is_object() || sdp == payload.end() ||
                pc->signalingState() != PeerConnection::SignalingState::HaveLocalOffer) {
                co_return;
            }
            const auto description = parseSessionDescription(*sdp, QString(SignalKind::answer));
            if (!description) {
                co_return;
            }
            QPointer<PeerConnection> guard(pc);
            co_await pc->setRemoteDescription(*description);
            if (self && guard && self->m_peers.value(from) == guard) {
                self->flushPendingCandidates(from, guard);
            }
        } else if (kind == SignalKind::ice) {
            const auto candidate = parseIceCandidate(payload);
            if (!candidate) {
                co_return;
            }
            // A candidate cannot be applied before the remote description is set. It waits in
            // m_pendingCandidates until flushPendingCandidates runs after that; beyond
            // kMaxEarlyCandidates further ones are discarded.
            if (pc->hasRemoteDescription()) {
                pc->addIceCandidate(*candidate);
            } else {
                auto& list = self->m_pendingCandidates[from];
                if (list.size() < kMaxEarlyCandidates) {
                    list.append(*candidate);
                }
            }
        }
    } catch (const CancellationError&) {
    } catch (const std::exception& error) {
        printLine(QStringLiteral("call signal ") + kind + QStringLiteral(" failed: ") + describe(error));
    }
}

// Applies the peer's offer, then the waiting candidates, then creates, sets and sends the answer.
// If the connection is replaced during a wait, the rest is skipped, so no answer of an old
// connection is sent. Errors other than the first refusal of the offer reach the catch in
// applySignal.
QCoro::Task<void> CallWebRTCSession::acceptOffer(QPointer<CallWebRTCSession> self, QString from,
                                                 SessionDescription offer) {
    QPointer<PeerConnection> pc = self->m_peers.value(from);
    bool failed = false;
    try {
        co_await pc->setRemoteDescription(offer);
    } catch (const WebRtcError&) {
        // Only noted here, because C++ does not allow co_await inside a catch handler and the
        // second try has to wait for its result.
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        // Once: a fresh connection takes the offer (also how a remote restart arrives).
        pc = self->rebuildPeer(from, Rebuild::peerOffer);
        co_await pc->setRemoteDescription(offer);
    }
    if (!self || !pc || self->m_peers.value(from) != pc) {
        co_return;
    }
    self->flushPendingCandidates(from, pc);
    const SessionDescription answer = co_await pc->createAnswer();
    if (!self || !pc || self->m_peers.value(from) != pc) {
        co_return;
    }
    co_await pc->setLocalDescription(answer);
    if (!self || !pc || self->m_peers.value(from) != pc) {
        co_return;
    }
    if (self->m_callChannel) {
        self->m_callChannel->sendSignal(from, SignalKind::answer,
                                        nlohmann::json{{"sdp", sessionDescriptionPayload(answer)}});
    }
    // An answer can only carry what the offer asked for: a running share that the peer's offer
    // knew nothing of (a newcomer's first offer, a rebuilt connection) follows in an offer of ours.
    if (RtpSender* share = self->m_shareSenders.value(from); share && share->mid().isEmpty()) {
        self->enqueueOffer(from, false);
    }
}

void CallWebRTCSession::flushPendingCandidates(const QString& userID, PeerConnection* pc) {
    // Taking the list out first means each candidate is tried once. One that is refused does not
    // keep the following ones from being added.
    const QList<IceCandidate> pending = m_pendingCandidates.take(userID);
    for (const IceCandidate& candidate : pending) {
        try {
            pc->addIceCandidate(candidate);
        } catch (const std::exception&) {
        }
    }
}

// Brings the connections in line with m_joinedParticipants: missing ones get an offer,
// disconnected ones a restart, and ones still being set up or connected are left alone. Only
// joined users are walked, so connections of users who have left are not closed here.
void CallWebRTCSession::reconcilePeers() {
    if (!m_callChannel) {
        return;
    }
    // The loop uses a copy because dropPeer emits signals, and a receiver might change the member
    // meanwhile.
    const QStringList joined = m_joinedParticipants;
    for (const QString& user : joined) {
        PeerConnection* pc = m_peers.value(user);
        if (!pc) {
            enqueueOffer(user, false);
            continue;
        }
        switch (pc->connectionState()) {
        case ConnectionState::New:
        case ConnectionState::Connecting:
        case ConnectionState::Connected:
            break;
        case ConnectionState::Disconnected:
            // This restart is not marked in m_restarted, so the watchdog can still make its own
            // later.
            enqueueOffer(user, true);
            break;
        default:
            dropPeer(user);
            enqueueOffer(user, false);
            break;
        }
    }
}

// ---- Watchdog ----

void CallWebRTCSession::peerStateChanged(const QString& userID, ConnectionState state) {
    // Records the state and reacts to two of them. The first Failed triggers the one restart and a
    // new full wait; a further Failed is only recorded, and the watchdog decides. Connected clears
    // both marks and ends the watchdog.
    if (!m_peers.contains(userID)) {
        return;
    }
    m_peerStates.insert(userID, state);
    if (state == ConnectionState::Failed) {
        if (!m_restarted.contains(userID)) {
            m_restarted.insert(userID);
            enqueueOffer(userID, true);
            startWatchdog(userID);
        }
    } else if (state == ConnectionState::Connected) {
        m_restarted.remove(userID);
        m_unreachable.remove(userID);
        endWatchdog(userID);
    }
    emit peersChanged();
}

void CallWebRTCSession::startWatchdog(const QString& userID) {
    std::unique_ptr<ClockTimer>& timer = m_peerWatchdogs[userID];
    if (!timer) {
        timer = std::make_unique<ClockTimer>(*m_clock);
    }
    // Capturing this is enough, as the timer belongs to the session's own map and is destroyed
    // with it.
    timer->start(kWatchdogMs, [this, userID] { watchdogExpired(userID); });
}

void CallWebRTCSession::endWatchdog(const QString& userID) {
    m_peerWatchdogs.erase(userID);
}

// Gives up in two rounds. The first expiry without a connection asks for an ICE restart, the
// second puts the user into m_unreachable. The connection itself is left open, so a later
// Connected still removes the mark.
void CallWebRTCSession::watchdogExpired(const QString& userID) {
    if (!m_peers.contains(userID) ||
        m_peerStates.value(userID, ConnectionState::New) == ConnectionState::Connected) {
        return;
    }
    if (!m_restarted.contains(userID)) {
        // One ICE restart, then another full wait before the peer counts as unreachable.
        m_restarted.insert(userID);
        enqueueOffer(userID, true);
        const auto timer = m_peerWatchdogs.find(userID);
        // If the queued restart has already built a new connection, makePeerConnection has started
        // the timer and it is left running. An entry that has been removed is not created again.
        if (timer != m_peerWatchdogs.end() && !timer->second->isActive()) {
            timer->second->start(kWatchdogMs, [this, userID] { watchdogExpired(userID); });
        }
        return;
    }
    m_unreachable.insert(userID);
    emit peersChanged();
}

// ---- ICE servers ----

void CallWebRTCSession::applyIceServers(const QList<IceServersResponse::IceServer>& servers,
                                        const QString& expiresAt) {
    QList<IceServer> list;
    for (const auto& s : servers) {
        list.append(IceServer{s.urls, s.username, s.credential});
    }
    // The stored list serves connections made later, and the loop below updates the running ones.
    // A connection that refuses the list is only reported and does not stop the others.
    m_iceServers = list;
    emit iceServersChanged();
    for (auto it = m_peers.cbegin(); it != m_peers.cend(); ++it) {
        if (!it.value()->setIceServers(list)) {
            printLine(QStringLiteral("call TURN refresh for ") + it.key() + QStringLiteral(" was refused"));
        }
    }
    // Must come before scheduleIceRefresh: it stops the timer and raises the generation, which the
    // new timer captures. In the other order the new refresh would be cancelled at once.
    cancelIceRefresh();
    IceServersResponse response;
    response.expires_at = expiresAt;
    const auto delay = iceRefreshDelayMs(response, *m_clock);
    if (delay) {
        scheduleIceRefresh(*delay);
    }
}

void CallWebRTCSession::scheduleIceRefresh(qint64 delayMs) {
    const int generation = m_iceRefreshGeneration;
    m_iceRefreshTimer.start(delayMs, [this, generation] {
        m_iceRefreshing = true;
        detach(refreshIceServers(QPointer<CallWebRTCSession>(this), generation), "ICE server refresh");
    });
}

void CallWebRTCSession::cancelIceRefresh() {
    m_iceRefreshTimer.stop();
    m_iceRefreshing = false;
    ++m_iceRefreshGeneration; // a request still out is not applied
}

QCoro::Task<void> CallWebRTCSession::refreshIceServers(QPointer<CallWebRTCSession> self, int generation) {
    // A request started under generation 4 finds 5 after cancelIceRefresh and drops its reply.
    // Capturing by reference is fine here, as self and generation live in the coroutine frame
    // across the co_await.
    auto current = [&] { return self && self->m_iceRefreshGeneration == generation; };
    if (!current()) {
        co_return;
    }
    // This copy keeps the space alive during the request even if the session lets go of its own.
    std::shared_ptr<CallSpace> space = self->m_space;
    std::optional<IceServersResponse> reply;
    if (space) {
        try {
            reply = co_await space->refreshIceServers();
        } catch (...) {
            reply.reset();
        }
    }
    if (!current()) {
        co_return;
    }
    // Cleared only after the generation test, so an outdated request cannot reset the flag of a
    // newer one.
    self->m_iceRefreshing = false;
    if (!space) {
        co_return; // stopped: nothing to ask any more
    }
    if (reply) {
        self->applyIceServers(reply->ice_servers, reply->expires_at);
    } else {
        // An exception and an empty reply are treated alike: the old servers stay in use and the
        // next try follows after 15 seconds, under the same generation.
        self->scheduleIceRefresh(15'000);
    }
}

} // namespace pallix
