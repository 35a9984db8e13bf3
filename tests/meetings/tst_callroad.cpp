// The road of a call event: the test Space's realtime stream, the store, the manager, and back.
#include "CallKit.h"

#include "store/AccountStoreLink.h"
#include "store/Store.h"

#include <QTest>

using namespace pallix;
using testspace::makeCallParticipant;

// The test follows one call record both ways: out of the Space into the manager, where it rings,
// then back as a decline whose echo must not disturb what the decline already settled.
class CallRoadTest : public QObject {
    Q_OBJECT

private slots:
    void anInvitationRingsAndADeclineReachesTheSpace();
};

void CallRoadTest::anInvitationRingsAndADeclineReachesTheSpace() {
    callkit::World w;
    w.space().state().insert("cursor", 0);
    AccountStoreLink link(*w.accounts);
    auto store = std::make_unique<PallixStore>(link, w.clock, w.cache.get(), w.credentials);
    // Set before the bootstrap, so the manager is in place by the time the stream delivers its
    // first event.
    store->setCallManager(w.manager.get());
    testkit::run(store->bootstrap());
    QVERIFY(testkit::waitUntil([&] { return store->isSocketConnected(); }));

    // Bob is already in the call and Ada is still invited, with 45 s left to ring. Nothing here
    // advances the clock, so the ring's end can be compared exactly.
    const QJsonObject call =
        testspace::makeCall("c1", "r1",
                            {makeCallParticipant(callkit::user("u-bob"), "joined", "s-bob", "web"),
                             makeCallParticipant(callkit::user("u-ada"), "invited", {}, {}, w.stamp(45'000))},
                            w.stamp(0));
    testspace::putCall(w.space(), call, "call.invited");
    QVERIFY(testkit::waitUntil([&] { return w.manager->incoming().has_value(); }));
    QCOMPARE(w.manager->incoming()->id, "c1");
    QCOMPARE(w.manager->currentRingState(), CallRingState::ringing(w.clock.now().addMSecs(45'000)));
    QCOMPARE(w.ring->starts, 1);
    QVERIFY(w.ring->playing);

    testkit::run(w.manager->declineIncoming());
    QVERIFY(!w.ring->playing);
    QCOMPARE(w.space().requestsTo("POST", "/api/client/v1/calls/c1/decline").size(), 1);
    QCOMPARE(w.space().requestsTo("POST", "/api/client/v1/calls/c1/decline")[0].bearerToken(), "access-0");
    // The Space's own update comes back through the stream and changes nothing more.
    QVERIFY(testkit::waitUntil([&] {
        // Waits for the participant's status, since the ring has already stopped by now and would
        // not show that the echo arrived.
        return w.manager->ongoingRoomCall() &&
               w.manager->ongoingRoomCall()->participant(QStringLiteral("u-ada"))->status ==
                   QLatin1String("declined");
    }));
    QVERIFY(!w.manager->incoming());
    QCOMPARE(w.manager->settledInvitations().value("c1"), CallRingEnd::declinedElsewhere);
    QCOMPARE(w.ring->starts, 1);
    // The store goes first, while the link, clock, cache and manager it was given still exist.
    store.reset();
}

QTEST_GUILESS_MAIN(CallRoadTest)
#include "tst_callroad.moc"
