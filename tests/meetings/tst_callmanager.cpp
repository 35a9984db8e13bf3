#include "CallKit.h"
#include "ChannelKit.h"

#include <QTest>

using namespace pallix;
using callkit::World;
using testspace::makeCallParticipant;

namespace {

QJsonObject ada(const QString& status, const QString& session = {}, const QString& device = {},
                const QString& ringUntil = {}) {
    return makeCallParticipant(callkit::user("u-ada", "Ada"), status, session, device, ringUntil);
}
QJsonObject other(const QString& id, const QString& status, const QString& displayName = {}) {
    return makeCallParticipant(callkit::user(id, displayName), status);
}

} // namespace

class CallManagerTest : public QObject {
    Q_OBJECT

private slots:
    void ringsUntilTheDeadline();
    void offersAndSettlesInvitations();
    void invitationDuringAJoinRingsSilently();
    void activeCallUpdatesAnnounceAndTakeOver();
    void endedAndCallsOff();
    void theSessionsOwnEndsAndReconnects();
    void startsACallWithTheExactRequest();
    void aSecondStartStartsNothing();
    void cancelDuringStartLeavesOnce();
    void joiningASecondCallLeavesTheFirst();
    void crowdedCallsStartMuted();
    void failedJoins();
    void declinesAndCancels();
    void leaveReachesTheSpaceAfterTheManagerIsGone();
    void refreshes();
};

