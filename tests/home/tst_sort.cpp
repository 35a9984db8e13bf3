// Room list orders: titles by locale collation, latest activity, and their tie-breaks.
#include "HomeFixture.h"

#include "home/RoomListSort.h"

#include <QTest>

using namespace pallix;
using namespace hometest;

namespace sorttest {
// One room as a test row describes it. The stamp stays text, so rows can also hold times that do
// not parse.
struct Spec {
    QString id;
    QString title;
    QString stamp;
};
} // namespace sorttest
using sorttest::Spec;
// QTest keeps column values as variants, so a QList<Spec> column needs Spec to be a known
// metatype.
Q_DECLARE_METATYPE(Spec)

namespace {

// Builds the rooms in the order of the specs and fills byID on the way. The rooms themselves get
// neither title nor time, so a sort can learn these only through its callbacks, which look them up
// by id. Ids must be unique within a row, since a later spec replaces an earlier one in the hash.
QList<Room> roomsOf(const QList<Spec>& specs, QHash<QString, Spec>& byID) {
    QList<Room> rooms;
    for (const Spec& spec : specs) {
        Room room;
        room.id = spec.id;
        room.kind = QStringLiteral("channel");
        rooms << room;
        byID.insert(spec.id, spec);
    }
    return rooms;
}

QStringList idsOf(const QList<Room>& rooms) {
    QStringList ids;
    for (const Room& room : rooms) {
        ids << room.id;
    }
    return ids;
}

} // namespace

class TestSort : public QObject {
    Q_OBJECT
private slots:
    // Pins the default locale, so code that reads it behaves the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void labels();
    void orders_data();
    void orders();
    void timestampsParseOnceAndOnlyForNewest();
    void internetDates_data();
    void internetDates();
    void latestActivityComesFromTheNewerOfStoreAndPreview();
};

void TestSort::labels() {
    // The three escaped bytes are an en dash in UTF-8, so the label takes five bytes: one for each
    // letter and three for the dash.
    QCOMPARE(toRaw(RoomListSort::ascending).toUtf8(), QByteArray("A\xE2\x80\x93Z"));
    QCOMPARE(toRaw(RoomListSort::descending).toUtf8().size(), 5);
    for (RoomListSort sort : {RoomListSort::newest, RoomListSort::ascending, RoomListSort::descending}) {
        QCOMPARE(roomListSortFromRaw(toRaw(sort)), sort);
    }
    // Parsing is exact: a plain hyphen in place of the en dash is refused, and so is "newest" in
    // lower case.
    QCOMPARE(roomListSortFromRaw(QStringLiteral("A-Z")), std::nullopt);
    QCOMPARE(roomListSortFromRaw(QStringLiteral("newest")), std::nullopt);
    // Three presses come back to where they started.
    QCOMPARE(nextSort(nextSort(nextSort(RoomListSort::newest))), RoomListSort::newest);
    QCOMPARE(nextSort(RoomListSort::newest), RoomListSort::ascending);
    QCOMPARE(nextSort(RoomListSort::ascending), RoomListSort::descending);
}

