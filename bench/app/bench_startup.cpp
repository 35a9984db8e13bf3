// Start-up and memory of the whole app against a minimal Qt Quick Controls window, each started as
// a process of its own: the time from starting the process to the first frame that shows the
// signed-in room (the minimal window: its first frame), and the PSS then.
//
// The app signs in to the local test Space (a separate process) with the demo account and opens a
// room; a returning user's start restores one such sign-in instead; the memory run opens five
// rooms of a Space seeded with 50 rooms of 500 messages.
// Prints the ratios app / minimal window.

#include "app/AccountActions.h"
#include "app/PallixApp.h"
#include "app/qml/AppWindow.h"
#include "conversation/qml/TimelineController.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <QtQml/qqmlextensionplugin.h>

#include "BenchKit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(PallixPlugin)

using namespace pallix;

namespace {

double pssMB() {
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:")) {
            return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

// Names each event the GUI thread handles (timers with their interval where Qt knows it).
class WakeUpTracer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* receiver, QEvent* event) override {
        QString what = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty()) {
            what += " \"" + receiver->objectName() + "\"";
        }
        if (receiver->parent()) {
            what += " in " + QString::fromLatin1(receiver->parent()->metaObject()->className());
        }
        if (const auto* timer = qobject_cast<QTimer*>(receiver)) {
            what += QStringLiteral(" every %1 ms").arg(timer->interval());
        }
        std::fprintf(stderr, "wake-up at %lld ms: event %d to %s\n",
                     QDateTime::currentMSecsSinceEpoch() % 100'000, int(event->type()), qPrintable(what));
        return false;
    }
};

// Prints "ready <PSS MB> <ns>" at the window's next frame, <ns> being the steady clock when the
// frame was handed over for presenting (the start-up ends there, not once the window's thread is
// free to print); then, when asked, "idle <wake-ups>": how often the GUI thread woke in three quiet
// seconds, counted once the opened room has settled (its list keeps its first position for a while
// after it shows, and then lets go once). Then quits.
void reportAtNextFrame(QQuickWindow* window, bool countWakeUps) {
    auto* once = new QObject(window);
    // Emitted on the render thread: the time is taken there (the first frame's only), the rest is
    // left to the window's thread. The frame counts only if it was synchronised from now on: a
    // frame still being drawn from earlier does not show what is there now.
    auto synced = std::make_shared<std::atomic<bool>>(false);
    auto swapped = std::make_shared<std::atomic<qint64>>(0);
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, once, [synced] { synced->store(true); },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, once,
        [synced, swapped] {
            if (!synced->load()) {
                return;
            }
            qint64 none = 0;
            swapped->compare_exchange_strong(none, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                       std::chrono::steady_clock::now().time_since_epoch())
                                                       .count());
        },
        Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, once, [once, countWakeUps, swapped] {
        if (swapped->load() == 0) {
            return;
        }
        delete once;
        // The PSS is read after the frame, on the GUI thread.
        QTimer::singleShot(0, qApp, [countWakeUps, frame = swapped->load()] {
            std::printf("ready %.1f %lld\n", pssMB(), static_cast<long long>(frame));
            std::fflush(stdout);
            if (!countWakeUps) {
                QCoreApplication::quit();
                return;
            }
            QTimer::singleShot(int(TimelineController::openingMs) + 1'000, qApp, [] {
                auto* counter = new QObject(qApp);
                auto* wakeUps = new int(0);
                QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                 counter, [wakeUps] { ++*wakeUps; });
                // PALLIX_BENCH_TRACE_WAKEUPS=1 names what the GUI thread handles while idle.
                if (qEnvironmentVariableIsSet("PALLIX_BENCH_TRACE_WAKEUPS")) {
                    qApp->installEventFilter(new WakeUpTracer(counter));
                }
                QTimer::singleShot(3'000, qApp, [counter, wakeUps] {
                    delete counter;
                    // Two wake-ups are the count's own: the loop's return from starting it, and
                    // the timer that ends it.
                    std::printf("idle %d\n", std::max(0, *wakeUps - 2));
                    std::fflush(stdout);
                    delete wakeUps;
                    QCoreApplication::quit();
                });
            });
        });
    });
    window->update();
}

int runMinimal(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.loadData(
        "import QtQuick\nimport QtQuick.Controls\nApplicationWindow { visible: true; width: 1100; "
        "height: 720; Label { anchors.centerIn: parent; text: \"Hello\" } }");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
        return 1;
    }
    reportAtNextFrame(window, false);
    return app.exec();
}

