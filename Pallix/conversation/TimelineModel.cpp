#include "conversation/TimelineModel.h"

#include "conversation/DateFormats.h"
#include "conversation/MessageText.h"
#include "store/Store.h"
#include "store/StoreModels.h"

namespace pallix {

TimelineModel::TimelineModel(PallixStore* store, QString roomID, QObject* parent)
    : QAbstractListModel(parent), m_store(store), m_roomID(std::move(roomID)) {
    if (m_store) {
        MessageListModel* source = m_store->messagesModel(m_roomID);
        const auto follow = [this] { refresh(); };
        connect(source, &QAbstractItemModel::rowsInserted, this, follow);
        connect(source, &QAbstractItemModel::rowsRemoved, this, follow);
        connect(source, &QAbstractItemModel::rowsMoved, this, follow);
        connect(source, &QAbstractItemModel::dataChanged, this, follow);
        connect(source, &QAbstractItemModel::modelReset, this, follow);
        connect(source, &QAbstractItemModel::layoutChanged, this, follow);
        connect(m_store, &PallixStore::unreadMarkersChanged, this, follow);
        // Channel references link by name: a renamed or new channel changes the rendered text.
        connect(m_store, &PallixStore::roomsChanged, this, [this] { channelsChanged(); });
    }
    m_rows = buildRows();
    m_unreadRow = unreadRow();
}

QList<TimelineModel::Row> TimelineModel::buildRows() const {
    QList<Row> rows;
    if (!m_store) {
        return rows;
    }
    const QList<Message>* all = m_store->messageList(m_roomID);
    if (!all) {
        return rows;
    }
    QList<Message> visible;
    for (const Message& message : *all) {
        if (!message.parent_id) {
            visible.append(message);
        }
    }
    const auto marker = m_store->unreadMarkers().constFind(m_roomID);
    const std::optional<qint64> unreadMarker =
        marker == m_store->unreadMarkers().cend() ? std::nullopt : std::make_optional(*marker);
    const QList<MessageRowDecorations> decorations = messageRowDecorations(visible, unreadMarker);
    const ThreadIndex threads(*all);
    rows.reserve(visible.size());
    for (qsizetype i = 0; i < visible.size(); ++i) {
        rows.append(Row{visible[i], decorations[i], threads.summary(visible[i])});
    }
    return rows;
}

void TimelineModel::refresh() {
    QList<Row> next = buildRows();
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = next.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_rows[prefix].message.id == next[prefix].message.id) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           m_rows[oldCount - 1 - suffix].message.id == next[newCount - 1 - suffix].message.id) {
        ++suffix;
    }
    if (oldCount - suffix > prefix) {
        beginRemoveRows({}, int(prefix), int(oldCount - suffix - 1));
        m_rows.remove(prefix, oldCount - suffix - prefix);
        endRemoveRows();
    }
    if (newCount - suffix > prefix) {
        beginInsertRows({}, int(prefix), int(newCount - suffix - 1));
        for (qsizetype i = prefix; i < newCount - suffix; ++i) {
            m_rows.insert(i, next[i]);
        }
        endInsertRows();
    }
    // Rows kept on both sides: report the ones whose content or decorations moved on.
    qsizetype changedFrom = -1;
    for (qsizetype i = 0; i <= newCount; ++i) {
        const bool changed = i < newCount && !(m_rows[i] == next[i]);
        if (changed) {
            m_rows[i] = next[i];
            if (changedFrom < 0) {
                changedFrom = i;
            }
        } else if (changedFrom >= 0) {
            emit dataChanged(index(int(changedFrom)), index(int(i - 1)));
            changedFrom = -1;
        }
    }
    const int unread = unreadRow();
    if (unread != m_unreadRow) {
        m_unreadRow = unread;
        emit unreadRowChanged();
    }
}

void TimelineModel::channelsChanged() {
    ++m_channelRevision;
    if (!m_rows.isEmpty()) {
        emit dataChanged(index(0), index(int(m_rows.size() - 1)), {BlocksRole});
    }
}

QVariantList TimelineModel::renderedBlocks(const Message& message) const {
    auto cached = m_blocks.constFind(message.id);
    if (cached != m_blocks.cend() && cached->text == message.text && cached->revision == m_channelRevision) {
        return cached->blocks;
    }
    QPointer<PallixStore> store = m_store;
    const ChannelLookup lookup = [store](const QString& name) -> std::optional<QString> {
        return store ? store->channelNamed(name) : std::nullopt;
    };
    MessageTextColors colors;
    colors.action = QColor(QStringLiteral("#1f5fd6")); // the light palette's; dark views swap it
    colors.codeText = QColor(QStringLiteral("#f1f5f8"));
    colors.codeBackground = QColor(QStringLiteral("#0b1a2e"));
    QVariantList blocks;
    for (const RenderedMarkdownBlock& block : renderMarkdownBlocks(parseMarkdownBlocks(message.text), lookup, colors)) {
        QVariantMap value;
        switch (block.kind) {
        case PallixMarkdownBlock::Kind::Text:
            value.insert("kind", QStringLiteral("text"));
            value.insert("html", block.html);
            break;
        case PallixMarkdownBlock::Kind::Code:
            value.insert("kind", QStringLiteral("code"));
            value.insert("language", block.language);
            value.insert("source", block.source);
            break;
        case PallixMarkdownBlock::Kind::Table: {
            value.insert("kind", QStringLiteral("table"));
            QVariantList rows;
            for (const QStringList& cells : block.cellsHtml) {
                rows.append(QVariant(cells));
            }
            value.insert("cells", rows);
            value.insert("columns", block.cellsHtml.isEmpty() ? 0 : int(block.cellsHtml.first().size()));
            break;
        }
        }
        blocks.append(value);
    }
    m_blocks.insert(message.id, CachedBlocks{message.text, m_channelRevision, blocks});
    return blocks;
}

