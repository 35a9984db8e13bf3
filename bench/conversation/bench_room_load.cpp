// Rooms loaded through the real path: the test Space (in a thread of its own, so its work is not
// counted) serves the pages over loopback HTTP, the store decodes and merges them, and the real
// TimelineView (offscreen) shows them. The view exists before the data arrives, as in the app.
//
// Prints, as ratios:
//   - opening a room whose first page holds 100, 1,000 and 10,000 messages: GUI-thread time (the
//     median of seven openings of twin rooms, the sizes taking turns), rows built (rows whose text was
//     rendered) and PSS growth;
//   - catch-up syncs of 500 and 5,000 new messages into the open room, each size several times
//     (PALLIX_BENCH_SYNCS, 3 by default) and the medians compared: the longest GUI-thread block, and
//     the time per message against decoding it (in syncs of their own, without the block probe,
//     each against a decode measured just before it);
//   - appending one message into open rooms of 100 and 50,000, up to the list laid out with its
//     row, the two rooms taking turns;
//   - rows changed and Markdown renders of the open timeline per incoming message and per read
//     change of another room.
//
// PALLIX_BENCH_SIZES="100,1000" limits the opened rooms (a slow build may take minutes on 10,000);
// PALLIX_BENCH_PARTS="open,catchup,append" limits the parts run (for profiling one of them).

#include "app/PallixApp.h"
#include "client/PallixClient.h"
#include "conversation/TimelineModel.h"
#include "conversation/qml/TimelineController.h"
#include "model/FastPages.h"
#include "model/Json.h"
#include "model/MessagePage.h"
#include "model/SyncEvent.h"
#include "store/Store.h"

#include "LargeRooms.h"
#include "StoreRoutes.h"
#include "TestSpace.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "BenchKit.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;

