// The encrypted snapshot of the active account's conversations: the debounced write, the restore
// into an empty store and the clearing of the downloaded cache.
#include "store/Store.h"

#include "accounts/LocalMessageCache.h"

#include <QFile>

#include <algorithm>

namespace pallix {

namespace {

// The rooms, messages and members a snapshot keeps: the open room first, then the rooms with the
// newest last message, each with its newest messages, up to the budget.
CachedConversationState snapshotState(const QList<Room>& rooms,
                                      const QHash<QString, QList<Message>>& messages,
                                      const QHash<QString, bool>& hasMore,
                                      const QHash<QString, QList<RoomMember>>& members,
                                      const std::optional<QString>& selected) {
    QSet<QString> roomIDs;
    for (const Room& room : rooms) {
        roomIDs.insert(room.id);
    }
    QStringList candidates;
    for (auto it = messages.cbegin(); it != messages.cend(); ++it) {
        if (roomIDs.contains(it.key())) {
            candidates.append(it.key());
        }
    }
    const auto lastCreated = [&](const QString& roomID) {
        const QList<Message>& list = *messages.find(roomID);
        return list.isEmpty() ? QString() : list.last().created_at;
    };
    std::stable_sort(candidates.begin(), candidates.end(), [&](const QString& a, const QString& b) {
        if (a == b) {
            return false;
        }
        if (selected && a == *selected) {
            return true;
        }
        if (selected && b == *selected) {
            return false;
        }
        return lastCreated(a) > lastCreated(b);
    });

    CachedConversationState state;
    state.rooms = rooms;
    for (auto it = hasMore.cbegin(); it != hasMore.cend(); ++it) {
        state.hasMore.insert(it.key(), it.value());
    }
    int budget = PallixStore::snapshotMessageBudget;
    for (const QString& roomID : std::as_const(candidates)) {
        const QList<Message>& list = *messages.find(roomID);
        const int take = std::min(budget, PallixStore::snapshotMessagesPerRoom);
        const qsizetype count = std::min<qsizetype>(take, list.size());
        if (count > 0) {
            state.messages.insert(roomID, list.mid(list.size() - count));
        }
        if (count < list.size()) {
            state.hasMore.insert(roomID, true);
        }
        budget -= int(count);
    }
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        if (roomIDs.contains(it.key())) {
            state.members.insert(it.key(), it.value());
        }
    }
    return state;
}

} // namespace

void PallixStore::setCacheAccount(std::optional<QString> accountID) {
    if (m_cacheAccountID != accountID) {
        m_cacheKey.reset();
    }
    m_cacheAccountID = std::move(accountID);
}

void PallixStore::scheduleCacheWrite(qint64 delayMs) {
    if (!m_cacheAccountID) {
        return;
    }
    const std::optional<ActiveAccount> account = m_accounts.activeAccount();
    if (!account || account->id != *m_cacheAccountID) {
        return;
    }
    if (m_cacheWriteCancel) {
        m_cacheWriteCancel->cancel(); // a write already under way is overtaken by this one
    }
    m_cacheWriteCancel = std::make_shared<CancelSource>();
    const quint64 generation = m_generation.current();
    const QString accountID = *m_cacheAccountID;
    const CancelToken cancel = m_cacheWriteCancel->token();
    QPointer<PallixStore> self(this);
    m_cacheWrite.start(delayMs, [self, generation, accountID, cancel]() {
        detach(persistCache(self, generation, accountID, cancel), "snapshot write");
    });
}

void PallixStore::finishCacheWrites() {
    if (m_cacheWrite.isActive() && m_cacheAccountID && m_cacheWriteCancel) {
        m_cacheWrite.stop();
        // Runs up to handing the state to the writing thread before it returns.
        detach(persistCache(this, m_generation.current(), *m_cacheAccountID, m_cacheWriteCancel->token()),
               "snapshot write");
    }
    m_cache->waitForWrites();
}

