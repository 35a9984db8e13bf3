/*
 * Turns the store's member list for one room into flat list rows, sorted by label and grouped by
 * role, and runs the actions on those rows. Changes to the list itself go through rebuild, while
 * changes that touch only what a row shows, such as presence or the signed-in user, go through
 * refreshRows. The store and room id live in m_room, and a new store or room first shows what is
 * already stored and then asks for a refresh through restart. Loading, removal and opening a
 * conversation run as static coroutines that check their guarded pointer to the model after
 * waiting, since the panel may be gone by then.
 */
#include "rooms/MembersPanelModel.h"
#include "store/ViewInputs.h"

#include "accounts/AccountStore.h"
#include "client/ErrorText.h"
#include "rooms/PeopleSearch.h"
#include "rooms/UserCardModel.h"
#include "store/Store.h"
#include "support/Async.h"
#include "support/Cancellation.h"

#include <QCollator>

#include <algorithm>

namespace pallix {

namespace {

struct RoleRow {
    QLatin1String role;
    const char* title;
};

// The order of the entries is the order of the groups on screen. A role added here also leaves the
// "Others" group, because isTableRole reads the same table.
constexpr RoleRow roleTable[] = {{RoomRole::owner, "Owners"},
                                 {RoomRole::moderator, "Moderators"},
                                 {RoomRole::member, "Members"},
                                 {RoomRole::guest, "Guests"}};

bool isTableRole(const QString& role) {
    return std::any_of(std::begin(roleTable), std::end(roleTable),
                       [&](const RoleRow& row) { return role == row.role; });
}

} // namespace

// Sorts once and then picks each group out of the sorted list, so every group inherits the label
// order. With zoe as owner and bea and Adam as members, the sort gives Adam, bea, zoe and the
// result is Owners [zoe], Members [Adam, bea]. The list is taken by value because it is sorted in
// place.
QList<MemberGroup> groupMembers(QList<RoomMember> members) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so members with equal labels keep the store's order and do not swap places between
    // rebuilds.
    std::stable_sort(members.begin(), members.end(), [&collator](const RoomMember& a, const RoomMember& b) {
        return collator.compare(a.user.displayLabel(), b.user.displayLabel()) < 0;
    });
    QList<MemberGroup> groups;
    for (const RoleRow& row : roleTable) {
        MemberGroup group{QString(row.role), QString::fromLatin1(row.title), {}};
        for (const RoomMember& member : members) {
            if (member.role == row.role) {
                group.members << member;
            }
        }
        // A role nobody holds gets no group, and so no header.
        if (!group.members.isEmpty()) {
            groups << group;
        }
    }
    // Members with a role outside the table are collected here instead of vanishing from the list.
    MemberGroup others{QStringLiteral("other"), QStringLiteral("Others"), {}};
    for (const RoomMember& member : members) {
        if (!isTableRole(member.role)) {
            others.members << member;
        }
    }
    if (!others.members.isEmpty()) {
        groups << others;
    }
    return groups;
}

QString memberCountText(qint64 count) {
    // Only exactly 1 is singular: 0 gives "0 members".
    return count == 1 ? QStringLiteral("1 member") : QString::number(count) + QStringLiteral(" members");
}

RoomMembersPanelModel::RoomMembersPanelModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_room(new RoomDetailsRoom(this)) {
    // A change of the room record affects rights and the fallback count but not who is listed, so
    // a refresh is enough.
    connect(m_room, &RoomDetailsRoom::changed, this, &RoomMembersPanelModel::refreshRows);
}

RoomMembersPanelModel::~RoomMembersPanelModel() = default;

