/*
 * Keeps the shared state of a media session: it tears that state down, announces changes and works
 * out what the views show of the other participants. Call records enter through
 * updateParticipants, which refreshes names, share and session ids, drops peers that no longer
 * match and then releases held signals. Remote streams and the share state meet in
 * refreshRemoteVideo, which decides which track is a camera and which is the screen. Changes go
 * out as signals, most of which the constructor relays into one signal for the views.
 */
#include "meetings/CallWebRTCSession.h"

#include "meetings/SocketCallChannel.h"
#include "support/Async.h"

#include <algorithm>

namespace pallix {

namespace {
// Returns a reference to a function-local static, so the setter below can replace the factory in
// place and it exists by the time it is first asked for.
CallWebRTCSession::ChannelFactory& defaultChannelFactory() {
    // The Space's call channel socket.
    static CallWebRTCSession::ChannelFactory factory = [](const CallWebRTCSession::ChannelParams& params,
                                                          QObject* parent) -> CallChannel* {
        return new SocketCallChannel(params.serverURL, params.callID, params.sessionID, params.token, parent);
    };
    return factory;
}
} // namespace

// The constructor reads this factory when it sets up its own, so replace it before creating the
// session that should use it.
void CallWebRTCSession::setDefaultChannelFactory(ChannelFactory factory) {
    defaultChannelFactory() = std::move(factory);
}

// Starts from the system clock, the default channel factory and a call space made for the client.
// A new signal the views should react to must be added to the list below, or viewStateChanged will
// not follow it.
CallWebRTCSession::CallWebRTCSession(QObject* parent)
    : CallMediaSession(parent)
    , m_clock(&Clock::system())
    , m_channelFactory(defaultChannelFactory())
    , m_spaceFactory(
          [](std::shared_ptr<PallixClient> client) { return makeClientCallSpace(std::move(client)); })
    , m_screenPicker(new CallScreenPicker(this)) {
    // The views follow one signal for everything they show of the local media.
    for (auto changed : {&CallWebRTCSession::micEnabledChanged, &CallWebRTCSession::cameraEnabledChanged,
                         &CallWebRTCSession::mediaProblemChanged, &CallWebRTCSession::localMediaChanged,
                         &CallWebRTCSession::camerasChanged, &CallWebRTCSession::remoteVideoChanged,
                         &CallWebRTCSession::remoteMediaChanged, &CallWebRTCSession::shareChanged,
                         &CallWebRTCSession::shareConflictChanged, &CallWebRTCSession::shareNoticeChanged,
                         &CallWebRTCSession::videoPausedForBandwidthChanged,
                         &CallWebRTCSession::speakingChanged, &CallWebRTCSession::peersChanged,
                         &CallWebRTCSession::participantsChanged, &CallWebRTCSession::localShareChanged}) {
        connect(this, changed, this, &CallMediaSession::viewStateChanged);
    }
    // This signal belongs to the base session, so it is connected apart from the list above.
    connect(this, &CallMediaSession::connectedChanged, this, &CallMediaSession::viewStateChanged);
}

CallWebRTCSession::~CallWebRTCSession() {
    // The owner stops a session before letting it go; this only makes sure nothing keeps running.
    for (auto& cancel : m_peerWatchdogs) {
        cancel->cancel();
    }
    for (auto* task : {&m_iceRefresh, &m_statsTimer, &m_reseatTask}) {
        if (*task) {
            (*task)->cancel();
        }
    }
    // Unlike stop, this only closes the connections; it empties no maps and emits none of the
    // session's change signals itself.
    for (PeerConnection* pc : std::as_const(m_peers)) {
        pc->close();
    }
}

void CallWebRTCSession::stop() {
    // Counted up before anything is torn down, so each run of stop leaves a new value even if
    // there was nothing to stop.
    ++m_stopGeneration;
    if (m_reseatTask) {
        m_reseatTask->cancel();
        m_reseatTask.reset();
    }
    stopStatistics();
    m_shareStarting = false;
    if (m_screenCapturer) {
        // The member is cleared before the capturer is stopped, so code that runs in response to
        // the stop finds no current capturer. Deleting it later lets a handler of the capturer
        // that is still on the stack finish first.
        CallScreenCapturer* capturer = m_screenCapturer;
        m_screenCapturer.clear();
        capturer->stop();
        capturer->deleteLater();
    }
    if (m_iceRefresh) {
        m_iceRefresh->cancel();
        m_iceRefresh.reset();
    }
    for (auto& queue : m_signalQueues) {
        queue->abandon();
    }
    m_signalQueues.clear();
    for (auto& cancel : m_peerWatchdogs) {
        cancel->cancel();
    }
    m_peerWatchdogs.clear();
    m_peerSessions.clear();
    m_unreachable.clear();
    // Read before the two members are cleared, as nothing would tell afterwards whether there was
    // a share to announce.
    const bool hadShare = !m_localShareStream.isEmpty() || m_localShare;
    m_localShareStream.clear();
    m_localShare.clear(); // owned by its capturer
    if (hadShare) {
        emit localShareChanged();
    }
    m_shareSenders.clear();
    setShare(std::nullopt);
    m_remoteStreams.clear();
    setSpeaking({});
    m_speakingSince.clear();
    m_quietSince.clear();
    m_limitedSince.reset();
    setConstrained(false);
    setVideoPausedForBandwidth(false);
    m_pausedCameraOnce = false;
    setShareConflict(false);
    setShareNotice(std::nullopt);
    m_participantFeatures.clear();
    m_participantNames.clear();
    m_heldSignals.clear();
    m_recordSessions.clear();
    emit participantsChanged();
    if (m_callChannel) {
        // Same order as for the capturer: the session lets go of the channel first, then closes
        // it, so a reaction to the close no longer finds it as the current one.
        CallChannel* channel = m_callChannel;
        m_callChannel.clear();
        channel->close();
        channel->deleteLater();
    }
    // The connections are copied out and the map is emptied before the first one is closed.
    // Closing can then neither disturb this loop nor find a half-closed peer through m_peers.
    const QList<PeerConnection*> peers = m_peers.values();
    m_peers.clear();
    for (PeerConnection* pc : peers) {
        closePeer(pc);
    }
    m_captureDevice.reset();
    m_captureFormat.reset();
    m_captureInterrupted = false;
    // Taken before the tracks are released, so localMediaChanged is emitted only if there was
    // local media.
    const bool hadMedia = m_hasLocalStream || m_localAudio || m_localVideo;
    for (auto* track : {&m_localAudio, &m_localVideo}) {
        if (*track) {
            (*track)->stopCapture();
            (*track)->deleteLater();
            // deleteLater leaves the object alive until the event loop runs, so the pointer has to
            // be cleared by hand to stop the session from using the track.
            track->clear();
        }
    }
    m_hasLocalStream = false;
    if (hadMedia) {
        emit localMediaChanged();
    }
    m_remoteVideo.clear();
    m_remoteShare.clear();
    // This signal and those for remote media and peers are emitted even if their maps were already
    // empty.
    emit remoteVideoChanged();
    m_peerStates.clear();
    m_remoteMedia.clear();
    emit remoteMediaChanged();
    m_pendingCandidates.clear();
    m_restarted.clear();
    emit peersChanged();
    setConnected(false);
    // The ids go last: handlers of the signals emitted above, including connectedChanged, can
    // still read which call and user the session belonged to.
    m_space.reset();
    m_userID.reset();
    m_callID.reset();
    m_roomID.reset();
    m_sessionID.reset();
}

// ---- Observed setters: an equal value is stored without notification ----

void CallWebRTCSession::setConnected(bool connected) {
    if (m_connected != connected) {
        m_connected = connected;
        emit connectedChanged();
    }
}

void CallWebRTCSession::setMediaProblem(std::optional<QString> problem, bool needsSettings) {
    // The text and the settings flag share one signal, so a change of either is enough to announce
    // both.
    if (m_mediaProblem != problem || m_mediaProblemNeedsSettings != needsSettings) {
        m_mediaProblem = std::move(problem);
        m_mediaProblemNeedsSettings = needsSettings;
        emit mediaProblemChanged();
    }
}

void CallWebRTCSession::setSpeaking(QSet<QString> speaking) {
    if (m_speaking != speaking) {
        m_speaking = std::move(speaking);
        emit speakingChanged();
    }
}

void CallWebRTCSession::setConstrained(bool constrained) {
    if (m_constrained != constrained) {
        m_constrained = constrained;
        emit constrainedChanged();
    }
}

void CallWebRTCSession::setVideoPausedForBandwidth(bool paused) {
    if (m_videoPausedForBandwidth != paused) {
        m_videoPausedForBandwidth = paused;
        emit videoPausedForBandwidthChanged();
    }
}

void CallWebRTCSession::setShareConflict(bool conflict) {
    if (m_shareConflict != conflict) {
        m_shareConflict = conflict;
        emit shareConflictChanged();
    }
}

void CallWebRTCSession::setShareNotice(std::optional<QString> notice) {
    if (m_shareNotice != notice) {
        m_shareNotice = std::move(notice);
        emit shareNoticeChanged();
    }
}

void CallWebRTCSession::clearShareNotice() {
    // Notice and conflict are separate values with their own signals; clearing both can notify
    // twice.
    setShareNotice(std::nullopt);
    setShareConflict(false);
}

void CallWebRTCSession::setShare(std::optional<CallShareState> share) {
    if (m_share != share) {
        m_share = std::move(share);
        emit shareChanged();
    }
}

std::optional<QString> CallWebRTCSession::peerSession(const QString& userID) const {
    const auto it = m_peerSessions.constFind(userID);
    return it == m_peerSessions.cend() ? std::nullopt : std::optional<QString>(*it);
}

QHash<QString, MediaTrack*> CallWebRTCSession::remoteVideo() const {
    QHash<QString, MediaTrack*> out;
    for (auto it = m_remoteVideo.cbegin(); it != m_remoteVideo.cend(); ++it) {
        // The map holds guarded pointers that turn null when a track is destroyed. Such entries
        // are skipped, so callers get no null tracks, but the raw pointers returned must not be
        // kept beyond the track's life.
        if (it.value()) {
            out.insert(it.key(), it.value());
        }
    }
    return out;
}

// ---- Participants ----

void CallWebRTCSession::applyParticipantInfo(const Call& call) {
    for (const CallParticipant& p : call.participants) {
        if (!p.user) {
            continue;
        }
        // Entries are written for participants of any status and are not removed when someone is
        // missing from a later record; stop clears them.
        m_participantFeatures.insert(p.user->id, p.features.value_or(QList<QString>()));
        m_participantNames.insert(p.user->id,
                                  p.user->display_name.isEmpty() ? p.user->username : p.user->display_name);
    }
    emit participantsChanged();
    if (!call.sharing_user_id) {
        // A record without a sharer ends a remote share, but an own share is kept, since the
        // session itself knows about it.
        if (!m_share || sharingIsOwn()) {
            return;
        }
        setShare(std::nullopt);
        refreshRemoteVideo();
        return;
    }
    // Once the stream id of the same sharer is known, the record adds nothing and must not
    // overwrite it. While the id is missing the state is replaced, so a record that brings it lets
    // refreshRemoteVideo match the screen exactly.
    if (m_share && m_share->userID == *call.sharing_user_id && m_share->streamID) {
        return;
    }
    setShare(CallShareState{*call.sharing_user_id, call.sharing_stream_id, call.sharing_source, false});
    refreshRemoteVideo();
    applySenderEncodings();
}

void CallWebRTCSession::recordSessions(const Call& call) {
    // Rebuilt from nothing each time, so a participant who left or has no session id in this
    // record leaves no old entry behind.
    m_recordSessions.clear();
    for (const CallParticipant& p : call.participants) {
        if (p.user && p.status == ParticipantStatus::joined && p.session_id) {
            m_recordSessions.insert(p.user->id, *p.session_id);
        }
    }
}

void CallWebRTCSession::updateParticipants(const Call& call) {
    // Names, share and sessions are stored before any peer is dropped or signal released, so those
    // later steps work with the new record.
    applyParticipantInfo(call);
    recordSessions(call);
    QStringList joined;
    for (const CallParticipant& p : call.participants) {
        if (p.user && p.status == ParticipantStatus::joined && !joined.contains(p.user->id)) {
            joined.append(p.user->id);
        }
    }
    QStringList others;
    for (const QString& id : joined) {
        // While the own id is unset this holds for every id, so nobody is filtered out.
        if (id != m_userID) {
            others.append(id);
        }
    }
    // The lists are compared in order, so the same people in another order count as a change too.
    if (m_joinedParticipants != others) {
        m_joinedParticipants = others;
        emit participantsChanged();
    }
    // Walks a copy of the keys, because dropping a peer may change the map.
    const QStringList peers = m_peers.keys();
    for (const QString& id : peers) {
        if (!joined.contains(id)) {
            dropPeer(id);
        }
    }
    for (const CallParticipant& p : call.participants) {
        if (!p.user || p.status != ParticipantStatus::joined || p.user->id == m_userID || !p.session_id) {
            continue;
        }
        const auto known = m_peerSessions.constFind(p.user->id);
        // A different session id means the person joined anew, and the old connection belongs to a
        // session that is over: with s1 known and s2 in the record, the peer is dropped. A peer
        // without a known session is left alone.
        if (known != m_peerSessions.cend() && *known != *p.session_id) {
            dropPeer(p.user->id);
        }
    }
    // Comes last, when the sessions of the record are stored and outdated peers are gone.
    releaseHeldSignals();
}

QString CallWebRTCSession::callStatusText(const QHash<QString, ConnectionState>& states, bool connected) {
    if (!connected) {
        return QStringLiteral("Connecting…");
    }
    // Must come before the all_of check, which is true for an empty list and would report
    // "Connected" with nobody there.
    if (states.isEmpty()) {
        return QStringLiteral("Waiting for the others to join");
    }
    const QList<ConnectionState> values = states.values();
    auto any = [&](std::initializer_list<ConnectionState> set) {
        return std::any_of(values.cbegin(), values.cend(), [&](ConnectionState s) {
            return std::find(set.begin(), set.end(), s) != set.end();
        });
    };
    if (std::all_of(values.cbegin(), values.cend(),
                    [](ConnectionState s) { return s == ConnectionState::Connected; })) {
        return QStringLiteral("Connected");
    }
    // From here on the worst state decides: one failed peer among connected ones reads "Could not
    // reach everyone", and a disconnected one next to one still connecting reads "Reconnecting…".
    if (any({ConnectionState::Failed, ConnectionState::Closed})) {
        return QStringLiteral("Could not reach everyone");
    }
    if (any({ConnectionState::Disconnected})) {
        return QStringLiteral("Reconnecting…");
    }
    return QStringLiteral("Connecting…");
}

// ---- Remote media ----

void CallWebRTCSession::applyRemoteMedia(const QString& userID, bool audioMuted, bool videoEnabled) {
    // The own state is not kept among the remote ones. For anyone else the signal is emitted even
    // when the flags are the same as before.
    if (m_userID && *m_userID == userID) {
        return;
    }
    m_remoteMedia.insert(userID, RemoteMediaState{audioMuted, videoEnabled});
    emit remoteMediaChanged();
}

void CallWebRTCSession::refreshRemoteVideo() {
    // The result is built apart from the members, so they can be compared at the end and a refresh
    // without effect stays silent.
    QHash<QString, QPointer<MediaTrack>> result;
    QPointer<MediaTrack> shareTrack;
    for (auto it = m_remoteStreams.cbegin(); it != m_remoteStreams.cend(); ++it) {
        const QString& user = it.key();
        QList<std::pair<QString, QPointer<MediaTrack>>> entries;
        for (auto s = it.value().cbegin(); s != it.value().cend(); ++s) {
            if (s.value()) {
                // Streams whose track is gone are left out, so first and last below refer to live
                // tracks only.
                entries.append({s.key(), s.value()}); // QMap: ascending stream id
            }
        }
        QPointer<MediaTrack> camera;
        // Someone who is not sharing has no screen among their streams, so the lowest stream id
        // gives the camera.
        if (!m_share || m_share->userID != user) {
            if (!entries.isEmpty()) {
                camera = entries.first().second;
            }
        } else if (m_share->streamID) {
            // With the stream id known, the exact match is the screen and the first other stream
            // is the camera. If only the screen has arrived, the user gets no camera entry.
            const QString& screen = *m_share->streamID;
            const auto found = std::find_if(entries.cbegin(), entries.cend(),
                                            [&](const auto& e) { return e.first == screen; });
            if (found != entries.cend()) {
                shareTrack = found->second;
                for (const auto& e : entries) {
                    if (e.first != screen) {
                        camera = e.second;
                        break;
                    }
                }
            } else if (!entries.isEmpty()) {
                // The announced screen stream is not here yet, so what has arrived is taken as the
                // camera.
                camera = entries.first().second;
            }
        } else if (entries.size() >= 2) {
            // Without a stream id the order has to decide: of the streams a and c, a becomes the
            // camera and c the screen.
            shareTrack = entries.last().second;
            camera = entries.first().second;
        } else if (!entries.isEmpty()) {
            // A single stream of a sharer without a known stream id counts as the camera until a
            // second one arrives.
            camera = entries.first().second;
        }
        if (camera) {
            result.insert(user, camera);
        }
    }
    // During an own share no remote track may stand as the shared screen.
    if (sharingIsOwn()) {
        shareTrack.clear();
    }
    if (result != m_remoteVideo || shareTrack != m_remoteShare) {
        m_remoteVideo = result;
        m_remoteShare = shareTrack;
        emit remoteVideoChanged();
    }
}

} // namespace pallix
