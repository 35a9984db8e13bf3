/*
 * Answers the store's questions about accounts by forwarding them to an AccountStore it holds but
 * does not own. The QPointer reads null once that object is destroyed, and then queries give
 * nothing, null, false or a default policy and the tasks end without acting. Every method
 * therefore tests the pointer before using it.
 */
#include "store/AccountStoreLink.h"

namespace pallix {

std::optional<ActiveAccount> AccountStoreLink::activeAccount() const {
    if (!m_accounts || !m_accounts->account()) {
        return std::nullopt;
    }
    const StoredAccount& account = *m_accounts->account();
    return ActiveAccount{account.id, account.serverURL, account.userID, account.url()};
}

std::optional<User> AccountStoreLink::user() const {
    return m_accounts ? m_accounts->user() : std::nullopt;
}

PallixClient* AccountStoreLink::client() const {
    return m_accounts ? m_accounts->client() : nullptr;
}

bool AccountStoreLink::supportsCommands() const {
    return m_accounts && m_accounts->supportsCommands();
}

bool AccountStoreLink::needsMfaEnrollment() const {
    return m_accounts && m_accounts->needsMfaEnrollment();
}

MessagePolicy AccountStoreLink::messagePolicy() const {
    if (!m_accounts) {
        return {};
    }
    return MessagePolicy{m_accounts->messageEditingEnabled(), m_accounts->messageDeletingEnabled(),
                         m_accounts->messageEditWindowSeconds()};
}

void AccountStoreLink::watchMessageRights(QObject* context, std::function<void()> changed) {
    if (!m_accounts) {
        return;
    }
    // The signals can share one loop because they have the same signature. Each call adds a fresh
    // set of connections, so watching twice with one context runs the callback twice per change;
    // the connections end with the context.
    for (auto signal : {&AccountStore::userChanged, &AccountStore::messageEditingEnabledChanged,
                        &AccountStore::messageDeletingEnabledChanged,
                        &AccountStore::messageEditWindowSecondsChanged, &AccountStore::accountChanged}) {
        QObject::connect(m_accounts, signal, context, changed);
    }
}

QCoro::Task<void> AccountStoreLink::signOut() {
    if (m_accounts) {
        co_await m_accounts->signOut();
    }
}

QCoro::Task<bool> AccountStoreLink::switchAccount(QString accountID) {
    // From here on only this local pointer is used, so the code after the suspension does not
    // depend on the link still existing.
    QPointer<AccountStore> accounts = m_accounts;
    if (!accounts) {
        co_return false;
    }
    co_await accounts->switchAccount(accountID);
    // The result is read from the state after the switch, and the pointer is tested again because
    // the AccountStore may have gone during the wait.
    co_return accounts && accounts->account() && accounts->account()->id == accountID;
}

QCoro::Task<bool> AccountStoreLink::removeAccount(QString accountID) {
    QPointer<AccountStore> accounts = m_accounts;
    if (!accounts) {
        co_return false;
    }
    co_return co_await accounts->removeAccount(accountID);
}

} // namespace pallix
