/*
 * Presents the store's rooms, and the messages of one room, to Qt views as two flat list models.
 * Neither keeps rows of its own: a view asks for a row count, then for one role of one row, and
 * both answers are read from the store at that moment. The store therefore has to announce a
 * change around the edit itself, as it does with aboutToInsert before new messages enter a list
 * and inserted after. The role names are what QML delegates bind to.
 */
#include "store/StoreModels.h"

#include "store/Store.h"

#include <QVariantList>
#include <QVariantMap>

namespace pallix {

RoomListModel::RoomListModel(const PallixStore* store)
    : m_store(store) {}

int RoomListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for the children of a row, and rows of a flat list have none.
    if (parent.isValid() || !m_store) {
        return 0;
    }
    return int(m_store->rooms().size());
}

QVariant RoomListModel::data(const QModelIndex& index, int role) const {
    // checkIndex compares the row with rowCount, so the at() below stays in range: with 3 rooms,
    // row 3 yields an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_store) {
        return {};
    }
    const Room& room = m_store->rooms().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return m_store->title(room);
    case IdRole:
        return room.id;
    case KindRole:
        return room.kind;
    case NameRole:
        return room.name.value_or(QString());
    case TopicRole:
        return room.topic.value_or(QString());
    case UnreadCountRole:
        // A room without unread state reads as 0, the same as one read to its end.
        return room.unread ? room.unread->count : 0;
    case MentionsRole:
        return room.unread ? room.unread->mentions : 0;
    case LastSequenceRole:
        return room.last_sequence;
    case ArchivedRole:
        return room.archived_at.has_value();
    case StarredRole:
        // Two values may be absent here, the membership and its star; either one missing reads as
        // not starred.
        return room.my_membership ? room.my_membership->starred.value_or(false) : false;
    case MutedRole:
        return room.my_membership ? room.my_membership->muted : false;
    case SymbolRole:
        return room.symbol();
    default:
        return {};
    }
}

// This replaces the default names, so QML has no "display" role; Qt::DisplayRole still answers in
// data() for C++ callers.
QHash<int, QByteArray> RoomListModel::roleNames() const {
    return {
        {IdRole, "roomId"},         {KindRole, "kind"},
        {TitleRole, "title"},       {NameRole, "name"},
        {TopicRole, "topic"},       {UnreadCountRole, "unreadCount"},
        {MentionsRole, "mentions"}, {LastSequenceRole, "lastSequence"},
        {ArchivedRole, "archived"}, {StarredRole, "starred"},
        {MutedRole, "muted"},       {SymbolRole, "symbol"},
    };
}

// The room's list need not exist yet: it is looked up by id on each call.
MessageListModel::MessageListModel(const PallixStore* store, QString roomID)
    : m_store(store)
    , m_roomID(std::move(roomID)) {}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_store) {
        return 0;
    }
    const QList<Message>* list = m_store->messageList(m_roomID);
    return list ? int(list->size()) : 0;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_store) {
        return {};
    }
    // The pointer needs no null test: without a list rowCount is 0, and the index check above has
    // already returned.
    const Message& message = m_store->messageList(m_roomID)->at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return message.text;
    case IdRole:
        return message.id;
    case RoomSequenceRole:
        return message.room_sequence;
    case SenderIdRole:
        return message.sender.id;
    case SenderNameRole:
        // A sender name set on the message itself wins over the sender's own label.
        return message.sender_override.value_or(message.sender.displayLabel());
    case CreatedAtRole:
        return message.created_at;
    case EditedAtRole:
        return message.edited_at.value_or(QString());
    case DeletedRole:
        return message.isDeleted();
    case ParentIdRole:
        return message.parent_id.value_or(QString());
    case ReplyCountRole:
        return message.reply_count.value_or(0);
    case ReactionsRole: {
        QVariantList list;
        // value_or returns a list by value, which the loop keeps alive until it ends; absent
        // reactions give an empty list.
        for (const MessageReaction& reaction : message.reactions.value_or(QList<MessageReaction>{})) {
            list.append(
                QVariantMap{{"emoji", reaction.emoji}, {"count", reaction.count}, {"me", reaction.me}});
        }
        return list;
    }
    case AttachmentsRole: {
        QVariantList list;
        for (const Attachment& attachment : message.attachments) {
            list.append(QVariantMap{{"id", attachment.id},
                                    {"filename", attachment.filename},
                                    {"mimeType", attachment.mime_type},
                                    {"byteSize", attachment.byte_size},
                                    {"status", attachment.status},
                                    {"previewReady", attachment.wantsPreview()}});
        }
        return list;
    }
    case ClientMessageIdRole:
        return message.client_message_id.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
    return {
        {IdRole, "messageId"},
        {RoomSequenceRole, "roomSequence"},
        {TextRole, "text"},
        {SenderIdRole, "senderId"},
        {SenderNameRole, "senderName"},
        {CreatedAtRole, "createdAt"},
        {EditedAtRole, "editedAt"},
        {DeletedRole, "deleted"},
        {ParentIdRole, "parentId"},
        {ReplyCountRole, "replyCount"},
        {ReactionsRole, "reactions"},
        {AttachmentsRole, "attachments"},
        {ClientMessageIdRole, "clientMessageId"},
    };
}

} // namespace pallix
