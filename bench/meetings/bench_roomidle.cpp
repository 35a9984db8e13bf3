// What a room costs while nobody touches it: the room's meeting bar in a window
// (offscreen), first for a room whose meeting runs, then for a room without
// one, in turns, each sitting idle on an unmoving clock. Prints the CPU of
// each, their ratio and the frames drawn while nothing changed.

#include "../../tests/meetings/CallKit.h"

#include "BenchKit.h"
#include "MediaBench.h"
#include "ViewBench.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using mediabench::cpuSeconds;
using mediabench::idle;

namespace {

constexpr int kSeconds = 8;
constexpr int kTurns = 2;

struct Cost {
    double cpu = 0;
    int frames = 0;
};

} // namespace

int main(int argc, char** argv) {
    mediabench::useOffscreenUnlessNamed();
    QGuiApplication app(argc, argv);
    QTemporaryDir settings;
    testkit::useSettingsIn(settings.path());

    callkit::World world;
    const QJsonObject running =
        testspace::makeCall("c1", "r1",
                            {testspace::makeCallParticipant(callkit::user("u-bob", "Bob"), "joined"),
                             testspace::makeCallParticipant(callkit::user("u-cy", "Cy"), "joined")},
                            world.stamp(-600'000));
    testspace::putCall(world.space(), running, {});
    testkit::run(world.manager->activeCallInRoom(QString("r1")));
    if (!world.manager->ongoingRoomCall()) {
        std::fprintf(stderr, "bench_roomidle: the room's meeting did not show\n");
        return 1;
    }

    mediabench::BenchView view(
        "bench_roomidle",
        "import QtQuick\nimport QtQuick.Layouts\nimport Pallix\n"
        "Rectangle {\n"
        "    property alias calls: bar.calls\n"
        "    property alias roomID: bar.roomID\n"
        "    color: Theme.palette.timelineBackground\n"
        "    ColumnLayout {\n"
        "        anchors.fill: parent\n"
        "        spacing: 0\n"
        "        CallRoomBar { id: bar; Layout.fillWidth: true }\n"
        "        Item { Layout.fillWidth: true; Layout.fillHeight: true }\n"
        "    }\n"
        "}\n",
        {{"calls", QVariant::fromValue(world.manager.get())}, {"roomID", QStringLiteral("r1")}});
    QQuickItem* room = view.item.get();
    if (!room) {
        return 1;
    }
    QQuickWindow& window = view.window;
    window.requestActivate();
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });

    // One idle stretch in a room, after the switch to it has settled.
    auto sit = [&](const QString& roomID) {
        room->setProperty("roomID", roomID);
        idle(2000);
        frames = 0;
        const double start = cpuSeconds();
        idle(kSeconds * 1000);
        return Cost{cpuSeconds() - start, frames};
    };
    Cost withCall;
    Cost without;
    for (int turn = 0; turn < kTurns; ++turn) {
        const Cost a = sit(QStringLiteral("r1"));
        const Cost b = sit(QStringLiteral("r2"));
        withCall.cpu += a.cpu;
        withCall.frames += a.frames;
        without.cpu += b.cpu;
        without.frames += b.frames;
    }
    const int total = kSeconds * kTurns;
    std::printf("room with a live call: %.3f s CPU, %d frames in %d s\n", withCall.cpu, withCall.frames,
                total);
    std::printf("room without a call: %.3f s CPU, %d frames in %d s\n", without.cpu, without.frames, total);
    // A floor of one millisecond keeps two idle rooms from reading as a large
    // ratio of nothings.
    const double ratio = std::max(withCall.cpu, 0.001) / std::max(without.cpu, 0.001);
    const double framesPerSecond = double(withCall.frames) / total;
    std::printf("idle room with a live call / without a call, CPU ratio: %.2f "
                "(goal at most 1.2)\n",
                ratio);
    std::printf("frames per second in the room with a live call while nothing "
                "changes: %.1f (goal 0)\n",
                framesPerSecond);
    benchkit::summary("idle room CPU, live call / no call", ratio, 1.2);
    benchkit::summary("idle room with a live call, frames/s", framesPerSecond, 0);
    return 0;
}
