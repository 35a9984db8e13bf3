#include "conversation/TimelineModel.h"

#include "common/DateFormats.h"
#include "conversation/MessageText.h"
#include "conversation/RowRights.h"
#include "model/Timestamp.h"
#include "store/Store.h"
#include "store/StoreModels.h"
#include "support/HashIndex.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <utility>

namespace pallix {

TimelineModel::TimelineModel(PallixStore* store, QString roomID, QObject* parent)
    : KeyedListModel(parent)
    , m_store(store)
    , m_roomID(std::move(roomID)) {
    if (m_store) {
        MessageListModel* source = m_store->messagesModel(m_roomID);
        // Held rows come in while the store's list still matches what this model knows of it.
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex&, int first, int) {
                    if (!m_holdsAppends || first != m_source.size() + m_heldSource.size()) {
                        releaseHeld();
                    }
                });
        connect(source, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { sourceArrived(first, last); });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { releaseHeld(); });
        connect(source, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { sourceRemoved(first, last); });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    releaseHeld();
                    sourceChanged(topLeft.row(), bottomRight.row());
                });
        const auto refresh = [this] { fullRefresh(); };
        connect(source, &QAbstractItemModel::rowsMoved, this, refresh);
        connect(source, &QAbstractItemModel::modelReset, this, refresh);
        connect(source, &QAbstractItemModel::layoutChanged, this, refresh);
        connect(m_store, &PallixStore::unreadMarkersChanged, this, [this] { markerChanged(); });
        // Channel references link by name: a renamed or new channel changes the rendered text.
        connect(m_store, &PallixStore::roomsChanged, this, [this] { channelsChanged(); });
        m_rights = new RowRights(m_store, m_roomID, this);
        m_rights->reportTo(this, [this](const QString& id) { return rowOf(id); });
    }
    rebuild();
    m_unreadRow = findUnreadRow();
}

const QList<Message>* TimelineModel::source() const {
    return m_store ? m_store->messageList(m_roomID) : nullptr;
}

std::optional<qint64> TimelineModel::currentMarker() const {
    if (!m_store) {
        return std::nullopt;
    }
    const auto marker = m_store->unreadMarkers().constFind(m_roomID);
    return marker == m_store->unreadMarkers().cend() ? std::nullopt : std::make_optional(*marker);
}

// One linear pass; decorations wait for their first read.
void TimelineModel::rebuild() {
    m_rows.clear();
    m_source.clear();
    m_replies.clear();
    m_rowIndexStale = true;
    dropHeld();
    m_marker = currentMarker();
    const QList<Message>* all = source();
    if (!all) {
        return;
    }
    const ThreadIndex threads(*all);
    m_source.reserve(all->size());
    m_rows.reserve(all->size());
    for (qsizetype i = 0; i < all->size(); ++i) {
        const Message& message = (*all)[i];
        m_source.append(SourceRow{message.id, message.parent_id});
        if (!message.parent_id) {
            m_rows.append(Row{message.id, i, threads.summary(message), std::nullopt, {}});
        }
    }
    addReplies(m_source, 0, m_source.size() - 1);
}

const Message& TimelineModel::messageOfRow(qsizetype row) const {
    return messageOfRow(source(), row);
}

const Message& TimelineModel::messageOfRow(const QList<Message>* all, qsizetype row) const {
    static const Message none;
    if (!all || row < 0 || row >= m_rows.size()) {
        return none;
    }
    const Row& r = m_rows[row];
    if (r.source < all->size() && (*all)[r.source].id == r.id) {
        return (*all)[r.source];
    }
    const int found = m_store->messageRow(m_roomID, r.id);
    return found >= 0 && found < all->size() ? (*all)[found] : none;
}

qsizetype TimelineModel::rowAtOrAfterSource(qsizetype sourceRow) const {
    const auto at = std::partition_point(m_rows.cbegin(), m_rows.cend(),
                                         [sourceRow](const Row& row) { return row.source < sourceRow; });
    return at - m_rows.cbegin();
}