void TestSort::orders_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<QList<Spec>>("rooms");
    QTest::addColumn<QStringList>("expected");
    const QString t1 = QStringLiteral("2026-01-01T10:00:00Z");
    const QString t2 = QStringLiteral("2026-01-02T10:00:00.250Z");
    const QString t3 = QStringLiteral("2026-01-03T10:00:00+02:00");
    // Relies on the three orders having the values 0 to 2. The stamp "x" does not parse, which
    // must not lose a lone room in any order.
    for (int order = 0; order < 3; ++order) {
        const QByteArray name = toRaw(RoomListSort(order)).toUtf8();
        QTest::addRow("%s empty", name.constData()) << order << QList<Spec>{} << QStringList{};
        QTest::addRow("%s one", name.constData())
            << order << QList<Spec>{{"a", "Alpha", "x"}} << QStringList{"a"};
    }
    const int newest = int(RoomListSort::newest);
    const int ascending = int(RoomListSort::ascending);
    const int descending = int(RoomListSort::descending);
    // The offset counts: 10:00+02:00 on the third is 08:00Z, still later than the stamp of the
    // second.
    QTest::newRow("newest by time, fractions and zones")
        << newest << QList<Spec>{{"a", "A", t1}, {"b", "B", t2}, {"c", "C", t3}}
        << QStringList{"c", "b", "a"};
    // "alpha" and "Alpha" tie as titles, so x comes before y by id; "Beta" follows although its
    // time is the same.
    QTest::newRow("newest ties go to the title, then the id")
        << newest << QList<Spec>{{"z", "Beta", t1}, {"y", "alpha", t1}, {"x", "Alpha", t1}}
        << QStringList{"x", "y", "z"};
    // Only c has a usable time; the empty text, the word and the time without a zone all count as
    // unparsable. Those three then follow by title: Bee, Dee, Zed.
    QTest::newRow("unparsable times go last, by title") << newest
                                                        << QList<Spec>{{"a", "Zed", ""},
                                                                       {"b", "Bee", "yesterday"},
                                                                       {"c", "Cee", t1},
                                                                       {"d", "Dee", "2026-01-05T10:00:00"}}
                                                        << QStringList{"c", "b", "d", "a"};
    // Compared character by character, "room 10" would come before "room 2"; by value the order is
    // 1, 2, 10.
    QTest::newRow("digit runs by value")
        << ascending << QList<Spec>{{"a", "room 10", t1}, {"b", "room 2", t1}, {"c", "Room 1", t1}}
        << QStringList{"c", "b", "a"};
    QTest::newRow("letter case is no difference, the id decides")
        << ascending << QList<Spec>{{"b", "design", t1}, {"a", "Design", t1}} << QStringList{"a", "b"};
    // The ids are set against the expected order: if the accent were ignored the titles would tie
    // and a would come first.
    QTest::newRow("accents count") << ascending
                                   << QList<Spec>{{"a", QStringLiteral("caf\u00e9"), t1}, {"b", "cafe", t1}}
                                   << QStringList{"b", "a"};
    QTest::newRow("Z-A reverses titles")
        << descending << QList<Spec>{{"a", "alpha", t1}, {"b", "Gamma", t1}, {"c", "beta", t1}}
        << QStringList{"b", "c", "a"};
    // Reversing the finished A-Z list would give b before a. Only the title comparison is turned
    // round; the id tie-break keeps its direction.
    QTest::newRow("Z-A keeps equal titles by ascending id")
        << descending << QList<Spec>{{"b", "Same", t1}, {"a", "same", t2}, {"c", "Other", t3}}
        << QStringList{"a", "b", "c"};
}

void TestSort::orders() {
    QFETCH(int, order);
    QFETCH(QList<Spec>, rooms);
    QFETCH(QStringList, expected);
    QHash<QString, Spec> byID;
    const QList<Room> input = roomsOf(rooms, byID);
    const QList<Room> sorted = sortRooms(
        RoomListSort(order), input, [&](const Room& room) { return byID.value(room.id).title; },
        [&](const Room& room) { return byID.value(room.id).stamp; });
    QCOMPARE(idsOf(sorted), expected);
    // roomsOf runs again to get the original order; it rewrites byID with the same entries.
    QCOMPARE(idsOf(input), idsOf(roomsOf(rooms, byID))); // the input is left as it was
}

// Counts how often the sort asks for a time. The 40 rooms get distinct stamps, with seconds padded
// to two digits: room 7 gets 10:00:07Z.
void TestSort::timestampsParseOnceAndOnlyForNewest() {
    QHash<QString, Spec> byID;
    QList<Spec> specs;
    for (int i = 0; i < 40; ++i) {
        specs << Spec{QString::number(i), QStringLiteral("Room %1").arg(i),
                      QStringLiteral("2026-01-01T10:00:%1Z").arg(i % 60, 2, 10, QChar('0'))};
    }
    const QList<Room> rooms = roomsOf(specs, byID);
    int calls = 0;
    const auto stamp = [&](const Room& room) {
        ++calls;
        return byID.value(room.id).stamp;
    };
    const auto title = [&](const Room& room) { return byID.value(room.id).title; };
    // Title order must not touch the times at all, even though the callback is passed in.
    sortRooms(RoomListSort::ascending, rooms, title, stamp);
    QCOMPARE(calls, 0);
    // 40 rooms times two readers makes 80 calls. Asking again in each comparison would take far
    // more, so the count shows that times are read once up front.
    sortRooms(RoomListSort::newest, rooms, title, stamp);
    // Times without fractions are asked for a second time, for the second reader.
    QCOMPARE(calls, 80);
}

