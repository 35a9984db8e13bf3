#include "app/AccountActions.h"

#include "accounts/AccountStore.h"
#include "app/AppLink.h"
#include "client/ServerAddress.h"

namespace pallix {

std::optional<StoredAccount> accountForHint(const AccountStore& accounts, const QString& hint) {
    for (const StoredAccount& account : accounts.signedInAccounts()) {
        if (account.hint == hint) {
            return account;
        }
    }
    return std::nullopt;
}

std::optional<StoredAccount> accountForServerURL(const AccountStore& accounts, const QUrl& url) {
    if (const auto& active = accounts.account(); active && isSameSpaceURL(active->url(), url)) {
        return active;
    }
    for (const StoredAccount& account : accounts.signedInAccounts()) {
        if (isSameSpaceURL(account.url(), url)) {
            return account;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> UnavailableAccountActions::signIn(QString server, QString login, QString password) {
    Q_UNUSED(password);
    m_accounts.setLastError(std::nullopt);
    const QString trimmedServer = server.trimmed();
    const QString trimmedLogin = login.trimmed();
    if (!trimmedServer.isEmpty()) {
        m_accounts.settings()->setValue(QLatin1String(AccountStore::lastServerKey), trimmedServer);
    }
    if (!trimmedLogin.isEmpty()) {
        m_accounts.settings()->setValue(QLatin1String(AccountStore::lastLoginKey), trimmedLogin);
    }
    if (checkServerAddress(server)) {
        m_accounts.setLastError(unavailableText);
    }
    co_return;
}

QCoro::Task<void> UnavailableAccountActions::verifyMfa(QString code) {
    Q_UNUSED(code);
    m_accounts.setLastError(std::nullopt);
    if (m_accounts.pendingMfa()) {
        m_accounts.setLastError(unavailableText);
    }
    co_return;
}

QCoro::Task<void> UnavailableAccountActions::cancelAddingAccount() {
    m_accounts.setIsSwitchingAccount(true);
    m_accounts.setPendingMfa(std::nullopt);
    m_accounts.setLastError(std::nullopt);
    m_accounts.setIsAddingAccount(false);
    m_accounts.setIsSwitchingAccount(false);
    co_return;
}

void UnavailableAccountActions::beginAddingAccount(QUrl serverURL) {
    m_accounts.setSignInServerURL(serverURL);
    m_accounts.settings()->setValue(QLatin1String(AccountStore::lastServerKey), serverURL.toString());
    if (m_accounts.account()) {
        m_accounts.setLastError(std::nullopt);
        m_accounts.setPendingMfa(std::nullopt);
        m_accounts.setIsAddingAccount(true);
    }
}

QCoro::Task<bool> UnavailableAccountActions::switchAccount(QString accountID) {
    Q_UNUSED(accountID);
    co_return false;
}

QCoro::Task<std::optional<InvitationPreview>> UnavailableAccountActions::lookupRegistrationCode(QString server,
                                                                                              QString code) {
    Q_UNUSED(code);
    m_accounts.setLastError(std::nullopt);
    if (checkServerAddress(server)) {
        m_accounts.setLastError(unavailableText);
    }
    co_return std::nullopt;
}

std::optional<QUrl> UnavailableAccountActions::checkServerAddress(QString text) {
    const ServerAddress::Normalized normalized = ServerAddress::normalize(text);
    if (normalized.ok()) {
        return normalized.url;
    }
    switch (normalized.problem.value_or(ServerAddress::Problem::Empty)) {
    case ServerAddress::Problem::Credentials:
        m_accounts.setLastError(QStringLiteral("Enter the Space address without a username or password in it."));
        break;
    case ServerAddress::Problem::Insecure:
        m_accounts.setLastError(
            QStringLiteral("Use an https address for this Space. Plain http is only accepted on a local network."));
        break;
    default:
        m_accounts.setLastError(QStringLiteral("Enter a Space address, for example space.example.com."));
        break;
    }
    return std::nullopt;
}

QCoro::Task<void> UnavailableAccountActions::completeSignIn(AuthSession session, QString serverID, QString serverURL,
                                                            std::optional<QString> displayName,
                                                            std::optional<QString> logoURL) {
    Q_UNUSED(session);
    Q_UNUSED(serverID);
    Q_UNUSED(serverURL);
    Q_UNUSED(displayName);
    Q_UNUSED(logoURL);
    m_accounts.setLastError(unavailableText);
    co_return;
}

} // namespace pallix