void TimelineModel::shiftSources(qsizetype fromRow, qsizetype by) {
    for (qsizetype i = std::max<qsizetype>(fromRow, 0); i < m_rows.size(); ++i) {
        m_rows[i].source += by;
    }
}

void TimelineModel::addReplies(const QList<SourceRow>& rows, qsizetype first, qsizetype last) {
    for (qsizetype i = first; i <= last; ++i) {
        if (rows[i].parentID) {
            m_replies[*rows[i].parentID].append(rows[i].id);
        }
    }
}

void TimelineModel::removeReplies(qsizetype first, qsizetype last) {
    for (qsizetype i = first; i <= last; ++i) {
        if (const auto& parent = m_source[i].parentID) {
            const auto replies = m_replies.find(*parent);
            if (replies != m_replies.end()) {
                replies->removeOne(m_source[i].id);
                if (replies->isEmpty()) {
                    m_replies.erase(replies);
                }
            }
        }
    }
}

ThreadSummary TimelineModel::summaryOf(const Message& root) const {
    ThreadSummary summary;
    qint64 loaded = 0;
    qint64 latestSequence = 0;
    int latestRow = -1;
    const QList<Message>* all = source();
    const auto replies = m_replies.constFind(root.id);
    if (all && replies != m_replies.cend()) {
        for (const QString& id : *replies) {
            const int row = m_store->messageRow(m_roomID, id);
            if (row < 0) {
                continue;
            }
            const Message& message = (*all)[row];
            if (!message.parent_id || message.deleted_at || *message.parent_id != root.id) {
                continue;
            }
            // The first of equal highest sequences in list order wins.
            if (loaded == 0 || message.room_sequence > latestSequence ||
                (message.room_sequence == latestSequence && row < latestRow)) {
                latestSequence = message.room_sequence;
                latestRow = row;
                summary.latestReplyAt = message.created_at;
            }
            ++loaded;
        }
    }
    summary.replyCount = std::max<qint64>({root.reply_count.value_or(0), loaded, 0});
    return summary;
}

const TimelineModel::Instant& TimelineModel::instantOf(qsizetype row) const {
    Instant& instant = m_rows[row].instant;
    if (!instant.parsed) {
        instant.parsed = true;
        if (const auto moment = parseServerTimestamp(messageOfRow(row).created_at)) {
            instant.valid = true;
            instant.msecs = moment->toMSecsSinceEpoch();
            instant.day = moment->toLocalTime().date().toJulianDay();
        }
    }
    return instant;
}

bool TimelineModel::sameDay(qsizetype row, qsizetype previous) const {
    const Instant& a = instantOf(row);
    const Instant& b = instantOf(previous);
    if (a.valid && b.valid) {
        return a.day == b.day;
    }
    return messageOfRow(row).created_at == messageOfRow(previous).created_at;
}

bool TimelineModel::startsGroup(qsizetype row, qsizetype previous) const {
    if (previous < 0) {
        return true;
    }
    const Message& message = messageOfRow(row);
    const Message& before = messageOfRow(previous);
    if (message.deleted_at || before.deleted_at) {
        return true;
    }
    if (message.sender.id != before.sender.id || message.sender_override != before.sender_override ||
        message.parent_id != before.parent_id) {
        return true;
    }
    if (!sameDay(row, previous)) {
        return true;
    }
    const Instant& current = instantOf(row);
    const Instant& earlier = instantOf(previous);
    if (!current.valid || !earlier.valid) {
        return true;
    }
    const qint64 ms = current.msecs - earlier.msecs;
    return ms > 300'000 || ms < 0;
}