int TimelineModel::unreadRow() const {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].decorations.showsUnreadSeparator) {
            return int(i);
        }
    }
    return -1;
}

int TimelineModel::rowOf(const QString& messageID) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].message.id == messageID) {
            return int(i);
        }
    }
    return -1;
}

int TimelineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TimelineModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    const Message& m = row.message;
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return m.text;
    case IdRole:
        return m.id;
    case RoomSequenceRole:
        return m.room_sequence;
    case SenderIdRole:
        return m.sender.id;
    case SenderNameRole:
        return m.sender_override.value_or(m.sender.display_name);
    case CreatedAtRole:
        return m.created_at;
    case TimeTextRole:
        return formatTimeOfDay(m.created_at);
    case EditedRole:
        return m.edited_at.has_value();
    case DeletedRole:
        return m.deleted_at.has_value();
    case CallEventRole:
        return m.isCallEvent();
    case ReactionsRole: {
        QVariantList list;
        for (const MessageReaction& reaction : m.reactions.value_or(QList<MessageReaction>{})) {
            list.append(QVariantMap{{"emoji", reaction.emoji}, {"count", reaction.count}, {"me", reaction.me},
                                    {"accessibleName", reaction.accessibilityLabel()}});
        }
        return list;
    }
    case AttachmentsRole: {
        QVariantList list;
        for (const Attachment& a : m.attachments) {
            list.append(QVariantMap{{"id", a.id},
                                    {"filename", a.filename},
                                    {"mimeType", a.mime_type},
                                    {"byteSize", a.byte_size},
                                    {"sizeText", formatByteCount(a.byte_size)},
                                    {"status", a.status},
                                    {"previewReady", a.preview_ready.value_or(false)},
                                    {"isImage", a.isImage()}});
        }
        return list;
    }
    case DayDividerRole:
        return row.decorations.dayDivider ? dayDividerLabel(row.decorations.dayDivider) : QString();
    case UnreadSeparatorRole:
        return row.decorations.showsUnreadSeparator;
    case StartsGroupRole:
        return row.decorations.startsGroup;
    case EndsGroupRole:
        return row.decorations.endsGroup;
    case ReplyCountRole:
        return row.thread.replyCount;
    case ReplyCountTextRole:
        return replyCountText(row.thread.replyCount);
    case LatestReplyTimeRole:
        return row.thread.latestReplyAt ? formatTimeOfDay(*row.thread.latestReplyAt) : QString();
    case ShowsThreadSummaryRole:
        return showsThreadSummary(m, false, row.thread);
    case BlocksRole:
        return renderedBlocks(m);
    case SenderRole:
        return QVariantMap{{"id", m.sender.id},
                           {"username", m.sender.username},
                           {"display_name", m.sender.display_name},
                           {"avatar_url", m.sender.avatar_url ? QVariant(*m.sender.avatar_url) : QVariant()}};
    case BadgeRole:
        return m.sender_override ? QStringLiteral("webhook") : m.sender.is_bot ? QStringLiteral("bot") : QString();
    case SenderServerRole:
        return m.sender.is_local ? QString() : m.sender.server_id;
    case ParentIdRole:
        return m.parent_id.value_or(QString());
    case IsOwnRole: {
        if (!m_store) {
            return false;
        }
        const std::optional<User> user = m_store->accounts().user();
        return user && user->id == m.sender.id;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> TimelineModel::roleNames() const {
    return {{IdRole, "messageId"},
            {RoomSequenceRole, "roomSequence"},
            {TextRole, "text"},
            {SenderIdRole, "senderId"},
            {SenderNameRole, "senderName"},
            {CreatedAtRole, "createdAt"},
            {TimeTextRole, "timeText"},
            {EditedRole, "edited"},
            {DeletedRole, "deleted"},
            {CallEventRole, "callEvent"},
            {ReactionsRole, "reactions"},
            {AttachmentsRole, "attachments"},
            {DayDividerRole, "dayDivider"},
            {UnreadSeparatorRole, "showsUnreadSeparator"},
            {StartsGroupRole, "startsGroup"},
            {EndsGroupRole, "endsGroup"},
            {ReplyCountRole, "replyCount"},
            {ReplyCountTextRole, "replyCountText"},
            {LatestReplyTimeRole, "latestReplyTime"},
            {ShowsThreadSummaryRole, "showsThreadSummary"},
            {BlocksRole, "blocks"},
            {SenderRole, "sender"},
            {BadgeRole, "badge"},
            {SenderServerRole, "senderServer"},
            {ParentIdRole, "parentId"},
            {IsOwnRole, "isOwn"}};
}

} // namespace pallix
