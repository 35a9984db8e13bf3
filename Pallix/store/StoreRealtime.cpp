// The realtime connection of the active Space: building, starting and dropping the socket, its
// credentials, its three callbacks and the reconnect notice.
#include "store/Store.h"

#include "client/PallixClient.h"
#include "client/SpaceRequests.h"
#include "model/ServerInfo.h"

#include <qcoro/qcorotimer.h>

namespace pallix {

// Switches the live connection of the active Space on and off and keeps the store's state in step
// with the socket. Starting builds one socket, gives it three callbacks and makes it the store's
// own before it runs; stopping undoes this and clears the reconnect notice. The generation number
// taken at the start travels into the callbacks and coroutines, where it decides whether a late
// result still counts. Events go to applyEvents, missed ones lead to syncNow, and connection
// changes drive presence, typing, calls and the notice timer.
void PallixStore::setRealtimeActive(bool active) {
    if (active == m_realtimeActive) {
        return;
    }
    assign(m_realtimeActive, active, &PallixStore::realtimeActiveChanged);
    if (active) {
        startRealtime(m_generation.current());
        return;
    }
    stopSocket();
    clearPresence();
    resetTyping();
}

void PallixStore::stopSocket() {
    // Stopped while it is still the store's socket, so the store sees its final disconnection.
    if (m_socket) {
        // The local pointer stays usable whatever stop() reports back into the store.
        // deleteLater() keeps the object alive until control is back in the event loop.
        PallixSocket* socket = m_socket;
        socket->stop();
        socket->deleteLater();
    }
    setSocket(nullptr);
    // With realtime still on, the final disconnection can arm the notice again through
    // handleConnectionChange, so the timer is stopped after the socket.
    m_reconnectNotice.stop();
    setShowsReconnectNotice(false);
    setSocketConnected(false);
}

// Calling this again is harmless: an existing socket, a stale generation or a missing user or
// account ends it without an error.
void PallixStore::startRealtime(quint64 generation) {
    if (!m_generation.isCurrent(generation) || !m_realtimeActive || m_socket) {
        return;
    }
    const std::optional<User> user = m_accounts.user();
    const std::optional<ActiveAccount> account = m_accounts.activeAccount();
    if (!user || !account) {
        return;
    }
    QPointer<PallixStore> self(this);
    auto* socket = new PallixSocket(
        account->url, user->id, [self, generation]() { return fetchSocketCredentials(self, generation); },
        PallixSocket::Timing{}, m_clock, this);
    QPointer<PallixSocket> weak(socket);
    socket->onEvent = [self, weak, generation](const SyncEvent& event) {
        if (self && self->callbackHolds(weak, generation)) {
            if (event.knownType() == SyncEventType::readUpdated && event.room_id && event.payload.unread) {
                self->m_liveReadStates.insert(*event.room_id);
            }
            self->applyEvents({event});
            // Checked again because applying an event can run slots that destroy the store.
            if (self) {
                emit self->realtimeEventApplied(event);
            }
        }
    };
    socket->onMissed = [self, weak, generation]() {
        detach(syncAfterMissed(self, weak, generation), "missed sync");
    };
    socket->onConnectionChange = [self, weak, generation](bool connected) {
        if (self && self->callbackHolds(weak, generation)) {
            self->handleConnectionChange(connected, generation);
        }
    };
    // Stored before start(), since callbackHolds compares against m_socket and would drop
    // callbacks from a socket the store does not hold yet.
    setSocket(socket);
    scheduleReconnectNotice(generation);
    socket->watchRoom(m_selectedRoomID);
    socket->start();
}

// The pointer comparison rejects a socket that was replaced within the same generation, which the
// number alone would let through.
bool PallixStore::callbackHolds(const QPointer<PallixSocket>& socket, quint64 generation) const {
    return socket && m_socket == socket && m_generation.isCurrent(generation);
}

QCoro::Task<PallixSocket::Credentials> PallixStore::fetchSocketCredentials(QPointer<PallixStore> self,
                                                                           quint64 generation) {
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    PallixClient* client = self->m_accounts.client();
    const SocketTokenResponse reply = co_await requests::socketToken(*client);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    // The cursor is read after the token arrives, so it includes any progress a sync made during
    // the request.
    co_return PallixSocket::Credentials{reply.token, self->m_cursor};
}

QCoro::Task<void> PallixStore::syncAfterMissed(QPointer<PallixStore> self, QPointer<PallixSocket> socket,
                                               quint64 generation) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // never inside the socket's callback
    if (self && self->callbackHolds(socket, generation)) {
        co_await self->syncNow();
    }
}

void PallixStore::handleConnectionChange(bool connected, quint64 generation) {
    setSocketConnected(connected);
    if (!connected) {
        clearPresence();
        resetTyping();
        scheduleReconnectNotice(generation);
        return;
    }
    detach(refreshCallsTask(QPointer<PallixStore>(this)), "call refresh");
    m_reconnectNotice.stop();
    setShowsReconnectNotice(false);
    setHasConnectedSocket(true);
    retryLogos();
}

QCoro::Task<void> PallixStore::refreshCallsTask(QPointer<PallixStore> self) {
    // Returns to the event loop first, so the call refresh does not run inside the socket's
    // callback. The store may be gone afterwards.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || !self->m_callManager) {
        co_return;
    }
    QPointer<StoreCallManager> callManager = self->m_callManager;
    co_await callManager->refreshCalls(self->m_selectedRoomID);
}

void PallixStore::scheduleReconnectNotice(quint64 generation) {
    // A running timer is left alone, so repeated failed attempts do not keep pushing the notice
    // further away.
    if (!m_realtimeActive || m_reconnectNotice.isActive() || m_showsReconnectNotice) {
        return;
    }
    QPointer<PallixStore> self(this);
    m_reconnectNotice.start(reconnectNoticeDelayMs, [self, generation]() {
        if (!self || !self->m_generation.isCurrent(generation) || !self->m_realtimeActive ||
            self->m_isSocketConnected) {
            return;
        }
        self->setShowsReconnectNotice(true);
    });
}

} // namespace pallix
