// The content panel against a test Space: loads that never overlap and never lose a request, the
// load key, the 60 s refresh on the manual clock, which failures clear the content, and removal.

#include "ContentFixture.h"

#include "support/Async.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace contenttest;

// Each test builds its own Fixture, with a panel, a test Space and a manual clock, so nothing
// carries over from one test to the next. A test sets or scripts what the Space answers, drives
// the panel by showing, loading, refreshing or removing, and then compares the panel's state with
// the requests the Space received. Loads and removals finish later, so the event loop has to run,
// through testkit::run, waitUntil or waitIdle, before their result is read. The count of content
// requests is the main measure, since it exposes a missing load as well as a needless one.
class PanelTest : public QObject {
    Q_OBJECT
private slots:
    void loadsWhenShownAndReportsRights() {
        Fixture f;
        f.setContent({link("l1", "Handbook", "https://example.com/handbook")}, {});
        // Before the first load the panel answers with the cautious values: not loaded, no rights,
        // an empty list.
        QVERIFY(!f.panel->loaded());
        QVERIFY(!f.panel->canManageCurrentTab());
        QVERIFY(f.panel->currentListIsEmpty());
        QCOMPARE(f.contentLoads(), 0); // nothing before it is shown
        f.open();
        QCOMPARE(f.contentLoads(), 1);
        QCOMPARE(f.linkTitles(), QStringList{"Handbook"});
        QCOMPARE(f.panel->links()->count(), 1);
        // The load key is the account, a colon and the content revision, here 1. A change in
        // either part makes a new key and so a new load.
        QCOMPARE(f.panel->loadKey(), QStringLiteral("u-ada@testspace:1"));
        QCOMPARE(f.panel->roomTitle(), QStringLiteral("#ops"));
        QCOMPARE(f.space.requests().last().bearerToken(), QStringLiteral("token-ada"));
    }

    // The widget right has three states, so it travels as an int: -1 leaves the key out, 0 sends
    // false, 1 sends true. With the key absent the Widgets tab follows can_manage; with it present
    // the key alone decides that tab, in both directions, as rows two and three show.
    void rightsPerTab_data() {
        QTest::addColumn<bool>("canManage");
        QTest::addColumn<int>("canManageWidgets"); // -1 absent
        QTest::addColumn<bool>("links");
        QTest::addColumn<bool>("widgets");
        QTest::newRow("manage, no widget key") << true << -1 << true << true;
        QTest::newRow("manage, widgets false") << true << 0 << true << false;
        QTest::newRow("widgets only") << false << 1 << false << true;
        QTest::newRow("nothing") << false << -1 << false << false;
    }
    void rightsPerTab() {
        QFETCH(bool, canManage);
        QFETCH(int, canManageWidgets);
        QFETCH(bool, links);
        QFETCH(bool, widgets);
        Fixture f;
        f.setContent({}, {}, canManage,
                     canManageWidgets < 0 ? std::nullopt : std::optional<bool>(canManageWidgets));
        f.open();
        QCOMPARE(f.panel->canManageCurrentTab(), links);
        // Rights are read for the tab in front, so the same single reply has to give a different
        // answer once the tab changes.
        f.panel->setTab(QStringLiteral("Widgets"));
        QCOMPARE(f.panel->canManageCurrentTab(), widgets);
        QCOMPARE(f.contentLoads(), 1); // a tab change loads nothing
    }

