// Replacing a dashboard list's rows: every change ends in exactly the new rows, reported as
// removes, moves, inserts and data changes that a view can follow (checked by Qt's model tester),
// so rows that stay keep their delegates; a room listed twice is told apart by its order.
#include "home/RoomRowsModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;

namespace {

// "a b* c": rooms a, b and c, b with an unread badge.
QList<RoomRow> rowsOf(const QString& list) {
    QList<RoomRow> rows;
    for (const QString& word : list.split(u' ', Qt::SkipEmptyParts)) {
        RoomRow row;
        row.kind = word.startsWith(u'#') ? QStringLiteral("heading") : QStringLiteral("room");
        row.key = QString(word).remove(u'*');
        row.title = row.key.toUpper();
        row.badge = word.endsWith(u'*') ? QStringLiteral("1") : QString();
        rows.append(row);
    }
    return rows;
}

QString listOf(const RoomRowsModel& model) {
    QStringList words;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i);
        words << at.data(RoomRowsModel::KeyRole).toString() +
                     (at.data(RoomRowsModel::BadgeRole).toString().isEmpty() ? "" : "*");
    }
    return words.join(u' ');
}

} // namespace

class RoomRowsTest : public QObject {
    Q_OBJECT

private slots:
    void endsInTheNewRowsWithoutAReset_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("built"); // rows made from scratch by the change
        QTest::newRow("same") << "a b c"
                              << "a b c" << 0;
        QTest::newRow("content only") << "a b c"
                                      << "a b* c" << 0;
        QTest::newRow("last moves to the top") << "a b c d"
                                               << "d a b c" << 0;
        QTest::newRow("top moves down") << "a b c d"
                                        << "b c d a" << 0;
        QTest::newRow("reversed") << "a b c d"
                                  << "d c b a" << 0;
        QTest::newRow("moved and changed") << "a b c"
                                           << "c* a b" << 0;
        QTest::newRow("new rows in runs") << "a b"
                                          << "x y a z b w" << 4;
        QTest::newRow("rows go") << "a b c d e"
                                 << "b d" << 0;
        QTest::newRow("everything at once") << "#h a b c d"
                                            << "#h d* x a c y" << 2;
        QTest::newRow("none left") << "a b"
                                   << "x y" << 2;
        QTest::newRow("a room listed twice") << "#f a #r a b"
                                             << "#f b #r b a" << 1;
        QTest::newRow("a second listing goes") << "#f a #r a b"
                                               << "#f #r a b" << 0;
        QTest::newRow("from empty") << ""
                                    << "a b" << 2;
        QTest::newRow("to empty") << "a b"
                                  << "" << 0;
    }
    void endsInTheNewRowsWithoutAReset() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, built);
        RoomRowsModel model;
        model.setRows(rowsOf(from));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const qint64 builtBefore = model.rowsBuilt();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Each kept row's index follows it to its new place.
        QList<QPersistentModelIndex> kept;
        for (int i = 0; i < model.rowCount(); ++i) {
            kept.append(QPersistentModelIndex(model.index(i)));
        }
        const QStringList keysBefore = listOf(model).remove(u'*').split(u' ', Qt::SkipEmptyParts);

        model.setRows(rowsOf(to));

        QCOMPARE(listOf(model), to);
        QCOMPARE(model.count(), int(rowsOf(to).size()));
        QCOMPARE(model.rowsBuilt() - builtBefore, qint64(built));
        if (!from.isEmpty() && !to.isEmpty()) {
            QCOMPARE(resets.size(), 0);
        }
        for (int i = 0; i < kept.size(); ++i) {
            if (kept[i].isValid()) {
                QCOMPARE(kept[i].data(RoomRowsModel::KeyRole).toString(), keysBefore[i]);
            }
        }
    }

    // A reordered list reports one move for the room that moved, nothing for the others.
    void aRoomWithNewActivityIsMovedAlone() {
        RoomRowsModel model;
        model.setRows(rowsOf("a b c d e f"));
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setRows(rowsOf("e* a b c d f"));
        QCOMPARE(moves.size(), 1);
        QCOMPARE(inserts.size(), 0);
        QCOMPARE(removes.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().value<QModelIndex>().row(), 0);
    }
};

QTEST_GUILESS_MAIN(RoomRowsTest)
#include "tst_roomrows.moc"
