// CPU of the in-call view: a two-party meeting through the test Space (real
// sessions on test sources, 127.0.0.1), first with no view for 20 s, then with
// the in-call view open in a window for 20 s (both videos rendered). Prints
// both CPU times and their ratio.

#include "../../tests/meetings/CallKit.h"

#include "meetings/CallWebRTCSession.h"

#include "MediaBench.h"
#include "ViewBench.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// A statically linked QML plugin has to be imported by name; without this the view's "import
// Pallix" would not resolve.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using mediabench::cpuSeconds;
using mediabench::idle;

namespace {

constexpr int kSeconds = 20;

// Counts the whole process, so both parties' sessions are in the figure, with or without the view.
double measure() {
    const double start = cpuSeconds();
    idle(kSeconds * 1000);
    return cpuSeconds() - start;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come first: QGuiApplication picks its platform plugin while it is being constructed.
    mediabench::useOffscreenUnlessNamed();
    QGuiApplication app(argc, argv);
    QTemporaryDir settings;
    testkit::useSettingsIn(settings.path());
    auto& factory = PeerConnectionFactory::shared();
    factory.setUseTestSources(true);
    factory.setLocalAddresses({QStringLiteral("127.0.0.1")});

    callkit::World world;
    world.manager->setSessionFactory([] { return std::make_unique<CallWebRTCSession>(); });
    // toArray gives a separate value, so the list with Bob added has to be inserted into the state
    // again.
    QJsonArray accounts = world.space().state().value("accounts").toArray();
    accounts.append(callkit::seedAccount("u-bob", "access-u-bob"));
    world.space().state().insert("accounts", accounts);
    const QJsonObject call =
        testspace::makeCall("c1", "r1",
                            {testspace::makeCallParticipant(callkit::user("u-ada", "Ada"), "invited"),
                             testspace::makeCallParticipant(callkit::user("u-bob", "Bob"), "invited")},
                            world.stamp(0));
    testspace::putCall(world.space(), call, {});
    // Looks c1 up afresh at each call, so joins and updates below work on the record as it stands
    // then.
    const auto record = [&] { return callkit::record<Call>(testspace::findCall(world.space(), "c1")); };

    // Bob's session is driven directly, outside the manager, which runs Ada's side. So he joins,
    // gets record updates and is stopped by hand.
    CallWebRTCSession bob;
    auto client =
        std::make_shared<PallixClient>(world.space().baseUrl(), "access-u-bob", "refresh-access-u-bob");
    if (!testkit::run(bob.join(record(), client, "u-bob", world.space().baseUrl(), "u-bob-s1"))) {
        std::fprintf(stderr, "bench_incallview: the other party could not join\n");
        return 1;
    }
    testkit::run(world.manager->prepareJoin(
        CallManager::Pending{"Join the video meeting", "video", std::nullopt, record()}, true));
    testkit::run(world.manager->startOrJoin());
    // Both learn the newest record, as the call.updated events bring it.
    world.manager->applyCallUpdate(record());
    bob.updateParticipants(record());
    // The cast gives null when there is no session or it is of another type; the test of ada below
    // turns that into a failed start.
    auto* ada = qobject_cast<CallWebRTCSession*>(world.manager->session().get());
    const bool up =
        ada &&
        testkit::waitUntil(
            [&] {
                return ada->peerStates().value("u-bob") == PeerConnection::ConnectionState::Connected &&
                       bob.peerStates().value("u-ada") == PeerConnection::ConnectionState::Connected;
            },
            60'000);
    if (!up) {
        std::fprintf(stderr, "bench_incallview: the call did not come up\n");
        return 1;
    }
    idle(3000);
    const double alone = measure();
    std::printf("session alone: %.2f s CPU in %d s\n", alone, kSeconds);

    // Created after the first measurement, so that one holds no view cost. The pause that follows
    // keeps loading the QML out of the second.
    mediabench::BenchView view("bench_incallview", "import Pallix\nInCallView {}",
                               {{"calls", QVariant::fromValue(world.manager.get())}});
    if (!view.item) {
        return 1;
    }
    idle(3000);
    const double withView = measure();
    std::printf("session with the in-call view: %.2f s CPU in %d s\n", withView, kSeconds);
    // The session's own cost is in both figures: 10 s alone and 15 s with the view print 1.50, so
    // the view added half again.
    std::printf("in-call view / session alone CPU ratio: %.2f\n", withView / alone);
    // The view goes while the manager it was given as calls still exists, and before the call
    // ends, so it need not react to the ending.
    view.item.reset();
    world.manager->endActiveCall();
    bob.stop();
    return 0;
}
