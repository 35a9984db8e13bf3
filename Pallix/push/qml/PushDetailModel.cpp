/*
 * Keeps the level shown in step with what is stored for the active account, and runs changes to it
 * as a detached coroutine. A change never writes the level directly: it goes to the push service,
 * and afterwards loadLevel reads the stored value again. The setters emit only on a real
 * difference, so repeated loads are silent.
 */
#include "PushDetailModel.h"

#include "client/ErrorText.h"
#include "push/PushService.h"
#include "support/Async.h"

namespace pallix {

PushDetailModel::PushDetailModel(QObject* parent)
    : QObject(parent) {}

void PushDetailModel::setAccounts(AccountStore* accounts) {
    if (m_accounts == accounts) {
        return;
    }
    // Without this, a signal from the previous store would still trigger loadLevel here.
    disconnect(m_accountConnection);
    m_accounts = accounts;
    if (accounts) {
        // Another active account has a level of its own.
        m_accountConnection =
            connect(accounts, &AccountStore::accountChanged, this, &PushDetailModel::loadLevel);
    }
    emit accountsChanged();
    // Runs for a null store too, which puts the level back to "clean".
    loadLevel();
}

void PushDetailModel::setPush(StorePushService* push) {
    if (m_push == push) {
        return;
    }
    m_push = push;
    emit pushChanged();
}

void PushDetailModel::loadLevel() {
    QString level = QStringLiteral("clean");
    if (m_accounts && m_accounts->account()) {
        level = PushService::detailLevel(*m_accounts->account(), m_accounts->settings());
    }
    if (level != m_level) {
        m_level = level;
        emit levelChanged();
    }
}

void PushDetailModel::setBusy(bool busy) {
    if (m_busy != busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

void PushDetailModel::setError(const QString& error) {
    if (m_error != error) {
        m_error = error;
        emit errorChanged();
    }
}

void PushDetailModel::changeLevel(const QString& level) {
    setBusy(true);
    setError({});
    detach(change(QPointer<PushDetailModel>(this), m_push, level), "notification details");
}

QCoro::Task<void> PushDetailModel::change(QPointer<PushDetailModel> self, QPointer<StorePushService> push,
                                          QString level) {
    std::optional<QString> failure;
    // The cast gives null both for a missing service and for one of another kind; either way the
    // user sees the fallback text.
    auto* service = qobject_cast<PushService*>(push.data());
    if (!service) {
        failure = fallback;
    } else {
        try {
            co_await service->setDetailLevel(level);
        } catch (...) {
            failure = errorMessage(std::current_exception(), fallback);
        }
    }
    // The model may have been destroyed while the request ran, so it is checked before it is
    // touched again.
    if (!self) {
        co_return;
    }
    if (failure) {
        self->setError(*failure);
    }
    self->setBusy(false);
    self->loadLevel();
}

} // namespace pallix
