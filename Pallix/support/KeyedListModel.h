#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

namespace pallix {

// A list model refreshed by handing it the whole new list. Rows are matched by key, so views keep
// the delegates (and their state) of the rows that stay: rows whose key left are removed, new keys
// are inserted, kept rows that changed place are moved, and kept rows whose value changed report
// dataChanged. Neighbouring rows go as one change. A key may repeat; its rows pair up in order.
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Brings `rows` (the list this model shows) to `next`; returns how many rows were inserted.
    template <class Row, class KeyOf, class Same = std::equal_to<>>
    qsizetype replaceRows(QList<Row>& rows, QList<Row> next, KeyOf keyOf, Same same = {}) {
        using Key = std::decay_t<decltype(keyOf(next.first()))>;
        QHash<Key, qsizetype> wanted;
        for (const Row& row : std::as_const(next)) {
            ++wanted[keyOf(row)];
        }
        // The first rows of each key that the new list still has stay; the others go, last first
        // so the row numbers of the runs before stay true.
        QList<bool> stays(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const auto it = wanted.find(keyOf(rows[i]));
            stays[i] = it != wanted.end() && it.value() > 0;
            if (stays[i]) {
                --it.value();
            }
        }
        for (qsizetype last = rows.size() - 1; last >= 0; --last) {
            if (stays[last]) {
                continue;
            }
            qsizetype first = last;
            while (first > 0 && !stays[first - 1]) {
                --first;
            }
            beginRemoveRows({}, int(first), int(last));
            rows.remove(first, last - first + 1);
            endRemoveRows();
            last = first;
        }

        // Rows not yet in place, by key: a key without any comes in new.
        QHash<Key, qsizetype> waiting;
        for (const Row& row : std::as_const(rows)) {
            ++waiting[keyOf(row)];
        }
        QList<bool> fresh(next.size());
        qsizetype inserted = 0;
        for (qsizetype i = 0; i < next.size();) {
            const Key key = keyOf(next[i]);
            if (waiting.value(key) == 0) {
                qsizetype end = i + 1;
                while (end < next.size() && waiting.value(keyOf(next[end])) == 0) {
                    ++end;
                }
                beginInsertRows({}, int(i), int(end - 1));
                QList<Row> joined;
                joined.reserve(rows.size() + end - i);
                std::move(rows.begin(), rows.begin() + i, std::back_inserter(joined));
                std::move(next.begin() + i, next.begin() + end, std::back_inserter(joined));
                std::move(rows.begin() + i, rows.end(), std::back_inserter(joined));
                rows = std::move(joined);
                for (qsizetype k = i; k < end; ++k) {
                    fresh[k] = true;
                }
                endInsertRows();
                inserted += end - i;
                i = end;
                continue;
            }
            --waiting[key];
            if (!(keyOf(rows[i]) == key)) {
                qsizetype from = i + 1;
                while (!(keyOf(rows[from]) == key)) {
                    ++from;
                }
                beginMoveRows({}, int(from), int(from), {}, int(i));
                rows.move(from, i);
                endMoveRows();
            }
            ++i;
        }

        qsizetype changedFrom = -1;
        for (qsizetype i = 0; i <= next.size(); ++i) {
            const bool changed =
                i < next.size() && !fresh[i] && !same(std::as_const(rows[i]), std::as_const(next[i]));
            if (changed) {
                rows[i] = std::move(next[i]);
                if (changedFrom < 0) {
                    changedFrom = i;
                }
            } else if (changedFrom >= 0) {
                emit dataChanged(index(int(changedFrom)), index(int(i - 1)));
                changedFrom = -1;
            }
        }
        return inserted;
    }
};

} // namespace pallix
