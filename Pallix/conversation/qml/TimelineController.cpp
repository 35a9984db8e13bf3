#include "TimelineController.h"
#include "store/ViewInputs.h"

#include "conversation/TimelineModel.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScopedValueRollback>
#include <QTimer>

#include <cmath>
#include <utility>

namespace pallix {

TimelineController::TimelineController(QObject* parent)
    : ScrollController(parent) {
    setPinnedToEnd(true);
    connect(this, &ScrollController::pinnedToEndChanged, this, &TimelineController::updateHold);
    connect(this, &ScrollController::contentFitsChanged, this, &TimelineController::updateHold);
    connect(this, &TimelineController::stateChanged, this, &TimelineController::updateLoadingIndicator);
}

TimelineController::~TimelineController() = default;

void TimelineController::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (m_store) {
        const auto changed = [this] { emit stateChanged(); };
        connect(m_store, &PallixStore::historyStateChanged, this, changed);
        connect(m_store, &PallixStore::hasMoreChanged, this, changed);
        connect(m_store, &PallixStore::roomsChanged, this, changed);
        connect(m_store, &PallixStore::isSyncingChanged, this, [this] {
            if (!m_store || m_store->isSyncing()) {
                updateHold();
                return;
            }
            // Rows held back during a catch-up stay held until the window has drawn a frame: the
            // loop paints and handles input between the sync's last page and building the rows at
            // the new end. They then come in and the list follows them in one go, so that the
            // frame drawn meanwhile builds no rows below the old end, which the move would drop.
            if (m_model && m_model->heldAppends() > 0 && m_listShown) {
                m_followPending = true;
                afterNextFrame([this] {
                    if (std::exchange(m_followPending, false)) {
                        letHeldRowsInAndFollow();
                    }
                });
                return;
            }
            letHeldRowsInAndFollow();
        });
        connect(m_store, &PallixStore::messagesChanged, this, [this](const QString& roomID) {
            // Rows held back change nothing shown: any other change of the list lets them in first.
            if (roomID == m_roomID && !(m_model && m_model->heldAppends() > 0)) {
                emit stateChanged();
            }
        });
        connect(m_store, &PallixStore::linkedTargetsChanged, this, &TimelineController::checkLinkedMessage);
    }
    emit storeChanged();
    rebuild();
}

// The end of a sync: the rows held during it come in, and the list follows what it brought.
void TimelineController::letHeldRowsInAndFollow() {
    {
        const QScopedValueRollback releasing(m_releasing, true);
        updateHold();
    }
    const bool grew = std::exchange(m_growthAfterSync, false);
    if (std::exchange(m_followAfterSync, false)) {
        followNewLastMessage();
    } else if (grew && pinnedToEnd()) {
        emit scrollToEndRequested();
    }
}

void TimelineController::afterNextFrame(const std::function<void()>& work) {
    // The controller sits in the view it drives, so the view's window is its parent's.
    auto* item = qobject_cast<QQuickItem*>(parent());
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window || !window->isExposed()) {
        QTimer::singleShot(1, Qt::PreciseTimer, this, work);
        return;
    }
    // Queued: with a render thread the signal comes from it, and without one the work is not
    // added to the frame that was just drawn.
    connect(window, &QQuickWindow::frameSwapped, this, work,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    window->update();
}

void TimelineController::setRoomID(const QString& roomID) {
    if (!assignInput(m_roomID, roomID)) {
        return;
    }
    emit roomIDChanged();
    rebuild();
}

void TimelineController::rebuild() {
    // The old model goes only after the list has been handed the new one.
    const std::unique_ptr<TimelineModel> previous = std::move(m_model);
    if (m_store && !m_roomID.isEmpty()) {
        m_model = std::make_unique<TimelineModel>(m_store, m_roomID);
        const auto rowsMoved = [this] {
            if (m_releasing) {
                m_followAfterSync = true;
            } else {
                followNewLastMessage();
            }
            emit stateChanged();
        };
        connect(m_model.get(), &QAbstractItemModel::rowsInserted, this, rowsMoved);
        connect(m_model.get(), &QAbstractItemModel::rowsRemoved, this, rowsMoved);
        connect(m_model.get(), &QAbstractItemModel::modelReset, this, rowsMoved);
        m_opening = std::make_unique<ClockTimer>(m_store->clock());
        m_centring = std::make_unique<ClockTimer>(m_store->clock());
        m_loadingDelay = std::make_unique<ClockTimer>(m_store->clock());
        setLoadingLong(false);
        updateHold();
    }
    emit modelChanged();
    emit stateChanged();
}

