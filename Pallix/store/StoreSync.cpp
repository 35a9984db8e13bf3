// The coalesced sync loop: the room list, then the change feed page by page.
#include "store/Store.h"

#include "client/ApiError.h"
#include "client/ErrorText.h"
#include "client/FastReplies.h"
#include "client/PallixClient.h"
#include "client/RoomRequests.h"
#include "client/SpaceRequests.h"
#include "model/Json.h"

namespace pallix {

QCoro::Task<void> PallixStore::syncNow() {
    // The flag is set before anything is awaited, so a run in progress always sees it.
    setSyncRequested(true);
    SharedTask<void> task = m_syncTask;
    if (!isSyncing()) {
        QPointer<PallixStore> self(this);
        const quint64 generation = m_generation.current();
        task = SharedTask<void>::start(
            [self, generation](CancelToken cancel) { return runSyncLoop(self, generation, cancel); });
        if (!task.isFinished()) {
            m_syncTask = task;
            emit isSyncingChanged();
        }
    }
    try {
        co_await task.wait();
    } catch (...) {
        // Runs report their failures in syncError.
    }
}

QCoro::Task<void> PallixStore::runSyncLoop(QPointer<PallixStore> self, quint64 generation,
                                           CancelToken cancel) {
    while (self) {
        self->setSyncRequested(false);
        co_await performSync(self, generation, cancel);
        if (!self || !self->m_syncRequested || !self->syncStillWanted(generation, cancel)) {
            break;
        }
    }
    // After a reset the field may already hold the next account's loop.
    if (self && self->m_generation.isCurrent(generation) && self->m_syncTask.isValid()) {
        self->m_syncTask = {};
        emit self->isSyncingChanged();
        self->postReadPositionsAfterSync();
        self->scheduleMemoryRelease();
    }
}

QCoro::Task<void> PallixStore::performSync(QPointer<PallixStore> self, quint64 generation,
                                           CancelToken cancel) {
    if (!self || !self->syncStillWanted(generation, cancel)) {
        co_return;
    }
    PallixClient* client = self->m_accounts.client();
    std::exception_ptr failure;
    try {
        const RoomsResponse roomList = co_await requests::roomList(*client, cancel);
        if (!self || !self->syncStillWanted(generation, cancel)) {
            co_return;
        }
        self->pruneToRooms(roomList.rooms);

        qint64 since = self->m_cursor;
        int pages = 0;
        while (true) {
            self->m_liveReadStates.clear();
            // A large page, decoded on the thread pool, does not hold up the window.
            // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
            QCoro::Task<SyncPageReply> request = requests::syncPage(*client, since, cancel);
            SyncPageReply reply = co_await std::move(request);
            SyncResponse page = std::move(reply.page);
            if (!self || !self->syncStillWanted(generation, cancel)) {
                co_return;
            }
            if (!page.reset) {
                self->applyEvents(std::move(page.events));
                if (!page.rooms.isEmpty()) {
                    self->upsertRooms(page.rooms, generation, false);
                }
                self->applyReadStates(page.read_states, self->m_liveReadStates);
                self->setCursor(page.cursor);
            } else {
                // Events of a reset page are not applied: the page replaces what the store holds.
                self->replaceRooms(page.rooms);
                self->applyReadStates(page.read_states, self->m_liveReadStates);
                self->clearAllMessages();
                self->m_loadedHistory.clear();
                emit self->historyStateChanged();
                self->m_hasMore.clear();
                emit self->hasMoreChanged();
                const QStringList memberRooms = self->m_members.keys();
                self->m_members.clear();
                for (const QString& roomID : memberRooms) {
                    emit self->membersChanged(roomID);
                }
                self->scheduleCacheWrite();
                self->setCursor(page.cursor);
                self->loadMembersIfNeeded(page.rooms, generation);
                if (const auto selected = self->m_selectedRoomID; selected && self->roomRow(*selected) >= 0) {
                    co_await self->loadHistory(*selected);
                    if (!self || !self->syncStillWanted(generation, cancel)) {
                        co_return;
                    }
                }
            }
            if (!page.has_more) {
                break;
            }
            // A feed that does not move on would keep every caller of syncNow waiting for ever.
            if (page.cursor == since || ++pages >= maxSyncPagesPerRun) {
                throw PallixAPIError::spaceReturned(200);
            }
            since = page.cursor;
        }
        self->setSyncError(std::nullopt);
        self->setShowingCachedContent(false);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await syncFailed(self, generation, failure);
}

QCoro::Task<void> PallixStore::syncFailed(QPointer<PallixStore> self, quint64 generation,
                                          std::exception_ptr error) {
    if (!self || !self->m_generation.isCurrent(generation) || isCancellation(error)) {
        co_return;
    }
    const QString text = badAnswerText(error).value_or(errorMessage(error, syncFailedText));
    bool unauthorised = false;
    try {
        std::rethrow_exception(error);
    } catch (const PallixAPIError& apiError) {
        unauthorised = apiError.status == 401 || apiError.status == 403;
    } catch (...) {
    }
    if (!unauthorised) {
        self->setSyncError(text);
        co_return;
    }
    co_await self->clearOfflineCache();
    if (!self || !self->m_generation.isCurrent(generation)) {
        co_return;
    }
    // Writing stays off so what follows is not written, and the rooms go with their contents.
    self->setCacheAccount(std::nullopt);
    self->replaceRooms({});
    self->clearAllMessages();
    const QStringList memberRooms = self->m_members.keys();
    self->m_members.clear();
    for (const QString& roomID : memberRooms) {
        emit self->membersChanged(roomID);
    }
    // Without these marks a room whose access comes back would open to an empty timeline.
    self->m_loadedHistory.clear();
    emit self->historyStateChanged();
    self->m_hasMore.clear();
    emit self->hasMoreChanged();
    self->setShowingCachedContent(false);
    self->setSyncError(text);
}

std::optional<QString> PallixStore::badAnswerText(const std::exception_ptr& error) {
    // The Space answered, so the connection is not to blame: it is said as for an unreadable error
    // answer. Only answers within 200..299 reach a decoder.
    try {
        std::rethrow_exception(error);
    } catch (const DecodingError&) {
        return PallixAPIError::spaceReturned(200).message;
    } catch (...) {
    }
    return std::nullopt;
}

void PallixStore::pruneToRooms(const QList<Room>& rooms) {
    QSet<QString> ids;
    ids.reserve(rooms.size());
    for (const Room& room : rooms) {
        ids.insert(room.id);
    }
    for (auto it = m_historyTasks.begin(); it != m_historyTasks.end();) {
        if (!ids.contains(it.key())) {
            it->cancel();
            it = m_historyTasks.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString& roomID : m_messages.keys()) {
        if (!ids.contains(roomID)) {
            removeMessageList(roomID);
        }
    }
    for (const QString& roomID : m_members.keys()) {
        if (!ids.contains(roomID)) {
            removeMembers(roomID);
        }
    }
    for (const QString& roomID : m_hasMore.keys()) {
        if (!ids.contains(roomID)) {
            removeHasMore(roomID);
        }
    }
    m_loadedHistory.removeIf([&ids](const QString& roomID) { return !ids.contains(roomID); });
    emit historyStateChanged();
    scheduleCacheWrite();
    replaceRooms(rooms);
    if (m_selectedRoomID && !ids.contains(*m_selectedRoomID)) {
        setSelectedRoomID(std::nullopt);
    }
}

} // namespace pallix
