/*
 * Keeps the state of meetings in private fields and reports changes to the views through one
 * shared signal. Sync events enter at handleCallEvent, are judged against the signed-in user's
 * participant entry by ringState, and from there offer, update or end a call. The setters for the
 * incoming, pending and active call also work out ringing again, so those fields must be changed
 * through them and not directly. Accounts have to be set before a call can ring, since without a
 * user there is no entry to judge. Slow requests run as coroutines, and everything else happens
 * directly in the call.
 */
#pragma once

#include "accounts/AccountStore.h"
#include "accounts/CallManagerInterface.h"
#include "meetings/CallMediaSession.h"
#include "meetings/CallRing.h"
#include "meetings/KeepAwake.h"
#include "model/Call.h"
#include "model/PushDestination.h"
#include "model/ServerInfo.h"
#include "model/SyncEvent.h"
#include "store/StoreLinks.h"
#include "support/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace pallix {

class PallixClient;

// The one controller of meetings: which call rings or is offered, which call this device is in,
// which call runs in the room on screen, and the media sessions of the preview and of the call.
// Every request of a joined call goes through the client of the account that joined it.
class CallManager : public pallix::StoreCallManager {
    Q_OBJECT
    Q_PROPERTY(bool hasCallUI READ hasCallUI NOTIFY callStateChanged FINAL)
    Q_PROPERTY(bool supportsCalls READ supportsCalls NOTIFY callStateChanged FINAL)
    Q_PROPERTY(QString ringState READ ringStateName NOTIFY callStateChanged FINAL)
    Q_PROPERTY(QDateTime ringUntil READ ringUntil NOTIFY callStateChanged FINAL)
    Q_PROPERTY(QString incomingCallID READ incomingCallID NOTIFY callStateChanged FINAL)
    Q_PROPERTY(QString activeCallID READ activeCallID NOTIFY callStateChanged FINAL)
    Q_PROPERTY(QString ongoingRoomID READ ongoingRoomID NOTIFY callStateChanged FINAL)
    Q_PROPERTY(QString notice READ noticeText WRITE setNoticeText NOTIFY callStateChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY callStateChanged FINAL)
    Q_PROPERTY(bool joining READ joining NOTIFY callStateChanged FINAL)
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY callStateChanged FINAL)
    Q_PROPERTY(bool showPeople READ showPeople WRITE setShowPeople NOTIFY callStateChanged FINAL)
    Q_PROPERTY(bool poppedOut READ poppedOut WRITE setPoppedOut NOTIFY callStateChanged FINAL)
    Q_PROPERTY(bool minimised READ minimised WRITE setMinimised NOTIFY callStateChanged FINAL)
    Q_PROPERTY(bool shareOnJoin READ shareOnJoin WRITE setShareOnJoin NOTIFY callStateChanged FINAL)
    Q_PROPERTY(pallix::CallAnnouncer* announcer READ announcerObject CONSTANT FINAL)

