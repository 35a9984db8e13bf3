/*
 * Defines three CallManager methods that ignore their arguments: perform completes at once,
 * handleNotificationAction completes with false, and ringEnded returns without effect.
 */
#include "app/Services.h"

#include <QSet>

namespace pallix {

QCoro::Task<void> CallManager::perform(QString roomID, QString callID, std::optional<QString> action) {
    Q_UNUSED(roomID);
    Q_UNUSED(callID);
    Q_UNUSED(action);
    // This statement is what makes the function a coroutine and so produces its Task.
    co_return;
}

QCoro::Task<bool> CallManager::handleNotificationAction(PushDestination destination) {
    Q_UNUSED(destination);
    co_return false;
}

void CallManager::ringEnded(QString callID, std::optional<QString> accountHint,
                            std::optional<QString> reason) {
    Q_UNUSED(callID);
    Q_UNUSED(accountHint);
    Q_UNUSED(reason);
}

} // namespace pallix
