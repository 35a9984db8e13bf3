// The dashboard's state, its reactions to the store and the account store, and the actions of its views.
#include "home/SpaceDashboard.h"

#include "common/Avatar.h"
#include "store/ViewInputs.h"

#include "common/AppLink.h"
#include "model/RoomRules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace pallix {

namespace {

// The one table for both directions, destination to text and back; a destination missing here
// would read as "home" and could not be chosen by name.
const QList<std::pair<SpaceDashboard::Destination, QString>>& destinationNames() {
    static const QList<std::pair<SpaceDashboard::Destination, QString>> names = {
        {SpaceDashboard::Destination::home, QStringLiteral("home")},
        {SpaceDashboard::Destination::activity, QStringLiteral("activity")},
        {SpaceDashboard::Destination::channels, QStringLiteral("channels")},
        {SpaceDashboard::Destination::directs, QStringLiteral("directs")},
        {SpaceDashboard::Destination::saved, QStringLiteral("saved")},
        {SpaceDashboard::Destination::files, QStringLiteral("files")},
    };
    return names;
}

// Link query values keep the address's ":" and "/" readable; delimiters of the query are encoded.
QString queryValue(const QString& value) {
    // Characters such as "&", "=", "#" and "%" are encoded, so a value can't end its parameter
    // early: "a&b" becomes "a%26b". The result is plain ASCII, which makes fromLatin1 lossless.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, ":/@!$'()*,;?"));
}

} // namespace

SpaceDashboard::SpaceDashboard(QObject* parent)
    : QObject(parent)
    , m_sidebarModel(new RoomRowsModel(this))
    , m_favoritesModel(new RoomRowsModel(this))
    , m_roomsModel(new RoomRowsModel(this))
    , m_directsModel(new RoomRowsModel(this))
    , m_directoryModel(new RoomRowsModel(this)) {
    rebuildRows();
}

SpaceDashboard::~SpaceDashboard() = default;

// Moves the dashboard to another store, or to none. The remembered open room and unread total are
// taken from the new store before any signal goes out, so that later changes are measured against
// it and not against the old one. All signals are sent without comparing, since every value behind
// them is read from the store.
void SpaceDashboard::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (m_store) {
        connect(m_store, &PallixStore::roomsChanged, this, &SpaceDashboard::onRoomsChanged);
        // The cursor is part of the refresh key, so a new one may call for a fresh load.
        connect(m_store, &PallixStore::cursorChanged, this, &SpaceDashboard::updatePageTask);
        connect(m_store, &PallixStore::navigationRequestIDChanged, this,
                &SpaceDashboard::onNavigationRequested);
        // Shared by two signals because openRoomID depends on both the selected room and the
        // overview flag. followOpenRoom comes first: it rebuilds the rows at once when a page
        // returns, while the other two wait for the end of the turn.
        const auto selection = [this]() {
            followOpenRoom();
            updatePageTask();
            scheduleRebuild();
        };
        connect(m_store, &PallixStore::selectedRoomIDChanged, this, selection);
        connect(m_store, &PallixStore::showsOverviewChanged, this, selection);
        connect(m_store, &PallixStore::messagesChanged, this, &SpaceDashboard::scheduleRebuild);
        connect(m_store, &PallixStore::membersChanged, this, &SpaceDashboard::scheduleRebuild);
        connect(m_store, &PallixStore::presenceChanged, this, &SpaceDashboard::scheduleRebuild);
        connect(m_store, &PallixStore::isSocketConnectedChanged, this, [this]() {
            emit socketPresenceChanged();
            scheduleRebuild();
        });
    }
    m_lastOpenRoomID = openRoomID();
    m_lastUnreadTotal = unreadTotal();
    emit storeChanged();
    emit openRoomChanged();
    emit unreadTotalChanged();
    emit socketPresenceChanged();
    rebuildRows();
    updatePageTask();
}

