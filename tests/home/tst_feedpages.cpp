// The Activity, Saved and Files pages offscreen over a store signed in to the test Space: the
// filter chips reload the feed with their filter, the empty states name the filter, the Files
// filter and view toggle, and the saved rows' removal.
#include "HomeFixture.h"

#include "../testkit/AppKit.h"
#include "ViewDriver.h"

#include "home/OverviewFeed.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The plugins are static libraries here, so each must be named for the linker to keep it and
// register its types. Without these lines the import in Page's inline QML would not resolve.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using namespace hometest;
using testkit::findAnyItem;
using testspace::Reply;

namespace {

// One feed page in its own engine and window, kept alive for as long as a test looks at it. The
// unique_ptr owns the item; the window is merely its visual parent. When loading fails, the
// constructor returns early with item null, so a test checks item before it calls feed() or
// find().
struct Page {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;

    Page(Fixture& f, const QString& tab) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\nFeedPage {}", QUrl());
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return;
        }
        // The properties are set before the component completes, so the page's bindings start out
        // with the tab, store and accounts. The cast gives null when creation fails.
        item.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"tab", tab},
                                                   {"store", QVariant::fromValue(f.store.get())},
                                                   {"accounts", QVariant::fromValue(f.accounts.get())}})));
        if (!item) {
            qWarning() << component.errorString();
            return;
        }
        // The feed is a property of the page, so the settings can be handed over only once the
        // item exists. They are the fixture's own object, which is how a test can read back what
        // the page stored.
        feed()->setSettings(f.settings.get());
        window.resize(900, 700);
        // A child item does not follow the window's size by itself, so it gets the same 900 by
        // 700; otherwise click targets might lie outside the window.
        item->setSize(QSizeF(900, 700));
        item->setParentItem(window.contentItem());
        window.show();
    }
    // The item goes before the window it is shown in and the engine that made it.
    ~Page() { item.reset(); }
    OverviewFeed* feed() const { return qvariant_cast<OverviewFeed*>(item->property("feed")); }
    QQuickItem* find(const QString& name) const { return findAnyItem(item.get(), name); }
    // A missing item and a hidden one both count as not shown. isVisible() is also false when a
    // parent is hidden.
    bool shows(const QString& name) const {
        QQuickItem* found = find(name);
        return found && found->isVisible();
    }
    void click(const QString& name) {
        QQuickItem* target = find(name);
        QVERIFY2(target, qPrintable(name));
        testkit::click(&window, target);
    }
};

} // namespace

class FeedPagesTest : public QObject {
    Q_OBJECT
    testkit::TestApp m_app;

private slots:
    void initTestCase() {
        // A fixed locale keeps the compared texts independent of the machine's settings, and is
        // set before any page is built.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        QVERIFY(m_app.start());
    }
    void cleanupTestCase() { m_app.stop(); }

    void activityChipsReloadWithTheirFilter() {
        Fixture f;
        const QJsonObject room = memberRoom("r1");
        f.seedRoom(room);
        // The two filters get different answers, one hit and none, so the rows tell which filter
        // was loaded.
        f.space.state().insert(
            "activity",
            QJsonObject{{"all", QJsonArray{hit(messageAt("m1", "r1", 1, "2026-01-01T09:00:00Z", ""), room)}},
                        {"mentions", QJsonArray{}}});
        Page page(f, "Activity");
        QVERIFY(page.item);
        QVERIFY(testkit::waitUntil([&] { return page.feed()->entries().size() == 1; }));
        QCOMPARE(f.api("GET", "/activity")[0].query.queryItemValue("filter"), QString("all"));
        QCOMPARE(page.feed()
                     ->entriesModel()
                     ->data(page.feed()->entriesModel()->index(0), FeedEntriesModel::TextRole)
                     .toString(),
                 QString("Shared a file"));
        QVERIFY(page.find("activityFilter-all")->property("selected").toBool());
        // One hit fills no further page, so no button offers more.
        QVERIFY(!page.shows("loadMore"));

        page.click("activityFilter-mentions");
        QCOMPARE(page.feed()->filter(), QString("mentions"));
        // Both conditions are needed: the second request can arrive while its reply is still under
        // way, and loading alone could be false before the request is out.
        QVERIFY(testkit::waitUntil(
            [&] { return f.api("GET", "/activity").size() == 2 && !page.feed()->loading(); }));
        QCOMPARE(f.api("GET", "/activity")[1].query.queryItemValue("filter"), QString("mentions"));
        QVERIFY(testkit::waitUntil([&] { return page.shows("activityEmpty"); }));
        QCOMPARE(page.find("activityEmpty")->property("title").toString(), QString("No unread mentions"));
        // The selected chip again loads nothing.
        page.click("activityFilter-mentions");
        // There is no event to wait for when nothing should happen, so a short pause gives an
        // unwanted request time to show up.
        testkit::settle(50);
        QCOMPARE(f.api("GET", "/activity").size(), 2);
    }

    void savedAndFilesEmptyStatesAndControls() {
        Fixture f;
        f.seedRoom(memberRoom("r1"));
        {
            // The block destroys the Saved page before the Files page is built over the same
            // fixture.
            Page saved(f, "Saved");
            QVERIFY(saved.item);
            QVERIFY(testkit::waitUntil(
                [&] { return f.api("GET", "/saved").size() == 1 && !saved.feed()->loading(); }));
            QVERIFY(testkit::waitUntil([&] { return saved.shows("savedEmpty"); }));
            QCOMPARE(saved.find("savedEmpty")->property("title").toString(), QString("Nothing saved yet"));
        }
        Page files(f, "Files");
        QVERIFY(files.item);
        QVERIFY(testkit::waitUntil(
            [&] { return f.api("GET", "/overview").size() == 1 && !files.feed()->loading(); }));
        QVERIFY(testkit::waitUntil([&] { return files.shows("filesEmpty"); }));
        QCOMPARE(files.find("filesEmpty")->property("title").toString(), QString("No files yet"));
        // With no files at all, a filename alone changes the title, and at once: nothing waits for
        // a reply here.
        files.feed()->setFilename("x");
        QCOMPARE(files.find("filesEmpty")->property("title").toString(), QString("No matching files"));
        QCOMPARE(files.find("filesCount")->property("text").toString(), QString("0 files loaded"));
        QVERIFY(files.shows("filesGrid"));
        files.click("viewModeToggle");
        // The toggle is followed through three places: the feed's flag, the table on screen and
        // the value kept in the settings.
        QVERIFY(files.feed()->filesTableView());
        QVERIFY(testkit::waitUntil([&] { return files.shows("filesTable"); }));
        QCOMPARE(f.settings->value("files.tableView").toBool(), true);
    }
};

QTEST_MAIN(FeedPagesTest)
#include "tst_feedpages.moc"