    void aLoadAskedForWhileOneRunsRunsOnceMore() {
        Fixture f;
        f.setContent({link("l1", "Old", "https://example.com")}, {});
        f.open();
        // Two more loads asked for at once: the second joins the first, which goes once more after it
        // and brings what changed in between; both callers wait for that last round.
        bool firstDone = false;
        bool secondDone = false;
        // The panel and the flag are parameters and not captures: a coroutine copies its
        // parameters into its own frame, while captures live in the lambda object and would be
        // lost if that went away before the load ended.
        const auto waitFor = [](RoomContentPanel* panel, bool* done) -> QCoro::Task<void> {
            co_await panel->load();
            *done = true;
        };
        detach(waitFor(f.panel.get(), &firstDone));
        f.setContent({link("l1", "New", "https://example.com")}, {});
        detach(waitFor(f.panel.get(), &secondDone));
        // Both calls have already begun here, without a turn of the event loop, because a QCoro
        // task runs at once up to its first suspension.
        QVERIFY(f.panel->loading());
        testkit::waitUntil([&] { return firstDone && secondDone; });
        // One load from opening, one for the first caller and one follow-up round for the second
        // make 3. A fourth would mean overlapping loads, and only 2 would mean the second request
        // was lost.
        QCOMPARE(f.contentLoads(), 3);
        QCOMPARE(f.linkTitles(), QStringList{"New"});
        QVERIFY(!f.panel->loading());
    }

    void aRemovalDuringALoadIsShownByTheReload() {
        Fixture f;
        f.setContent({link("l1", "Gone", "https://a.example"), link("l2", "Kept", "https://b.example")}, {});
        f.open();
        f.panel->refresh(); // a load in flight, sent before the removal
        QVERIFY(f.panel->loading());
        // remove() is called directly, past the confirmation. The refresh already under way may
        // still bring l1 back, so the reload after the DELETE has to run once that refresh is over
        // and have the last word.
        testkit::run(f.panel->remove(QStringLiteral("links"), QStringLiteral("l1")));
        f.waitIdle();
        QCOMPARE(f.api("DELETE", "/rooms/r1/links/l1").size(), 1);
        QCOMPARE(f.linkTitles(), QStringList{"Kept"});
    }