void SpaceDashboard::setAccounts(AccountStore* accounts) {
    if (!switchSource(this, m_accounts, accounts)) {
        return;
    }
    if (m_accounts) {
        connect(m_accounts, &AccountStore::accountChanged, this, &SpaceDashboard::onAccountChanged);
        connect(m_accounts, &AccountStore::userChanged, this, &SpaceDashboard::accountTextsChanged);
        connect(m_accounts, &AccountStore::isSwitchingAccountChanged, this,
                &SpaceDashboard::accountTextsChanged);
    }
    // Taking the account store is not an account change: the reset reacts to later changes only.
    m_lastAccountID = currentAccountID();
    emit accountsChanged();
    emit accountTextsChanged();
    // The page loads only with both a store and an account store, so whichever arrives second sets
    // it off.
    updatePageTask();
}

void SpaceDashboard::setActive(bool active) {
    if (m_active == active) {
        return;
    }
    m_active = active;
    emit activeChanged();
    // Going inactive cancels the page's load at once; coming back schedules a new one.
    updatePageTask();
}

std::optional<QString> SpaceDashboard::currentAccountID() const {
    if (m_accounts && m_accounts->account()) {
        return m_accounts->account()->id;
    }
    return std::nullopt;
}

// Texts are announced on every account signal, but the reset runs only when the id differs, so an
// update of the same account leaves page and overlays alone.
void SpaceDashboard::onAccountChanged() {
    emit accountTextsChanged();
    const std::optional<QString> id = currentAccountID();
    if (id == m_lastAccountID) {
        return;
    }
    m_lastAccountID = id;
    // A new Space starts at its overview with nothing of the old one on screen; the sorts, the
    // search text and a run in flight are left alone (the run notices the switch itself).
    setDestination(Destination::home);
    setShowSearch(false);
    setShowNewDirect(false);
    setShowNewMenu(false);
    setEntries({});
    m_previewSequences.clear();
    setError(std::nullopt);
    // setDestination returns early if home was already chosen, so the load for the new account is
    // requested here as well. If both ask, the pending flag makes one start of it.
    updatePageTask();
}

// Closes whatever lies over the page, so that the place navigated to is visible; the destination
// itself stays.
void SpaceDashboard::onNavigationRequested() {
    setShowSearch(false);
    setShowNewDirect(false);
    setShowNewMenu(false);
}

void SpaceDashboard::onRoomsChanged() {
    const int total = unreadTotal();
    if (total != m_lastUnreadTotal) {
        m_lastUnreadTotal = total;
        emit unreadTotalChanged();
    }
    // A changed room list can open or close a room without a new selection, because openRoomID
    // gives a selected room only while the store lists it.
    followOpenRoom();
    updatePageTask();
    scheduleRebuild();
}

// Compares with the id last reported, so several store signals about one change lead to a single
// openRoomChanged.
void SpaceDashboard::followOpenRoom() {
    const QString open = openRoomID();
    if (open == m_lastOpenRoomID) {
        return;
    }
    m_lastOpenRoomID = open;
    if (open.isEmpty()) {
        // The pages come back: the home page is made with its lists as they are now.
        rebuildRows();
    }
    emit openRoomChanged();
}

void SpaceDashboard::setDestination(Destination destination) {
    if (m_destination == destination) {
        return;
    }
    m_destination = destination;
    emit destinationChanged();
    // Moving to a destination that loads nothing, such as saved or files, cancels the running load
    // here.
    updatePageTask();
    scheduleRebuild();
}

QString SpaceDashboard::destinationText() const {
    for (const auto& [destination, name] : destinationNames()) {
        if (destination == m_destination) {
            return name;
        }
    }
    return QStringLiteral("home");
}

// An unknown name changes nothing.
void SpaceDashboard::setDestinationText(const QString& text) {
    for (const auto& [destination, name] : destinationNames()) {
        if (name == text) {
            setDestination(destination);
            return;
        }
    }
}

// An empty result means that a page, not a room, is on screen; showsPage and followOpenRoom rely
// on that.
QString SpaceDashboard::openRoomID() const {
    if (!m_store || m_store->showsOverview()) {
        return {};
    }
    const std::optional<QString> selected = m_store->selectedRoomID();
    if (!selected) {
        return {};
    }
    // A selected room the store does not list leaves the page on screen.
    return m_store->room(*selected) ? *selected : QString();
}

void SpaceDashboard::setEntries(QList<SearchHit> entries) {
    // Only going from empty to empty is skipped. Other lists are announced without comparing, even
    // if the content is the same.
    if (entries.isEmpty() && m_entries.isEmpty()) {
        return;
    }
    m_entries = std::move(entries);
    emit entriesChanged();
    scheduleRebuild();
}

