#pragma once

#include "store/Store.h"

#include "conversation/Grouping.h"
#include "model/Message.h"
#include "support/KeyedListModel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace pallix {

class RowRights;

// The replies of one thread among its room's loaded messages, by room_sequence, with the day
// dividers and group flags of the thread panel. Rows carry the roles of the room timeline so one
// row delegate serves both lists; there is no unread separator and no thread summary here.
class ThreadReplyModel : public pallix::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ThreadController")
public:
    ThreadReplyModel(PallixStore* store, QString roomID, QString rootID, QObject* parent = nullptr);

    Q_INVOKABLE int rowOf(const QString& messageID) const;
    const Message& messageAt(int row) const { return m_rows[row].message; }
    const QList<Message>& replies() const { return m_replies; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The roles of a timeline row; summary roles stay empty. `store` answers channel names and isOwn.
    static QVariant rowData(const Message& message, const MessageRowDecorations& decorations, int role,
                            const PallixStore* store = nullptr);
    // The root's row as the panel shows it above the replies: a group of its own.
    static QVariantMap rootRow(const Message& root, const PallixStore* store = nullptr);

private:
    struct Row {
        Message message;
        MessageRowDecorations decorations;
        friend bool operator==(const Row&, const Row&) = default;
    };
    void refresh();
    QList<Row> buildRows();

    QPointer<PallixStore> m_store;
    RowRights* m_rights = nullptr;
    QString m_roomID;
    QString m_rootID;
    QList<Message> m_replies;
    QList<Row> m_rows;
};

} // namespace pallix
