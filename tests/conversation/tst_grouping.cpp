// Timestamps as the user reads them, and how a message list is cut into cards, days and the
// unread part. Runs in a fixed zone east of UTC so that "the user's day" differs from UTC's.
#include "common/DateFormats.h"
#include "conversation/Grouping.h"
#include "model/Timestamp.h"

#include <QTest>

#include <ctime>

using namespace pallix;

namespace {

// Fills room, sender and time only. parent_id, deleted_at and sender_override keep their defaults,
// so a test that sets one of them knows that this field alone changed the outcome.
Message msg(const QString& id, qint64 sequence, const QString& sender, const QString& createdAt) {
    Message m;
    m.id = id;
    m.room_id = "r1";
    m.room_sequence = sequence;
    m.sender.id = sender;
    m.sender.display_name = sender.toUpper();
    m.created_at = createdAt;
    return m;
}

// One letter per row: D day divider, U unread separator, [ starts, ] ends, - neither.
QString shape(const QList<MessageRowDecorations>& rows) {
    QStringList out;
    for (const auto& row : rows) {
        QString cell;
        // Only the presence of the divider is recorded here; its text is checked separately in
        // rows(). The order D, U, brackets is fixed, so a first row that opens both a day and a
        // longer group reads "D[-" and a row that is a group by itself reads "[]".
        if (row.dayDivider)
            cell += u'D';
        if (row.showsUnreadSeparator)
            cell += u'U';
        cell += row.startsGroup ? u'[' : u'-';
        cell += row.endsGroup ? u']' : u'-';
        out.append(cell);
    }
    return out.join(u' ');
}

} // namespace

