// Construction, field writers, the row-level list changes and the reset of the store.
#include "store/Store.h"

#include "accounts/LocalMessageCache.h"

#include <QSignalBlocker>

namespace pallix {

namespace {

// Brings list to next and tells its model, when it has one, row by row.
template <class T, class IdOf>
void replaceRows(QList<T>& list, QList<T> next, StoreListModel* model, IdOf idOf) {
    // With a model attached, the model receives the list itself, the new rows and idOf, the
    // function that tells it which row is which; without one nobody is watching rows, so a plain
    // assignment is enough.
    if (model) {
        model->replaceRows(list, std::move(next), idOf);
    } else {
        list = std::move(next);
    }
}

} // namespace

// A null cache selects the shared one. The store keeps a plain pointer and does not delete it, so
// a cache passed in has to outlive the store and any snapshot work started from it.
PallixStore::PallixStore(StoreAccounts& accounts, Clock& clock, LocalMessageCache* cache,
                         CredentialStore keychain, QObject* parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_clock(clock)
    , m_cache(cache ? cache : &LocalMessageCache::shared())
    , m_keychain(std::move(keychain))
    , m_memoryRelease(clock)
    , m_cacheWrite(clock)
    , m_reconnectNotice(clock) {
    // The rooms model exists from here on, which is why the room writers below use it without a
    // null check, while message models are made on demand and have to be tested.
    m_roomsModel = new RoomListModel(this);
    m_roomsModel->setParent(this);
    m_accounts.watchMessageRights(this, [this] { emit messageRightsChanged(); });
}

PallixStore::~PallixStore() {
    // Work stopped here ends at once and would announce its last state changes; its owner may
    // already have let go of this store, so a listener reaching it through the owner would find
    // nothing. A store going away tells no one of them.
    const QSignalBlocker quiet(this);
    // Work still out finds the store gone when it resumes; ask it to stop now.
    m_syncTask.cancel();
    m_savedMessageLoad.cancel();
    for (const auto& task : std::as_const(m_historyTasks)) {
        task.cancel();
    }
    for (const auto& task : std::as_const(m_olderTasks)) {
        task.cancel();
    }
    // persistCache holds a token from this source and gives up if it finds it cancelled before the
    // state is gathered.
    if (m_cacheWriteCancel) {
        m_cacheWriteCancel->cancel();
    }
    m_typingStop.clear();
    if (m_socket) {
        PallixSocket* socket = m_socket;
        // The callback goes first so that stopping the socket cannot call back into a store that
        // is being destroyed. The store owns the socket it holds, hence the delete.
        socket->onConnectionChange = nullptr;
        socket->stop();
        delete socket;
    }
}

void PallixStore::setCallManager(StoreCallManager* callManager) {
    m_callManager = callManager;
    emit callManagerChanged(); // an object reference notifies on every assignment
}

// Only the pointer is replaced: a socket held before is neither stopped nor deleted here, so the
// caller has to have dealt with it.
void PallixStore::setSocket(PallixSocket* socket) {
    m_socket = socket;
    emit socketChanged(); // an object reference notifies on every assignment
}

// performSync calls this after applying a page's contents, and uses the stored value as the
// starting point of the next run. The snapshot write is only debounced here, so calling it for
// each page is cheap.
void PallixStore::setCursor(qint64 cursor) {
    assign(m_cursor, cursor, &PallixStore::cursorChanged);
    scheduleCacheWrite();
}

void PallixStore::setSelectedRoomID(std::optional<QString> roomID) {
    assign(m_selectedRoomID, std::move(roomID), &PallixStore::selectedRoomIDChanged);
    scheduleCacheWrite();
}

void PallixStore::setLastError(std::optional<QString> text) {
    assign(m_lastError, std::move(text), &PallixStore::lastErrorChanged);
}

void PallixStore::setSceneActive(bool active) {
    assign(m_sceneActive, active, &PallixStore::sceneActiveChanged);
}

// Empty text means no draft, so the entry is removed rather than stored; clearing a key that had
// none returns without a signal. Non-empty text notifies even when it equals the stored draft.
void PallixStore::setDraft(const QString& key, const QString& text) {
    if (text.isEmpty()) {
        if (m_drafts.remove(key) == 0) {
            return;
        }
    } else {
        m_drafts.insert(key, text);
    }
    emit draftsChanged();
}

void PallixStore::clearPresence() {
    if (!m_presence.isEmpty()) {
        m_presence.clear();
        emit presenceChanged();
    }
}

// The generation is the one the caller started under. After a reset it no longer matches, so a
// late finish cannot clear the flag of a newer bootstrap.
void PallixStore::finishBootstrapping(quint64 generation) {
    if (m_generation.isCurrent(generation)) {
        setBootstrapping(false);
    }
}

// Loads begun before a reset end here with an outdated generation and are ignored; otherwise they
// could remove the mark of a newer load for the same id.
void PallixStore::removeLoadingID(const QString& id, LoadingSet set, quint64 generation) {
    if (!m_generation.isCurrent(generation)) {
        return;
    }
    switch (set) {
    case LoadingSet::history:
        m_loadingHistory.remove(id);
        emit historyStateChanged();
        break;
    case LoadingSet::threads:
        m_loadingThreads.remove(id);
        emit loadingThreadsChanged();
        break;
    case LoadingSet::members:
        m_pendingMemberLoads.remove(id);
        emit pendingMemberLoadsChanged();
        break;
    }
}

// ---- Rooms ----

std::optional<Room> PallixStore::room(const QString& roomID) const {
    const int row = roomRow(roomID);
    if (row < 0) {
        return std::nullopt;
    }
    return m_rooms[row];
}

// A linear scan that gives the first match, or -1 for an unknown room. The row holds only until
// the room list next changes, so it must not be kept across a co_await.
int PallixStore::roomRow(const QString& roomID) const {
    for (int row = 0; row < m_rooms.size(); ++row) {
        if (m_rooms[row].id == roomID) {
            return row;
        }
    }
    return -1;
}

void PallixStore::replaceRooms(QList<Room> rooms) {
    replaceRows(m_rooms, std::move(rooms), m_roomsModel, [](const Room& room) { return room.id; });
    emit roomsChanged();
    scheduleCacheWrite();
}

// The row must be valid, as it is not checked. An equal room returns early, sparing the views a
// refresh and the cache a write.
void PallixStore::setRoomAt(int row, Room room) {
    if (m_rooms[row] == room) {
        return;
    }
    m_rooms[row] = std::move(room);
    m_roomsModel->rowsChanged(row, row);
    emit roomsChanged();
    scheduleCacheWrite();
}

void PallixStore::appendRoom(Room room) {
    const int row = int(m_rooms.size());
    // Qt item models need the insertion announced before the data changes and closed afterwards.
    // The new row equals the old size: with 3 rooms, the fourth goes in at row 3.
    m_roomsModel->aboutToInsert(row, row);
    m_rooms.append(std::move(room));
    m_roomsModel->inserted();
    emit roomsChanged();
    scheduleCacheWrite();
}

void PallixStore::removeRoomAt(int row) {
    // The same pairing as for an insertion: announce, change, close. The row must exist when this
    // is called.
    m_roomsModel->aboutToRemove(row, row);
    m_rooms.removeAt(row);
    m_roomsModel->removed();
    emit roomsChanged();
    scheduleCacheWrite();
}

void PallixStore::roomTitleMayHaveChanged(const QString& roomID) {
    const int row = roomRow(roomID);
    // The room itself has not changed, only what its title may be drawn from, so just the row is
    // refreshed, without roomsChanged or a cache write. Channels are skipped, as are rooms not in
    // the list.
    if (row >= 0 && m_rooms[row].kind != RoomKind::channel) {
        m_roomsModel->rowsChanged(row, row);
    }
}

// ---- Messages, members, hasMore ----

const QList<Message>* PallixStore::messageList(const QString& roomID) const {
    // Null means the room has no entry, which differs from an entry holding an empty list. The
    // pointer leads into the hash, so it must not be used after m_messages changes.
    const auto it = m_messages.constFind(roomID);
    return it == m_messages.constEnd() ? nullptr : &it.value();
}

const Message* PallixStore::findMessage(const QString& roomID, const QString& messageID) const {
    const int row = messageRow(roomID, messageID);
    // Dereferencing the find is sound because a row of 0 or more implies that the room has a list.
    // The result is as short-lived as that of messageList.
    return row < 0 ? nullptr : &m_messages.find(roomID)->at(row);
}

MessageListModel* PallixStore::messagesModel(const QString& roomID) {
    // A reference to the slot in the hash, so the assignment below also stores the new model.
    // Rooms nobody has asked about have no model, and the writers then change the list alone.
    MessageListModel*& model = m_messageModels[roomID];
    if (!model) {
        model = new MessageListModel(this, roomID);
        model->setParent(this);
    }
    return model;
}

void PallixStore::setMessageList(const QString& roomID, QList<Message> messages) {
    QList<Message>& list = m_messages[roomID];
    // Dropped before the rows change, so that a listener looking up a message during the
    // replacement cannot be given a row from the old list.
    m_messageIndex.remove(roomID);
    replaceRows(list, std::move(messages), m_messageModels.value(roomID),
                [](const Message& m) { return m.id; });
    emit messagesChanged(roomID);
    scheduleCacheWrite();
}

void PallixStore::setMessageAt(const QString& roomID, int row, Message message) {
    Message& slot = m_messages[roomID][row];
    // Views take a reported row as changed.
    if (slot == message) {
        return;
    }
    // The index survives a change that leaves these three ids alone, such as edited text, since
    // the row stays the same too. It has to be compared before the slot is overwritten.
    if (slot.id != message.id || slot.client_message_id != message.client_message_id ||
        slot.sender.id != message.sender.id) {
        m_messageIndex.remove(roomID);
    }
    slot = std::move(message);
    if (auto* model = m_messageModels.value(roomID)) {
        model->rowsChanged(row, row);
    }
    emit messagesChanged(roomID);
    scheduleCacheWrite();
}

void PallixStore::insertMessage(const QString& roomID, int row, Message message) {
    auto* model = m_messageModels.value(roomID);
    if (model) {
        model->aboutToInsert(row, row);
    }
    QList<Message>& list = m_messages[roomID];
    const auto index = m_messageIndex.find(roomID);
    // An append shifts no earlier row, so a fresh index can be extended: with 5 messages, row 5
    // qualifies. Inserting at row 2 would move rows 2 to 4, so the index is dropped instead. The
    // test needs the size before insertion, and addFirst must read the message before it is moved
    // into the list.
    if (index != m_messageIndex.end() && !index->stale && row == list.size()) {
        index->addFirst(message, row);
    } else {
        m_messageIndex.remove(roomID);
    }
    list.insert(row, std::move(message));
    if (model) {
        model->inserted();
    }
    emit messagesChanged(roomID);
    scheduleCacheWrite();
}

void PallixStore::removeMessageList(const QString& roomID) {
    const auto it = m_messages.find(roomID);
    if (it == m_messages.end()) {
        // There is nothing to remove or announce, but a write is still scheduled, as on the other
        // path.
        scheduleCacheWrite();
        return;
    }
    auto* model = m_messageModels.value(roomID);
    const qsizetype count = it->size();
    // An empty list has no rows to announce: the range would run from 0 to -1. With 4 messages it
    // is 0 to 3. The model object itself stays, ready for a later list.
    if (model && count > 0) {
        model->aboutToRemove(0, int(count - 1));
    }
    m_messages.erase(it);
    m_messageIndex.remove(roomID);
    if (model && count > 0) {
        model->removed();
    }
    emit messagesChanged(roomID);
    scheduleCacheWrite();
}

void PallixStore::clearAllMessages() {
    // The keys are copied first because the loop removes entries from the hash it would otherwise
    // be walking.
    const QStringList roomIDs = m_messages.keys();
    for (const QString& roomID : roomIDs) {
        auto* model = m_messageModels.value(roomID);
        const qsizetype count = m_messages.value(roomID).size();
        if (model && count > 0) {
            model->aboutToRemove(0, int(count - 1));
        }
        m_messages.remove(roomID);
        m_messageIndex.remove(roomID);
        if (model && count > 0) {
            model->removed();
        }
        emit messagesChanged(roomID);
    }
    scheduleCacheWrite();
}

void PallixStore::setMembers(const QString& roomID, QList<RoomMember> members) {
    m_members.insert(roomID, members);
    emit membersChanged(roomID);
    // Comes after the insert, so that a view redrawing the title row finds the new members.
    roomTitleMayHaveChanged(roomID);
    scheduleCacheWrite();
}

void PallixStore::removeMembers(const QString& roomID) {
    if (m_members.remove(roomID) > 0) {
        emit membersChanged(roomID);
        roomTitleMayHaveChanged(roomID);
    }
    scheduleCacheWrite();
}

void PallixStore::setHasMoreFor(const QString& roomID, bool more) {
    m_hasMore.insert(roomID, more);
    emit hasMoreChanged();
    scheduleCacheWrite();
}

void PallixStore::removeHasMore(const QString& roomID) {
    if (m_hasMore.remove(roomID) > 0) {
        emit hasMoreChanged();
    }
    scheduleCacheWrite();
}

// ---- Reset ----

void PallixStore::reset() {
    m_savedMessageIDs.clear();
    m_savedMessageIDsLoaded = false;
    m_savedMessageLoad.cancel();
    m_savedMessageLoad = {};
    m_savedMessageChanges.clear();
    emit savedMessagesChanged();

    // From here on, coroutines started earlier fail their isCurrent check when they resume, so
    // they cannot write old results into the emptied store.
    m_generation.advance();
    emit accountGenerationChanged();

    // No snapshot belongs to the store any more: emptying the fields below writes nothing.
    m_cacheWrite.stop();
    if (m_cacheWriteCancel) {
        m_cacheWriteCancel->cancel();
        m_cacheWriteCancel.reset();
    }
    // With no cache account, scheduleCacheWrite returns at once, so the writers called below can
    // be used as they are. When an account was set, this also forgets its key.
    setCacheAccount(std::nullopt);

    setShowingCachedContent(false);

    replaceRooms({});
    clearAllMessages();
    m_hasMore.clear();
    emit hasMoreChanged();
    // The room ids are saved before clearing, and the signals follow it, so each listener already
    // finds the members gone.
    const QStringList memberRooms = m_members.keys();
    m_members.clear();
    for (const QString& roomID : memberRooms) {
        emit membersChanged(roomID);
    }

    m_loadingHistory.clear();
    m_historyErrors.clear();
    m_loadedHistory.clear();
    for (const auto& task : std::as_const(m_historyTasks)) {
        task.cancel();
    }
    m_historyTasks.clear();
    for (const auto& task : std::as_const(m_olderTasks)) {
        task.cancel();
    }
    m_olderTasks.clear();
    emit historyStateChanged();

    // Taken before the task is dropped, because afterwards it could no longer be told whether a
    // run was under way. The cancelled loop leaves m_syncTask alone once its generation is
    // outdated, so the field and its signal are handled here.
    const bool wasSyncing = isSyncing();
    m_readPositionsAfterSync.clear();
    m_syncTask.cancel();
    m_syncTask = {};
    if (wasSyncing) {
        emit isSyncingChanged();
    }
    setSyncRequested(false);
    setSyncError(std::nullopt);

    m_pendingMemberLoads.clear();
    emit pendingMemberLoadsChanged();
    m_loadingThreads.clear();
    emit loadingThreadsChanged();
    if (!m_drafts.isEmpty()) {
        m_drafts.clear();
        emit draftsChanged();
    }
    clearPresence();
    if (!m_lastSeen.isEmpty()) {
        m_lastSeen.clear();
        emit lastSeenChanged();
    }

    resetTyping();

    if (!m_unreadMarkers.isEmpty()) {
        m_unreadMarkers.clear();
        emit unreadMarkersChanged();
    }
    m_linkedMessageByRoomID.clear();
    m_linkedThreadRootByRoomID.clear();
    m_linkedThreadMessageByRoomID.clear();
    emit linkedTargetsChanged();

    // The next sync starts from 0 unless a restored snapshot sets another cursor first.
    setCursor(0);
    setBootstrapping(false);
    setBootstrapFailed(false);
    setSelectedRoomID(std::nullopt);
    setShowsOverview(true);
    setLastError(std::nullopt);

    stopSocket();
    setHasConnectedSocket(false);
    retryLogos();
}

} // namespace pallix
