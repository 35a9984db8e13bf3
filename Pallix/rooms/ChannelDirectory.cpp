/*
 * Filters, sorts and searches the store's channels into list rows, and opens or joins one on
 * request. Changes of rooms, members or query all end in rebuild, which computes the rows afresh
 * and resets the model only if something differs. m_rows and m_titles are parallel lists and must
 * be replaced together, because data reads both by the same row number. A join is a detached
 * coroutine that reports back through m_joiningID and m_error, and success asks the view to close.
 */
#include "rooms/ChannelDirectory.h"
#include "store/ViewInputs.h"

#include "client/ErrorText.h"
#include "support/Async.h"

#include <algorithm>

namespace pallix {

QCollator directoryCollator() {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QList<Room> directoryChannels(const QList<Room>& rooms, const QCollator& collator) {
    QList<Room> channels;
    for (const Room& room : rooms) {
        if (room.kind != RoomKind::channel) {
            continue;
        }
        // Membership outweighs the other conditions: a private or archived channel stays listed
        // for its members, while anyone else sees only public channels that are not archived.
        const bool openToJoin = room.visibility == RoomVisibility::publicRoom && !room.archived_at;
        if (room.my_membership || openToJoin) {
            channels.append(room);
        }
    }
    // Titles that differ only in case compare as equal, and the stable sort keeps those in the
    // order of the input.
    std::stable_sort(channels.begin(), channels.end(), [&collator](const Room& a, const Room& b) {
        return collator.compare(a.displayTitle(), b.displayTitle()) < 0;
    });
    return channels;
}

bool matchesDirectoryQuery(const QString& title, const Room& room, const QString& query) {
    const QString wanted = query.trimmed().toLower();
    if (wanted.isEmpty()) {
        return true;
    }
    // The spaces keep a search from matching across a seam by accident: title "ab" with slug "cd"
    // is not found by "bc". A missing slug or topic adds nothing but the separator.
    const QString text = title + QLatin1Char(' ') + room.slug.value_or(QString()) + QLatin1Char(' ') +
                         room.topic.value_or(QString());
    return text.toLower().contains(wanted);
}

QString memberCountText(const std::optional<qint64>& count) {
    // Only a count of exactly 1 takes the singular; an absent count and 0 both read "0 members".
    if (count && *count == 1) {
        return QStringLiteral("1 member");
    }
    return QString::number(count.value_or(0)) + QStringLiteral(" members");
}

QString directorySubtitle(const std::optional<StoredAccount>& account) {
    const QString name = account ? account->spaceName() : QStringLiteral("this Space");
    return QStringLiteral("Channels in ") + name + QStringLiteral(" you can open or join");
}

ChannelDirectory::ChannelDirectory(QObject* parent)
    : QAbstractListModel(parent) {}

void ChannelDirectory::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (m_store) {
        connect(m_store, &PallixStore::roomsChanged, this, &ChannelDirectory::rebuild);
        // Titles of conversations follow their members; a channel's title is its own, but a
        // member load may still come with a rename.
        connect(m_store, &PallixStore::membersChanged, this, &ChannelDirectory::rebuild);
    }
    emit storeChanged();
    // Also runs when the store becomes null, which empties the list.
    rebuild();
}

void ChannelDirectory::setAccounts(AccountStore* accounts) {
    if (!followAccountStore(this, m_accounts, accounts, &ChannelDirectory::subtitleChanged)) {
        return;
    }
    emit accountsChanged();
    // The new account store may name another Space, so the subtitle is announced along with the
    // store itself.
    emit subtitleChanged();
}

void ChannelDirectory::setQuery(const QString& query) {
    if (m_query == query) {
        return;
    }
    m_query = query;
    emit queryChanged();
    rebuild();
}

QString ChannelDirectory::subtitle() const {
    return directorySubtitle(m_accounts ? m_accounts->account() : std::nullopt);
}

QString ChannelDirectory::emptyDescription() const {
    return m_query.isEmpty() ? QStringLiteral("This Space has no channels you can open yet.")
                             : QStringLiteral("Try a different name, topic or #slug.");
}

// Collects rows and titles in new lists first, so that the current model can be compared with them
// before views are disturbed.
void ChannelDirectory::rebuild() {
    QList<Room> rows;
    QStringList titles;
    if (m_store) {
        for (const Room& room : directoryChannels(m_store->rooms(), directoryCollator())) {
            // The query is matched against the title the store gives, the one the row shows,
            // whereas the order comes from the room's displayTitle.
            const QString title = m_store->title(room);
            if (matchesDirectoryQuery(title, room, m_query)) {
                rows.append(room);
                titles.append(title);
            }
        }
    }
    // A reset makes views drop their state, such as the current item, so unchanged results end
    // here. Titles are compared too, since the store can give a new title for an otherwise equal
    // room.
    if (rows == m_rows && titles == m_titles) {
        return;
    }
    // Taken before the lists are moved, since afterwards the old size is gone; the signal itself
    // waits until the reset is over, so its listeners read the new count.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    m_titles = std::move(titles);
    endResetModel();
    if (countChanges) {
        emit countChanged();
    }
}

int ChannelDirectory::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChannelDirectory::data(const QModelIndex& index, int role) const {
    // Rejects indexes of another model, rows out of range and children, so the two lookups by row
    // below stay in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Room& room = m_rows.at(index.row());
    switch (role) {
    case RoomIdRole:
        return room.id;
    case Qt::DisplayRole:
    case TitleRole:
        return m_titles.at(index.row());
    case TopicRole:
        return room.topic.value_or(QString()).trimmed();
    case IsMemberRole:
        return room.my_membership.has_value();
    case MemberCountTextRole:
        return memberCountText(room.member_count);
    case JoiningRole:
        return m_joiningID == room.id;
    // True only for the rows other than the one being joined, which reports JoiningRole instead.
    // With no join running, both roles are false for each row.
    case JoinDisabledRole:
        return m_joiningID.has_value() && *m_joiningID != room.id;
    case SymbolRole:
        return room.symbol();
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelDirectory::roleNames() const {
    return {{RoomIdRole, "roomID"},
            {TitleRole, "title"},
            {TopicRole, "topic"},
            {IsMemberRole, "isMember"},
            {MemberCountTextRole, "memberCountText"},
            {JoiningRole, "joining"},
            {JoinDisabledRole, "joinDisabled"},
            {SymbolRole, "symbol"}};
}

void ChannelDirectory::open(const QString& roomID) {
    if (!m_store) {
        return;
    }
    // Membership is read from the store at the time of the click, not from the row, and a channel
    // the user does not belong to is left alone.
    const std::optional<Room> room = m_store->room(roomID);
    if (!room || !room->my_membership) {
        return;
    }
    m_store->selectRoom(roomID);
    emit dismissRequested();
}

void ChannelDirectory::join(const QString& roomID) {
    if (!m_store) {
        return;
    }
    const std::optional<Room> room = m_store->room(roomID);
    if (!room) {
        return;
    }
    // Not kept: closing the directory does not stop a join; the store still selects the room.
    detach(runJoin(this, m_store, *room), "channel join");
}

// The room is taken by value, so a rebuild during the join cannot change or remove it. The first
// part runs before join returns, so self needs no check until after the wait.
QCoro::Task<void> ChannelDirectory::runJoin(QPointer<ChannelDirectory> self, QPointer<PallixStore> store,
                                            Room room) {
    self->setJoiningID(room.id);
    self->setError(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await store->joinRoom(room);
    } catch (...) {
        failure = std::current_exception();
    }
    // The directory may have been closed and destroyed meanwhile; there is then no one to show the
    // outcome to.
    if (!self) {
        co_return;
    }
    if (failure) {
        self->setError(errorMessage(failure, joinFailedText));
    } else {
        emit self->dismissRequested();
    }
    self->setJoiningID(std::nullopt);
}

void ChannelDirectory::setJoiningID(std::optional<QString> id) {
    if (m_joiningID == id) {
        return;
    }
    m_joiningID = std::move(id);
    emit joiningIDChanged();
    // With no rows, the last index would be row -1, so there is no range to announce.
    if (!m_rows.isEmpty()) {
        // The whole range is announced because starting or ending a join changes JoinDisabledRole
        // on the other rows as well as JoiningRole on its own.
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {JoiningRole, JoinDisabledRole});
    }
}

void ChannelDirectory::setError(std::optional<QString> text) {
    if (m_error == text) {
        return;
    }
    m_error = std::move(text);
    emit errorChanged();
}

} // namespace pallix