void CallManagerTest::ringsUntilTheDeadline() {
    World w;
    CallManager& m = *w.manager;
    const Call call = w.call("c1", {ada("invited", {}, {}, w.stamp(30'000)), other("u-bob", "joined")});
    m.handleCallEvent(w.event("call.invited", call));
    QVERIFY(m.incoming());
    QCOMPARE(m.currentRingState(), CallRingState::ringing(w.clock.now().addMSecs(30'000)));
    QCOMPARE(m.ongoingRoomCall()->id, "c1");
    QCOMPARE(w.ring->starts, 1);
    QVERIFY(w.ring->playing);

    // Updates of the same ringing call keep one sound going.
    m.handleCallEvent(w.event("call.updated", call));
    QCOMPARE(w.ring->starts, 1);

    w.clock.advance(29'999);
    QVERIFY(m.currentRingState().isRinging());
    w.clock.advance(1);
    QCOMPARE(m.currentRingState(), CallRingState::ongoing());
    QVERIFY(!w.ring->playing);
    QVERIFY(m.incoming()); // now a meeting in progress, offered by the banner
    QCOMPARE(w.clock.pendingTimers(), 0);

    // Closing the banner keeps the call from being offered again.
    m.dismissOngoing();
    QVERIFY(!m.incoming());
    m.handleCallEvent(w.event("call.updated", call));
    QVERIFY(!m.incoming());

    // An invitation whose deadline already passed is a meeting in progress at once.
    m.handleCallEvent(w.event("call.invited", w.call("c2", {ada("invited", {}, {}, w.stamp(-1))})));
    QCOMPARE(m.currentRingState(), CallRingState::ongoing());
    QCOMPARE(w.ring->starts, 1);
    QCOMPARE(w.clock.pendingTimers(), 0);
}

void CallManagerTest::offersAndSettlesInvitations() {
    World w;
    CallManager& m = *w.manager;
    const Call first = w.call("c1", {ada("invited", {}, {}, w.stamp(20'000))});
    const Call second = w.call("c2", {ada("invited", {}, {}, w.stamp(90'000))});
    m.handleCallEvent(w.event("call.invited", first));
    // A ringing invitation is never displaced.
    m.handleCallEvent(w.event("call.invited", second));
    QCOMPARE(m.incoming()->id, "c1");
    QCOMPARE(m.ongoingRoomCall()->id, "c2");
    // Once it stops ringing, the next ringing invitation takes its place.
    w.clock.advance(20'000);
    QCOMPARE(m.currentRingState(), CallRingState::ongoing());
    m.handleCallEvent(w.event("call.invited", second));
    QCOMPARE(m.incoming()->id, "c2");
    QVERIFY(m.currentRingState().isRinging());
    QCOMPARE(w.ring->starts, 2);

    // Declined on another device: settled, cleared, silent.
    m.handleCallEvent(w.event("call.updated", w.call("c2", {ada("declined")})));
    QVERIFY(!m.incoming());
    QCOMPARE(m.settledInvitations().value("c2"), CallRingEnd::declinedElsewhere);
    QVERIFY(!w.ring->playing);
    QCOMPARE(w.clock.pendingTimers(), 0);
    // The first end recorded wins, and a settled invitation is not offered again.
    m.settleInvitation("c2", CallRingEnd::remoteEnded);
    QCOMPARE(m.settledInvitations().value("c2"), CallRingEnd::declinedElsewhere);
    m.handleCallEvent(w.event("call.invited", w.call("c2", {ada("invited", {}, {}, w.stamp(90'000))})));
    QVERIFY(!m.incoming());

    // Answered elsewhere, and ended.
    const Call third = w.call("c3", {ada("invited", {}, {}, w.stamp(30'000))});
    m.handleCallEvent(w.event("call.invited", third));
    QCOMPARE(m.incoming()->id, "c3");
    m.handleCallEvent(w.event("call.updated", w.call("c3", {ada("joined", "s-web", "web")})));
    QVERIFY(!m.incoming());
    QCOMPARE(m.settledInvitations().value("c3"), CallRingEnd::answeredElsewhere);
    m.handleCallEvent(w.event("call.invited", w.call("c4", {ada("invited", {}, {}, w.stamp(30'000))})));
    m.handleCallEvent(w.event("call.updated", w.call("c4", {ada("invited")}, "ended")));
    QVERIFY(!m.incoming());
    QCOMPARE(m.settledInvitations().value("c4"), CallRingEnd::remoteEnded);
    QVERIFY(!m.ongoingRoomCall() || m.ongoingRoomCall()->id != "c4");

    // A pushed end of ringing: the reason names the end; another account's hint is ignored.
    m.handleCallEvent(w.event("call.invited", w.call("c5", {ada("invited", {}, {}, w.stamp(30'000))})));
    m.ringEnded("c5", QStringLiteral("ffffffff"), QStringLiteral("answered"));
    QVERIFY(m.incoming());
    m.ringEnded("c5", w.stored[0].hint, QStringLiteral("answered"));
    QVERIFY(!m.incoming());
    QCOMPARE(m.settledInvitations().value("c5"), CallRingEnd::answeredElsewhere);
    m.ringEnded("c6", std::nullopt, QStringLiteral("declined"));
    m.ringEnded("c7", std::nullopt, std::nullopt);
    QCOMPARE(m.settledInvitations().value("c6"), CallRingEnd::declinedElsewhere);
    QCOMPARE(m.settledInvitations().value("c7"), CallRingEnd::remoteEnded);
}

void CallManagerTest::invitationDuringAJoinRingsSilently() {
    World w;
    CallManager& m = *w.manager;
    testkit::run(m.prepareJoin(
        CallManager::Pending{"Video meeting", "video", QStringLiteral("r1"), std::nullopt}, true));
    m.handleCallEvent(w.event("call.invited", w.call("c1", {ada("invited", {}, {}, w.stamp(30'000))})));
    QVERIFY(m.currentRingState().isRinging());
    QCOMPARE(w.ring->starts, 0);
    QCOMPARE(w.clock.pendingTimers(), 1);
    // Once the pre-join closes the ring is heard.
    m.cancelPending();
    QCOMPARE(w.ring->starts, 1);
}

void CallManagerTest::activeCallUpdatesAnnounceAndTakeOver() {
    World w;
    CallManager& m = *w.manager;
    const Call call = w.call("c1", {ada("joined"), other("u-bob", "joined", "Bob")});
    QVERIFY(testkit::run(m.answerNow(call)));
    QCOMPARE(m.activeCall()->id, "c1");
    const QString session = *m.sessionID();
    QCOMPARE(w.sessions->sessions[0].joins, QStringList{session});
    QCOMPARE(w.sessions->sessions[0].joinServer, w.space(0).baseUrl().toString());
    QCOMPARE(w.awake->events, QStringList{"begin:In a meeting"});
    m.setShowPeople(true);

    // Joined participants and sharers change: announced in order; the user's own share is not.
    m.handleCallEvent(
        w.event("call.updated", w.call("c1", {ada("joined", session), other("u-cy", "joined", ""),
                                              other("u-dee", "joined", "Dee")})));
    QCOMPARE(w.announcements, (QStringList{"u-cy-name joined", "Dee joined", "Bob left"}));
    Call sharing =
        w.call("c1", {ada("joined", session), other("u-cy", "joined"), other("u-dee", "joined", "Dee")});
    sharing.sharing_user_id = QStringLiteral("u-dee");
    m.handleCallEvent(w.event("call.updated", sharing));
    sharing.sharing_user_id = QStringLiteral("u-ada");
    m.handleCallEvent(w.event("call.updated", sharing));
    QCOMPARE(w.announcements.mid(3), (QStringList{"Dee is sharing", "Dee stopped sharing"}));
    QCOMPARE(w.sessions->sessions[0].participantUpdates.size(), 3);
    QVERIFY(m.showPeople());
    QCOMPARE(w.awake->events.size(), 1);

    // "call.invited" for the call this device is in changes neither the offer nor the room's call.
    m.handleCallEvent(w.event("call.invited", w.call("c1", {ada("joined", session)})));
    QVERIFY(!m.incoming());
    QVERIFY(!m.ongoingRoomCall());

    // While the session reconnects a record naming another session is only stored.
    auto* session0 = static_cast<callkit::FakeSession*>(m.session().get());
    session0->setConnected(false);
    const Call elsewhere = w.call("c1", {ada("joined", "s-phone", "ios")});
    m.handleCallEvent(w.event("call.updated", elsewhere));
    QCOMPARE(m.activeCall()->participants[0].session_id, QStringLiteral("s-phone"));
    // Connected, the same record is a takeover: the call ends here with the other device named.
    session0->setConnected(true);
    m.setMinimised(true);
    m.handleCallEvent(w.event("call.updated", elsewhere));
    QVERIFY(!m.activeCall());
    QCOMPARE(m.notice(), "You joined this meeting on your iPhone or iPad.");
    QCOMPARE(w.sessions->sessions[0].stops, 1);
    QVERIFY(!m.minimised());
    QVERIFY(!m.showPeople());
    QCOMPARE(w.awake->events, (QStringList{"begin:In a meeting", "end"}));
    // The Space is not told: its record already names the other session.
    QVERIFY(w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/leave").isEmpty());

    // A replacement without a device kind is named once the look-up knows it.
    testspace::putCall(w.space(0),
                       testspace::makeCall("c9", "r1", {ada("joined", "s-web", "web")}, w.stamp(0)), {});
    QVERIFY(testkit::run(m.answerNow(w.call("c9", {ada("joined")}))));
    m.session()->onReplaced(std::nullopt);
    QCOMPARE(m.notice(), "You joined this meeting on another device.");
    QVERIFY(testkit::waitUntil(
        [&]() { return m.notice() == QStringLiteral("You joined this meeting on the browser."); }));
}

void CallManagerTest::endedAndCallsOff() {
    World w;
    CallManager& m = *w.manager;
    QVERIFY(testkit::run(m.answerNow(w.call("c1", {ada("joined")}))));
    m.setPoppedOut(true);
    m.handleCallEvent(w.event("call.updated", w.call("c1", {ada("joined")}, "ended")));
    QVERIFY(!m.activeCall());
    QVERIFY(!m.session());
    QVERIFY(!m.sessionID());
    QVERIFY(!m.poppedOut());
    QCOMPARE(m.notice(), "The meeting ended");
    QCOMPARE(w.awake->events, (QStringList{"begin:In a meeting", "end"}));

    // Ending with nothing active changes nothing.
    m.setMinimised(true);
    m.endActiveCall();
    QVERIFY(m.minimised());

    // Calls off: every offer, pre-join and the active call go; events are ignored from then on.
    QVERIFY(testkit::run(m.answerNow(w.call("c2", {ada("joined")}))));
    m.handleCallEvent(w.event("call.invited", w.call("c3", {ada("invited", {}, {}, w.stamp(30'000))})));
    QVERIFY(m.incoming());
    m.updateSupportsCalls(std::nullopt);
    QVERIFY(!m.supportsCalls());
    QVERIFY(!m.incoming() && !m.ongoingRoomCall() && !m.pending() && !m.pendingSession() && !m.activeCall());
    QVERIFY(!w.ring->playing);
    m.handleCallEvent(w.event("call.invited", w.call("c4", {ada("invited", {}, {}, w.stamp(30'000))})));
    QVERIFY(!m.incoming());
}

void CallManagerTest::theSessionsOwnEndsAndReconnects() {
    World w;
    CallManager& m = *w.manager;
    testspace::putCall(w.space(0),
                       testspace::makeCall("c1", "r1", {ada("joined"), other("u-bob", "joined")}, w.stamp(0)),
                       {});
    const Call call = w.call("c1", {ada("joined"), other("u-bob", "joined", "Bob")});
    QVERIFY(testkit::run(m.answerNow(call)));

    // Back after a drop: the call is looked up again, its newest record taken and the peers reconciled.
    testspace::putCall(w.space(0),
                       testspace::makeCall("c1", "r1",
                                           {ada("joined"), other("u-bob", "joined"), other("u-cy", "joined")},
                                           w.stamp(0)),
                       {});
    m.session()->onReconnected();
    QVERIFY(testkit::waitUntil([&]() { return w.sessions->sessions[0].reconciles == 1; }));
    QCOMPARE(m.activeCall()->joinedParticipants().size(), 3);
    QCOMPARE(w.space(0).requestsTo("GET", "/api/client/v1/calls/c1").size(), 1);

    // Lost: the call goes at once with its notice, and the room offers it again.
    const CallManager::SessionPtr lostSession = m.session();
    lostSession->onLost();
    QVERIFY(!m.activeCall() && !m.session());
    QCOMPARE(m.notice(), "The connection to the call was lost.");
    QCOMPARE(w.sessions->sessions[0].stops, 1);
    QCOMPARE(w.awake->events, (QStringList{"begin:In a meeting", "end"}));
    QVERIFY(testkit::waitUntil([&]() { return m.ongoingRoomCall().has_value(); }));
    QCOMPARE(m.ongoingRoomCall()->id, "c1");

    // Ended by the Space: the call goes without a leave of its own.
    m.setNotice(std::nullopt);
    QVERIFY(testkit::run(m.answerNow(call)));
    const CallManager::SessionPtr endedSession = m.session();
    endedSession->onEnded();
    QVERIFY(!m.activeCall() && !m.session());
    QCOMPARE(w.sessions->sessions[1].stops, 1);
    QVERIFY(!m.notice());

    // A session that is no longer the call's own changes nothing.
    QVERIFY(testkit::run(m.answerNow(call)));
    lostSession->onLost();
    endedSession->onEnded();
    endedSession->onReconnected();
    QCOMPARE(m.activeCall()->id, "c1");
    QVERIFY(!m.notice());
    QCOMPARE(w.sessions->sessions[2].stops, 0);
    QVERIFY(w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/leave").isEmpty());
}

void CallManagerTest::startsACallWithTheExactRequest() {
    for (const bool omitSession : {false, true}) {
        World w;
        CallManager& m = *w.manager;
        w.space(0).state().insert("call_start_omit_session_id", omitSession);
        testkit::run(m.prepareJoin(
            CallManager::Pending{"Video meeting", "video", QStringLiteral("r1"), std::nullopt}, true));
        QVERIFY(m.pendingSession());
        QCOMPARE(w.sessions->sessions[0].accessChecks, 1);
        QCOMPARE(w.sessions->sessions[0].localStarts, 1);
        m.setShareOnJoin(true);
        testkit::run(m.startOrJoin());

        const auto starts = w.space(0).requestsTo("POST", "/api/client/v1/rooms/r1/calls");
        QCOMPARE(starts.size(), 1);
        const QJsonObject body = starts[0].jsonBody();
        QCOMPARE(body.keys(), (QStringList{"device_kind", "media", "session_id"}));
        QCOMPARE(body.value("media"), "video");
        QCOMPARE(body.value("device_kind"), "linux");
        const QString sent = body.value("session_id").toString();
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(sent)
                    .hasMatch());

        QCOMPARE(m.activeCall()->id, "call-1");
        QCOMPARE(m.sessionID(), sent); // the Space's, or the local one when it names none
        QCOMPARE(w.sessions->sessions[0].joins, QStringList{sent});
        QCOMPARE(m.session(), m.session());
        QVERIFY(!m.pending() && !m.pendingSession() && !m.joining());
        QCOMPARE(w.sessions->sessions[0].shares, 1);
        QVERIFY(!m.shareOnJoin());
        QCOMPARE(w.sessions->sessions.size(), 1); // the preview went on as the call's session
    }
}

void CallManagerTest::aSecondStartStartsNothing() {
    World w;
    CallManager& m = *w.manager;
    testkit::run(m.prepareJoin(
        CallManager::Pending{"Video meeting", "video", QStringLiteral("r1"), std::nullopt}, true));
    auto first = callkit::start(m.startOrJoin());
    QVERIFY(m.joining());
    testkit::run(m.startOrJoin());
    QVERIFY(testkit::waitUntil([&]() { return first.done(); }));
    QCOMPARE(w.space(0).requestsTo("POST", "/api/client/v1/rooms/r1/calls").size(), 1);
    QVERIFY(w.space(0).requestsTo("POST", "/api/client/v1/calls/*/leave").isEmpty());
    QCOMPARE(m.activeCall()->id, "call-1");
}

void CallManagerTest::cancelDuringStartLeavesOnce() {
    World w;
    CallManager& m = *w.manager;
    testkit::run(m.prepareJoin(
        CallManager::Pending{"Video meeting", "audio", QStringLiteral("r1"), std::nullopt}, false));
    QVERIFY(!w.sessions->sessions[0].camera);
    w.space(0).state().insert("call_start_delay_ms", 300);
    auto starting = callkit::start(m.startOrJoin());
    m.cancelPending();
    // A quick second pre-join cannot start another call while the first start is still out.
    QVERIFY(m.joining());
    testkit::run(m.prepareJoin(
        CallManager::Pending{"Video meeting", "audio", QStringLiteral("r1"), std::nullopt}, false));
    testkit::run(m.startOrJoin());
    QVERIFY(!starting.done());
    QVERIFY(m.joining());
    QVERIFY(testkit::waitUntil([&]() { return starting.done(); }));
    QVERIFY(!m.activeCall());
    QVERIFY(!m.joining());
    const auto start = w.space(0).requestsTo("POST", "/api/client/v1/rooms/r1/calls");
    const auto leaves = w.space(0).requestsTo("POST", "/api/client/v1/calls/call-1/leave");
    QCOMPARE(leaves.size(), 1);
    QCOMPARE(leaves[0].jsonBody(), (QJsonObject{{"session_id", start[0].jsonBody().value("session_id")}}));
    QCOMPARE(w.sessions->sessions[0].stops, 1);
    // Cancelling a call the user started declines nothing.
    QVERIFY(w.space(0).requestsTo("POST", "/api/client/v1/calls/*/decline").isEmpty());
    QCOMPARE(start.size(), 1);
    QVERIFY(m.pending());

    // Once the first start has ended, the pre-join that waited starts its call.
    testkit::run(m.startOrJoin());
    QCOMPARE(w.space(0).requestsTo("POST", "/api/client/v1/rooms/r1/calls").size(), 2);
    QCOMPARE(m.activeCall()->id, "call-2");
    QVERIFY(!m.joining());
}

void CallManagerTest::joiningASecondCallLeavesTheFirst() {
    World w;
    CallManager& m = *w.manager;
    QVERIFY(testkit::run(m.answerNow(w.call("c1", {ada("joined")}))));
    const QString firstSession = *m.sessionID();
    // The pre-join of another call asks for no devices while a call is active.
    const Call second = w.call("c2", {ada("invited"), other("u-bob", "joined")});
    testkit::run(
        m.prepareJoin(CallManager::Pending{"Join the video meeting", "video", std::nullopt, second}, true));
    QCOMPARE(w.sessions->sessions[1].accessChecks, 0);
    QCOMPARE(w.sessions->sessions[1].localStarts, 0);
    testkit::run(m.startOrJoin());
    const auto leaves = w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/leave");
    QCOMPARE(leaves.size(), 1);
    QCOMPARE(leaves[0].jsonBody().value("session_id").toString(), firstSession);
    QCOMPARE(w.sessions->sessions[0].stops, 1);
    QCOMPARE(m.activeCall()->id, "c2");
    QCOMPARE(m.sessionID(), w.sessions->sessions[1].joins.value(0));
    QVERIFY(w.space(0).requestsTo("POST", "/api/client/v1/rooms/*/calls").isEmpty());
    // The first call ended before the second began.
    QCOMPARE(w.awake->events, (QStringList{"begin:In a meeting", "end", "begin:In a meeting"}));

    // Opening the pre-join for the call already active only brings it back.
    m.setMinimised(true);
    testkit::run(
        m.prepareJoin(CallManager::Pending{"Join the video meeting", "video", std::nullopt, second}, true));
    QVERIFY(!m.minimised());
    QVERIFY(!m.pending());
}

void CallManagerTest::crowdedCallsStartMuted() {
    World w;
    CallManager& m = *w.manager;
    const Call three = w.call(
        "c1", {ada("invited"), other("u-bob", "joined"), other("u-cy", "joined"), other("u-dee", "joined")});
    const Call two = w.call("c2", {ada("invited"), other("u-bob", "joined"), other("u-cy", "joined")});
    testkit::run(m.prepareJoin(CallManager::Pending{"Join the call", "audio", std::nullopt, three}, true));
    QVERIFY(!w.sessions->sessions[0].microphone);
    QCOMPARE(w.sessions->sessions[0].infoCalls, QStringList{"c1"});
    testkit::run(m.prepareJoin(CallManager::Pending{"Join the call", "audio", std::nullopt, two}, true));
    QVERIFY(w.sessions->sessions[1].microphone);
    QCOMPARE(w.sessions->sessions[0].stops, 1); // the older preview
    QCOMPARE(m.otherParticipantNames(two), (QStringList{"u-bob-name", "u-cy-name"}));
    QCOMPARE(m.otherParticipantNames(std::nullopt), QStringList());
}

void CallManagerTest::failedJoins() {
    for (const auto outcome :
         {callkit::SessionLog::JoinOutcome::failed, callkit::SessionLog::JoinOutcome::replaced}) {
        World w;
        CallManager& m = *w.manager;
        w.sessions->outcome = outcome;
        testkit::run(m.prepareJoin(
            CallManager::Pending{"Video meeting", "video", QStringLiteral("r1"), std::nullopt}, true));
        m.setShareOnJoin(true);
        testkit::run(m.startOrJoin());
        QVERIFY(!m.activeCall());
        QVERIFY(!m.joining());
        const auto leaves = w.space(0).requestsTo("POST", "/api/client/v1/calls/call-1/leave");
        if (outcome == callkit::SessionLog::JoinOutcome::failed) {
            QCOMPARE(m.notice(), "Could not connect to the meeting.");
            QCOMPARE(leaves.size(), 1);
            // The room offers the call again.
            QCOMPARE(w.space(0).requestsTo("GET", "/api/client/v1/rooms/r1/calls/active").size(), 1);
            QCOMPARE(m.ongoingRoomCall()->id, "call-1");
        } else {
            // The notice first says "another device", then names the kind the Space records.
            QVERIFY(testkit::waitUntil([&]() {
                return m.notice() == QStringLiteral("You joined this meeting on your Linux computer.");
            }));
            QVERIFY(leaves.isEmpty());
        }
        QCOMPARE(w.sessions->sessions[0].shares, 0);
        QVERIFY(m.shareOnJoin());
    }

    // A refused start keeps the pre-join with the Space's message.
    World w;
    CallManager& m = *w.manager;
    w.space(0).scriptApi("POST", "/rooms/r1/calls",
                         testspace::Reply::error(403, "forbidden", "Meetings are turned off in this room."));
    testkit::run(m.prepareJoin(
        CallManager::Pending{"Video meeting", "video", QStringLiteral("r1"), std::nullopt}, true));
    testkit::run(m.startOrJoin());
    QCOMPARE(m.errorMessage(), "Meetings are turned off in this room.");
    QVERIFY(m.pending() && m.pendingSession() && !m.joining() && !m.activeCall());
    // Without a room nothing is sent.
    testkit::run(
        m.prepareJoin(CallManager::Pending{"Video meeting", "video", std::nullopt, std::nullopt}, true));
    testkit::run(m.startOrJoin());
    QVERIFY(!m.joining());
    QCOMPARE(w.space(0).requestsTo("POST", "/api/client/v1/rooms/*/calls").size(), 1);
}

void CallManagerTest::declinesAndCancels() {
    World w;
    CallManager& m = *w.manager;
    testspace::putCall(w.space(0), testspace::makeCall("c1", "r1", {ada("invited")}, w.stamp(0)), {});
    m.handleCallEvent(w.event("call.invited", w.call("c1", {ada("invited", {}, {}, w.stamp(30'000))})));
    testkit::run(m.declineIncoming());
    QVERIFY(!m.incoming());
    QVERIFY(!w.ring->playing);
    testkit::run(m.declineIncoming());
    const auto declines = w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/decline");
    QCOMPARE(declines.size(), 1);
    QCOMPARE(declines[0].jsonBody(), QJsonObject());
    QCOMPARE(testspace::findCall(w.space(0), "c1").value("participants")[0]["status"], "declined");

    // Answering opens the pre-join; cancelling it while still invited declines once.
    m.handleCallEvent(
        w.event("call.invited", w.call("c2", {ada("invited", {}, {}, w.stamp(30'000))}, "active", "audio")));
    testkit::run(m.answerIncomingWithoutVideo());
    QCOMPARE(m.pending()->label, "Join the call");
    QVERIFY(!w.sessions->sessions[0].camera);
    QVERIFY(!m.incoming());
    m.cancelPending();
    QVERIFY(testkit::waitUntil(
        [&]() { return w.space(0).requestsTo("POST", "/api/client/v1/calls/c2/decline").size() == 1; }));
    QCOMPARE(m.settledInvitations().value("c2"), CallRingEnd::declinedElsewhere);
    // A call the user is already in declines nothing.
    testkit::run(m.prepareJoin(
        CallManager::Pending{"Join the call", "audio", std::nullopt, w.call("c3", {ada("joined")})}, true));
    m.cancelPending();
    QTest::qWait(30);
    QVERIFY(w.space(0).requestsTo("POST", "/api/client/v1/calls/c3/decline").isEmpty());
}

void CallManagerTest::leaveReachesTheSpaceAfterTheManagerIsGone() {
    World w;
    CallManager& m = *w.manager;
    QVERIFY(testkit::run(m.answerNow(w.call("c1", {ada("joined")}))));
    const QString session = *m.sessionID();
    // Not the active call: nothing happens.
    testkit::run(m.leaveOnServer("c2"));
    QVERIFY(m.activeCall());

    auto leaving = callkit::start(m.leaveOnServer("c1"));
    QVERIFY(!m.activeCall()); // the views leave at once
    w.manager.reset();
    QVERIFY(testkit::waitUntil(
        [&]() { return w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/leave").size() == 1; }));
    QCOMPARE(w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/leave")[0].jsonBody(),
             (QJsonObject{{"session_id", session}}));
    QVERIFY(testkit::waitUntil([&]() { return leaving.done(); }));
}

void CallManagerTest::refreshes() {
    World w;
    CallManager& m = *w.manager;
    testkit::run(m.refreshCalls(std::nullopt));
    QVERIFY(callkit::callRequests(w.space(0)).isEmpty());

    // The active call is gone at the Space: ended here without a notice.
    QVERIFY(testkit::run(m.answerNow(w.call("c1", {ada("joined")}))));
    testkit::run(m.refreshCalls(QStringLiteral("r1")));
    QVERIFY(!m.activeCall());
    QVERIFY(!m.notice());

    // Reported ended: through the update, with its notice.
    testspace::putCall(w.space(0),
                       testspace::makeCall("c2", "r1", {ada("joined")}, w.stamp(0), "video", "ended"), {});
    QVERIFY(testkit::run(m.answerNow(w.call("c2", {ada("joined")}))));
    testkit::run(m.refreshCalls(std::nullopt));
    QCOMPARE(m.notice(), "The meeting ended");

    // The offered call is gone: the offer goes.
    m.handleCallEvent(w.event("call.invited", w.call("c3", {ada("invited", {}, {}, w.stamp(30'000))})));
    testkit::run(m.refreshCalls(std::nullopt));
    QVERIFY(!m.incoming());

    // A look-up without a usable answer changes nothing.
    m.handleCallEvent(w.event("call.invited", w.call("c4", {ada("invited", {}, {}, w.stamp(30'000))})));
    w.space(0).scriptApi("GET", "/calls/c4", testspace::Reply::error(500, "oops", "Try later."));
    testkit::run(m.refreshCalls(std::nullopt));
    QCOMPARE(m.incoming()->id, "c4");

    // The room's running call, unless it is the one this device is in.
    testspace::putCall(w.space(0), testspace::makeCall("c5", "r1", {other("u-bob", "joined")}, w.stamp(0)),
                       {});
    testkit::run(m.activeCallInRoom(QStringLiteral("r1")));
    QCOMPARE(m.ongoingRoomCall()->id, "c5");
    QVERIFY(testkit::run(m.answerNow(w.call("c5", {ada("joined"), other("u-bob", "joined")}))));
    testkit::run(m.activeCallInRoom(QStringLiteral("r1")));
    QVERIFY(!m.ongoingRoomCall());
}

QTEST_GUILESS_MAIN(CallManagerTest)
#include "tst_callmanager.moc"
