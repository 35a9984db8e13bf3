/*
 * Answers, for one room, which actions its messages offer and whether they are saved, and tells
 * list models when that changes. The user, policy and membership are gathered into m_basis on the
 * first question and dropped when the rights or the user's role change. m_role and m_saved keep
 * the last known state, so that room and saved-list signals that alter nothing here are not passed
 * on.
 */
#include "conversation/RowRights.h"

#include "conversation/TimelineModel.h"
#include "store/Store.h"

#include <algorithm>

namespace pallix {

RowRights::RowRights(PallixStore* store, QString roomID, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_roomID(std::move(roomID)) {
    // Without a store nothing is connected, no message counts as saved, and rights are worked out
    // from a default basis.
    if (!m_store) {
        return;
    }
    m_role = roleOf(m_store, m_roomID);
    m_saved = m_store->savedMessageIDs();
    connect(m_store, &PallixStore::messageRightsChanged, this, [this] {
        // Dropped before the signal, because a receiver that reads the rights at once would
        // otherwise get the old basis.
        m_basis.reset();
        emit rightsChanged(true);
    });
    connect(m_store, &PallixStore::roomsChanged, this, &RowRights::roomsChanged);
    connect(m_store, &PallixStore::savedMessagesChanged, this, &RowRights::savedMessagesChanged);
}

// An unknown room and a room without a membership both give an empty role, so a switch between
// them does not count as a change.
QString RowRights::roleOf(const PallixStore* store, const QString& roomID) {
    for (const Room& room : store->rooms()) {
        if (room.id == roomID) {
            return room.my_membership ? room.my_membership->role : QString();
        }
    }
    return {};
}

RowRights::Basis RowRights::basisOf(const PallixStore* store, const QString& roomID) {
    Basis basis;
    if (!store) {
        return basis;
    }
    const StoreAccounts& accounts = store->accounts();
    const MessagePolicy policy = accounts.messagePolicy();
    basis.context.user = accounts.user();
    basis.context.editingEnabled = policy.editingEnabled;
    basis.context.deletingEnabled = policy.deletingEnabled;
    basis.context.editWindowSeconds = policy.editWindowSeconds;
    for (const Room& room : store->rooms()) {
        if (room.id == roomID) {
            // Only the membership is copied: a rule in messageRights that reads another field of
            // the room would see its default value.
            basis.room.my_membership = room.my_membership;
            break;
        }
    }
    return basis;
}

MessageRights RowRights::rightsOf(const Message& message, bool isInThread) const {
    if (!m_basis) {
        m_basis = basisOf(m_store, m_roomID);
    }
    // The edit window runs on: the time is the one of the reading.
    if (m_store) {
        m_basis->context.now = m_store->clock().now();
    }
    return messageRights(message, m_basis->room, isInThread, m_basis->context);
}

// Gathers a new basis on each call, from the message's own room, and so needs no RowRights object;
// the member version reuses its basis across rows.
MessageRights RowRights::rightsOf(const PallixStore* store, const Message& message, bool isInThread) {
    Basis basis = basisOf(store, message.room_id);
    if (store) {
        basis.context.now = store->clock().now();
    }
    return messageRights(message, basis.room, isInThread, basis.context);
}

bool RowRights::isSaved(const QString& messageID) const {
    return m_store && m_store->savedMessageIDs().contains(messageID);
}

void RowRights::roomsChanged() {
    // Most room changes (reads, names, counters) leave the user's role alone.
    QString role = roleOf(m_store, m_roomID);
    if (role == m_role) {
        return;
    }
    m_role = std::move(role);
    m_basis.reset();
    // False, as the role does not decide whose message it is; reportTo then leaves out IsOwnRole.
    emit rightsChanged(false);
}

void RowRights::savedMessagesChanged() {
    const QSet<QString>& now = m_store->savedMessageIDs();
    // Collects the ids found in just one of the two sets: going from {a, b} to {b, c} gives c and
    // a.
    QStringList changed;
    for (const QString& id : now) {
        if (!m_saved.contains(id)) {
            changed.append(id);
        }
    }
    for (const QString& id : std::as_const(m_saved)) {
        if (!now.contains(id)) {
            changed.append(id);
        }
    }
    m_saved = now;
    if (!changed.isEmpty()) {
        emit savedChanged(changed);
    }
}

QVariant RowRights::data(const Message& message, bool isInThread, int role) const {
    if (role == TimelineModel::IsSavedRole) {
        return isSaved(message.id);
    }
    const MessageRights offered = rightsOf(message, isInThread);
    switch (role) {
    case TimelineModel::CanEditRole:
        return offered.canEdit;
    case TimelineModel::CanDeleteRole:
        return offered.canDelete;
    case TimelineModel::CanOpenThreadRole:
        return offered.canOpenThread;
    default:
        return {};
    }
}

// Call it once per model, since a repeated call connects again and doubles the signals. The model
// is the context object, so the connections end with it. rowOf is copied and has to return a
// negative number for a message without a row.
void RowRights::reportTo(QAbstractListModel* model, std::function<int(const QString&)> rowOf) const {
    connect(this, &RowRights::rightsChanged, model, [model](bool ownChanged) {
        const int count = model->rowCount();
        if (count == 0) {
            return;
        }
        QList<int> roles{TimelineModel::CanEditRole, TimelineModel::CanDeleteRole};
        if (ownChanged) {
            roles.append(TimelineModel::IsOwnRole);
        }
        emit model->dataChanged(model->index(0, 0), model->index(count - 1, 0), roles);
    });
    connect(this, &RowRights::savedChanged, model, [model, rowOf](const QStringList& ids) {
        QList<int> rows;
        for (const QString& id : ids) {
            if (const int row = rowOf(id); row >= 0) {
                rows.append(row);
            }
        }
        // The ids come from sets in no fixed order; sorting reports the rows from top to bottom.
        std::sort(rows.begin(), rows.end());
        for (const int row : std::as_const(rows)) {
            emit model->dataChanged(model->index(row, 0), model->index(row, 0), {TimelineModel::IsSavedRole});
        }
    });
}

} // namespace pallix
