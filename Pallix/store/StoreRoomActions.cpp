// What the user does to rooms: joining, members, membership settings, channel links, direct
// conversations, new channels, room settings, archiving and deletion.
#include "store/Store.h"

#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "client/RoomRequests.h"
#include "model/Timestamp.h"

namespace pallix {

namespace {

// Carries out room actions against the Space and mirrors each result into the store. The requests
// share one pattern: remember the generation, await the reply, then touch the store only if it
// still exists and the generation still holds. Otherwise most actions throw CancellationError,
// while loadMembers returns false and the star and mute actions end quietly. Replies holding a
// room go through upsertRooms, so lists and member prefetch follow from there. The lookups for
// members, links and channel names work on loaded data alone and send nothing.
bool roomIsStarred(const Room& room) {
    return room.my_membership && room.my_membership->starred.value_or(false);
}

// Blank text is no value at all.
std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace

// Lists only channels the user belongs to. Starred ones are left out because favoriteRooms returns
// them.
QList<Room> PallixStore::channelRooms() const {
    QList<Room> rooms;
    for (const Room& room : m_rooms) {
        if (room.kind == RoomKind::channel && room.my_membership && !roomIsStarred(room)) {
            rooms.append(room);
        }
    }
    sortByTitle(rooms, [](const Room& room) { return room.displayTitle(); });
    return rooms;
}

QCoro::Task<Room> PallixStore::joinRoom(Room room) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    const Room joined = co_await requests::joinRoom(*m_accounts.client(), room.id);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    // The false lets the reply's membership replace the stored one. The room is in the list before
    // it is selected.
    self->upsertRooms({joined}, generation, false);
    self->selectRoom(joined.id);
    co_return joined;
}

// Failure and a changed generation both give false, and no exception leaves this method. The
// member list already stored stays as it was in both cases.
QCoro::Task<bool> PallixStore::loadMembers(QString roomID) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    try {
        const MembersResponse reply = co_await requests::roomMembers(*m_accounts.client(), roomID);
        if (!self || !self->m_generation.isCurrent(generation)) {
            co_return false;
        }
        self->setMembers(roomID, reply.members);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Gives the people a conversation is named after. With members {me, Ann} the result is {Ann}; with
// {me} alone it falls back to {me}; with no members loaded it is empty. Channels give an empty
// list even when their members are loaded.
QList<User> PallixStore::otherMembers(const Room& room) const {
    if (room.kind == RoomKind::channel) {
        return {};
    }
    QList<User> users;
    for (const RoomMember& member : m_members.value(room.id)) {
        users.append(member.user);
    }
    if (users.isEmpty()) {
        return users;
    }
    const std::optional<User> me = m_accounts.user();
    QList<User> others;
    for (const User& user : std::as_const(users)) {
        if (!me || user.id != me->id) {
            others.append(user);
        }
    }
    return others.isEmpty() ? users : others;
}

// Can return the signed-in user, through the fallback in otherMembers. No value means the room is
// not a direct one or its members are not loaded.
std::optional<User> PallixStore::directCounterpart(const Room& room) const {
    if (room.kind != RoomKind::direct) {
        return std::nullopt;
    }
    const QList<User> others = otherMembers(room);
    if (others.isEmpty()) {
        return std::nullopt;
    }
    return others.first();
}

// No value means unknown, which is the case while the socket is down. While connected, a user
// without an entry counts as offline, and any status text other than "offline" counts as present.
std::optional<bool> PallixStore::presenceStatus(const QString& userID) const {
    if (!m_isSocketConnected) {
        return std::nullopt;
    }
    return m_presence.value(userID, QStringLiteral("offline")) != QLatin1String("offline");
}

// The first argument picks the flag and the second is its new value. Both are bool, so swapping
// them would still compile.
QCoro::Task<void> PallixStore::setStarred(bool starred, Room room) {
    return setMembershipFlag(true, starred, room);
}

QCoro::Task<void> PallixStore::setMuted(bool muted, Room room) {
    return setMembershipFlag(false, muted, room);
}

// Finds the membership id, sends the change, then rebuilds the membership in the room's current
// row. Errors from these steps end up in the last error instead of reaching the awaiting caller.
QCoro::Task<void> PallixStore::setMembershipFlag(bool starredFlag, bool value, Room room) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    std::exception_ptr failure;
    try {
        const Membership found = co_await fetchMembership(room, generation);
        // Only the store is checked here, because fetchMembership itself throws when the
        // generation changed during its request.
        if (!self) {
            co_return;
        }
        const requests::MembershipFlag flag =
            starredFlag ? requests::MembershipFlag::starred : requests::MembershipFlag::muted;
        const RoomMember reply =
            co_await requests::setMembershipFlag(*self->m_accounts.client(), room.id, found.id, flag, value);
        if (!self || !self->m_generation.isCurrent(generation)) {
            co_return;
        }
        // Looked up again: a sync may have replaced the list meanwhile.
        const int row = self->roomRow(room.id);
        if (row < 0) {
            co_return;
        }
        Room updated = self->m_rooms[row];
        const std::optional<RoomMembership>& current = updated.my_membership;
        // Built as a separate value because current refers into updated. Assigning to updated
        // earlier would overwrite the old values that are still to be read.
        RoomMembership membership;
        membership.id = reply.id;
        membership.role = reply.role;
        membership.joined_at = reply.joined_at;
        // The flag being changed takes the requested value, not the reply's. When muting a starred
        // room, muted becomes true and starred is kept from the current row, or from the fetched
        // membership if the row has no value.
        membership.muted = starredFlag ? reply.muted : value;
        if (starredFlag) {
            membership.starred = value;
        } else {
            membership.starred = current && current->starred ? current->starred : found.membership.starred;
        }
        membership.notification =
            current && current->notification ? current->notification : found.membership.notification;
        updated.my_membership = membership;
        self->setRoomAt(row, std::move(updated));
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation or an outdated generation leaves the last error untouched, so the user sees
    // no message about an account state that has passed.
    if (failure && self && self->m_generation.isCurrent(generation) && !isCancellation(failure)) {
        self->setLastError(errorMessage(failure, starredFlag ? starFailedText : muteFailedText));
    }
}

// ---- Channel links ----

std::optional<QString> PallixStore::channelNamed(const QString& name) const {
    // Slugs are tried across the whole list before any title. If one channel is titled "dev" and a
    // later one has the slug "dev", the later one wins. Case is ignored in both passes.
    const QString wanted = name.toLower();
    for (const Room& room : m_rooms) {
        if (room.kind == RoomKind::channel && room.slug.value_or(QString()).toLower() == wanted) {
            return room.id;
        }
    }
    for (const Room& room : m_rooms) {
        if (room.kind == RoomKind::channel && title(room).toLower() == wanted) {
            return room.id;
        }
    }
    return std::nullopt;
}

QUrl PallixStore::channelLink(const QString& roomID) {
    // Encoded with what a URL path may hold, so "/" in an id stays inside the one segment.
    const QByteArray encoded = QUrl::toPercentEncoding(roomID, "!$&'()*+,;=:@");
    return QUrl(QStringLiteral("pallix://channel/") + QString::fromLatin1(encoded), QUrl::StrictMode);
}

bool PallixStore::openChannelLink(const QUrl& url) {
    if (url.scheme() != QLatin1String("pallix") || url.host() != QLatin1String("channel")) {
        return false;
    }
    // The path stays encoded while the outer slashes are trimmed, so a slash belonging to the id
    // is not mistaken for one of them. "/a%2Fb/" is cut to "a%2Fb" and only then decoded to "a/b".
    QString path = url.path(QUrl::FullyEncoded);
    while (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const QString roomID = QUrl::fromPercentEncoding(path.toUtf8());
    if (roomID.isEmpty()) {
        return false;
    }
    // The result says that the link was understood, not that the room is in the list.
    selectRoom(roomID);
    return true;
}

// ---- Conversations, channels, members ----

QCoro::Task<Room> PallixStore::openDirectConversation(User user) {
    QPointer<PallixStore> self(this);
    // An existing conversation is reused only if its loaded members leave exactly this user.
    // Conversations whose members are not loaded do not match, and the Space is asked instead.
    for (const Room& room : m_rooms) {
        if (room.kind != RoomKind::direct) {
            continue;
        }
        const QList<User> others = otherMembers(room);
        if (others.size() == 1 && others.first().id == user.id) {
            // Copied first because room refers into m_rooms, and the value must outlast whatever
            // selecting does to that list.
            const Room found = room;
            selectRoom(found.id);
            co_return found;
        }
    }
    const quint64 generation = m_generation.current();
    // A user of another Space is addressed by the qualified id, and the last argument of the
    // request tells the two forms apart.
    const QString userID = user.is_local ? user.id : user.qualified_id;
    const Room created =
        co_await requests::createDirectConversation(*m_accounts.client(), userID, !user.is_local);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    self->upsertRooms({created}, generation, false);
    self->selectRoom(created.id);
    co_return created;
}

// The new channel is added to the list but not selected, unlike after joining. A topic of spaces
// only is passed on as no topic.
QCoro::Task<Room> PallixStore::createChannel(QString name, QString topic, QString visibility) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    const QString trimmedName = name.trimmed();
    const std::optional<QString> trimmedTopic = nonEmpty(topic.trimmed());
    const Room created =
        co_await requests::createChannel(*m_accounts.client(), trimmedName, trimmedTopic, visibility);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    self->upsertRooms({created}, generation, false);
    co_return created;
}

QCoro::Task<void> PallixStore::removeMember(RoomMember member, Room room) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    co_await requests::removeMember(*m_accounts.client(), room.id, member.id);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    // The list is read after the request, so changes made to it during the wait are kept.
    QList<RoomMember> members = self->m_members.value(room.id);
    members.removeIf([&member](const RoomMember& candidate) { return candidate.id == member.id; });
    self->setMembers(room.id, std::move(members));
    const std::optional<User> me = self->m_accounts.user();
    // Removing someone else ends here. Removing oneself means leaving the room, so the selection
    // is dropped and the room list is synced.
    if (!me || member.user.id != me->id) {
        co_return;
    }
    if (self->m_selectedRoomID == room.id) {
        self->selectRoom(std::nullopt);
    }
    // Which rooms are left is the Space's to say.
    co_await self->syncNow();
}

// ---- Room settings ----

QCoro::Task<Room> PallixStore::updateRoom(Room room, QString name, QString topic, QString visibility) {
    const QString trimmedName = name.trimmed();
    const std::optional<QString> trimmedTopic = nonEmpty(topic.trimmed());
    // QCoro tasks start when they are created, so the request is already under way when patchRoom
    // records the generation. Nothing is awaited between the two, so the number still belongs to
    // this request.
    QCoro::Task<Room> request =
        requests::updateRoomSettings(*m_accounts.client(), room.id, trimmedName, trimmedTopic, visibility);
    co_return co_await patchRoom(std::move(request));
}

QCoro::Task<Room> PallixStore::setArchived(bool archived, Room room) {
    // The archive time comes from the store's clock; no value means the room is to be unarchived.
    const std::optional<QString> archivedAt =
        archived ? std::optional(formatServerTimestamp(m_clock.now())) : std::nullopt;
    QCoro::Task<Room> request = requests::setRoomArchived(*m_accounts.client(), room.id, archivedAt);
    co_return co_await patchRoom(std::move(request));
}

// The common ending for room changes: awaits a request that was built elsewhere and stores the
// room it returns. Request errors pass through to the caller.
QCoro::Task<Room> PallixStore::patchRoom(QCoro::Task<Room> request) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    const Room updated = co_await std::move(request);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    self->upsertRooms({updated}, generation, false);
    co_return updated;
}

