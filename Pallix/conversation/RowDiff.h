#pragma once

#include <QAbstractListModel>
#include <QList>

namespace pallix {

// A list model whose rows are messages, refreshed by handing it the whole new list: rows keep
// their place while their message does, only the span between the common start and end is
// removed and inserted, and kept rows whose content changed report dataChanged in runs.
class MessageRowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    template <class Row, class Same> void replaceRows(QList<Row>& rows, const QList<Row>& next, Same same) {
        const qsizetype oldCount = rows.size();
        const qsizetype newCount = next.size();
        qsizetype prefix = 0;
        while (prefix < oldCount && prefix < newCount && rows[prefix].message.id == next[prefix].message.id) {
            ++prefix;
        }
        qsizetype suffix = 0;
        while (suffix < oldCount - prefix && suffix < newCount - prefix &&
               rows[oldCount - 1 - suffix].message.id == next[newCount - 1 - suffix].message.id) {
            ++suffix;
        }
        if (oldCount - suffix > prefix) {
            beginRemoveRows({}, int(prefix), int(oldCount - suffix - 1));
            rows.remove(prefix, oldCount - suffix - prefix);
            endRemoveRows();
        }
        if (newCount - suffix > prefix) {
            beginInsertRows({}, int(prefix), int(newCount - suffix - 1));
            for (qsizetype i = prefix; i < newCount - suffix; ++i) {
                rows.insert(i, next[i]);
            }
            endInsertRows();
        }
        qsizetype changedFrom = -1;
        for (qsizetype i = 0; i <= newCount; ++i) {
            const bool changed = i < newCount && !same(rows[i], next[i]);
            if (i < newCount) {
                rows[i] = next[i];
            }
            if (changed) {
                if (changedFrom < 0) {
                    changedFrom = i;
                }
            } else if (changedFrom >= 0) {
                emit dataChanged(index(int(changedFrom)), index(int(i - 1)));
                changedFrom = -1;
            }
        }
    }
};

} // namespace pallix
