// Bringing a keyed list model to a new list: every change ends in exactly the new rows, reported as
// removes, moves, inserts and data changes that a view can follow (checked by Qt's model tester),
// each kept row's index follows it, and neighbouring rows go as one change.
#include "support/KeyedListModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;

namespace {

// Equality covers the value as well as the key, so two items with one key can still differ: that
// is a kept row with changed data.
struct Item {
    QString key;
    int value = 0;
    friend bool operator==(const Item&, const Item&) = default;
};

class ItemModel : public KeyedListModel {
public:
    using KeyedListModel::KeyedListModel;
    // The list is flat: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_items.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Turns away invalid, foreign and out-of-range indexes before the row is used to index
        // m_items.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
            return {};
        }
        const Item& item = m_items[index.row()];
        if (role == Qt::DisplayRole) {
            return item.key;
        }
        return role == Qt::UserRole ? QVariant(item.value) : QVariant();
    }
    // Returns the number of rows inserted, not the number of insert signals: two neighbouring new
    // rows give 2 with one signal.
    qsizetype set(QList<Item> items) {
        return replaceRows(m_items, std::move(items), [](const Item& item) { return item.key; });
    }
    QList<Item> m_items;
};

// "a b2 c": items a, b and c, b with value 2 (the others 0).
QList<Item> itemsOf(const QString& list) {
    QList<Item> items;
    for (const QString& word : list.split(u' ', Qt::SkipEmptyParts)) {
        // The first character is the key and the rest the value: "b2" gives b with 2, while a bare
        // "a" has no digits and gives 0.
        items.append(Item{word.left(1), word.mid(1).toInt()});
    }
    return items;
}

QString listOf(const ItemModel& model) {
    QStringList words;
    for (int i = 0; i < model.rowCount(); ++i) {
        const int value = model.index(i).data(Qt::UserRole).toInt();
        // A value of 0 is left out, so the text matches the form itemsOf() reads and can be
        // compared with the "to" column directly.
        words << model.index(i).data().toString() + (value ? QString::number(value) : QString());
    }
    return words.join(u' ');
}

} // namespace

class KeyedListModelTest : public QObject {
    Q_OBJECT

private slots:
    void endsInTheNewListWithTheFewestChanges_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // The signals a view sees: removes, inserts, moves and data changes, each a run of rows.
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<int>("inserted");
        QTest::newRow("same") << "a b c"
                              << "a b c" << QList<int>{0, 0, 0, 0} << 0;
        QTest::newRow("neighbours change together") << "a b c d"
                                                    << "a b1 c1 d" << QList<int>{0, 0, 0, 1} << 0;
        QTest::newRow("changes apart") << "a b c d"
                                       << "a1 b c d1" << QList<int>{0, 0, 0, 2} << 0;
        QTest::newRow("a run comes in the middle") << "a d"
                                                   << "a b c d" << QList<int>{0, 1, 0, 0} << 2;
        QTest::newRow("a run goes from the middle") << "a b c d"
                                                    << "a d" << QList<int>{1, 0, 0, 0} << 0;
        // Rows 0, 2 and 4 go, and the kept b and d separate them, so they cannot be joined into
        // fewer removes.
        QTest::newRow("runs go apart") << "a b c d e"
                                       << "b d" << QList<int>{3, 0, 0, 0} << 0;
        QTest::newRow("the middle is replaced") << "a b c d"
                                                << "a x y d" << QList<int>{1, 1, 0, 0} << 2;
        QTest::newRow("last moves to the top") << "a b c d"
                                               << "d a b c" << QList<int>{0, 0, 1, 0} << 0;
        QTest::newRow("moved and changed") << "a b c"
                                           << "c1 a b" << QList<int>{0, 0, 1, 1} << 0;
        // Only one of the four rows can stay in place when the order is turned round, which leaves
        // three moves.
        QTest::newRow("reversed") << "a b c d"
                                  << "d c b a" << QList<int>{0, 0, 3, 0} << 0;
        // b goes, d moves to the top and takes value 1, and x and y come in at two separate
        // places: one remove, two inserts, one move, one change.
        QTest::newRow("everything at once") << "a b c d"
                                            << "d1 x a c y" << QList<int>{1, 2, 1, 1} << 2;
        QTest::newRow("a key twice, the second goes") << "a b a1 c"
                                                      << "a b c" << QList<int>{1, 0, 0, 0} << 0;
        // Equal keys pair up in order of appearance: the first a goes from 0 to 1 and the last
        // from 1 to 0, giving two changes and no move.
        QTest::newRow("a key twice, pairs in order") << "a b a1"
                                                     << "a1 b a" << QList<int>{0, 0, 0, 2} << 0;
        QTest::newRow("a key comes a second time") << "a b"
                                                   << "a b a" << QList<int>{0, 1, 0, 0} << 1;
        QTest::newRow("from empty") << ""
                                    << "a b" << QList<int>{0, 1, 0, 0} << 2;
        QTest::newRow("to empty") << "a b"
                                  << "" << QList<int>{1, 0, 0, 0} << 0;
    }
    void endsInTheNewListWithTheFewestChanges() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QList<int>, counts);
        QFETCH(int, inserted);
        ItemModel model;
        // Filled before the tester and the spies are attached, so the first inserts are not
        // counted.
        model.set(itemsOf(from));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<QPersistentModelIndex> kept;
        for (int i = 0; i < model.rowCount(); ++i) {
            kept.append(QPersistentModelIndex(model.index(i)));
        }
        // Entry i belongs to kept[i]. The copy is needed because set() replaces the model's own
        // list.
        const QList<Item> before = model.m_items;
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // A reset would also end in the right rows, but views would lose their selection and
        // place.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        QCOMPARE(model.set(itemsOf(to)), qsizetype(inserted));

        QCOMPARE(listOf(model), to);
        QCOMPARE(
            (QList<int>{int(removes.size()), int(inserts.size()), int(moves.size()), int(changes.size())}),
            counts);
        QCOMPARE(resets.size(), 0);
        for (int i = 0; i < kept.size(); ++i) {
            // Indexes of removed rows have become invalid and are skipped. The others must still
            // show their old key, wherever the row went.
            if (kept[i].isValid()) {
                QCOMPARE(kept[i].data().toString(), before[i].key);
            }
        }
    }

    // A row reported changed is one whose value differs, never one only moved or just inserted.
    void reportsOnlyRowsWhoseValueChanged() {
        ItemModel model;
        model.set(itemsOf("a b c"));
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.set(itemsOf("x c a2 b"));
        QCOMPARE(changes.size(), 1);
        // x is inserted at 0 and c moves to 1, so a2 ends at 2. The reported row is the one in the
        // final list, and both corners naming it means a single row.
        QCOMPARE(changes[0][0].value<QModelIndex>().row(), 2);
        QCOMPARE(changes[0][1].value<QModelIndex>().row(), 2);
    }
};

QTEST_GUILESS_MAIN(KeyedListModelTest)
#include "tst_keyedlistmodel.moc"