QCoro::Task<void> PallixStore::persistCache(QPointer<PallixStore> self, quint64 generation, QString accountID,
                                            CancelToken cancel) {
    if (!self || !self->m_generation.isCurrent(generation) || cancel.isCancelled()) {
        co_return;
    }
    const std::optional<ActiveAccount> account = self->m_accounts.activeAccount();
    if (!account || account->id != accountID) {
        co_return;
    }
    const std::optional<User> user = self->m_accounts.user();
    if (!user || user->id != account->userID) {
        co_return;
    }
    if (!self->m_cacheKey) {
        self->m_cacheKey = LocalMessageCache::cacheKey(accountID, true, self->m_keychain);
    }
    const std::optional<QByteArray> key = self->m_cacheKey;
    if (!key) {
        co_return;
    }

    // Shared copies only: the state is picked, encoded and written on a pool thread, so the GUI
    // thread copies nothing message by message however many there are.
    auto make = [accountID, serverURL = account->serverURL, userID = account->userID, signedIn = *user,
                 rooms = self->m_rooms, messages = self->m_messages, hasMore = self->m_hasMore,
                 members = self->m_members, cursor = self->m_cursor, selected = self->m_selectedRoomID,
                 savedAt = self->m_clock.now()]() mutable {
        CachedConversationState state = snapshotState(rooms, messages, hasMore, members, selected);
        state.accountID = accountID;
        state.serverURL = serverURL;
        state.userID = userID;
        state.user = signedIn;
        state.cursor = cursor;
        state.selectedRoomID = selected;
        state.savedAt = savedAt;
        // Let go of the store's lists at once: while they are shared, the next change to one
        // copies it on the GUI thread.
        rooms = {};
        messages = {};
        hasMore = {};
        members = {};
        return state;
    };
    LocalMessageCache* cache = self->m_cache;
    const bool saved = co_await cache->save(accountID, std::move(make), *key, cancel);
    if (self) {
        // The encoded state and its sealed copy are freed by now, megabytes for a large store.
        self->scheduleMemoryRelease();
    }
    if (!self || cancel.isCancelled() || !self->m_generation.isCurrent(generation) ||
        self->m_cacheAccountID != accountID || !cache->admits(accountID)) {
        co_return; // overtaken, or the snapshot was given up meanwhile
    }
    if (saved) {
        self->m_toldSnapshotWriteFailed = false;
        co_return;
    }
    // The file on disk is still the last one written; the user learns once that newer messages
    // are not kept, and the write is tried again later even when nothing changes.
    if (!self->m_toldSnapshotWriteFailed) {
        self->m_toldSnapshotWriteFailed = true;
        self->setLastError(snapshotWriteFailedText);
    }
    if (!self->m_cacheWrite.isActive()) {
        self->scheduleCacheWrite(cacheWriteRetryMs);
    }
}