void RoomMembersPanelModel::setStore(PallixStore* store) {
    if (store == this->store()) {
        return;
    }
    // Must come before m_room takes the new store: store() reads through m_room, so afterwards the
    // old pointer could no longer be reached and its signals would keep arriving.
    if (this->store()) {
        disconnect(this->store(), nullptr, this, nullptr);
    }
    m_room->setStore(store);
    if (store) {
        connect(store, &PallixStore::membersChanged, this, [this](const QString& roomID) {
            // The signal names the room it is about; other rooms' lists do not concern these rows.
            if (roomID == this->roomID()) {
                rebuild();
            }
        });
        connect(store, &PallixStore::presenceChanged, this, &RoomMembersPanelModel::refreshRows);
        connect(store, &PallixStore::isSocketConnectedChanged, this, &RoomMembersPanelModel::refreshRows);
        // Another account's answer never settles the state: a switch asks again.
        connect(store, &PallixStore::accountGenerationChanged, this, [this] { restart(); });
    }
    emit storeChanged();
    // Stored rows appear first, so the panel has content while the refresh started by restart is
    // still running.
    rebuild();
    restart();
}

void RoomMembersPanelModel::setAccounts(AccountStore* accounts) {
    if (!switchSource(this, m_accounts, accounts)) {
        return;
    }
    // The account store serves here as a source of change signals; data() takes the active account
    // from the store instead.
    if (m_accounts) {
        connect(m_accounts, &AccountStore::userChanged, this, &RoomMembersPanelModel::refreshRows);
        connect(m_accounts, &AccountStore::accountChanged, this, &RoomMembersPanelModel::refreshRows);
    }
    emit accountsChanged();
    refreshRows();
}

void RoomMembersPanelModel::setRoomID(const QString& roomID) {
    if (roomID == this->roomID()) {
        return;
    }
    m_room->setRoomID(roomID);
    emit roomIDChanged();
    // Swaps in the new room's stored rows before the load starts, so the old room's members do not
    // stay on screen during the wait.
    rebuild();
    restart();
}

void RoomMembersPanelModel::setActive(bool active) {
    if (m_active == active) {
        return;
    }
    m_active = active;
    emit activeChanged();
    restart();
}

// A missing store and a room without an entry both give an empty list; hasStoredEntry tells
// "nothing stored yet" from "stored and empty".
QList<RoomMember> RoomMembersPanelModel::storedMembers() const {
    return store() ? store()->membersByRoomID().value(roomID()) : QList<RoomMember>{};
}

bool RoomMembersPanelModel::hasStoredEntry() const {
    return store() && store()->membersByRoomID().contains(roomID());
}

// Follows the rows, so the order is by group first and by label within a group.
QList<RoomMember> RoomMembersPanelModel::sortedMembers() const {
    QList<RoomMember> sorted;
    for (const Row& row : m_rows) {
        sorted << row.member;
    }
    return sorted;
}

// Returns a copy, which stays valid when a later rebuild replaces the rows.
std::optional<RoomMember> RoomMembersPanelModel::memberWithID(const QString& memberID) const {
    for (const Row& row : m_rows) {
        if (row.member.id == memberID) {
            return row.member;
        }
    }
    return std::nullopt;
}

bool RoomMembersPanelModel::isCurrentUser(const RoomMember& member) const {
    const std::optional<User> user = m_room->user();
    return rights(user).isCurrentUser(member);
}

void RoomMembersPanelModel::rebuild() {
    QList<Row> rows;
    for (const MemberGroup& group : groupMembers(storedMembers())) {
        // Starts over for each group, so exactly one row per group carries the header.
        bool first = true;
        for (const RoomMember& member : group.members) {
            rows << Row{member, group.id, group.title, int(group.members.size()), first};
            first = false;
        }
    }
    // Only the id and the group are compared, place by place. A renamed member who keeps the same
    // place counts as the same row, while one who moves or changes role forces a reset. The size
    // test has to come first, because this form of std::equal would otherwise read past the end of
    // m_rows.
    const bool sameRows =
        rows.size() == m_rows.size() &&
        std::equal(rows.begin(), rows.end(), m_rows.begin(), [](const Row& a, const Row& b) {
            return a.member.id == b.member.id && a.groupID == b.groupID;
        });
    if (sameRows) {
        // Same members in the same places: rows keep their delegates (and an open profile card).
        m_rows = std::move(rows);
        refreshRows();
        return;
    }
    // The rows may only change between the begin and end calls; views drop their old indexes and
    // read the new count afterwards.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    emit listChanged();
}

