// Message merge, the first history page, room selection and read markers.
#include "store/Store.h"

#include "client/ErrorText.h"
#include "client/FastReplies.h"
#include "client/MessageRequests.h"
#include "client/PallixClient.h"
#include "client/RoomRequests.h"
#include "model/FastPages.h"
#include "model/MessagePage.h"
#include "support/HashIndex.h"
#include "support/Memory.h"

#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>
#include <utility>

#include <qcoro/qcorotimer.h>

namespace pallix {

namespace {

// A copy of the client message id only counts as the same message when the same person sent it:
// another member choosing the same id must never replace somebody else's message.
bool sameClientMessage(const Message& a, const Message& b) {
    return a.client_message_id && b.client_message_id && *a.client_message_id == *b.client_message_id &&
           a.sender.id == b.sender.id;
}

QString clientKey(const Message& message) {
    return message.client_message_id ? message.sender.id + QChar(u'\n') + *message.client_message_id
                                     : QString();
}

} // namespace

void PallixStore::MessageIndex::addFirst(const Message& message, int row) {
    insertFirst(byID, message.id, row);
    if (message.client_message_id) {
        insertFirst(byClientID, clientKey(message), row);
    }
}

const PallixStore::MessageIndex* PallixStore::messageIndex(const QString& roomID) const {
    const QList<Message>* list = messageList(roomID);
    if (!list) {
        return nullptr;
    }
    MessageIndex& index = m_messageIndex[roomID];
    if (index.stale) {
        index.byID.clear();
        index.byClientID.clear();
        index.byID.reserve(list->size());
        for (qsizetype row = 0; row < list->size(); ++row) {
            index.addFirst((*list)[row], int(row));
        }
        index.stale = false;
    }
    return &index;
}

int PallixStore::messageRow(const QString& roomID, const QString& messageID) const {
    const MessageIndex* index = messageIndex(roomID);
    return index ? index->byID.value(messageID, -1) : -1;
}

int PallixStore::sameMessageRow(const QString& roomID, const Message& message) const {
    const MessageIndex* index = messageIndex(roomID);
    if (!index) {
        return -1;
    }
    int row = index->byID.value(message.id, -1);
    if (message.client_message_id) {
        const int copy = index->byClientID.value(clientKey(message), -1);
        if (copy >= 0 && (row < 0 || copy < row)) {
            row = copy;
        }
    }
    return row;
}

void PallixStore::mergeMessage(const Message& message) {
    const QString& roomID = message.room_id;
    auto it = m_messages.find(roomID);
    if (it == m_messages.end()) {
        it = m_messages.insert(roomID, {});
    }
    if (const int row = sameMessageRow(roomID, message); row >= 0) {
        // Replaced where it stands, even when its sequence changed.
        setMessageAt(roomID, row, message);
        return;
    }
    // After the last entry whose sequence is not higher: a stable insertion in sequence order.
    const QList<Message>& list = *it;
    qsizetype row = list.size();
    while (row > 0 && list[row - 1].room_sequence > message.room_sequence) {
        --row;
    }
    insertMessage(roomID, int(row), message);
}

void PallixStore::mergeMessages(QList<Message> messages) {
    if (!takeWholePage(messages)) {
        mergeByRoom(messages);
    }
}

void PallixStore::mergeByRoom(QList<Message>& messages) {
    // The messages move into the lists: a page is not copied on its way in.
    QStringList rooms;
    QHash<QString, QList<Message*>> pages;
    for (Message& message : messages) {
        auto page = pages.find(message.room_id);
        if (page == pages.end()) {
            rooms.append(message.room_id);
            page = pages.insert(message.room_id, {});
        }
        page->append(&message);
    }
    for (const QString& roomID : std::as_const(rooms)) {
        mergeRoomPage(roomID, pages.value(roomID));
    }
}

namespace {

const Message& rowAt(const QList<Message>& rows, qsizetype row) {
    return rows[row];
}
const Message& rowAt(const QList<Message*>& rows, qsizetype row) {
    return *rows[row];
}

// Rows by id and by client key over a list being merged into, for the rare page that lands
// between loaded rows. Ids are unique in a room's list (merging keeps them so).
struct WorkingIndex {
    QHash<QString, int> byID;
    QHash<QString, int> byClient;

