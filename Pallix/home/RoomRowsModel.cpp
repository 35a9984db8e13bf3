/*
 * Serves a flat list of ready-made dashboard rows to item views: reading a role hands out the
 * stored field and works nothing out. New content comes in through setRows, which chooses between
 * a full reset and a row-by-row replacement and keeps the count signal and the tally of built rows
 * in step with it. A role needs both a case in data and a name in roleNames before a QML delegate
 * can read it by name.
 */
#include "home/RoomRowsModel.h"

namespace pallix {

RoomRowsModel::RoomRowsModel(QObject* parent)
    : KeyedListModel(parent) {}

int RoomRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a row asked for its own children reports 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RoomRowsModel::data(const QModelIndex& index, int role) const {
    // This also turns away an index that belongs to another model, so at() below stays in range.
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
    // With one side empty no row can stay, so a reset does. Going from 0 to 5 rows adds 5 to
    // m_rowsBuilt, going from 5 to 0 adds nothing.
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
    // favourite channel): its rows pair up in order.
    m_rowsBuilt +=
        replaceRows(m_rows, std::move(rows), [](const RoomRow& row) { return row.kind + u'\n' + row.key; });
    // Rows that only move or change their content leave the count, and so its signal, alone.
    if (before != m_rows.size()) {
        emit countChanged();
    }
}

} // namespace pallix
