// Actions on one message (delete, react, edit, save), the saved messages and search.
#include "store/Store.h"

#include "client/ErrorText.h"
#include "client/MessageRequests.h"
#include "client/PallixClient.h"
#include "model/Timestamp.h"

#include <QNetworkReply>

namespace pallix {

// The server is asked first and the local copy changes only once the request has succeeded. If it
// fails, the exception reaches the caller and the store keeps the message as it was.
QCoro::Task<void> PallixStore::deleteMessage(Message message) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    co_await requests::deleteMessage(*m_accounts.client(), message.id);
    // While the coroutine was suspended the store may have been destroyed or its generation may
    // have moved on. The pointer is tested first because the generation is read through it.
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    // Built from the message as the caller saw it, not from the store's copy.
    Message tombstone = std::move(message);
    tombstone.text.clear();
    tombstone.mentions.clear();
    tombstone.mentions_everyone = false;
    tombstone.attachments.clear();
    tombstone.reactions = QList<MessageReaction>{};
    // The request's result is not used, so the deletion time comes from the store's own clock. The
    // id stays, and the emptied message is merged rather than removed.
    tombstone.deleted_at = formatServerTimestamp(self->m_clock.now());
    self->mergeMessage(tombstone);
}

// Unlike the delete and edit calls, a failed request is not thrown to the caller; it ends up as
// the store's last error.
QCoro::Task<void> PallixStore::toggleReaction(QString emoji, Message message) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    const Message* current = findMessage(message.room_id, message.id);
    // The store's copy decides the direction, with the caller's message as fallback, since the
    // caller's may be out of date. If the caller's copy shows no own reaction but the store's has
    // me set, the reaction is removed, not added again.
    const std::optional<MessageReaction> reaction = (current ? *current : message).reaction(emoji);
    const bool reacted = reaction && reaction->me;
    PallixClient* client = m_accounts.client();
    std::exception_ptr failure;
    try {
        Message updated;
        if (reacted) {
            updated = co_await requests::removeReaction(*client, message.id, emoji);
        } else {
            updated = co_await requests::addReaction(*client, message.id, emoji);
        }
        if (self && self->m_generation.isCurrent(generation)) {
            self->mergeMessage(updated);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellations, and failures that belong to an earlier generation, are dropped without a
    // message.
    if (failure && self && self->m_generation.isCurrent(generation) && !isCancellation(failure)) {
        self->setLastError(errorMessage(failure, reactionFailedText));
    }
}

QCoro::Task<void> PallixStore::editMessage(Message message, QString text) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    const Message updated = co_await requests::editMessage(*m_accounts.client(), message.id, text);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    // What gets merged is the message the server returned, not the text passed in.
    self->mergeMessage(updated);
}

// Lays the recorded save and unsave results over a set of ids. With ids {a, b} and changes {b:
// false, c: true} the result is {a, c}.
void PallixStore::applySavedChanges(QSet<QString>& ids) const {
    for (auto it = m_savedMessageChanges.cbegin(); it != m_savedMessageChanges.cend(); ++it) {
        if (it.value()) {
            ids.insert(it.key());
        } else {
            ids.remove(it.key());
        }
    }
}

QCoro::Task<void> PallixStore::loadSavedMessageIDs() {
    QPointer<PallixStore> self(this);
    if (m_savedMessageIDsLoaded) {
        co_return;
    }
    // A load already under way is shared, so simultaneous callers do not each page through the
    // whole list.
    if (m_savedMessageLoad.isValid() && !m_savedMessageLoad.isFinished()) {
        co_await m_savedMessageLoad.wait();
        co_return;
    }
    const quint64 generation = m_generation.current();
    const SharedTask<void> task = SharedTask<void>::start(
        [self, generation](CancelToken cancel) { return loadAllSavedMessages(self, generation, cancel); });
    // Stored before waiting, so that a call arriving during the wait finds this task.
    m_savedMessageLoad = task;
    emit savedMessagesChanged();
    std::exception_ptr failure;
    try {
        co_await task.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    // After a generation change the handle may belong to a newer load, so it is left alone.
    // Otherwise it is cleared on success and failure alike; after a failure the loaded flag is
    // still false and the next call starts afresh.
    if (self && self->m_generation.isCurrent(generation) && self->m_savedMessageLoad.isValid()) {
        self->m_savedMessageLoad = {};
        emit self->savedMessagesChanged();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> PallixStore::loadAllSavedMessages(QPointer<PallixStore> self, quint64 generation,
                                                    CancelToken cancel) {
    // Ids are collected locally, so a load that fails or is cancelled halfway never publishes a
    // partial set.
    QSet<QString> ids;
    QSet<QString> seenCursors;
    std::optional<QString> cursor;
    while (true) {
        cancel.throwIfCancelled();
        if (!self) {
            throw CancellationError();
        }
        const SavedMessagePage page =
            co_await requests::savedMessages(*self->m_accounts.client(), cursor, cancel);
        if (!self || !self->m_generation.isCurrent(generation)) {
            throw CancellationError();
        }
        for (const SearchHit& hit : page.data) {
            ids.insert(hit.message.id);
        }
        if (!page.has_more) {
            break;
        }
        // A Space that promises more without a new place to continue from would page for ever.
        if (!page.next_cursor || seenCursors.contains(*page.next_cursor)) {
            throw TransportError(TransportError::Kind::Network, QNetworkReply::ProtocolFailure,
                                 QStringLiteral("The saved messages could not be read."));
        }
        seenCursors.insert(*page.next_cursor);
        cursor = page.next_cursor;
    }
    // A message may be unsaved after its page was read but before the last page arrives. Applying
    // the changes before the set is replaced keeps that stale id out.
    self->applySavedChanges(ids);
    self->m_savedMessageIDs = std::move(ids);
    self->m_savedMessageIDsLoaded = true;
    emit self->savedMessagesChanged();
}

QCoro::Task<void> PallixStore::setSaved(bool saved, Message message) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    if (saved) {
        co_await requests::saveMessage(*m_accounts.client(), message.id);
    } else {
        co_await requests::unsaveMessage(*m_accounts.client(), message.id);
    }
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    // Updating the set alone would not be enough, because a full load still running replaces it
    // when it finishes. The recorded change survives that.
    self->m_savedMessageChanges.insert(message.id, saved);
    if (saved) {
        self->m_savedMessageIDs.insert(message.id);
    } else {
        self->m_savedMessageIDs.remove(message.id);
    }
    emit self->savedMessagesChanged();
}

QCoro::Task<SavedMessagePage> PallixStore::loadSavedMessages(std::optional<QString> cursor) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    SavedMessagePage page = co_await requests::savedMessages(*m_accounts.client(), cursor);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    // One page only adds ids and leaves the loaded flag alone, since it does not prove the list is
    // complete.
    for (const SearchHit& hit : page.data) {
        self->m_savedMessageIDs.insert(hit.message.id);
    }
    // The page can be older than a change made during the request, so the changes are applied
    // again. The returned page itself is not filtered.
    self->applySavedChanges(self->m_savedMessageIDs);
    emit self->savedMessagesChanged();
    co_return page;
}

QCoro::Task<QList<SearchHit>> PallixStore::search(QString query, CancelToken cancel) {
    QPointer<PallixStore> self(this);
    const quint64 generation = m_generation.current();
    cancel.throwIfCancelled();
    SearchResults results = co_await requests::searchMessages(*m_accounts.client(), query, cancel);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    // Checked again after the reply, so a search cancelled in the meantime throws instead of
    // delivering outdated hits.
    cancel.throwIfCancelled();
    co_return std::move(results.data);
}

} // namespace pallix
