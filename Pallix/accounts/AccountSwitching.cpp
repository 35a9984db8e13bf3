// Switching the active account, signing out and removing accounts with everything kept for them.
#include "accounts/AccountStore.h"

#include "accounts/AccountStoreInternal.h"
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
    const std::optional<User> cached = co_await cachedUser(target);
    if (!self) {
        co_return false;
    }
    if (cached && isActive(accountID)) {
        setUser(cached);
    }

    std::exception_ptr failure;
    std::optional<User> me;
    try {
        me = co_await m_client->get<User>(QStringLiteral("/auth/me"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (!isActive(accountID)) {
        co_return finish(false); // another switch, a sign-out or a removal came in between
    }
    if (!failure) {
        setUser(me);
        co_await publishActiveTokens(accountID);
        if (!self) {
            co_return false;
        }
        co_await loadServerInfo(accountID);
        if (!self) {
            co_return false;
        }
        co_return finish(true);
    }

    setLastError(errorMessage(failure, QString::fromLatin1(reconnectFallback)));
    const std::optional<qint64> status = apiStatus(failure);
    if (status == 403) {
        setUser(std::nullopt);
        co_await discardLocalData(accountID);
        co_return finish(false);
    }
    if (status == 401) {
        co_await invalidateActiveAccount();
        if (!self) {
            co_return false;
        }
        co_await activateClient();
        co_return finish(false);
    }
    co_return finish(m_user.has_value());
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
