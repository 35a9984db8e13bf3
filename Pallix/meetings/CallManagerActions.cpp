// Call state from outside the realtime stream: refreshes, notification actions, joining at once.
#include "meetings/CallManager.h"

#include "accounts/AccountStore.h"
#include "client/CallRequests.h"
#include "client/PallixClient.h"
#include "meetings/CallChannelSocket.h"
#include "support/Async.h"

#include <QUuid>

namespace pallix {

QCoro::Task<bool> UnavailableMediaSession::join(Call, std::shared_ptr<PallixClient>, QString, QUrl, QString) {
    setErrorMessage(CallChannelError(CallChannelError::Kind::closed).description());
    co_return false;
}

QCoro::Task<void> CallManager::refreshCalls(std::optional<QString> roomID) {
    if (!m_supportsCalls || !m_accounts) {
        co_return;
    }
    QPointer<CallManager> self(this);
    if (m_activeCall) {
        const QString id = m_activeCall->id;
        auto step1 = callClient();
        std::shared_ptr<PallixClient> client = co_await std::move(step1);
        auto step2 = lookupCall(
            id, m_activeCall ? std::optional<QString>(m_activeCall->room_id) : std::nullopt, client);
        const CallLookup found = co_await std::move(step2);
        if (!self) {
            co_return;
        }
        if (found.kind == CallLookup::Kind::found) {
            applyCallUpdate(*found.call);
        } else if (found.kind == CallLookup::Kind::gone && m_activeCall && m_activeCall->id == id) {
            endActiveCall();
        }
    }
    if (m_incoming) {
        const QString id = m_incoming->id;
        const QString room = m_incoming->room_id;
        auto step3 = clientFor(std::nullopt);
        std::shared_ptr<PallixClient> client = co_await std::move(step3);
        const std::optional<QString> incomingRoom = room;
        auto step4 = lookupCall(id, incomingRoom, client);
        const CallLookup found = co_await std::move(step4);
        if (!self) {
            co_return;
        }
        if (found.kind == CallLookup::Kind::found) {
            applyCallUpdate(*found.call);
        } else if (found.kind == CallLookup::Kind::gone && m_incoming && m_incoming->id == id) {
            setIncoming(std::nullopt);
        }
    }
    if (roomID) {
        auto step5 = activeCallInRoom(roomID);
        co_await std::move(step5);
    }
}

QCoro::Task<bool> CallManager::handleNotificationAction(PushDestination destination) {
    QPointer<AccountStore> accounts = m_accounts;
    if (!accounts || !destination.callID || !destination.callAction) {
        co_return false;
    }
    QPointer<CallManager> self(this);
    auto step6 = accounts->ensureRestored();
    co_await std::move(step6);
    if (!self || !accounts) {
        co_return false;
    }
    std::optional<StoredAccount> target;
    if (destination.accountHint) {
        target = accounts->accountForHint(*destination.accountHint);
    }
    if (!target && accounts->signedInAccounts().size() == 1) {
        target = accounts->account();
    }
    if (!target) {
        co_return false;
    }
    const QString callID = *destination.callID;
    if (*destination.callAction == QLatin1String("decline")) {
        // Through the target account's own client, active or not.
        auto step7 = accounts->client(target->id);
        std::shared_ptr<PallixClient> client = co_await std::move(step7);
        if (!self || !client) {
            co_return false;
        }
        settleInvitation(callID, CallRingEnd::declinedElsewhere);
        try {
            auto step8 = requests::declineCall(*client, callID);
            co_await std::move(step8);
        } catch (...) {
        }
        co_return true;
    }
    if (*destination.callAction == QLatin1String("answer")) {
        if (!accounts->account() || accounts->account()->id != target->id || !m_supportsCalls) {
            co_return false;
        }
        auto step9 = clientFor(std::nullopt);
        std::shared_ptr<PallixClient> client = co_await std::move(step9);
        auto step10 = lookupCall(callID, destination.roomID, client);
        const CallLookup found = co_await std::move(step10);
        if (!self) {
            co_return false;
        }
        if (found.kind == CallLookup::Kind::found && !found.call->isEnded()) {
            auto step11 = answerNow(*found.call);
            co_await std::move(step11);
            co_return true;
        }
        if (found.kind == CallLookup::Kind::unknown) {
            co_return false;
        }
        setNotice(QString::fromLatin1("This meeting has ended."));
        co_return true;
    }
    co_return false;
}

void CallManager::ringEnded(QString callID, std::optional<QString> accountHint,
                            std::optional<QString> reason) {
    CallRingEnd end = CallRingEnd::remoteEnded;
    if (reason == QString::fromLatin1("answered")) {
        end = CallRingEnd::answeredElsewhere;
    } else if (reason == QString::fromLatin1("declined")) {
        end = CallRingEnd::declinedElsewhere;
    }
    if (accountHint &&
        (!m_accounts || !m_accounts->account() || m_accounts->account()->hint != *accountHint)) {
        return;
    }
    settleInvitation(callID, end);
}

QCoro::Task<void> CallManager::perform(std::optional<QString> roomID, QString callID,
                                       std::optional<QString> action) {
    if (!m_supportsCalls || !m_accounts) {
        co_return;
    }
    QPointer<CallManager> self(this);
    auto step12 = clientFor(std::nullopt);
    std::shared_ptr<PallixClient> client = co_await std::move(step12);
    auto step13 = lookupCall(callID, roomID, client);
    const CallLookup found = co_await std::move(step13);
    if (!self) {
        co_return;
    }
    if (found.kind == CallLookup::Kind::unknown) {
        co_return;
    }
    if (found.kind == CallLookup::Kind::gone || found.call->isEnded()) {
        setNotice(QString::fromLatin1("This meeting has ended."));
        co_return;
    }
    const Call call = *found.call;
    applyCallUpdate(call);
    if (!action) {
        co_return;
    }
    if (*action == QLatin1String("answer")) {
        auto step14 = answerNow(call);
        co_await std::move(step14);
    } else if (*action == QLatin1String("join")) {
        setIncoming(std::nullopt);
        if (m_supportsCalls) {
            Pending pending;
            pending.label = call.isVideo() ? QString::fromLatin1("Join the video meeting")
                                           : QString::fromLatin1("Join the call");
            pending.media = call.media;
            pending.existing = call;
            auto step15 = prepareJoin(std::move(pending), true);
            co_await std::move(step15);
        }
    } else if (*action == QLatin1String("decline")) {
        settleInvitation(call.id, CallRingEnd::declinedElsewhere);
        try {
            auto step16 = requests::declineCall(*client, call.id);
            co_await std::move(step16);
        } catch (...) {
        }
    }
}

QCoro::Task<bool> CallManager::answerNow(Call call) {
    if (!m_supportsCalls) {
        co_return false;
    }
    if (m_activeCall && m_activeCall->id == call.id) {
        co_return true;
    }
    QPointer<CallManager> self(this);
    setIncoming(std::nullopt);
    setPending(std::nullopt);
    if (SessionPtr preview = std::exchange(m_pendingSession, {})) {
        preview->stop();
        changed();
    }
    if (m_activeCall) {
        auto step17 = leaveOnServer(m_activeCall->id);
        co_await std::move(step17);
        if (!self) {
            co_return false;
        }
    }
    const SessionPtr session = makeSession();
    m_session = session;
    m_callAccountID = activeAccountID();
    setActiveCall(call);
    setMinimised(false);
    changed();
    if (m_session != session) {
        co_return false;
    }
    if (!session->hasLocalStream()) {
        auto step18 = session->ensureMediaAccess(call.isVideo());
        co_await std::move(step18);
        try {
            auto step19 = session->startLocalMedia(call.isVideo());
            co_await std::move(step19);
        } catch (const CallChannelError& error) {
            session->setErrorMessage(error.description());
        } catch (...) {
            session->setErrorMessage(QString::fromLatin1("The camera or microphone could not be started."));
        }
    }
    if (!self || m_session != session) {
        co_return false;
    }
    auto step20 = attachSession(session, call, QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
    co_return co_await std::move(step20);
}

} // namespace pallix
