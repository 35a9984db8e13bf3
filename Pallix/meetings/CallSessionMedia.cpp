// Local media, statistics and screen sharing of a media session.

#include "meetings/CallWebRTCSession.h"

#include "support/Async.h"

#include <QSettings>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace pallix {

// ---- Camera and microphone ----

QCoro::Task<void> CallWebRTCSession::ensureMediaAccess(bool video) {
    Q_UNUSED(video);
    // Outside a sandbox every device the user can open is allowed; a refusal shows up when the
    // device is opened, as "The camera could not be started".
    setMediaProblem(std::nullopt, false);
    co_return;
}

// Tries the saved camera, then the system default, then the first in the list. A saved camera that
// is unplugged is passed over, but its setting stays and counts again once the device is back.
std::optional<CaptureDevice> CallWebRTCSession::preferredCamera(const QList<CaptureDevice>& devices) const {
    if (devices.isEmpty()) {
        return std::nullopt;
    }
    // The saved choice only ever selects among the devices found, never names a device itself.
    const QString saved = QSettings().value(QLatin1String(kCameraSettingKey)).toString();
    if (!saved.isEmpty()) {
        for (const CaptureDevice& d : devices) {
            if (d.id == saved) {
                return d;
            }
        }
    }
    for (const CaptureDevice& d : devices) {
        if (d.isDefault) {
            return d;
        }
    }
    return devices.first();
}