// Qt Test runs the private slots in order, initTestCase first. A slot with a matching _data
// function runs once per row of that table and reads its columns with QFETCH, so column names and
// types must agree in both places.
class TestGrouping : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The zone has to be in place before any local time is worked out; tzset() makes the C
        // library read TZ again. On the March dates used below Berlin is one hour ahead of UTC.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // Fixes the locale that a default-constructed QLocale gets, so expected texts such as
        // "11.03.26" do not depend on the machine running the test.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("epochMs"); // -1: does not parse
        // The expected value is built from date and time parts, not from text, so it does not lean
        // on the parser under test.
        const qint64 base = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("milliseconds Z") << "2026-03-10T12:00:00.250Z" << base + 250;
        QTest::newRow("whole seconds Z") << "2026-03-10T12:00:00Z" << base;
        // 14:00 at two hours ahead of UTC is 12:00 UTC, the same instant as the row before.
        QTest::newRow("offset") << "2026-03-10T14:00:00+02:00" << base;
        // The next rows look like dates but are refused: the T separator, the time and a zone are
        // all required. Without a zone the text would not name one instant.
        QTest::newRow("space for T") << "2026-03-10 12:00:00Z" << qint64(-1);
        QTest::newRow("no zone") << "2026-03-10T12:00:00" << qint64(-1);
        QTest::newRow("date alone") << "2026-03-10" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void parsing() {
        QFETCH(QString, text);
        QFETCH(qint64, epochMs);
        const auto parsed = parseServerTimestamp(text);
        // A failed parse is mapped to -1 so that both outcomes fit one column. No row may
        // therefore expect the instant one millisecond before the epoch.
        QCOMPARE(parsed ? parsed->toMSecsSinceEpoch() : qint64(-1), epochMs);
    }

    void formats() {
        // 23:30 UTC is already the next day in Berlin.
        QCOMPARE(formatShortDate("2026-03-10T23:30:00Z"), QString("11.03.26"));
        // Text that does not parse gives an empty string, not the raw text; dayDividerLabel below
        // does the opposite.
        QCOMPARE(formatShortDate("nope"), QString());
        QCOMPARE(formatTimeOfDay("2026-03-10T12:05:00Z"), QString("13:05"));
        QCOMPARE(formatTimeOfDay("nope"), QString());

        const QDateTime now(QDate(2026, 3, 10), QTime(15, 0), Qt::UTC);
        // now is 16:00 in Berlin, so a minute earlier is still the same local day and the time of
        // day alone is enough.
        const QString minuteAgo = formatServerTimestamp(now.addSecs(-60));
        QCOMPARE(formatMessageTimestamp(minuteAgo, now), formatTimeOfDay(minuteAgo));
        const QString yesterday = formatServerTimestamp(now.addDays(-1));
        const QString older = formatMessageTimestamp(yesterday, now);
        // For another day the text must hold the time and something more. The exact wording is
        // left open, and the failing text is printed.
        QVERIFY2(older.contains(formatTimeOfDay(yesterday)) &&
                     older.size() > formatTimeOfDay(yesterday).size(),
                 qPrintable(older));
        QCOMPARE(formatMessageTimestamp("garbage", now), QString());

        QCOMPARE(dayDividerLabel(std::nullopt), QString("\u2014"));
        // Text that cannot be parsed is shown as it came, while a missing date becomes a dash.
        QCOMPARE(dayDividerLabel(QString("not a date")), QString("not a date"));
        QVERIFY(dayDividerLabel(QString("2026-03-10T12:00:00Z")).contains("2026"));

        QCOMPARE(formatRelativeTime("garbage", now), std::nullopt);
        const auto hoursAgo = formatRelativeTime(formatServerTimestamp(now.addSecs(-3 * 3600)), now);
        QVERIFY(hoursAgo && hoursAgo->contains(u'3'));
        // Two days ahead and two days back must read differently, so the direction may not be lost
        // by taking the absolute distance.
        QVERIFY(formatRelativeTime(formatServerTimestamp(now.addDays(2)), now) !=
                formatRelativeTime(formatServerTimestamp(now.addDays(-2)), now));
        QVERIFY(!formatByteCount(0).isEmpty());
    }

    void newGroup_data() {
        QTest::addColumn<Message>("previous");
        QTest::addColumn<Message>("current");
        QTest::addColumn<bool>("starts");
        const Message a = msg("a", 1, "u1", "2026-03-10T10:00:00Z");
        // Builds the second message of a pair. Only time and sender vary, so each row below
        // isolates one reason to join or split.
        const auto after = [&](const QString& at, const QString& sender = "u1") {
            return msg("b", 2, sender, at);
        };
        // The limit is inclusive: 10:00:00 to 10:05:00 is 300 s and still joins, one second more
        // does not.
        QTest::newRow("300 s joins") << a << after("2026-03-10T10:05:00Z") << false;
        QTest::newRow("301 s splits") << a << after("2026-03-10T10:05:01Z") << true;
        QTest::newRow("same instant joins") << a << after("2026-03-10T10:00:00Z") << false;
        // A message one second older than its predecessor splits even though the distance is tiny,
        // so the gap must be compared with its sign.
        QTest::newRow("earlier splits") << a << after("2026-03-10T09:59:59Z") << true;
        QTest::newRow("other sender") << a << after("2026-03-10T10:00:10Z", "u2") << true;
        Message overridden = after("2026-03-10T10:00:10Z");
        overridden.sender_override = "Hook";
        QTest::newRow("override on one side") << a << overridden << true;
        Message reply = after("2026-03-10T10:00:10Z");
        reply.parent_id = "root";
        QTest::newRow("other thread") << a << reply << true;
        Message deleted = after("2026-03-10T10:00:10Z");
        deleted.deleted_at = "2026-03-10T10:01:00Z";
        QTest::newRow("deleted after") << a << deleted << true;
        // The same pair the other way round: a deleted message neither joins the card before it
        // nor lets the next one join.
        QTest::newRow("deleted before") << deleted << a << true;
        // 22:59:50 and 23:00:05 UTC are 23:59:50 and 00:00:05 in Berlin.
        QTest::newRow("local midnight")
            << msg("a", 1, "u1", "2026-03-10T22:59:50Z") << after("2026-03-10T23:00:05Z") << true;
        // These are 00:59:50 and 01:00:05 in Berlin, 15 s apart on one local day.
        QTest::newRow("UTC midnight is no boundary here")
            << msg("a", 1, "u1", "2026-03-10T23:59:50Z") << after("2026-03-11T00:00:05Z") << false;
        // Equal text counts as the same day in sameDay(), but no gap can be measured between the
        // two, so the messages still split.
        QTest::newRow("same unparsable text") << msg("a", 1, "u1", "soon") << after("soon") << true;
    }
    void newGroup() {
        QFETCH(Message, previous);
        QFETCH(Message, current);
        QFETCH(bool, starts);
        QCOMPARE(startsNewGroup(current, &previous), starts);
        // A null previous stands for the start of the list, where a group begins whatever the
        // message holds.
        QVERIFY(startsNewGroup(current, nullptr));
    }

    void sameDay() {
        // When the text does not parse, days are compared as plain strings.
        QVERIFY(isSameDay("soon", QString("soon")));
        QVERIFY(!isSameDay("soon", QString("later")));
        QVERIFY(!isSameDay("2026-03-10T10:00:00Z", std::nullopt));
        QVERIFY(isSameDay("2026-03-10T10:00:00Z", QString("2026-03-10T12:00:00+02:00")));
    }

    void rows_data() {
        QTest::addColumn<QList<Message>>("messages");
        QTest::addColumn<qint64>("marker"); // 0: none
        QTest::addColumn<QString>("expected");
        // Two messages from u1, then two from u2, a minute apart, and a fifth from u2 on the next
        // day. Without a marker that makes three groups and two day dividers.
        const QList<Message> day{
            msg("1", 1, "u1", "2026-03-10T10:00:00Z"), msg("2", 2, "u1", "2026-03-10T10:01:00Z"),
            msg("3", 3, "u2", "2026-03-10T10:02:00Z"), msg("4", 4, "u2", "2026-03-10T10:03:00Z"),
            msg("5", 5, "u2", "2026-03-11T09:00:00Z")};
        QTest::newRow("no marker") << day << qint64(0) << "D[- -] [- -] D[]";
        // Message 2 would join message 1, but the separator is drawn between them, so the first
        // card must close above it and a new one open below.
        QTest::newRow("marker inside a group cuts it") << day << qint64(2) << "D[] U[] [- -] D[]";
        QTest::newRow("marker at the first row") << day << qint64(1) << "DU[- -] [- -] D[]";
        QTest::newRow("marker past every row") << day << qint64(99) << "D[- -] [- -] D[]";
        QTest::newRow("marker on a group start") << day << qint64(3) << "D[- -] U[- -] D[]";
        // The two "soon" rows share one divider yet stand in separate cards; "later" differs as
        // text and so opens another day.
        QList<Message> unparsable{msg("1", 1, "u1", "soon"), msg("2", 2, "u1", "soon"),
                                  msg("3", 3, "u1", "later")};
        QTest::newRow("unparsable dates") << unparsable << qint64(0) << "D[] [] D[]";
        QList<Message> withDeleted = day.mid(0, 3);
        // Message 1 closes early because its successor is deleted, although sender and time would
        // let them join.
        withDeleted[1].deleted_at = "2026-03-10T11:00:00Z";
        QTest::newRow("deleted stands alone") << withDeleted << qint64(0) << "D[] [] []";
    }
    void rows() {
        QFETCH(QList<Message>, messages);
        QFETCH(qint64, marker);
        QFETCH(QString, expected);
        // Zero can stand for no marker because the sequences in the table start at 1.
        const auto rows = messageRowDecorations(messages, marker ? std::make_optional(marker) : std::nullopt);
        QCOMPARE(shape(rows), expected);
        // Every seam closes on both sides.
        for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
            QCOMPARE(rows[i].endsGroup, rows[i + 1].startsGroup);
        }
        // The divider carries the raw created_at text, not a formatted label. value(0) returns a
        // default row for an empty list, so this line would not read out of bounds there.
        QCOMPARE(rows.value(0).dayDivider,
                 messages.isEmpty() ? std::nullopt : std::make_optional(messages[0].created_at));
    }

    void threadRows() {
        const QList<Message> replies{msg("1", 1, "u1", "2026-03-09T10:00:00Z"),
                                     msg("2", 2, "u1", "2026-03-10T10:00:00Z"),
                                     msg("3", 3, "u1", "2026-03-10T10:01:00Z")};
        // Unlike the message list, the first reply gets no day divider; one appears only where the
        // day changes between replies.
        QCOMPARE(shape(threadReplyDecorations(replies)), QString("[] D[- -]"));
    }

    void outline_data() {
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<QPointF>("first");
        QTest::addColumn<QPointF>("last");
        // For a 100 by 40 slice the sides sit half a unit inside, from 0.5 to 99.5, hence the
        // width of 99. An open edge is not inset, so it reaches 0 or 40 and meets the neighbouring
        // slice without a gap.
        QTest::newRow("sides only") << false << false << QRectF(0.5, 0, 99, 40) << QPointF(0.5, 40)
                                    << QPointF(99.5, 40);
        // With an open bottom the path runs up the left side, across the top and down the right,
        // so it starts and ends at y = 40.
        QTest::newRow("top") << true << false << QRectF(0.5, 0.5, 99, 39.5) << QPointF(0.5, 40)
                             << QPointF(99.5, 40);
        // With a closed bottom the path returns to where it began, at the upper end of the lower
        // left corner: 39.5 less a corner of 10 gives 29.5.
        QTest::newRow("bottom") << false << true << QRectF(0.5, 0, 99, 39.5) << QPointF(0.5, 29.5)
                                << QPointF(0.5, 29.5);
        QTest::newRow("whole card") << true << true << QRectF(0.5, 0.5, 99, 39) << QPointF(0.5, 29.5)
                                    << QPointF(0.5, 29.5);
    }
    void outline() {
        QFETCH(bool, starts);
        QFETCH(bool, ends);
        QFETCH(QRectF, bounds);
        QFETCH(QPointF, first);
        QFETCH(QPointF, last);
        const QPainterPath path = conversationCardOutline(QRectF(0, 0, 100, 40), starts, ends);
        // This rectangle includes the control points of curves, so the corners may not reach
        // beyond the card's edges either.
        QCOMPARE(path.controlPointRect(), bounds);
        const QPainterPath::Element begin = path.elementAt(0);
        const QPainterPath::Element end = path.elementAt(path.elementCount() - 1);
        QCOMPARE(QPointF(begin.x, begin.y), first);
        QCOMPARE(QPointF(end.x, end.y), last);
        // The top is left open (a move, not a line) when the slice does not start its group.
        int moves = 0;
        for (int i = 0; i < path.elementCount(); ++i) {
            moves += path.elementAt(i).isMoveTo() ? 1 : 0;
        }
        QCOMPARE(moves, starts ? 1 : 2);
    }
};

// Runs without a GUI application, so no display is needed; QPainterPath only does geometry here.
QTEST_GUILESS_MAIN(TestGrouping)
#include "tst_grouping.moc"
