// Start-up and memory of the app users run (its own binary: one instance per session, the web
// widgets set up), against minimal Qt Quick windows, each started as a process of its own against
// the test Space (a separate process). The app writes timing marks (PALLIX_START_MARKS); the time
// runs from starting the process to the frame a mark names, and the PSS is read from the running
// process once the marked frame is there and the process is at rest.
//
// A returning user's start restores a sign-in made earlier and opens a room from a link given on
// the command line; a first start shows the sign-in window of a fresh profile; the memory run
// restores a sign-in to a Space seeded with 50 rooms of 500 messages, opens one room from a link
// and four more from links handed over by later starts, as a desktop does. The sign-ins are made
// by this program itself with the app's own code, which also counts the GUI thread's wake-ups once
// the room is open.
// Prints each figure as a median of paired runs with its goal.

#include "app/AccountActions.h"
#include "app/PallixApp.h"
#include "app/SingleInstance.h"
#include "app/qml/AppWindow.h"
#include "common/AppLink.h"
#include "conversation/qml/TimelineController.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QAbstractEventDispatcher>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QtQml/qqmlextensionplugin.h>

#include "BenchKit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;

namespace {

// A figure of a process's memory ("self" for this one) in MB: its proportional set size, or with
// "Pss_Anon:" the part of it that is the process's own memory (heap, stacks, GL buffers), which
// does not change with what other processes of the machine share with it.
double pssMB(const QString& process = QStringLiteral("self"), const QByteArray& field = "Pss:") {
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(process));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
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

enum class AfterReady { quit, countWakeUps, stay };

// Prints "ready <PSS MB> <ns>" at the window's next frame, <ns> being the steady clock when the
// frame was handed over for presenting (the start-up ends there, not once the window's thread is
// free to print); then, when asked, "idle <wake-ups>": how often the GUI thread woke in three quiet
// seconds, counted once the opened room has settled (its list keeps its first position for a while
// after it shows, and then lets go once). Then quits, unless asked to stay.
void reportAtNextFrame(QQuickWindow* window, AfterReady after) {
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
    QObject::connect(window, &QQuickWindow::frameSwapped, once, [once, after, swapped] {
        if (swapped->load() == 0) {
            return;
        }
        delete once;
        // The PSS is read after the frame, on the GUI thread.
        QTimer::singleShot(0, qApp, [after, frame = swapped->load()] {
            std::printf("ready %.1f %lld\n", pssMB(), static_cast<long long>(frame));
            std::fflush(stdout);
            if (after == AfterReady::stay) {
                return;
            }
            if (after == AfterReady::quit) {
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

// A Qt Quick Controls window with a label ("Controls window"), or an empty Qt Quick
// window that stays until it is ended (its PSS is read from outside, as the app's is).
int runMinimal(int argc, char** argv, bool empty) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    if (empty) {
        // The size of the app's main window, so that both draw into frame buffers of one size.
        engine.loadData("import QtQuick\nWindow { visible: true; width: 1100; height: 740 }");
    } else {
        engine.loadData(
            "import QtQuick\nimport QtQuick.Controls\nApplicationWindow { visible: true; width: 1100; "
            "height: 720; Label { anchors.centerIn: parent; text: \"Hello\" } }");
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
        return 1;
    }
    reportAtNextFrame(window, empty ? AfterReady::stay : AfterReady::quit);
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

// Signs in to the Space of the environment, opens the rooms and counts the idle wake-ups: the
// profile the app's own starts restore later.
QCoro::Task<void> signInAndOpen(PallixApp* app, QQuickWindow* window, QStringList rooms) {
    const QString server = qEnvironmentVariable("PALLIX_DEMO_SERVER");
    const QString login = qEnvironmentVariable("PALLIX_DEMO_LOGIN");
    const QString password = qEnvironmentVariable("PALLIX_DEMO_PASSWORD");
    co_await app->accounts().ensureRestored();
    if (!app->accounts().account()) {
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
    reportAtNextFrame(window, AfterReady::countWakeUps);
}

int runApp(int argc, char** argv, const QStringList& rooms) {
    prepareApplication();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // As the app starts (its main).
    AppStart start;
    if (!start.run()) {
        return 1;
    }
    detach(start.app().startupTask(), "start-up");
    detach(signInAndOpen(&start.app(), start.window(), rooms), "bench sign-in");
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

// The caches of every run (GStreamer's plugin registry, Mesa's shader cache): shared, so that after
// the first run of each kind they are warm, as on every start of an installed app but its first.
QString sharedCache;

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The binary users run, where the build puts it beside this program's folder.
QString appBinary() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Pallix/pallix");
}

// A profile's folders (settings and data in `home`, the shared caches), the Space's sign-in for
// this program's own sign-in, and the app's timing marks.
QProcessEnvironment environmentFor(const QString& home, const Space* space) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"config", "data", "cache"}) {
        QDir(home).mkpath(QString::fromLatin1(folder));
    }
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", sharedCache.isEmpty() ? home + "/cache" : sharedCache);
    if (space) {
        env.insert("PALLIX_DEMO_SERVER", space->url);
        env.insert("PALLIX_DEMO_LOGIN", space->login);
        env.insert("PALLIX_DEMO_PASSWORD", space->password);
    }
    env.insert("PALLIX_START_MARKS", "1");
    return env;
}

// A started process whose output is read for marks: lines "<mark> ... <ns>". Ended when dropped.
class Started {
public:
    Started(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_started = steadyNs();
        // PALLIX_BENCH_WRAPPER runs the app under a tool (heaptrack); its PSS is then the tool's.
        const QStringList wrapper =
            program == appBinary()
                ? qEnvironmentVariable("PALLIX_BENCH_WRAPPER").split(' ', Qt::SkipEmptyParts)
                : QStringList();
        if (wrapper.isEmpty()) {
            m_process.start(program, arguments);
        } else {
            m_process.start(wrapper.first(), wrapper.mid(1) + QStringList{program} + arguments);
        }
    }
    ~Started() { end(); }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // Milliseconds from the start to the frame of the first line that begins with mark; nothing
    // when the process ends or a minute passes first.
    std::optional<double> waitFor(const QByteArray& mark) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60'000) {
            m_out += m_process.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = m_out.indexOf('\n')) >= 0) {
                const QByteArray line = m_out.left(end);
                m_out.remove(0, end + 1);
                m_lines.append(line);
                if (line == mark || line.startsWith(mark + ' ')) {
                    const qint64 at = line.split(' ').last().toLongLong();
                    return double(at - m_started) / 1e6;
                }
            }
            if (m_process.state() == QProcess::NotRunning) {
                return std::nullopt;
            }
            m_process.waitForReadyRead(5);
        }
        return std::nullopt;
    }
    // The last line before the mark, for a run that did not reach it.
    QByteArray lastLine() const { return m_lines.isEmpty() ? QByteArray() : m_lines.last(); }
    // The process's PSS now, in MB.
    double pss() const { return pssMB(QString::number(m_process.processId())); }
    double anonymousPss() const { return pssMB(QString::number(m_process.processId()), "Pss_Anon:"); }
    long long processId() const { return m_process.processId(); }
    // Ends the process; the app's next start finds the session's one instance free again.
    void end() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10'000);
        }
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        for (int i = 0; bus && i < 200 && bus->isServiceRegistered(SingleInstance::serviceName); ++i) {
            QThread::msleep(10);
        }
    }
    bool finishes() { return m_process.waitForFinished(30'000) && m_process.exitCode() == 0; }

private:
    QProcess m_process;
    qint64 m_started = 0;
    QByteArray m_out;
    QByteArrayList m_lines;
};

// Lets a process come to rest after its marked frame before its PSS is read: a room lets go of
// its first position, the snapshot of the last change is written, and the memory the loads and the
// write freed goes back once the store has been quiet (the write's own time is the margin).
void settle() {
    QThread::msleep(PallixStore::cacheWriteDelayMs + PallixStore::memoryReleaseQuietMs + 1'500);
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// The Controls window's start to its first frame, in a fresh profile; nothing when it failed.
std::optional<double> controlsWindowStart() {
    QTemporaryDir home;
    Started window(QCoreApplication::applicationFilePath(), {"--minimal"},
                   environmentFor(home.path(), nullptr));
    return window.waitFor("ready");
}

// This program's own sign-in to the Space in `home`, opening the room: afterwards the app's
// starts in that profile restore the sign-in. The GUI thread's idle wake-ups once the room
// settled, or -1.
int signIn(const QString& home, const Space& space, const QString& roomID) {
    Started app(QCoreApplication::applicationFilePath(), {"--app", roomID}, environmentFor(home, &space));
    if (!app.waitFor("ready")) {
        return -1;
    }
    const bool counted = app.waitFor("idle").has_value();
    const int wakeUps = counted ? app.lastLine().mid(5).toInt() : -1;
    return app.finishes() ? wakeUps : -1;
}

QString link(const Space& space, const QString& roomID) {
    return PallixAppLink::make(QUrl(space.url), roomID);
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--minimal" || mode == "--empty") {
        return runMinimal(argc, argv, mode == "--empty");
    }
    if (mode == "--app") {
        QStringList rooms;
        for (int i = 2; i < argc; ++i) {
            rooms.append(QString::fromLocal8Bit(argv[i]));
        }
        return runApp(argc, argv, rooms);
    }

    QCoreApplication app(argc, argv);
    if (!QFileInfo(appBinary()).isExecutable()) {
        std::fprintf(stderr, "bench: %s is not built\n", qPrintable(appBinary()));
        return 1;
    }
    QTemporaryDir cache;
    sharedCache = cache.path();
    Space demo;
    if (!demo.start({})) {
        std::fprintf(stderr, "bench: the test Space did not start\n");
        return 1;
    }
    // The windows take turns with the app, so that each pair meets the machine in the same state:
    // on a busy machine the time of either drifts by a third from one minute to the next.
    struct Paired {
        double ratio = -1; // the median of the pairs' ratios; negative when a run failed
        QList<double> app;
        QList<double> window;
    };
    const auto paired = [](int pairs, const char* what, auto appRun) {
        Paired out;
        controlsWindowStart(); // caches warm
        appRun();
        QList<double> ratios;
        for (int i = 0; i < pairs; ++i) {
            const std::optional<double> window = controlsWindowStart();
            const std::optional<double> start = appRun();
            if (!window || !start) {
                std::fprintf(stderr, "bench: a run of the %s did not finish (window %d, app %d)\n", what,
                             window.has_value(), start.has_value());
                return out;
            }
            ratios.append(*start / *window);
            out.app.append(*start);
            out.window.append(*window);
        }
        out.ratio = median(ratios);
        return out;
    };

    // PALLIX_BENCH_ONLY=memory measures the memory alone: the starts are made once each, unpaired.
    const bool memoryOnly = qEnvironmentVariable("PALLIX_BENCH_ONLY") == QLatin1String("memory");
    const int returningPairs = memoryOnly ? 0 : 11;
    const int firstPairs = memoryOnly ? 0 : 11;

    // A returning user: the profile of one sign-in (its account, its tokens in the session's
    // keychain, its snapshot) is kept, and each start restores it and opens the room from a link.
    QTemporaryDir returningHome;
    const int wakeUps = signIn(returningHome.path(), demo, "r-engineering");
    if (wakeUps < 0) {
        std::fprintf(stderr, "bench: the sign-in to the demo Space failed\n");
        return 1;
    }
    const QString engineering = link(demo, "r-engineering");
    const Paired returning = paired(returningPairs, "returning start", [&]() -> std::optional<double> {
        Started pallix(appBinary(), {engineering}, environmentFor(returningHome.path(), nullptr));
        const auto shown = pallix.waitFor("room r-engineering");
        if (!shown) {
            std::fprintf(stderr, "bench: the app's last line: %s\n", pallix.lastLine().constData());
        }
        return shown;
    });

    // A first start: a profile of its own each time, up to the sign-in window's first frame.
    const Paired first = paired(firstPairs, "first start", [&]() -> std::optional<double> {
        QTemporaryDir home;
        Started pallix(appBinary(), {}, environmentFor(home.path(), nullptr));
        return pallix.waitFor("frame");
    });
    if (returning.ratio < 0 || first.ratio < 0) {
        return 1;
    }

    // Memory: five rooms of a large Space opened, the first from the command line, the others
    // handed over by later starts as links are opened from a desktop; against an empty window,
    // each read at rest after its frame.
    Space large;
    if (!large.start({"--large-rooms", "50x500"})) {
        std::fprintf(stderr, "bench: the large test Space did not start\n");
        return 1;
    }
    QTemporaryDir largeHome;
    if (signIn(largeHome.path(), large, "large-1") < 0) {
        std::fprintf(stderr, "bench: the sign-in to the large Space failed\n");
        return 1;
    }
    const auto fiveRooms = [&]() -> std::optional<double> {
        const QProcessEnvironment env = environmentFor(largeHome.path(), nullptr);
        Started pallix(appBinary(), {link(large, "large-1")}, env);
        if (!pallix.waitFor("room large-1")) {
            return std::nullopt;
        }
        for (int i = 2; i <= 5; ++i) {
            const QString roomID = QStringLiteral("large-%1").arg(i);
            Started second(appBinary(), {link(large, roomID)}, env);
            if (!second.finishes() || !pallix.waitFor("room " + roomID.toUtf8())) {
                std::fprintf(stderr, "bench: %s did not open\n", qPrintable(roomID));
                return std::nullopt;
            }
        }
        settle();
        // PALLIX_BENCH_HOLD=<s> keeps the app at rest that long for a look at its memory.
        if (const int hold = qEnvironmentVariableIntValue("PALLIX_BENCH_HOLD"); hold > 0) {
            std::fprintf(stderr, "bench: app at rest, pid %lld, PSS %.1f MB\n", pallix.processId(),
                         pallix.pss());
            QThread::sleep(hold);
        }
        std::fprintf(stderr, "bench: app PSS %.1f MB, anonymous %.1f MB\n", pallix.pss(),
                     pallix.anonymousPss());
        return pallix.pss();
    };
    const auto emptyWindow = [&]() -> std::optional<double> {
        QTemporaryDir home;
        Started window(QCoreApplication::applicationFilePath(), {"--empty"},
                       environmentFor(home.path(), nullptr));
        if (!window.waitFor("ready")) {
            return std::nullopt;
        }
        settle();
        std::fprintf(stderr, "bench: empty window PSS %.1f MB, anonymous %.1f MB\n", window.pss(),
                     window.anonymousPss());
        return window.pss();
    };
    QList<double> pssRatios;
    QList<double> appPss;
    QList<double> windowPss;
    constexpr int memoryPairs = 3;
    for (int i = 0; i < memoryPairs; ++i) {
        const std::optional<double> window = emptyWindow();
        const std::optional<double> five = fiveRooms();
        if (!window || !five || *window <= 0) {
            std::fprintf(stderr, "bench: a memory run did not finish (window %d, app %d)\n",
                         window.has_value(), five.has_value());
            return 1;
        }
        pssRatios.append(*five / *window);
        appPss.append(*five);
        windowPss.append(*window);
    }
    const double memory = median(pssRatios);

    std::printf("returning start (sign-in restored, room link) to the room's first frame / Controls window: "
                "%.2f (median of %d paired runs; medians %.0f ms / %.0f ms; goal at most 1.5)\n",
                returning.ratio, returningPairs, median(returning.app), median(returning.window));
    std::printf(
        "first start to the sign-in window's first frame / Controls window: %.2f (median of %d paired "
        "runs; medians %.0f ms / %.0f ms; goal at most 1.3)\n",
        first.ratio, firstPairs, median(first.app), median(first.window));
    std::printf(
        "PSS with 50 rooms x 500 messages, five opened / empty Quick window: %.2f (median of %d paired "
        "runs; medians %.1f MB / %.1f MB; goal at most 1.5)\n",
        memory, memoryPairs, median(appPss), median(windowPss));
    std::printf("idle wake-ups of the app in 3 s with nobody typing: %d (goal 0)\n", wakeUps);
    benchkit::summary("returning start, room link / Controls window", returning.ratio, 1.5);
    benchkit::summary("first start / Controls window", first.ratio, 1.3);
    benchkit::summary("PSS of the app, 50 rooms x 500, five opened / empty Quick window", memory, 1.5);
    benchkit::summary("idle wake-ups of the app in 3 s", wakeUps, 0);
    return 0;
}