QCoro::Task<void> PallixStore::restoreCachedConversations(quint64 generation) {
    QPointer<PallixStore> self(this);
    const std::optional<ActiveAccount> account = m_accounts.activeAccount();
    if (!account) {
        co_return;
    }
    const QString accountID = account->id;
    if (m_cacheClearedByUser.contains(accountID)) {
        co_return; // the user cleared it: nothing is read or written for it again in this run
    }
    m_cache->readmit(accountID); // a snapshot cleared earlier in this run may be read and written again
    const auto stillSameAccount = [&]() {
        const std::optional<ActiveAccount> active = self->m_accounts.activeAccount();
        return self->m_generation.isCurrent(generation) && active && active->id == accountID;
    };
    if (!stillSameAccount()) {
        co_return;
    }
    setCacheAccount(accountID);
    if (!m_rooms.isEmpty()) {
        co_return;
    }
    // Reading the key is a round trip to the keychain on this thread; with no file there is nothing
    // to open, as after a first sign-in.
    if (!QFile::exists(m_cache->filePath(accountID))) {
        co_return;
    }
    std::optional<QString> keyText;
    try {
        keyText = m_keychain.read(Keychain::messageCacheKey(accountID));
    } catch (...) {
        co_return;
    }
    if (!keyText) {
        co_return;
    }
    const std::optional<QByteArray> key = LocalMessageCache::decodeKey(*keyText);
    if (!key) {
        co_return;
    }
    m_cacheKey = key; // the writes that follow seal with it without asking the keychain again
    const std::optional<CachedConversationState> snapshot = co_await m_cache->load(accountID, *key);
    if (!self || !snapshot || !stillSameAccount()) {
        co_return;
    }
    const std::optional<ActiveAccount> active = self->m_accounts.activeAccount();
    if (snapshot->version != CachedConversationState::currentVersion || snapshot->accountID != accountID ||
        snapshot->serverURL != active->serverURL || snapshot->userID != active->userID) {
        co_return;
    }
    self->replaceRooms(snapshot->rooms);
    self->clearAllMessages();
    for (auto it = snapshot->messages.cbegin(); it != snapshot->messages.cend(); ++it) {
        self->setMessageList(it.key(), it.value());
    }
    const QStringList memberRooms = self->m_members.keys();
    self->m_members.clear();
    for (const QString& roomID : memberRooms) {
        emit self->membersChanged(roomID);
    }
    for (auto it = snapshot->members.cbegin(); it != snapshot->members.cend(); ++it) {
        self->setMembers(it.key(), it.value());
    }
    self->m_hasMore.clear();
    for (auto it = snapshot->hasMore.cbegin(); it != snapshot->hasMore.cend(); ++it) {
        self->m_hasMore.insert(it.key(), it.value());
    }
    emit self->hasMoreChanged();
    self->scheduleCacheWrite();
    self->setCursor(snapshot->cursor);
    std::optional<QString> selected = snapshot->selectedRoomID;
    if (selected && self->roomRow(*selected) < 0) {
        selected.reset();
    }
    self->setSelectedRoomID(selected);
    self->setShowingCachedContent(true);
}

QCoro::Task<void> PallixStore::clearOfflineCache() {
    const std::optional<ActiveAccount> account = m_accounts.activeAccount();
    if (!account) {
        co_return;
    }
    const QString accountID = account->id;
    m_cacheWrite.stop();
    if (m_cacheWriteCancel) {
        m_cacheWriteCancel->cancel();
    }
    setCacheAccount(std::nullopt);
    m_cache->remove(accountID);
    m_keychain.remove(Keychain::messageCacheKey(accountID));
    const std::optional<ActiveAccount> active = m_accounts.activeAccount();
    if (active && active->id == accountID && !m_cacheClearedByUser.contains(accountID)) {
        // The next change writes a new snapshot under a new key.
        m_cache->readmit(accountID);
        setCacheAccount(accountID);
    }
}

QCoro::Task<bool> PallixStore::clearDownloadedMessages() {
    const std::optional<ActiveAccount> account = m_accounts.activeAccount();
    if (!account) {
        co_return true;
    }
    const QString accountID = account->id;
    m_cacheClearedByUser.insert(accountID);
    m_cacheWrite.stop();
    if (m_cacheWriteCancel) {
        m_cacheWriteCancel->cancel();
    }
    if (m_cacheAccountID == accountID) {
        setCacheAccount(std::nullopt);
    }
    // Marked removed for the run, so a save already under way is dropped before it writes.
    m_cache->remove(accountID);
    const QString key = Keychain::messageCacheKey(accountID);
    m_keychain.remove(key);
    bool keyGone = false;
    try {
        keyGone = !m_keychain.read(key).has_value();
    } catch (...) {
        keyGone = false; // a locked or missing keyring cannot confirm it
    }
    co_return keyGone && !QFile::exists(m_cache->filePath(accountID));
}

} // namespace pallix
