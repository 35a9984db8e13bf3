/*
 * Keeps the details view in step with one room and with what the user may do there.
 * RoomDetailsRoom takes its copy from the store on each roomsChanged and emits changed;
 * RoomDetailsModel listens, works out the visible cards again and passes the signal on. Titles,
 * rights and flags are computed on each read from that copy, so views rely on changed to read them
 * again.
 */
#include "rooms/RoomDetailsModel.h"
#include "store/ViewInputs.h"

#include "accounts/AccountStore.h"
#include "store/Store.h"

namespace pallix {

RoomDetailsRoom::RoomDetailsRoom(QObject* parent)
    : QObject(parent) {}

void RoomDetailsRoom::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (m_store) {
        connect(m_store, &PallixStore::roomsChanged, this, &RoomDetailsRoom::refresh);
    }
    refresh();
}

void RoomDetailsRoom::setRoomID(const QString& roomID) {
    if (m_roomID == roomID) {
        return;
    }
    m_roomID = roomID;
    // Dropping the old copy matters when the store does not hold the new ID: the view then gets an
    // empty room, not the previous one.
    m_room = Room{};
    refresh();
}

void RoomDetailsRoom::setFallback(const Room& room) {
    // The given copy is set first so that refresh() can replace it with the store's. If the two
    // are equal refresh() returns without a signal, which is why changed is emitted here as well.
    m_roomID = room.id;
    m_room = room;
    refresh();
    emit changed();
}

std::optional<User> RoomDetailsRoom::user() const {
    return m_store ? m_store->accounts().user() : std::nullopt;
}

void RoomDetailsRoom::refresh() {
    if (m_store && !m_roomID.isEmpty()) {
        if (std::optional<Room> stored = m_store->room(m_roomID)) {
            // roomsChanged may concern other rooms, so an equal copy ends here silently. A room
            // the store no longer holds keeps its last copy, and changed is still emitted.
            if (*stored == m_room) {
                return;
            }
            m_room = std::move(*stored);
        }
    }
    emit changed();
}

RoomDetailsModel::RoomDetailsModel(QObject* parent)
    : QObject(parent)
    , m_room(new RoomDetailsRoom(this)) {
    connect(m_room, &RoomDetailsRoom::changed, this, &RoomDetailsModel::roomChanged);
}

void RoomDetailsModel::setStore(PallixStore* store) {
    // The store is held by m_room alone. Setting it there can emit changed before storeChanged
    // goes out.
    if (store == this->store()) {
        return;
    }
    m_room->setStore(store);
    emit storeChanged();
}

void RoomDetailsModel::setAccounts(AccountStore* accounts) {
    if (!switchSource(this, m_accounts, accounts)) {
        return;
    }
    if (m_accounts) {
        // Rights read the user through the store's accounts, not m_accounts; this connection makes
        // them be worked out again when the user changes.
        connect(m_accounts, &AccountStore::userChanged, this, &RoomDetailsModel::roomChanged);
    }
    emit accountsChanged();
    roomChanged();
}

void RoomDetailsModel::setRoomID(const QString& roomID) {
    if (roomID == this->roomID()) {
        return;
    }
    // Another room always opens on its members.
    setSelection(RoomDetailsSection::members);
    m_room->setRoomID(roomID);
    emit roomIDChanged();
}

QString RoomDetailsModel::subtitle() const {
    const Room& room = m_room->room();
    const QString title = store() ? store()->title(room) : room.displayTitle();
    // A channel titled "general" shows as "#general"; other kinds show the title alone.
    return room.kind == RoomKind::channel ? QLatin1Char('#') + title : title;
}

QList<RoomDetailsSection> RoomDetailsModel::visibleSections() const {
    const std::optional<User> user = m_room->user();
    return RoomRights{m_room->room(), user}.visibleSections();
}

QStringList RoomDetailsModel::sections() const {
    QStringList raw;
    for (RoomDetailsSection section : visibleSections()) {
        raw << toRaw(section);
    }
    return raw;
}

bool RoomDetailsModel::canManageChannel() const {
    const std::optional<User> user = m_room->user();
    return RoomRights{m_room->room(), user}.canManageChannel();
}

bool RoomDetailsModel::canShare() const {
    const std::optional<User> user = m_room->user();
    return RoomRights{m_room->room(), user}.canShare();
}

bool RoomDetailsModel::showsWebLink() const {
    const std::optional<User> user = m_room->user();
    return RoomRights{m_room->room(), user}.showsWebLink();
}

QString RoomDetailsModel::settingsIdentity() const {
    // Room "r1" named "ops", private, with no topic and not archived, gives "r1|ops||private|". A
    // new topic changes the text; a new member count does not, so it leaves the form alone.
    const Room& room = m_room->room();
    return QStringList{room.id, room.name.value_or(QString()), room.topic.value_or(QString()),
                       room.visibility, room.archived_at.value_or(QString())}
        .join(QLatin1Char('|'));
}

void RoomDetailsModel::select(const QString& section) {
    const std::optional<RoomDetailsSection> chosen = roomDetailsSectionFromRaw(section);
    // An unknown name or a card the user cannot see leaves the selection as it was.
    if (chosen && visibleSections().contains(*chosen)) {
        setSelection(*chosen);
    }
}

QString RoomDetailsModel::sectionTitle(const QString& section) const {
    const auto chosen = roomDetailsSectionFromRaw(section);
    return chosen ? roomDetailsSectionTitle(*chosen) : QString();
}

QString RoomDetailsModel::sectionSymbol(const QString& section) const {
    const auto chosen = roomDetailsSectionFromRaw(section);
    return chosen ? roomDetailsSectionSymbol(*chosen) : QString();
}

void RoomDetailsModel::roomChanged() {
    const QList<RoomDetailsSection> visible = visibleSections();
    // Keeps the open card among the visible ones. If settings is open and the list shrinks from
    // members, sharing, settings to members, sharing, the selection returns to members before
    // changed is emitted.
    if (visible != m_lastSections) {
        m_lastSections = visible;
        // A card that vanishes while open hands the opening to Members.
        if (!visible.contains(m_selection)) {
            setSelection(RoomDetailsSection::members);
        }
    }
    emit changed();
}

void RoomDetailsModel::setSelection(RoomDetailsSection section) {
    if (m_selection == section) {
        return;
    }
    m_selection = section;
    emit selectionChanged();
}

} // namespace pallix