public:
    // A join waiting on the pre-join panel.
    struct Pending {
        // For ringing only the presence of a pending join matters: while one is set, the ringtone
        // is silent and hasCallUI is true.
        QString label;
        QString media;
        std::optional<QString> roomID;
        std::optional<Call> existing;
    };

    using SessionPtr = std::shared_ptr<CallMediaSession>;

    // Handed to the keep-awake when the first call becomes active.
    static constexpr const char* awakeReason = "In a meeting";

    // Starts with calls turned off and on the system clock; nothing is handled until server
    // information reports support.
    explicit CallManager(QObject* parent = nullptr);
    ~CallManager() override;

    // ---- Wiring (the app right after creation; tests with their stand-ins) ----
    AccountStore* accounts() const { return m_accounts; }
    // The store is not owned. If it is destroyed, the pointer turns null and the user and account
    // look-ups come back empty.
    void setAccounts(AccountStore* accounts);
    // Empty until assigned, and calling an empty std::function throws, so test it before use.
    std::function<std::optional<QString>(QString)> roomName;
    // The manager keeps ownership; the pointer is valid only as long as the manager is.
    CallManagerInterface* accountLink();
    void setClock(Clock& clock);
    Clock& clock() const { return *m_clock; }
    // Must not be null, as every ringing update uses it unchecked. A new ringtone stays silent
    // until the next such update.
    void setRingtone(std::unique_ptr<Ringtone> ringtone) { m_ringtone = std::move(ringtone); }
    // Must not be null either. Install it before a call starts: the matching end goes to whichever
    // object is installed at that moment.
    void setKeepAwake(std::unique_ptr<KeepAwake> keepAwake) { m_keepAwake = std::move(keepAwake); }
    // Affects sessions made from now on; those already running are kept.
    void setSessionFactory(CallMediaSessionFactory factory) { m_sessionFactory = std::move(factory); }
    CallAnnouncer& announcer() { return m_announcer; }
    CallAnnouncer* announcerObject() { return &m_announcer; }
    Ringtone& ringtone() { return *m_ringtone; }

    // ---- State ----
    bool supportsCalls() const { return m_supportsCalls; }
    // This and the getters below return references to live fields. Copy the value before calling
    // anything that may change the state, or it can change or vanish while in use.
    const std::optional<Call>& incoming() const { return m_incoming; }
    const std::optional<Call>& activeCall() const { return m_activeCall; }
    const std::optional<Call>& ongoingRoomCall() const { return m_ongoingRoomCall; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& notice() const { return m_notice; }
    const std::optional<Pending>& pending() const { return m_pending; }
    const CallRingState& currentRingState() const { return m_ringState; }
    const QHash<QString, CallRingEnd>& settledInvitations() const { return m_settled; }
    const QSet<QString>& dismissedOngoing() const { return m_dismissedOngoing; }
    const SessionPtr& session() const { return m_session; }
    const SessionPtr& pendingSession() const { return m_pendingSession; }
    const std::optional<QString>& sessionID() const { return m_sessionID; }
    // The account that joined the active call.
    const std::optional<QString>& callAccountID() const { return m_callAccountID; }
    bool joining() const { return m_joining; }
    bool showPeople() const { return m_showPeople; }
    bool poppedOut() const { return m_poppedOut; }
    bool minimised() const { return m_minimised; }
    bool shareOnJoin() const { return m_shareOnJoin; }
    // A notice alone is enough, so the text that a meeting has ended can still be shown after the
    // call itself is cleared.
    bool hasCallUI() const { return m_incoming || m_activeCall || m_pending || m_notice; }

    // This and the setters below it emit only on a real change, which keeps two-way bindings from
    // looping.
    void setNotice(std::optional<QString> text);
    void setShowPeople(bool value);
    void setPoppedOut(bool value);
    void setMinimised(bool value);
    void setShareOnJoin(bool value);

    // ---- Ringing, events and the active call ----
    void updateSupportsCalls(const std::optional<ServerInfo>& info);
    // Takes only events that carry a call, and only the invited and updated types; others pass
    // without effect.
    void handleCallEvent(const SyncEvent& event) override;
    void applyCallUpdate(const Call& call);
    // A pure question with no side effects: it reads the clock, so the same call can give a
    // different answer later.
    CallRingState ringState(const Call& call) const;
    void updateIncoming(const Call& call);
    Q_INVOKABLE void dismissOngoing();
    // Records how an invitation ended, so that later updates of the same call do not offer it
    // again.
    void settleInvitation(const QString& callID, CallRingEnd end);
    void endActiveCall();
    // Refreshes the room's ongoing call.
    QCoro::Task<void> activeCallInRoom(std::optional<QString> roomID);
    // Leaves the active call in place; use endActiveCall to end both.
    void stopSession();
    // May be called at any time: it derives the ring state, the sound and the timer afresh from
    // the current fields.
    void updateRinging();
    void showJoinedElsewhere(std::optional<QString> deviceKind, const Call& call);

    // ---- Joining, answering, declining and leaving ----
    QCoro::Task<void> prepareJoin(Pending pending, bool video);
    Q_INVOKABLE void cancelPending();
    QCoro::Task<void> startOrJoin();
    // Arguments are taken by value, as in the other coroutines here: a reference could dangle once
    // the caller has gone on while the task is suspended.
    QCoro::Task<bool> attachSession(SessionPtr session, Call call, QString sessionID);
    QCoro::Task<void> answerIncoming();
    QCoro::Task<void> answerIncomingWithoutVideo();
    QCoro::Task<void> declineIncoming();
    QCoro::Task<void> leaveOnServer(QString callID);
    QStringList otherParticipantNames(const std::optional<Call>& call) const;

    // ---- Refresh and notification actions ----
    QCoro::Task<void> refreshCalls(std::optional<QString> roomID) override;
    QCoro::Task<bool> handleNotificationAction(PushDestination destination);
    void ringEnded(QString callID, std::optional<QString> accountHint, std::optional<QString> reason);
    QCoro::Task<void> perform(std::optional<QString> roomID, QString callID, std::optional<QString> action);
    QCoro::Task<bool> answerNow(Call call);

    // ---- Look-up and leave requests ----
    static QCoro::Task<CallLookup> lookupCall(QString callID, std::optional<QString> roomID,
                                              std::shared_ptr<PallixClient> client);
    // True when the request failed.
    static QCoro::Task<bool> leave(QString callID, QString sessionID, std::shared_ptr<PallixClient> client);
    // Runs the leave on a task of its own and waits for it; it reaches the Space even when the
    // waiting caller goes away.
    static QCoro::Task<void> sendLeave(QString callID, QString sessionID,
                                       std::shared_ptr<PallixClient> client);

    // Actions for the views; each runs on a task of its own.
    Q_INVOKABLE void answer(bool video);
    Q_INVOKABLE void decline();
    Q_INVOKABLE void join();
    Q_INVOKABLE void leaveActiveCall();

    // Views get plain values here, since optional and the ring state class have no direct form in
    // a property.
    QString ringStateName() const { return m_ringState.name(); }
    // The timer relies on this time only while the state is ringing.
    QDateTime ringUntil() const { return m_ringState.until; }
    // An empty string stands for no call, here and in the two getters that follow.
    QString incomingCallID() const { return m_incoming ? m_incoming->id : QString(); }
    QString activeCallID() const { return m_activeCall ? m_activeCall->id : QString(); }
    QString ongoingRoomID() const { return m_ongoingRoomCall ? m_ongoingRoomCall->room_id : QString(); }
    QString noticeText() const { return m_notice.value_or(QString()); }
    // Views clear the notice by writing an empty text, which is stored as no notice, so hasCallUI
    // can become false again.
    void setNoticeText(const QString& text) {
        setNotice(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasPending() const { return m_pending.has_value(); }

signals:
    // Shared by all the changing properties, so one emission makes every binding read again.
    // Directly connected handlers run inside the setter and can see a sequence such as
    // endActiveCall half done.
    void callStateChanged();

private:
    // Defined only in the source file. The destructor is defined there too, because a unique_ptr
    // needs the complete type to delete it.
    class AccountLink;

    // The assignments that carry a reaction.
    void setIncoming(std::optional<Call> call);
    // Besides storing the value, works out again whether the ringtone may sound.
    void setPending(std::optional<Pending> pending);
    // The one path that also drives keep-awake, announcements and the people panel; writing the
    // field directly would skip them all.
    void setActiveCall(std::optional<Call> call);
    void setOngoingRoomCall(std::optional<Call> call);
    void setErrorMessage(std::optional<QString> text);
    void setJoining(bool value);
    void setSessionID(std::optional<QString> id);
    void setRingState(CallRingState state);
    // Expects the new call to be stored already and receives only the old one.
    void activeCallChanged(const std::optional<Call>& previous);
    void announceChanges(const Call& before, const Call& after);
    // Maps user IDs to display names, the form in which two states of a call are compared.
    QMap<QString, QString> joinedPeople(const Call& call, const std::optional<QString>& excluded) const;
    void stopRingtone();
    std::optional<QString> ownUserID() const;
    std::optional<QString> activeAccountID() const;
    SessionPtr makeSession();
    void installHandlers(const SessionPtr& session, const Call& call);
    // The client of an account: the shared one while it is active, a kept one of its own otherwise.
    QCoro::Task<std::shared_ptr<PallixClient>> clientFor(std::optional<QString> accountID);
    // The client of the account that joined the active call.
    QCoro::Task<std::shared_ptr<PallixClient>> callClient() { return clientFor(m_callAccountID); }
    // Leaves the active call at the Space through its own account before calls are turned off.
    void leaveBeforeCallsOff();
    void changed() { emit callStateChanged(); }

    std::unique_ptr<AccountLink> m_accountLink;
    QPointer<AccountStore> m_accounts;
    // Not owned and never null: it starts at the system clock and is replaced only from a
    // reference.
    Clock* m_clock = &Clock::system();
    std::unique_ptr<Ringtone> m_ringtone;
    std::unique_ptr<KeepAwake> m_keepAwake;
    CallMediaSessionFactory m_sessionFactory;
    CallAnnouncer m_announcer;

    bool m_supportsCalls = false;
    // The call on offer, which may be ringing or just ongoing; the ring state tells which.
    std::optional<Call> m_incoming;
    std::optional<Call> m_activeCall;
    bool m_showPeople = false;
    // Can be a different call from the active one, and is then the one a room offers to join.
    std::optional<Call> m_ongoingRoomCall;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_notice;
    bool m_poppedOut = false;
    bool m_minimised = false;
    bool m_shareOnJoin = false;
    std::optional<Pending> m_pending;
    // True between begin and end of the keep-awake, so that end is not sent without a begin.
    bool m_awake = false;
    bool m_joining = false;
    // Derived from the incoming call and stored so that a change can be detected; it is worked out
    // again when the deadline passes.
    CallRingState m_ringState;
    // Runs only while a call rings, and is set to the end of that ringing.
    ClockTimer m_ringTimer;
    // Calls the user waved away while they were ongoing. An entry goes when its call ends, and it
    // does not stop a new invitation from ringing.
    QSet<QString> m_dismissedOngoing;
    // Outcomes by call ID. Entries stay after the call has ended, so an event that arrives late
    // cannot make it ring.
    QHash<QString, CallRingEnd> m_settled;
    SessionPtr m_session;
    // The preview's session, kept apart from the call's own so that stopping one leaves the other
    // running.
    SessionPtr m_pendingSession;
    // Compared with the session ID in the user's participant entry to tell this device from the
    // user's others.
    std::optional<QString> m_sessionID;
    // Cleared with the active call and without a signal of its own. Code that needs it after
    // endActiveCall must copy it beforehand.
    std::optional<QString> m_callAccountID;
};

} // namespace pallix