QCoro::Task<void> PallixStore::deleteRoom(Room room) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    co_await requests::deleteRoom(*m_accounts.client(), room.id);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    // Refers to the coroutine's own copy of the room, so it stays valid while rows are removed
    // from m_rooms.
    const QString& id = room.id;
    // Runs from the end, so removing a row does not shift the ones still to be visited.
    for (int row = int(self->m_rooms.size()) - 1; row >= 0; --row) {
        if (self->m_rooms[row].id == id) {
            self->removeRoomAt(row);
        }
    }
    self->removeMessageList(id);
    self->removeHasMore(id);
    self->removeMembers(id);
    if (self->m_unreadMarkers.remove(id) > 0) {
        emit self->unreadMarkersChanged();
    }
    // Added with + so that all three removals run; || would stop at the first hit and leave the
    // other entries behind. Removals of 1, 0 and 1 give 2, which is above 0, and one signal covers
    // them.
    const bool linked = self->m_linkedMessageByRoomID.remove(id) +
                            self->m_linkedThreadRootByRoomID.remove(id) +
                            self->m_linkedThreadMessageByRoomID.remove(id) >
                        0;
    if (linked) {
        emit self->linkedTargetsChanged();
    }
    if (self->m_selectedRoomID == id) {
        self->setSelectedRoomID(std::nullopt);
    }
}

} // namespace pallix
