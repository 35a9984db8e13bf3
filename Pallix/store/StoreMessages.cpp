// Message merge, the first history page, room selection and read markers.
#include "store/Store.h"
#include "store/StorePaths.h"

#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "model/MessagePage.h"

#include <QHash>

#include <qcoro/qcorotimer.h>

namespace pallix {

namespace {

// A copy of the client message id only counts as the same message when the same person sent it:
// another member choosing the same id must never replace somebody else's message.
bool sameClientMessage(const Message& a, const Message& b) {
    return a.client_message_id && b.client_message_id && *a.client_message_id == *b.client_message_id &&
           a.sender.id == b.sender.id;
}

} // namespace

void PallixStore::mergeMessage(const Message& message) {
    const QString& roomID = message.room_id;
    auto it = m_messages.find(roomID);
    if (it == m_messages.end()) {
        it = m_messages.insert(roomID, {});
    }
    const QList<Message>& list = *it;
    for (qsizetype row = 0; row < list.size(); ++row) {
        if (list[row].id == message.id || sameClientMessage(list[row], message)) {
            // Replaced where it stands, even when its sequence changed.
            setMessageAt(roomID, int(row), message);
            return;
        }
    }
    // After the last entry whose sequence is not higher: a stable insertion in sequence order.
    qsizetype row = list.size();
    while (row > 0 && list[row - 1].room_sequence > message.room_sequence) {
        --row;
    }
    insertMessage(roomID, int(row), message);
}

QCoro::Task<void> PallixStore::loadHistory(QString roomID) {
    QPointer<PallixStore> self(this);
    SharedTask<void> task = m_historyTasks.value(roomID);
    if (!task.isValid() || task.isFinished()) {
        const quint64 generation = m_generation.current();
        task = SharedTask<void>::start([self, roomID, generation](CancelToken cancel) {
            return loadFirstHistoryPage(self, roomID, generation, cancel);
        });
        if (!task.isFinished()) {
            m_historyTasks.insert(roomID, task);
            emit historyStateChanged();
        }
    }
    try {
        co_await task.wait();
    } catch (...) {
        // The load reports its own failures in historyErrors.
    }
    // The entry is ours or an older finished one; a newer load still running stays.
    if (self && self->m_historyTasks.contains(roomID) && self->m_historyTasks.value(roomID).isFinished()) {
        self->m_historyTasks.remove(roomID);
        emit self->historyStateChanged();
    }
}

QCoro::Task<void> PallixStore::loadFirstHistoryPage(QPointer<PallixStore> self, QString roomID, quint64 generation,
                                                    CancelToken cancel) {
    if (!self || !self->m_generation.isCurrent(generation) || self->roomRow(roomID) < 0 || cancel.isCancelled()) {
        co_return;
    }
    self->m_loadingHistory.insert(roomID);
    self->m_historyErrors.remove(roomID);
    emit self->historyStateChanged();

    QHash<QString, Message> before;
    for (const Message& message : self->m_messages.value(roomID)) {
        before.insert(message.id, message);
    }
    PallixClient* client = self->m_accounts.client();
    try {
        const MessagePage page =
            co_await client->get<MessagePage>(storepaths::room(roomID, "messages"),
                                              {}, cancel);
        if (self && self->m_generation.isCurrent(generation) && self->roomRow(roomID) >= 0 && !cancel.isCancelled()) {
            if (!self->m_messages.contains(roomID)) {
                self->setMessageList(roomID, {});
            }
            for (auto it = page.messages.crbegin(); it != page.messages.crend(); ++it) {
                const QList<Message>& current = self->m_messages[roomID];
                const Message* local = nullptr;
                for (const Message& candidate : current) {
                    if (candidate.id == it->id) {
                        local = &candidate;
                        break;
                    }
                }
                // A copy that appeared or changed while the request was out is newer than the page.
                const auto noted = before.constFind(it->id);
                if (!local || (noted != before.constEnd() && *noted == *local)) {
                    self->mergeMessage(*it);
                }
            }
            self->m_loadedHistory.insert(roomID);
            emit self->historyStateChanged();
            self->setHasMoreFor(roomID, page.has_more);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self && self->m_generation.isCurrent(generation) && !isCancellation(error)) {
            self->m_historyErrors.insert(roomID, errorMessage(error, historyFailedText));
            emit self->historyStateChanged();
        }
    }
    if (self) {
        self->removeLoadingID(roomID, LoadingSet::history, generation);
    }
}

void PallixStore::selectRoom(std::optional<QString> roomID) {
    setShowsOverview(!roomID.has_value());
    const quint64 generation = m_generation.current();
    if (m_selectedRoomID && (!roomID || *roomID != *m_selectedRoomID)) {
        setTyping(false, *m_selectedRoomID);
    }
    setSelectedRoomID(roomID);
    if (m_socket) {
        m_socket->watchRoom(roomID);
    }
    if (!roomID) {
        return;
    }
    const QString id = *roomID;
    QPointer<PallixStore> self(this);
    if (!m_loadedHistory.contains(id) && !m_loadingHistory.contains(id)) {
        m_loadingHistory.insert(id);
        emit historyStateChanged();
        auto load = [](QPointer<PallixStore> self, quint64 generation, QString id) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // runs after this turn, like a new task
            if (self && self->m_generation.isCurrent(generation)) {
                co_await self->loadHistory(id);
            }
        };
        detach(load(self, generation, id), "history load");
    }
    const int row = roomRow(id);
    if (row < 0) {
        return;
    }
    const Room& room = m_rooms[row];
    if (!room.unread || room.unread->count < 1) {
        if (m_unreadMarkers.remove(id) > 0) {
            emit unreadMarkersChanged();
        }
    } else {
        m_unreadMarkers.insert(id, room.last_sequence - room.unread->count + 1);
        emit unreadMarkersChanged();
    }
    detach(markReadTask(self, generation, room, 0), "mark read");
}

