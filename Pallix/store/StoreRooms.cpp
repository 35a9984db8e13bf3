// Room upsert, member prefetch, room titles and sorting, and the membership check.
#include "store/Store.h"

#include "client/ApiError.h"
#include "client/PallixClient.h"
#include "client/RoomRequests.h"

#include <QCollator>
#include <QLocale>

namespace pallix {

// Merges rooms from replies into the store's list, fetches members for conversations and derives
// the titles and sorted lists built on them. Known rooms are replaced in their row and unknown
// ones appended; a room missing from the input is not removed. Each upsert ends in a prefetch,
// because conversation titles are made from member names. The sorted lists are computed from
// m_rooms on each call and leave the store's own order alone. The membership check answers from
// the list when it can and otherwise upserts what the Space returns.
void PallixStore::upsertRooms(const QList<Room>& rooms, std::optional<quint64> generation,
                              bool preservingMembership) {
    if (generation && !m_generation.isCurrent(*generation)) {
        return;
    }
    for (const Room& incoming : rooms) {
        const int row = roomRow(incoming.id);
        if (row < 0) {
            appendRoom(incoming);
            continue;
        }
        const Room& existing = m_rooms[row];
        Room merged = incoming;
        // A reply without unread counts says nothing about them, so the known ones are kept.
        if (!merged.unread) {
            merged.unread = existing.unread;
        }
        // Only when asked for: without the flag, a reply that has no membership clears the stored
        // one.
        if (preservingMembership && !merged.my_membership) {
            merged.my_membership = existing.my_membership;
        }
        setRoomAt(row, std::move(merged));
    }
    loadMembersIfNeeded(rooms, generation.value_or(m_generation.current()));
}

// Skips channels, rooms whose members are known and rooms with a load in progress.
void PallixStore::loadMembersIfNeeded(const QList<Room>& rooms, quint64 generation) {
    for (const Room& room : rooms) {
        if (room.kind == RoomKind::channel || m_members.contains(room.id) ||
            m_pendingMemberLoads.contains(room.id)) {
            continue;
        }
        // Marked before the load is started, because the coroutine begins running at once. This
        // also keeps a room that is listed twice from being fetched twice.
        m_pendingMemberLoads.insert(room.id);
        emit pendingMemberLoadsChanged();
        detach(loadMembersInBackground(QPointer<PallixStore>(this), room.id, generation), "member load");
    }
}

QCoro::Task<void> PallixStore::loadMembersInBackground(QPointer<PallixStore> self, QString roomID,
                                                       quint64 generation) {
    if (!self) {
        co_return;
    }
    PallixClient* client = self->m_accounts.client();
    try {
        const MembersResponse reply = co_await requests::roomMembers(*client, roomID);
        if (self && self->m_generation.isCurrent(generation)) {
            self->setMembers(roomID, reply.members);
        }
    } catch (...) {
        // The next prefetch that lists the room tries again.
    }
    // Reached after success and failure alike. An id left in the pending set would make
    // loadMembersIfNeeded skip the room.
    if (self) {
        self->removeLoadingID(roomID, LoadingSet::members, generation);
    }
}

QString PallixStore::title(const QString& roomID) const {
    const int row = roomRow(roomID);
    return row < 0 ? QString() : title(m_rooms[row]);
}

QString PallixStore::title(const Room& room) const {
    if (room.kind == RoomKind::channel) {
        // Trimming only decides whether the name is blank; the name itself is returned with its
        // spaces.
        if (room.name && !room.name->trimmed().isEmpty()) {
            return *room.name;
        }
        if (room.slug) {
            return *room.slug; // even an empty one
        }
        return QString::fromLatin1("Channel");
    }
    // The same people the rest of the app names for the room (a conversation whose only loaded
    // member is the user is titled with the user).
    const QList<User> others = otherMembers(room);
    // Without loaded members there are no names to join, so the room's own display title stands
    // in.
    if (others.isEmpty()) {
        return room.displayTitle();
    }
    QStringList names;
    for (const User& user : others) {
        names.append(user.displayLabel());
    }
    return names.join(QString::fromLatin1(", "));
}

namespace {

bool isStarred(const Room& room) {
    return room.my_membership && room.my_membership->starred.value_or(false);
}

} // namespace

// Compares by the user's locale and ignores case. Rooms with equal titles keep their previous
// order. The title function runs during comparisons, so it must give the same answer for a room
// throughout the sort.
void PallixStore::sortByTitle(QList<Room>& rooms, const std::function<QString(const Room&)>& title) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(rooms.begin(), rooms.end(),
                     [&](const Room& a, const Room& b) { return collator.compare(title(a), title(b)) < 0; });
}

void PallixStore::sortByArchiveThenTitle(QList<Room>& rooms,
                                         const std::function<QString(const Room&)>& title) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(rooms.begin(), rooms.end(), [&](const Room& a, const Room& b) {
        // Archive state decides before the title: an active "Zoe" comes ahead of an archived
        // "Ann".
        if (a.archived_at.has_value() != b.archived_at.has_value()) {
            return !a.archived_at.has_value();
        }
        return collator.compare(title(a), title(b)) < 0;
    });
}

// The two groups are sorted separately and then joined, so starred channels come before starred
// conversations whatever their titles.
QList<Room> PallixStore::favoriteRooms() const {
    QList<Room> channels;
    QList<Room> others;
    for (const Room& room : m_rooms) {
        if (isStarred(room)) {
            (room.kind == RoomKind::channel ? channels : others).append(room);
        }
    }
    const auto titleOf = [this](const Room& room) { return title(room); };
    sortByTitle(channels, titleOf);
    sortByTitle(others, titleOf);
    return channels + others;
}

QList<Room> PallixStore::directRooms() const {
    QList<Room> rooms;
    for (const Room& room : m_rooms) {
        if (room.kind != RoomKind::channel && !isStarred(room)) {
            rooms.append(room);
        }
    }
    sortByArchiveThenTitle(rooms, [this](const Room& room) { return title(room); });
    return rooms;
}

// Returns a membership together with its id, which the flag request needs. A request is sent only
// if the room at hand has no membership id.
QCoro::Task<PallixStore::Membership> PallixStore::fetchMembership(Room room, quint64 generation) {
    QPointer<PallixStore> self(this);
    // The store's room is preferred over the caller's copy, which may be older. The this-> is
    // needed because the parameter hides the method of the same name.
    const Room known = this->room(room.id).value_or(room);
    if (known.my_membership && known.my_membership->id) {
        co_return Membership{*known.my_membership->id, *known.my_membership};
    }
    PallixClient* client = m_accounts.client();
    const Room fresh = co_await requests::room(*client, room.id);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    self->upsertRooms({fresh}, generation, false);
    if (fresh.my_membership && fresh.my_membership->id) {
        co_return Membership{*fresh.my_membership->id, *fresh.my_membership};
    }
    // Raised here, not by the request: the room was fetched, but it carries no usable membership
    // for the user.
    throw PallixAPIError(403, QString::fromLatin1("membership_required"), membershipMissingText);
}

} // namespace pallix
