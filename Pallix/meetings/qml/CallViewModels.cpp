/*
 * Turns the call manager's state into values and actions for the meeting views. Getters compute
 * from the manager at each read, and changed() tells bindings to read again: signals of the
 * manager and of the watched session both end in managerChanged(), which follows a new session,
 * runs the sessionChanged() hook and then emits. Elapsed times and countdowns use the stored
 * now(), which stands still until setCalls(), setNow() or tick() moves it. The room bar arms its
 * own timer for this, while the other models here wait for tick() to be called.
 */
#include "CallViewModels.h"
#include "store/ViewInputs.h"

#include "VideoTrackRenderer.h"
#include "meetings/CallGrid.h"
#include "model/Timestamp.h"
#include "support/Async.h"

namespace pallix {

namespace {
// The video item is registered by hand; the meeting views need it wherever they are loaded.
void registerVideoItem() {
    registerMeetingsQmlTypes();
}
} // namespace
// Runs while static objects are initialised, so no caller has to remember the registration; the
// function must therefore not depend on anything set up in main().
Q_CONSTRUCTOR_FUNCTION(registerVideoItem)

// ---- CallViewModel ----

CallViewModel::CallViewModel(QObject* parent)
    : QObject(parent)
    , m_now(QDateTime::currentDateTimeUtc()) {}

void CallViewModel::setCalls(CallManager* calls) {
    if (!switchSource(this, m_calls, calls)) {
        return;
    }
    if (m_calls) {
        connect(m_calls, &CallManager::callStateChanged, this, &CallViewModel::managerChanged);
        // Written directly instead of through setNow(), because managerChanged() below emits
        // changed() anyway.
        m_now = m_calls->clock().now();
    }
    // Also runs when the manager was set to null, so that the old session is let go and bindings
    // fall back to their empty values.
    managerChanged();
    emit callsChanged();
}

void CallViewModel::setNow(const QDateTime& now) {
    if (now != m_now) {
        m_now = now;
        emit changed();
    }
}

void CallViewModel::tick() {
    setNow(m_calls ? m_calls->clock().now() : QDateTime::currentDateTimeUtc());
}

CallMediaSession* CallViewModel::watchedSession() const {
    return m_calls ? m_calls->session().get() : nullptr;
}

callviews::RoomNameLookup CallViewModel::roomNames() const {
    // The result may be an empty function, so test it before calling it, as bannerTitle() does.
    return m_calls ? m_calls->roomName : callviews::RoomNameLookup{};
}

QVariantList CallViewModel::cameraMenu(const CallMediaSession* session) {
    QVariantList list;
    if (!session) {
        return list;
    }
    const std::optional<QString> chosen = session->cameraID();
    for (const auto& camera : session->cameras()) {
        list.append(QVariantMap{{QStringLiteral("id"), camera.id},
                                {QStringLiteral("name"), camera.name},
                                {QStringLiteral("checked"), chosen && *chosen == camera.id}});
    }
    return list;
}

void CallViewModel::managerChanged() {
    CallMediaSession* session = watchedSession();
    // Connecting again to the same session would deliver each signal twice. A destroyed session
    // reads as null through the QPointer, so a new one counts as different even if it has the same
    // address.
    if (session != m_session) {
        disconnect(m_sessionConnection);
        m_session = session;
        if (session) {
            m_sessionConnection =
                connect(session, &CallMediaSession::viewStateChanged, this, &CallViewModel::managerChanged);
        }
    }
    // The hook comes before the signal so that state a subclass derives, such as InCallModel's
    // layout, is current when bindings read it.
    sessionChanged();
    emit changed();
}

// ---- CallOverlayModel ----

QString CallOverlayModel::notice() const {
    return calls() ? calls()->noticeText() : QString();
}

QString CallOverlayModel::ringContent() const {
    // A pending join suppresses both card and banner, because sheetContent() then shows the
    // pre-join sheet.
    if (!calls() || !calls()->incoming() || calls()->pending()) {
        return {};
    }
    switch (calls()->currentRingState().kind) {
    case CallRingState::Kind::ringing:
        return QStringLiteral("ringCard");
    case CallRingState::Kind::ongoing:
        return QStringLiteral("banner");
    default:
        return {};
    }
}

QString CallOverlayModel::bannerTitle() const {
    if (!calls() || !calls()->incoming()) {
        return {};
    }
    const auto lookup = roomNames();
    return meetingInProgressTitle(lookup ? lookup(calls()->incoming()->room_id) : std::nullopt);
}

bool CallOverlayModel::sheetPresented() const {
    if (!calls()) {
        return false;
    }
    // A pending join presents the sheet even when an active call is minimised or popped out;
    // without one, the call must be neither.
    if (calls()->pending()) {
        return true;
    }
    return calls()->activeCall() && !calls()->poppedOut() && !calls()->minimised();
}

QString CallOverlayModel::sheetContent() const {
    if (!calls()) {
        return {};
    }
    if (calls()->pending()) {
        return QStringLiteral("preJoin");
    }
    return sheetPresented() ? QStringLiteral("inCall") : QString();
}

bool CallOverlayModel::pillShown() const {
    // Popped out wins over minimised: with both set, neither pill nor in-call sheet is shown.
    return calls() && calls()->activeCall() && calls()->minimised() && !calls()->poppedOut();
}

QString CallOverlayModel::activeCallID() const {
    return calls() ? calls()->activeCallID() : QString();
}

void CallOverlayModel::clearNotice() {
    if (calls()) {
        calls()->setNotice(std::nullopt);
    }
}

void CallOverlayModel::joinBanner() {
    if (calls()) {
        calls()->answer(true);
    }
}

void CallOverlayModel::closeBanner() {
    if (calls()) {
        calls()->dismissOngoing();
    }
}

void CallOverlayModel::dismissSheet() {
    if (!calls()) {
        return;
    }
    // Follows the order of sheetContent(): with a pending join during an active call, the join is
    // cancelled and the call is not minimised.
    if (calls()->pending()) {
        calls()->cancelPending();
    } else if (!calls()->poppedOut()) {
        calls()->setMinimised(true);
    }
}

void CallOverlayModel::popOut() {
    if (!calls()) {
        return;
    }
    // Set before the signal, so that a handler of windowRequested() already finds the call popped
    // out.
    calls()->setPoppedOut(true);
    emit windowRequested(QStringLiteral("pallix-call"));
}

void CallOverlayModel::minimise() {
    if (calls()) {
        calls()->setMinimised(true);
    }
}

void CallOverlayModel::windowShown() {
    if (calls() && calls()->activeCall()) {
        calls()->setPoppedOut(true);
    }
}

void CallOverlayModel::windowGone() {
    // Without an active call the flag is left alone, for instance when the window closes because
    // the call has ended.
    if (calls() && calls()->activeCall()) {
        calls()->setPoppedOut(false);
    }
}

// ---- CallRingCardModel ----

bool CallRingCardModel::hasCall() const {
    return calls() && calls()->incoming();
}

callviews::CallRingLines CallRingCardModel::lines() const {
    // The four text properties each come through here, so reading all of them builds the lines
    // four times.
    if (!hasCall()) {
        return {};
    }
    const Call& call = *calls()->incoming();
    return callviews::ringLines(call, calls()->otherParticipantNames(call), calls()->activeCall(),
                                roomNames());
}

bool CallRingCardModel::offersAudioOnly() const {
    // Audio only is offered for a video call, and not while another call is active.
    return hasCall() && calls()->incoming()->isVideo() && !calls()->activeCall();
}

QString CallRingCardModel::joinTitle() const {
    return calls() && calls()->activeCall() ? QStringLiteral("Leave and join") : QStringLiteral("Join");
}

QString CallRingCardModel::countdown() const {
    if (!calls()) {
        return {};
    }
    // Measured against now(), so the text moves on when tick() is called, not by itself.
    return callviews::ringCountdown(calls()->currentRingState(), now()).value_or(QString());
}

bool CallRingCardModel::ringing() const {
    return calls() && calls()->currentRingState().isRinging();
}

void CallRingCardModel::decline() {
    // Covers a click that arrives just after the incoming call went away.
    if (hasCall()) {
        calls()->decline();
    }
}

void CallRingCardModel::answer() {
    if (hasCall()) {
        calls()->answer(true);
    }
}

void CallRingCardModel::answerAudioOnly() {
    if (hasCall()) {
        calls()->answer(false);
    }
}

// ---- CallPillModel ----

QString CallPillModel::status() const {
    return callviews::pillStatus(calls() ? calls()->activeCall() : std::nullopt, roomNames(), now());
}

QString CallPillModel::sharing() const {
    return callviews::pillSharing(calls() ? calls()->activeCall() : std::nullopt).value_or(QString());
}

bool CallPillModel::hasSession() const {
    return watchedSession() != nullptr;
}

bool CallPillModel::micEnabled() const {
    CallMediaSession* session = watchedSession();
    return session && session->micEnabled();
}

void CallPillModel::toggleMicrophone() {
    if (CallMediaSession* session = watchedSession()) {
        session->setMicrophoneEnabled(!session->micEnabled());
    }
}

void CallPillModel::back() {
    if (calls()) {
        calls()->setMinimised(false);
    }
}

void CallPillModel::leave() {
    if (calls()) {
        calls()->leaveActiveCall();
    }
}

// ---- CallRoomBarModel ----

CallRoomBarModel::CallRoomBarModel(QObject* parent)
    : CallViewModel(parent) {
    // Whatever emits changed(), be it another room, a call that ends or a tick, leads to the timer
    // being armed anew or stopped.
    connect(this, &CallViewModel::changed, this, &CallRoomBarModel::scheduleTick);
}

void CallRoomBarModel::scheduleTick() {
    const std::optional<Call> shown = call();
    // A start time that cannot be parsed counts like no call, and the timer stops.
    const std::optional<QDateTime> start = shown ? parseServerTimestamp(shown->started_at) : std::nullopt;
    if (!start) {
        m_tick.stop();
        return;
    }
    Clock& clock = calls()->clock();
    const QDateTime current = clock.now();
    if (now() != current) {
        setNow(current); // a meeting that just showed, or a clock that moved: changed() comes back here
        // The nested pass has already dealt with the timer, so this one must not go on with its
        // older time.
        return;
    }
    // Set on each pass, since the manager, and its clock with it, may have been replaced.
    m_tick.setClock(clock);
    // The shown time counts whole seconds from the start, and 0:00 before it.
    const qint64 elapsed = start->msecsTo(current);
    // At 61250 ms elapsed the wait is 750, which lands on 62000; at exactly 61000 it is 1000, so
    // the wait is never zero. At -300, before the start, it is 1300, which skips the start itself
    // and lands on second 1, because 0:00 is shown up to then.
    const qint64 wait = elapsed < 0 ? 1000 - elapsed : 1000 - elapsed % 1000;
    m_tick.start(wait, [this] { tick(); });
}

void CallRoomBarModel::setRoomID(const QString& roomID) {
    if (roomID != m_roomID) {
        m_roomID = roomID;
        emit changed();
    }
}

std::optional<Call> CallRoomBarModel::call() const {
    // Without this test an unset room ID would match a call whose room ID is empty.
    if (!calls() || m_roomID.isEmpty()) {
        return std::nullopt;
    }
    if (calls()->activeCall() && calls()->activeCall()->room_id == m_roomID) {
        return calls()->activeCall();
    }
    if (calls()->ongoingRoomCall() && calls()->ongoingRoomCall()->room_id == m_roomID) {
        return calls()->ongoingRoomCall();
    }
    return std::nullopt;
}

bool CallRoomBarModel::joined() const {
    const std::optional<Call> shown = call();
    // Compares IDs because call() can return this room's ongoing call while the active call is in
    // another room.
    return shown && calls()->activeCall() && calls()->activeCall()->id == shown->id;
}

QString CallRoomBarModel::title() const {
    const std::optional<Call> shown = call();
    return shown ? callviews::roomBarTitle(*shown, now()) : QString();
}

QString CallRoomBarModel::detail() const {
    const std::optional<Call> shown = call();
    return shown ? callviews::roomBarDetail(*shown) : QString();
}

void CallRoomBarModel::join() {
    const std::optional<Call> shown = call();
    // A value in shown implies a manager, as call() returns none without one, so calls() needs no
    // test of its own.
    if (!shown || !calls()->supportsCalls()) {
        return;
    }
    CallManager::Pending pending{shown->isVideo() ? QStringLiteral("Join the video meeting")
                                                  : QStringLiteral("Join the call"),
                                 shown->media, std::nullopt, *shown};
    detach(calls()->prepareJoin(std::move(pending), true), "room bar join");
}

// ---- CallLogCardModel ----

void CallLogCardModel::setText(const QString& text) {
    // Unanswered and shownText are computed from this text, so one signal serves all three
    // properties.
    if (text != m_text) {
        m_text = text;
        emit textChanged();
    }
}

} // namespace pallix
