#pragma once

#include "conversation/Grouping.h"
#include "conversation/Threads.h"
#include "model/Message.h"
#include "support/KeyedListModel.h"

#include <QHash>
#include <QPointer>
#include <QVariantList>

#include <optional>

namespace pallix::timelinerows {

// A created_at read once: its instant and local calendar day.
struct Instant {
    bool parsed = false;
    bool valid = false;
    qint64 msecs = 0;
    qint64 day = 0;
};
// A top-level message of the timeline.
struct Row {
    QString id;
    qsizetype source = 0; // the message's row in the store's list
    ThreadSummary thread;
    // Filled on first read: most rows of a long room are never shown.
    mutable std::optional<MessageRowDecorations> decorations;
    mutable Instant instant;
};
// What the list keeps of each store row, to place and undo changes after the store moved on.
struct SourceRow {
    QString id;
    std::optional<QString> parentID;
};

} // namespace pallix::timelinerows

// Rows move by copying their bytes when the lists grow or rows go in between.
Q_DECLARE_TYPEINFO(pallix::timelinerows::Instant, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(pallix::timelinerows::Row, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pallix::timelinerows::SourceRow, Q_RELOCATABLE_TYPE);

namespace pallix {

class PallixStore;
class RowRights;

// The rows of a room's timeline: its top-level messages in the store's order, each with its day
// divider, unread separator, group flags and thread summary. Follows the store's message list and
// unread marker row by row: rows come and go where the list changed, and rows whose message or
// decorations changed report dataChanged. Rows refer to the store's messages by position and id
// (no copies); the store reports a row changed only when its message did.
class TimelineModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(QString roomID READ roomID CONSTANT FINAL)
    Q_PROPERTY(int unreadRow READ unreadRow NOTIFY unreadRowChanged FINAL)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        RoomSequenceRole,
        TextRole,
        SenderIdRole,
        SenderNameRole, // the override, else the sender's display name as sent
        CreatedAtRole,
        TimeTextRole, // time of day, empty when unparsable
        EditedRole,
        DeletedRole,
        CallEventRole,
        ReactionsRole,   // list of {emoji, count, me}
        AttachmentsRole, // list of {id, filename, mimeType, byteSize, status, previewReady, isImage}
        DayDividerRole,  // the divider's label, empty when no divider stands above the row
        UnreadSeparatorRole,
        StartsGroupRole,
        EndsGroupRole,
        ReplyCountRole,
        ReplyCountTextRole,
        LatestReplyTimeRole, // empty when no reply is loaded
        ShowsThreadSummaryRole,
        BlocksRole, // the text as rendered blocks: {kind, html, language, source, cells}; made on first read
        SenderRole, // {id, username, display_name, avatar_url} for the avatar
        BadgeRole,  // "webhook", "bot" or empty
        SenderServerRole, // the sender's Space when it is not this one, else empty
        ParentIdRole,     // empty for a top-level message
        IsOwnRole,        // written by the signed-in user
        CanEditRole,      // what the message offers the signed-in user
        CanDeleteRole,
        CanOpenThreadRole,
        IsSavedRole,
    };
    Q_ENUM(Role)

    TimelineModel(PallixStore* store, QString roomID, QObject* parent = nullptr);

    QString roomID() const { return m_roomID; }
    // Row of the first unread message (the separator's row), or -1.
    int unreadRow() const { return m_unreadRow; }
    // Row of a message, or -1.
    Q_INVOKABLE int rowOf(const QString& messageID) const;
    // The row's message as the store holds it now; valid until the store changes.
    const Message& messageAt(int row) const { return messageOfRow(row); }
    const MessageRowDecorations& decorationsAt(int row) const;
    // While set, messages appended at the end of the store's list wait outside the rows and come in
    // together, in one insert, when it is cleared. Any other change of the list, the unread marker
    // or a message of the signed-in user brings them in at once.
    void setHoldsAppends(bool holds);
    qsizetype heldAppends() const { return m_heldSource.size(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The value of one role for a message row, shared by every list that shows message rows.
    // `store` (may be null) answers the rendered blocks' channel names, whether the row is our own and
    // what it offers.
    static QVariant rowData(const Message& message, const MessageRowDecorations& decorations,
                            const ThreadSummary& thread, bool isInThread, const PallixStore* store, int role);
    // The text as rendered blocks: {kind, html, language, source, cells, columns}.
    // The "#name" references looked up while rendering and what each named then.
    struct ChannelReference {
        QString name;
        std::optional<QString> roomID;
    };
    static QVariantList renderBlocks(const Message& message, const PallixStore* store,
                                     QList<ChannelReference>* references = nullptr);
    // How many times renderBlocks ran in this process (benchmarks count renders with it).
    static quint64 renderCount();

signals:
    void unreadRowChanged();

private:
    using Instant = timelinerows::Instant;
    using Row = timelinerows::Row;
    using SourceRow = timelinerows::SourceRow;

    void rebuild();
    void fullRefresh();
    void sourceArrived(int first, int last);
    void sourceInserted(int first, int last);
    void hold(int first, int last);
    void releaseHeld();
    void dropHeld();
    bool holdsOwnMessage(int first, int last) const;
    void sourceRemoved(int first, int last);
    void sourceChanged(int first, int last);
    void markerChanged();

    const QList<Message>* source() const;
    // The message of a row, found by its position in the store's list and checked by id (by id alone
    // while the store is mid-change); an empty message when the store no longer holds it.
    const Message& messageOfRow(qsizetype row) const;
    const Message& messageOfRow(const QList<Message>* all, qsizetype row) const;
    // The first row whose store row is at or after sourceRow.
    qsizetype rowAtOrAfterSource(qsizetype sourceRow) const;
    void shiftSources(qsizetype fromRow, qsizetype by);
    std::optional<qint64> currentMarker() const;
    ThreadSummary summaryOf(const Message& root) const;
    const Instant& instantOf(qsizetype row) const;
    bool sameDay(qsizetype row, qsizetype previous) const;
    bool startsGroup(qsizetype row, qsizetype previous) const;
    MessageRowDecorations computeDecorations(qsizetype row) const;
    int findUnreadRow() const;
    // Rows whose decorations may move with a change: filled before it, checked after it.
    void holdDecorations(qsizetype row);
    void settle(QList<qsizetype> rows, QList<qsizetype> changed);
    void updateUnreadRow();
    void refreshRoot(const QString& rootID, QList<qsizetype>& changed);
    void renameSource(qsizetype sourceRow, const QString& id, QList<qsizetype>& changed);
    void addReplies(const QList<SourceRow>& rows, qsizetype first, qsizetype last);
    void removeReplies(qsizetype first, qsizetype last);

    QVariantList cachedBlocks(const Message& message) const;
    void channelsChanged();

    struct CachedBlocks {
        QString text;
        QVariantList blocks;
        QList<ChannelReference> references;
    };
    // Rendered text per message id, kept while its text and the channels it names stay the same.
    mutable QHash<QString, CachedBlocks> m_blocks;
    // Loaded replies of each thread root (ids), so a summary reads its replies, not the room.
    QHash<QString, QStringList> m_replies;
    // Row by message id; appends keep it, other moves rebuild it on the next lookup.
    mutable QHash<QString, int> m_rowIndex;
    mutable bool m_rowIndexStale = true;

    QPointer<PallixStore> m_store;
    RowRights* m_rights = nullptr;
    QString m_roomID;
    QList<Row> m_rows;
    QList<SourceRow> m_source;
    std::optional<qint64> m_marker;
    // Decorations of rows as they stood before the change being applied, by row after it.
    QHash<QString, MessageRowDecorations> m_held;
    int m_unreadRow = -1;
    bool m_holdsAppends = false;
    // Store rows past the end of m_source that the rows do not show yet, and the rows they will
    // make, built page by page as they arrive so that letting them in is one short step.
    QList<SourceRow> m_heldSource;
    QList<Row> m_heldRows;
    // Thread roots of held replies, whose summaries change when the replies come in.
    QList<QString> m_heldRoots;
};

} // namespace pallix
