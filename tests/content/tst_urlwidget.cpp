// The web widget's loading: only when enabled, in front and (for lazy widgets) on screen; refreshed
// on its cache interval on the manual clock; dropped when it leaves the screen or the account changes.

#include "ContentFixture.h"

#include "content/UrlWidgetModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace contenttest;

namespace {

// Lays extra over the stock web widget. QJsonObject::insert replaces a key that is already there,
// so a test names just the settings it cares about and they win over the stock ones.
QJsonObject widgetWith(const QJsonObject& extra) {
    QJsonObject widget = webWidget("w1", "Status");
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        widget.insert(it.key(), it.value());
    }
    return widget;
}

} // namespace

// Each test fills a Fixture with one widget, opens it, and ties a UrlWidgetModel to it through
// setPanel and setWidgetID. Loading is then steered by setVisible, setSceneActive or reloadWidget,
// and mostly judged from two sides: what the model shows, and how many GETs the test Space counted
// for the widget's content. Nothing is shared between tests, as fixture and model are local to
// each.
class UrlWidgetTest : public QObject {
    Q_OBJECT
private slots:
    void loadsOnlyWhenItMay() {
        Fixture f;
        f.setContent({}, {widgetWith({{"cache_seconds", 0}})});
        f.space.state().insert("widget_html", QJsonObject{{"w1", "<p>hello</p>"}});
        f.open();
        UrlWidgetModel model;
        model.setPanel(f.panel.get());
        model.setWidgetID(QStringLiteral("w1"));
        model.setSceneActive(true);
        // Gives a load that was merely queued the chance to go out, so that the count of 0 below
        // means something.
        QCoreApplication::processEvents();
        QCOMPARE(f.api("GET", "/rooms/r1/widgets/w1/content").size(), 0); // lazy and not on screen
        model.setVisible(true);
        QVERIFY(testkit::waitUntil([&] { return model.hasHtml(); }));
        QCOMPARE(*model.html(), QStringLiteral("<p>hello</p>"));
        // html() is the text as fetched, while pageHtml() carries it escaped in an attribute of
        // the frame: "<p>" becomes "&lt;p&gt;", and the closing quote follows directly.
        QVERIFY(model.pageHtml().endsWith(QStringLiteral("&lt;p&gt;hello&lt;/p&gt;\"></iframe>")));

        model.setSceneActive(false); // the app went to the back: the page goes, nothing is asked
        // Checked without waiting: the page has to be gone as soon as setSceneActive(false)
        // returns.
        QVERIFY(!model.hasHtml());
        // Hidden before coming back to the front, so that being in front is not enough by itself
        // to load the widget again.
        model.setVisible(false);
        model.setSceneActive(true);
        QCOMPARE(f.api("GET", "/rooms/r1/widgets/w1/content").size(), 1);
        model.setVisible(true);
        QVERIFY(testkit::waitUntil([&] { return model.hasHtml(); }));
        QCOMPARE(f.api("GET", "/rooms/r1/widgets/w1/content").size(), 2);
    }

    void aDisabledWidgetSendsNothing() {
        Fixture f;
        // With lazy_load off and the widget visible, "enabled" is what is left to hold the request
        // back.
        f.setContent({}, {widgetWith({{"enabled", false}, {"lazy_load", false}})});
        f.open();
        UrlWidgetModel model;
        model.setPanel(f.panel.get());
        model.setWidgetID(QStringLiteral("w1"));
        model.setVisible(true);
        testkit::settle(50);
        QVERIFY(model.disabled());
        QCOMPARE(f.api("GET", "/rooms/r1/widgets/w1/content").size(), 0);
    }