MessageRowDecorations TimelineModel::computeDecorations(qsizetype row) const {
    MessageRowDecorations decorations;
    const Message& message = messageOfRow(row);
    const qsizetype previous = row - 1;
    const qsizetype next = row + 1 < m_rows.size() ? row + 1 : -1;
    if (previous < 0 || !sameDay(row, previous)) {
        decorations.dayDivider = message.created_at;
    }
    if (m_marker && message.room_sequence >= *m_marker &&
        (previous < 0 || messageOfRow(previous).room_sequence < *m_marker)) {
        decorations.showsUnreadSeparator = true;
        decorations.startsGroup = true;
    } else {
        decorations.startsGroup = startsGroup(row, previous);
    }
    decorations.endsGroup =
        next < 0 || startsGroup(next, row) ||
        (m_marker && message.room_sequence < *m_marker && messageOfRow(next).room_sequence >= *m_marker);
    return decorations;
}

const MessageRowDecorations& TimelineModel::decorationsAt(int row) const {
    const Row& r = m_rows[row];
    if (!r.decorations) {
        r.decorations = computeDecorations(row);
    }
    return *r.decorations;
}

int TimelineModel::findUnreadRow() const {
    if (!m_marker) {
        return -1;
    }
    const QList<Message>* all = source();
    qint64 before = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const qint64 sequence = messageOfRow(all, i).room_sequence;
        if (sequence >= *m_marker && (i == 0 || before < *m_marker)) {
            return int(i);
        }
        before = sequence;
    }
    return -1;
}

void TimelineModel::updateUnreadRow() {
    const int unread = findUnreadRow();
    if (unread != m_unreadRow) {
        m_unreadRow = unread;
        emit unreadRowChanged();
    }
}

void TimelineModel::refreshRoot(const QString& rootID, QList<qsizetype>& changed) {
    const int row = rowOf(rootID);
    if (row < 0) {
        return;
    }
    const ThreadSummary summary = summaryOf(messageOfRow(row));
    if (!(summary == m_rows[row].thread)) {
        m_rows[row].thread = summary;
        changed.append(row);
    }
}

// Recomputes the held rows' decorations and reports every row that changed, in ranges.
void TimelineModel::settle(QList<qsizetype> rows, QList<qsizetype> changed) {
    for (const qsizetype row : rows) {
        if (row < 0 || row >= m_rows.size()) {
            continue;
        }
        const auto held = m_held.constFind(m_rows[row].id);
        const MessageRowDecorations next = computeDecorations(row);
        if (held == m_held.cend() || !(*held == next)) {
            changed.append(row);
        }
        m_rows[row].decorations = next;
    }
    m_held.clear();
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (qsizetype i = 0; i < changed.size();) {
        qsizetype j = i;
        while (j + 1 < changed.size() && changed[j + 1] == changed[j] + 1) {
            ++j;
        }
        emit dataChanged(index(int(changed[i])), index(int(changed[j])));
        i = j + 1;
    }
    updateUnreadRow();
}

void TimelineModel::holdDecorations(qsizetype row) {
    if (row >= 0 && row < m_rows.size()) {
        m_held.insert(m_rows[row].id, decorationsAt(int(row)));
    }
}

void TimelineModel::setHoldsAppends(bool holds) {
    m_holdsAppends = holds;
    if (!holds) {
        releaseHeld();
    }
}

bool TimelineModel::holdsOwnMessage(int first, int last) const {
    const QList<Message>* all = source();
    const std::optional<ActiveAccount> account = m_store->accounts().activeAccount();
    if (!all || !account) {
        return false;
    }
    for (qsizetype i = first; i <= last && i < all->size(); ++i) {
        if ((*all)[i].sender.id == account->userID) {
            return true;
        }
    }
    return false;
}

void TimelineModel::dropHeld() {
    m_heldSource.clear();
    m_heldRows.clear();
    m_heldRoots.clear();
}

