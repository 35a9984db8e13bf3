// Older history pages, threads and the way to a linked message.
#include "store/Store.h"

#include "client/ApiError.h"
#include "client/FastReplies.h"
#include "client/MessageRequests.h"
#include "client/PallixClient.h"

#include <QPromise>

namespace pallix {

namespace {

// Resumes at the next change of the history marks, the selection or the account, or when the token
// is cancelled (then it throws). Returns at once when the store is gone.
QCoro::Task<void> nextNavigationChange(QPointer<PallixStore> store, CancelToken cancel) {
    if (!store) {
        co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> future = promise->future();
    auto* watcher = new QObject(store.data());
    const auto finish = [promise, watcher]() {
        if (!promise->future().isFinished()) {
            promise->finish();
        }
        watcher->deleteLater();
    };
    QObject::connect(store.data(), &PallixStore::historyStateChanged, watcher, finish);
    QObject::connect(store.data(), &PallixStore::selectedRoomIDChanged, watcher, finish);
    QObject::connect(store.data(), &PallixStore::accountGenerationChanged, watcher, finish);
    // The store going away ends the wait too (the watcher is its child).
    QObject::connect(watcher, &QObject::destroyed, watcher, [promise]() {
        if (!promise->future().isFinished()) {
            promise->finish();
        }
    });
    try {
        co_await awaitFuture(future, cancel);
    } catch (...) {
        if (store) {
            watcher->deleteLater();
        }
        throw;
    }
}

} // namespace

bool PallixStore::isLoadingOlderMessages(const QString& roomID) const {
    const auto it = m_olderTasks.constFind(roomID);
    return it != m_olderTasks.constEnd() && !it->isFinished();
}

QCoro::Task<void> PallixStore::loadOlderMessages(QString roomID) {
    QPointer<PallixStore> self(this);
    // One older page per room at a time: a second run would ask for the same page and put it in
    // front twice.
    SharedTask<void> task = m_olderTasks.value(roomID);
    if (!task.isValid() || task.isFinished()) {
        const QList<Message>* list = messageList(roomID);
        if (!list || list->isEmpty()) {
            co_return;
        }
        const quint64 generation = m_generation.current();
        task = SharedTask<void>::start([self, roomID, generation](CancelToken cancel) {
            return loadOlderPage(self, roomID, generation, cancel);
        });
        if (!task.isFinished()) {
            m_olderTasks.insert(roomID, task);
        }
    }
    try {
        co_await task.wait();
    } catch (...) {
        // The page reports its own failures.
    }
    if (self && self->m_olderTasks.contains(roomID) && self->m_olderTasks.value(roomID).isFinished()) {
        self->m_olderTasks.remove(roomID);
    }
}

QCoro::Task<void> PallixStore::loadOlderPage(QPointer<PallixStore> self, QString roomID, quint64 generation,
                                             CancelToken cancel) {
    if (!self) {
        co_return;
    }
    const QList<Message>* list = self->messageList(roomID);
    if (!list || list->isEmpty()) {
        co_return;
    }
    const qint64 before = list->first().room_sequence;
    PallixClient* client = self->m_accounts.client();
    std::exception_ptr failure;
    try {
        QCoro::Task<MessagePageReply> request = requests::messagesBefore(*client, roomID, before, cancel);
        MessagePageReply reply = co_await std::move(request);
        MessagePage& page = reply.page;
        if (!self || !self->m_generation.isCurrent(generation) || self->roomRow(roomID) < 0) {
            co_return;
        }
        // The page goes in front of the list as it is now, so messages merged meanwhile stay; a
        // message the list already holds is not taken twice.
        const QList<Message> current = self->m_messages.value(roomID);
        QSet<QString> known;
        for (const Message& message : current) {
            known.insert(message.id);
        }
        QList<Message> next;
        next.reserve(page.messages.size() + current.size());
        for (auto it = page.messages.rbegin(); it != page.messages.rend(); ++it) {
            if (!known.contains(it->id)) {
                known.insert(it->id);
                next.append(std::move(*it));
            }
        }
        next.append(current);
        self->setMessageList(roomID, std::move(next));
        self->setHasMoreFor(roomID, page.has_more);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self || !self->m_generation.isCurrent(generation)) {
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const PallixAPIError& error) {
        self->setLastError(error.message);
    } catch (...) {
        self->setLastError(std::nullopt);
    }
}

QCoro::Task<void> PallixStore::loadThread(QString rootID, QString roomID) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    m_loadingThreads.insert(rootID);
    emit loadingThreadsChanged();
    PallixClient* client = m_accounts.client();
    std::exception_ptr failure;
    try {
        const MessagePage page = co_await requests::threadMessages(*client, roomID, rootID);
        if (self && self->m_generation.isCurrent(generation) && self->roomRow(roomID) >= 0) {
            self->mergeMessages(QList<Message>(page.messages.crbegin(), page.messages.crend()));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->removeLoadingID(rootID, LoadingSet::threads, generation);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void PallixStore::clearLinkedMessage(const QString& roomID) {
    if (m_linkedMessageByRoomID.remove(roomID) > 0) {
        emit linkedTargetsChanged();
    }
}

void PallixStore::clearLinkedThreadRoot(const QString& roomID) {
    if (m_linkedThreadRootByRoomID.remove(roomID) > 0) {
        emit linkedTargetsChanged();
    }
}

void PallixStore::clearLinkedThreadMessage(const QString& roomID) {
    if (m_linkedThreadMessageByRoomID.remove(roomID) > 0) {
        emit linkedTargetsChanged();
    }
}

bool PallixStore::linkedGuardHolds(const QString& roomID, quint64 generation,
                                   const CancelToken& cancel) const {
    return m_generation.isCurrent(generation) && m_selectedRoomID == roomID && !cancel.isCancelled();
}

QCoro::Task<void> PallixStore::openLinkedMessage(QString roomID, std::optional<QString> messageID,
                                                 CancelToken cancel) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    if (roomRow(roomID) < 0) {
        setLastError(roomUnavailableText);
        co_return;
    }
    selectRoom(roomID);
    assign(m_navigationRequestID, QUuid::createUuid(), &PallixStore::navigationRequestIDChanged);

    // Until the first page is in; any change of selection or account ends the navigation.
    while (self && self->m_loadingHistory.contains(roomID)) {
        if (!self->linkedGuardHolds(roomID, generation, cancel)) {
            co_return;
        }
        try {
            co_await nextNavigationChange(self, cancel);
        } catch (...) {
            co_return;
        }
    }
    if (!self || !self->linkedGuardHolds(roomID, generation, cancel) || !messageID) {
        co_return;
    }
    const QString wanted = *messageID;

    if (!self->findMessage(roomID, wanted)) {
        PallixClient* client = self->m_accounts.client();
        std::optional<MessagePage> page;
        try {
            page = co_await requests::messagesAround(*client, roomID, wanted, cancel);
        } catch (...) {
            // Older pages may still bring the message.
        }
        if (page) {
            if (!self || !self->linkedGuardHolds(roomID, generation, cancel)) {
                co_return;
            }
            self->mergeMessages(QList<Message>(page->messages.crbegin(), page->messages.crend()));
        }
    }

    int olderPages = 0;
    while (self && !self->findMessage(roomID, wanted) && self->m_hasMore.value(roomID, false) &&
           olderPages < maxLinkedOlderPages) {
        if (!self->linkedGuardHolds(roomID, generation, cancel)) {
            co_return;
        }
        co_await self->loadOlderMessages(roomID);
        ++olderPages;
    }
    if (!self || !self->linkedGuardHolds(roomID, generation, cancel)) {
        co_return;
    }
    const Message* found = self->findMessage(roomID, wanted);
    if (!found) {
        self->setLastError(linkedMessageMissingText);
        co_return;
    }
    if (!found->parent_id) {
        self->m_linkedMessageByRoomID.insert(roomID, found->id);
        emit self->linkedTargetsChanged();
        co_return;
    }
    const QString rootID = *found->parent_id;
    if (!self->findMessage(roomID, rootID)) {
        try {
            co_await self->loadThread(rootID, roomID);
        } catch (...) {
            // The thread opens at the reply all the same.
        }
    }
    if (!self || !self->linkedGuardHolds(roomID, generation, cancel)) {
        co_return;
    }
    self->m_linkedThreadRootByRoomID.insert(roomID, rootID);
    self->m_linkedThreadMessageByRoomID.insert(roomID, wanted);
    emit self->linkedTargetsChanged();
}

} // namespace pallix
