// The dashboard in a real Qt Quick window over a store and account store signed in to the test
// Space: pages and the open room, the sidebar's entries, badges and selection, shortcuts and
// sheets, the home page at both sides of its breakpoint, empty states, star and mute through the
// Space, "Copy link", and the Rooms and Direct Messages pages.
#include "HomeFixture.h"

#include "../testkit/AppKit.h"
#include "ViewDriver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using namespace hometest;

namespace {

struct View {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;

    View(Fixture& f, QSize size) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\nOverviewView {}", QUrl());
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return;
        }
        item.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"store", QVariant::fromValue(f.store.get())},
                                                   {"accounts", QVariant::fromValue(f.accounts.get())}})));
        if (!item) {
            qWarning() << component.errorString();
            return;
        }
        resize(size);
        item->setParentItem(window.contentItem());
        window.show();
    }
    ~View() { item.reset(); }
    void resize(QSize size) {
        window.resize(size);
        item->setSize(size);
    }
    SpaceDashboard* dashboard() const { return qvariant_cast<SpaceDashboard*>(item->property("dashboard")); }
    QQuickItem* loader() const { return qvariant_cast<QQuickItem*>(item->property("roomLoader")); }
    // The page or room the content area shows.
    QObject* content() const {
        QObject* shown = loader()->property("item").value<QObject*>();
        if (shown && shown->property("sourceComponent").isValid()) {
            return shown->property("item").value<QObject*>();
        }
        return shown;
    }
    template <class T = QQuickItem> T* find(const char* name) const { return item->findChild<T*>(name); }
    // The Activity, Saved or Files page on screen.
    QQuickItem* feedPage() const {
        QObject* shown = content();
        auto* page = shown ? shown->property("item").value<QQuickItem*>() : nullptr;
        return page && page->objectName() == QLatin1String("feedPage") ? page : nullptr;
    }
};

QStringList sidebar(const SpaceDashboard& dashboard, int role = RoomRowsModel::KeyRole) {
    QStringList out;
    const RoomRowsModel* model = dashboard.sidebarModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        out << model->data(model->index(row), role).toString();
    }
    return out;
}

const RoomRow* rowOf(const RoomRowsModel* model, const QString& key) {
    for (const RoomRow& row : model->rows()) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

bool settle(SpaceDashboard* dashboard) {
    dashboard->rebuildRows();
    return testkit::waitUntil([&] { return !dashboard->loading(); });
}

} // namespace

class TestDashboard : public QObject {
    Q_OBJECT
    testkit::TestApp m_app;

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        QVERIFY(m_app.start());
    }
    void cleanupTestCase() { m_app.stop(); }
    void pagesAndTheOpenRoom();
    void sidebarEntriesBadgesAndSelection();
    void homeListsRestWhileARoomIsOpen();
    void starAndMuteThroughTheSpace();
    void roomRowMenuStarsTheRoom();
    void shortcutsSheetsAndPopover();
    void homePageAtBothSidesOfItsBreakpoint();
    void emptySpaceOffersANewMessage();
    void copyLinkPutsTheExactLinkOnTheClipboard();
    void directoryPagesSearchAndSort();
    void directorySearchFieldTypesClearsAndFollowsTheQuery();
    void subtitles_data();
    void subtitles();
    void unreadTotalAndHeaderTexts();
};

