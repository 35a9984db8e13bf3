#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QUuid>

#include <utility>

namespace pallix {

// A flat list model over rows that each carry a QUuid id. New lists come in whole; rows whose id
// stays keep their place, so views keep the delegates (and the editing state) of those rows.
template <class T> class RowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_items.size());
    }
    int count() const { return int(m_items.size()); }
    const QList<T>& items() const { return m_items; }

protected:
    // How kept rows announce new contents: all rows at once, or each row that differs (needs ==).
    enum class Refresh { AllRows, ChangedRows };

    // The row of a valid index of this model, or null.
    const T* rowAt(const QModelIndex& index) const {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
            return nullptr;
        }
        return &m_items[index.row()];
    }

    // Takes the new rows; `sameRow(a, b)` says whether b may be shown in a's place without moving
    // or remaking it. True when the number of rows changed.
    template <Refresh refresh, class IdOf, class SameRow>
    bool replaceItems(QList<T> items, IdOf idOf, SameRow sameRow) {
        const int before = int(m_items.size());
        bool sameRows = items.size() == m_items.size();
        for (qsizetype i = 0; sameRows && i < items.size(); ++i) {
            sameRows = sameRow(m_items[i], items[i]);
        }
        if (sameRows) {
            if constexpr (refresh == Refresh::AllRows) {
                m_items = std::move(items);
                emitAllChanged();
            } else {
                updateChangedRows(items);
            }
            return false;
        }
        if (syncRows(items, idOf)) {
            if constexpr (refresh == Refresh::AllRows) {
                for (qsizetype i = 0; i < items.size(); ++i) {
                    m_items[i] = items[i];
                }
                emitAllChanged();
            } else {
                updateChangedRows(items);
            }
        } else {
            beginResetModel();
            m_items = std::move(items);
            endResetModel();
        }
        return before != int(m_items.size());
    }

private:
    void emitAllChanged() {
        if (!m_items.isEmpty()) {
            emit dataChanged(index(0), index(int(m_items.size()) - 1));
        }
    }

    void updateChangedRows(const QList<T>& items) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!(items[i] == m_items[i])) {
                m_items[i] = items[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
        }
    }

    // Brings the rows to `next` with removals and insertions when the kept rows stay in order.
    // False: a reset is needed.
    template <class IdOf> bool syncRows(const QList<T>& next, IdOf idOf) {
        QList<QUuid> nextIds;
        for (const T& item : next) {
            nextIds.append(idOf(item));
        }
        QList<QUuid> kept;
        for (const T& item : m_items) {
            if (nextIds.contains(idOf(item))) {
                kept.append(idOf(item));
            }
        }
        QList<QUuid> keptInNext;
        for (const QUuid& id : nextIds) {
            if (kept.contains(id)) {
                keptInNext.append(id);
            }
        }
        if (kept != keptInNext || QSet<QUuid>(nextIds.begin(), nextIds.end()).size() != nextIds.size()) {
            return false;
        }
        for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
            if (!nextIds.contains(idOf(m_items[i]))) {
                beginRemoveRows({}, int(i), int(i));
                m_items.removeAt(i);
                endRemoveRows();
            }
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (i >= m_items.size() || idOf(m_items[i]) != nextIds[i]) {
                beginInsertRows({}, int(i), int(i));
                m_items.insert(i, next[i]);
                endInsertRows();
            }
        }
        return true;
    }

    QList<T> m_items;
};

} // namespace pallix
