#pragma once

#include "support/KeyedListModel.h"

#include <QPointer>
#include <QString>

namespace pallix {

class PallixStore;

// A list model over one of the store's lists. The store owns the data and tells the model about
// each change as it makes it, so views see single rows come, go and change.
class StoreListModel : public KeyedListModel {
    Q_OBJECT
public:
    using KeyedListModel::KeyedListModel;

    // Called by the store around its own changes.
    void aboutToInsert(int first, int last) { beginInsertRows({}, first, last); }
    void inserted() { endInsertRows(); }
    void aboutToRemove(int first, int last) { beginRemoveRows({}, first, last); }
    void removed() { endRemoveRows(); }
    void aboutToReset() { beginResetModel(); }
    void wasReset() { endResetModel(); }
    void rowsChanged(int first, int last) {
        if (first <= last) {
            emit dataChanged(index(first), index(last));
        }
    }
};

// The rooms of the active Space, in the store's order.
class RoomListModel : public StoreListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the room's identifier
        KindRole,                  // "channel", "direct" or another kind for groups
        TitleRole,                 // the title shown in lists
        NameRole,                  // the room's own name, empty when it has none
        TopicRole,                 // the channel topic, empty when it has none
        UnreadCountRole,           // unread messages of the signed-in user
        MentionsRole,              // unread mentions of the signed-in user
        LastSequenceRole,          // room_sequence of the newest message
        ArchivedRole,              // the room is archived
        StarredRole,               // the signed-in user starred the room
        MutedRole,                 // the signed-in user muted the room
        SymbolRole,                // the room's symbol: "number", "lock" or "person.crop.circle"
    };
    Q_ENUM(Role)

    explicit RoomListModel(const PallixStore* store);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<const PallixStore> m_store;
};

// The loaded messages of one room, thread replies included, in ascending room_sequence.
class MessageListModel : public StoreListModel {
    Q_OBJECT
    Q_PROPERTY(QString roomID READ roomID CONSTANT FINAL)
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the message's identifier
        RoomSequenceRole,          // position in the room
        TextRole,                  // the Markdown text, empty once deleted
        SenderIdRole,              // the sender's user identifier
        SenderNameRole,            // the sender's display label
        CreatedAtRole,             // ISO 8601 text of the creation
        EditedAtRole,              // ISO 8601 text of the last edit, empty when never edited
        DeletedRole,               // the message was deleted
        ParentIdRole,              // the thread root of a reply, empty for a top-level message
        ReplyCountRole,            // replies the Space counts for a thread root
        ReactionsRole,             // list of {emoji, count, me}
        AttachmentsRole,           // list of {id, filename, mimeType, byteSize, status, previewReady}
        ClientMessageIdRole,       // the sender's own identifier of the message, empty when absent
    };
    Q_ENUM(Role)

    MessageListModel(const PallixStore* store, QString roomID);

    QString roomID() const { return m_roomID; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<const PallixStore> m_store;
    QString m_roomID;
};

} // namespace pallix
