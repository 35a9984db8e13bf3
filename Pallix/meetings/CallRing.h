#pragma once

#include "model/Call.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <optional>

class QSoundEffect;

namespace pallix {

// How the signed-in user's device stands toward one call.
struct CallRingState {
    enum class Kind { ringing, joinedElsewhere, none, ongoing, joinedHere };
    Kind kind = Kind::none;
    QDateTime until;                   // ringing
    std::optional<QString> deviceKind; // joinedElsewhere

    static CallRingState ringing(QDateTime until) { return {Kind::ringing, std::move(until), std::nullopt}; }
    static CallRingState joinedElsewhere(std::optional<QString> kind) {
        return {Kind::joinedElsewhere, {}, std::move(kind)};
    }
    static CallRingState none() { return {}; }
    static CallRingState ongoing() { return {Kind::ongoing, {}, std::nullopt}; }
    static CallRingState joinedHere() { return {Kind::joinedHere, {}, std::nullopt}; }

    bool isRinging() const { return kind == Kind::ringing; }
    // The case name the views read ("ringing", "joinedElsewhere", "none", "ongoing", "joinedHere").
    QString name() const;

    friend bool operator==(const CallRingState& a, const CallRingState& b) {
        if (a.kind != b.kind) {
            return false;
        }
        switch (a.kind) {
        case Kind::ringing:
            return a.until == b.until;
        case Kind::joinedElsewhere:
            return a.deviceKind == b.deviceKind;
        default:
            return true;
        }
    }
};

// Why the ringing of one invitation stopped.
enum class CallRingEnd { answeredElsewhere, declinedElsewhere, remoteEnded, unanswered, failed };

// The end of ringing for an invited participant: ring_until, else the call's start plus 60 s.
std::optional<QDateTime> ringingDeadline(const CallParticipant& participant, const Call& call);
// How ringing ended for the user, or nothing while it still rings.
std::optional<CallRingEnd> ringClassification(const Call& call, const QString& userID, const QDateTime& now);
// The title of the ongoing-meeting banner.
QString meetingInProgressTitle(const std::optional<QString>& roomName);

// The looping incoming-call sound, as the call manager drives it.
class Ringtone {
public:
    virtual ~Ringtone() = default;
    // Plays from the start unless it plays already.
    virtual void start() = 0;
    // Stops and drops the player, so the next start begins afresh.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
};

// The ringtone of the app: a sound of our own making, looped at volume 0.7.
class CallRingtone final : public Ringtone {
public:
    CallRingtone();
    ~CallRingtone() override;

    void start() override;
    void stop() override;
    bool isPlaying() const override { return m_player != nullptr; }

    // The sound as a WAV file (16-bit mono PCM): two soft chimes and a pause, two seconds long.
    static QByteArray makeWav();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSoundEffect> m_player;
};

} // namespace pallix
