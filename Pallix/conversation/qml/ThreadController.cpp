/*
 * Drives a thread panel: store, room and root come in as properties, and each change of one runs
 * rebuild(), which swaps the reply model and the root's rights and then reconsiders the load.
 * Loading happens only while the panel is active, through a keyed task that a new account
 * generation, room or root replaces. Model changes flow into followNewLastReply(), which decides
 * whether the list moves to its end, and a linked reply is scrolled to once and then cleared in
 * the store. Both coroutines are static and hold the controller through a QPointer, because it may
 * be destroyed while they are suspended.
 */
#include "ThreadController.h"
#include "store/ViewInputs.h"

#include "ThreadReplyModel.h"
#include "client/ApiError.h"
#include "common/DateFormats.h"
#include "conversation/RowRights.h"
#include "conversation/Threads.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace pallix {

namespace {

// Resumes on a later turn of the event loop.
QCoro::Task<void> yieldOnce() {
    // The timer lives in the coroutine frame, so it outlasts the suspension; with a zero interval
    // it fires from the event loop, never inside this call.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await qCoro(timer).waitForTimeout();
}

} // namespace

ThreadController::ThreadController(QObject* parent)
    : ScrollController(parent) {}

ThreadController::~ThreadController() = default;

void ThreadController::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (m_store) {
        connect(m_store, &PallixStore::loadingThreadsChanged, this, &ThreadController::loadingChanged);
        connect(m_store, &PallixStore::linkedTargetsChanged, this, &ThreadController::checkLinkedReply);
        connect(m_store, &PallixStore::accountGenerationChanged, this, &ThreadController::restartLoad);
        // The root is read from the store on demand, so a change in its room has to announce it
        // again. The replies need nothing here, as their model follows the store itself.
        connect(m_store, &PallixStore::messagesChanged, this, [this](const QString& roomID) {
            if (roomID == m_roomID) {
                emit rootChanged();
            }
        });
    }
    emit storeChanged();
    rebuild();
}

void ThreadController::setRoomID(const QString& roomID) {
    if (assignInput(m_roomID, roomID)) {
        rebuild();
    }
}

void ThreadController::setRootID(const QString& rootID) {
    if (assignInput(m_rootID, rootID)) {
        rebuild();
    }
}

void ThreadController::rebuild() {
    // The old model goes only after the list has been handed the new one.
    const std::unique_ptr<ThreadReplyModel> previous = std::move(m_replies);
    m_root.reset();
    m_rootRights.reset();
    if (m_store && !m_roomID.isEmpty() && !m_rootID.isEmpty()) {
        m_rootRights = std::make_unique<RowRights>(m_store, m_roomID);
        connect(m_rootRights.get(), &RowRights::rightsChanged, this, &ThreadController::rootChanged);
        connect(m_rootRights.get(), &RowRights::savedChanged, this, [this](const QStringList& ids) {
            if (ids.contains(m_rootID)) {
                emit rootChanged();
            }
        });
        // A copy, not the pointer: currentRoot() falls back to it once the store no longer finds
        // the message.
        if (const Message* root = m_store->findMessage(m_roomID, m_rootID)) {
            m_root = *root;
        }
        m_replies = std::make_unique<ThreadReplyModel>(m_store, m_roomID, m_rootID);
        // Shared by the model signals: the count text is announced first, then the list may follow
        // a new last reply.
        const auto changed = [this] {
            emit repliesChanged();
            followNewLastReply();
        };
        connect(m_replies.get(), &QAbstractItemModel::rowsInserted, this, changed);
        connect(m_replies.get(), &QAbstractItemModel::rowsRemoved, this, changed);
        connect(m_replies.get(), &QAbstractItemModel::dataChanged, this, changed);
        connect(m_replies.get(), &QAbstractItemModel::modelReset, this, changed);
        // Seeded with the present last reply, so that opening a thread is not taken for an
        // arrival. With replies a and b it holds b, and a reply inserted between them later causes
        // no scroll.
        m_lastReplyID =
            m_replies->rowCount() > 0 ? m_replies->messageAt(m_replies->rowCount() - 1).id : QString();
    }
    emit threadChanged();
    emit rootChanged();
    emit repliesChanged();
    emit loadingChanged();
    restartLoad();
}

std::optional<Message> ThreadController::currentRoot() const {
    if (m_store) {
        if (const Message* root = m_store->findMessage(m_roomID, m_rootID)) {
            return *root;
        }
    }
    return m_root;
}

QVariantMap ThreadController::rootRow() const {
    const std::optional<Message> root = currentRoot();
    return root ? ThreadReplyModel::rootRow(*root, m_store.data()) : QVariantMap{};
}

QString ThreadController::replyCountText() const {
    // The qualifier is needed: the member of the same name hides the free function.
    return pallix::replyCountText(m_replies ? visibleReplyCount(m_replies->replies()) : 0);
}