void SpaceDashboard::setLoading(bool loading) {
    if (m_loading != loading) {
        m_loading = loading;
        emit loadingChanged();
    }
}

void SpaceDashboard::setError(std::optional<QString> error) {
    if (m_error != error) {
        m_error = std::move(error);
        emit errorChanged();
    }
}

void SpaceDashboard::setShowNewDirect(bool show) {
    if (m_showNewDirect != show) {
        m_showNewDirect = show;
        emit showNewDirectChanged();
    }
}

void SpaceDashboard::setShowNewMenu(bool show) {
    if (m_showNewMenu != show) {
        m_showNewMenu = show;
        emit showNewMenuChanged();
    }
}

void SpaceDashboard::setShowSearch(bool show) {
    if (m_showSearch != show) {
        m_showSearch = show;
        emit showSearchChanged();
    }
}

void SpaceDashboard::setDirectoryQuery(const QString& query) {
    if (m_directoryQuery != query) {
        m_directoryQuery = query;
        emit directoryQueryChanged();
        scheduleRebuild();
    }
}

void SpaceDashboard::setDashboardHeaderHeight(qreal height) {
    // The comparison is relative: rounding differences in a height are ignored, while any other
    // height counts as a change from 0.
    if (!qFuzzyCompare(m_dashboardHeaderHeight, height)) {
        m_dashboardHeaderHeight = height;
        emit dashboardHeaderHeightChanged();
    }
}

void SpaceDashboard::setViewportSize(const QSizeF& size) {
    if (m_viewportSize != size) {
        m_viewportSize = size;
        emit viewportSizeChanged();
    }
}

int SpaceDashboard::unreadTotal() const {
    if (!m_store) {
        return 0;
    }
    // The qualifier is needed: inside the class the plain name finds the member without
    // parameters, not the free function.
    return pallix::unreadTotal(m_store->rooms(), UnreadWeight::messagesOrMentions);
}

QString SpaceDashboard::unreadValue() const {
    const int total = unreadTotal();
    // 0 gives "All caught up", 1 gives "1 message" and 5 gives "5 messages".
    if (total <= 0) {
        return QStringLiteral("All caught up");
    }
    return QString::number(total) + (total == 1 ? QStringLiteral(" message") : QStringLiteral(" messages"));
}

QString SpaceDashboard::spaceName() const {
    if (!m_accounts || !m_accounts->account()) {
        return QStringLiteral("pallix");
    }
    return m_accounts->account()->spaceName();
}

QString SpaceDashboard::spaceAddress() const {
    if (!m_accounts || !m_accounts->account()) {
        return QStringLiteral("Your Space");
    }
    return m_accounts->account()->serverID;
}

// Prefers the loaded user, then the account's user name, then a fixed text, so there is a label
// even while the account is known but its user is not. profileHandle falls back in the same order.
QString SpaceDashboard::profileName() const {
    if (m_accounts && m_accounts->user()) {
        return m_accounts->user()->displayLabel();
    }
    if (m_accounts && m_accounts->account()) {
        return m_accounts->account()->username;
    }
    return QStringLiteral("Your profile");
}

QString SpaceDashboard::profileHandle() const {
    if (m_accounts && m_accounts->user()) {
        return QStringLiteral("@") + m_accounts->user()->username;
    }
    if (m_accounts && m_accounts->account()) {
        return QStringLiteral("@") + m_accounts->account()->username;
    }
    return QStringLiteral("@account");
}

QVariant SpaceDashboard::profileUser() const {
    if (!m_accounts || !m_accounts->user()) {
        return {};
    }
    return pallix::userValue(*m_accounts->user());
}

// Gives the account's display name only if it has one; an empty value tells the view that there is
// none.
QVariant SpaceDashboard::profileFallbackName() const {
    if (m_accounts && m_accounts->account() && m_accounts->account()->displayName) {
        return *m_accounts->account()->displayName;
    }
    return {};
}

// False during an account switch. The value is re-read through accountTextsChanged, which
// setAccounts also ties to the switching flag.
bool SpaceDashboard::canSignOut() const {
    return m_accounts && m_accounts->account() && !m_accounts->isSwitchingAccount();
}

