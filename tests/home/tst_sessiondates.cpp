// Dates and times in the session's locale (LC_ALL, LC_TIME, LANG): the shared helpers, a member's
// local time on the user card and the Activity rows. The program runs once with LANG=en_US and once
// with LC_TIME=de_DE over it (see CMakeLists.txt), in the UTC zone.
#include "HomeFixture.h"

#include "../testkit/AppKit.h"
#include "ViewDriver.h"

#include "common/DateFormats.h"
#include "model/Timestamp.h"
#include "rooms/UserCardModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The page in the last test is loaded by module name from QML text, so these macros link the
// static plugins in; without them the import would not resolve.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using namespace hometest;

namespace {

// Reads the environment rather than asking QLocale, so the choice of expected texts does not rest
// on the same locale lookup the tests check. An unset variable gives an empty string and so the
// English texts.
bool german() {
    return qEnvironmentVariable("LC_TIME").startsWith(QLatin1String("de"));
}

// ICU writes a narrow no-break space before AM and PM.
QString en(const char* text) {
    // Only " PM" is replaced, which is enough while the English times expected here are in the
    // afternoon; a text with " AM" would keep its ordinary space.
    return QString::fromUtf8(text).replace(QStringLiteral(" PM"), QStringLiteral("\u202FPM"));
}

} // namespace

class SessionDatesTest : public QObject {
    Q_OBJECT
    testkit::TestApp m_app;

private slots:
    void initTestCase() {
        // The expected texts write a Z instant with unchanged hours, 14:04Z as 14:04, which holds
        // only when the local zone is UTC.
        QCOMPARE(qEnvironmentVariable("TZ"), QStringLiteral("UTC"));
        QVERIFY(m_app.start());
    }
    void cleanupTestCase() { m_app.stop(); }

    void helpersWriteTheSessionsLocale() {
        const QString instant = QStringLiteral("2026-01-07T14:04:00Z");
        // The same instant is formatted against two reference times: two days later, where the
        // date must appear, and four hours later on the same day, where the time stands alone.
        const QDateTime now(QDate(2026, 1, 9), QTime(9, 0), Qt::UTC);
        const QDateTime sameDay(QDate(2026, 1, 7), QTime(18, 0), Qt::UTC);
        if (german()) {
            QCOMPARE(formatShortDate(instant), QStringLiteral("07.01.26"));
            QCOMPARE(formatTimeOfDay(instant), QStringLiteral("14:04"));
            QCOMPARE(formatMessageTimestamp(instant, sameDay), QStringLiteral("14:04"));
            QCOMPARE(formatMessageTimestamp(instant, now), QStringLiteral("07.01.26, 14:04"));
            // The divider has a four-digit year, unlike the two-digit year of the short date
            // above.
            QCOMPARE(dayDividerLabel(instant), QStringLiteral("07.01.2026"));
        } else {
            QCOMPARE(formatShortDate(instant), QStringLiteral("1/7/26"));
            QCOMPARE(formatTimeOfDay(instant), en("2:04 PM"));
            QCOMPARE(formatMessageTimestamp(instant, sameDay), en("2:04 PM"));
            QCOMPARE(formatMessageTimestamp(instant, now), en("1/7/26, 2:04 PM"));
            QCOMPARE(dayDividerLabel(instant), QStringLiteral("Jan 7, 2026"));
        }
    }

    void memberLocalTimeIsWrittenLikeEveryOtherTime() {
        User gus;
        gus.id = QStringLiteral("u-gus");
        gus.username = QStringLiteral("gus");
        gus.timezone = QStringLiteral("Asia/Tokyo");
        // Tokyo is nine hours ahead of UTC all year, so 14:04 becomes 23:04 on the same day.
        const QDateTime now(QDate(2026, 1, 7), QTime(14, 4), Qt::UTC);
        // A missing result turns into an empty string, so the comparison fails with both texts
        // printed.
        QCOMPARE(UserCardText::localTime(gus, now).value_or(QString()),
                 german() ? QStringLiteral("23:04 \u00B7 Asia/Tokyo") : en("11:04 PM \u00B7 Asia/Tokyo"));
    }

    void activityRowsThatSpanDaysShowTheDay() {
        Fixture f;
        const QJsonObject room = memberRoom("r1");
        f.seedRoom(room);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString recent = formatServerTimestamp(now.addSecs(-60));
        // Three days back falls on another calendar day at whatever hour the test runs.
        const QString older = formatServerTimestamp(now.addDays(-3));
        f.space.state().insert(
            "activity",
            QJsonObject{{"all", QJsonArray{hit(messageAt("m2", "r1", 2, recent, "now"), room),
                                           hit(messageAt("m1", "r1", 1, older, "before"), room)}}});

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\nFeedPage {}", QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The stores go in as initial properties, so bindings that are evaluated during creation
        // already see them.
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"tab", "Activity"},
                                                   {"store", QVariant::fromValue(f.store.get())},
                                                   {"accounts", QVariant::fromValue(f.accounts.get())}})));
        QVERIFY2(page, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(900, 700);
        page->setSize(QSizeF(900, 700));
        // This sets the visual parent only; the unique_ptr still owns the page.
        page->setParentItem(window.contentItem());
        window.show();

        QList<QQuickItem*> times;
        QVERIFY(testkit::waitUntil([&] {
            times = testkit::findItems(page.get(), QStringLiteral("activityTime"));
            return times.size() == 2;
        }));
        // Sorting by scene position puts the upper row first, so the checks below do not depend on
        // the order in which the items were found.
        std::sort(times.begin(), times.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        // Today's entry: its time alone; the older one: its day and time.
        QCOMPARE(times.at(0)->property("text").toString(), formatTimeOfDay(recent));
        const QString olderText = times.at(1)->property("text").toString();
        // Both parts are looked for separately, which leaves the separator between day and time
        // open.
        QVERIFY2(olderText.contains(formatShortDate(older)) && olderText.contains(formatTimeOfDay(older)),
                 qPrintable(olderText));
        // The page goes first, while the window, the engine and the fixture's stores it was given
        // still exist. Left to scope exit, the window would be destroyed before it.
        page.reset();
    }
};

QTEST_MAIN(SessionDatesTest)
#include "tst_sessiondates.moc"