namespace {

// The test Space on a thread of its own.
class SpaceThread {
public:
    explicit SpaceThread(QJsonObject seed) {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_anchor,
            [this, seed] {
                m_space = new testspace::TestSpace;
                m_space->loadSeed(seed);
                m_space->listen();
                m_url = m_space->baseUrl();
            },
            Qt::BlockingQueuedConnection);
    }
    ~SpaceThread() {
        QMetaObject::invokeMethod(
            &m_anchor, [this] { delete m_space; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QUrl url() const { return m_url; }
    // Runs fn on the Space's thread and waits for it.
    void call(const std::function<void(testspace::TestSpace&)>& fn) {
        QMetaObject::invokeMethod(
            &m_anchor, [this, &fn] { fn(*m_space); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_anchor;
    testspace::TestSpace* m_space = nullptr;
    QUrl m_url;
};

// The GUI thread's work: its CPU time, and its longest block, seen as the longest wait of a call
// that another thread posts to it every millisecond. Those calls wake the GUI thread a thousand
// times a second, which costs it CPU time of its own: a meter that only counts the work runs
// without them (setProbing(false)).
class BusyMeter : public QObject {
public:
    BusyMeter() {
        m_clock.start();
        m_probe = QThread::create([this] {
            while (!m_stop.loadRelaxed()) {
                if (!m_probing.loadRelaxed()) {
                    QThread::usleep(1'000);
                    continue;
                }
                const qint64 posted = m_clock.nsecsElapsed();
                QMetaObject::invokeMethod(
                    this,
                    [this, posted] {
                        if (m_measuring) {
                            m_longest = std::max(m_longest, m_clock.nsecsElapsed() - posted);
                        }
                    },
                    Qt::QueuedConnection);
                QThread::usleep(1'000);
            }
        });
        m_probe->start();
    }
    ~BusyMeter() override {
        m_stop.storeRelaxed(1);
        m_probe->wait();
        delete m_probe;
    }
    void setProbing(bool probing) { m_probing.storeRelaxed(probing ? 1 : 0); }
    void reset() {
        QCoreApplication::sendPostedEvents(this);
        m_measuring = true;
        m_longest = 0;
        m_cpuAtStart = threadCpuNs();
    }
    void close() {
        QCoreApplication::sendPostedEvents(this);
        m_measuring = false;
        m_busy = threadCpuNs() - m_cpuAtStart;
    }
    double busyMs() const { return double(m_busy) / 1e6; }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    static qint64 threadCpuNs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
    QElapsedTimer m_clock;
    QThread* m_probe = nullptr;
    QAtomicInt m_stop;
    QAtomicInt m_probing = 1;
    bool m_measuring = false;
    qint64 m_cpuAtStart = 0;
    qint64 m_busy = 0;
    qint64 m_longest = 0;
};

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

// Runs the event loop until done() holds or the deadline passes. It checks each time the loop is
// about to wait, not on a timer of its own: a timer's wake-ups are GUI time that the app did not
// spend, and they grew with the length of the wait.
bool runUntil(const std::function<bool()>& done, int deadlineMs) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    const QMetaObject::Connection check = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
            if (done()) {
                loop.quit();
            }
        });
    QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(check);
    return done();
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QJsonObject account(const QString& userId, const QString& token) {
    return QJsonObject{{"user", testspace::makeUser(userId, userId.toUpper())},
                       {"login", userId},
                       {"password", "bench-password"},
                       {"access_token", token},
                       {"refresh_token", "refresh-" + token}};
}

class Accounts : public StoreAccounts {
public:
    std::unique_ptr<PallixClient> spaceClient;
    QUrl url;
    std::optional<ActiveAccount> activeAccount() const override {
        return ActiveAccount{"u-ada@bench", url.toString(), "u-ada", url};
    }
    std::optional<User> user() const override { return std::nullopt; }
    PallixClient* client() const override { return spaceClient.get(); }
    bool supportsCommands() const override { return false; }
    QCoro::Task<void> signOut() override { co_return; }
    QCoro::Task<bool> switchAccount(QString) override { co_return false; }
    QCoro::Task<bool> removeAccount(QString) override { co_return false; }
};

struct Bench {
    SpaceThread& space;
    Accounts accounts;
    ManualClock clock;
    std::unique_ptr<PallixStore> store;
    QQmlEngine engine;
    QQuickWindow window;
    BusyMeter meter;

    explicit Bench(SpaceThread& s)
        : space(s) {
        accounts.url = space.url();
        accounts.spaceClient = std::make_unique<PallixClient>(space.url(), QStringLiteral("token-ada"),
                                                              QStringLiteral("refresh-ada"));
        CredentialStore memory;
        memory.read = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        memory.write = [](const QString&, const QString&) { return true; };
        memory.remove = [](const QString&) {};
        store = std::make_unique<PallixStore>(accounts, clock, nullptr, memory);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(800, 700);
        window.show();
        // The room list and the feed position, as after sign-in.
        auto first = [](PallixStore* s) -> QCoro::Task<void> { co_await s->syncNow(); };
        detach(first(store.get()), "bench sync");
        runUntil([this] { return !store->rooms().isEmpty() && !store->isSyncing(); }, 30'000);
    }

    std::unique_ptr<QQuickItem> view(const QString& roomID) {
        QQmlComponent component(&engine);
        component.setData("import Pallix\nTimelineView {}", QUrl());
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"store", QVariant::fromValue(store.get())}, {"roomID", roomID}})));
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(800, 700));
        QCoreApplication::processEvents();
        return item;
    }
    static TimelineController* controller(QQuickItem* view) {
        return qvariant_cast<TimelineController*>(view->property("controller"));
    }
    static int liveRows(QQuickItem* view) {
        auto* list = qvariant_cast<QQuickItem*>(view->property("list"));
        auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
        int rows = 0;
        for (QQuickItem* child : content->childItems()) {
            rows +=
                child->isVisible() && QByteArray(child->metaObject()->className()).startsWith("MessageRow");
        }
        return rows;
    }
    bool loaded(const QString& roomID) const {
        return store->loadedHistory().contains(roomID) && !store->loadingHistory().contains(roomID);
    }

    struct Open {
        double busyMs = 0;
        double longestMs = 0;
        double wallMs = 0;
        double firstFrameMs = 0; // up to the first frame shown with rows in it
        int renders = 0;
        int live = 0;
        double pssGrowth = 0;
        bool finished = false;
    };
    // Selects the room with its view already there; until the page is in and the list placed.
    Open open(const QString& roomID, std::unique_ptr<QQuickItem>& item, int deadlineMs) {
        item = view(roomID);
        settle(50);
        Open result;
        const double pss = pssMB();
        const quint64 renders = TimelineModel::renderCount();
        QElapsedTimer wall;
        wall.start();
        // A frame counts once rows were there when the scene was taken for it (afterAnimating, on
        // this thread, comes just before); it is counted when it is swapped, on whichever thread.
        QObject frames;
        bool rowsTaken = false;
        std::atomic<qint64> firstFrameNs{-1};
        QObject::connect(&window, &QQuickWindow::afterAnimating, &frames,
                         [&] { rowsTaken = rowsTaken || liveRows(item.get()) > 0; });
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &frames,
            [&] {
                qint64 none = -1;
                if (rowsTaken) {
                    firstFrameNs.compare_exchange_strong(none, wall.nsecsElapsed());
                }
            },
            Qt::DirectConnection);
        meter.reset();
        store->selectRoom(roomID);
        TimelineController* c = controller(item.get());
        result.finished = runUntil(
            [&] {
                return loaded(roomID) && (c->initialCorrections() > 0 || c->positionedInitially()) &&
                       firstFrameNs.load() >= 0;
            },
            deadlineMs);
        settle(100);
        meter.close();
        result.wallMs = double(wall.nsecsElapsed()) / 1e6;
        result.firstFrameMs = double(firstFrameNs.load()) / 1e6;
        result.busyMs = meter.busyMs();
        result.longestMs = meter.longestMs();
        result.renders = int(TimelineModel::renderCount() - renders);
        result.live = liveRows(item.get());
        result.pssGrowth = pssMB() - pss;
        return result;
    }
};