bool ThreadController::loading() const {
    return m_store && m_store->loadingThreads().contains(m_rootID);
}

void ThreadController::setLoadError(const QString& text) {
    if (assignInput(m_loadError, text)) {
        emit loadErrorChanged();
    }
}

void ThreadController::setActive(bool active) {
    if (m_active == active) {
        return;
    }
    m_active = active;
    emit activeChanged();
    restartLoad();
    if (active) {
        // Forgetting the last target lets a link that is still set in the store count as new each
        // time the panel opens. Links that came while it was inactive are picked up here too,
        // since checkLinkedReply() returns early then.
        m_linkedSeen.clear();
        checkLinkedReply();
    }
}

void ThreadController::restartLoad() {
    if (!m_active || !m_store || m_rootID.isEmpty() || m_roomID.isEmpty()) {
        m_load.cancel();
        return;
    }
    // A load for another thread or account is dropped with its failure.
    const QString key = QString::number(m_store->accountGeneration()) + QLatin1Char(':') + m_roomID +
                        QLatin1Char(':') + m_rootID;
    // Generation 3, room r1 and root m7 give "3:r1:m7". Calls with the same inputs leave that run
    // and its error alone, while generation 4 gives another key and a new load.
    if (m_load.key() == key) {
        return;
    }
    setLoadError({});
    // The run gets guarded pointers and its own copies of the ids, so later changes of the
    // properties do not reach it.
    m_load.run(key, [self = QPointer<ThreadController>(this), store = m_store, rootID = m_rootID,
                     roomID = m_roomID](CancelToken token) {
        return runLoad(self, store, rootID, roomID, std::move(token));
    });
}

QCoro::Task<void> ThreadController::runLoad(QPointer<ThreadController> self, QPointer<PallixStore> store,
                                            QString rootID, QString roomID, CancelToken token) {
    if (!store) {
        co_return;
    }
    QString failure;
    try {
        co_await store->loadThread(rootID, roomID);
    } catch (const PallixAPIError& error) {
        failure = error.message;
    } catch (...) {
        // A cancelled load leaves the failure empty and so shows no error.
        if (!isCancellation(std::current_exception())) {
            failure = loadFailedText;
        }
    }
    // The controller is checked before it is touched, and the token keeps a late failure of a
    // replaced run from showing up on the thread now open.
    if (!self || token.isCancelled() || failure.isEmpty()) {
        co_return;
    }
    self->setLoadError(failure);
}

void ThreadController::followNewLastReply() {
    if (!m_replies) {
        return;
    }
    const int count = m_replies->rowCount();
    const QString last = count > 0 ? m_replies->messageAt(count - 1).id : QString();
    // The signals also fire for edits and for older replies; only a different last id goes
    // further. An emptied list is remembered as well, so the next first reply counts as new.
    if (!assignInput(m_lastReplyID, last)) {
        return;
    }
    if (last.isEmpty()) {
        return;
    }
    const std::optional<ActiveAccount> account = m_store ? m_store->accounts().activeAccount() : std::nullopt;
    // The user's own reply pins the list even when it was scrolled away. This has to come before
    // the check below, which scrolls for other people's replies only if the list was pinned
    // already.
    if (account && m_replies->messageAt(count - 1).sender.id == account->userID) {
        setPinnedToEnd(true);
    }
    if (pinnedToEnd()) {
        emit scrollToEndRequested();
    }
}

void ThreadController::checkLinkedReply() {
    if (!m_store || !m_active) {
        return;
    }
    const QString linked = m_store->linkedThreadMessageByRoomID().value(m_roomID);
    // The store's signal may concern another room or repeat the same target, which must not scroll
    // the list again.
    if (!assignInput(m_linkedSeen, linked)) {
        return;
    }
    if (!linked.isEmpty()) {
        detach(scrollToLinked(this, linked), "linked reply");
    }
}

QCoro::Task<void> ThreadController::scrollToLinked(QPointer<ThreadController> self, QString replyID) {
    // Twice, so that the rows of a panel that just opened exist.
    co_await yieldOnce();
    co_await yieldOnce();
    // Two turns have passed, so the controller or its store may be gone.
    if (!self || !self->m_store) {
        co_return;
    }
    const int row = self->m_replies ? self->m_replies->rowOf(replyID) : -1;
    if (row >= 0) {
        emit self->scrollToRowRequested(row, AlignCenter, false);
    }
    // Only the target handled here is cleared: if m5 was being waited for and m9 was linked
    // meanwhile, m9 stays for its own run.
    if (self->m_store->linkedThreadMessageByRoomID().value(self->m_roomID) == replyID) {
        self->m_store->clearLinkedThreadMessage(self->m_roomID);
    }
}

} // namespace pallix