void RoomMembersPanelModel::refreshRows() {
    // An empty list has no valid first or last index to report. Without a role list, dataChanged
    // tells views to read every role again.
    if (!m_rows.isEmpty()) {
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    }
    // Sent for an empty list too, since the counts and the empty state depend on it.
    emit listChanged();
}

QString RoomMembersPanelModel::memberCountText() const {
    // A stored list wins even when it is empty. With an entry of 3 members and a record that says
    // 5, the text is "3 members"; without an entry it is "5 members", and without either number "0
    // members".
    const qint64 n = hasStoredEntry() ? storedMembers().size() : m_room->room().member_count.value_or(0);
    // The qualifier is needed because the method of the same name hides the free function.
    return pallix::memberCountText(n);
}

QString RoomMembersPanelModel::subtitle() const {
    const QString count = memberCountText();
    // Without a connection the online part is left out instead of showing a doubtful number.
    if (!store() || !store()->isSocketConnected()) {
        return count;
    }
    int online = 0;
    for (const RoomMember& member : storedMembers()) {
        // A user missing from the presence map counts as offline, and every status other than
        // "offline" counts as online. Three members, one of them "offline" and one missing, give
        // "3 members · 1 online".
        const QString presence = store()->presence().value(member.user.id, QStringLiteral("offline"));
        online += presence != QLatin1String("offline") ? 1 : 0;
    }
    return count + QStringLiteral(" \u00B7 ") + QString::number(online) + QStringLiteral(" online");
}

// The order of the tests matters: listed rows hide both loading and failure, and a running load
// hides an earlier failure.
QString RoomMembersPanelModel::emptyState() const {
    if (!m_rows.isEmpty()) {
        return QString();
    }
    if (m_isLoading) {
        return QStringLiteral("loading");
    }
    return m_loadFailed ? QStringLiteral("failed") : QStringLiteral("empty");
}

QString RoomMembersPanelModel::confirmTitle() const {
    if (!m_pendingRemoval) {
        return QString();
    }
    return isCurrentUser(*m_pendingRemoval)
               ? QStringLiteral("Leave this channel?")
               : QStringLiteral("Remove ") + m_pendingRemoval->user.displayLabel() + QLatin1Char('?');
}

QString RoomMembersPanelModel::confirmMessage() const {
    if (!m_pendingRemoval) {
        return QString();
    }
    return isCurrentUser(*m_pendingRemoval)
               ? QStringLiteral(
                     "You lose access to this channel and everything posted in it. You can join or be "
                     "added again later.")
               : m_pendingRemoval->user.displayLabel() +
                     QStringLiteral(
                         " loses access to this room and everything posted in it. They can be added "
                         "again later.");
}

// Unlike the title and the message, this gives "Remove" and not an empty string when no removal is
// pending.
QString RoomMembersPanelModel::confirmButton() const {
    return m_pendingRemoval && isCurrentUser(*m_pendingRemoval) ? QStringLiteral("Leave")
                                                                : QStringLiteral("Remove");
}

int RoomMembersPanelModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RoomMembersPanelModel::data(const QModelIndex& index, int role) const {
    // Covers a row number past the end as well as an invalid index, so m_rows is not read out of
    // range.
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    const RoomMember& member = row.member;
    const std::optional<User> user = m_room->user();
    const RoomRights roomRights = rights(user);
    std::optional<ActiveAccount> account;
    if (store()) {
        account = store()->accounts().activeAccount();
    }
    // The row's own "You" follows the active account; removal rights follow the signed-in user.
    const bool isSelf = account && account->userID == member.user.id;
    switch (role) {
    case MemberIDRole:
        return member.id;
    case UserRole:
        return userToVariant(member.user);
    case JoinedAtRole:
        return member.joined_at;
    case DisplayLabelRole:
        return member.user.displayLabel();
    case HandleRole:
        return UserCardText::rowHandle(member.user);
    case PillRole:
        return UserCardText::rowPill(member.user, isSelf);
    case IsSelfRole:
        return isSelf;
    case CanMessageRole:
        return !member.user.is_bot && !isSelf;
    case PresenceRole: {
        const std::optional<bool> presence = store() ? store()->presenceStatus(member.user.id) : std::nullopt;
        // An empty variant keeps "unknown" apart from false, which means offline.
        return presence ? QVariant(*presence) : QVariant();
    }
    case OpeningRole:
        return m_opening.contains(member.id);
    case RemoveActionRole:
        // The right is tested before the wording, so one's own row offers "leave" only if
        // canRemove allows it.
        if (!roomRights.canRemove(member)) {
            return QString();
        }
        return roomRights.isCurrentUser(member) ? QStringLiteral("leave") : QStringLiteral("remove");
    case GroupIDRole:
        return row.groupID;
    case GroupTitleRole:
        return row.groupTitle;
    case GroupCountRole:
        return row.groupCount;
    case FirstInGroupRole:
        return row.firstInGroup;
    default:
        return {};
    }
}

// Delegates bind to these names. A new role needs its enum value, a case in data() and an entry
// here.
QHash<int, QByteArray> RoomMembersPanelModel::roleNames() const {
    return {{MemberIDRole, "memberID"},
            {UserRole, "user"},
            {JoinedAtRole, "joinedAt"},
            {DisplayLabelRole, "displayLabel"},
            {HandleRole, "handle"},
            {PillRole, "pill"},
            {IsSelfRole, "isSelf"},
            {CanMessageRole, "canMessage"},
            {PresenceRole, "presence"},
            {OpeningRole, "opening"},
            {RemoveActionRole, "removeAction"},
            {GroupIDRole, "groupID"},
            {GroupTitleRole, "groupTitle"},
            {GroupCountRole, "groupCount"},
            {FirstInGroupRole, "firstInGroup"}};
}

// Both flags change together under one signal, so no binding sees a finished load with an outdated
// failure flag.
void RoomMembersPanelModel::setLoadState(bool loading, bool failed) {
    if (m_isLoading == loading && m_loadFailed == failed) {
        return;
    }
    m_isLoading = loading;
    m_loadFailed = failed;
    emit listChanged();
}

void RoomMembersPanelModel::reload() {
    restart(true);
}

void RoomMembersPanelModel::restart(bool force) {
    // A hidden panel, a missing store or an empty room id leaves nothing to load, so a running
    // load is cancelled as well.
    if (!m_active || !store() || roomID().isEmpty()) {
        m_load.cancel();
        return;
    }
    // The key is what the panel shows: a run for another room or account is dropped with its answer.
    const QString key = QString::number(store()->accountGeneration()) + QLatin1Char(':') + roomID();
    // An unchanged key means this load has been asked for already; reload passes force to ask
    // again.
    if (!force && m_load.key() == key) {
        return;
    }
    // Set before the run starts, so that an answer arriving at once is not overwritten by
    // "loading".
    setLoadState(true, false);
    m_load.run(
        key,
        [self = QPointer<RoomMembersPanelModel>(this), held = QPointer<PallixStore>(store()),
         room = roomID()](CancelToken token) { return runLoad(self, held, room, std::move(token)); },
        true);
}

QCoro::Task<void> RoomMembersPanelModel::runLoad(QPointer<RoomMembersPanelModel> self,
                                                 QPointer<PallixStore> store, QString roomID,
                                                 CancelToken cancel) {
    const bool ok = co_await store->loadMembers(roomID);
    // While waiting, the panel may have been destroyed or moved on to another room or account; in
    // either case this answer must not touch the load state.
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    // A failed refresh of a list the store already holds shows that list without a message.
    self->setLoadState(false, !ok && self->storedMembers().isEmpty());
}

