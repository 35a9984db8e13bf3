/*
 * Keeps a flat list of one thread's replies in step with the message list of its room. Any signal
 * from the room's model leads to refresh(), which derives the replies and their decorations anew
 * and hands them to the keyed base to replace the rows. Row values come from the timeline's own
 * role code, except for a few rights roles that a RowRights object answers. The static functions
 * build the root's row from the same roles without needing a model.
 */
#include "ThreadReplyModel.h"

#include "common/DateFormats.h"
#include "conversation/RowRights.h"
#include "conversation/Threads.h"
#include "conversation/TimelineModel.h"
#include "store/Store.h"
#include "store/StoreModels.h"

namespace pallix {

ThreadReplyModel::ThreadReplyModel(PallixStore* store, QString roomID, QString rootID, QObject* parent)
    : KeyedListModel(parent)
    , m_store(store)
    , m_roomID(std::move(roomID))
    , m_rootID(std::move(rootID)) {
    if (m_store) {
        MessageListModel* source = m_store->messagesModel(m_roomID);
        const auto follow = [this] { refresh(); };
        connect(source, &QAbstractItemModel::rowsInserted, this, follow);
        connect(source, &QAbstractItemModel::rowsRemoved, this, follow);
        connect(source, &QAbstractItemModel::rowsMoved, this, follow);
        connect(source, &QAbstractItemModel::dataChanged, this, follow);
        connect(source, &QAbstractItemModel::modelReset, this, follow);
        connect(source, &QAbstractItemModel::layoutChanged, this, follow);
        // Owned by this model as its parent. The callback translates a message id into the row it
        // has at that moment.
        m_rights = new RowRights(m_store, m_roomID, this);
        m_rights->reportTo(this, [this](const QString& id) { return rowOf(id); });
    }
    // Filled directly, without the row signals refresh() goes through, as no view can be attached
    // during construction.
    m_rows = buildRows();
}

// Also renews m_replies, so by the time refresh() replaces the rows, replies() already gives the
// new list to whoever handles the row signals. Without a store or a loaded message list both end
// up empty.
QList<ThreadReplyModel::Row> ThreadReplyModel::buildRows() {
    QList<Row> rows;
    const QList<Message>* all = m_store ? m_store->messageList(m_roomID) : nullptr;
    m_replies = all ? threadReplies(*all, m_rootID) : QList<Message>{};
    const QList<MessageRowDecorations> decorations = threadReplyDecorations(m_replies);
    rows.reserve(m_replies.size());
    // Relies on the decorations matching the replies one for one and in order.
    for (qsizetype i = 0; i < m_replies.size(); ++i) {
        rows.append(Row{m_replies[i], decorations[i]});
    }
    return rows;
}

void ThreadReplyModel::refresh() {
    // The message id identifies a row across the old and the new list.
    replaceRows(m_rows, buildRows(), [](const Row& row) { return row.message.id; });
}

// Gives -1 for a message that is not among the rows, which callers take as nothing to scroll to.
int ThreadReplyModel::rowOf(const QString& messageID) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].message.id == messageID) {
            return int(i);
        }
    }
    return -1;
}

int ThreadReplyModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ThreadReplyModel::data(const QModelIndex& index, int role) const {
    // Rejects foreign and out-of-range indexes, so the row access below stays within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    switch (role) {
    // These depend on the user as well as on the message, so they are asked of m_rights; without a
    // store there is none and they are false.
    case TimelineModel::CanEditRole:
    case TimelineModel::CanDeleteRole:
    case TimelineModel::CanOpenThreadRole:
    case TimelineModel::IsSavedRole:
        return m_rights ? m_rights->data(row.message, true, role) : QVariant(false);
    default:
        return rowData(row.message, row.decorations, role, m_store);
    }
}

QVariant ThreadReplyModel::rowData(const Message& message, const MessageRowDecorations& decorations, int role,
                                   const PallixStore* store) {
    return TimelineModel::rowData(message, decorations, ThreadSummary{}, true, store, role);
}

QVariantMap ThreadReplyModel::rootRow(const Message& root, const PallixStore* store) {
    MessageRowDecorations decorations;
    decorations.startsGroup = true;
    decorations.endsGroup = true;
    // Built once from a throwaway timeline model, which needs neither store nor room to name its
    // roles.
    static const QHash<int, QByteArray> names = TimelineModel(nullptr, {}).roleNames();
    QVariantMap row;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // Role names become the map's keys, so the root can be read by the same names as a reply
        // row.
        row.insert(QString::fromLatin1(it.value()), rowData(root, decorations, it.key(), store));
    }
    return row;
}

QHash<int, QByteArray> ThreadReplyModel::roleNames() const {
    // The timeline's names, so the shared row delegate reads both lists alike.
    static const QHash<int, QByteArray> names = TimelineModel(nullptr, {}).roleNames();
    return names;
}

} // namespace pallix
