#include "home/RoomRowsModel.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace pallix {

RoomRowsModel::RoomRowsModel(QObject* parent)
    : QAbstractListModel(parent) {}

int RoomRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RoomRowsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const RoomRow& row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return row.kind;
    case KeyRole:
        return row.key;
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case SymbolRole:
        return row.symbol;
    case SubtitleRole:
        return row.subtitle;
    case TimeTextRole:
        return row.timeText;
    case DateTextRole:
        return row.dateText;
    case BadgeRole:
        return row.badge;
    case SelectedRole:
        return row.selected;
    case EmphasizedRole:
        return row.emphasized;
    case MutedRole:
        return row.muted;
    case StarredRole:
        return row.starred;
    case IsChannelRole:
        return row.isChannel;
    case CounterpartRole:
        return row.counterpart;
    case PresenceRole:
        return row.presence;
    case LastRole:
        return row.last;
    default:
        return {};
    }
}

QHash<int, QByteArray> RoomRowsModel::roleNames() const {
    return {{KindRole, "kind"},           {KeyRole, "key"},
            {TitleRole, "title"},         {SymbolRole, "symbol"},
            {SubtitleRole, "subtitle"},   {TimeTextRole, "timeText"},
            {DateTextRole, "dateText"},   {BadgeRole, "badge"},
            {SelectedRole, "selected"},   {EmphasizedRole, "emphasized"},
            {MutedRole, "muted"},         {StarredRole, "starred"},
            {IsChannelRole, "isChannel"}, {CounterpartRole, "counterpart"},
            {PresenceRole, "presence"},   {LastRole, "last"}};
}

void RoomRowsModel::setRows(QList<RoomRow> rows) {
    const qsizetype before = m_rows.size();
    if (m_rows.isEmpty() || rows.isEmpty()) {
        if (m_rows.isEmpty() && rows.isEmpty()) {
            return;
        }
        beginResetModel();
        m_rows = std::move(rows);
        m_rowsBuilt += m_rows.size();
        endResetModel();
        emit countChanged();
        return;
    }
    // Rows that stay keep their delegates: a room that moves up (new activity) is moved, not
    // rebuilt along with every row between its old and new place. A room may be listed twice (a
    // favourite channel): its rows are told apart by their order.
    const auto identities = [](const QList<RoomRow>& list) {
        QHash<QString, int> seen;
        QStringList ids;
        ids.reserve(list.size());
        for (const RoomRow& row : list) {
            const QString id = row.kind + u'\n' + row.key;
            ids.append(id + u'\n' + QString::number(seen[id]++));
        }
        return ids;
    };
    const QStringList next = identities(rows);
    QStringList ids = identities(m_rows);
    const QSet<QString> wanted(next.cbegin(), next.cend());
    for (qsizetype last = m_rows.size() - 1; last >= 0; --last) {
        if (wanted.contains(ids[last])) {
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !wanted.contains(ids[first - 1])) {
            --first;
        }
        beginRemoveRows({}, int(first), int(last));
        m_rows.remove(first, last - first + 1);
        ids.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
    const QSet<QString> kept(ids.cbegin(), ids.cend());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i < ids.size() && ids[i] == next[i]) {
            // in place
        } else if (kept.contains(next[i])) {
            const qsizetype from = ids.indexOf(next[i], i + 1);
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            ids.move(from, i);
            endMoveRows();
        } else {
            // A run of new rows comes in at once.
            qsizetype end = i + 1;
            while (end < rows.size() && !kept.contains(next[end])) {
                ++end;
            }
            beginInsertRows({}, int(i), int(end - 1));
            for (qsizetype k = i; k < end; ++k) {
                m_rows.insert(k, rows[k]);
                ids.insert(k, next[k]);
            }
            m_rowsBuilt += end - i;
            endInsertRows();
            i = end - 1;
            continue;
        }
        if (!(m_rows[i] == rows[i])) {
            m_rows[i] = std::move(rows[i]);
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
    if (before != m_rows.size()) {
        emit countChanged();
    }
}

} // namespace pallix