// Resumes the waiting coroutine after the store's next emission of a signal, from the event loop
// (not inside the emission); later emissions before that change nothing.
struct NextSignal {
    PallixStore* store;
    void (PallixStore::*signal)();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(store, signal, store, [waiting, connection] {
            if (!*connection) {
                return;
            }
            QObject::disconnect(*connection);
            *connection = {};
            QMetaObject::invokeMethod(
                qApp, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}
};

QCoro::Task<void> signInAndOpen(PallixApp* app, QQuickWindow* window, QStringList rooms, bool returning) {
    const QString server = qEnvironmentVariable("PALLIX_DEMO_SERVER");
    const QString login = qEnvironmentVariable("PALLIX_DEMO_LOGIN");
    const QString password = qEnvironmentVariable("PALLIX_DEMO_PASSWORD");
    co_await app->accounts().ensureRestored();
    // A returning user's start takes the account it restored.
    if (!returning || !app->accounts().account()) {
        co_await app->accountActions().signIn(server, login, password);
    }
    if (!app->accounts().account()) {
        std::fprintf(stderr, "bench: the sign-in failed\n");
        QCoreApplication::exit(1);
        co_return;
    }
    // The sign-in may have started a bootstrap of its own; whichever runs, wait for the rooms. The
    // waits follow the store's signals, so that they add no delay of their own.
    PallixStore* store = &app->store();
    for (int attempt = 0; attempt < 400 && store->rooms().isEmpty(); ++attempt) {
        if (!store->isBootstrapping()) {
            co_await store->bootstrap();
        } else {
            co_await NextSignal{store, &PallixStore::isBootstrappingChanged};
        }
    }
    for (const QString& roomID : rooms) {
        store->selectRoom(roomID);
        while (!store->loadedHistory().contains(roomID)) {
            if (store->historyErrors().contains(roomID)) {
                std::fprintf(stderr, "bench: the room's history did not load\n");
                QCoreApplication::exit(1);
                co_return;
            }
            co_await NextSignal{store, &PallixStore::historyStateChanged};
        }
    }
    // The returning starts count no wake-ups: the first start has.
    reportAtNextFrame(window, !returning);
}

int runApp(int argc, char** argv, const QStringList& rooms, bool returning) {
    prepareApplication();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // As the app starts (its main).
    AppStart start;
    if (!start.run()) {
        return 1;
    }
    detach(start.app().startupTask(), "start-up");
    detach(signInAndOpen(&start.app(), start.window(), rooms, returning), "bench sign-in");
    return app.exec();
}

struct Space {
    QProcess process;
    QString url;
    QString login;
    QString password;

    bool start(const QStringList& extra) {
        const QString program =
            QCoreApplication::applicationDirPath() + "/../tools/testspace/pallix-testspace";
        process.setProgram(program);
        process.setArguments(
            QStringList{"--port", "0", "--seed", QStringLiteral(PALLIX_SEED_DIR "/demo.json")} + extra);
        process.start();
        QElapsedTimer waited;
        waited.start();
        QByteArray out;
        while (waited.elapsed() < 60'000 && (url.isEmpty() || password.isEmpty())) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            for (const QByteArray& line : out.split('\n')) {
                if (line.startsWith("pallix-testspace listening on ")) {
                    url = QString::fromUtf8(line.mid(30));
                } else if (line.startsWith("demo login: ")) {
                    login = QString::fromUtf8(line.mid(12));
                } else if (line.startsWith("demo password: ")) {
                    password = QString::fromUtf8(line.mid(15));
                }
            }
        }
        return !url.isEmpty() && !password.isEmpty();
    }
    ~Space() {
        process.kill();
        process.waitForFinished();
    }
};

struct Run {
    double ms = 0;
    double pss = 0;
    int wakeUps = -1;
    bool ok = false;
};

// The caches of every run (GStreamer's plugin registry, Mesa's shader cache): shared, so that after
// the first run of each kind they are warm, as on every start of an installed app but its first.
QString sharedCache;

// Starts this program in a mode; the time runs from the start to the frame its "ready" line names.
Run runChild(const QStringList& arguments, const Space* space, const QString& keptHome = QString()) {
    QTemporaryDir freshHome;
    const QDir home(keptHome.isEmpty() ? freshHome.path() : keptHome);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"config", "data", "cache"}) {
        QDir(home.path()).mkpath(QString::fromLatin1(folder));
    }
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CACHE_HOME", sharedCache.isEmpty() ? home.path() + "/cache" : sharedCache);
    if (space) {
        env.insert("PALLIX_DEMO_SERVER", space->url);
        env.insert("PALLIX_DEMO_LOGIN", space->login);
        env.insert("PALLIX_DEMO_PASSWORD", space->password);
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    const qint64 started = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    Run run;
    QByteArray out;
    const auto parse = [&] {
        out += child.readAllStandardOutput();
        const qsizetype at = out.indexOf("ready ");
        if (!run.ok && at >= 0 && out.indexOf('\n', at) > 0) {
            const QList<QByteArray> fields = out.mid(at + 6, out.indexOf('\n', at) - at - 6).split(' ');
            const qint64 frame = fields.value(1).toLongLong();
            run.ms = frame > started ? double(frame - started) / 1e6 : double(clock.nsecsElapsed()) / 1e6;
            run.pss = fields.value(0).toDouble();
            run.ok = true;
        }
        const qsizetype idle = out.indexOf("idle ");
        if (idle >= 0 && out.indexOf('\n', idle) > 0) {
            run.wakeUps = out.mid(idle + 5, out.indexOf('\n', idle) - idle - 5).toInt();
        }
    };
    while (clock.elapsed() < 120'000) {
        child.waitForReadyRead(5);
        parse();
        if (child.state() == QProcess::NotRunning) {
            parse();
            break;
        }
    }
    child.waitForFinished(10'000);
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
    return run;
}

Run medianRun(const QStringList& arguments, const Space* space, int runs) {
    QList<Run> all;
    for (int i = 0; i < runs; ++i) {
        const Run run = runChild(arguments, space);
        if (!run.ok) {
            return run;
        }
        all.append(run);
    }
    std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
    return all[all.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--minimal") {
        return runMinimal(argc, argv);
    }
    if (mode == "--app" || mode == "--returning") {
        QStringList rooms;
        for (int i = 2; i < argc; ++i) {
            rooms.append(QString::fromLocal8Bit(argv[i]));
        }
        return runApp(argc, argv, rooms, mode == "--returning");
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir cache;
    sharedCache = cache.path();
    // Pairs enough that the median holds still: on this kind of machine single pairs spread by a third.
    constexpr int runs = 15;
    runChild({"--minimal"}, nullptr); // caches warm
    Space demo;
    if (!demo.start({})) {
        std::fprintf(stderr, "bench: the test Space did not start\n");
        return 1;
    }
    runChild({"--app", "r-engineering"}, &demo);
    // The minimal window and the app take turns, so that each pair meets the machine in the same
    // state: on a busy machine the time of either drifts by a third from one minute to the next.
    QList<Run> minimals;
    QList<Run> rooms;
    QList<double> ratios;
    for (int i = 0; i < runs; ++i) {
        const Run one = runChild({"--minimal"}, nullptr);
        const Run other = runChild({"--app", "r-engineering"}, &demo);
        if (!one.ok || !other.ok) {
            std::fprintf(stderr, "bench: a run did not finish (minimal %d, room %d)\n", one.ok, other.ok);
            return 1;
        }
        minimals.append(one);
        rooms.append(other);
        ratios.append(other.ms / one.ms);
    }
    const auto median = [](QList<Run> all) {
        std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
        return all[all.size() / 2];
    };
    const Run minimal = median(minimals);
    const Run room = median(rooms);
    std::sort(ratios.begin(), ratios.end());
    const double startRatio = ratios[ratios.size() / 2];
    // A returning user's start: the profile of one sign-in (its account, its tokens in the
    // session's keychain, its cache) is kept, and each later start restores it.
    QTemporaryDir returningHome;
    runChild({"--app", "r-engineering"}, &demo, returningHome.path());
    QList<Run> returningRuns;
    QList<double> returningRatios;
    constexpr int returningPairs = 9;
    for (int i = 0; i < returningPairs; ++i) {
        const Run one = runChild({"--minimal"}, nullptr);
        const Run other = runChild({"--returning", "r-engineering"}, &demo, returningHome.path());
        if (!one.ok || !other.ok) {
            std::fprintf(stderr, "bench: a returning run did not finish (minimal %d, room %d)\n", one.ok,
                         other.ok);
            return 1;
        }
        returningRuns.append(other);
        returningRatios.append(other.ms / one.ms);
    }
    std::sort(returningRatios.begin(), returningRatios.end());
    const Run returning = median(returningRuns);
    Space large;
    if (!large.start({"--large-rooms", "50x500"})) {
        std::fprintf(stderr, "bench: the large test Space did not start\n");
        return 1;
    }
    const Run five = medianRun({"--app", "large-1", "large-2", "large-3", "large-4", "large-5"}, &large, 3);
    if (!five.ok) {
        std::fprintf(stderr, "bench: the run with five rooms did not finish\n");
        return 1;
    }
    std::printf("start-up to the first painted room / minimal window: %.2f (median of %d paired runs; "
                "medians %.0f ms / %.0f ms; goal at most 1.8)\n",
                startRatio, runs, room.ms, minimal.ms);
    std::printf(
        "start-up of a returning user (the sign-in restored) / minimal window: %.2f (median of %d paired "
        "runs; median %.0f ms)\n",
        returningRatios[returningRatios.size() / 2], returningPairs, returning.ms);
    std::printf("idle wake-ups of the app in 3 s with nobody typing: %d (goal 0)\n", room.wakeUps);
    std::printf("PSS signed in to the demo Space / minimal window: %.2f (%.1f MB / %.1f MB)\n",
                room.pss / minimal.pss, room.pss, minimal.pss);
    std::printf(
        "PSS with 50 rooms x 500 messages, five opened / minimal window: %.2f (%.1f MB; goal at most 1.8)\n",
        five.pss / minimal.pss, five.pss);
    return 0;
}