QCoro::Task<void> PallixStore::markReadTask(QPointer<PallixStore> self, quint64 generation, Room room, qint64 sequence) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (self && self->m_generation.isCurrent(generation)) {
        co_await self->markRead(room, sequence);
    }
}

QCoro::Task<void> PallixStore::markRead(Room room, qint64 sequence) {
    if (!m_sceneActive) {
        co_return;
    }
    qint64 loadedEnd = std::max<qint64>(room.last_sequence, 0);
    if (const QList<Message>* list = messageList(room.id); list && !list->isEmpty()) {
        loadedEnd = std::max(room.last_sequence, list->last().room_sequence);
    }
    const qint64 position = std::max(sequence, loadedEnd);
    if (const int row = roomRow(room.id); row >= 0) {
        Room updated = m_rooms[row];
        const qint64 readBefore = updated.unread ? updated.unread->last_read_sequence : 0;
        updated.unread = RoomUnread{0, 0, std::max(position, readBefore)};
        setRoomAt(row, std::move(updated));
    }
    PallixClient* client = m_accounts.client();
    const QString path = storepaths::room(room.id, "read");
    nlohmann::json body = nlohmann::json::object();
    body["sequence"] = position;
    try {
        co_await client->post(path, std::move(body));
    } catch (...) {
        // The Space's read position catches up with a later call; nothing is shown.
    }
}

void PallixStore::applyReadStates(const std::optional<QMap<QString, RoomUnread>>& readStates) {
    if (!readStates) {
        return;
    }
    for (auto it = readStates->cbegin(); it != readStates->cend(); ++it) {
        const int row = roomRow(it.key());
        if (row < 0) {
            continue;
        }
        Room updated = m_rooms[row];
        updated.unread = it.value();
        setRoomAt(row, std::move(updated));
    }
}

void PallixStore::openUnreadRoom() {
    const Room* pick = nullptr;
    for (const Room& room : std::as_const(m_rooms)) {
        if (!room.unread || (room.unread->count < 1 && room.unread->mentions <= 0)) {
            continue;
        }
        if (!pick || room.last_sequence > pick->last_sequence) {
            pick = &room;
        }
    }
    if (!pick) {
        return;
    }
    selectRoom(pick->id);
    assign(m_navigationRequestID, QUuid::createUuid(), &PallixStore::navigationRequestIDChanged);
}

} // namespace pallix