void TestDashboard::pagesAndTheOpenRoom() {
    Fixture f;
    f.seedRoom(memberRoom("a", "channel", 0));
    f.seedRoom(memberRoom("b", "channel", 0));
    View view(f, {1100, 700});
    QVERIFY(view.item);
    SpaceDashboard* dashboard = view.dashboard();
    QVERIFY(dashboard);
    QVERIFY(testkit::waitUntil([&] { return view.content() && view.content()->property("wide").isValid(); }));
    // A page entry closes nothing while no room is open, and shows its page.
    dashboard->chooseDestination("channels");
    QVERIFY(
        testkit::waitUntil([&] { return view.content() && view.content()->property("isRooms").toBool(); }));
    dashboard->chooseDestination("directs");
    QVERIFY(testkit::waitUntil([&] {
        return view.content() && view.content()->property("isRooms").isValid() &&
               !view.content()->property("isRooms").toBool();
    }));
    // Each feed entry shows a page of its own, with a feed of its own.
    dashboard->chooseDestination("activity");
    QVERIFY(testkit::waitUntil(
        [&] { return view.feedPage() && view.feedPage()->property("tab") == "Activity"; }));
    QPointer<QObject> activity = view.feedPage();
    dashboard->chooseDestination("saved");
    QVERIFY(
        testkit::waitUntil([&] { return view.feedPage() && view.feedPage()->property("tab") == "Saved"; }));
    QVERIFY(view.feedPage() != activity.data());
    dashboard->chooseDestination("directs");
    QVERIFY(testkit::waitUntil([&] {
        return view.content() && view.content()->property("isRooms").isValid() &&
               !view.content()->property("isRooms").toBool();
    }));
    dashboard->chooseRoom("a");
    QVERIFY(testkit::waitUntil([&] { return view.content() && view.content()->property("roomID") == "a"; }));
    QPointer<QObject> first = view.content();
    QCOMPARE(dashboard->destinationText(), QStringLiteral("directs")); // kept for when the room closes
    dashboard->rebuildRows();
    QCOMPARE(sidebar(*dashboard, RoomRowsModel::SelectedRole).count("true"), 1);
    QVERIFY(rowOf(dashboard->sidebarModel(), "a")->selected);
    QVERIFY(!rowOf(dashboard->sidebarModel(), "directs")->selected);
    // Another room is another room view.
    dashboard->chooseRoom("b");
    QVERIFY(testkit::waitUntil([&] { return view.content() && view.content()->property("roomID") == "b"; }));
    QVERIFY(testkit::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !first;
    }));
    // Choosing the page that was shown closes the room and shows it again.
    dashboard->chooseDestination("directs");
    QVERIFY(f.store->showsOverview());
    QVERIFY(
        testkit::waitUntil([&] { return view.content() && view.content()->property("isRooms").isValid(); }));
    dashboard->rebuildRows();
    QVERIFY(rowOf(dashboard->sidebarModel(), "directs")->selected);
    // A selected room the store does not list leaves the page on screen.
    f.store->selectRoom(QStringLiteral("ghost"));
    QCOMPARE(dashboard->openRoomID(), QString());
    QVERIFY(view.content() && view.content()->property("isRooms").isValid());
    // The sidebar keeps its width whatever the window's.
    view.resize({1600, 700});
    QCOMPARE(view.item->property("sidebar").value<QQuickItem*>()->width(), 244.0);
}