    void refreshesEverySixtySecondsOnItsClock() {
        Fixture f;
        f.open();
        QCOMPARE(f.contentLoads(), 1);
        // One millisecond short of the period nothing may be sent; the single millisecond below
        // completes 60 000 and sets off the refresh.
        f.clock.advance(59'999);
        QCoreApplication::processEvents();
        QCOMPARE(f.contentLoads(), 1);
        f.clock.advance(1);
        QVERIFY(testkit::waitUntil([&] { return f.contentLoads() == 2; }));
        // The load must end before the clock moves again, or the next refresh could join the
        // running one and the count would no longer tell the periods apart.
        f.waitIdle();
        f.clock.advance(60'000);
        QVERIFY(testkit::waitUntil([&] { return f.contentLoads() == 3; }));
        f.waitIdle();
        f.panel->setActive(false); // closed: no more refreshes
        // Two full periods pass, so a timer left running after closing would have come due.
        f.clock.advance(120'000);
        QCoreApplication::processEvents();
        QCOMPARE(f.contentLoads(), 3);
    }

    void aNewKeyLoadsAgainAndDropsTheOldReply() {
        Fixture f;
        f.setContent({link("l1", "Current", "https://example.com")}, {});
        // The first answer is slow and stale; the revision changes while it is out.
        f.space.scriptApi(
            "GET", "/rooms/r1/content",
            testspace::Reply::json(QJsonObject{{"links", QJsonArray{link("x", "Stale", "https://x.example")}},
                                               {"widgets", QJsonArray()},
                                               {"can_manage", true}})
                .after(400));
        // The panel is shown directly, so that the test has control while the first load is still
        // out.
        f.panel->setActive(true);
        QVERIFY(f.panel->loading());
        // The request must have reached the Space before the revision changes. Otherwise the
        // scripted slow answer could go to the load for the new key, and the test would check the
        // wrong one.
        QVERIFY(testkit::waitUntil([&] { return f.contentLoads() == 1; })); // the slow answer is on its way
        f.setRevision(2);
        QCOMPARE(f.panel->loadKey(), QStringLiteral("u-ada@testspace:2"));
        f.waitIdle();
        QCOMPARE(f.linkTitles(), QStringList{"Current"});
        // The stale answer is held back for 400 ms, so 600 ms is enough for it to arrive and, if
        // it were wrongly applied, to replace Current.
        testkit::settle(600); // the stale answer arrives meanwhile and is dropped
        QCOMPARE(f.linkTitles(), QStringList{"Current"});
        QCOMPARE(f.contentLoads(), 2);

        // A missing revision is written as -1 in the key. That differs from 2, so it counts as a
        // change and loads again.
        f.setRevision(std::nullopt);
        QCOMPARE(f.panel->loadKey(), QStringLiteral("u-ada@testspace:-1"));
        QVERIFY(testkit::waitUntil([&] { return f.contentLoads() == 3; }));
        f.waitIdle();

        // Switching the account changes the first part of the key; the new load must carry the new
        // account's token.
        f.switchTo(QStringLiteral("u-bea"));
        QVERIFY(f.panel->loadKey().startsWith(QStringLiteral("u-bea@testspace:")));
        QVERIFY(testkit::waitUntil([&] { return f.contentLoads() == 4; }));
        QCOMPARE(f.space.requests().last().bearerToken(), QStringLiteral("token-bea"));
    }

    void closingDuringALoadShowsNothingFurther() {
        Fixture f;
        f.space.scriptApi("GET", "/rooms/r1/content",
                          testspace::Reply::error(500, "boom", "Down").after(200));
        f.panel->setActive(true);
        QVERIFY(f.panel->loading());
        // Closing ends the loading state at once, without waiting for the reply. The error comes
        // 200 ms after the request, inside the 400 ms below, and must leave neither an error nor
        // content behind.
        f.panel->setActive(false);
        QVERIFY(!f.panel->loading());
        testkit::settle(400);
        QVERIFY(!f.panel->hasError());
        QVERIFY(!f.panel->loaded());
    }

    // Refusals that concern access or existence, 401, 403 and 404, drop what was shown; 402 and
    // 500 leave the last good content in place.
    void failuresClearOrKeepTheContent_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("401") << 401 << false;
        QTest::newRow("403") << 403 << false;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("402") << 402 << true;
        QTest::newRow("500") << 500 << true;
    }
    void failuresClearOrKeepTheContent() {
        QFETCH(int, status);
        QFETCH(bool, keeps);
        Fixture f;
        f.setContent({link("l1", "Handbook", "https://example.com")}, {});
        // A good load comes first, so that there is content to keep or to lose.
        f.open();
        // 401 refreshes the token once and asks again: both answers refuse.
        f.space.scriptApi(
            "GET", "/rooms/r1/content",
            testspace::Reply::error(status, "refused", "You cannot see this channel's content."),
            status == 401 ? 2 : 1);
        testkit::run(f.panel->load());
        QCOMPARE(f.panel->loaded(), keeps);
        // The Space's own message is shown in both cases, whether or not the content stays.
        QCOMPARE(f.panel->errorText(), QStringLiteral("You cannot see this channel's content."));
        QVERIFY(f.panel->hasError());
        f.space.clearScripts();
        testkit::run(f.panel->load()); // only a successful load clears the error
        QVERIFY(!f.panel->hasError());
        QVERIFY(f.panel->loaded());
    }

    // The reply has status 200 but sends can_manage as text, so decoding fails. Its lists are
    // empty, so Handbook still being there proves that no part of the reply was applied, and the
    // message is the panel's own.
    void anUndecodableReplyKeepsTheContent() {
        Fixture f;
        f.setContent({link("l1", "Handbook", "https://example.com")}, {});
        f.open();
        f.space.scriptApi("GET", "/rooms/r1/content",
                          testspace::Reply::raw(200, R"({"links":[],"widgets":[],"can_manage":"yes"})",
                                                "application/json"));
        testkit::run(f.panel->load());
        QCOMPARE(f.panel->errorText(), QStringLiteral("Could not refresh channel content."));
        QCOMPARE(f.linkTitles(), QStringList{"Handbook"});
    }

    void removalWaitsForConfirmation() {
        Fixture f;
        f.setContent({link("l1", "Handbook", "https://example.com")}, {dashboard("w1", "Builds")});
        f.open();
        // Asking only marks the item as pending; cancelling clears the mark, and no DELETE goes
        // out.
        f.panel->askToRemove(QStringLiteral("widgets"), QStringLiteral("w1"));
        QVERIFY(f.panel->isRemoving());
        f.panel->cancelRemoval();
        QVERIFY(!f.panel->isRemoving());
        QCOMPARE(f.api("DELETE", "/rooms/r1/widgets/w1").size(), 0);

        // Refused: the Space's message, the item stays, no reload.
        f.space.scriptApi("DELETE", "/rooms/r1/links/l1",
                          testspace::Reply::error(403, "forbidden", "Only managers can remove links."));
        testkit::run(f.panel->remove(QStringLiteral("links"), QStringLiteral("l1")));
        QCOMPARE(f.panel->errorText(), QStringLiteral("Only managers can remove links."));
        QCOMPARE(f.contentLoads(), 1);
        QCOMPARE(f.linkTitles(), QStringList{"Handbook"});

        f.panel->askToRemove(QStringLiteral("widgets"), QStringLiteral("w1"));
        // Confirming clears the pending mark at once, then the DELETE and the reload follow. The
        // successful reload also clears the error left by the refused removal above.
        f.panel->confirmRemoval();
        QVERIFY(!f.panel->isRemoving());
        QVERIFY(testkit::waitUntil([&] { return f.contentLoads() == 2 && !f.panel->loading(); }));
        QCOMPARE(f.api("DELETE", "/rooms/r1/widgets/w1").size(), 1);
        QVERIFY(f.panel->data()->widgets.isEmpty());
        QVERIFY(!f.panel->hasError());
    }

    void idsStayOnePathSegment() {
        Fixture f;
        f.open();
        // Put in the path as it is, the three ".." would climb over links, r1 and rooms and reach
        // another endpoint. The id has to be escaped, so that the Space sees it whole as the
        // single segment at index 6.
        testkit::run(f.panel->remove(QStringLiteral("links"), QStringLiteral("../../../auth/me/avatar")));
        QCOMPARE(f.api("DELETE", "/auth/me/avatar").size(), 0);
        const testspace::Request sent = f.space.requests().last();
        QCOMPARE(sent.method, QByteArray("DELETE"));
        QCOMPARE(sent.segments.value(6), QStringLiteral("../../../auth/me/avatar"));
    }

    void freshnessBadgesMoveOnEveryFifteenSeconds() {
        Fixture f;
        QJsonObject waiting = dashboard("w0", "Waiting", 0);
        f.setContent({}, {dashboard("w1", "Builds"), waiting});
        f.open();
        QCOMPARE(f.panel->freshness(QStringLiteral("w1")), QStringLiteral("Up to date"));
        QCOMPARE(f.panel->freshness(QStringLiteral("w0")), QStringLiteral("Waiting for data"));
        const int tick = f.panel->tick();
        // The tick counter rises by one for each 15 s step. After 300 s more w1 is overdue, while
        // w0 goes on waiting, since age does not matter to a widget without data.
        f.clock.advance(15'000);
        QCOMPARE(f.panel->tick(), tick + 1);
        f.clock.advance(300'000);
        QCOMPARE(f.panel->freshness(QStringLiteral("w1")), QStringLiteral("Update overdue"));
        QCOMPARE(f.panel->freshness(QStringLiteral("w0")), QStringLiteral("Waiting for data"));
    }

    void apiAddressOnTheClipboard() {
        Fixture f;
        f.open();
        f.panel->copyAPIAddress(QStringLiteral("w1"));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 f.space.baseUrl().toString() + QStringLiteral("/api/integrations/v1/rooms/r1/widgets/w1"));
    }
};

// The clipboard belongs to QGuiApplication, so this test needs the main function with a GUI
// application.
QTEST_MAIN(PanelTest)
#include "tst_panel.moc"
