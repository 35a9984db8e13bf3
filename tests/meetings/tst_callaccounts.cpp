// Notification actions and account changes with two accounts on two Spaces.
#include "CallKit.h"

#include <QTest>

using namespace pallix;
using callkit::World;
using testspace::makeCallParticipant;

namespace {

QJsonObject person(const QString& id, const QString& status, const QString& session = {}) {
    return makeCallParticipant(callkit::user(id), status, session);
}

// A nullopt hint stands for a notification that names no account. The room defaults to "r1", where
// the calls in the hint tests are put.
PushDestination action(const std::optional<QString>& hint, const QString& callID, const QString& what,
                       const std::optional<QString>& roomID = QStringLiteral("r1")) {
    PushDestination destination;
    destination.accountHint = hint;
    destination.roomID = roomID;
    destination.callID = callID;
    destination.callAction = what;
    return destination;
}

} // namespace

class CallAccountsTest : public QObject {
    Q_OBJECT

private slots:
    void declineReachesTheAccountsOwnSpace();
    void answerOnlyForTheActiveAccount();
    void actionsWithoutAHint();
    void followedNotifications();
    void switchingAccountsLeavesTheCallFirst();
    void removingTheAccountLeavesTheCallFirst();
};

void CallAccountsTest::declineReachesTheAccountsOwnSpace() {
    World w({"u-ada", "u-bob"});
    CallManager& m = *w.manager;
    // The call exists only on the second account's Space while the first account is active. A
    // decline sent through the active account would therefore show up in space(0), which is
    // checked below.
    testspace::putCall(w.space(1), testspace::makeCall("c1", "r1", {person("u-bob", "invited")}, w.stamp(0)),
                       {});
    QVERIFY(testkit::run(m.handleNotificationAction(action(w.stored[1].hint, "c1", "decline"))));
    QCOMPARE(w.space(1).requestsTo("POST", "/api/client/v1/calls/c1/decline").size(), 1);
    QVERIFY(w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/decline").isEmpty());
    QCOMPARE(testspace::findCall(w.space(1), "c1").value("participants")[0]["status"], "declined");
    // The settled entry is checked as well as the request, because it is kept per call ID and is
    // what other parts can read to learn that the invitation is over.
    QCOMPARE(m.settledInvitations().value("c1"), CallRingEnd::declinedElsewhere);
    // The active account stays the active one.
    QCOMPARE(w.accounts->account()->id, w.stored[0].id);

    // A failed decline still counts as handled: the ring stops here regardless.
    w.space(1).scriptApi("POST", "/calls/c2/decline", testspace::Reply::error(500, "oops", "Try later."));
    // No record of c2 was put on this Space; the scripted 500 is its answer. The result is still
    // true and the invitation still settled.
    QVERIFY(testkit::run(m.handleNotificationAction(action(w.stored[1].hint, "c2", "decline"))));
    QCOMPARE(m.settledInvitations().value("c2"), CallRingEnd::declinedElsewhere);
}

void CallAccountsTest::answerOnlyForTheActiveAccount() {
    World w({"u-ada", "u-bob"});
    CallManager& m = *w.manager;
    testspace::putCall(w.space(1), testspace::makeCall("c1", "r1", {person("u-bob", "invited")}, w.stamp(0)),
                       {});
    // False hands the action back to the caller. Answering for an inactive account neither sends a
    // call request nor makes a call active; contrast the decline above, which works for any stored
    // account.
    QVERIFY(!testkit::run(m.handleNotificationAction(action(w.stored[1].hint, "c1", "answer"))));
    QVERIFY(callkit::callRequests(w.space(1)).isEmpty());
    QVERIFY(!m.activeCall());

    // For the active account: joined at once.
    testspace::putCall(w.space(0), testspace::makeCall("c2", "r1", {person("u-ada", "invited")}, w.stamp(0)),
                       {});
    QVERIFY(testkit::run(m.handleNotificationAction(action(w.stored[0].hint, "c2", "answer"))));
    QCOMPARE(m.activeCall()->id, "c2");
    QCOMPARE(w.sessions->sessions.size(), 1);
    QVERIFY(w.sessions->sessions[0].camera); // answered with the camera on

    // A call that ended meanwhile, or is gone: the notice, and handled.
    testspace::putCall(
        w.space(0),
        testspace::makeCall("c3", "r1", {person("u-ada", "invited")}, w.stamp(0), "video", "ended"), {});
    // The Space still holds c3, with the status "ended", while it has no record of c-gone further
    // down. Both must end in the same notice, and neither may disturb c2, which is still running.
    QVERIFY(testkit::run(m.handleNotificationAction(action(w.stored[0].hint, "c3", "answer"))));
    QCOMPARE(m.notice(), "This meeting has ended.");
    QCOMPARE(m.activeCall()->id, "c2");
    // Cleared so that the next comparison cannot pass on the notice that c3 left behind.
    m.setNotice(std::nullopt);
    QVERIFY(testkit::run(m.handleNotificationAction(action(w.stored[0].hint, "c-gone", "answer"))));
    QCOMPARE(m.notice(), "This meeting has ended.");
    // No usable answer: left to the caller.
    w.space(0).scriptApi("GET", "/calls/c4", testspace::Reply::error(502, "down", "Try later."));
    // A 502 does not tell whether the call exists, so it must not be treated like an ended one:
    // the result is false.
    QVERIFY(!testkit::run(m.handleNotificationAction(action(w.stored[0].hint, "c4", "answer"))));
    // "join" is never handled here.
    QVERIFY(!testkit::run(m.handleNotificationAction(action(w.stored[0].hint, "c2", "join"))));
}

void CallAccountsTest::actionsWithoutAHint() {
    {
        // The block ends this World before the one with a single account is built, so the two
        // parts share no state.
        World w({"u-ada", "u-bob"});
        // Two accounts and no usable hint: nothing is done.
        QVERIFY(!testkit::run(w.manager->handleNotificationAction(action(std::nullopt, "c1", "decline"))));
        // A hint that matches neither account counts the same as no hint: picking one of two would
        // be a guess, so neither Space may see a request.
        QVERIFY(!testkit::run(
            w.manager->handleNotificationAction(action(QStringLiteral("abcdef12"), "c1", "decline"))));
        QVERIFY(callkit::callRequests(w.space(0)).isEmpty() && callkit::callRequests(w.space(1)).isEmpty());
    }
    World w({"u-ada"});
    // With a single account the same unmatched hint does no harm, since there is only one place
    // the decline can go.
    QVERIFY(testkit::run(
        w.manager->handleNotificationAction(action(QStringLiteral("abcdef12"), "c1", "decline"))));
    QCOMPARE(w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/decline").size(), 1);
}

// perform() takes the room and the call directly, without an account hint. The steps run on one
// manager, so each starts in the state the one before left.
void CallAccountsTest::followedNotifications() {
    World w;
    CallManager& m = *w.manager;
    // Without an action: the record is refreshed, nothing opens.
    testspace::putCall(
        w.space(0),
        testspace::makeCall("c1", "r1", {person("u-ada", "invited"), person("u-bob", "joined")}, w.stamp(0)),
        {});
    // c1 already has a joined participant, so it shows up as the room's ongoing call; following
    // the notification must not by itself open a pre-join or join.
    testkit::run(m.perform(QStringLiteral("r1"), "c1", std::nullopt));
    QCOMPARE(m.ongoingRoomCall()->id, "c1");
    QVERIFY(!m.pending() && !m.activeCall());
    // "join" opens the pre-join with the camera on.
    testkit::run(m.perform(QStringLiteral("r1"), "c1", QStringLiteral("join")));
    QCOMPARE(m.pending()->label, "Join the video meeting");
    QVERIFY(w.sessions->sessions[0].camera);
    // "decline" settles before the request, so ringing stops even when it fails.
    w.space(0).scriptApi("POST", "/calls/c1/decline", testspace::Reply::error(500, "oops", "Try later."));
    testkit::run(m.perform(QStringLiteral("r1"), "c1", QStringLiteral("decline")));
    QCOMPARE(m.settledInvitations().value("c1"), CallRingEnd::declinedElsewhere);
    // The request is still sent once, although its scripted answer is an error.
    QCOMPARE(w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/decline").size(), 1);
    // "answer" while another call is active leaves that one first.
    testspace::putCall(w.space(0), testspace::makeCall("c2", "r2", {person("u-ada", "invited")}, w.stamp(0)),
                       {});
    // Makes c9 the active call, so that answering c2 has something to leave. The single leave
    // request for c9 below shows that it was not simply dropped.
    QVERIFY(testkit::run(m.answerNow(w.call("c9", {person("u-ada", "joined")}))));
    testkit::run(m.perform(QStringLiteral("r2"), "c2", QStringLiteral("answer")));
    QCOMPARE(m.activeCall()->id, "c2");
    QCOMPARE(w.space(0).requestsTo("POST", "/api/client/v1/calls/c9/leave").size(), 1);
    // Ended or gone: the notice, whatever the action.
    testkit::run(m.perform(QStringLiteral("r3"), "c-gone", QStringLiteral("join")));
    QCOMPARE(m.notice(), "This meeting has ended.");
}

void CallAccountsTest::switchingAccountsLeavesTheCallFirst() {
    World w({"u-ada", "u-bob"});
    CallManager& m = *w.manager;
    testspace::putCall(w.space(0), testspace::makeCall("c1", "r1", {person("u-ada", "joined")}, w.stamp(0)),
                       {});
    QVERIFY(testkit::run(m.answerNow(w.call("c1", {person("u-ada", "joined")}))));
    // Read while the call is still active: the switch ends the call, and the leave request has to
    // carry this very ID.
    const QString session = *m.sessionID();
    QCOMPARE(m.callAccountID(), w.stored[0].id);

    QVERIFY(testkit::run(w.accounts->switchAccount(w.stored[1].id)));
    // The call must be gone by the time the switch completes, whereas the leave request may still
    // be on its way, hence the wait that follows.
    QVERIFY(!m.activeCall());
    QVERIFY(testkit::waitUntil(
        [&]() { return w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/leave").size() == 1; }));
    QCOMPARE(w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/leave")[0].jsonBody(),
             (QJsonObject{{"session_id", session}}));
    // By now the second account is active, yet the request must carry the token of the account
    // that was in the call. Sent with the new account's token or to its Space, it would leave the
    // participant joined on the old one.
    QCOMPARE(w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/leave")[0].bearerToken(), "access-0");
    QVERIFY(w.space(1).requestsTo("POST", "/api/client/v1/calls/c1/leave").isEmpty());
    QCOMPARE(testspace::findCall(w.space(0), "c1").value("participants")[0]["status"], "left");
}

void CallAccountsTest::removingTheAccountLeavesTheCallFirst() {
    World w({"u-ada", "u-bob"});
    CallManager& m = *w.manager;
    testspace::putCall(w.space(0), testspace::makeCall("c1", "r1", {person("u-ada", "joined")}, w.stamp(0)),
                       {});
    QVERIFY(testkit::run(m.answerNow(w.call("c1", {person("u-ada", "joined")}))));
    // Unlike a switch, this takes away the very account the leave is sent for, so the request must
    // still reach its Space although the account is going.
    QVERIFY(testkit::run(w.accounts->removeAccount(w.stored[0].id)));
    QVERIFY(!m.activeCall());
    QVERIFY(testkit::waitUntil(
        [&]() { return w.space(0).requestsTo("POST", "/api/client/v1/calls/c1/leave").size() == 1; }));
    // The account that remains never was in this call, so its Space must not receive the leave.
    QVERIFY(w.space(1).requestsTo("POST", "/api/client/v1/calls/c1/leave").isEmpty());
}

QTEST_GUILESS_MAIN(CallAccountsTest)
#include "tst_callaccounts.moc"