// The flag picks one of two strict readers, and neither accepts the other's form: whole seconds
// fail with the flag set, fractions fail without it.
void TestSort::internetDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fractional");
    QTest::addColumn<qint64>("msecs"); // -1: does not parse
    QTest::newRow("plain") << "2026-01-02T03:04:05Z" << false << qint64(1767323045000);
    // 04:04:05+01:00 is 03:04:05Z, hence the same milliseconds as the row above.
    QTest::newRow("plain with an offset") << "2026-01-02T04:04:05+01:00" << false << qint64(1767323045000);
    QTest::newRow("plain reader refuses fractions") << "2026-01-02T03:04:05.5Z" << false << qint64(-1);
    QTest::newRow("fractions") << "2026-01-02T03:04:05.5Z" << true << qint64(1767323045500);
    // Digits beyond the milliseconds are lost: .123456 leaves 123.
    QTest::newRow("microseconds") << "2026-01-02T03:04:05.123456Z" << true << qint64(1767323045123);
    QTest::newRow("fraction reader needs a fraction") << "2026-01-02T03:04:05Z" << true << qint64(-1);
    QTest::newRow("no zone") << "2026-01-02T03:04:05" << false << qint64(-1);
    QTest::newRow("date only") << "2026-01-02" << false << qint64(-1);
    QTest::newRow("empty") << "" << false << qint64(-1);
}

void TestSort::internetDates() {
    QFETCH(QString, text);
    QFETCH(bool, fractional);
    QFETCH(qint64, msecs);
    const std::optional<QDateTime> parsed = parseInternetDate(text, fractional);
    // A negative value stands for "must not parse", so rows cannot describe times before 1970.
    if (msecs < 0) {
        QVERIFY(!parsed);
    } else {
        QVERIFY(parsed);
        QCOMPARE(parsed->toMSecsSinceEpoch(), msecs);
    }
}

void TestSort::latestActivityComesFromTheNewerOfStoreAndPreview() {
    Fixture f;
    const QJsonObject roomA = memberRoom("a", "channel", 9);
    const Room a = f.seedRoom(roomA);
    const Room quiet = f.seedRoom(memberRoom("quiet", "channel", 0));
    // No message is added for this room here, yet it must still have a time to sort by.
    QCOMPARE(f.dashboard->latestActivityTimestamp(quiet), QStringLiteral("2026-01-01T09:00:00Z"));
    // At this point the store's message with sequence 5 is the one that decides.
    f.store->mergeMessage(record<Message>(messageAt("m5", "a", 5, "2026-01-03T10:00:00Z")));
    QCOMPARE(f.dashboard->latestActivityTimestamp(a), QStringLiteral("2026-01-03T10:00:00Z"));
    // A preview ahead of the loaded history decides; one at the same sequence does not.
    f.space.state().insert("overview",
                           QJsonArray{hit(messageAt("m9", "a", 9, "2026-01-04T10:00:00Z"), roomA)});
    // The new preview is only in the served state until the refresh; the check after it expects
    // the dashboard to have taken it over.
    f.refresh();
    QCOMPARE(f.dashboard->latestActivityTimestamp(a), QStringLiteral("2026-01-04T10:00:00Z"));
    // Same sequence as the preview but a different id and a later time, so the result tells which
    // side won the tie: the store.
    f.store->mergeMessage(record<Message>(messageAt("m9-local", "a", 9, "2026-01-05T10:00:00Z")));
    QCOMPARE(f.dashboard->latestActivityTimestamp(a), QStringLiteral("2026-01-05T10:00:00Z"));
}

// No window is shown here, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(TestSort)
#include "tst_sort.moc"
