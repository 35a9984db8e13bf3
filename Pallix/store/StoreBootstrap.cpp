// Loading the active Space, and the two ways an account ends on this computer.
#include "store/Store.h"

#include "client/PallixClient.h"
#include "client/SpaceRequests.h"

#include <qcoro/qcorosignal.h>

namespace pallix {

QCoro::Task<void> PallixStore::bootstrap() {
    QPointer<PallixStore> self(this);
    if (m_isBootstrapping) {
        // Wait for the running bootstrap; a reset ends the wait at once.
        const quint64 generation = m_generation.current();
        while (self && self->m_isBootstrapping && self->m_generation.isCurrent(generation)) {
            co_await qCoro(self.data(), &PallixStore::isBootstrappingChanged);
        }
        co_return;
    }
    const quint64 generation = m_generation.current();
    setBootstrapping(true);
    setBootstrapFailed(false);

    co_await restoreCachedConversations(generation);
    if (!self) {
        co_return;
    }
    if (!self->m_generation.isCurrent(generation)) {
        self->finishBootstrapping(generation);
        co_return;
    }
    if (self->m_cursor >= 1) {
        // A snapshot gave a position: load what happened since. Its failure is the sync's to report.
        co_await self->syncNow();
        if (self && self->m_generation.isCurrent(generation)) {
            self->startRealtime(generation);
        }
        if (self) {
            self->finishBootstrapping(generation);
        }
        co_return;
    }

    PallixClient* client = self->m_accounts.client();
    std::exception_ptr failure;
    try {
        const SyncResponse reply = co_await requests::firstSync(*client);
        if (!self) {
            co_return;
        }
        if (self->m_generation.isCurrent(generation)) {
            self->retryLogos();
            self->replaceRooms(reply.rooms);
            self->applyReadStates(reply.read_states);
            self->setCursor(reply.cursor);
            self->setShowingCachedContent(false);
            self->loadMembersIfNeeded(reply.rooms, generation);
            self->startRealtime(generation);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure && self->m_generation.isCurrent(generation) && !isCancellation(failure)) {
        self->setBootstrapFailed(true);
        self->setSyncError(badAnswerText(failure).value_or(offlineText));
        // The socket keeps trying by itself.
        self->startRealtime(generation);
    }
    self->finishBootstrapping(generation);
}

QCoro::Task<void> PallixStore::signOut(StorePushService* pushService) {
    QPointer<PallixStore> self(this);
    QPointer<StorePushService> push(pushService);
    StoreAccounts& accounts = m_accounts;
    if (const auto account = accounts.activeAccount(); account && push) {
        co_await push->unregister(*account);
    }
    if (!self) {
        co_return;
    }
    self->reset();
    co_await accounts.signOut();
    if (!self) {
        co_return;
    }
    co_await self->loadNextSpace(push);
}

QCoro::Task<void> PallixStore::removeSpace(ActiveAccount account, StorePushService* pushService) {
    QPointer<PallixStore> self(this);
    QPointer<StorePushService> push(pushService);
    StoreAccounts& accounts = m_accounts;
    if (push) {
        co_await push->unregister(account);
    }
    if (!co_await accounts.removeAccount(account.id) || !self) {
        co_return; // another Space was removed: the active one stays as it is
    }
    self->reset();
    co_await self->loadNextSpace(push);
}

QCoro::Task<void> PallixStore::loadNextSpace(QPointer<StorePushService> push) {
    QPointer<PallixStore> self(this);
    StoreAccounts& accounts = m_accounts;
    const auto next = accounts.activeAccount();
    if (!next) {
        co_return;
    }
    if (!co_await accounts.switchAccount(next->id) || !self || accounts.needsMfaEnrollment()) {
        co_return;
    }
    co_await self->bootstrap();
    if (push) {
        co_await push->requestAuthorization();
    }
}

} // namespace pallix