QString SpaceDashboard::homeSubtitle() const {
    if (!m_accounts || !m_accounts->account()) {
        return QStringLiteral("Your conversations in this Space");
    }
    return QStringLiteral("Your conversations in ") + m_accounts->account()->spaceName();
}

QVariant SpaceDashboard::socketPresence() const {
    return m_store ? m_store->isSocketConnected() : false;
}

QString SpaceDashboard::sortTitle(const Room& room) const {
    return m_store ? m_store->title(room) : room.displayTitle();
}

// Picks the message with the highest room_sequence from two sources: the messages the store holds
// for the room and the first entry listed for it. With local sequences 41 and 44, an entry at 43
// or 44 leaves the local 44, and an entry at 45 wins. Gives nothing if neither source knows the
// room.
std::optional<Message> SpaceDashboard::latestMessage(const Room& room) const {
    std::optional<Message> local;
    if (m_store) {
        if (const QList<Message>* messages = m_store->messageList(room.id)) {
            // The whole list is scanned, so the result doesn't depend on its order.
            for (const Message& message : *messages) {
                if (!local || message.room_sequence > local->room_sequence) {
                    local = message;
                }
            }
        }
    }
    const SearchHit* entry = nullptr;
    for (const SearchHit& hit : m_entries) {
        if (hit.room.id == room.id) {
            entry = &hit;
            break;
        }
    }
    if (entry && (!local || entry->message.room_sequence > local->room_sequence)) {
        return entry->message;
    }
    return local;
}

QString SpaceDashboard::latestActivityTimestamp(const Room& room) const {
    const std::optional<Message> latest = latestMessage(room);
    // A room without a known message counts as active since its creation.
    return latest ? latest->created_at : room.created_at;
}

// Sums up what a page load depends on: the cursor, and for each room its id, last sequence and
// unread count. Cursor 12 with room r1 at sequence 7 with 2 unread and r2 at 3 without an unread
// record gives "12:r1:7:2|r2:3:0". The order of the rooms counts too, so a reordered list is a
// different key.
QString refreshKeyOf(const PallixStore* store) {
    if (!store) {
        return QStringLiteral("0:");
    }
    QStringList parts;
    parts.reserve(store->rooms().size());
    for (const Room& room : store->rooms()) {
        parts << room.id + QLatin1Char(':') + QString::number(room.last_sequence) + QLatin1Char(':') +
                     QString::number(room.unread ? room.unread->count : 0);
    }
    return QString::number(store->cursor()) + QLatin1Char(':') + parts.join(QLatin1Char('|'));
}

QString SpaceDashboard::refreshKey() const {
    return refreshKeyOf(m_store);
}

// Whether a page that loads data is on screen: the dashboard is active, no room is open, both
// stores are set, and the destination is home, channels or directs.
bool SpaceDashboard::showsPage() const {
    return m_active && openRoomID().isEmpty() && m_store && m_accounts &&
           (m_destination == Destination::home || m_destination == Destination::channels ||
            m_destination == Destination::directs);
}

void SpaceDashboard::stopPageTask() {
    m_pageTask.cancel();
    // Forgetting the page makes the next start count as a new page, so coming back loads again
    // even if the key has not changed.
    m_pageTaskPage.clear();
}

// Stops at once but starts late: a hidden page has its load cancelled right away, while a visible
// one waits for the end of the turn. Calls made while a start is pending add nothing.
void SpaceDashboard::updatePageTask() {
    if (!showsPage()) {
        stopPageTask();
        return;
    }
    if (m_pageTaskPending) {
        return;
    }
    m_pageTaskPending = true;
    // A sync page changes the rooms and the cursor many times over, and opening a room changes the
    // selection before it hides the page: each change would start a run that sends its request
    // and is cancelled by the next. The page loads once the changes of this turn are in.
    QTimer::singleShot(0, this, [this]() {
        // Lowered before the start, so that changes set off by the load itself can schedule
        // another one.
        m_pageTaskPending = false;
        // Asked again because the page may have been hidden since the timer was set.
        if (showsPage()) {
            startPageTask();
        } else {
            stopPageTask();
        }
    });
}

