// Opening the home dashboard of a Space with 500 rooms (sidebar, Overview page and its sections)
// against opening one room's timeline, both in real views offscreen. The sidebar builds only the
// entries in view, so the dashboard should cost about what a timeline does.

#include "app/PallixApp.h"
#include "client/PallixClient.h"
#include "conversation/qml/TimelineController.h"
#include "home/SpaceDashboard.h"
#include "model/Json.h"
#include "store/Store.h"

#include "StoreRoutes.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include "BenchKit.h"

#include <cstdio>
#include <memory>

// Builds one in-memory store filled with invented rooms and messages, then times two QML views
// created from it inside the same offscreen window. The store, engine and window live in a single
// fixture that main keeps for the whole run, so both sides draw on the same data and an engine
// that is already running. Each timed run creates its view afresh and destroys it again. After the
// timing, one more dashboard is opened and kept so that its built rows can be counted in the item
// tree.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;

namespace {

// Stands in for a signed-in account: the identity is fixed, commands are reported as unsupported,
// and the account operations are coroutines that finish without changing anything.
class BenchAccounts : public StoreAccounts {
public:
    PallixClient spaceClient{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("t"),
                             QStringLiteral("r")};
    std::optional<ActiveAccount> activeAccount() const override {
        return ActiveAccount{"u-ada@bench", "http://127.0.0.1:9", "u-ada", QUrl("http://127.0.0.1:9")};
    }
    std::optional<User> user() const override { return std::nullopt; }
    // The interface's getter is const but hands out a mutable client, hence the cast on the
    // member.
    PallixClient* client() const override { return const_cast<PallixClient*>(&spaceClient); }
    bool supportsCommands() const override { return false; }
    QCoro::Task<void> signOut() override { co_return; }
    QCoro::Task<bool> switchAccount(QString) override { co_return false; }
    QCoro::Task<bool> removeAccount(QString) override { co_return false; }
};

// Goes through JSON text because the object is Qt's type while fromJson takes what Json::parse
// returns.
template <class T> T record(const QJsonObject& object) {
    return fromJson<T>(Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

// Counts minutes from the start of 1 January 2026: 1500 gives day 1 + 1, hour 25 % 24 = 1 and
// minute 0, so 2026-01-02T01:00:00Z. The month is fixed, so minutes must stay below 44640, the end
// of day 31.
QString stamp(int minutes) {
    return QStringLiteral("2026-01-%1T%2:%3:00Z")
        .arg(1 + minutes / 1440, 2, 10, QChar('0'))
        .arg(minutes / 60 % 24, 2, 10, QChar('0'))
        .arg(minutes % 60, 2, 10, QChar('0'));
}

// Member order matters: destruction runs in reverse, so the window and engine go before the store
// that the views were given, and the store goes before the accounts and clock it was built with.
struct Bench {
    BenchAccounts accounts;
    ManualClock clock;
    std::unique_ptr<PallixStore> store;
    QQmlEngine engine;
    QQuickWindow window;

    Bench() {
        CredentialStore memory;
        memory.read = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        memory.write = [](const QString&, const QString&) { return true; };
        memory.remove = [](const QString&) {};
        store = std::make_unique<PallixStore>(accounts, clock, nullptr, memory);
        // 500 rooms: channels, every fifth a conversation, every tenth starred; each with its
        // latest message loaded, as after a session in the Space.
        QList<Room> rooms;
        for (int i = 0; i < 500; ++i) {
            // Picks rooms 4, 9, 14 and so on. Starred rooms are multiples of 10, so a starred room
            // is always a channel here.
            const bool direct = i % 5 == 4;
            QJsonObject room =
                testspace::makeRoom(QStringLiteral("room-%1").arg(i), direct ? "direct" : "channel",
                                    direct ? QString() : QStringLiteral("room %1").arg(i), 3);
            room.insert("my_membership", QJsonObject{{"id", QStringLiteral("mem-%1").arg(i)},
                                                     {"role", "member"},
                                                     {"joined_at", "2026-01-01T09:00:00Z"},
                                                     {"muted", i % 7 == 0},
                                                     {"starred", i % 10 == 0}});
            room.insert(
                "unread",
                QJsonObject{{"count", i % 4}, {"mentions", i % 9 == 0 ? 1 : 0}, {"last_read_sequence", 1}});
            rooms << record<Room>(room);
        }
        store->upsertRooms(rooms, std::nullopt, false);
        for (int i = 0; i < 500; ++i) {
            QJsonObject message =
                testspace::makeMessage(QStringLiteral("m-%1").arg(i), QStringLiteral("room-%1").arg(i), 3,
                                       QStringLiteral("Latest news from room %1").arg(i));
            // Spaces the rooms' messages 37 minutes apart, rising with i. The last, 499 * 37 =
            // 18463, stays under 20000 and becomes 13 January, 19:43.
            message.insert("created_at", stamp(i * 37 % 20000));
            store->mergeMessage(record<Message>(message));
        }
        // Room 0 is the one openRoom() shows, so it alone gets a long timeline.
        for (int i = 1; i <= 100; ++i) {
            store->mergeMessage(record<Message>(testspace::makeMessage(
                QStringLiteral("t-%1").arg(i), "room-0", i, QStringLiteral("Message %1").arg(i))));
        }
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(1100, 760);
        window.show();
    }

    // The caller owns the returned item; setParentItem only places it in the window's scene. A QML
    // error, or a root that is not an item, ends the process, so callers never see null.
    std::unique_ptr<QQuickItem> create(const QByteArray& type, const QVariantMap& properties) {
        QQmlComponent component(&engine);
        component.setData("import Pallix\n" + type + " {}", QUrl());
        std::unique_ptr<QQuickItem> view(
            qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!view) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(1100, 760));
        return view;
    }

    // The dashboard on its Overview page, laid out and with its rows built.
    std::unique_ptr<QQuickItem> openHome() {
        auto view = create("OverviewView", {{"store", QVariant::fromValue(store.get())}});
        auto* dashboard = qvariant_cast<SpaceDashboard*>(view->property("dashboard"));
        // Called directly so that building the rows falls within the timed run.
        dashboard->rebuildRows();
        QCoreApplication::processEvents();
        return view;
    }

    std::unique_ptr<QQuickItem> openRoom() {
        auto view =
            create("TimelineView", {{"store", QVariant::fromValue(store.get())}, {"roomID", "room-0"}});
        auto* controller = qvariant_cast<TimelineController*>(view->property("controller"));
        // The view counts as open only once its controller reports an initial correction;
        // processing events in between lets it get there.
        while (controller->initialCorrections() == 0) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        return view;
    }
};

// Walks the whole item tree depth first. It matches a prefix because the QML engine may append a
// generated suffix to a type's class name.
int countRows(QQuickItem* item, const char* prefix) {
    int rows = 0;
    for (QQuickItem* child : item->childItems()) {
        if (child->isVisible() && QByteArray(child->metaObject()->className()).startsWith(prefix)) {
            ++rows;
        }
        rows += countRows(child, prefix);
    }
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QGuiApplication, whose constructor loads the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir settings;
    // Set before PallixApp exists, so that settings opened in native format from then on use the
    // temporary directory where the platform honours this path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    PallixApp pallixApp;
    auto bench = std::make_unique<Bench>();
    // Locals are destroyed in reverse, so home and dashboard go first, then this releases the
    // fixture while the application object still exists.
    const auto release = qScopeGuard([&] { bench.reset(); });

    // Rows alone first: what one rebuild of every list costs.
    SpaceDashboard dashboard;
    dashboard.setStore(bench->store.get());
    const double rebuild = benchkit::medianMs([&] { dashboard.rebuildRows(); }, 9);

    // The returned view is dropped inside the lambda, so teardown is part of the time on both
    // sides.
    const double openRoom = benchkit::medianMs([&] { bench->openRoom(); }, 9);
    const double openHome = benchkit::medianMs([&] { bench->openHome(); }, 9);
    auto home = bench->openHome();
    auto* shown = qvariant_cast<SpaceDashboard*>(home->property("dashboard"));
    const int sidebarRows = countRows(home.get(), "HomeSidebarEntry");
    const int pageRows = countRows(home.get(), "HomeRoomRow");

    std::printf(
        "open home (500 rooms) / open one room's timeline: %.2f  (%.2f ms / %.2f ms; goal at most 2)\n",
        openHome / openRoom, openHome, openRoom);
    benchkit::summary("open home (500 rooms) / open one room's timeline", openHome / openRoom, 2);
    std::printf("rows built on opening: %d sidebar entries of %d, %d home rows\n", sidebarRows,
                shown->sidebarModel()->count(), pageRows);
    std::printf("one rebuild of every row list: %.2f ms\n", rebuild);
    return 0;
}
