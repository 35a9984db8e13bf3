// Opening a room's timeline in the real list view (offscreen) with 10,000 messages and with 100,
// and appending one message to each. Only the rows in view are built, so opening the long room
// should cost about what the short one does, and an append should touch one row.

#include "app/PallixApp.h"
#include "client/PallixClient.h"
#include "conversation/TimelineModel.h"
#include "conversation/qml/TimelineController.h"
#include "model/Json.h"
#include "store/Store.h"

#include "StoreRoutes.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include "BenchKit.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

// One store is filled with a long and a short room, and every figure compares the same operation
// on both. main sets up offscreen Qt, the app and then the global Bench, in that order; it times
// the bare row model, runs the registered benchmarks, and last takes medians of opening views and
// appending to them. The store is shared by all of these steps and the appends stay in it, so the
// rooms grow a little past 10,000 and 100 as the program runs.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;

namespace {

// A fixed signed-in account for the store: the answers never change, and the sign-out, switch and
// remove tasks finish at once without doing anything.
class BenchAccounts : public StoreAccounts {
public:
    PallixClient spaceClient{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("t"),
                             QStringLiteral("r")};
    std::optional<ActiveAccount> activeAccount() const override {
        return ActiveAccount{"u-ada@bench", "http://127.0.0.1:9", "u-ada", QUrl("http://127.0.0.1:9")};
    }
    std::optional<User> user() const override { return std::nullopt; }
    // The method is const but must hand out a mutable pointer, hence the cast. The client stays
    // owned by this object, so the pointer is good only as long as the object lives.
    PallixClient* client() const override { return const_cast<PallixClient*>(&spaceClient); }
    bool supportsCommands() const override { return false; }
    QCoro::Task<void> signOut() override { co_return; }
    QCoro::Task<bool> switchAccount(QString) override { co_return false; }
    QCoro::Task<bool> removeAccount(QString) override { co_return false; }
};

// makeMessage picks from these with sequence % 5, so that divisor must follow the number of
// entries: with fewer texts it would read past the end, with more the extra ones would go unused.
const char* const kTexts[] = {
    "Good morning everyone! Standup notes are in the doc as usual.",
    "Not sure, maybe ask in #engineering?",
    "Config snippet for local dev:\n\n```json\n{\n  \"server\": \"http://127.0.0.1\"\n}\n```",
    "Benchmarks for the sync decoder:\n\n| Page | Before | After |\n|---|---|---|\n| 1k | 31 ms | 12 ms |",
    "Retry logic now backs off exponentially, capped at 30 s.",
};

// Goes through compact JSON text, because the test helpers build Qt objects while fromJson reads
// the model's own Json type.
template <class T> T record(const QJsonObject& object) {
    return fromJson<T>(Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

// Everything derives from the sequence, so a message can be made again identically: 7 in "short"
// gives the ID short-m7, the third text and the sender u-cy.
Message makeMessage(const QString& roomID, qint64 sequence) {
    const char* senders[] = {"u-bob", "u-cy", "u-dee"};
    QJsonObject object = testspace::makeMessage(QStringLiteral("%1-m%2").arg(roomID).arg(sequence), roomID,
                                                sequence, QString::fromUtf8(kTexts[sequence % 5]),
                                                QString::fromLatin1(senders[sequence % 3]));
    // Ten messages share a minute and 600 an hour, with hours kept within 08 to 19. Sequence
    // 10,000 gives 12:40; 7,199 gives 19:59 and 7,200 is back at 08:00 on the same date, so only
    // the sequence rises throughout.
    object.insert("created_at", QStringLiteral("2026-01-01T%1:%2:00Z")
                                    .arg(8 + sequence / 600 % 12, 2, 10, QChar('0'))
                                    .arg(sequence / 10 % 60, 2, 10, QChar('0')));
    return record<Message>(object);
}

Room makeRoom(const QString& id, qint64 last) {
    return record<Room>(testspace::makeRoom(id, QStringLiteral("channel"), id, last));
}

// Member order matters: the store is built on accounts and clock, so they are declared before it
// and destroyed after it.
struct Bench {
    BenchAccounts accounts;
    ManualClock clock;
    std::unique_ptr<PallixStore> store;
    QQmlEngine engine;
    QQuickWindow window;
    // The next unused sequence of each room, following what the constructor merges. append() and
    // the lambdas in main both advance these, so no sequence is handed out twice.
    qint64 next10k = 10'001;
    qint64 next100 = 101;

    Bench() {
        // Credentials are kept nowhere: reads find nothing and writes just report success.
        CredentialStore memory;
        memory.read = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        memory.write = [](const QString&, const QString&) { return true; };
        memory.remove = [](const QString&) {};
        store = std::make_unique<PallixStore>(accounts, clock, nullptr, memory);
        store->upsertRooms({makeRoom("long", 10'000), makeRoom("short", 100)}, std::nullopt, false);
        for (qint64 i = 1; i <= 10'000; ++i) {
            store->mergeMessage(makeMessage("long", i));
        }
        for (qint64 i = 1; i <= 100; ++i) {
            store->mergeMessage(makeMessage("short", i));
        }
        // The import in open() is resolved through this resource path, where the modules built
        // into the program are looked up.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(800, 700);
        window.show();
    }

    // A timeline of the room, opened and positioned at its end.
    std::unique_ptr<QQuickItem> open(const QString& roomID) {
        QQmlComponent component(&engine);
        component.setData("import Pallix\nTimelineView {}", QUrl());
        // Initial properties are set before the component completes, so the view has its store and
        // room from the start.
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"store", QVariant::fromValue(store.get())}, {"roomID", roomID}})));
        if (!view) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        // This sets only the visual parent, which puts the view in the window's scene; the
        // returned unique_ptr still owns it.
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(800, 700));
        auto* controller = qvariant_cast<TimelineController*>(view->property("controller"));
        // Opening counts as done only once the controller reports its first correction, so the
        // time covers the event loop passes up to then.
        while (controller->initialCorrections() == 0) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        return view;
    }

