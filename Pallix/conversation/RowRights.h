#pragma once

#include "conversation/MessageActions.h"
#include "model/Message.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace pallix {

class PallixStore;

// What a room's message rows offer besides the message itself depends on: the signed-in user,
// the Space's message policy, the user's role in the room and the saved messages. Kept for the
// list and told apart when one of them changes, so that only the rows and roles concerned change.
class RowRights : public QObject {
    Q_OBJECT
public:
    RowRights(PallixStore* store, QString roomID, QObject* parent = nullptr);

    MessageRights rightsOf(const Message& message, bool isInThread) const;
    bool isSaved(const QString& messageID) const;
    // The value of a rights role of the timeline's (canEdit, canDelete, canOpenThread, isSaved).
    QVariant data(const Message& message, bool isInThread, int role) const;
    // Reports those roles of the model's rows when they change: the rights of every row, the saved
    // state of the rows whose message was saved or unsaved (found with rowOf).
    void reportTo(QAbstractListModel* model, std::function<int(const QString&)> rowOf) const;

    // The same without a kept list: for one row read once.
    static MessageRights rightsOf(const PallixStore* store, const Message& message, bool isInThread);

signals:
    // The user, the policy or the user's role in the room changed: every row's rights may differ.
    // `ownChanged`: the signed-in user may be another, so whose messages are our own too.
    void rightsChanged(bool ownChanged);
    // The messages whose saved state changed.
    void savedChanged(const QStringList& messageIDs);

private:
    struct Basis {
        MessageRightsContext context;
        Room room; // only the user's membership is read
    };
    static Basis basisOf(const PallixStore* store, const QString& roomID);
    static QString roleOf(const PallixStore* store, const QString& roomID);
    void roomsChanged();
    void savedMessagesChanged();

    QPointer<PallixStore> m_store;
    QString m_roomID;
    mutable std::optional<Basis> m_basis;
    QString m_role;
    QSet<QString> m_saved;
};

} // namespace pallix
