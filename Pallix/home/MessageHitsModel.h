#pragma once

#include "common/Avatar.h"
#include "model/MessagePage.h"
#include "store/Store.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QVariant>

#include <optional>

namespace pallix {

// Rows of messages found in some room (search hits, feed entries): the list, its count and the roles
// every such list has. A page's model adds the roles of its own rows.
class MessageHitsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    enum SharedRole {
        MessageIDRole = Qt::UserRole + 1, // the message's id, the row's identity
        RoomIDRole,                       // its room's id
        SenderRole,                       // the sender as the avatar reads it
        SenderNameRole,                   // the override, else the display name as stored
        FirstOwnRole,                     // where a page's own roles start
    };

    explicit MessageHitsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_hits.size()); }
    const QList<SearchHit>& hits() const { return m_hits; }
    void setHits(QList<SearchHit> hits);
    std::optional<SearchHit> hitAt(int row) const;
    void setStore(PallixStore* store);

signals:
    void countChanged();

protected:
    virtual QVariant ownData(const SearchHit& hit, int row, int role) const = 0;
    virtual QHash<int, QByteArray> ownRoleNames() const = 0;
    // The room's title as the sidebar shows it.
    QString roomTitle(const Room& room) const;

private:
    QPointer<PallixStore> m_store;
    QList<SearchHit> m_hits;
};

} // namespace pallix