QString TimelineController::contentState() const {
    if (!m_store) {
        return QStringLiteral("error");
    }
    const QList<Message>* messages = m_store->messageList(m_roomID);
    if (m_store->loadingHistory().contains(m_roomID) && (!messages || messages->isEmpty())) {
        return QStringLiteral("loading");
    }
    if (messages) {
        return m_model && m_model->rowCount() > 0 ? QStringLiteral("list") : QStringLiteral("empty");
    }
    return QStringLiteral("error");
}

void TimelineController::updateLoadingIndicator() {
    if (contentState() != QLatin1String("loading")) {
        if (m_loadingDelay) {
            m_loadingDelay->stop();
        }
        setLoadingLong(false);
        return;
    }
    if (!m_loadingLong && m_loadingDelay && !m_loadingDelay->isActive()) {
        m_loadingDelay->start(loadingIndicatorDelayMs, [this] { setLoadingLong(true); });
    }
}

void TimelineController::setLoadingLong(bool loadingLong) {
    if (std::exchange(m_loadingLong, loadingLong) != loadingLong) {
        emit showsLoadingIndicatorChanged();
    }
}

bool TimelineController::showsErrorBanner() const {
    return m_store && m_store->historyErrors().contains(m_roomID) && m_store->hasMessageList(m_roomID);
}

QString TimelineController::historyError() const {
    return m_store ? m_store->historyErrors().value(m_roomID) : QString();
}

bool TimelineController::loadingHistory() const {
    return m_store && m_store->loadingHistory().contains(m_roomID);
}

bool TimelineController::hasMore() const {
    return m_store && m_store->hasMore().value(m_roomID, false);
}

QString TimelineController::emptyTitle() const {
    const std::optional<Room> room = m_store ? m_store->room(m_roomID) : std::nullopt;
    if (room && room->kind == QLatin1String("channel")) {
        return QStringLiteral("Welcome to #") + m_store->title(*room);
    }
    return QStringLiteral("Start the conversation");
}

QString TimelineController::emptySymbol() const {
    const std::optional<Room> room = m_store ? m_store->room(m_roomID) : std::nullopt;
    return room && room->kind == QLatin1String("channel") ? QStringLiteral("number")
                                                          : QStringLiteral("bubble.left.and.bubble.right");
}

QString TimelineController::lastMessageID() const {
    if (!m_model || m_model->rowCount() == 0) {
        return {};
    }
    return m_model->messageAt(m_model->rowCount() - 1).id;
}

void TimelineController::listShown() {
    if (m_listShown || !m_model) {
        return;
    }
    m_listShown = true;
    updateHold();
    m_lastMessageID = lastMessageID();
    // After the first layout.
    QTimer::singleShot(0, this, [this] {
        if (!m_listShown) {
            return;
        }
        // A linked message that came first keeps the list where it put it.
        if (!m_positionedInitially) {
            positionInitially();
        }
        m_opening->start(openingMs, [this] { setPositionedInitially(); });
    });
    m_linkedSeen.clear();
    checkLinkedMessage();
}

void TimelineController::listHidden() {
    if (!m_listShown) {
        return;
    }
    m_listShown = false;
    updateHold();
    if (m_opening) {
        m_opening->stop();
    }
    stopCentring();
    setPositionedInitially();
}

void TimelineController::setPositionedInitially() {
    if (!m_positionedInitially) {
        m_positionedInitially = true;
        emit positionedInitiallyChanged();
    }
}

void TimelineController::positionInitially() {
    if (!m_store || !m_model) {
        return;
    }
    const auto marker = m_store->unreadMarkers().constFind(m_roomID);
    if (marker != m_store->unreadMarkers().cend()) {
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (m_model->messageAt(row).room_sequence >= *marker) {
                setPinnedToEnd(false);
                emit scrollToRowRequested(row, AlignTop, false);
                return;
            }
        }
    }
    setPinnedToEnd(true);
    emit scrollToEndRequested();
}

void TimelineController::geometryHandled(const ConversationViewport& old) {
    if (!m_listShown || m_placing || m_initialCorrections >= maxInitialCorrections) {
        return;
    }
    if (!m_centredID.isEmpty()) {
        // Only real layout changes count; the animation's own scrolling does not.
        const ConversationViewport& now = viewport();
        const bool relaidOut =
            std::abs(now.contentHeight - old.contentHeight) > 1 || std::abs(now.height - old.height) > 1;
        if (m_centreAnimating || !relaidOut) {
            return;
        }
        ++m_initialCorrections;
        emit positionedInitiallyChanged();
        centreLinkedMessage(false);
        return;
    }
    if (m_positionedInitially) {
        return;
    }
    ++m_initialCorrections;
    emit positionedInitiallyChanged();
    positionInitially();
}

