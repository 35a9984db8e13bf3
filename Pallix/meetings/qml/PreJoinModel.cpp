/*
 * Answers the panel's questions by reading the call manager anew on each call; the model keeps no
 * state of its own. Titles, people and conflict come from the manager's pending join, while
 * microphone, camera and media trouble come from that join's session. Either can be absent, so
 * getters fall back to false, null, empty text or a default label. Actions go straight to the
 * session or the manager and do nothing when their target is missing.
 */
#include "PreJoinModel.h"

#include <QProcess>
#include <QStandardPaths>

namespace pallix {

// Returns a borrowed pointer: fetch it anew for each use rather than storing it, since the manager
// decides how long the session lives.
CallMediaSession* PreJoinModel::watchedSession() const {
    return calls() ? calls()->pendingSession().get() : nullptr;
}

// The guard for the getters that dereference calls()->pending(); it covers a missing manager as
// well as a missing join.
bool PreJoinModel::hasPending() const {
    return calls() && calls()->pending();
}

QString PreJoinModel::title() const {
    return hasPending() ? calls()->pending()->label : QString();
}

QString PreJoinModel::subtitle() const {
    if (!hasPending()) {
        return {};
    }
    const auto& pending = *calls()->pending();
    return callviews::preJoinSubtitle(pending.existing, pending.roomID, roomNames(), now())
        .value_or(QString());
}

bool PreJoinModel::video() const {
    return hasPending() && calls()->pending()->media == CallMedia::video;
}

bool PreJoinModel::micEnabled() const {
    CallMediaSession* session = watchedSession();
    return session && session->micEnabled();
}

bool PreJoinModel::cameraEnabled() const {
    CallMediaSession* session = watchedSession();
    return session && session->cameraEnabled();
}

MediaTrack* PreJoinModel::localVideo() const {
    CallMediaSession* session = watchedSession();
    return session ? session->localVideo() : nullptr;
}

// Also true for a video join that has no session yet, because cameraEnabled() is false then.
bool PreJoinModel::cameraOffBadge() const {
    return video() && !cameraEnabled();
}

QString PreJoinModel::conflict() const {
    if (!hasPending()) {
        return {};
    }
    // Two things feed the conflict text: the ring state of the call being joined, left unset when
    // there is no existing call, and whether another call is active now.
    const auto& existing = calls()->pending()->existing;
    const std::optional<CallRingState> state =
        existing ? std::optional<CallRingState>(calls()->ringState(*existing)) : std::nullopt;
    return callviews::preJoinConflict(state, calls()->activeCall().has_value()).value_or(QString());
}

QString PreJoinModel::mediaProblem() const {
    CallMediaSession* session = watchedSession();
    return session ? session->mediaProblem().value_or(QString()) : QString();
}

bool PreJoinModel::mediaProblemNeedsSettings() const {
    CallMediaSession* session = watchedSession();
    return session && session->mediaProblemNeedsSettings();
}

// The session's own error wins; the manager's text shows only when the session is absent or
// reports none.
QString PreJoinModel::error() const {
    if (CallMediaSession* session = watchedSession(); session && session->errorMessage()) {
        return *session->errorMessage();
    }
    return calls() ? calls()->errorMessageText() : QString();
}

QStringList PreJoinModel::otherNames() const {
    return hasPending() ? calls()->otherParticipantNames(calls()->pending()->existing) : QStringList();
}

QString PreJoinModel::people() const {
    return callviews::preJoinPeople(otherNames()).value_or(QString());
}

QString PreJoinModel::seats() const {
    const QStringList names = otherNames();
    if (names.isEmpty()) {
        return {};
    }
    // Dereferencing existing relies on otherParticipantNames() giving no names when the pending
    // join has no existing call.
    return callviews::preJoinSeats(*calls()->pending()->existing, names);
}

QVariantList PreJoinModel::cameras() const {
    return cameraMenu(watchedSession());
}

// Falls back to "Camera" when no camera is chosen or when the chosen id is not among the listed
// cameras.
QString PreJoinModel::cameraTitle() const {
    CallMediaSession* session = watchedSession();
    if (session && session->cameraID()) {
        for (const auto& camera : session->cameras()) {
            if (camera.id == *session->cameraID()) {
                return camera.name;
            }
        }
    }
    return QStringLiteral("Camera");
}

// A choice needs two cameras: with one the menu stays hidden, with two it shows, and a join
// without video never shows it.
bool PreJoinModel::showsCameraMenu() const {
    CallMediaSession* session = watchedSession();
    return video() && session && session->cameras().size() >= 2;
}

bool PreJoinModel::shareOnJoin() const {
    return calls() && calls()->shareOnJoin();
}

void PreJoinModel::setShareOnJoin(bool value) {
    if (calls()) {
        calls()->setShareOnJoin(value);
    }
}

QString PreJoinModel::joinTitle() const {
    return hasPending() && calls()->pending()->existing ? QStringLiteral("Join meeting")
                                                        : QStringLiteral("Join");
}

bool PreJoinModel::joining() const {
    return calls() && calls()->joining();
}

void PreJoinModel::toggleMicrophone() {
    if (CallMediaSession* session = watchedSession()) {
        session->setMicrophoneEnabled(!session->micEnabled());
    }
}

void PreJoinModel::toggleCamera() {
    if (CallMediaSession* session = watchedSession()) {
        session->setCameraEnabled(!session->cameraEnabled());
    }
}

void PreJoinModel::selectCamera(const QString& id) {
    if (CallMediaSession* session = watchedSession()) {
        session->selectCamera(id);
    }
}

void PreJoinModel::cancel() {
    if (calls()) {
        calls()->cancelPending();
    }
}

// The joining() test keeps a second press from starting another join while the first is under way.
void PreJoinModel::join() {
    if (calls() && !calls()->joining()) {
        calls()->join();
    }
}

void PreJoinModel::openCameraPrivacySettings() {
    // GNOME's settings have a camera page; elsewhere there is no page to open.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (!program.isEmpty()) {
        // Started detached, so the settings window does not depend on this process staying alive.
        QProcess::startDetached(program, {QStringLiteral("camera")});
    }
}

} // namespace pallix