// Mirrors a page appended behind the rows and builds its rows, without showing them.
void TimelineModel::hold(int first, int last) {
    const QList<Message>* all = source();
    if (!all || m_source.size() + m_heldSource.size() + (last - first + 1) != all->size()) {
        fullRefresh();
        return;
    }
    const qsizetype start = m_heldSource.size();
    for (qsizetype i = first; i <= last; ++i) {
        m_heldSource.append(SourceRow{(*all)[i].id, (*all)[i].parent_id});
    }
    // Replies first: a root and its replies may come in one page.
    addReplies(m_heldSource, start, m_heldSource.size() - 1);
    const bool keepIndex = !m_rowIndexStale;
    QSet<QString> builtHere;
    for (qsizetype i = first; i <= last; ++i) {
        const Message& message = (*all)[i];
        if (message.parent_id) {
            continue;
        }
        // Indexed where the row will stand; rowOf does not answer for it until then.
        if (keepIndex) {
            insertFirst(m_rowIndex, message.id, int(m_rows.size() + m_heldRows.size()));
        }
        m_heldRows.append(Row{message.id, i, summaryOf(message), std::nullopt, {}});
        builtHere.insert(message.id);
    }
    // A root built above already counts this page's replies: only the others change when the
    // rows come in.
    for (qsizetype i = first; i <= last; ++i) {
        if (const auto& parent = (*all)[i].parent_id; parent && !builtHere.contains(*parent)) {
            m_heldRoots.append(*parent);
        }
    }
}

void TimelineModel::releaseHeld() {
    if (m_heldSource.isEmpty()) {
        return;
    }
    const QList<Message>* all = source();
    if (!all || m_source.size() + m_heldSource.size() != all->size()) {
        fullRefresh();
        return;
    }
    m_source.append(std::exchange(m_heldSource, {}));
    QList<Row> rows = std::exchange(m_heldRows, {});
    const QList<QString> roots = std::exchange(m_heldRoots, {});
    QList<qsizetype> neighbours;
    if (!rows.isEmpty()) {
        const qsizetype at = m_rows.size();
        const qsizetype count = rows.size();
        holdDecorations(at - 1);
        beginInsertRows({}, int(at), int(at + count - 1));
        m_rows.append(std::move(rows));
        endInsertRows();
        neighbours = {at - 1, at + count};
    }
    QList<qsizetype> changed;
    for (const QString& root : roots) {
        refreshRoot(root, changed);
    }
    settle(neighbours, changed);
}

void TimelineModel::sourceArrived(int first, int last) {
    // Held rows exist only while holding: clearing the hold lets them in at once.
    if (m_holdsAppends && first == m_source.size() + m_heldSource.size()) {
        hold(first, last);
        // The signed-in user's own message shows at once, with what waited before it.
        if (holdsOwnMessage(first, last)) {
            releaseHeld();
        }
        return;
    }
    sourceInserted(first, last);
}

