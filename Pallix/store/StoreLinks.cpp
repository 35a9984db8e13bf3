#include "store/StoreLinks.h"

namespace pallix {

QCoro::Task<void> StoreCallManager::refreshCalls(std::optional<QString> roomID) {
    Q_UNUSED(roomID);
    co_return;
}

QCoro::Task<void> StorePushService::unregister(ActiveAccount account) {
    Q_UNUSED(account);
    co_return;
}

QCoro::Task<void> StorePushService::requestAuthorization() {
    co_return;
}

} // namespace pallix
