#include "ThreadReplyModel.h"

#include "conversation/DateFormats.h"
#include "conversation/Threads.h"
#include "conversation/TimelineModel.h"
#include "store/Store.h"
#include "store/StoreModels.h"

namespace pallix {

ThreadReplyModel::ThreadReplyModel(PallixStore* store, QString roomID, QString rootID, QObject* parent)
    : QAbstractListModel(parent), m_store(store), m_roomID(std::move(roomID)), m_rootID(std::move(rootID)) {
    if (m_store) {
        MessageListModel* source = m_store->messagesModel(m_roomID);
        const auto follow = [this] { refresh(); };
        connect(source, &QAbstractItemModel::rowsInserted, this, follow);
        connect(source, &QAbstractItemModel::rowsRemoved, this, follow);
        connect(source, &QAbstractItemModel::rowsMoved, this, follow);
        connect(source, &QAbstractItemModel::dataChanged, this, follow);
        connect(source, &QAbstractItemModel::modelReset, this, follow);
        connect(source, &QAbstractItemModel::layoutChanged, this, follow);
    }
    m_rows = buildRows();
}

QList<ThreadReplyModel::Row> ThreadReplyModel::buildRows() {
    QList<Row> rows;
    const QList<Message>* all = m_store ? m_store->messageList(m_roomID) : nullptr;
    m_replies = all ? threadReplies(*all, m_rootID) : QList<Message>{};
    const QList<MessageRowDecorations> decorations = threadReplyDecorations(m_replies);
    rows.reserve(m_replies.size());
    for (qsizetype i = 0; i < m_replies.size(); ++i) {
        rows.append(Row{m_replies[i], decorations[i]});
    }
    return rows;
}

void ThreadReplyModel::refresh() {
    const QList<Row> next = buildRows();
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = next.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_rows[prefix].message.id == next[prefix].message.id) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           m_rows[oldCount - 1 - suffix].message.id == next[newCount - 1 - suffix].message.id) {
        ++suffix;
    }
    if (oldCount - suffix > prefix) {
        beginRemoveRows({}, int(prefix), int(oldCount - suffix - 1));
        m_rows.remove(prefix, oldCount - suffix - prefix);
        endRemoveRows();
    }
    if (newCount - suffix > prefix) {
        beginInsertRows({}, int(prefix), int(newCount - suffix - 1));
        for (qsizetype i = prefix; i < newCount - suffix; ++i) {
            m_rows.insert(i, next[i]);
        }
        endInsertRows();
    }
    qsizetype changedFrom = -1;
    for (qsizetype i = 0; i <= newCount; ++i) {
        const bool changed = i < newCount && !(m_rows[i] == next[i]);
        if (changed) {
            m_rows[i] = next[i];
            if (changedFrom < 0) {
                changedFrom = i;
            }
        } else if (changedFrom >= 0) {
            emit dataChanged(index(int(changedFrom)), index(int(i - 1)));
            changedFrom = -1;
        }
    }
}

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
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    return rowData(row.message, row.decorations, role, m_store);
}

QVariant ThreadReplyModel::rowData(const Message& message, const MessageRowDecorations& decorations, int role,
                                   const PallixStore* store) {
    return TimelineModel::rowData(message, decorations, ThreadSummary{}, true, store, role);
}

QVariantMap ThreadReplyModel::rootRow(const Message& root, const PallixStore* store) {
    MessageRowDecorations decorations;
    decorations.startsGroup = true;
    decorations.endsGroup = true;
    static const QHash<int, QByteArray> names = TimelineModel(nullptr, {}).roleNames();
    QVariantMap row;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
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