void RoomMembersPanelModel::requestRemoval(const QString& memberID) {
    const std::optional<RoomMember> member = memberWithID(memberID);
    if (!member) {
        return;
    }
    // Clears the refusal of an earlier attempt, so it does not stand beside the new question. The
    // single signal below covers both changes.
    m_removalFailure.reset();
    m_pendingRemoval = member;
    emit removalChanged();
}

void RoomMembersPanelModel::cancelRemoval() {
    if (m_pendingRemoval) {
        m_pendingRemoval.reset();
        emit removalChanged();
    }
}

void RoomMembersPanelModel::clearRemovalFailure() {
    if (m_removalFailure) {
        m_removalFailure.reset();
        emit removalChanged();
    }
}

void RoomMembersPanelModel::confirmRemoval() {
    if (!m_pendingRemoval || !store()) {
        return;
    }
    // Copied first because the reset destroys the pending value. Resetting before the work starts
    // means a second confirmation finds nothing pending and cannot send the removal twice.
    const RoomMember member = *m_pendingRemoval;
    m_pendingRemoval.reset();
    emit removalChanged();
    // The room and the answer to "is this me" are fixed now, so switching the panel to another
    // room meanwhile does not redirect the removal.
    detach(runRemoval(QPointer<RoomMembersPanelModel>(this), QPointer<PallixStore>(store()), member,
                      m_room->room(), isCurrentUser(member)),
           "member removal");
}

// Waits for the store, then either closes the panel after leaving or records the refusal text.
// After another member's removal nothing is done here: the rows follow the store's membersChanged
// signal.
QCoro::Task<void> RoomMembersPanelModel::runRemoval(QPointer<RoomMembersPanelModel> self,
                                                    QPointer<PallixStore> store, RoomMember member, Room room,
                                                    bool isSelf) {
    std::exception_ptr failure;
    try {
        co_await store->removeMember(member, room);
    } catch (const CancellationError&) {
        // The account changed meanwhile: nothing to report.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        // Asked again with the room and user of this moment, so the panel closes only if the
        // removed member is still the current user. The isSelf argument keeps the answer from
        // confirmation time and only picks the wording of a failure.
        if (self->isCurrentUser(member)) {
            emit self->dismissRequested();
        }
        co_return;
    }
    const QString fallback =
        isSelf ? leaveFailedText : member.user.displayLabel() + QStringLiteral(" could not be removed.");
    self->m_removalFailure = errorMessage(failure, fallback);
    emit self->removalChanged();
}

void RoomMembersPanelModel::openConversation(const QString& memberID) {
    const std::optional<RoomMember> member = memberWithID(memberID);
    // A member whose conversation is already being opened is skipped, so a double click starts one
    // request. Other members can be opened at the same time.
    if (!member || !store() || m_opening.contains(memberID)) {
        return;
    }
    // Inserted before the refresh, so that the rows already read as opening when views ask again.
    m_opening.insert(memberID);
    refreshRows();
    detach(runOpen(QPointer<RoomMembersPanelModel>(this), QPointer<PallixStore>(store()), *member),
           "member message");
}

QCoro::Task<void> RoomMembersPanelModel::runOpen(QPointer<RoomMembersPanelModel> self,
                                                 QPointer<PallixStore> store, RoomMember member) {
    const OpenedConversation outcome = co_await openConversationWith(store, member.user, openFailedText);
    // Depends on the store and not on the panel, so the failure is reported even if the panel
    // closed meanwhile.
    if (outcome.error && store) {
        // The row shows no error of its own: the app's alert does.
        store->setLastError(*outcome.error);
    }
    // On success the store has selected the conversation, which replaces the room screen.
    if (self) {
        // Done after success and failure alike; an id left in the set would block later attempts
        // for this member.
        self->m_opening.remove(member.id);
        self->refreshRows();
    }
}

} // namespace pallix
