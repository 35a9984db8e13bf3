#pragma once

#include "content/ContentRecords.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace pallix {

// The rows of one tab of the content panel. A reload that keeps the same items in the same order
// only changes the rows' data, so their views (a web widget's page among them) stay as they are.
class ContentRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the item's id
        ItemRole,                  // every field of the row as a map, for the card
    };

    explicit ContentRowsModel(QObject* parent = nullptr);

    // Replaces the rows; ids decide whether the rows stay or the list is rebuilt.
    void setRows(QList<QVariantMap> rows);
    int count() const { return int(m_rows.size()); }
    const QList<QVariantMap>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<QVariantMap> m_rows;
};

// What a link card shows.
QVariantMap linkRow(const RoomLink& link);
// What a widget card shows; blocks are listed with their display texts already made.
QVariantMap widgetRow(const RoomWidget& widget);
// One dashboard block as its view reads it.
QVariantMap blockRow(const DashboardBlock& block);

} // namespace pallix
