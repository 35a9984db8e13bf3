#pragma once

#include "support/KeyedListModel.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace pallix {

// One row of a dashboard list: a page entry, a heading or a room, with everything its delegate
// draws already worked out.
struct RoomRow {
    QString kind; // "room", or in the sidebar also "page", "heading" and "section"
    QString key;  // room id, or the destination of a page or section entry
    QString title;
    QString symbol;
    QString subtitle;
    QString timeText;
    QString dateText;
    QString badge; // "" when no count is shown
    bool selected = false;
    bool emphasized = false; // bold title: an unread count, or selected in the sidebar
    bool muted = false;
    bool starred = false;
    bool isChannel = false;
    QVariant counterpart; // the other user of a direct conversation, as the avatar reads it
    QVariant presence;    // absent, true or false
    bool last = false;    // no divider below it

    friend bool operator==(const RoomRow&, const RoomRow&) = default;
};

// A list of dashboard rows. Replacing the rows keeps the delegates of rows that stay: rows that go
// are removed, new ones inserted, rows in another place moved, and only rows whose content
// changed report it.
class RoomRowsModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "room", "page", "heading", "section"
        KeyRole,                     // room id or destination
        TitleRole,                   // display title
        SymbolRole,                  // symbol name of the leading image
        SubtitleRole,                // second line of a home row
        TimeTextRole,                // time of day of the latest message
        DateTextRole,                // its date
        BadgeRole,                   // unread badge text, "" for none
        SelectedRole,                // highlighted entry
        EmphasizedRole,              // bold title
        MutedRole,                   // the user muted the room
        StarredRole,                 // the user starred the room
        IsChannelRole,               // a channel (symbol) rather than a conversation (avatar)
        CounterpartRole,             // the other user of a direct conversation
        PresenceRole,                // that user's presence
        LastRole,                    // the list's last row
    };

    explicit RoomRowsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<RoomRow>& rows() const { return m_rows; }
    void setRows(QList<RoomRow> rows);
    // Rows built from scratch so far (inserted or reset), for the benchmark.
    qint64 rowsBuilt() const { return m_rowsBuilt; }

signals:
    void countChanged();

private:
    QList<RoomRow> m_rows;
    qint64 m_rowsBuilt = 0;
};

} // namespace pallix