void TimelineModel::sourceInserted(int first, int last) {
    const QList<Message>* all = source();
    const qsizetype count = last - first + 1;
    if (!all || first < 0 || first > m_source.size() || m_source.size() + count != all->size()) {
        fullRefresh();
        return;
    }
    const qsizetype at = rowAtOrAfterSource(first);
    // The rows below now stand further down the store's list.
    shiftSources(at, count);
    if (first == m_source.size()) {
        // Appended: the common case of a page at the end, built in place (no reserve: growing a
        // QList by reserve copies all it holds, once per page).
        for (qsizetype i = first; i <= last; ++i) {
            m_source.append(SourceRow{(*all)[i].id, (*all)[i].parent_id});
        }
    } else {
        QList<SourceRow> mirrored;
        mirrored.reserve(count);
        for (qsizetype i = first; i <= last; ++i) {
            mirrored.append(SourceRow{(*all)[i].id, (*all)[i].parent_id});
        }
        m_source.insert(first, count, SourceRow{});
        std::move(mirrored.begin(), mirrored.end(), m_source.begin() + first);
    }
    // Replies first: a root and its replies may come in one page.
    addReplies(m_source, first, last);
    // The roots held before whose replies came now, each once. A root that came in this batch is
    // summed up with its replies as its row is made.
    QList<QString> roots;
    qsizetype addedCount = 0;
    for (qsizetype i = first; i <= last; ++i) {
        if (const std::optional<QString>& parent = (*all)[i].parent_id) {
            const int rootSource = m_store->messageRow(m_roomID, *parent);
            if (rootSource < first || rootSource > last) {
                roots.append(*parent);
            }
        } else {
            ++addedCount;
        }
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    QList<qsizetype> neighbours;
    if (addedCount > 0) {
        holdDecorations(at - 1);
        holdDecorations(at);
        beginInsertRows({}, int(at), int(at + addedCount - 1));
        // Rows at the end (a page, or a catch-up let in at once) are built where they go.
        const bool appending = at == m_rows.size();
        const bool keepIndex = appending && !m_rowIndexStale;
        if (keepIndex) {
            m_rowIndex.reserve(m_rowIndex.size() + addedCount);
        }
        QList<Row> added;
        QList<Row>& target = appending ? m_rows : added;
        if (!appending) {
            added.reserve(addedCount);
        }
        for (qsizetype i = first; i <= last; ++i) {
            const Message& message = (*all)[i];
            if (message.parent_id) {
                continue;
            }
            if (keepIndex) {
                insertFirst(m_rowIndex, message.id, int(m_rows.size()));
            }
            target.append(Row{message.id, i, summaryOf(message), std::nullopt, {}});
        }
        if (!keepIndex) {
            m_rowIndexStale = true;
        }
        if (!appending) {
            m_rows.insert(at, addedCount, Row{});
            std::move(added.begin(), added.end(), m_rows.begin() + at);
        }
        endInsertRows();
        neighbours = {at - 1, at + addedCount};
    }
    QList<qsizetype> changed;
    for (const QString& root : std::as_const(roots)) {
        refreshRoot(root, changed);
    }
    settle(neighbours, changed);
}

void TimelineModel::sourceRemoved(int first, int last) {
    const QList<Message>* all = source();
    const qsizetype count = last - first + 1;
    if (!all || first < 0 || last >= m_source.size() || m_source.size() - count != all->size()) {
        fullRefresh();
        return;
    }
    const qsizetype at = rowAtOrAfterSource(first);
    qsizetype gone = 0;
    QList<QString> roots;
    for (qsizetype i = first; i <= last; ++i) {
        if (m_source[i].parentID) {
            roots.append(*m_source[i].parentID);
        } else {
            ++gone;
        }
    }
    removeReplies(first, last);
    m_source.remove(first, count);
    shiftSources(at + gone, -count);
    QList<qsizetype> neighbours;
    if (gone > 0) {
        m_rowIndexStale = true;
        holdDecorations(at - 1);
        holdDecorations(at + gone);
        beginRemoveRows({}, int(at), int(at + gone - 1));
        m_rows.remove(at, gone);
        endRemoveRows();
        m_rowIndexStale = true;
        neighbours = {at - 1, at};
    }
    QList<qsizetype> changed;
    for (const QString& root : std::as_const(roots)) {
        refreshRoot(root, changed);
    }
    settle(neighbours, changed);
}

// A message that took another id where it stands (a sent message confirmed) keeps its row.
void TimelineModel::renameSource(qsizetype sourceRow, const QString& id, QList<qsizetype>& changed) {
    SourceRow& mirrored = m_source[sourceRow];
    if (mirrored.parentID) {
        const auto replies = m_replies.find(*mirrored.parentID);
        if (replies != m_replies.end()) {
            if (const qsizetype at = replies->indexOf(mirrored.id); at >= 0) {
                replies->replace(at, id);
            }
        }
    } else {
        const qsizetype row = rowAtOrAfterSource(sourceRow);
        if (row < m_rows.size() && m_rows[row].source == sourceRow) {
            m_blocks.remove(m_rows[row].id);
            m_rows[row].id = id;
            m_rowIndexStale = true;
            changed.append(row);
        }
    }
    mirrored.id = id;
}

void TimelineModel::sourceChanged(int first, int last) {
    const QList<Message>* all = source();
    if (!all || first < 0 || last >= all->size() || m_source.size() != all->size()) {
        fullRefresh();
        return;
    }
    // A row that turns into a reply or back moves rows: start over.
    for (qsizetype i = first; i <= last; ++i) {
        if ((*all)[i].parent_id != m_source[i].parentID) {
            fullRefresh();
            return;
        }
    }
    QList<qsizetype> changed;
    for (qsizetype i = first; i <= last; ++i) {
        if ((*all)[i].id != m_source[i].id) {
            renameSource(i, (*all)[i].id, changed);
        }
    }
    QList<qsizetype> neighbours;
    QList<QString> roots;
    QList<qsizetype> updates;
    for (qsizetype row = rowAtOrAfterSource(first); row < m_rows.size() && m_rows[row].source <= last;
         ++row) {
        updates.append(row);
        neighbours.append({row - 1, row, row + 1});
    }
    for (qsizetype i = first; i <= last; ++i) {
        if (m_source[i].parentID) {
            roots.append(*m_source[i].parentID);
        }
    }
    for (const qsizetype n : std::as_const(neighbours)) {
        holdDecorations(n);
    }
    // The store reports a row only when its message changed.
    for (const qsizetype r : std::as_const(updates)) {
        Row& target = m_rows[r];
        target.instant = {};
        target.thread = summaryOf((*all)[target.source]);
        changed.append(r);
    }
    for (const QString& root : std::as_const(roots)) {
        refreshRoot(root, changed);
    }
    settle(neighbours, changed);
}

void TimelineModel::markerChanged() {
    const std::optional<qint64> marker = currentMarker();
    if (marker == m_marker) {
        return;
    }
    releaseHeld();
    // Only the rows where either marker is crossed, and the rows above them, change.
    const QList<Message>* all = source();
    QList<qsizetype> neighbours;
    const auto crossings = [&](const std::optional<qint64>& m) {
        if (!m) {
            return;
        }
        qint64 before = 0;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            const qint64 sequence = messageOfRow(all, i).room_sequence;
            if (sequence >= *m && (i == 0 || before < *m)) {
                neighbours.append({i - 1, i});
            }
            before = sequence;
        }
    };
    crossings(m_marker);
    crossings(marker);
    for (const qsizetype n : std::as_const(neighbours)) {
        holdDecorations(n);
    }
    m_marker = marker;
    settle(neighbours, {});
}