    void refreshesOnItsCacheIntervalWithoutReloadingTheSamePage() {
        Fixture f;
        f.setContent({}, {widgetWith({{"cache_seconds", 10}})});
        f.open();
        UrlWidgetModel model;
        model.setPanel(f.panel.get());
        model.setWidgetID(QStringLiteral("w1"));
        model.setVisible(true);
        QVERIFY(testkit::waitUntil([&] { return model.hasHtml(); }));
        // Made after the first page has arrived, so it counts later page changes alone.
        QSignalSpy pages(&model, &UrlWidgetModel::pageChanged);
        f.clock.advance(29'999); // 10 s asks for 30 s at least
        QCoreApplication::processEvents();
        QCOMPARE(f.api("GET", "/rooms/r1/widgets/w1/content").size(), 1);
        // Completes 29,999 + 1 = 30,000 ms, the first moment at which the refresh is due.
        f.clock.advance(1);
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/rooms/r1/widgets/w1/content").size() == 2; }));
        // The request has been counted, but its reply may still be on the way; a page change would
        // show up in this time.
        testkit::settle(50);
        QCOMPARE(pages.size(), 0); // the same page: the view keeps it

        // A reload of the panel with the same revision does not restart the widget either.
        testkit::run(f.panel->load());
        testkit::settle(50);
        QCOMPARE(f.api("GET", "/rooms/r1/widgets/w1/content").size(), 2);
    }

    void aFailureShowsTheMessageUntilReload() {
        Fixture f;
        f.setContent({}, {widgetWith({})});
        f.open();
        // A scripted reply serves one request. The first load gets this error, the second the
        // reply scripted below, and the third, with nothing scripted, the Space's usual page.
        f.space.scriptApi(
            "GET", "/rooms/r1/widgets/w1/content",
            testspace::Reply::error(502, "upstream", "The widget's page could not be fetched."));
        UrlWidgetModel model;
        model.setPanel(f.panel.get());
        model.setWidgetID(QStringLiteral("w1"));
        model.setVisible(true);
        QVERIFY(testkit::waitUntil([&] { return model.hasError(); }));
        QCOMPARE(model.errorText(), QStringLiteral("The widget's page could not be fetched."));
        f.space.scriptApi("GET", "/rooms/r1/widgets/w1/content",
                          testspace::Reply::json(QJsonObject{{"html", "<p>"}}));
        // Reloading clears the old error at once, as the check after the next reload shows, so the
        // wait below sees the new failure and not this one.
        model.reloadWidget();
        QVERIFY(testkit::waitUntil([&] { return model.hasError(); }));
        QCOMPARE(model.errorText(),
                 QStringLiteral("Could not load widget.")); // no fetched_at: does not decode
        model.reloadWidget();
        QVERIFY(!model.hasError());
        QVERIFY(testkit::waitUntil([&] { return model.hasHtml(); }));
    }

    void aReplyForAnotherAccountIsDropped() {
        Fixture f;
        f.setContent({}, {widgetWith({})});
        f.open();
        f.space.scriptApi(
            "GET", "/rooms/r1/widgets/w1/content",
            testspace::Reply::json(QJsonObject{{"html", "<p>old</p>"}, {"fetched_at", "x"}}).after(300));
        UrlWidgetModel model;
        model.setPanel(f.panel.get());
        model.setWidgetID(QStringLiteral("w1"));
        model.setVisible(true);
        // The request has to be out before the account changes; otherwise there would be no late
        // reply to drop.
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/rooms/r1/widgets/w1/content").size() == 1; }));
        f.switchTo(QStringLiteral("u-bea"));
        QVERIFY(testkit::waitUntil([&] { return model.hasHtml(); }));
        // Longer than the 300 ms the old reply is held back, so it has had its chance to overwrite
        // the new account's page.
        testkit::settle(400);
        QVERIFY(model.html() != QStringLiteral("<p>old</p>"));
    }

    void sizes() {
        Fixture f;
        f.setContent({}, {widgetWith({{"aspect_ratio", "4:3"}, {"max_width", 400}})});
        f.open();
        UrlWidgetModel model;
        model.setPanel(f.panel.get());
        model.setWidgetID(QStringLiteral("w1"));
        // The 700 on offer is cut to max_width 400, and 4:3 then gives 400 * 3 / 4 = 300 for the
        // height.
        model.setAvailableWidth(700);
        QCOMPARE(model.frameWidth(), 400.0);
        QCOMPARE(model.frameHeight(), 300.0);
    }
};

QTEST_GUILESS_MAIN(UrlWidgetTest)
#include "tst_urlwidget.moc"
