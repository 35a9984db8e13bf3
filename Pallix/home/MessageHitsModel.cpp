/*
 * Serves a list of message hits to a view. It answers the shared roles itself and hands other
 * roles to the page's model through ownData, whose role numbers must start at FirstOwnRole to stay
 * clear of the shared ones. A new list replaces the old one by a model reset, so views read their
 * rows again.
 */
#include "home/MessageHitsModel.h"

#include "model/Room.h"

namespace pallix {

MessageHitsModel::MessageHitsModel(QObject* parent)
    : QAbstractListModel(parent) {}

int MessageHitsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant MessageHitsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const SearchHit& hit = m_hits.at(index.row());
    switch (role) {
    case MessageIDRole:
        return hit.message.id;
    case RoomIDRole:
        return hit.room.id;
    case SenderRole:
        return userValue(hit.message.sender);
    case SenderNameRole:
        return hit.message.sender_override.value_or(hit.message.sender.display_name);
    default:
        return ownData(hit, index.row(), role);
    }
}

QHash<int, QByteArray> MessageHitsModel::roleNames() const {
    QHash<int, QByteArray> names{{MessageIDRole, "messageID"},
                                 {RoomIDRole, "roomID"},
                                 {SenderRole, "sender"},
                                 {SenderNameRole, "senderName"}};
    // A role number used in both tables would take the page's name.
    names.insert(ownRoleNames());
    return names;
}

void MessageHitsModel::setHits(QList<SearchHit> hits) {
    // Taken before the list is replaced, so that countChanged is sent just when the number of rows
    // differs.
    const int before = count();
    beginResetModel();
    m_hits = std::move(hits);
    endResetModel();
    if (before != count()) {
        emit countChanged();
    }
}

// Accepts any row number; -1 or one past the end gives no hit.
std::optional<SearchHit> MessageHitsModel::hitAt(int row) const {
    if (row < 0 || row >= m_hits.size()) {
        return std::nullopt;
    }
    return m_hits.at(row);
}

// No signal goes out here, so titles already shown stay until the rows are read again.
void MessageHitsModel::setStore(PallixStore* store) {
    m_store = store;
}

QString MessageHitsModel::roomTitle(const Room& room) const {
    return m_store ? m_store->title(room) : room.displayTitle();
}

} // namespace pallix