    // The newest entry wins: an older one may name a row that holds another message by now.
    void add(const Message& message, int row) {
        byID.insert(message.id, row);
        if (const QString key = clientKey(message); !key.isEmpty()) {
            byClient.insert(key, row);
        }
    }
    // Over all rows; from the end, so that of two equal keys the first row is kept.
    template <class Rows> void build(const Rows& rows) {
        byID.clear();
        byClient.clear();
        for (qsizetype row = rows.size() - 1; row >= 0; --row) {
            add(rowAt(rows, row), int(row));
        }
    }
    // The first row that holds the message or a copy of it, checked against what the rows hold now.
    template <class Rows> int find(const Rows& rows, const Message& message) const {
        int found = -1;
        const auto consider = [&](int row) {
            if (row >= 0 && row < rows.size() && (found < 0 || row < found) &&
                (rowAt(rows, row).id == message.id || sameClientMessage(rowAt(rows, row), message))) {
                found = row;
            }
        };
        consider(byID.value(message.id, -1));
        if (const QString key = clientKey(message); !key.isEmpty()) {
            consider(byClient.value(key, -1));
        }
        return found;
    }
};

// A page merged into a copy of the list exactly as one-by-one merging would.
QList<Message> mergedOneByOne(QList<Message> rows, const QList<Message*>& page) {
    WorkingIndex index;
    index.build(rows);
    for (Message* message : page) {
        if (const int row = index.find(rows, *message); row >= 0) {
            rows[row] = std::move(*message);
            index.add(rows[row], row);
            continue;
        }
        qsizetype row = rows.size();
        while (row > 0 && rows[row - 1].room_sequence > message->room_sequence) {
            --row;
        }
        rows.insert(row, std::move(*message));
        // The rows behind it moved down by one.
        for (qsizetype after = row + 1; after < rows.size(); ++after) {
            const auto shift = [after](QHash<QString, int>& map, const QString& key) {
                const auto it = map.find(key);
                if (it != map.end() && *it == after - 1) {
                    *it = int(after);
                }
            };
            shift(index.byID, rows[after].id);
            if (const QString key = clientKey(rows[after]); !key.isEmpty()) {
                shift(index.byClient, key);
            }
        }
        index.add(rows[row], int(row));
    }
    return rows;
}

} // namespace

std::optional<PallixStore::MessageIndex> PallixStore::wholePageIndex(const QList<Message>& messages) {
    if (messages.isEmpty()) {
        return std::nullopt;
    }
    const QString& roomID = messages.first().room_id;
    MessageIndex index;
    index.byID.reserve(messages.size());
    for (qsizetype row = 0; row < messages.size(); ++row) {
        const Message& message = messages[row];
        if (message.room_id != roomID ||
            (row > 0 && messages[row - 1].room_sequence > message.room_sequence)) {
            return std::nullopt;
        }
        const qsizetype ids = index.byID.size();
        index.byID.insert(message.id, int(row));
        if (index.byID.size() == ids) {
            return std::nullopt;
        }
        if (const QString key = clientKey(message); !key.isEmpty()) {
            const qsizetype keys = index.byClientID.size();
            index.byClientID.insert(key, int(row));
            if (index.byClientID.size() == keys) {
                return std::nullopt;
            }
        }
    }
    index.stale = false;
    return index;
}

bool PallixStore::takeWholePage(QList<Message>& messages, std::optional<MessageIndex> prepared) {
    // A page for a room without loaded rows, in order and without two copies of one message, is
    // what merging it one by one would make: it becomes the list as it is, and nothing moves.
    if (messages.size() < 2) {
        return false;
    }
    const QString roomID = messages.first().room_id;
    if (const QList<Message>* loaded = messageList(roomID); loaded && !loaded->isEmpty()) {
        return false;
    }
    if (!prepared) {
        prepared = wholePageIndex(messages);
    }
    if (!prepared) {
        return false;
    }
    MessageIndex index = std::move(*prepared);
    QList<Message>& list = m_messages[roomID];
    MessageListModel* model = m_messageModels.value(roomID);
    if (model) {
        model->aboutToInsert(0, int(messages.size()) - 1);
    }
    list = std::move(messages);
    m_messageIndex[roomID] = std::move(index);
    if (model) {
        model->inserted();
    }
    emit messagesChanged(roomID);
    scheduleCacheWrite();
    return true;
}

void PallixStore::mergeRoomPage(const QString& roomID, const QList<Message*>& page) {
    if (page.size() == 1) {
        mergeMessage(*page.first());
        return;
    }
    auto it = m_messages.find(roomID);
    if (it == m_messages.end()) {
        it = m_messages.insert(roomID, {});
    }
    const QList<Message>& list = *it;

    // One-by-one merging worked out without touching the list: loaded rows replaced where they
    // stand, and the new messages in the order they would take behind the last loaded row. A new
    // message that would go in front of a loaded row ends this and the page takes the long way.
    // The page's messages are only pointed at until the list takes them.
    QMap<int, Message*> replaced;
    WorkingIndex replacedIndex;
    QList<Message*> tail;
    WorkingIndex tailIndex;
    qint64 lastSequence = list.isEmpty() ? 0 : list.last().room_sequence;
    bool behindLoaded = true;
    for (Message* message : page) {
        // Loaded rows first: they stand before the new ones.
        int row = -1;
        const auto consider = [&](int candidate) {
            if (candidate < 0 || (row >= 0 && candidate >= row)) {
                return;
            }
            const auto held = replaced.constFind(candidate);
            const Message& now = held != replaced.cend() ? **held : list[candidate];
            if (now.id == message->id || sameClientMessage(now, *message)) {
                row = candidate;
            }
        };
        if (const MessageIndex* loaded = messageIndex(roomID)) {
            consider(loaded->byID.value(message->id, -1));
            if (const QString key = clientKey(*message); !key.isEmpty()) {
                consider(loaded->byClientID.value(key, -1));
            }
        }
        if (const int byID = replacedIndex.byID.value(message->id, -1); byID >= 0) {
            consider(byID);
        }
        if (const QString key = clientKey(*message); !key.isEmpty()) {
            consider(replacedIndex.byClient.value(key, -1));
        }
        if (row >= 0) {
            replaced.insert(row, message);
            replacedIndex.add(*message, row);
            if (row == list.size() - 1) {
                lastSequence = message->room_sequence;
            }
            continue;
        }
        if (const int copy = tailIndex.find(tail, *message); copy >= 0) {
            tail[copy] = message;
            tailIndex.add(*message, copy);
            continue;
        }
        qsizetype at = tail.size();
        while (at > 0 && tail[at - 1]->room_sequence > message->room_sequence) {
            --at;
        }
        if (at == 0 && !list.isEmpty() && lastSequence > message->room_sequence) {
            behindLoaded = false;
            break;
        }
        tail.insert(at, message);
        if (at + 1 < tail.size()) {
            tailIndex.build(tail);
        } else {
            tailIndex.add(*message, int(at));
        }
    }
    if (!behindLoaded) {
        setMessageList(roomID, mergedOneByOne(list, page));
        return;
    }

    MessageListModel* model = m_messageModels.value(roomID);
    QList<Message>& rows = *it;
    // Replacements, reported in runs of changed rows.
    int runFirst = -1;
    int runLast = -1;
    const auto flushRun = [&] {
        if (runFirst >= 0 && model) {
            model->rowsChanged(runFirst, runLast);
        }
        runFirst = -1;
    };
    bool movedIdentity = false;
    for (auto r = replaced.begin(); r != replaced.end(); ++r) {
        Message& slot = rows[r.key()];
        Message& next = **r;
        if (slot == next) {
            continue;
        }
        movedIdentity = movedIdentity || slot.id != next.id || clientKey(slot) != clientKey(next);
        slot = std::move(next);
        if (runFirst >= 0 && r.key() == runLast + 1) {
            runLast = r.key();
        } else {
            flushRun();
            runFirst = runLast = r.key();
        }
    }
    flushRun();
    if (movedIdentity) {
        m_messageIndex.remove(roomID);
    }
    if (!tail.isEmpty()) {
        const int first = int(rows.size());
        if (model) {
            model->aboutToInsert(first, first + int(tail.size()) - 1);
        }
        // No reserve: growing a QList by reserve copies every message it holds; appending grows
        // it geometrically and moves them.
        const auto index = m_messageIndex.find(roomID);
        const bool keepIndex = index != m_messageIndex.end() && !index->stale;
        for (Message* message : std::as_const(tail)) {
            if (keepIndex) {
                index->addFirst(*message, int(rows.size()));
            }
            rows.append(std::move(*message));
        }
        if (!keepIndex) {
            m_messageIndex.remove(roomID);
        }
        if (model) {
            model->inserted();
        }
    }
    emit messagesChanged(roomID);
    scheduleCacheWrite();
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

namespace {

// The newest messages of a large first page that go in before the rest is read: more than a
// window shows. A page of up to a few hundred messages goes in whole, as one change.
constexpr qsizetype firstPageHeadMessages = 60;
constexpr qsizetype firstPageAtOnceUpTo = 250;

// A first page as its first step leaves it: the newest messages read, the rest still in the reader.
struct FirstPageHead {
    std::shared_ptr<MessagePageReader> reader;
    MessagePage page;
};

} // namespace

template <> struct ReplyDecoder<FirstPageHead> {
    static FirstPageHead decode(const QByteArray& body) {
        FirstPageHead head{std::make_shared<MessagePageReader>(body), {}};
        head.page = head.reader->head(firstPageHeadMessages, firstPageAtOnceUpTo);
        return head;
    }
};

QCoro::Task<void> PallixStore::loadFirstHistoryPage(QPointer<PallixStore> self, QString roomID,
                                                    quint64 generation, CancelToken cancel) {
    if (!self || !self->m_generation.isCurrent(generation) || self->roomRow(roomID) < 0 ||
        cancel.isCancelled()) {
        co_return;
    }
    self->m_loadingHistory.insert(roomID);
    self->m_historyErrors.remove(roomID);
    emit self->historyStateChanged();

    // The list as it stood when the request went out: shared, so this copies nothing unless the
    // list changes meanwhile.
    const QList<Message> before = self->m_messages.value(roomID);
    PallixClient* client = self->m_accounts.client();
    const auto wanted = [&] {
        return self && self->m_generation.isCurrent(generation) && self->roomRow(roomID) >= 0 &&
               !cancel.isCancelled();
    };
    // A page's messages (oldest first) into the list, where rows held at request time or changed
    // since decide which copy stays. The page goes in as one change: the view lays it out once.
    const auto mergePage = [&](QList<Message>& page, std::optional<MessageIndex> index) {
        if (!self->m_messages.contains(roomID)) {
            self->setMessageList(roomID, {});
        }
        // Rows of the list as it stood, looked up only when a page message is held already.
        QHash<QString, qsizetype> beforeRows;
        const auto noted = [&](const QString& id) -> const Message* {
            if (beforeRows.isEmpty() && !before.isEmpty()) {
                beforeRows.reserve(before.size());
                for (qsizetype row = 0; row < before.size(); ++row) {
                    beforeRows.insert(before[row].id, row);
                }
            }
            const auto row = beforeRows.constFind(id);
            return row == beforeRows.cend() ? nullptr : &before[*row];
        };
        QList<Message> merged;
        if (const QList<Message>* held = self->messageList(roomID); !held || held->isEmpty()) {
            // Nothing held that could be newer: the page as it came, without moving a message.
            merged = std::move(page);
        } else {
            index.reset();
            merged.reserve(page.size());
            for (Message& message : page) {
                const Message* local = self->findMessage(roomID, message.id);
                // A copy that appeared or changed while the request was out is newer than the page.
                if (!local) {
                    merged.append(std::move(message));
                } else if (const Message* old = noted(message.id); old && (old == local || *old == *local)) {
                    merged.append(std::move(message));
                }
            }
        }
        page = {};
        // Without an index the page cannot be the whole list as it came (rows held, or the pool
        // found it out of order): it is merged, not checked a second time here.
        if (!index || !self->takeWholePage(merged, std::move(index))) {
            self->mergeByRoom(merged);
        }
    };
    // The rest of a first page whose newest rows are in: the whole page, oldest first, with them.
    const auto mergeRest = [&](const QList<Message>& headRows, QList<Message>& whole,
                               std::optional<MessageIndex> index, const std::exception_ptr& error) {
        QList<Message>& list = self->m_messages[roomID];
        if (error || !index) {
            // The page fails, or is not one that goes in as it came: the rows it brought go, and a
            // page that decodes is merged whole, as it would have been in one step.
            QSet<QString> brought;
            for (const Message& message : headRows) {
                brought.insert(message.id);
            }
            QList<Message> kept = list;
            kept.removeIf([&brought](const Message& message) { return brought.contains(message.id); });
            self->setMessageList(roomID, std::move(kept));
            if (error) {
                std::rethrow_exception(error);
            }
            self->mergeByRoom(whole);
            return;
        }
        MessageListModel* model = self->m_messageModels.value(roomID);
        const qsizetype older = whole.size() - headRows.size();
        const bool untouched = list.constData() == headRows.constData() && list.size() == headRows.size();
        if (untouched) {
            // The whole page becomes the list; the older rows go in front of those shown.
            if (model) {
                model->aboutToInsert(0, int(older) - 1);
            }
            list = std::move(whole);
            self->m_messageIndex.emplace(roomID, std::move(*index));
        } else {
            // Rows came or changed meanwhile: the older messages go in front of them, but for
            // those held already; any that would go between held rows are merged.
            whole.resize(older);
            QSet<QString> known;
            known.reserve(list.size());
            for (const Message& message : std::as_const(list)) {
                known.insert(message.id);
            }
            whole.removeIf([&known](const Message& message) { return known.contains(message.id); });
            if (whole.isEmpty()) {
                return;
            }
            if (!list.isEmpty() && whole.last().room_sequence > list.first().room_sequence) {
                self->mergeByRoom(whole);
                return;
            }
            if (model) {
                model->aboutToInsert(0, int(whole.size()) - 1);
            }
            whole.append(std::move(list));
            list = std::move(whole);
            self->m_messageIndex.remove(roomID);
        }
        if (model) {
            model->inserted();
        }
        emit self->messagesChanged(roomID);
        self->scheduleCacheWrite();
    };
    try {
        // Turned oldest first and indexed where it is decoded: a large first page, on the thread
        // pool, does not hold up the window. A room without rows takes the page's newest messages
        // first, and the rest once read.
        auto prepared = std::make_shared<std::optional<MessageIndex>>();
        const auto oldestFirst = [prepared](QList<Message>& messages) {
            std::reverse(messages.begin(), messages.end());
            *prepared = wholePageIndex(messages);
        };
        bool hasMore = false;
        std::shared_ptr<MessagePageReader> reader;
        QList<Message> messages;
        // Requests are made before they are awaited: GCC 12 destroys temporaries inside co_await twice.
        if (before.isEmpty()) {
            std::function<void(FirstPageHead&)> prepare = [oldestFirst](FirstPageHead& read) {
                oldestFirst(read.page.messages);
            };
            QCoro::Task<FirstPageHead> request =
                requests::newestMessagesAs<FirstPageHead>(*client, roomID, cancel, std::move(prepare));
            FirstPageHead head = co_await std::move(request);
            reader = std::move(head.reader);
            messages = std::move(head.page.messages);
            hasMore = head.page.has_more;
        } else {
            std::function<void(MessagePageReply&)> prepare = [oldestFirst](MessagePageReply& read) {
                oldestFirst(read.page.messages);
            };
            QCoro::Task<MessagePageReply> request =
                requests::newestMessagesAs<MessagePageReply>(*client, roomID, cancel, std::move(prepare));
            MessagePageReply reply = co_await std::move(request);
            messages = std::move(reply.page.messages);
            hasMore = reply.page.has_more;
        }
        bool merged = false;
        if (wanted()) {
            // Shares the rows the list takes, so that an untouched list is known when the rest comes.
            const QList<Message> headRows = messages;
            mergePage(messages, std::move(*prepared));
            merged = !reader || !reader->hasRest();
            if (!merged) {
                // The rest is read on the pool too, and the whole page, oldest first, indexed there.
                struct Rest {
                    QList<Message> messages;
                    std::optional<MessageIndex> index;
                    std::exception_ptr error;
                    bool hasMore = false;
                };
                auto readRest = [reader, headRows]() {
                    auto rest = std::make_shared<Rest>();
                    try {
                        QList<Message> read = reader->rest();
                        const bool headHeld = reader->headHeld();
                        // Made to its size: the list becomes the room's, and grown by appending
                        // the rows shown it could keep room for as many messages again for as
                        // long as the room is loaded.
                        QList<Message> whole;
                        whole.reserve(read.size() + (headHeld ? headRows.size() : 0));
                        std::move(read.rbegin(), read.rend(), std::back_inserter(whole));
                        read = {};
                        // A page that does not begin with the rows shown is merged whole, without them.
                        if (headHeld) {
                            whole.append(headRows);
                            rest->index = wholePageIndex(whole);
                        }
                        rest->messages = std::move(whole);
                        rest->hasMore = reader->hasMore();
                    } catch (...) {
                        rest->error = std::current_exception();
                    }
                    return rest;
                };
                QFuture<std::shared_ptr<Rest>> reading = QtConcurrent::run(std::move(readRest));
                const std::shared_ptr<Rest> rest = co_await awaitFuture(std::move(reading), cancel);
                if (wanted()) {
                    mergeRest(headRows, rest->messages, std::move(rest->index), rest->error);
                    hasMore = rest->hasMore;
                    merged = true;
                }
            }
        }
        if (merged) {
            self->m_loadedHistory.insert(roomID);
            emit self->historyStateChanged();
            self->setHasMoreFor(roomID, hasMore);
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
        self->scheduleMemoryRelease();
    }
}

void PallixStore::scheduleMemoryRelease() {
    m_memoryRelease.start(memoryReleaseQuietMs, [] {
        // Off the GUI thread: handing megabytes back takes the system a few milliseconds.
        QThreadPool::globalInstance()->start(releaseFreedMemory);
    });
}

void PallixStore::selectRoom(std::optional<QString> roomID) {
    const quint64 generation = m_generation.current();
    if (m_selectedRoomID && (!roomID || *roomID != *m_selectedRoomID)) {
        setTyping(false, *m_selectedRoomID);
    }
    // The first history page is requested before the selection makes the room's view, so the
    // request and the view are made side by side. Leaving the overview makes the view too when
    // the room was selected before (the last one open, restored): the request goes first.
    if (roomID && !m_loadedHistory.contains(*roomID) && !m_loadingHistory.contains(*roomID)) {
        m_loadingHistory.insert(*roomID);
        emit historyStateChanged();
        detach(loadHistory(*roomID), "history load");
    }
    setShowsOverview(!roomID.has_value());
    setSelectedRoomID(roomID);
    if (m_socket) {
        m_socket->watchRoom(roomID);
    }
    if (!roomID) {
        return;
    }
    const QString id = *roomID;
    QPointer<PallixStore> self(this);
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

QCoro::Task<void> PallixStore::markReadTask(QPointer<PallixStore> self, quint64 generation, Room room,
                                            qint64 sequence) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (self && self->m_generation.isCurrent(generation)) {
        co_await self->markRead(room, sequence);
    }
}

QCoro::Task<void> PallixStore::markRead(Room room, qint64 sequence) {
    if (const std::optional<qint64> position = markReadLocally(room, sequence)) {
        co_await postReadPosition(room.id, *position);
    }
}

std::optional<qint64> PallixStore::markReadLocally(const Room& room, qint64 sequence) {
    if (!m_sceneActive) {
        return std::nullopt;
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
    return position;
}

QCoro::Task<void> PallixStore::postReadPosition(QString roomID, qint64 position) {
    PallixClient* client = m_accounts.client();
    try {
        co_await requests::postReadPosition(*client, roomID, position);
    } catch (...) {
        // The Space's read position catches up with a later call; nothing is shown.
    }
}

void PallixStore::postReadPositionsAfterSync() {
    const QHash<QString, qint64> pending = std::exchange(m_readPositionsAfterSync, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        detach(postReadPosition(it.key(), it.value()), "mark read");
    }
}

void PallixStore::applyReadStates(const std::optional<QMap<QString, RoomUnread>>& readStates,
                                  const QSet<QString>& setLiveSinceAsked) {
    if (!readStates) {
        return;
    }
    for (auto it = readStates->cbegin(); it != readStates->cend(); ++it) {
        const int row = roomRow(it.key());
        if (row < 0 || setLiveSinceAsked.contains(it.key())) {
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
