#pragma once

#include "accounts/AccountStore.h"
#include "store/StoreLinks.h"

#include <QPointer>

namespace pallix {

// The store's view of the account layer, over the real AccountStore.
class AccountStoreLink : public StoreAccounts {
public:
    explicit AccountStoreLink(AccountStore& accounts)
        : m_accounts(&accounts) {}

    std::optional<ActiveAccount> activeAccount() const override;
    std::optional<User> user() const override;
    PallixClient* client() const override;
    bool supportsCommands() const override;
    bool needsMfaEnrollment() const override;
    MessagePolicy messagePolicy() const override;
    void watchMessageRights(QObject* context, std::function<void()> changed) override;
    QCoro::Task<void> signOut() override;
    // True when the account is the active one afterwards, also when the Space could not be reached:
    // the store then loads what it has offline instead of staying empty.
    QCoro::Task<bool> switchAccount(QString accountID) override;
    QCoro::Task<bool> removeAccount(QString accountID) override;

private:
    QPointer<AccountStore> m_accounts;
};

} // namespace pallix