void SpaceDashboard::startPageTask() {
    // The account id leads the key, so two accounts with the same cursor and rooms still get
    // separate loads.
    const QString key = currentAccountID().value_or(QString()) + QLatin1Char(':') + refreshKey();
    // Another page is another view with a task of its own: it loads again even under the same key.
    const QString page = destinationText();
    const bool newPage = page != m_pageTaskPage;
    m_pageTaskPage = page;
    m_pageTask.run(
        key, [this](CancelToken token) { return refresh(std::move(token)); }, newPage);
}

// Runs outside m_pageTask and without its token, so neither leaving the page nor a new page load
// cancels it through that task.
void SpaceDashboard::retry() {
    detach(refresh(), "dashboard refresh");
}

void SpaceDashboard::chooseDestination(const QString& destination) {
    setDestinationText(destination);
    // Leaves the open room so that the page becomes visible. The destination is set before this,
    // so the rows rebuilt when the room closes are already those of the chosen page.
    if (m_store && !m_store->showsOverview()) {
        m_store->selectRoom(std::nullopt);
    }
}

void SpaceDashboard::chooseRoom(const QString& roomID) {
    if (m_store && !roomID.isEmpty()) {
        m_store->selectRoom(roomID);
    }
}

void SpaceDashboard::advanceSort(bool isRooms) {
    // A reference, so the next line changes the member itself; both sorts share one signal.
    RoomListSort& sort = isRooms ? m_channelSort : m_directSort;
    sort = nextSort(sort);
    emit sortsChanged();
    scheduleRebuild();
}

// Looks the room up by id at the time of the call, so the flag that is flipped is the store's
// current one. Nothing is changed here: the request runs detached, and the rows follow the store's
// signals.
void SpaceDashboard::toggleFavorite(const QString& roomID) {
    if (!m_store) {
        return;
    }
    const std::optional<Room> room = m_store->room(roomID);
    if (!room) {
        return;
    }
    // No membership, or one without a starred value, counts as not starred, so the first toggle
    // stars the room.
    const bool starred = room->my_membership && room->my_membership->starred.value_or(false);
    detach(m_store->setStarred(!starred, *room), "favourite");
}

void SpaceDashboard::toggleMuted(const QString& roomID) {
    if (!m_store) {
        return;
    }
    const std::optional<Room> room = m_store->room(roomID);
    if (!room) {
        return;
    }
    // A room without a membership counts as not muted, so toggling it asks for muting.
    const bool muted = room->my_membership && room->my_membership->muted;
    detach(m_store->setMuted(!muted, *room), "mute");
}

// Builds the app link that opens a room on its server. Gives nothing without an account or room
// id, for an address that isAcceptableSpaceURL refuses, or if the finished text is not a valid
// URL.
std::optional<QString> SpaceDashboard::roomLink(const QString& roomID) const {
    if (!m_accounts || !m_accounts->account() || roomID.isEmpty()) {
        return std::nullopt;
    }
    const QUrl address = m_accounts->account()->url();
    if (!isAcceptableSpaceURL(address)) {
        return std::nullopt;
    }
    // The address is already percent-encoded and gets encoded once more as a value, so decoding
    // the parameter once gives back exactly that address.
    const QString text = QStringLiteral("pallix://open?server=") +
                         queryValue(address.toString(QUrl::FullyEncoded)) + QStringLiteral("&room=") +
                         queryValue(roomID);
    // Strict parsing rejects a malformed link where the tolerant mode would try to repair it.
    const QUrl link(text, QUrl::StrictMode);
    if (!link.isValid()) {
        return std::nullopt;
    }
    return link.toString(QUrl::FullyEncoded);
}

void SpaceDashboard::copyLink(const QString& roomID) const {
    const std::optional<QString> link = roomLink(roomID);
    // Without a link the clipboard keeps what it holds.
    if (!link) {
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(*link);
    }
}

// Puts the rebuild off to the next pass of the event loop. Use rebuildRows directly where the rows
// must be right before a signal goes out, as followOpenRoom does.
void SpaceDashboard::scheduleRebuild() {
    if (m_rebuildPending) {
        return;
    }
    m_rebuildPending = true;
    // Many store signals arrive together (a sync page, a history load): the rows are built once.
    QTimer::singleShot(0, this, [this]() {
        // If the flag is already down when the timer fires, the rows count as built and the work
        // is skipped.
        if (m_rebuildPending) {
            rebuildRows();
        }
    });
}

} // namespace pallix
