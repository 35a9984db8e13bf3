/*
 * Supports the incoming-call ring: it names ring states for the views, decides whether and why an
 * invitation has stopped ringing, builds the banner title and plays the ringtone. The decision
 * functions are pure: they read the call record and the time handed to them and keep no state. The
 * ringtone is computed as a WAV in memory, written once to a temporary directory and looped by a
 * player that exists only between start() and stop().
 */
#include "meetings/CallRing.h"

#include "model/Timestamp.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>

#include <cmath>

namespace pallix {

QString CallRingState::name() const {
    switch (kind) {
    case Kind::ringing:
        return QStringLiteral("ringing");
    case Kind::joinedElsewhere:
        return QStringLiteral("joinedElsewhere");
    case Kind::none:
        return QStringLiteral("none");
    case Kind::ongoing:
        return QStringLiteral("ongoing");
    case Kind::joinedHere:
        return QStringLiteral("joinedHere");
    }
    return QStringLiteral("none");
}

std::optional<QDateTime> ringingDeadline(const CallParticipant& participant, const Call& call) {
    return ringDeadline(call, participant);
}

// The order of checks decides the answer. An ended call wins over the user's own status, so a call
// that ended while the user was still invited gives remoteEnded, not unanswered. A status outside
// the four tested here also counts as remoteEnded.
std::optional<CallRingEnd> ringClassification(const Call& call, const QString& userID, const QDateTime& now) {
    if (call.isEnded()) {
        return CallRingEnd::remoteEnded;
    }
    const std::optional<CallParticipant> participant = call.participant(userID);
    if (!participant) {
        return CallRingEnd::failed;
    }
    const QString& status = participant->status;
    if (status == ParticipantStatus::invited) {
        const auto deadline = ringingDeadline(*participant, call);
        // The deadline itself no longer rings: with a deadline of 12:01:00, 12:00:59 gives nothing
        // and 12:01:00 gives unanswered. An invitation without a deadline is unanswered at once,
        // so it cannot ring forever.
        if (deadline && now < *deadline) {
            return std::nullopt;
        }
        return CallRingEnd::unanswered;
    }
    if (status == ParticipantStatus::joined || status == ParticipantStatus::left) {
        return CallRingEnd::answeredElsewhere;
    }
    if (status == ParticipantStatus::declined) {
        return CallRingEnd::declinedElsewhere;
    }
    return CallRingEnd::remoteEnded;
}

QString meetingInProgressTitle(const std::optional<QString>& roomName) {
    if (roomName && !roomName->isEmpty()) {
        return QStringLiteral("Meeting in progress in ") + *roomName;
    }
    return QStringLiteral("Meeting in progress");
}

CallRingtone::CallRingtone() = default;
CallRingtone::~CallRingtone() = default;

QByteArray CallRingtone::makeWav() {
    constexpr int rate = 22050;
    constexpr double length = 2.0;
    // 22050 frames a second for 2.0 seconds make 44100 frames, or 88200 bytes at two bytes each.
    const int frames = int(rate * length);
    QByteArray samples(frames * 2, '\0');
    // Two chimes a fourth apart, each a sine with a soft attack and an exponential decay, with a
    // quiet octave above for warmth.
    const struct { double start, frequency; } notes[] = {{0.0, 659.25}, {0.28, 880.0}};
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double value = 0;
        for (const auto& note : notes) {
            const double local = t - note.start;
            if (local < 0 || local > 0.9) {
                continue;
            }
            // The level climbs over the first 10 ms, which avoids a click. At the 0.9 s cut-off
            // the decay is down to about 0.011, so the note ends without an audible step.
            const double envelope = std::min(1.0, local / 0.01) * std::exp(-local * 5.0);
            value += envelope * (std::sin(2 * M_PI * note.frequency * local) +
                                 0.25 * std::sin(4 * M_PI * note.frequency * local));
        }
        // The notes overlap from 0.28 s to 0.9 s. Each stays within 1.25, so the scaled sum is at
        // most 2.5 * 0.35 = 0.875 and the clamp is only a guard.
        const auto sample = qint16(std::clamp(value * 0.35, -1.0, 1.0) * 32767);
        qToLittleEndian(sample, samples.data() + i * 2);
    }
    QByteArray wav;
    auto put32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto put16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 36 remaining header bytes plus 88200 of
    // samples give 88236.
    put32(quint32(36 + samples.size()));
    wav.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(quint32(samples.size()));
    wav.append(samples);
    return wav;
}

void CallRingtone::start() {
    if (m_player) {
        return;
    }
    if (!m_dir) {
        auto dir = std::make_unique<QTemporaryDir>();
        QFile file(dir->filePath(QStringLiteral("incoming_call.wav")));
        if (!dir->isValid() || !file.open(QIODevice::WriteOnly) || file.write(makeWav()) <= 0) {
            return; // silent, as with a sound that does not load
        }
        // Kept only after a successful write, so a failed attempt is tried again by the next
        // start(). It outlives stop(), which spares later rings the synthesis.
        m_dir = std::move(dir);
    }
    m_player = std::make_unique<QSoundEffect>();
    m_player->setSource(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("incoming_call.wav"))));
    m_player->setLoopCount(QSoundEffect::Infinite);
    m_player->setVolume(0.7f);
    m_player->play();
}

void CallRingtone::stop() {
    if (m_player) {
        m_player->stop();
    }
    // isPlaying() tests this pointer, so stopping the sound alone would leave the ringtone
    // reported as playing and make the next start() return early.
    m_player.reset();
}

} // namespace pallix
