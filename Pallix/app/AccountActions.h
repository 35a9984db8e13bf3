/*
 * Separates callers of account operations from the store that carries them out: callers can hold
 * the abstract interface, and the concrete class forwards to a store it borrows. Work that may
 * wait comes back as a task to await, while starting to add an account and checking an address
 * finish within the call. Arguments travel by value, so a coroutine behind the interface keeps its
 * own copies after the caller's variables are gone.
 */
#pragma once

#include "accounts/StoredAccount.h"
#include "model/ServerInfo.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace pallix {

// Declaring the name is enough here, because this header holds the store by reference and calls
// nothing on it.
class AccountStore;

// The account operations the sign-in, registration and routing code calls; tests replace them.
class AccountActions {
public:
    virtual ~AccountActions() = default;

    // Never throw; failures end in AccountStore::lastError.
    virtual QCoro::Task<void> signIn(QString server, QString login, QString password) = 0;
    virtual QCoro::Task<void> verifyMfa(QString code) = 0;
    virtual QCoro::Task<void> cancelAddingAccount() = 0;
    virtual void beginAddingAccount(QUrl serverURL) = 0;
    virtual QCoro::Task<bool> switchAccount(QString accountID) = 0;
    // The awaited result may be empty, so test it before reading the preview.
    virtual QCoro::Task<std::optional<InvitationPreview>> lookupRegistrationCode(QString server,
                                                                                 QString code) = 0;
    virtual std::optional<QUrl> checkServerAddress(QString text) = 0;
    virtual QCoro::Task<void> completeSignIn(AuthSession session, QString serverID, QString serverURL,
                                             std::optional<QString> displayName,
                                             std::optional<QString> logoURL) = 0;
};

// The account operations of the real account store.
class AccountStoreActions : public AccountActions {
public:
    // Borrows the store, which must outlive this object; being a reference, it cannot be pointed
    // at another store later.
    explicit AccountStoreActions(AccountStore& accounts)
        : m_accounts(accounts) {}

    QCoro::Task<void> signIn(QString server, QString login, QString password) override;
    QCoro::Task<void> verifyMfa(QString code) override;
    QCoro::Task<void> cancelAddingAccount() override;
    void beginAddingAccount(QUrl serverURL) override;
    QCoro::Task<bool> switchAccount(QString accountID) override;
    QCoro::Task<std::optional<InvitationPreview>> lookupRegistrationCode(QString server,
                                                                         QString code) override;
    std::optional<QUrl> checkServerAddress(QString text) override;
    QCoro::Task<void> completeSignIn(AuthSession session, QString serverID, QString serverURL,
                                     std::optional<QString> displayName,
                                     std::optional<QString> logoURL) override;

private:
    AccountStore& m_accounts;
};

} // namespace pallix
