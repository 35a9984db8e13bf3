/*
 * Answers what a room's screen and header show by looking the room up in the store at each read,
 * so no room data is kept here and roomChanged is what makes the views read again. The store's
 * signals, and those of the call manager it currently holds, are passed on as roomChanged. A
 * change of room or of the active flag also checks for a thread a link asked for and looks up the
 * room's call. The two header actions run as detached coroutines, each behind a busy flag.
 */
#include "RoomScreenModel.h"
#include "store/ViewInputs.h"

#include "store/Store.h"
#include "support/Async.h"

namespace pallix {

RoomScreenModel::RoomScreenModel(QObject* parent)
    : QObject(parent) {}

void RoomScreenModel::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (m_store) {
        connect(m_store, &PallixStore::roomsChanged, this, &RoomScreenModel::roomChanged);
        connect(m_store, &PallixStore::membersChanged, this, [this](const QString& roomID) {
            if (roomID == m_roomID) {
                emit roomChanged();
            }
        });
        connect(m_store, &PallixStore::linkedTargetsChanged, this, &RoomScreenModel::checkLinkedThread);
        connect(m_store, &PallixStore::callManagerChanged, this, &RoomScreenModel::linkCalls);
        // A root that was not loaded when the link came may arrive with the room's messages.
        connect(m_store, &PallixStore::messagesChanged, this, [this](const QString& roomID) {
            if (roomID == m_roomID) {
                checkLinkedThread();
            }
        });
    }
    // Run for a null store too, as it drops the connection to the old store's manager. It signals
    // only if the manager differs, so roomChanged is still emitted below.
    linkCalls();
    emit storeChanged();
    emit roomChanged();
}

// Null without a store, and also when the store's manager is not a CallManager.
CallManager* RoomScreenModel::calls() const {
    return m_store ? qobject_cast<CallManager*>(m_store->callManager()) : nullptr;
}

void RoomScreenModel::linkCalls() {
    CallManager* next = calls();
    if (next == m_calls) {
        return;
    }
    if (m_calls) {
        // Drops every connection from the old manager to this model, so its later state changes no
        // longer reach the views.
        disconnect(m_calls, nullptr, this, nullptr);
    }
    m_calls = next;
    if (m_calls) {
        connect(m_calls, &CallManager::callStateChanged, this, &RoomScreenModel::roomChanged);
    }
    emit roomChanged();
    // Another manager knows nothing of the lookup made with the one before.
    m_callLookup.cancel();
    lookUpCall();
}

bool RoomScreenModel::canStartMeeting() const {
    CallManager* manager = calls();
    const std::optional<Room> current = room();
    if (!manager || !current || !manager->supportsCalls() || !current->is_local) {
        return false;
    }
    // A call that is joined, ringing or pending blocks a new meeting whatever room it belongs to.
    if (!current->my_membership || manager->activeCall() || manager->currentRingState().isRinging() ||
        manager->pending()) {
        return false;
    }
    const auto& ongoing = manager->ongoingRoomCall();
    // An ongoing call counts only in its own room: one running in room A leaves the button on in
    // room B.
    return !ongoing || ongoing->room_id != current->id;
}

void RoomScreenModel::setRoomID(const QString& roomID) {
    if (assignInput(m_roomID, roomID)) {
        // Sent before the check below, so listeners know of the new room when openThreadRequested
        // arrives.
        emit roomChanged();
        checkLinkedThread();
        lookUpCall();
    }
}

void RoomScreenModel::setActive(bool active) {
    if (assignInput(m_active, active)) {
        emit activeChanged();
        // When the screen turns inactive this returns at once, and lookUpCall() cancels a lookup
        // still running.
        checkLinkedThread();
        lookUpCall();
    }
}

void RoomScreenModel::lookUpCall() {
    CallManager* manager = calls();
    if (!m_active || !manager || m_roomID.isEmpty()) {
        m_callLookup.cancel();
        return;
    }
    // The key is the room alone and does not tell managers apart, which is why linkCalls() cancels
    // before it calls this. The room ID is copied into the lambda, so a later setRoomID() does not
    // alter a lookup already made.
    m_callLookup.run(m_roomID, [manager = QPointer<CallManager>(manager), roomID = m_roomID](CancelToken) {
        return manager->activeCallInRoom(roomID);
    });
}

std::optional<Room> RoomScreenModel::room() const {
    return m_store ? m_store->room(m_roomID) : std::nullopt;
}

QString RoomScreenModel::title() const {
    const std::optional<Room> r = room();
    // room() finds a room only through m_store, so the pointer is set whenever r has a value.
    return r ? m_store->title(*r) : QString();
}

bool RoomScreenModel::isChannel() const {
    const std::optional<Room> r = room();
    return r && r->kind == QLatin1String("channel");
}

