// The rows of the dashboard's lists: the sidebar, the home page's sections and the Rooms and
// Direct Messages pages.
#include "home/SpaceDashboard.h"

#include "home/MessageHitsModel.h"

#include "common/DateFormats.h"

namespace pallix {

namespace {

// Below 1 gives an empty text; 99 stays "99" and 100 becomes "99+".
QString badgeText(qint64 count) {
    if (count < 1) {
        return {};
    }
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

// A room without a membership counts as not muted.
bool isMuted(const Room& room) {
    return room.my_membership && room.my_membership->muted;
}
bool isStarred(const Room& room) {
    return room.my_membership && room.my_membership->starred.value_or(false);
}
bool isChannel(const Room& room) {
    return room.kind == RoomKind::channel;
}
bool isPublic(const Room& room) {
    return room.visibility == RoomVisibility::publicRoom;
}

// `destination` serves as the row's key, and a selected entry is also emphasized.
RoomRow entryRow(const QString& kind, const QString& destination, const QString& title, const QString& symbol,
                 bool selected, int badge = 0) {
    RoomRow row;
    row.kind = kind;
    row.key = destination;
    row.title = title;
    row.symbol = symbol;
    row.selected = selected;
    row.emphasized = selected;
    row.badge = badgeText(badge);
    return row;
}

} // namespace

// Tries the latest message, then the topic, then the kind of room, and stops at the first that has
// something to show. Text of spaces alone counts as empty, so such a message reads "Shared a file"
// when it has an attachment and falls through to the topic when it has none.
QString SpaceDashboard::subtitle(const Room& room) const {
    if (const std::optional<Message> latest = latestMessage(room)) {
        const QString text = latest->text.trimmed();
        if (!text.isEmpty()) {
            // Keeps the subtitle on one line: a line break between two words becomes a space.
            // Trimming came first, so breaks at the ends add no spaces.
            return QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        if (!latest->attachments.isEmpty()) {
            return QStringLiteral("Shared a file");
        }
    }
    const QString topic = room.topic.value_or(QString()).trimmed();
    if (!topic.isEmpty()) {
        return topic;
    }
    if (!isChannel(room)) {
        return QStringLiteral("Direct conversation");
    }
    if (!isPublic(room)) {
        return QStringLiteral("Private room");
    }
    return QString::number(room.member_count.value_or(0)) + QStringLiteral(" members");
}

// favoriteRooms() is added for either page, so the kind test keeps the other page's rooms out.
// Sorting comes before the search, and the matches keep that order.
QList<Room> SpaceDashboard::directoryRooms(bool isRooms) const {
    if (!m_store) {
        return {};
    }
    QList<Room> rooms;
    const QList<Room> candidates =
        m_store->favoriteRooms() + (isRooms ? m_store->channelRooms() : m_store->directRooms());
    for (const Room& room : candidates) {
        if (isChannel(room) == isRooms) {
            rooms.append(room);
        }
    }
    const auto title = [this](const Room& room) { return sortTitle(room); };
    const auto stamp = [this](const Room& room) { return latestActivityTimestamp(room); };
    rooms = sortRooms(sortOf(isRooms), rooms, title, stamp);
    const QString query = m_directoryQuery.trimmed().toLower();
    if (query.isEmpty()) {
        return rooms;
    }
    QList<Room> matches;
    for (const Room& room : std::as_const(rooms)) {
        // The three texts are joined into one, so a query may run across two of them: the title
        // "Design" with the slug "design-team" matches "design design". A missing slug or topic
        // adds nothing but the space.
        const QString haystack = (sortTitle(room) + QLatin1Char(' ') + room.slug.value_or(QString()) +
                                  QLatin1Char(' ') + room.topic.value_or(QString()))
                                     .toLower();
        if (haystack.contains(query)) {
            matches.append(room);
        }
    }
    return matches;
}

// Fields that do not apply keep RoomRow's defaults: the times of a room without a latest message,
// the badge of a muted or read room, the counterpart and presence of a channel.
RoomRow SpaceDashboard::homeRow(const Room& room) const {
    RoomRow row;
    row.kind = QStringLiteral("room");
    row.key = room.id;
    row.title = sortTitle(room);
    row.muted = isMuted(room);
    row.starred = isStarred(room);
    row.isChannel = isChannel(room);
    // A direct room gets no symbol; its counterpart is filled in further down instead.
    row.symbol =
        row.isChannel ? (isPublic(room) ? QStringLiteral("number") : QStringLiteral("lock.fill")) : QString();
    row.subtitle = subtitle(room);
    if (const std::optional<Message> latest = latestMessage(room)) {
        row.timeText = formatTimeOfDay(latest->created_at);
        row.dateText = formatShortDate(latest->created_at);
    }
    // A muted room gets neither badge nor emphasis, however many messages are unread.
    if (room.unread && room.unread->count >= 1 && !row.muted) {
        row.badge = badgeText(room.unread->count);
        row.emphasized = true;
    }
    if (!row.isChannel && m_store) {
        if (const std::optional<User> other = m_store->directCounterpart(room)) {
            row.counterpart = userValue(*other);
            // The store may not know the presence, and then the row keeps its default instead of
            // being set to offline.
            if (const std::optional<bool> online = m_store->presenceStatus(other->id)) {
                row.presence = *online;
            }
        }
    }
    return row;
}

// A negative limit means no limit. With 8 rooms a limit of 5 gives 5 rows, and with 3 rooms it
// gives 3.
QList<RoomRow> SpaceDashboard::homeRows(const QList<Room>& rooms, int limit) const {
    QList<RoomRow> rows;
    const int count = limit < 0 ? int(rooms.size()) : std::min<int>(limit, int(rooms.size()));
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        rows.append(homeRow(rooms[i]));
    }
    // The mark goes on the last row shown, not on the last room: with 8 rooms and a limit of 5 it
    // is the fifth.
    if (!rows.isEmpty()) {
        rows.last().last = true;
    }
    return rows;
}

// Builds the sidebar as one flat list in display order: the pages, then favorites, rooms and
// direct messages, with a row of its own above each of these groups. Without a store the pages and
// group rows stay and the room rows are missing.
QList<RoomRow> SpaceDashboard::sidebarRows() const {
    // Page and room selection exclude each other: an entry can be selected while the overview
    // shows, a room when it does not. Without a store the overview counts as shown, so the current
    // destination is still marked.
    const bool overview = !m_store || m_store->showsOverview();
    const std::optional<QString> selectedRoom = m_store ? m_store->selectedRoomID() : std::nullopt;
    const auto page = [&](Destination destination, const QString& name, const QString& title,
                          const QString& symbol, int badge = 0) {
        const bool selected = overview && m_destination == destination;
        return entryRow(QStringLiteral("page"), name, title, symbol, selected, badge);
    };
    const auto section = [&](Destination destination, const QString& name, const QString& title,
                             const QString& symbol) {
        return entryRow(QStringLiteral("section"), name, title, symbol,
                        overview && m_destination == destination);
    };
    const auto title = [this](const Room& room) { return sortTitle(room); };
    const auto stamp = [this](const Room& room) { return latestActivityTimestamp(room); };
    const auto roomRows = [&](const QList<Room>& rooms, QList<RoomRow>& rows) {
        for (const Room& room : rooms) {
            RoomRow row;
            row.kind = QStringLiteral("room");
            row.key = room.id;
            row.title = sortTitle(room);
            row.muted = isMuted(room);
            row.starred = isStarred(room);
            row.isChannel = isChannel(room);
            row.symbol = row.isChannel ? (isPublic(room) ? QStringLiteral("number") : QStringLiteral("lock"))
                                       : QStringLiteral("bubble.left");
            // The unread count of a muted room is taken as 0, which removes the badge and the
            // emphasis together; a selected muted room is still emphasized.
            const qint64 count = row.muted ? 0 : (room.unread ? room.unread->count : 0);
            row.badge = badgeText(count);
            row.selected = !overview && selectedRoom == room.id;
            row.emphasized = count > 0 || row.selected;
            rows.append(row);
        }
    };

    QList<RoomRow> rows;
    rows << page(Destination::home, QStringLiteral("home"), QStringLiteral("Overview"),
                 QStringLiteral("house"))
         << page(Destination::activity, QStringLiteral("activity"), QStringLiteral("Activity"),
                 QStringLiteral("bell"), unreadTotal())
         << page(Destination::saved, QStringLiteral("saved"), QStringLiteral("Saved"),
                 QStringLiteral("bookmark"))
         << page(Destination::files, QStringLiteral("files"), QStringLiteral("Files"),
                 QStringLiteral("folder"));
    rows << entryRow(QStringLiteral("heading"), QStringLiteral("favorites"), QStringLiteral("Favorites"),
                     QStringLiteral("star"), false);
    if (m_store) {
        // Favorites go by newest activity whatever sorts are chosen; the two groups below use
        // m_channelSort and m_directSort.
        roomRows(sortRooms(RoomListSort::newest, m_store->favoriteRooms(), title, stamp), rows);
    }
    rows << section(Destination::channels, QStringLiteral("channels"), QStringLiteral("Rooms"),
                    QStringLiteral("number"));
    if (m_store) {
        roomRows(sortRooms(m_channelSort, m_store->channelRooms(), title, stamp), rows);
    }
    rows << section(Destination::directs, QStringLiteral("directs"), QStringLiteral("DMs"),
                    QStringLiteral("bubble.left.and.bubble.right"));
    if (m_store) {
        roomRows(sortRooms(m_directSort, m_store->directRooms(), title, stamp), rows);
    }
    return rows;
}

void SpaceDashboard::rebuildRows() {
    // Cleared ahead of the early returns, so each path through the rebuild leaves it false.
    m_rebuildPending = false;
    // sidebarRows copes without a store, so it runs before that test.
    m_sidebarModel->setRows(sidebarRows());
    if (!m_store) {
        m_favoritesModel->setRows({});
        m_roomsModel->setRows({});
        m_directsModel->setRows({});
        m_directoryModel->setRows({});
        emit rowsChanged();
        return;
    }
    const auto title = [this](const Room& room) { return sortTitle(room); };
    const auto stamp = [this](const Room& room) { return latestActivityTimestamp(room); };
    // Away from these two pages the directory keeps its old rows. The update stands before the
    // test for an open room, so the list stays current while a room is open.
    if (m_destination == Destination::channels || m_destination == Destination::directs) {
        m_directoryModel->setRows(homeRows(directoryRooms(m_destination == Destination::channels), -1));
    }
    // The home page's lists rest while a room is open: a room that opens replaces the page, which
    // until it is deleted would otherwise build all its rows again. They are rebuilt before the
    // page comes back.
    if (!openRoomID().isEmpty()) {
        // Sent although the home lists rest, because the sidebar's rows, and maybe the
        // directory's, have been set again.
        emit rowsChanged();
        return;
    }
    // The home page always lists by latest activity, whatever the pages' sorts.
    m_favoritesModel->setRows(
        homeRows(sortRooms(RoomListSort::newest, m_store->favoriteRooms(), title, stamp), favoritesLimit));
    m_roomsModel->setRows(
        homeRows(sortRooms(RoomListSort::newest, m_store->channelRooms(), title, stamp), sectionLimit));
    m_directsModel->setRows(
        homeRows(sortRooms(RoomListSort::newest, m_store->directRooms(), title, stamp), sectionLimit));
    emit rowsChanged();
}

} // namespace pallix
