// Switching the active account, signing out and removing accounts with everything kept for them.
#include "accounts/AccountStore.h"

#include "accounts/AccountStoreInternal.h"
#include "client/AccountRequests.h"
#include "client/ErrorText.h"

namespace pallix {

using namespace accountstore;

void AccountStore::resetCapabilitiesForAccountChange() {
    resetCapabilities();
    // Call support belongs to the Space too: a Space that never answers must not inherit it.
    if (m_callManager) {
        m_callManager->updateSupportsCalls(ServerInfo{});
    }
}

QCoro::Task<bool> AccountStore::switchAccount(QString accountID) {
    if (m_isSwitchingAccount) {
        co_return false;
    }
    const StoredAccount* found = findAccount(m_signedInAccounts, accountID);
    if (!found) {
        co_return false;
    }
    const StoredAccount target = *found;
    QPointer<AccountStore> self(this);
    setIsSwitchingAccount(true);
    // Every exit below clears the busy marker, whatever it answers.
    auto finish = [&self](bool answer) {
        if (self) {
            self->setIsSwitchingAccount(false);
        }
        return answer;
    };

    setAccount(target);
    setUser(std::nullopt);
    setPendingMfa(std::nullopt);
    resetCapabilitiesForAccountChange();
    setLastError(std::nullopt);
    setIsAddingAccount(false);
    dropSignInAttempt(); // leaving the add-account mode ends a sign-in still running
    // Before any request: a restart from here on comes back with the target active.
    persistAccounts();

    const bool activated = co_await activateClient();
    if (!self) {
        co_return false;
    }
    if (!activated) {
        co_return finish(false);
    }
    const UserLoad load = co_await loadActiveUser(self, target, false);
    if (!self) {
        co_return false;
    }
    switch (load) {
    case UserLoad::loaded:
        co_return finish(true);
    case UserLoad::failed:
        co_return finish(m_user.has_value()); // the cached user keeps the account usable
    case UserLoad::superseded:                // another switch, a sign-out or a removal came in between
    case UserLoad::forbidden:
    case UserLoad::unauthorized:
        break;
    }
    co_return finish(false);
}

QCoro::Task<UserLoad> accountstore::loadActiveUser(QPointer<AccountStore> store, StoredAccount account,
                                                   bool restoring) {
    const std::optional<User> cached = co_await store->cachedUser(account);
    if (!store) {
        co_return UserLoad::superseded;
    }
    const auto active = [&store, &account]() {
        return store->account() && store->account()->id == account.id;
    };
    if (cached && active()) {
        store->setUser(cached);
        if (restoring) {
            store->setIsRestoring(false);
        }
    }

    std::exception_ptr failure;
    std::optional<User> me;
    try {
        me = co_await requests::me(*store->client());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!store || !active()) {
        co_return UserLoad::superseded;
    }
    if (!failure) {
        store->setUser(me);
        co_await store->publishActiveTokens(account.id);
        if (!store) {
            co_return UserLoad::superseded;
        }
        co_await store->loadServerInfo(account.id);
        co_return UserLoad::loaded;
    }

    store->setLastError(errorMessage(failure, QString::fromLatin1(AccountStore::reconnectFallback)));
    const std::optional<qint64> status = apiStatus(failure);
    if (status == 403) {
        store->setUser(std::nullopt);
        co_await store->discardLocalData(account.id);
        co_return UserLoad::forbidden;
    }
    if (status == 401) {
        co_await store->invalidateActiveAccount();
        if (!store) {
            co_return UserLoad::unauthorized;
        }
        co_await store->activateClient();
        co_return UserLoad::unauthorized;
    }
    co_return UserLoad::failed;
}

QCoro::Task<void> AccountStore::signOut() {
    if (!m_account) {
        co_return;
    }
    // Local only: the tokens are forgotten here, not revoked at the Space.
    co_await removeAccount(m_account->id);
}

QCoro::Task<bool> AccountStore::removeAccount(QString accountID) {
    if (!findAccount(m_signedInAccounts, accountID)) {
        co_return false;
    }
    QPointer<AccountStore> self(this);
    const bool wasActive = isActive(accountID);

    co_await discardLocalData(accountID);
    if (!self) {
        co_return false;
    }
    m_tokensReadAtStart.reset();
    m_keychain.remove(Keychain::accessKey(accountID));
    m_keychain.remove(Keychain::refreshKey(accountID));
    for (const auto kind : {PushRegistrationRecord::Kind::alert, PushRegistrationRecord::Kind::voip}) {
        m_keychain.remove(PushRegistrationRecord::registrationKey(accountID, kind));
        m_keychain.remove(PushRegistrationRecord::bindingKey(accountID, kind));
    }
    m_unsavedTokens.remove(accountID);
    // Its client is dropped without handing tokens back: a rotation it still reports finds no
    // account and writes nothing.
    m_backgroundClients.remove(accountID);

    QList<StoredAccount> remaining = m_signedInAccounts;
    remaining.removeIf([&](const StoredAccount& a) { return a.id == accountID; });
    setSignedInAccounts(remaining);

    if (!wasActive) {
        persistAccounts();
        co_return false;
    }
    setAccount(remaining.isEmpty() ? std::nullopt : std::optional<StoredAccount>(remaining.first()));
    setUser(std::nullopt);
    setPendingMfa(std::nullopt);
    resetCapabilitiesForAccountChange();
    setIsAddingAccount(false);
    dropSignInAttempt();
    persistAccounts();
    co_await activateClient();
    co_return true;
}

} // namespace pallix
