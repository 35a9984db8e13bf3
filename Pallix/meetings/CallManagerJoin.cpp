// Joining, answering, declining and leaving meetings.
#include "meetings/CallManager.h"

#include "accounts/AccountStore.h"
#include "client/CallRequests.h"
#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "meetings/CallChannelSocket.h"
#include "support/Async.h"

#include <QUuid>

namespace pallix {

namespace {

QString newSessionID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

CallManager::Pending pendingFor(const Call& call) {
    return CallManager::Pending{call.isVideo() ? QString::fromLatin1("Join the video meeting")
                                               : QString::fromLatin1("Join the call"),
                                call.media, std::nullopt, call};
}

QString describe(const std::exception_ptr& error, const QString& fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const CallChannelError& channel) {
        return channel.description();
    } catch (...) {
    }
    return errorMessage(error, fallback);
}

} // namespace

CallManager::SessionPtr CallManager::makeSession() {
    std::unique_ptr<CallMediaSession> made = m_sessionFactory();
    // Deleted on the event loop: a session may be released from inside one of its own callbacks.
    return SessionPtr(made.release(), [](CallMediaSession* s) { s->deleteLater(); });
}

QCoro::Task<void> CallManager::prepareJoin(Pending pending, bool video) {
    if (pending.existing && m_activeCall && m_activeCall->id == pending.existing->id) {
        setMinimised(false);
        co_return;
    }
    setErrorMessage(std::nullopt);
    setShareOnJoin(false);
    if (m_pendingSession) {
        m_pendingSession->stop();
    }
    setPending(pending);
    const SessionPtr session = makeSession();
    m_pendingSession = session;
    changed();
    if (!video) {
        session->setCameraEnabled(false);
    }
    QPointer<CallManager> self(this);
    if (!m_activeCall) {
        setMinimised(false);
        const bool videoMeeting = pending.media == CallMedia::video;
        if (!session->hasLocalStream()) {
            auto step1 = session->ensureMediaAccess(videoMeeting);
            co_await std::move(step1);
            try {
                auto step2 = session->startLocalMedia(videoMeeting);
                co_await std::move(step2);
            } catch (...) {
                session->setErrorMessage(
                    describe(std::current_exception(),
                             QString::fromLatin1("The camera or microphone could not be started.")));
            }
        }
    }
    if (!self) {
        co_return;
    }
    if (m_pendingSession == session && pending.existing) {
        session->applyParticipantInfo(*pending.existing);
        if (pending.existing->joinedParticipants().size() >= 3) {
            session->setMicrophoneEnabled(false);
        }
    }
}

void CallManager::cancelPending() {
    const std::optional<Pending> old = m_pending;
    setPending(std::nullopt);
    // A start under way stays the joining one until it has ended (it leaves what it started), so
    // the next pre-join cannot start a second call meanwhile.
    setShareOnJoin(false);
    if (SessionPtr preview = std::exchange(m_pendingSession, {})) {
        preview->stop();
        changed();
    }
    if (!old || !old->existing || !m_accounts) {
        return;
    }
    const Call call = m_incoming && m_incoming->id == old->existing->id ? *m_incoming : *old->existing;
    const std::optional<QString> userID = ownUserID();
    if (!userID) {
        return;
    }
    const auto participant = call.participant(*userID);
    if (!participant || participant->status != ParticipantStatus::invited) {
        return;
    }
    const QString callID = old->existing->id;
    settleInvitation(callID, CallRingEnd::declinedElsewhere);
    detach(
        [](QPointer<CallManager> self, QString id) -> QCoro::Task<void> {
            if (!self) {
                co_return;
            }
            auto step3 = self->clientFor(std::nullopt);
            std::shared_ptr<PallixClient> client = co_await std::move(step3);
            if (!client) {
                co_return;
            }
            try {
                auto step4 = requests::declineCall(*client, id);
                co_await std::move(step4);
            } catch (...) {
            }
        }(QPointer<CallManager>(this), callID),
        "decline on cancel");
}