// When the store's list moved in a way the row signals do not describe: rows keep their place
// while their message does, the rest is removed, inserted or moved, and every kept row is reported.
void TimelineModel::fullRefresh() {
    QList<Row> old = std::move(m_rows);
    m_rows = {};
    rebuild();
    QList<Row> next = std::move(m_rows);
    m_rows = std::move(old);
    m_held.clear();
    m_rowIndexStale = true;
    replaceRows(
        m_rows, std::move(next), [](const Row& row) { return row.id; },
        [](const Row&, const Row&) { return false; });
    m_rowIndexStale = true;
    updateUnreadRow();
}

int TimelineModel::rowOf(const QString& messageID) const {
    if (!m_rowIndexStale) {
        const int row = m_rowIndex.value(messageID, -1);
        if (row < 0 || (row < m_rows.size() && m_rows[row].id == messageID)) {
            return row;
        }
        const qsizetype held = row - m_rows.size();
        if (held >= 0 && held < m_heldRows.size() && m_heldRows[held].id == messageID) {
            return -1;
        }
    }
    m_rowIndex.clear();
    m_rowIndex.reserve(m_rows.size() + m_heldRows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        insertFirst(m_rowIndex, m_rows[i].id, int(i));
    }
    for (qsizetype i = 0; i < m_heldRows.size(); ++i) {
        insertFirst(m_rowIndex, m_heldRows[i].id, int(m_rows.size() + i));
    }
    m_rowIndexStale = false;
    const int row = m_rowIndex.value(messageID, -1);
    return row < m_rows.size() ? row : -1;
}

int TimelineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TimelineModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    const Message& message = messageOfRow(index.row());
    switch (role) {
    case CanEditRole:
    case CanDeleteRole:
    case CanOpenThreadRole:
    case IsSavedRole:
        return m_rights ? m_rights->data(message, false, role) : QVariant(false);
    case BlocksRole:
        return cachedBlocks(message);
    case DayDividerRole:
    case UnreadSeparatorRole:
    case StartsGroupRole:
    case EndsGroupRole:
        return rowData(message, decorationsAt(index.row()), row.thread, false, m_store, role);
    default:
        return rowData(message, MessageRowDecorations{}, row.thread, false, m_store, role);
    }
}

QVariant TimelineModel::rowData(const Message& m, const MessageRowDecorations& decorations,
                                const ThreadSummary& thread, bool isInThread, const PallixStore* store,
                                int role) {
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
            list.append(QVariantMap{{"emoji", reaction.emoji},
                                    {"count", reaction.count},
                                    {"me", reaction.me},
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
        return decorations.dayDivider ? dayDividerLabel(decorations.dayDivider) : QString();
    case UnreadSeparatorRole:
        return decorations.showsUnreadSeparator;
    case StartsGroupRole:
        return decorations.startsGroup;
    case EndsGroupRole:
        return decorations.endsGroup;
    case ReplyCountRole:
        return thread.replyCount;
    case ReplyCountTextRole:
        return isInThread ? QString() : replyCountText(thread.replyCount);
    case LatestReplyTimeRole:
        return thread.latestReplyAt ? formatTimeOfDay(*thread.latestReplyAt) : QString();
    case ShowsThreadSummaryRole:
        return showsThreadSummary(m, isInThread, thread);
    case BlocksRole:
        return renderBlocks(m, store);
    case SenderRole:
        // All the profile card reads of the person.
        return QVariantMap{
            {"id", m.sender.id},
            {"username", m.sender.username},
            {"display_name", m.sender.display_name},
            {"qualified_id", m.sender.qualified_id},
            {"server_id", m.sender.server_id},
            {"is_local", m.sender.is_local},
            {"is_bot", m.sender.is_bot},
            {"last_seen_at", m.sender.last_seen_at ? QVariant(*m.sender.last_seen_at) : QVariant()},
            {"timezone", m.sender.timezone ? QVariant(*m.sender.timezone) : QVariant()},
            {"avatar_url", m.sender.avatar_url ? QVariant(*m.sender.avatar_url) : QVariant()}};
    case BadgeRole:
        return m.sender_override ? QStringLiteral("webhook")
               : m.sender.is_bot ? QStringLiteral("bot")
                                 : QString();
    case SenderServerRole:
        return m.sender.is_local ? QString() : m.sender.server_id;
    case ParentIdRole:
        return m.parent_id.value_or(QString());
    case IsOwnRole: {
        if (!store) {
            return false;
        }
        const std::optional<User> user = store->accounts().user();
        return user && user->id == m.sender.id;
    }
    case CanEditRole:
        return RowRights::rightsOf(store, m, isInThread).canEdit;
    case CanDeleteRole:
        return RowRights::rightsOf(store, m, isInThread).canDelete;
    case CanOpenThreadRole:
        return RowRights::rightsOf(store, m, isInThread).canOpenThread;
    case IsSavedRole:
        return store && store->savedMessageIDs().contains(m.id);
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
            {IsOwnRole, "isOwn"},
            {CanEditRole, "canEdit"},
            {CanDeleteRole, "canDelete"},
            {CanOpenThreadRole, "canOpenThread"},
            {IsSavedRole, "isSaved"}};
}

} // namespace pallix
