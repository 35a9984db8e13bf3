// The shared text and date services in a fixed locale and time zone.
#include "common/TextServices.h"

#include <QtTest>

using namespace pallix;

class TextServicesTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once before the other slots. The expected texts below depend on both
    // settings: English wording and Berlin local time, whatever the machine uses.
    void initTestCase() {
        qputenv("TZ", "Europe/Berlin");
        TextServices::setLocaleOverride(QStringLiteral("en_US"));
    }
    void cleanupTestCase() { TextServices::setLocaleOverride({}); }

    // Units are decimal, a thousand per step and not 1024: 12'000 bytes give 12 KB and
    // 2'350'000'000 give 2.35 GB. Zero and one have wordings of their own.
    void byteCounts_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "Zero KB";
        QTest::newRow("one byte") << qint64(1) << "1 byte";
        QTest::newRow("bytes") << qint64(512) << "512 bytes";
        QTest::newRow("kilobytes") << qint64(12'000) << "12 KB";
        QTest::newRow("megabytes") << qint64(1'400'000) << "1.4 MB";
        QTest::newRow("gigabytes") << qint64(2'350'000'000) << "2.35 GB";
    }
    void byteCounts() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(TextServices::formatByteCount(bytes), text);
    }

    // The largest unit that fits is used and the rest is cut off, not rounded. Five and a half
    // minutes stay "5 minutes", 26 hours are "1 day", 65 days "2 months" and 800 days "2 years".
    // An offset of zero takes the future form.
    void relativeTimes_data() {
        QTest::addColumn<qint64>("offsetSeconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("now") << qint64(0) << "in 0 seconds";
        QTest::newRow("seconds ago") << qint64(-42) << "42 seconds ago";
        QTest::newRow("minutes ago") << qint64(-5 * 60 - 30) << "5 minutes ago";
        QTest::newRow("in hours") << qint64(2 * 3600 + 59) << "in 2 hours";
        QTest::newRow("yesterday's hour") << qint64(-26 * 3600) << "1 day ago";
        QTest::newRow("weeks") << qint64(-15 * 86400) << "2 weeks ago";
        QTest::newRow("months") << qint64(-65 * 86400) << "2 months ago";
        QTest::newRow("years") << qint64(-800 * 86400) << "2 years ago";
    }
    void relativeTimes() {
        QFETCH(qint64, offsetSeconds);
        QFETCH(QString, text);
        // The reference time is passed in, so the results do not depend on when the test runs.
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
        QCOMPARE(TextServices::formatRelative(now.addSecs(offsetSeconds), now), text);
        // An invalid date gives an empty text instead of a made-up distance.
        QVERIFY(TextServices::formatRelative(QDateTime(), now).isEmpty());
    }

    void patternsUseTheLocalZoneAndAFixedLocale() {
        // 23:30 UTC is already the next day in Berlin.
        const QDateTime late(QDate(2026, 1, 31), QTime(23, 30), Qt::UTC);
        QCOMPARE(TextServices::formatPattern(late, QStringLiteral("dd.MM.yyyy HH:mm")),
                 QStringLiteral("01.02.2026 00:30"));
        QCOMPARE(TextServices::formatPattern(late, QStringLiteral("EEE, MMM d")),
                 QStringLiteral("Sun, Feb 1"));
    }

    // Each call turns one half off with Style::none to check date and time separately. 16:05 UTC
    // is 18:05 in Berlin, hence 6:05; only the start is compared, which leaves the day-period
    // marker and the space before it open.
    void dateStyles() {
        const QDateTime date(QDate(2026, 7, 4), QTime(16, 5), Qt::UTC);
        QCOMPARE(TextServices::formatDate(date, TextServices::Style::medium, TextServices::Style::none),
                 QStringLiteral("Jul 4, 2026"));
        QCOMPARE(TextServices::formatDate(date, TextServices::Style::longStyle, TextServices::Style::none),
                 QStringLiteral("July 4, 2026"));
        // Berlin keeps summer time in July.
        QVERIFY(TextServices::formatDate(date, TextServices::Style::none, TextServices::Style::shortStyle)
                    .startsWith(QStringLiteral("6:05")));
        QVERIFY(
            TextServices::formatDate(date, TextServices::Style::none, TextServices::Style::none).isEmpty());
    }

    void collationIgnoresCaseAndOrdersAccents() {
        QCOMPARE(TextServices::compareLocalized(QStringLiteral("apple"), QStringLiteral("Apple")), 0);
        // By code point É comes after Z, so this holds only if the accented letter sorts with E.
        QVERIFY(TextServices::compareLocalized(QStringLiteral("Émile"), QStringLiteral("Zoe")) < 0);
        // Only a difference is required here; which of the two numbers comes first is left open.
        QVERIFY(TextServices::compareLocalized(QStringLiteral("item 2"), QStringLiteral("item 10")) != 0);
        QVERIFY(TextServices::compareLocalized(QStringLiteral("b"), QStringLiteral("A")) > 0);
    }
};

QTEST_GUILESS_MAIN(TextServicesTest)
#include "tst_textservices.moc"