QCoro::Task<void> CallManager::startOrJoin() {
    const std::optional<Pending> pending = m_pending;
    const SessionPtr session = m_pendingSession;
    const std::optional<QString> accountID = activeAccountID();
    if (!pending || !session || !m_accounts || !accountID) {
        co_return;
    }
    // A second run while one is under way would start a second call in the room.
    if (m_joining) {
        co_return;
    }
    QPointer<CallManager> self(this);
    setJoining(true);
    const QString newID = newSessionID();
    Call call;
    std::optional<QString> serverSession;
    if (!pending->existing) {
        if (!pending->roomID) {
            setJoining(false);
            co_return;
        }
        std::optional<CallEnvelope> envelope;
        std::exception_ptr failure;
        try {
            auto step5 = clientFor(accountID);
            std::shared_ptr<PallixClient> client = co_await std::move(step5);
            if (!client) {
                throw CancellationError();
            }
            auto step6 = requests::startCall(*client, *pending->roomID, pending->media, newID);
            envelope = co_await std::move(step6);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        if (failure) {
            if (m_pendingSession == session && !isCancellation(failure)) {
                setErrorMessage(describe(failure, QString::fromLatin1("Could not start the meeting.")));
            }
            setJoining(false);
            co_return;
        }
        call = envelope->call;
        serverSession = envelope->session_id.value_or(newID);
    } else {
        call = *pending->existing;
    }

    // Goes on only while the preview is still this one and its account still the active one; a
    // call started here and then abandoned is left again.
    auto superseded = [&]() { return m_pendingSession != session || activeAccountID() != accountID; };
    bool abandoned = superseded();
    if (!abandoned && m_activeCall && m_activeCall->id != call.id) {
        auto step7 = leaveOnServer(m_activeCall->id);
        co_await std::move(step7);
        if (!self) {
            co_return;
        }
        abandoned = superseded();
    }
    if (abandoned) {
        if (serverSession) {
            auto step8 = clientFor(accountID);
            std::shared_ptr<PallixClient> client = co_await std::move(step8);
            auto step9 = sendLeave(call.id, *serverSession, client);
            co_await std::move(step9);
        }
        if (self) {
            setJoining(false);
        }
        co_return;
    }

    setPending(std::nullopt);
    m_pendingSession.reset();
    setIncoming(std::nullopt);
    setOngoingRoomCall(std::nullopt);
    m_session = session;
    m_callAccountID = accountID;
    setActiveCall(call);
    setSessionID(serverSession);
    setMinimised(false);
    changed();

    if (m_session != session) {
        setJoining(false);
        co_return;
    }
    auto step10 = attachSession(session, call, serverSession.value_or(newID));
    const bool joined = co_await std::move(step10);
    if (!self) {
        co_return;
    }
    if (!joined && serverSession && !session->replaced()) {
        auto step11 = clientFor(accountID);
        std::shared_ptr<PallixClient> client = co_await std::move(step11);
        auto step12 = sendLeave(call.id, *serverSession, client);
        co_await std::move(step12);
        if (!self) {
            co_return;
        }
    }
    if (m_shareOnJoin && m_session == session) {
        setShareOnJoin(false);
        auto step13 = session->startScreenShare(false);
        co_await std::move(step13);
        if (!self) {
            co_return;
        }
    }
    setJoining(false);
}

void CallManager::installHandlers(const SessionPtr& session, const Call& call) {
    std::weak_ptr<CallMediaSession> weak = session;
    QPointer<CallManager> self(this);
    // A handler acts only while its session is still the manager's session.
    auto current = [weak, self]() -> CallManager* {
        const SessionPtr s = weak.lock();
        return s && self && self->m_session == s ? self.data() : nullptr;
    };
    session->onReplaced = [current, call](std::optional<QString> deviceKind) {
        if (CallManager* manager = current()) {
            manager->showJoinedElsewhere(deviceKind, call);
        }
    };
    session->onEnded = [current]() {
        if (CallManager* manager = current()) {
            manager->endActiveCall();
        }
    };
    session->onReconnected = [current, weak, call]() {
        CallManager* manager = current();
        if (!manager || !manager->m_accounts) {
            return;
        }
        detach(
            [](QPointer<CallManager> self, std::weak_ptr<CallMediaSession> weakSession, Call c,
               std::optional<QString> account) -> QCoro::Task<void> {
                auto step14 = self->clientFor(account);
                std::shared_ptr<PallixClient> client = co_await std::move(step14);
                auto step15 = lookupCall(c.id, c.room_id, client);
                const CallLookup found = co_await std::move(step15);
                SessionPtr s = weakSession.lock();
                if (!self || !s || self->m_session != s) {
                    co_return;
                }
                if (found.kind == CallLookup::Kind::found) {
                    self->applyCallUpdate(*found.call);
                }
                if (self && self->m_session == s) {
                    s->reconcilePeers();
                }
            }(QPointer<CallManager>(manager), weak, call, manager->m_callAccountID),
            "call reconnected");
    };
    session->onLost = [current, call]() {
        CallManager* manager = current();
        if (!manager) {
            return;
        }
        manager->endActiveCall();
        manager->setNotice(QString::fromLatin1("The connection to the call was lost."));
        detach(manager->activeCallInRoom(call.room_id), "room call after loss");
    };
}

QCoro::Task<bool> CallManager::attachSession(SessionPtr session, Call call, QString sessionID) {
    const std::optional<QString> userID = ownUserID();
    if (!m_accounts || !userID) {
        if (m_session == session) {
            endActiveCall();
        }
        co_return false;
    }
    QPointer<CallManager> self(this);
    setSessionID(sessionID);
    installHandlers(session, call);
    auto step16 = callClient();
    std::shared_ptr<PallixClient> client = co_await std::move(step16);
    if (!self) {
        co_return false;
    }
    if (!client) {
        if (m_session == session) {
            endActiveCall();
        }
        co_return false;
    }
    const QUrl serverURL = client->baseURL();
    auto step17 = session->join(call, client, *userID, serverURL, sessionID);
    const bool joined = co_await std::move(step17);
    if (!self) {
        co_return joined;
    }
    if (joined) {
        if (m_session == session) {
            setSessionID(session->sessionID());
        }
        co_return true;
    }
    if (m_session == session) {
        const std::optional<QString> text = session->errorMessage();
        endActiveCall();
        if (text) {
            setNotice(text);
        }
        auto step18 = activeCallInRoom(call.room_id);
        co_await std::move(step18);
    }
    co_return false;
}

QCoro::Task<void> CallManager::answerIncoming() {
    if (!m_incoming) {
        co_return;
    }
    const Call call = *m_incoming;
    setIncoming(std::nullopt);
    if (m_supportsCalls) {
        auto step19 = prepareJoin(pendingFor(call), true);
        co_await std::move(step19);
    }
}

QCoro::Task<void> CallManager::answerIncomingWithoutVideo() {
    if (!m_incoming) {
        co_return;
    }
    const Call call = *m_incoming;
    setIncoming(std::nullopt);
    if (m_supportsCalls) {
        auto step20 = prepareJoin(pendingFor(call), false);
        co_await std::move(step20);
    }
}

QCoro::Task<void> CallManager::declineIncoming() {
    if (!m_incoming || !m_accounts) {
        co_return;
    }
    const QString callID = m_incoming->id;
    settleInvitation(callID, CallRingEnd::declinedElsewhere);
    auto step21 = clientFor(std::nullopt);
    std::shared_ptr<PallixClient> client = co_await std::move(step21);
    if (!client) {
        co_return;
    }
    try {
        auto step22 = requests::declineCall(*client, callID);
        co_await std::move(step22);
    } catch (...) {
    }
}

QCoro::Task<void> CallManager::leaveOnServer(QString callID) {
    if (!m_activeCall || m_activeCall->id != callID || !m_accounts) {
        co_return;
    }
    const std::optional<QString> sessionID = m_sessionID;
    const std::optional<QString> accountID = m_callAccountID;
    endActiveCall();
    if (!sessionID || !m_accounts) {
        co_return;
    }
    // The request stands on its own: it reaches the Space even when this manager goes away.
    auto step23 = clientFor(accountID);
    std::shared_ptr<PallixClient> client = co_await std::move(step23);
    auto step24 = sendLeave(callID, *sessionID, client);
    co_await std::move(step24);
}

QStringList CallManager::otherParticipantNames(const std::optional<Call>& call) const {
    QStringList names;
    if (!call) {
        return names;
    }
    const std::optional<QString> userID = ownUserID();
    for (const CallParticipant& participant : call->joinedParticipants()) {
        if (!participant.user || (userID && participant.user->id == *userID)) {
            continue;
        }
        names.append(participant.user->display_name.isEmpty() ? participant.user->username
                                                              : participant.user->display_name);
    }
    return names;
}

void CallManager::answer(bool video) {
    detach(video ? answerIncoming() : answerIncomingWithoutVideo(), "answer");
}
void CallManager::decline() {
    detach(declineIncoming(), "decline");
}
void CallManager::join() {
    detach(startOrJoin(), "join");
}
void CallManager::leaveActiveCall() {
    if (m_activeCall) {
        detach(leaveOnServer(m_activeCall->id), "leave");
    }
}

} // namespace pallix