QString RoomScreenModel::badgeSymbol() const {
    const std::optional<Room> r = room();
    return r ? r->symbol() : QStringLiteral("lock");
}

QString RoomScreenModel::topicText() const {
    const std::optional<Room> r = room();
    // Trimming turns a topic of blanks into an empty one, so subtitle() falls back to the member
    // count or "Direct message".
    return r && r->topic ? r->topic->trimmed() : QString();
}

QString RoomScreenModel::memberCountText() const {
    const std::optional<Room> r = room();
    // An unknown count is not equal to 1 and reads "0 members" below, as does a missing room.
    if (r && r->member_count == 1) {
        return QStringLiteral("1 member");
    }
    return QString::number(r ? r->member_count.value_or(0) : 0) + QStringLiteral(" members");
}

int RoomScreenModel::memberCount() const {
    const std::optional<Room> r = room();
    return r ? int(r->member_count.value_or(0)) : 0;
}

QString RoomScreenModel::subtitle() const {
    const QString topic = topicText();
    if (!topic.isEmpty()) {
        return topic;
    }
    // A room that is not found is no channel either, so it also reads "Direct message".
    return isChannel() ? memberCountText() : QStringLiteral("Direct message");
}

bool RoomScreenModel::isShared() const {
    const std::optional<Room> r = room();
    // A room that is not local counts as shared even if is_shared is not set.
    return r && (r->is_shared || !r->is_local);
}

bool RoomScreenModel::showsContentButton() const {
    const std::optional<Room> r = room();
    return r && r->kind == QLatin1String("channel") && r->is_local && r->content_revision.has_value();
}

bool RoomScreenModel::favorite() const {
    const std::optional<Room> r = room();
    return r && r->my_membership && r->my_membership->starred.value_or(false);
}

QVariant RoomScreenModel::counterpart() const {
    const std::optional<Room> r = room();
    if (!r) {
        return {};
    }
    const std::optional<User> user = m_store->directCounterpart(*r);
    if (!user) {
        // An empty QVariant reaches QML as undefined. A missing avatar likewise leaves its key out
        // of the map instead of adding an empty value.
        return {};
    }
    QVariantMap map{{"id", user->id}, {"username", user->username}, {"display_name", user->display_name}};
    if (user->avatar_url) {
        map.insert("avatar_url", *user->avatar_url);
    }
    return map;
}

void RoomScreenModel::toggleFavorite() {
    const std::optional<Room> r = room();
    if (m_updatingFavorite || !r) {
        return;
    }
    m_updatingFavorite = true;
    emit busyChanged();
    // The new state and the room are fixed at the click, so a change of room during the request
    // does not redirect it.
    detach(runToggle(this, m_store, !favorite(), *r), "favourite");
}

QCoro::Task<void> RoomScreenModel::runToggle(QPointer<RoomScreenModel> self, QPointer<PallixStore> store,
                                             bool starred, Room room) {
    if (store) {
        co_await store->setStarred(starred, room);
    }
    // Reached also when the store was gone and nothing was sent; otherwise the flag would stay set
    // and block later toggles.
    if (self) {
        self->m_updatingFavorite = false;
        emit self->busyChanged();
    }
}

void RoomScreenModel::startMeeting() {
    if (m_startingCall) {
        return;
    }
    m_startingCall = true;
    emit busyChanged();
    detach(runStartMeeting(QPointer<RoomScreenModel>(this), QPointer<CallManager>(calls()), m_roomID),
           "start meeting");
}

QCoro::Task<void> RoomScreenModel::runStartMeeting(QPointer<RoomScreenModel> self,
                                                   QPointer<CallManager> calls, QString roomID) {
    // Without a manager that supports calls nothing is prepared, but the busy flag is still
    // cleared below.
    if (calls && calls->supportsCalls()) {
        CallManager::Pending pending{QStringLiteral("Video meeting"), QStringLiteral("video"), roomID,
                                     std::nullopt};
        auto preparing = calls->prepareJoin(std::move(pending), true);
        co_await std::move(preparing);
    }
    if (self) {
        self->m_startingCall = false;
        emit self->busyChanged();
    }
}

void RoomScreenModel::checkLinkedThread() {
    if (!m_store || !m_active) {
        return;
    }
    const QString rootID = m_store->linkedThreadRootByRoomID().value(m_roomID);
    if (rootID.isEmpty()) {
        return;
    }
    // Until the root is loaded the request stays in the store, and messagesChanged brings another
    // try. Once the thread is asked for, the entry is cleared so that the next check does not open
    // it again.
    if (m_store->findMessage(m_roomID, rootID)) {
        emit openThreadRequested(rootID);
        m_store->clearLinkedThreadRoot(m_roomID);
    }
}

} // namespace pallix