// A room that opens replaces the home page; the page, until it is deleted, must not build its rows
// again, and it comes back with its lists as they are by then.
void TestDashboard::homeListsRestWhileARoomIsOpen() {
    Fixture f;
    f.seedRoom(memberRoom("a", "channel", 0));
    f.seedRoom(memberRoom("b", "channel", 0));
    SpaceDashboard& dashboard = *f.dashboard;
    dashboard.rebuildRows();
    const auto keys = [](const RoomRowsModel* model) {
        QStringList out;
        for (const RoomRow& row : model->rows()) {
            out << row.key;
        }
        out.sort();
        return out;
    };
    QCOMPARE(keys(dashboard.roomsModel()), (QStringList{"a", "b"}));

    dashboard.chooseRoom("a");
    QCOMPARE(dashboard.openRoomID(), QStringLiteral("a"));
    QSignalSpy resets(dashboard.roomsModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(dashboard.roomsModel(), &QAbstractItemModel::rowsInserted);
    f.seedRoom(memberRoom("c", "channel", 0));
    dashboard.rebuildRows();
    QCOMPARE(keys(dashboard.sidebarModel()).count("c"), 1); // the sidebar follows
    QCOMPARE(resets.count() + inserts.count(), 0);
    QCOMPARE(keys(dashboard.roomsModel()), (QStringList{"a", "b"}));

    QStringList shownOnReturn;
    connect(&dashboard, &SpaceDashboard::openRoomChanged, this,
            [&] { shownOnReturn = keys(dashboard.roomsModel()); });
    dashboard.chooseDestination("home");
    QCOMPARE(dashboard.openRoomID(), QString());
    QCOMPARE(shownOnReturn, (QStringList{"a", "b", "c"}));
}

void TestDashboard::sidebarEntriesBadgesAndSelection() {
    Fixture f;
    SpaceDashboard& dashboard = *f.dashboard;
    dashboard.rebuildRows();
    QCOMPARE(sidebar(dashboard),
             (QStringList{"home", "activity", "saved", "files", "favorites", "channels", "directs"}));
    QCOMPARE(sidebar(dashboard, RoomRowsModel::KindRole),
             (QStringList{"page", "page", "page", "page", "heading", "section", "section"}));

    f.seedRoom(withUnread(memberRoom("fav", "channel", 0, true), 2));
    f.seedRoom(withUnread(memberRoom("big", "channel", 0), 150));
    QJsonObject ninety = withUnread(memberRoom("ninety", "channel", 0), 99);
    ninety.insert("visibility", "private");
    f.seedRoom(ninety);
    f.seedRoom(withUnread(memberRoom("hushed", "channel", 0, false, true), 5));
    f.seedRoom(withUnread(memberRoom("dm", "direct", 0), 1, 4));
    dashboard.rebuildRows();
    QCOMPARE(sidebar(dashboard), (QStringList{"home", "activity", "saved", "files", "favorites", "fav",
                                              "channels", "big", "hushed", "ninety", "directs", "dm"}));
    QCOMPARE(dashboard.unreadTotal(), 2 + 150 + 99 + 4);
    QCOMPARE(rowOf(dashboard.sidebarModel(), "activity")->badge, QStringLiteral("99+"));
    QCOMPARE(rowOf(dashboard.sidebarModel(), "big")->badge, QStringLiteral("99+"));
    QCOMPARE(rowOf(dashboard.sidebarModel(), "ninety")->badge, QStringLiteral("99"));
    QCOMPARE(rowOf(dashboard.sidebarModel(), "ninety")->symbol, QStringLiteral("lock"));
    QCOMPARE(rowOf(dashboard.sidebarModel(), "big")->symbol, QStringLiteral("number"));
    QCOMPARE(rowOf(dashboard.sidebarModel(), "dm")->symbol, QStringLiteral("bubble.left"));
    QCOMPARE(rowOf(dashboard.sidebarModel(), "dm")->badge, QStringLiteral("1"));
    const RoomRow* hushed = rowOf(dashboard.sidebarModel(), "hushed");
    QCOMPARE(hushed->badge, QString());
    QVERIFY(!hushed->emphasized);
    QVERIFY(rowOf(dashboard.sidebarModel(), "home")->selected);

    // The pages' sorts reorder the groups, never the favourites.
    f.seedRoom(memberRoom("zulu", "channel", 0, true));
    f.store->mergeMessage(record<Message>(messageAt("z1", "zulu", 1, "2026-02-01T10:00:00Z")));
    f.store->mergeMessage(record<Message>(messageAt("f1", "fav", 1, "2026-01-05T10:00:00Z")));
    f.store->mergeMessage(record<Message>(messageAt("n1", "ninety", 1, "2026-02-01T10:00:00Z")));
    dashboard.rebuildRows();
    QCOMPARE(sidebar(dashboard).mid(5, 6),
             (QStringList{"zulu", "fav", "channels", "ninety", "big", "hushed"}));
    dashboard.advanceSort(true);
    dashboard.rebuildRows();
    QCOMPARE(sidebar(dashboard).mid(5, 6),
             (QStringList{"zulu", "fav", "channels", "big", "hushed", "ninety"}));
    QCOMPARE(dashboard.directSortText(), QStringLiteral("Newest"));
}

void TestDashboard::starAndMuteThroughTheSpace() {
    Fixture f;
    SpaceDashboard& dashboard = *f.dashboard;
    f.seedRoom(withUnread(memberRoom("ch", "channel", 0), 3));
    f.seedRoom(memberRoom("dm", "direct", 0));
    dashboard.toggleFavorite("ch");
    dashboard.toggleFavorite("dm");
    QVERIFY(testkit::waitUntil([&] { return f.store->favoriteRooms().size() == 2; }));
    QCOMPARE(f.api("PATCH", "/rooms/ch/members/mem-ch").size(), 1);
    QCOMPARE(f.api("PATCH", "/rooms/ch/members/mem-ch").first().jsonBody().value("starred").toBool(), true);
    dashboard.rebuildRows();
    QCOMPARE(sidebar(dashboard), (QStringList{"home", "activity", "saved", "files", "favorites", "ch", "dm",
                                              "channels", "directs"}));
    dashboard.toggleMuted("ch");
    QVERIFY(testkit::waitUntil([&] { return f.store->room("ch")->my_membership->muted; }));
    dashboard.rebuildRows();
    QCOMPARE(rowOf(dashboard.sidebarModel(), "ch")->badge, QString());
    QCOMPARE(rowOf(dashboard.favoritesModel(), "ch")->badge, QString());
    QVERIFY(rowOf(dashboard.favoritesModel(), "ch")->muted);
    QCOMPARE(dashboard.unreadTotal(), 0);
    // And back: unstarring returns the room to its own group.
    dashboard.toggleFavorite("ch");
    QVERIFY(testkit::waitUntil([&] { return f.store->favoriteRooms().size() == 1; }));
    dashboard.rebuildRows();
    QCOMPARE(sidebar(dashboard).mid(4), (QStringList{"favorites", "dm", "channels", "ch", "directs"}));
}

// The row's menu is made when it first opens, from a right click on the row.
void TestDashboard::roomRowMenuStarsTheRoom() {
    Fixture f;
    f.seedRoom(memberRoom("ch", "channel", 0));
    f.store->mergeMessage(record<Message>(messageAt("c1", "ch", 1, "2026-01-05T10:00:00Z")));
    View view(f, {1100, 800});
    QVERIFY(view.item);
    QVERIFY(settle(view.dashboard()));
    // Visible items of a type by a property's value, through the item tree (popups included).
    const auto itemsOf = [&](const char* className, const char* property, const QString& value) {
        return testkit::itemsWhere(view.window.contentItem(), [&](QQuickItem* item) {
            return QByteArray(item->metaObject()->className()).startsWith(className) &&
                   item->property(property).toString() == value && item->isVisible();
        });
    };
    // A room can show in more than one section of the page: the last one's row is used.
    QList<QQuickItem*> rows;
    QVERIFY(testkit::waitUntil([&] {
        rows = itemsOf("HomeRoomRow", "key", QStringLiteral("ch"));
        return !rows.isEmpty() && rows.last()->height() > 0;
    }));
    QVERIFY(itemsOf("PallixMenuItem", "text", QStringLiteral("Add to favorites")).isEmpty());
    QTest::mouseClick(&view.window, Qt::RightButton, {}, testkit::centreOf(rows.last()));
    QList<QQuickItem*> star;
    QVERIFY(testkit::waitUntil([&] {
        star = itemsOf("PallixMenuItem", "text", QStringLiteral("Add to favorites"));
        return star.size() == 1 && star.first()->height() > 0;
    }));
    testkit::click(&view.window, star.first());
    QVERIFY(testkit::waitUntil([&] { return f.store->favoriteRooms().size() == 1; }));
}

void TestDashboard::shortcutsSheetsAndPopover() {
    Fixture f;
    f.seedRoom(withUnread(memberRoom("a", "channel", 1), 1));
    f.addMessages({messageAt("a1", "a", 1, "2026-01-02T10:00:00Z")});
    View view(f, {1100, 700});
    QVERIFY(view.item);
    SpaceDashboard* dashboard = view.dashboard();
    QVERIFY(QTest::qWaitForWindowExposed(&view.window));
    view.window.requestActivate();
    QTest::keyClick(&view.window, Qt::Key_K, Qt::ControlModifier);
    QVERIFY(dashboard->showSearch());
    auto* searchSheet = view.item->findChild<QObject*>("searchSheet");
    QVERIFY(testkit::waitUntil([&] { return searchSheet->property("opened").toBool(); }));
    QObject* search = searchSheet->findChild<QObject*>("searchScreen");
    QVERIFY(search);
    // The view's own dismissal closes the sheet.
    QMetaObject::invokeMethod(search, "dismiss");
    QVERIFY(testkit::waitUntil([&] { return !dashboard->showSearch(); }));
    dashboard->setShowSearch(true);
    QVERIFY(testkit::waitUntil([&] { return searchSheet->property("opened").toBool(); }));
    QMetaObject::invokeMethod(searchSheet, "close");
    QVERIFY(testkit::waitUntil([&] { return !dashboard->showSearch(); }));

    QTest::keyClick(&view.window, Qt::Key_N, Qt::ControlModifier);
    QVERIFY(dashboard->showNewMenu());
    auto* sidebarColumn = view.item->property("sidebar").value<QQuickItem*>();
    auto* popover = sidebarColumn->property("newMenu").value<QObject*>();
    QVERIFY(testkit::waitUntil([&] { return popover->property("opened").toBool(); }));
    QSignalSpy newChannel(view.item.get(), SIGNAL(newChannelRequested()));
    QObject* newRoom = nullptr;
    for (QObject* child : popover->findChildren<QObject*>()) {
        if (child->property("text").toString() == "New room" && child->property("symbol").isValid()) {
            newRoom = child;
        }
    }
    QVERIFY(newRoom);
    QMetaObject::invokeMethod(newRoom, "clicked");
    QVERIFY(!dashboard->showNewMenu());
    QCOMPARE(newChannel.count(), 1);
    QVERIFY(testkit::waitUntil([&] { return !popover->property("visible").toBool(); }));

    // "New direct message": the popover closes and the 520 by 620 sheet opens.
    dashboard->setShowNewMenu(true);
    dashboard->setShowNewMenu(false);
    dashboard->setShowNewDirect(true);
    auto* newDirect = view.item->findChild<QObject*>("newDirectSheet");
    QVERIFY(testkit::waitUntil([&] { return newDirect->property("opened").toBool(); }));
    QCOMPARE(newDirect->property("width").toReal(), 520.0);
    QCOMPARE(newDirect->property("height").toReal(), 620.0);
    QVERIFY(newDirect->findChild<QObject*>("newDirectConversation"));

    // The store moving the views to a room closes the sheets and the popover.
    dashboard->setShowSearch(true);
    dashboard->setShowNewMenu(true);
    f.store->openUnreadRoom();
    QVERIFY(!dashboard->showSearch());
    QVERIFY(!dashboard->showNewDirect());
    QVERIFY(!dashboard->showNewMenu());

    // During an account switch "Sign out" is off; without an account too.
    QVERIFY(dashboard->canSignOut());
    f.accounts->setIsSwitchingAccount(true);
    QVERIFY(!dashboard->canSignOut());
    // The profile menu is made when it first opens.
    QVERIFY(!sidebarColumn->property("accountMenu").value<QObject*>());
    QMetaObject::invokeMethod(sidebarColumn->findChild<QQuickItem*>("home.profile"), "clicked");
    auto* accountMenu = sidebarColumn->property("accountMenu").value<QObject*>();
    QVERIFY(accountMenu);
    QVERIFY(testkit::waitUntil([&] { return accountMenu->property("opened").toBool(); }));
    auto* signOut = accountMenu->findChild<QObject*>("signOutItem");
    QVERIFY(signOut);
    QVERIFY(!signOut->property("enabled").toBool());
    f.accounts->setIsSwitchingAccount(false);
    QVERIFY(signOut->property("enabled").toBool());
}

void TestDashboard::homePageAtBothSidesOfItsBreakpoint() {
    Fixture f;
    for (int i = 1; i <= 5; ++i) {
        f.seedRoom(memberRoom(QStringLiteral("fav%1").arg(i), "channel", 0, true));
    }
    for (int i = 1; i <= 8; ++i) {
        f.seedRoom(memberRoom(QStringLiteral("ch%1").arg(i), "channel", 0));
        f.store->mergeMessage(
            record<Message>(messageAt(QStringLiteral("m%1").arg(i), QStringLiteral("ch%1").arg(i), 1,
                                      QStringLiteral("2026-01-0%1T10:00:00Z").arg(i))));
    }
    f.seedRoom(memberRoom("dm", "direct", 0));
    // The page gets the window's width less the 244-point column and its divider.
    View view(f, {244 + 1 + 699, 800});
    QVERIFY(view.item);
    SpaceDashboard* dashboard = view.dashboard();
    QVERIFY(settle(dashboard));
    QCOMPARE(dashboard->favoritesModel()->count(), 4);
    QCOMPARE(dashboard->roomsModel()->count(), 7);
    // Newest first: ch8 down to ch2; ch1 is the eighth and left out.
    QCOMPARE(dashboard->roomsModel()->rows().first().key, QStringLiteral("ch8"));
    QCOMPARE(dashboard->roomsModel()->rows().last().key, QStringLiteral("ch2"));
    QVERIFY(dashboard->roomsModel()->rows().last().last);
    auto* favorites = view.find("favoritesSection");
    auto* sections = view.find("roomSections");
    QVERIFY(favorites && sections);
    QCOMPARE(view.content()->property("width").toReal(), 699.0);
    QCOMPARE(favorites->property("columns").toInt(), 1);
    QCOMPARE(sections->property("columns").toInt(), 1);
    view.resize({244 + 1 + 700, 800});
    QVERIFY(testkit::waitUntil([&] { return favorites->property("columns").toInt() == 2; }));
    QCOMPARE(sections->property("columns").toInt(), 2);
    // The Rooms page's order leaves the home page by latest activity.
    dashboard->advanceSort(true);
    dashboard->rebuildRows();
    QCOMPARE(dashboard->roomsModel()->rows().first().key, QStringLiteral("ch8"));
    // The Unread card: "All caught up" without a badge.
    QCOMPARE(dashboard->unreadValue(), QStringLiteral("All caught up"));
    QVERIFY(!view.find("homeEmptyState")->isVisible());
}

void TestDashboard::emptySpaceOffersANewMessage() {
    Fixture f;
    f.space.state().insert("overview_delay_ms", 300);
    View view(f, {1100, 700});
    QVERIFY(view.item);
    SpaceDashboard* dashboard = view.dashboard();
    auto* empty = view.find("homeEmptyState");
    QVERIFY(empty);
    // Nothing while the first load runs.
    QVERIFY(testkit::waitUntil([&] { return dashboard->loading(); }));
    QVERIFY(!empty->isVisible());
    QVERIFY(testkit::waitUntil([&] { return !dashboard->loading(); }));
    QVERIFY(empty->isVisible());
    QVERIFY(!view.find("roomSections")->isVisible());
    auto* button = empty->findChild<QQuickItem*>("home.new-direct");
    QVERIFY(button);
    QMetaObject::invokeMethod(button, "clicked");
    QVERIFY(dashboard->showNewDirect());
}

void TestDashboard::copyLinkPutsTheExactLinkOnTheClipboard() {
    Fixture f;
    f.seedRoom(memberRoom("r-1", "channel", 0));
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString server = f.space.baseUrl().toString();
    clipboard->setText("before");
    f.dashboard->copyLink("r-1");
    QCOMPARE(clipboard->text(), "pallix://open?server=" + server + "&room=r-1");
    f.dashboard->copyLink("a&b=c d");
    QCOMPARE(clipboard->text(), "pallix://open?server=" + server + "&room=a%26b%3Dc%20d");
    // Nothing for an empty room id, an address that is not a Space's, or without an account.
    clipboard->setText("before");
    f.dashboard->copyLink("");
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    StoredAccount odd = storedAccount("u-ada", QUrl("ftp://files.example"), std::nullopt);
    f.accounts->setAccount(odd);
    f.dashboard->copyLink("r-1");
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    f.accounts->setAccount(std::nullopt);
    f.dashboard->copyLink("r-1");
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
}

void TestDashboard::directoryPagesSearchAndSort() {
    Fixture f;
    QJsonObject design = memberRoom("design", "channel", 0, true);
    design.insert("name", "Design");
    design.insert("slug", "design-team");
    design.insert("topic", "Pixels and Type");
    f.seedRoom(design);
    QJsonObject bare = memberRoom("bare", "channel", 0);
    bare.remove("slug");
    bare.insert("name", "Bare");
    f.seedRoom(bare);
    f.seedRoom(memberRoom("dm", "direct", 0, true));
    View view(f, {1100, 700});
    QVERIFY(view.item);
    SpaceDashboard* dashboard = view.dashboard();
    dashboard->chooseDestination("channels");
    const auto listed = [&](bool isRooms) {
        QStringList ids;
        for (const Room& room : dashboard->directoryRooms(isRooms)) {
            ids << room.id;
        }
        return ids;
    };
    // Starred rooms are listed once, on their own page.
    QCOMPARE(listed(true), (QStringList{"bare", "design"}));
    QCOMPARE(listed(false), QStringList{"dm"});
    dashboard->setDirectoryQuery("   ");
    QCOMPARE(listed(true).size(), 2);
    dashboard->setDirectoryQuery("TYPE");
    QCOMPARE(listed(true), QStringList{"design"});
    dashboard->setDirectoryQuery("design design-t"); // across the title and the slug
    QCOMPARE(listed(true), QStringList{"design"});
    dashboard->setDirectoryQuery("bare  ");
    QCOMPARE(listed(true), QStringList{"bare"});

    // No match: the typed text in typographic quotes, and "Browse rooms" on the Rooms page only.
    dashboard->setDirectoryQuery("Zebra ");
    QVERIFY(settle(dashboard));
    QQuickItem* emptyState = nullptr;
    QVERIFY(testkit::waitUntil(
        [&] { return (emptyState = view.find("directoryEmptyState")) && emptyState->isVisible(); }));
    QObject* empty = emptyState->findChild<QQuickItem*>();
    QStringList texts;
    for (QObject* child : emptyState->findChildren<QObject*>()) {
        if (child->property("title").isValid() && child->property("subtitle").isValid()) {
            texts << child->property("title").toString() << child->property("subtitle").toString();
        }
    }
    Q_UNUSED(empty);
    QCOMPARE(texts, (QStringList{"Nothing matched",
                                 QStringLiteral("No room you are in matches \u201cZebra \u201d.")}));
    // The same text filters the other page.
    dashboard->chooseDestination("directs");
    QCOMPARE(dashboard->directoryQuery(), QStringLiteral("Zebra "));
    QVERIFY(listed(false).isEmpty());

    // Three presses of Sort return to Newest; the other page keeps its own.
    for (const char* expected : {"A\u2013Z", "Z\u2013A", "Newest"}) {
        dashboard->advanceSort(false);
        QCOMPARE(dashboard->directSortText(), QString::fromUtf8(expected));
    }
    dashboard->advanceSort(false);
    QCOMPARE(dashboard->channelSortText(), QStringLiteral("Newest"));
    dashboard->setDirectoryQuery("");
    dashboard->chooseDestination("channels");
    dashboard->advanceSort(true);
    dashboard->advanceSort(true);
    QCOMPARE(listed(true), (QStringList{"design", "bare"}));
    // A list of one room draws no divider.
    dashboard->setDirectoryQuery("bare");
    dashboard->rebuildRows();
    QCOMPARE(dashboard->directoryModel()->count(), 1);
    QVERIFY(dashboard->directoryModel()->rows().first().last);
}

// The directory's search field as a user drives it: typed keys become the query, the clear button
// empties both, and the field keeps showing the query when it changes elsewhere afterwards.
void TestDashboard::directorySearchFieldTypesClearsAndFollowsTheQuery() {
    Fixture f;
    f.seedRoom(memberRoom("design", "channel", 0));
    View view(f, {1100, 700});
    QVERIFY(view.item);
    QVERIFY(QTest::qWaitForWindowExposed(&view.window));
    SpaceDashboard* dashboard = view.dashboard();
    dashboard->chooseDestination("channels");
    QQuickItem* field = testkit::waitForItem(&view.window, "directorySearch", 5000);
    QVERIFY(field);
    QQuickItem* clear = field->findChild<QQuickItem*>("clearSearch");
    QVERIFY(clear);
    QVERIFY(!clear->isVisible());

    testkit::typeInto(&view.window, field, "des");
    QCOMPARE(dashboard->directoryQuery(), QStringLiteral("des"));
    QVERIFY(clear->isVisible());

    testkit::click(&view.window, clear);
    QCOMPARE(field->property("text").toString(), QString());
    QCOMPARE(dashboard->directoryQuery(), QString());
    QVERIFY(!clear->isVisible());

    dashboard->setDirectoryQuery("bare");
    QCOMPARE(field->property("text").toString(), QStringLiteral("bare"));
}

void TestDashboard::subtitles_data() {
    QTest::addColumn<QJsonObject>("room");
    QTest::addColumn<QJsonObject>("message"); // empty: none
    QTest::addColumn<QString>("expected");
    QJsonObject channel = memberRoom("r", "channel", 0);
    QJsonObject topical = channel;
    topical.insert("topic", "  Launch plans \n");
    QJsonObject closed = channel;
    closed.insert("visibility", "private");
    QJsonObject one = channel;
    one.insert("member_count", 1);
    QJsonObject group = memberRoom("r", "group", 0);
    QJsonObject lines = messageAt("m", "r", 1, "2026-01-02T10:00:00Z", "  first\nsecond\n\nthird  ");
    QJsonObject fileOnly = messageAt("m", "r", 1, "2026-01-02T10:00:00Z", " \n ");
    fileOnly.insert("attachments", QJsonArray{QJsonObject{{"id", "f"},
                                                          {"room_id", "r"},
                                                          {"filename", "a.png"},
                                                          {"mime_type", "image/png"},
                                                          {"byte_size", 3},
                                                          {"status", "ready"},
                                                          {"created_at", "2026-01-02T10:00:00Z"}}});
    QJsonObject blank = messageAt("m", "r", 1, "2026-01-02T10:00:00Z", "   ");
    QTest::newRow("message on one line") << topical << lines << "first second  third";
    QTest::newRow("file only") << topical << fileOnly << "Shared a file";
    QTest::newRow("blank message, then the topic") << topical << blank << "Launch plans";
    QTest::newRow("group conversation") << group << QJsonObject{} << "Direct conversation";
    QTest::newRow("private room") << closed << QJsonObject{} << "Private room";
    QTest::newRow("no member count") << channel << QJsonObject{} << "0 members";
    QTest::newRow("one member") << one << QJsonObject{} << "1 members";
}

void TestDashboard::subtitles() {
    QFETCH(QJsonObject, room);
    QFETCH(QJsonObject, message);
    QFETCH(QString, expected);
    Fixture f;
    const Room stored = f.seedRoom(room);
    if (!message.isEmpty()) {
        f.store->mergeMessage(record<Message>(message));
    }
    QCOMPARE(f.dashboard->subtitle(stored), expected);
    f.dashboard->rebuildRows();
    const RoomRow* row =
        rowOf(stored.kind == "channel" ? f.dashboard->roomsModel() : f.dashboard->directsModel(), "r");
    QVERIFY(row);
    QCOMPARE(row->subtitle, expected);
    QCOMPARE(row->timeText.isEmpty(), message.isEmpty());
    QCOMPARE(row->isChannel, stored.kind == "channel");
}

void TestDashboard::unreadTotalAndHeaderTexts() {
    Fixture f;
    SpaceDashboard& dashboard = *f.dashboard;
    QCOMPARE(dashboard.spaceName(), QStringLiteral("Test Space"));
    QCOMPARE(dashboard.spaceAddress(), QStringLiteral("testspace"));
    QCOMPARE(dashboard.homeSubtitle(), QStringLiteral("Your conversations in Test Space"));
    QCOMPARE(dashboard.profileName(), QStringLiteral("Ada Lovelace"));
    QCOMPARE(dashboard.profileHandle(), QStringLiteral("@u-ada"));
    f.seedRoom(withUnread(memberRoom("a", "channel", 0), 3, 5));
    QCOMPARE(dashboard.unreadTotal(), 5);
    QCOMPARE(dashboard.unreadValue(), QStringLiteral("5 messages"));
    f.seedRoom(withUnread(memberRoom("m", "channel", 0, false, true), 7, 7));
    f.seedRoom(memberRoom("none", "channel", 0));
    QCOMPARE(dashboard.unreadTotal(), 5);
    f.store->upsertRooms({record<Room>(withUnread(memberRoom("a", "channel", 0), 1))}, std::nullopt, false);
    QCOMPARE(dashboard.unreadValue(), QStringLiteral("1 message"));
    // An account without a display name and before its user loads.
    f.accounts->setUser(std::nullopt);
    f.accounts->setAccount(storedAccount("u-bea", f.space.baseUrl(), std::nullopt));
    QCOMPARE(dashboard.spaceName(), QStringLiteral("testspace"));
    QCOMPARE(dashboard.homeSubtitle(), QStringLiteral("Your conversations in testspace"));
    QCOMPARE(dashboard.profileName(), QStringLiteral("bea"));
    QCOMPARE(dashboard.profileHandle(), QStringLiteral("@bea"));
    f.accounts->setAccount(std::nullopt);
    QCOMPARE(dashboard.spaceName(), QStringLiteral("pallix"));
    QCOMPARE(dashboard.spaceAddress(), QStringLiteral("Your Space"));
    QCOMPARE(dashboard.profileName(), QStringLiteral("Your profile"));
    QCOMPARE(dashboard.profileHandle(), QStringLiteral("@account"));
    QCOMPARE(dashboard.homeSubtitle(), QStringLiteral("Your conversations in this Space"));
    QVERIFY(!dashboard.canSignOut());
}

QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