void TimelineController::userTookHold() {
    setPositionedInitially();
    stopCentring();
}

void TimelineController::scrollAnimationEnded() {
    if (!m_centreAnimating) {
        return;
    }
    m_centreAnimating = false;
    // Rows built during the animation rarely have the heights the list guessed: land exactly.
    centreLinkedMessage(false);
}

void TimelineController::centreLinkedMessage(bool animated) {
    const int row = m_model && !m_centredID.isEmpty() ? m_model->rowOf(m_centredID) : -1;
    if (row < 0) {
        stopCentring();
        return;
    }
    m_centreAnimating = animated;
    // The list reports its geometry while it moves; that is no layout change to correct.
    const QScopedValueRollback placing(m_placing, true);
    emit scrollToRowRequested(row, AlignCenter, animated);
}

void TimelineController::stopCentring() {
    m_centredID.clear();
    m_centreAnimating = false;
    if (m_centring) {
        m_centring->stop();
    }
}

// Rows arriving behind the view in a catch-up grow the list page after page: it follows once, when
// the sync is over and its rows are in, instead of building the rows at the end after every page.
void TimelineController::contentGrewAtEnd() {
    if (((m_store && m_store->isSyncing()) || m_followPending) && m_listShown) {
        m_growthAfterSync = true;
        return;
    }
    emit scrollToEndRequested();
}

// A catch-up appends page after page behind a list that shows its end and stays there until the
// sync is over: those rows wait in the model and come in once, so the list does not lay out, build
// rows past its end and redraw its scroll bar for every page. Whenever the reader could see them
// (content that fits, a list scrolled away from the end), they come in as they arrive.
void TimelineController::updateHold() {
    if (m_model) {
        m_model->setHoldsAppends(m_store && (m_store->isSyncing() || m_followPending) && m_listShown &&
                                 pinnedToEnd() && !contentFits());
    }
}

void TimelineController::followNewLastMessage() {
    if (!m_listShown) {
        return;
    }
    // A catch-up brings page after page: the list moves to the newest once, not once per page
    // (each move builds the rows at the end and drops the ones before).
    if (m_store->isSyncing()) {
        m_followAfterSync = true;
        return;
    }
    const QString last = lastMessageID();
    if (!assignInput(m_lastMessageID, last)) {
        return;
    }
    if (last.isEmpty()) {
        return;
    }
    const std::optional<ActiveAccount> account = m_store->accounts().activeAccount();
    if (account && m_model->messageAt(m_model->rowCount() - 1).sender.id == account->userID) {
        setPinnedToEnd(true);
    }
    if (pinnedToEnd()) {
        stopCentring();
        emit scrollToEndRequested();
    }
}

void TimelineController::checkLinkedMessage() {
    if (!m_store || !m_listShown) {
        return;
    }
    const QString linked = m_store->linkedMessageByRoomID().value(m_roomID);
    if (!assignInput(m_linkedSeen, linked)) {
        return;
    }
    if (linked.isEmpty()) {
        return;
    }
    setPositionedInitially();
    setPinnedToEnd(false);
    QTimer::singleShot(0, this, [this, linked] {
        if (!m_store || !m_model) {
            return;
        }
        if (m_model->rowOf(linked) >= 0) {
            m_centredID = linked;
            m_centring->start(openingMs, [this] { stopCentring(); });
            centreLinkedMessage(true);
        }
        if (m_store->linkedMessageByRoomID().value(m_roomID) == linked) {
            m_store->clearLinkedMessage(m_roomID);
        }
    });
}

void TimelineController::loadOlder() {
    if (m_loadingOlder || !m_store || !m_model) {
        return;
    }
    const QString anchor = m_model->rowCount() > 0 ? m_model->messageAt(0).id : QString();
    m_loadingOlder = true;
    emit loadingOlderChanged();
    detach(runLoadOlder(this, m_store, m_roomID, anchor), "older messages");
}

QCoro::Task<void> TimelineController::runLoadOlder(QPointer<TimelineController> self,
                                                   QPointer<PallixStore> store, QString roomID,
                                                   QString anchorID) {
    if (store) {
        co_await store->loadOlderMessages(roomID);
    }
    if (!self) {
        co_return;
    }
    if (self->m_model && self->m_roomID == roomID) {
        const int row = self->m_model->rowOf(anchorID);
        if (row >= 0) {
            self->stopCentring();
            emit self->scrollToRowRequested(row, AlignTop, false);
        }
    }
    self->m_loadingOlder = false;
    emit self->loadingOlderChanged();
}

void TimelineController::retry() {
    if (m_store && !m_roomID.isEmpty()) {
        detach(m_store->loadHistory(m_roomID), "history");
    }
}

} // namespace pallix