    // QML adds a generated suffix to its class names, hence the prefix match. Hidden children are
    // left out, and renaming the MessageRow type would turn the count into 0.
    static int builtRows(QQuickItem* view) {
        auto* list = qvariant_cast<QQuickItem*>(view->property("list"));
        auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
        int rows = 0;
        for (QQuickItem* child : content->childItems()) {
            rows +=
                child->isVisible() && QByteArray(child->metaObject()->className()).startsWith("MessageRow");
        }
        return rows;
    }

    // Appends one message; returns the rows the timeline reported as new or changed.
    int append(QQuickItem* view, const QString& roomID) {
        auto* controller = qvariant_cast<TimelineController*>(view->property("controller"));
        // Both spies must be connected before the merge, or its signals would be missed.
        QSignalSpy inserted(controller->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(controller->model(), &QAbstractItemModel::dataChanged);
        // A reference, so the increment below reaches the member; any room other than "long" uses
        // the short room's counter.
        qint64& next = roomID == QLatin1String("long") ? next10k : next100;
        store->mergeMessage(makeMessage(roomID, next++));
        QCoreApplication::processEvents();
        int rows = 0;
        for (const auto& args : inserted) {
            // First and last are inclusive: one row inserted at 10,000 has both equal and counts
            // as 1. A row that is inserted and then reported as changed counts twice.
            rows += args[2].toInt() - args[1].toInt() + 1;
        }
        for (const auto& args : changed) {
            rows += args[1].toModelIndex().row() - args[0].toModelIndex().row() + 1;
        }
        return rows;
    }
};

std::unique_ptr<Bench> g_bench;

// Valid only between the creation of g_bench in main and its release there.
Bench& bench() {
    return *g_bench;
}

void BM_OpenRoom(benchmark::State& state) {
    const QString roomID = state.range(0) == 10'000 ? QStringLiteral("long") : QStringLiteral("short");
    for (auto _ : state) {
        auto view = bench().open(roomID);
        benchmark::DoNotOptimize(view.get());
        // Destroying the view is kept out of the measured time.
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenRoom)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Opening a view is slow: each figure is the median of nine runs.
template <class F> double medianMs(F fn) {
    return benchkit::medianMs(fn, 9);
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QGuiApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The rows reach the app's services through its environment, as they do in the app.
    QTemporaryDir settings;
    // Set before PallixApp exists, so that on Linux its native-format user settings go to a
    // temporary directory that is removed at exit.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    PallixApp pallixApp;
    g_bench = std::make_unique<Bench>();
    // The views go before the app they belong to.
    const auto release = qScopeGuard([] { g_bench.reset(); });

    // The row model alone first: it answers even when the view part is slow.
    {
        const double buildShort = medianMs([] { TimelineModel model(bench().store.get(), "short"); });
        const double buildLong = medianMs([] { TimelineModel model(bench().store.get(), "long"); });
        // Both models stay alive while the appends are timed, so the figures include any work a
        // merge causes in them; they are gone before the first view opens.
        TimelineModel shortModel(bench().store.get(), "short");
        TimelineModel longModel(bench().store.get(), "long");
        const double addShort =
            medianMs([] { bench().store->mergeMessage(makeMessage("short", bench().next100++)); });
        const double addLong =
            medianMs([] { bench().store->mergeMessage(makeMessage("long", bench().next10k++)); });
        std::printf("row model: build 10,000 / 100: %.2f  (%.3f ms / %.3f ms)\n", buildLong / buildShort,
                    buildLong, buildShort);
        std::printf("row model: append to 10,000 / 100: %.2f  (%.3f ms / %.3f ms)\n", addLong / addShort,
                    addLong, addShort);
        std::fflush(stdout);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The returned view is dropped inside the lambda, so unlike BM_OpenRoom these times include
    // its destruction.
    const double openShort = medianMs([] { bench().open("short"); });
    const double openLong = medianMs([] { bench().open("long"); });
    // Declared after the release guard, so the views are destroyed before Bench and its window.
    auto shortView = bench().open("short");
    auto longView = bench().open("long");
    // Counted before the appends, so it shows what opening alone built.
    const int builtShort = Bench::builtRows(shortView.get());
    const int builtLong = Bench::builtRows(longView.get());
    int touchedShort = 0;
    int touchedLong = 0;
    // Each run overwrites touchedShort, so the printed count is that of the last append.
    const double appendShort = medianMs([&] { touchedShort = bench().append(shortView.get(), "short"); });
    const double appendLong = medianMs([&] { touchedLong = bench().append(longView.get(), "long"); });

    // Where the time goes: the row model alone, without any view.
    const double modelShort = medianMs([] { TimelineModel model(bench().store.get(), "short"); });
    const double modelLong = medianMs([] { TimelineModel model(bench().store.get(), "long"); });

    std::printf("\nopen 10,000 / open 100: %.2f  (%.2f ms / %.2f ms; goal at most 2)\n", openLong / openShort,
                openLong, openShort);
    std::printf("rows built on opening: %d of 10,000, %d of 100\n", builtLong, builtShort);
    std::printf("append to 10,000 / append to 100: %.2f  (%.2f ms / %.2f ms)\n", appendLong / appendShort,
                appendLong, appendShort);
    std::printf("rows touched by one append: %d (10,000), %d (100)\n", touchedLong, touchedShort);
    std::printf("of which building the row model: %.2f ms (10,000) / %.2f ms (100)\n", modelLong, modelShort);
    return 0;
}
