/*
 * Polls the server on a timer to keep one account in step with another account's meetings. A tick
 * without a session looks through the rooms for a meeting to enter; a tick with one fetches that
 * meeting again and decides whether to stay. The busy flag keeps ticks from overlapping, and after
 * each suspension the coroutines check a QPointer before they touch the member, which may be gone
 * by then. Leaving clears the session, call id and share flag together, whether a poll or one of
 * the session's own callbacks caused it.
 */
#include "DemoMember.h"

#include "client/CallRequests.h"
#include "client/PallixClient.h"
#include "meetings/CallSpace.h"
#include "support/Async.h"

#include <QDateTime>
#include <QUuid>

#include <cstdio>

using namespace pallix;

namespace demomember {

namespace {

// Answers a share request at once with a test source, so nobody has to pick a screen.
QCoro::Task<std::optional<ScreenSource>> testScreen(CallScreenPicker*) {
    ScreenSource source;
    source.kind = ScreenSource::Kind::Test;
    source.testSize = QSize(1280, 720);
    co_return source;
}

bool isJoined(const Call& call, const QString& userID) {
    const auto seat = call.participant(userID);
    return seat && seat->status == QLatin1String("joined");
}

// An invitation rings only while its deadline lies ahead of the local clock: with ring_until
// 12:00:30 it rings at 12:00:29 and no longer at 12:00:30. A missing or unreadable deadline counts
// as not ringing.
bool isRinging(const Call& call, const QString& userID) {
    const auto seat = call.participant(userID);
    if (!seat || seat->status != QLatin1String("invited") || !seat->ring_until) {
        return false;
    }
    const QDateTime until = QDateTime::fromString(*seat->ring_until, Qt::ISODateWithMs);
    return until.isValid() && until > QDateTime::currentDateTimeUtc();
}

} // namespace

DemoMember::DemoMember(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_client(
          std::make_shared<PallixClient>(m_options.server, m_options.accessToken, m_options.refreshToken)) {
    m_timer.setInterval(m_options.pollMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A tick that comes while the last one is still waiting for its answer is dropped, not
        // queued.
        if (!m_busy) {
            detach(m_session ? follow(QPointer<DemoMember>(this)) : poll(QPointer<DemoMember>(this)),
                   "demo member");
        }
    });
}

DemoMember::~DemoMember() {
    if (m_session) {
        m_session->stop();
    }
}

void DemoMember::start() {
    m_timer.start();
}

bool DemoMember::watchedStays(const Call& call) const {
    // The demo account is in the meeting, or this member rang it and it still rings: the caller
    // is in the meeting's media before anyone answers, as a person calling is.
    const bool rang = call.initiator && call.initiator->id == m_options.userID;
    return !call.isEnded() &&
           (isJoined(call, m_options.watchedUserID) || (rang && isRinging(call, m_options.watchedUserID)));
}

bool DemoMember::wanted(const Call& call) const {
    // A meeting the demo account is in (or that this member rang) and this member was asked to
    // (invited, or seated already); one it could not join before is left alone.
    return watchedStays(call) && call.participant(m_options.userID).has_value() &&
           !m_refused.contains(call.id);
}

QCoro::Task<void> DemoMember::poll(QPointer<DemoMember> self) {
    self->m_busy = true;
    const QStringList rooms = self->m_options.rooms;
    // The coroutine's own reference keeps the client alive for the request even if the member is
    // destroyed meanwhile.
    std::shared_ptr<PallixClient> client = self->m_client;
    std::optional<Call> found;
    for (const QString& room : rooms) {
        // The first fitting meeting in list order wins. A room whose request fails is passed over
        // and asked again on the next tick.
        try {
            auto request = requests::activeRoomCall(*client, room);
            const OptionalCallEnvelope active = co_await std::move(request);
            if (!self) {
                co_return;
            }
            if (active.call && self->wanted(*active.call)) {
                found = active.call;
                break;
            }
        } catch (...) {
        }
    }
    if (!self) {
        co_return;
    }
    if (found && !self->m_session) {
        co_await enter(self, *found);
    }
    if (self) {
        self->m_busy = false;
    }
}

QCoro::Task<void> DemoMember::enter(QPointer<DemoMember> self, Call call) {
    self->m_session = std::make_unique<CallWebRTCSession>();
    self->m_callID = call.id;
    self->m_sessionID = QStringLiteral("demo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    CallWebRTCSession* session = self->m_session.get();
    session->screenPicker()->setBackend(testScreen);
    // The session stopped itself (the meeting ended, another device took the seat, the line is gone).
    const auto gone = [target = QPointer<DemoMember>(self)] {
        if (target) {
            // Queued because leave() destroys the session, which must not happen while one of its
            // own callbacks is still running.
            QMetaObject::invokeMethod(
                target, [target] { target->leave(false); }, Qt::QueuedConnection);
        }
    };
    session->onEnded = gone;
    session->onLost = gone;
    session->onReplaced = [gone](std::optional<QString>) { gone(); };
    // Those callbacks can drop the session while the join is pending; the guard shows it, the raw
    // pointer would not.
    QPointer<CallWebRTCSession> guard(session);
    auto joining = session->join(call, self->m_client, self->m_options.userID, self->m_options.server,
                                 self->m_sessionID);
    const bool ok = co_await std::move(joining);
    if (!self || !guard) {
        co_return;
    }
    if (!ok) {
        std::fprintf(stderr, "demo member: could not join the meeting %s\n", qPrintable(call.id));
        // Kept as long as this member lives, so wanted() turns the meeting down and a failed join
        // is not repeated on each poll.
        self->m_refused.insert(call.id);
        self->m_session.reset();
        self->m_callID.clear();
        co_return;
    }
    std::printf("demo member: joined %s\n", qPrintable(call.id));
    std::fflush(stdout);
    emit self->joined(call.id);
}

QCoro::Task<void> DemoMember::follow(QPointer<DemoMember> self) {
    self->m_busy = true;
    const QString callID = self->m_callID;
    std::shared_ptr<PallixClient> client = self->m_client;
    std::optional<Call> call;
    bool gone = false;
    try {
        auto request = requests::call(*client, callID);
        call = (co_await std::move(request)).call;
    } catch (const PallixAPIError& error) {
        // Only a 404 means the meeting is gone. After other failures call stays empty, and the
        // member remains in the meeting until a later tick gets an answer.
        gone = error.status == 404;
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    self->m_busy = false;
    // The member may have left while the request was out; the answer then no longer applies.
    if (!self->m_session || self->m_callID != callID) {
        co_return;
    }
    if (gone || (call && !self->watchedStays(*call))) {
        self->leave(true);
    } else if (call) {
        CallWebRTCSession* session = self->m_session.get();
        session->updateParticipants(*call);
        // The share goes out once the line to the demo account is up, so it reaches them.
        if (self->m_options.share && !self->m_shared &&
            session->peerStates().value(self->m_options.watchedUserID) ==
                PeerConnection::ConnectionState::Connected) {
            // Set before the share starts, so the next tick does not start another.
            self->m_shared = true;
            detach(session->startScreenShare(false), "demo member share");
        }
    }
}

// A second call finds no session and returns, so several callbacks for one ending emit left()
// once. tellSpace is false when the session reported the end itself.
void DemoMember::leave(bool tellSpace) {
    if (!m_session) {
        return;
    }
    const QString callID = m_callID;
    m_session->stop();
    m_session.reset();
    m_callID.clear();
    m_shared = false;
    if (tellSpace) {
        detach(makeClientCallSpace(m_client)->leave(callID, m_sessionID), "demo member leave");
    }
    std::printf("demo member: left %s\n", qPrintable(callID));
    std::fflush(stdout);
    emit left(callID);
}

} // namespace demomember
