// The call manager's state: ringing, call events, the active call and its reactions, look-ups.
#include "meetings/CallManager.h"

#include "accounts/AccountStore.h"
#include "client/CallRequests.h"
#include "client/PallixClient.h"
#include "meetings/CallGrid.h"
#include "support/Async.h"

namespace pallix {

// Gives the account side a narrow interface to the manager, so that server information reaches it
// without exposing the rest. The manager owns this object, which is why a plain reference back is
// enough.
class CallManager::AccountLink : public CallManagerInterface {
public:
    explicit AccountLink(CallManager& manager)
        : m_manager(manager) {}
    void updateSupportsCalls(const ServerInfo& info) override { m_manager.updateSupportsCalls(info); }

private:
    CallManager& m_manager;
};

// Until a session factory is installed, each session made is an UnavailableMediaSession, so the
// manager can be built before any media support is wired up.
CallManager::CallManager(QObject* parent)
    : StoreCallManager(parent)
    , m_accountLink(std::make_unique<AccountLink>(*this))
    , m_ringtone(std::make_unique<CallRingtone>())
    , m_keepAwake(std::make_unique<ScreenSaverKeepAwake>())
    , m_sessionFactory([]() { return std::make_unique<UnavailableMediaSession>(); }) {}

// Releases the fields only: sessions, the ringtone and the keep-awake are not ended here.
CallManager::~CallManager() = default;

CallManagerInterface* CallManager::accountLink() {
    return m_accountLink.get();
}

// Only stores the pointer and notifies; a call already on offer is not judged again for the new
// account until the next ringing update.
void CallManager::setAccounts(AccountStore* accounts) {
    m_accounts = accounts;
    changed();
}

// The ring deadline is compared with this clock and the timer waits on it, so both must be
// switched together. Only the address is kept, so the clock has to outlive its use here.
void CallManager::setClock(Clock& clock) {
    m_clock = &clock;
    m_ringTimer.setClock(clock);
}

// ---- Field assignments ----

void CallManager::setNotice(std::optional<QString> text) {
    if (text != m_notice) {
        m_notice = std::move(text);
        changed();
    }
}

void CallManager::setShowPeople(bool value) {
    if (value != m_showPeople) {
        m_showPeople = value;
        changed();
    }
}

void CallManager::setPoppedOut(bool value) {
    if (value != m_poppedOut) {
        m_poppedOut = value;
        changed();
    }
}

void CallManager::setMinimised(bool value) {
    if (value != m_minimised) {
        m_minimised = value;
        changed();
    }
}

void CallManager::setShareOnJoin(bool value) {
    if (value != m_shareOnJoin) {
        m_shareOnJoin = value;
        changed();
    }
}

void CallManager::setErrorMessage(std::optional<QString> text) {
    if (text != m_errorMessage) {
        m_errorMessage = std::move(text);
        changed();
    }
}

void CallManager::setJoining(bool value) {
    if (value != m_joining) {
        m_joining = value;
        changed();
    }
}

void CallManager::setSessionID(std::optional<QString> id) {
    if (id != m_sessionID) {
        m_sessionID = std::move(id);
        changed();
    }
}

void CallManager::setRingState(CallRingState state) {
    if (!(state == m_ringState)) {
        m_ringState = std::move(state);
        changed();
    }
}

// Notifies without comparing, and works out ringing again each time, because the same call can
// arrive with a changed participant status.
void CallManager::setIncoming(std::optional<Call> call) {
    m_incoming = std::move(call);
    changed();
    updateRinging();
}

// A join in preparation silences the ringtone, so ringing is worked out again when one appears or
// goes away.
void CallManager::setPending(std::optional<Pending> pending) {
    m_pending = std::move(pending);
    changed();
    updateRinging();
}

void CallManager::setActiveCall(std::optional<Call> call) {
    // The old value is kept so that activeCallChanged can tell a start, an end, a switch and an
    // update of the same call apart.
    std::optional<Call> previous = std::exchange(m_activeCall, std::move(call));
    changed();
    activeCallChanged(previous);
}

void CallManager::setOngoingRoomCall(std::optional<Call> call) {
    m_ongoingRoomCall = std::move(call);
    changed();
}

std::optional<QString> CallManager::ownUserID() const {
    if (!m_accounts || !m_accounts->account()) {
        return std::nullopt;
    }
    return m_accounts->account()->userID;
}

std::optional<QString> CallManager::activeAccountID() const {
    if (!m_accounts || !m_accounts->account()) {
        return std::nullopt;
    }
    return m_accounts->account()->id;
}

QCoro::Task<std::shared_ptr<PallixClient>> CallManager::clientFor(std::optional<QString> accountID) {
    QPointer<AccountStore> accounts = m_accounts;
    if (!accounts) {
        co_return std::shared_ptr<PallixClient>();
    }
    // No account named means the active one.
    if (!accountID || accountID == activeAccountID()) {
        // The empty deleter makes this a non-owning handle: it fits the common return type but
        // does not keep the shared client alive.
        co_return std::shared_ptr<PallixClient>(accounts->client(), [](PallixClient*) {});
    }
    auto step1 = accounts->client(*accountID);
    co_return co_await std::move(step1);
}

// ---- Ring rule and ringing ----

CallRingState CallManager::ringState(const Call& call) const {
    // Judges the call from the signed-in user's own participant entry and changes nothing. Without
    // an account there is no entry to look for, so nothing rings.
    const std::optional<QString> userID = ownUserID();
    if (!userID) {
        return CallRingState::none();
    }
    // The local session counts only for the call this device is in; for another call it would say
    // nothing about where the user joined.
    const std::optional<QString> localSession =
        m_activeCall && m_activeCall->id == call.id ? m_sessionID : std::optional<QString>();
    if (call.isEnded()) {
        return CallRingState::none();
    }
    const std::optional<CallParticipant> participant = call.participant(*userID);
    if (!participant) {
        return CallRingState::none();
    }
    if (participant->status == ParticipantStatus::invited) {
        const auto deadline = ringingDeadline(*participant, call);
        // The comparison is strict: with a deadline of 12:00:30 the call rings at 12:00:29 and is
        // merely ongoing at 12:00:30. An invitation without a deadline is ongoing from the start.
        if (deadline && m_clock->now() < *deadline) {
            return CallRingState::ringing(*deadline);
        }
        return CallRingState::ongoing();
    }
    if (participant->status == ParticipantStatus::joined) {
        // No local session means another device joined. With one, only a different session ID
        // proves that; an entry lacking the ID is taken as this device.
        if (!localSession || (participant->session_id && participant->session_id != localSession)) {
            return CallRingState::joinedElsewhere(participant->device_kind);
        }
        return CallRingState::joinedHere();
    }
    return CallRingState::none();
}

void CallManager::stopRingtone() {
    if (m_ringtone->isPlaying()) {
        m_ringtone->stop();
    }
}

void CallManager::updateRinging() {
    // The old timer is stopped first, so a deadline belonging to an earlier call or state cannot
    // fire after this update.
    m_ringTimer.stop();
    if (!m_incoming) {
        setRingState(CallRingState::none());
        stopRingtone();
        return;
    }
    const CallRingState state = ringState(*m_incoming);
    setRingState(state);
    if (!state.isRinging()) {
        stopRingtone();
        return;
    }
    // The sound plays only when the user is neither in a call nor preparing one. The ring state
    // stays ringing either way, so the call is still offered silently. This point is reached again
    // on later updates while the tone may already be playing.
    if (!m_activeCall && !m_pending) {
        m_ringtone->start();
    } else {
        stopRingtone();
    }
    const qint64 wait = std::max<qint64>(0, m_clock->now().msecsTo(state.until));
    // When the deadline passes, this method runs again, finds the call ongoing instead of ringing,
    // and stops the tone.
    m_ringTimer.start(wait, [this]() { updateRinging(); });
}

void CallManager::updateIncoming(const Call& call) {
    const CallRingState state = ringState(call);
    const bool settled = m_settled.contains(call.id);
    // A settled invitation blocks both kinds of offer, while a dismissal blocks only the ongoing
    // kind. A call dismissed as ongoing can therefore ring again if the user is invited anew.
    const bool offerable =
        (state.isRinging() && !settled) ||
        (state.kind == CallRingState::Kind::ongoing && !settled && !m_dismissedOngoing.contains(call.id));
    if (offerable) {
        // The entry may still say invited while this device is already in the call; it must not be
        // offered to itself.
        if (m_activeCall && m_activeCall->id == call.id) {
            return;
        }
        // An empty slot or the same call takes the new data. A different call replaces the one
        // shown only if it rings and the shown one does not, so of two ringing calls the first
        // stays.
        if (!m_incoming || m_incoming->id == call.id) {
            setIncoming(call);
        } else if (state.isRinging() && !ringState(*m_incoming).isRinging()) {
            setIncoming(call);
        }
        return;
    }
    // Only the call on show is withdrawn; news about some other call leaves the offer alone.
    if (m_incoming && m_incoming->id == call.id) {
        setIncoming(std::nullopt);
    }
}

void CallManager::dismissOngoing() {
    if (m_incoming && m_ringState.kind == CallRingState::Kind::ongoing) {
        // The ID is recorded before the offer is cleared, because it is read from the offer
        // itself.
        m_dismissedOngoing.insert(m_incoming->id);
        setIncoming(std::nullopt);
    }
}

void CallManager::settleInvitation(const QString& callID, CallRingEnd end) {
    // The first outcome is kept: a call settled as answered elsewhere keeps that result when it
    // later ends.
    if (!m_settled.contains(callID)) {
        m_settled.insert(callID, end);
    }
    if (m_incoming && m_incoming->id == callID) {
        setIncoming(std::nullopt);
    }
}

// ---- Call events ----

void CallManager::handleCallEvent(const SyncEvent& event) {
    // Events are dropped while calls are off, so a late one cannot bring back state that
    // updateSupportsCalls has cleared.
    if (!m_supportsCalls || !event.payload.call) {
        return;
    }
    const Call call = *event.payload.call;
    if (event.type == QLatin1String("call.invited")) {
        updateIncoming(call);
        if (!(m_activeCall && m_activeCall->id == call.id)) {
            setOngoingRoomCall(call);
        }
    } else if (event.type == QLatin1String("call.updated")) {
        applyCallUpdate(call);
    }
}

// Handles three cases in turn: a call that ended, the call this device is in, and any other call.
// The first two return early, so the room and invitation rules at the end never touch the active
// call.
void CallManager::applyCallUpdate(const Call& call) {
    const std::optional<QString> userID = ownUserID();
    if (call.isEnded()) {
        settleInvitation(call.id, CallRingEnd::remoteEnded);
        // The dismissal is no longer needed once the call is over; the settled entry made just
        // before keeps a late event from offering it again.
        m_dismissedOngoing.remove(call.id);
        if (m_ongoingRoomCall && m_ongoingRoomCall->id == call.id) {
            setOngoingRoomCall(std::nullopt);
        }
        if (m_activeCall && m_activeCall->id == call.id) {
            endActiveCall();
            setNotice(QString::fromLatin1("The meeting ended"));
        }
        return;
    }
    if (m_activeCall && m_activeCall->id == call.id) {
        // A different session counts as a join from elsewhere only once the local media is
        // connected. Before that, the update is applied as an ordinary one.
        if (userID && m_session && m_session->connected()) {
            const CallRingState state = ringState(call);
            if (state.kind == CallRingState::Kind::joinedElsewhere) {
                showJoinedElsewhere(state.deviceKind, call);
                return;
            }
        }
        setActiveCall(call);
        if (m_session) {
            m_session->updateParticipants(call);
        }
        // Withdraws the offer if this same call was still shown as incoming.
        updateIncoming(call);
        return;
    }
    // An update for a different call does not displace the one already tracked.
    if (!m_ongoingRoomCall || m_ongoingRoomCall->id == call.id) {
        setOngoingRoomCall(call);
    }
    if (userID) {
        // Only outcomes from the user's other devices settle here. This comes before
        // updateIncoming, which would otherwise weigh the call without knowing the outcome.
        const std::optional<CallRingEnd> end = ringClassification(call, *userID, m_clock->now());
        if (end == CallRingEnd::answeredElsewhere || end == CallRingEnd::declinedElsewhere) {
            settleInvitation(call.id, *end);
        }
    }
    updateIncoming(call);
}

void CallManager::showJoinedElsewhere(std::optional<QString> deviceKind, const Call& call) {
    // Copied first, because endActiveCall clears the account and the look-up below still needs it.
    const std::optional<QString> accountID = m_callAccountID;
    endActiveCall();
    setNotice(QString::fromLatin1("You joined this meeting on ") + deviceKindPhrase(deviceKind) + u'.');
    const std::optional<QString> userID = ownUserID();
    if (!deviceKind && userID) {
        // Names the other device once the Space says which it was.
        detach(
            [](Call c, std::optional<QString> account, QString user,
               QPointer<CallManager> self) -> QCoro::Task<void> {
                // All state arrives as parameters, since the coroutine keeps those alive but not a
                // lambda's captures. The manager can disappear during each wait, so it is checked
                // again after every one.
                if (!self) {
                    co_return;
                }
                auto step2 = self->clientFor(account);
                std::shared_ptr<PallixClient> client = co_await std::move(step2);
                if (!self || !client) {
                    co_return;
                }
                auto step3 = lookupCall(c.id, c.room_id, client);
                const CallLookup found = co_await std::move(step3);
                if (!self || found.kind != CallLookup::Kind::found) {
                    co_return;
                }
                const auto participant = found.call->participant(user);
                if (!participant || !participant->device_kind) {
                    co_return;
                }
                const QString generic = QString::fromLatin1("You joined this meeting on another device.");
                // The notice is replaced only while it still shows the generic wording; one the
                // user closed or a newer one stays as it is. The match relies on deviceKindPhrase
                // giving exactly "another device" for a missing kind.
                if (self->m_notice == generic) {
                    self->setNotice(QString::fromLatin1("You joined this meeting on ") +
                                    deviceKindPhrase(participant->device_kind) + u'.');
                }
            }(call, accountID, *userID, QPointer<CallManager>(this)),
            "replaced notice");
    }
}

// ---- The active call ----

void CallManager::activeCallChanged(const std::optional<Call>& previous) {
    // Ringing depends on whether a call is active, so it is worked out first: joining silences
    // another call's tone, and ending may let it sound again.
    updateRinging();
    // Sleep is blocked from the first call until none is left. A direct switch between two calls
    // passes neither branch and keeps the block.
    if (!previous && m_activeCall) {
        m_keepAwake->begin(QLatin1String(awakeReason));
        m_awake = true;
    } else if (previous && !m_activeCall) {
        if (m_awake) {
            m_keepAwake->end();
        }
        m_awake = false;
    }
    // Announcements need two states of one call; on joining, the people already present are not
    // read out.
    if (previous && m_activeCall && previous->id == m_activeCall->id) {
        announceChanges(*previous, *m_activeCall);
    }
    const bool sameID = previous && m_activeCall && previous->id == m_activeCall->id;
    const bool bothAbsent = !previous && !m_activeCall;
    // The people panel closes when a call starts, ends or is switched, but stays open through
    // updates of the same call.
    if (!sameID && !bothAbsent) {
        setShowPeople(false);
    }
}

// Keyed by user ID, so a person joined more than once appears once. The excluded user and entries
// without user data are left out, and the username stands in for an empty display name.
QMap<QString, QString> CallManager::joinedPeople(const Call& call,
                                                 const std::optional<QString>& excluded) const {
    QMap<QString, QString> people;
    for (const CallParticipant& participant : call.joinedParticipants()) {
        if (!participant.user || (excluded && participant.user->id == *excluded)) {
            continue;
        }
        const User& user = *participant.user;
        people.insert(user.id, user.display_name.isEmpty() ? user.username : user.display_name);
    }
    return people;
}

void CallManager::announceChanges(const Call& before, const Call& after) {
    const std::optional<QString> userID = ownUserID();
    // The user's own sharing counts as no sharing. If someone else hands over to this user, only
    // the other person's "stopped sharing" is announced.
    auto sharer = [&userID](const Call& call) -> std::optional<QString> {
        if (!call.sharing_user_id || (userID && *call.sharing_user_id == *userID)) {
            return std::nullopt;
        }
        return call.sharing_user_id;
    };
    const QStringList texts = CallGrid::participantAnnouncements(
        joinedPeople(before, userID), joinedPeople(after, userID), sharer(before), sharer(after));
    for (const QString& text : texts) {
        m_announcer.announce(text);
    }
}

QCoro::Task<void> CallManager::activeCallInRoom(std::optional<QString> roomID) {
    if (!m_supportsCalls || !m_accounts || !roomID) {
        setOngoingRoomCall(std::nullopt);
        co_return;
    }
    // The manager may be destroyed while the request is out, so it is tracked weakly and checked
    // before any field is touched.
    QPointer<CallManager> self(this);
    std::optional<OptionalCallEnvelope> reply;
    try {
        PallixClient* client = m_accounts->client();
        auto step4 = requests::activeRoomCall(*client, *roomID);
        reply = co_await std::move(step4);
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    // A failed request and a room without a call both clear the entry, as does the call this
    // device is already in, which needs no second offer to join.
    if (!reply || !reply->call || (m_activeCall && m_activeCall->id == reply->call->id)) {
        setOngoingRoomCall(std::nullopt);
    } else {
        setOngoingRoomCall(reply->call);
    }
}

void CallManager::updateSupportsCalls(const std::optional<ServerInfo>& info) {
    // Missing server information counts as no support.
    const bool supported = info && info->supportsCalls();
    if (supported != m_supportsCalls) {
        m_supportsCalls = supported;
        changed();
    }
    if (supported) {
        return;
    }
    setIncoming(std::nullopt);
    setOngoingRoomCall(std::nullopt);
    setPending(std::nullopt);
    // The field is emptied before the session stops, so anything that runs during the stop already
    // sees no preview.
    if (SessionPtr preview = std::exchange(m_pendingSession, {})) {
        preview->stop();
        changed();
    }
    // Must come before endActiveCall, which clears the call, session and account this leave
    // request is built from.
    leaveBeforeCallsOff();
    endActiveCall();
}

void CallManager::leaveBeforeCallsOff() {
    if (!m_activeCall || !m_sessionID || !m_accounts) {
        return;
    }
    const QString callID = m_activeCall->id;
    const QString sessionID = *m_sessionID;
    const std::optional<QString> accountID = m_callAccountID;
    QPointer<AccountStore> accounts = m_accounts;
    // The account may be on its way out (sign-out, removal): its tokens are still in the shared
    // client at this moment, so a client of its own is made from them for this one request.
    std::shared_ptr<PallixClient> fallback;
    bool stillSignedIn = false;
    // Without a recorded account nothing matches, and the call is treated as one whose account is
    // going away.
    for (const StoredAccount& account : accounts->signedInAccounts()) {
        if (accountID && account.id == *accountID) {
            stillSignedIn = true;
        }
    }
    PallixClient* shared = accounts->client();
    if (!stillSignedIn && shared && shared->accessToken()) {
        // Deletion is left to the event loop, so the client is not destroyed in the middle of the
        // coroutine that drops the last reference.
        fallback = std::shared_ptr<PallixClient>(new PallixClient(shared->baseURL(), shared->accessToken()),
                                                 [](PallixClient* c) { c->deleteLater(); });
    }
    // Built before the call: GCC 12 destroys a conditional's temporary twice when it is a
    // coroutine's argument.
    const std::optional<QString> leaving = stillSignedIn ? accountID : std::nullopt;
    detach(
        [](QString call, QString session, std::optional<QString> account, QPointer<AccountStore> store,
           QPointer<CallManager> self, std::shared_ptr<PallixClient> own) -> QCoro::Task<void> {
            std::shared_ptr<PallixClient> client = own;
            // A client of its own lets the leave go out even if the manager and store are gone;
            // only the other path needs both.
            if (!client && self && store) {
                auto step5 = self->clientFor(account);
                client = co_await std::move(step5);
            }
            if (client) {
                auto step6 = sendLeave(call, session, client);
                co_await std::move(step6);
            }
        }(callID, sessionID, leaving, accounts, QPointer<CallManager>(this), fallback),
        "leave before calls off");
}

void CallManager::stopSession() {
    // Emptying the field first means a reaction to the stop cannot reach the session again through
    // the manager, and a second call finds nothing to stop.
    if (SessionPtr current = std::exchange(m_session, {})) {
        current->stop();
    }
    setSessionID(std::nullopt);
    changed();
}

// Ends the call on this device only; no leave request is sent. Repeated calls return at once, and
// a session without an active call is still cleaned up. The incoming and pending calls are left
// alone.
void CallManager::endActiveCall() {
    if (!m_activeCall && !m_session) {
        return;
    }
    stopSession();
    // Cleared before the active call, so listeners notified by setActiveCall find no account left
    // from the old one.
    m_callAccountID.reset();
    setActiveCall(std::nullopt);
    setPoppedOut(false);
    setMinimised(false);
}

// ---- Look-up and leave requests ----

QCoro::Task<CallLookup> CallManager::lookupCall(QString callID, std::optional<QString> roomID,
                                                std::shared_ptr<PallixClient> client) {
    // Separates a call that is certainly gone from one whose state could not be learned, so a
    // network failure is never reported as an ended meeting.
    if (!client) {
        co_return CallLookup::unknown();
    }
    int status = 0;
    try {
        auto step7 = requests::call(*client, callID);
        const CallEnvelope envelope = co_await std::move(step7);
        co_return CallLookup::found(envelope.call);
    } catch (const PallixAPIError& error) {
        // The status is only noted here because a coroutine cannot wait inside a catch block.
        // Other failures leave it at 0 and so end as unknown.
        status = error.status;
    } catch (...) {
    }
    if (status != 404) {
        co_return CallLookup::unknown();
    }
    if (!roomID) {
        co_return CallLookup::gone();
    }
    try {
        // After a 404 the room is asked as a second opinion. The call is found if it is the room's
        // active one, gone if the room answers otherwise, and unknown if this request fails too.
        auto step8 = requests::activeRoomCall(*client, *roomID);
        const OptionalCallEnvelope active = co_await std::move(step8);
        if (active.call && active.call->id == callID) {
            co_return CallLookup::found(*active.call);
        }
        co_return CallLookup::gone();
    } catch (...) {
    }
    co_return CallLookup::unknown();
}

// The client is used without a null check, so callers must pass a real one; sendLeave makes sure
// of that. Every failure becomes the return value and nothing is thrown.
QCoro::Task<bool> CallManager::leave(QString callID, QString sessionID,
                                     std::shared_ptr<PallixClient> client) {
    try {
        auto step9 = requests::leaveCall(*client, callID, sessionID);
        co_await std::move(step9);
        co_return false;
    } catch (...) {
    }
    co_return true;
}

QCoro::Task<void> CallManager::sendLeave(QString callID, QString sessionID,
                                         std::shared_ptr<PallixClient> client) {
    if (!client) {
        co_return;
    }
    // The request runs in a shared task: it goes on whoever stops waiting for it.
    SharedTask<bool> request = SharedTask<bool>::start(
        [callID, sessionID, client](CancelToken) { return leave(callID, sessionID, client); });
    // The result is dropped: callers learn that the attempt is over, not whether it succeeded.
    try {
        auto step10 = request.wait();
        co_await std::move(step10);
    } catch (...) {
    }
}

} // namespace pallix