// Picks the size nearest to 1280x720 by adding the differences in width and height. 1920x1080
// scores 640 + 360 = 1000 and 640x480 scores 640 + 240 = 880, so the smaller one wins. On a tie
// the earlier format stays, and a device without formats gives nothing.
std::optional<CaptureFormat> CallWebRTCSession::preferredFormat(const CaptureDevice& device) {
    std::optional<int> best;
    double bestDistance = 0;
    for (int i = 0; i < device.formats.size(); ++i) {
        const QSize s = device.formats.at(i).size;
        const double distance = std::abs(s.width() - 1280.0) + std::abs(s.height() - 720.0);
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best ? std::optional<CaptureFormat>(device.formats.at(*best)) : std::nullopt;
}

// Creates the tracks once; later calls return at once. A missing device is no error here: it
// becomes the media problem, and the stream still counts as made, so the join can go on.
QCoro::Task<void> CallWebRTCSession::makeLocalStream(bool video) {
    if (m_hasLocalStream) {
        co_return;
    }
    PeerConnectionFactory& factory = PeerConnectionFactory::shared();
    if (!m_localAudio) {
        m_localAudio = factory.createAudioTrack(QStringLiteral("audio0"), this);
        if (!m_localAudio->isCapturing()) {
            // The track stays in the stream so the others can still be heard; the user is told
            // and the switch says what is true.
            if (m_micEnabled) {
                m_micEnabled = false;
                emit micEnabledChanged();
            }
            // The first problem is kept. If neither microphone nor camera opens, the user reads
            // about the microphone, and the camera sentence below does not replace it.
            if (!m_mediaProblem) {
                setMediaProblem(
                    QStringLiteral("No microphone could be opened. You can still join and listen."),
                    m_mediaProblemNeedsSettings);
            }
        }
    }
    if (video && !m_localVideo) {
        m_localVideo = factory.createVideoTrack(QStringLiteral("video0"), this);
        m_localVideo->setEnabled(m_cameraEnabled);
        QList<CaptureDevice> devices = factory.cameras();
        // The layer's stand-in pattern counts as a camera only when test sources were asked for.
        if (!factory.usesTestSources()) {
            devices.removeIf([](const CaptureDevice& d) { return d.isTest; });
        }
        // The list for the views is built after the filter, so a test device is offered only when
        // test sources are in use.
        m_cameras.clear();
        for (const CaptureDevice& d : devices) {
            m_cameras.append(Camera{d.id, d.name});
        }
        emit camerasChanged();
        const auto device = preferredCamera(devices);
        const auto format = device ? preferredFormat(*device) : std::nullopt;
        if (!device || !format) {
            if (!m_mediaProblem) {
                setMediaProblem(
                    QStringLiteral("No camera could be opened. You can still join with the microphone."),
                    m_mediaProblemNeedsSettings);
            }
        } else {
            m_captureDevice = device;
            m_captureFormat = format;
            m_cameraID = device->id;
            factory.setCamera(m_localVideo, device->id, format->size, 30);
            startCapture();
            // The capture is started even with the camera switched off, so a device that cannot be
            // opened is reported now and not at the first press of the switch. It is then stopped
            // again.
            if (!m_cameraEnabled) {
                m_localVideo->stopCapture();
            }
        }
    }
    // Applied last, because a microphone that failed to open has switched m_micEnabled off above.
    m_localAudio->setEnabled(m_micEnabled);
    m_hasLocalStream = true;
    emit localMediaChanged();
}

// Can be called at any time: it does nothing without a track, device and format, or while the
// capture already runs. A failure is shown as the media problem and leaves the camera switch as it
// was.
void CallWebRTCSession::startCapture() {
    if (!m_localVideo || !m_captureDevice || !m_captureFormat || m_localVideo->isCapturing()) {
        return;
    }
    if (!m_localVideo->startCapture()) {
        setMediaProblem(QStringLiteral("The camera could not be started. ") + m_localVideo->errorString(),
                        m_mediaProblemNeedsSettings);
    }
}

void CallWebRTCSession::setCameraEnabled(bool enabled) {
    // Before the local stream exists the choice is only stored, and makeLocalStream() applies it.
    // Once a stream exists without video, as in an audio call, the switch has no effect.
    if (!m_localVideo) {
        if (!m_hasLocalStream && m_cameraEnabled != enabled) {
            m_cameraEnabled = enabled;
            emit cameraEnabledChanged();
        }
        return;
    }
    if (m_cameraEnabled != enabled) {
        m_cameraEnabled = enabled;
        emit cameraEnabledChanged();
    }
    // Switching the camera on by hand ends a pause that updateBandwidthLimit() made.
    if (enabled && m_videoPausedForBandwidth) {
        setVideoPausedForBandwidth(false);
    }
    m_localVideo->setEnabled(enabled);
    if (!enabled) {
        // Disabling the track is not enough: stopping the capture also releases the device.
        m_localVideo->stopCapture();
    } else if (!m_captureInterrupted) {
        // While the capture is interrupted only the choice is recorded; starting now would go
        // against the interruption.
        startCapture();
    }
    announceMediaState();
}

void CallWebRTCSession::setMicrophoneEnabled(bool enabled) {
    // Refused only when a track exists that captures nothing. Before the track is made the choice
    // is stored, and makeLocalStream() checks it against the real device.
    if (enabled && m_localAudio && !m_localAudio->isCapturing()) {
        return; // no microphone to switch on
    }
    if (m_micEnabled != enabled) {
        m_micEnabled = enabled;
        emit micEnabledChanged();
    }
    if (m_localAudio) {
        m_localAudio->setEnabled(enabled);
    }
    announceMediaState();
}

void CallWebRTCSession::selectCamera(const QString& id) {
    if (m_cameraID && *m_cameraID == id) {
        return;
    }
    PeerConnectionFactory& factory = PeerConnectionFactory::shared();
    const QList<CaptureDevice> devices = factory.cameras();
    const auto device =
        std::find_if(devices.cbegin(), devices.cend(), [&](const CaptureDevice& d) { return d.id == id; });
    if (device == devices.cend()) {
        return;
    }
    const auto format = preferredFormat(*device);
    // All checks come before the setting is written, so only a camera that was found and has a
    // usable format is remembered. Without a video track nothing is changed or saved.
    if (!format || !m_localVideo) {
        return;
    }
    QSettings().setValue(QLatin1String(kCameraSettingKey), id);
    m_captureDevice = *device;
    m_captureFormat = format;
    m_cameraID = id;
    emit camerasChanged();
    const bool restart = m_cameraEnabled && !m_captureInterrupted;
    // The old capture must stop first, since startCapture() returns early while the track is
    // capturing and the new device would never be opened. With the camera off, only the selection
    // changes.
    m_localVideo->stopCapture();
    factory.setCamera(m_localVideo, id, format->size, 30);
    if (restart) {
        startCapture();
    }
}

void CallWebRTCSession::announceMediaState() {
    if (m_callChannel) {
        // The first flag says muted, hence the negation: an open microphone sends false. Video
        // counts as on only if a track exists, the switch is on and the capture is not
        // interrupted.
        m_callChannel->sendMedia(!m_micEnabled, m_localVideo && m_cameraEnabled && !m_captureInterrupted);
    }
}

// While anyone shares a screen, the user or another, outgoing camera video gets the first
// encoding; otherwise the second, which leaves both optional values unset. Senders of the shared
// screen are skipped and keep their own. Call it again whenever the share or its senders change.
void CallWebRTCSession::applySenderEncodings() {
    const RtpSender::Encoding encoding = m_share ? RtpSender::Encoding{4.0, 120'000, 15}
                                                 : RtpSender::Encoding{1.0, std::nullopt, std::nullopt};
    const QList<RtpSender*> shareSenders = m_shareSenders.values();
    for (PeerConnection* pc : std::as_const(m_peers)) {
        for (RtpSender* sender : pc->senders()) {
            if (sender->track() && sender->isVideo() && !shareSenders.contains(sender)) {
                sender->setEncoding(encoding);
            }
        }
    }
}

// ---- Statistics ----

void CallWebRTCSession::startStatistics() {
    // Stopping first raises the generation, so a poll left from an earlier start cannot schedule a
    // second chain of polls beside the new one.
    stopStatistics();
    m_statsRunning = true;
    scheduleStatistics();
}

void CallWebRTCSession::stopStatistics() {
    m_statsTimer.stop();
    m_statsRunning = false;
    ++m_statsGeneration; // a poll still out does not schedule the next one
}

void CallWebRTCSession::scheduleStatistics() {
    m_statsTimer.start(kStatsIntervalMs, [this] {
        detach(statisticsTick(QPointer<CallWebRTCSession>(this), m_statsGeneration), "call statistics");
    });
}

QCoro::Task<void> CallWebRTCSession::statisticsTick(QPointer<CallWebRTCSession> self, int generation) {
    co_await self->pollStatistics();
    // The next poll waits for this one: a slow report never piles up requests.
    if (self && self->m_statsRunning && self->m_statsGeneration == generation) {
        self->scheduleStatistics();
    }
}

// Asks each open connection for its report in turn and combines them into one audio level per user
// and one bandwidth flag. The results are applied only after the last report, so a stop on the way
// discards them all.
QCoro::Task<void> CallWebRTCSession::pollStatistics() {
    QPointer<CallWebRTCSession> self(this);
    const int generation = m_stopGeneration;
    QHash<QString, double> levels;
    bool limited = false;
    QList<std::pair<QString, QPointer<PeerConnection>>> peers;
    for (auto it = m_peers.cbegin(); it != m_peers.cend(); ++it) {
        // The loop below waits between peers, and m_peers may change meanwhile, which would make
        // its iterators invalid. The copy holds guarded pointers, so a connection deleted during
        // the wait reads as null and is skipped.
        peers.append({it.key(), it.value()});
    }
    for (const auto& [user, pc] : peers) {
        if (!pc || pc->isClosed()) {
            continue;
        }
        StatsReport report;
        try {
            report = co_await pc->statistics();
        } catch (const std::exception&) {
            // A connection closed meanwhile has nothing to say.
        }
        if (!self || self->m_stopGeneration != generation) {
            co_return; // reports of a stopped call change nothing
        }
        for (const StatsEntry& e : report.entries) {
            const QString kind = e.values.value(QStringLiteral("kind")).toString();
            if (e.type == QLatin1String("inbound-rtp") && kind == QLatin1String("audio")) {
                const QVariant level = e.values.value(QStringLiteral("audioLevel"));
                if (level.isValid() && level.canConvert<double>()) {
                    // A user may have several audio streams, and the loudest counts: 0.01 and 0.05
                    // give 0.05.
                    levels[user] = std::max(levels.value(user, 0.0), level.toDouble());
                }
            } else if (e.type == QLatin1String("outbound-rtp") && kind == QLatin1String("video") &&
                       e.values.value(QStringLiteral("qualityLimitationReason")).toString() ==
                           QLatin1String("bandwidth")) {
                // One limited connection is enough to mark the whole poll as limited.
                limited = true;
            }
        }
    }
    updateSpeaking(levels);
    updateBandwidthLimit(limited);
}

// Turns levels into a steady set of speakers. A level of 0.02 or more must last 400 ms to add a
// user, and quiet must last 1000 ms to remove one, so short noises and pauses do not make the
// display flicker. Loud from 1000 gives a speaker at 1400; quiet from 2000 ends it at 3000, each
// seen at the first poll from then on.
void CallWebRTCSession::updateSpeaking(const QHash<QString, double>& levels) {
    const qint64 now = m_clock->monotonicMs();
    QSet<QString> next = m_speaking;
    for (auto it = m_peers.cbegin(); it != m_peers.cend(); ++it) {
        const QString& user = it.key();
        const auto level = levels.constFind(user);
        // A user without a level, or with one that is not a finite number, counts as quiet.
        if (level != levels.cend() && std::isfinite(*level) && *level >= 0.02) {
            m_quietSince.remove(user);
            if (!m_speakingSince.contains(user)) {
                m_speakingSince.insert(user, now);
            }
            const qint64 since = m_speakingSince.value(user);
            if (now - since >= 400) {
                next.insert(user);
            }
        } else {
            m_speakingSince.remove(user);
            if (!m_quietSince.contains(user)) {
                m_quietSince.insert(user, now);
            }
            const qint64 since = m_quietSince.value(user);
            if (now - since >= 1000) {
                next.remove(user);
            }
        }
    }
    setSpeaking(next);
}

void CallWebRTCSession::updateBandwidthLimit(bool limited) {
    const qint64 now = m_clock->monotonicMs();
    // A single poll without a limit restarts the count, so only an unbroken run of limited polls
    // reaches the threshold.
    if (!limited) {
        m_limitedSince.reset();
        setConstrained(false);
        return;
    }
    if (!m_limitedSince) {
        m_limitedSince = now;
    }
    // With the first limited poll at 10000, one at 14000 changes nothing and one at 15000 marks
    // the call as constrained.
    if (now - *m_limitedSince < 5000) {
        return;
    }
    setConstrained(true);
    if (m_cameraEnabled && !m_pausedCameraOnce && m_localVideo) {
        // The camera is paused this way once and not again while the flag stands. If the user
        // switches it back on, that choice holds even when the connection stays poor.
        m_pausedCameraOnce = true;
        setCameraEnabled(false);
        setVideoPausedForBandwidth(true);
    }
}

// ---- Screen sharing ----

bool CallWebRTCSession::sharingIsOwn() const {
    // Goes by the share state received, not by the local capture, so it stays false until that
    // state names the user.
    return m_share && m_userID && m_share->userID == *m_userID;
}

void CallWebRTCSession::addShareTrack(const QString& userID, PeerConnection* pc) {
    // The last test keeps one sender for each user, so calling this again for the same peer adds
    // no second track. A participant who has not announced the screen share feature gets none.
    if (m_localShareStream.isEmpty() || !m_localShare || m_shareSenders.contains(userID)) {
        return;
    }
    if (!m_participantFeatures.value(userID).contains(CallFeature::screenShare)) {
        return;
    }
    // Only a real sender is recorded. After a failed addTrack() the user has no entry, so a later
    // call can try again.
    if (RtpSender* sender = pc->addTrack(m_localShare, m_localShareStream)) {
        m_shareSenders.insert(userID, sender);
    }
}

QCoro::Task<void> CallWebRTCSession::startScreenShare(bool takeover) {
    // One start at a time: a second press while the first still picks or waits for the Space
    // would otherwise leave a capture running that nothing owns.
    if (!m_callChannel || !m_localShareStream.isEmpty() || m_shareStarting) {
        co_return;
    }
    QPointer<CallWebRTCSession> self(this);
    const int generation = m_stopGeneration;
    m_shareStarting = true;
    auto done = [&] {
        // After a stop the flag may already belong to a newer start, which this one must not
        // release.
        if (self && self->m_stopGeneration == generation) {
            self->m_shareStarting = false;
        }
    };
    setShareConflict(false);
    setShareNotice(std::nullopt);
    const auto source = co_await m_screenPicker->choose();
    // Closing the picker without a choice ends the start quietly, with no notice.
    if (!self || self->m_stopGeneration != generation || !source) {
        done();
        co_return;
    }
    auto* capturer = new CallScreenCapturer(*source, this);
    try {
        // The capture starts before the Space is asked, so a screen that cannot be captured is
        // never announced to the others.
        capturer->start();
    } catch (const std::exception&) {
        delete capturer;
        setShareNotice(QStringLiteral("That screen could not be captured."));
        done();
        co_return;
    }
    QPointer<CallScreenCapturer> guard(capturer);
    const QString streamID =
        QStringLiteral("screen-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The starting value stands for a channel that is missing or not joined, which then gets the
    // same notice as a refusal.
    CallShareReply reply = CallShareReply::refused;
    if (QPointer<CallChannel> channel = m_callChannel; channel && channel->isJoined()) {
        reply = co_await channel->sendShare(QStringLiteral("start"), QStringLiteral("screen"), false,
                                            takeover, streamID);
    }
    if (!self || self->m_stopGeneration != generation || !guard) {
        // The capturer is a child of the session and may have been deleted with it during the
        // wait. If it is still there, it must be stopped here, because no member refers to it yet.
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
        done();
        co_return;
    }
    if (reply != CallShareReply::ok) {
        capturer->stop();
        capturer->deleteLater();
        // Someone else is sharing. This is reported apart from other failures, so that the start
        // can be repeated with takeover set.
        if (reply == CallShareReply::conflict) {
            setShareConflict(true);
        } else {
            setShareNotice(QStringLiteral("The screen could not be shared."));
        }
        done();
        co_return;
    }
    // Set only once the share is accepted. If the capture then ends by itself, the whole share is
    // taken down and the others are told.
    capturer->onStopped = [self] {
        if (self) {
            detach(self->stopScreenShare(true), "share stop");
        }
    };
    m_screenCapturer = capturer;
    // The stream id and track must be set before the loop below, as addShareTrack() returns early
    // without them.
    m_localShareStream = streamID;
    m_localShare = capturer->track();
    emit localShareChanged();
    for (auto it = m_peers.cbegin(); it != m_peers.cend(); ++it) {
        addShareTrack(it.key(), it.value());
    }
    // Only the users who were given a track get a new offer; for the rest nothing has changed.
    for (const QString& user : m_shareSenders.keys()) {
        enqueueOffer(user, false);
    }
    applySenderEncodings();
    done();
}

// Takes the share down locally first and only then waits for the channel. As the stream id is
// cleared before the wait, a second call in the meantime returns at once.
QCoro::Task<void> CallWebRTCSession::stopScreenShare(bool announce) {
    if (m_localShareStream.isEmpty()) {
        co_return;
    }
    QPointer<CallWebRTCSession> self(this);
    for (auto it = m_shareSenders.cbegin(); it != m_shareSenders.cend(); ++it) {
        if (PeerConnection* pc = m_peers.value(it.key())) {
            pc->removeTrack(it.value());
        }
    }
    // Saved before the map is cleared, because these users need a new offer without the share
    // track.
    const QStringList users = m_shareSenders.keys();
    m_shareSenders.clear();
    m_localShareStream.clear();
    m_localShare.clear();
    emit localShareChanged();
    if (m_screenCapturer) {
        CallScreenCapturer* capturer = m_screenCapturer;
        m_screenCapturer.clear();
        // Detached before stop(), so that ending the capture on purpose does not lead back into
        // this function.
        capturer->onStopped = nullptr;
        capturer->stop();
        capturer->deleteLater();
    }
    // The stop is sent only if this side ends the share. After a takeover, or an end reported by
    // the channel, announce is false, and sending a stop would be out of place.
    if (QPointer<CallChannel> channel = m_callChannel; announce && channel && channel->isJoined()) {
        co_await channel->sendShare(QStringLiteral("stop"), std::nullopt, false, false, std::nullopt);
        if (!self) {
            co_return;
        }
    }
    for (const QString& user : users) {
        enqueueOffer(user, false);
    }
    applySenderEncodings();
}

void CallWebRTCSession::applyShareChange(const std::optional<CallShareState>& state) {
    // Must be read before setShare(), which replaces the state it looks at.
    const bool wasOwn = sharingIsOwn();
    setShare(state);
    refreshRemoteVideo();
    applySenderEncodings();
    if (!wasOwn) {
        return;
    }
    // When the user's own share passes to someone else, the notice names them and the local
    // capture ends. When the state is empty, it ends without a notice. A state that still names
    // the user needs nothing more.
    if (state && state->userID != m_userID) {
        const QString name = m_participantNames.value(state->userID, QStringLiteral("Someone"));
        setShareNotice(name + QStringLiteral(" took over the shared screen."));
        detach(stopScreenShare(false), "share takeover");
    } else if (!state) {
        detach(stopScreenShare(false), "share ended");
    }
}

} // namespace pallix