// The time from asking for a room's first page to holding its last byte, without decoding it: the
// Space's part of an opening, which the client cannot shorten.
double pageArrivalMs(QNetworkAccessManager& network, const QUrl& space, const QString& roomID) {
    QNetworkRequest request(
        QUrl(space.toString() + testspace::TestSpace::apiPrefix + "/rooms/" + roomID + "/messages"));
    request.setRawHeader("Authorization", "Bearer token-ada");
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    runUntil([&] { return reply->isFinished(); }, 60'000);
    benchmark::DoNotOptimize(reply->readAll());
    return double(timer.nsecsElapsed()) / 1e6;
}

// Decoding the first page of a room as the client receives it (newest first).
double decodeMs(const QJsonArray& messages) {
    QJsonArray newestFirst;
    for (auto it = messages.end(); it != messages.begin();) {
        --it;
        newestFirst.append(*it);
    }
    const std::string bytes = QJsonDocument(QJsonObject{{"messages", newestFirst}, {"has_more", false}})
                                  .toJson(QJsonDocument::Compact)
                                  .toStdString();
    const QByteArray reply = QByteArray::fromStdString(bytes);
    return benchkit::medianMs([&] { benchmark::DoNotOptimize(decodeMessagePage(reply)); }, 5);
}

QJsonObject createdEvent(const QJsonObject& message, qint64 cursor) {
    QJsonObject event =
        testspace::makeEvent(QStringLiteral("message.created"), message.value("room_id").toString(),
                             QJsonObject{{"message", message}});
    event.insert("cursor", cursor);
    return event;
}

// The median of values (the mean of the middle two for an even count).
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Adds to counter the rows that model inserts or changes while receiver lives.
void countRows(QAbstractItemModel* model, QObject* receiver, int& counter) {
    QObject::connect(model, &QAbstractItemModel::rowsInserted, receiver,
                     [&counter](const QModelIndex&, int first, int last) { counter += last - first + 1; });
    QObject::connect(
        model, &QAbstractItemModel::dataChanged, receiver,
        [&counter](const QModelIndex& a, const QModelIndex& b) { counter += b.row() - a.row() + 1; });
}

// The median thread CPU time and the median wall time of fn over the same runs, in milliseconds,
// after a few runs that warm the caches and the allocator. The GUI time it is compared with is CPU
// time too; wall time on a loaded machine also counts the waits for a core.
template <class F> std::pair<double, double> medianCpuAndWallMs(F&& fn, int runs) {
    const auto cpuNs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    };
    for (int i = 0; i < 5; ++i) {
        fn();
    }
    QList<double> cpu;
    QList<double> wall;
    QElapsedTimer elapsed;
    for (int i = 0; i < runs; ++i) {
        const qint64 start = cpuNs();
        elapsed.start();
        fn();
        wall.append(double(elapsed.nsecsElapsed()) / 1e6);
        cpu.append(double(cpuNs() - start) / 1e6);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    return {cpu[runs / 2], wall[runs / 2]};
}

// Decoding a sync page's message events, per message: {CPU time, wall time}.
std::pair<double, double> decodeSyncPerMessageMs(const QJsonArray& messages) {
    QJsonArray events;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        events.append(createdEvent(messages[i].toObject(), i + 1));
    }
    const std::string bytes = QJsonDocument(QJsonObject{{"events", events},
                                                        {"cursor", messages.size()},
                                                        {"has_more", false},
                                                        {"rooms", QJsonArray{}},
                                                        {"reset", false}})
                                  .toJson(QJsonDocument::Compact)
                                  .toStdString();
    const auto decode = [&] { benchmark::DoNotOptimize(fromJson<SyncResponse>(Json::parse(bytes))); };
    const auto [cpu, wall] = medianCpuAndWallMs(decode, 31);
    return {cpu / double(messages.size()), wall / double(messages.size())};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    PallixApp pallixApp;

    QList<int> sizes{100, 1'000, 10'000};
    if (const QByteArray wanted = qgetenv("PALLIX_BENCH_SIZES"); !wanted.isEmpty()) {
        sizes.clear();
        for (const QByteArray& size : wanted.split(',')) {
            sizes.append(size.toInt());
        }
    }

    const QByteArray partsWanted = qgetenv("PALLIX_BENCH_PARTS");
    const auto runs = [&partsWanted](const char* part) {
        return partsWanted.isEmpty() || partsWanted.split(',').contains(part);
    };

    const QList<int> openSizes = runs("open") ? sizes : QList<int>{};
    // Openings of each size without the probe, whose median busy time is printed: one opening of
    // a small room varies by a third from one to the next.
    constexpr int quietOpenings = 7;
    QJsonObject seed{{"accounts", QJsonArray{account("u-ada", "token-ada")}}, {"cursor", 1}};
    testspace::addLargeRooms(seed, {QStringLiteral("warm-"), 1, 100, true});
    for (const int size : openSizes) {
        testspace::addLargeRooms(seed, {QStringLiteral("open%1-").arg(size), 1 + quietOpenings, size, true});
    }
    testspace::addLargeRooms(seed, {QStringLiteral("live-"), 1, 100, true});
    testspace::addLargeRooms(seed, {QStringLiteral("small-"), 1, 100, true});
    if (runs("append")) {
        testspace::addLargeRooms(seed, {QStringLiteral("big-"), 1, 50'000, true});
    }
    SpaceThread space(seed);
    auto bench = std::make_unique<Bench>(space);
    const auto release = qScopeGuard([&] { bench.reset(); });

    // ---- Opening rooms ----
    if (runs("open")) {
        std::unique_ptr<QQuickItem> item;
        bench->open("warm-1", item, 60'000); // QML compiled, fonts loaded
        item.reset();
    }
    QHash<int, Bench::Open> opened;
    for (const int size : openSizes) {
        std::unique_ptr<QQuickItem> item;
        const QString roomID = QStringLiteral("open%1-1").arg(size);
        opened.insert(size, bench->open(roomID, item, 300'000));
        item.reset();
        bench->store->selectRoom(std::nullopt);
        settle(50);
    }
    // The GUI's busy time comes from twin rooms opened without the probe: its wake-ups cost the
    // GUI thread time of their own, and more of it the longer the opening takes to arrive. The
    // sizes take turns, so that each meets the machine in the same state: on a shared machine the
    // time of either drifts by half from one minute to the next.
    QHash<int, QList<double>> quietBusy;
    QHash<int, QList<double>> quietFirstFrame;
    bench->meter.setProbing(false);
    for (int twin = 2; twin <= 1 + quietOpenings; ++twin) {
        for (const int size : openSizes) {
            std::unique_ptr<QQuickItem> item;
            const Bench::Open quiet =
                bench->open(QStringLiteral("open%1-%2").arg(size).arg(twin), item, 300'000);
            quietBusy[size].append(quiet.busyMs);
            quietFirstFrame[size].append(quiet.firstFrameMs);
            opened[size].finished = opened[size].finished && quiet.finished;
            item.reset();
            bench->store->selectRoom(std::nullopt);
            settle(50);
        }
    }
    bench->meter.setProbing(true);
    for (const int size : openSizes) {
        Bench::Open& result = opened[size];
        QList<double> busy = quietBusy.value(size);
        std::sort(busy.begin(), busy.end());
        result.busyMs = busy[busy.size() / 2];
        const double decode =
            decodeMs(testspace::largeRoomMessages(QStringLiteral("open%1-1").arg(size), 1, size));
        std::printf(
            "open %6d: GUI busy %9.1f ms (median of %d unprobed; longest block %8.1f ms, decode %6.1f ms, wall %9.1f ms), "
            "first frame with rows %8.1f ms (median of %d unprobed), rows built %5d, rows alive %3d, PSS +%6.1f MB%s\n",
            size, result.busyMs, quietOpenings, result.longestMs, decode, result.wallMs,
            median(quietFirstFrame.value(size)), quietOpenings, result.renders, result.live, result.pssGrowth,
            result.finished ? "" : "  (did not finish)");
        std::fflush(stdout);
    }
    if (opened.contains(100) && opened.contains(10'000)) {
        const Bench::Open& a = opened[100];
        const Bench::Open& b = opened[10'000];
        // The page is decoded on the thread pool, so its decode is not taken off the GUI's time.
        std::printf(
            "open 10,000 / open 100: %.2f (GUI busy; goal at most 1.5); wall %.2f; rows built %d / %d; "
            "PSS growth %.1f / %.1f MB\n",
            b.busyMs / a.busyMs, b.wallMs / a.wallMs, b.renders, a.renders, b.pssGrowth, a.pssGrowth);
        // What a user waits for: the wall time from the selection to the first frame with rows,
        // each big opening against the small one next to it.
        QList<double> ratios;
        const QList<double>& small = quietFirstFrame[100];
        const QList<double>& big = quietFirstFrame[10'000];
        for (qsizetype i = 0; i < std::min(small.size(), big.size()); ++i) {
            ratios.append(big[i] / small[i]);
        }
        std::printf("open 10,000 / open 100, first frame with rows: %.2f (median of %d paired openings; "
                    "medians %.1f / %.1f ms; goal at most 1.5)\n",
                    median(ratios), int(ratios.size()), median(big), median(small));
        benchkit::summary("open 10,000 / 100: first frame with rows (wall)", median(ratios), 1.5);
        // The same pages fetched alone, the sizes taking turns.
        QNetworkAccessManager network;
        QList<double> arrivalRatios;
        QList<double> bigArrival;
        QList<double> smallArrival;
        for (int twin = 2; twin <= 1 + quietOpenings; ++twin) {
            smallArrival.append(pageArrivalMs(network, space.url(), QStringLiteral("open100-%1").arg(twin)));
            bigArrival.append(pageArrivalMs(network, space.url(), QStringLiteral("open10000-%1").arg(twin)));
            arrivalRatios.append(bigArrival.last() / smallArrival.last());
        }
        std::printf(
            "of which the Space's answer, asked alone (request to last byte): 10,000 / 100 %.2f (medians "
            "%.1f / %.1f ms); first frame with rows less that answer: %.1f / %.1f ms\n",
            median(arrivalRatios), median(bigArrival), median(smallArrival), median(big) - median(bigArrival),
            median(small) - median(smallArrival));
    }

    // ---- Catch-up sync into the open room ----
    if (runs("catchup")) {
        std::unique_ptr<QQuickItem> item;
        bench->open("live-1", item, 60'000);
        qint64 next = 101;
        // Each size is synced several times, the sizes alternating, and the medians compared: a
        // single sync's longest block is one block of a few tens of ms, which the load of a shared
        // machine moves by as much.
        const int rounds = std::max(1, qEnvironmentVariableIntValue("PALLIX_BENCH_SYNCS") > 0
                                           ? qEnvironmentVariableIntValue("PALLIX_BENCH_SYNCS")
                                           : 3);
        QHash<int, QList<double>> longest;
        QHash<int, QList<double>> perMessage;
        QList<double> perMessageProbed;
        // Each quiet sync is also set against a decode measured just before it: how fast the
        // machine runs drifts by half between runs of a shared machine, and both figures with it.
        QList<double> perMessageOverDecode;
        const QJsonArray decodePage = testspace::largeRoomMessages("live-1", 1, 100);
        const auto [decode, decodeWall] = decodeSyncPerMessageMs(decodePage);
        for (int round = 0; round < rounds; ++round) {
            // The longest blocks are measured with the probe, the GUI thread's work per message in
            // a sync of its own without it.
            for (const auto& [count, probing] : {std::pair{500, true}, {5'000, true}, {5'000, false}}) {
                const QJsonArray messages = testspace::largeRoomMessages("live-1", next, count);
                next += count;
                qint64 head = 0;
                space.call([&](testspace::TestSpace& s) {
                    QJsonObject events = s.state().value("events").toObject();
                    QJsonArray mine = events.value("u-ada").toArray();
                    qint64 cursor = s.state().value("cursor").toInteger();
                    for (const QJsonValue& message : messages) {
                        mine.append(createdEvent(message.toObject(), ++cursor));
                    }
                    events.insert("u-ada", mine);
                    s.state().insert("events", events);
                    s.state().insert("cursor", cursor);
                    head = cursor;
                });
                settle(50);
                const double decodeNow = probing ? decode : decodeSyncPerMessageMs(decodePage).first;
                bench->meter.setProbing(probing);
                bench->meter.reset();
                auto sync = [](PallixStore* s) -> QCoro::Task<void> { co_await s->syncNow(); };
                detach(sync(bench->store.get()), "bench sync");
                const bool done = runUntil(
                    [&] { return !bench->store->isSyncing() && bench->store->cursor() == head; }, 600'000);
                settle(100);
                bench->meter.close();
                bench->meter.setProbing(true);
                if (probing) {
                    longest[count].append(bench->meter.longestMs());
                    if (count == 5'000) {
                        perMessageProbed.append(bench->meter.busyMs() / count);
                    }
                } else {
                    perMessage[count].append(bench->meter.busyMs() / count);
                    perMessageOverDecode.append(bench->meter.busyMs() / count / decodeNow);
                }
                std::printf(
                    "catch-up %5d (sync %d of %d, %s): longest GUI block %8.1f ms, GUI busy %9.1f ms, "
                    "%.3f ms per message (decode %.4f ms CPU, %.4f ms wall)%s\n",
                    count, round + 1, rounds, probing ? "probed" : "quiet",
                    probing ? bench->meter.longestMs() : 0.0, bench->meter.busyMs(),
                    bench->meter.busyMs() / count, decodeNow, decodeWall, done ? "" : "  (did not finish)");
                std::fflush(stdout);
            }
        }
        std::printf(
            "catch-up longest block 5,000 / 500: %.2f (medians of %d syncs each: %.1f / %.1f ms; goal at "
            "most 1.2); time per message / decode: %.2f (median of %d syncs of 5,000 without the probe, each "
            "against a decode measured just before it, both in CPU time; goal at most 3); against one decode at "
            "the start: %.2f, its wall time: %.2f; with the probe's wake-ups: %.2f\n",
            median(longest[5'000]) / median(longest[500]), rounds, median(longest[5'000]),
            median(longest[500]), median(perMessageOverDecode), rounds, median(perMessage[5'000]) / decode,
            median(perMessage[5'000]) / decodeWall, median(perMessageProbed) / decode);
        item.reset();
    }

    // ---- Appending into open rooms; rows changed and renders ----
    if (runs("append")) {
        struct Append {
            QList<double> ms;
            int appended = 0;
            int rowsChanged = 0;
            quint64 renders = 0;
        };
        QHash<QString, Append> appends;
        QList<double> ratios;
        int readRows = 0;
        int readRenders = 0;
        // The two rooms take turns, a few appends each, so that each pair of turns meets the machine
        // in the same state: measured one room after the other, the ratio drifted from 0.9 to 1.5.
        constexpr int turns = 5;
        constexpr int perTurn = 5;
        QHash<QString, qint64> next;
        for (int turn = 0; turn < turns; ++turn) {
            QHash<QString, double> turnMs;
            for (const QString& roomID : {QStringLiteral("small-1"), QStringLiteral("big-1")}) {
                // The store holds the room before its view opens.
                bench->store->selectRoom(roomID);
                runUntil([&] { return bench->loaded(roomID); }, 600'000);
                std::unique_ptr<QQuickItem> item = bench->view(roomID);
                runUntil([&] { return Bench::controller(item.get())->initialCorrections() > 0; }, 30'000);
                settle(100);
                if (!next.contains(roomID)) {
                    next.insert(roomID, bench->store->messageList(roomID)->last().room_sequence + 1);
                }
                QAbstractItemModel* model = Bench::controller(item.get())->model();
                Append& result = appends[roomID];
                // Rows and renders are counted in the first turn: later turns find the texts rendered.
                QObject context;
                if (turn == 0) {
                    countRows(model, &context, result.rowsChanged);
                }
                const quint64 renders = TimelineModel::renderCount();
                // Each append is timed up to the list laid out with its row, and starts from a quiet
                // loop: timed across a free processEvents, an append also took whatever frame or timer
                // was due, from 0.2 to 40 ms.
                auto* list = qvariant_cast<QQuickItem*>(item->property("list"));
                QList<double> times;
                for (int i = 0; i < perTurn; ++i) {
                    const QJsonObject message =
                        testspace::largeRoomMessages(roomID, next[roomID]++, 1).first().toObject();
                    const SyncEvent event =
                        fromJson<SyncEvent>(Json::parse(QJsonDocument(createdEvent(message, 0))
                                                            .toJson(QJsonDocument::Compact)
                                                            .toStdString()));
                    settle(20);
                    QElapsedTimer timer;
                    timer.start();
                    bench->store->applyEvents({event});
                    QMetaObject::invokeMethod(list, "forceLayout");
                    times.append(double(timer.nsecsElapsed()) / 1e6);
                }
                const double ms = median(times);
                if (turn == 0) {
                    result.renders += TimelineModel::renderCount() - renders;
                    result.appended += perTurn;
                }
                result.ms.append(ms);
                turnMs.insert(roomID, ms);
                if (roomID == QLatin1String("big-1") && turn == 0) {
                    // A read change of another room.
                    int rows = 0;
                    QObject readContext;
                    countRows(model, &readContext, rows);
                    QObject::disconnect(model, nullptr, &context, nullptr);
                    const quint64 before = TimelineModel::renderCount();
                    const SyncEvent read = fromJson<SyncEvent>(Json::parse(
                        R"({"type":"read.updated","room_id":"small-1","payload":{"unread":{"count":3,"mentions":1,"last_read_sequence":2}}})"));
                    bench->store->applyEvents({read});
                    QCoreApplication::processEvents();
                    settle(50);
                    readRows = rows;
                    readRenders = int(TimelineModel::renderCount() - before);
                }
                item.reset();
            }
            ratios.append(turnMs[QStringLiteral("big-1")] / turnMs[QStringLiteral("small-1")]);
        }
        const Append& small = appends[QStringLiteral("small-1")];
        const Append& big = appends[QStringLiteral("big-1")];
        std::printf(
            "append into 50,000 / into 100: %.2f (median of %d paired turns of %d appends; medians %.3f "
            "ms / %.3f ms; goal at most 1.5)\n",
            median(ratios), turns, perTurn, median(big.ms), median(small.ms));
        std::printf("per incoming message: %d rows changed, %d Markdown renders (50,000); %d rows, %d "
                    "renders (100)\n",
                    big.rowsChanged / big.appended, int(big.renders / quint64(big.appended)),
                    small.rowsChanged / small.appended, int(small.renders / quint64(small.appended)));
        std::printf("per read change of another room: %d rows changed, %d Markdown renders\n", readRows,
                    readRenders);
    }
    return 0;
}
