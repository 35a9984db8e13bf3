/*
 * Forwards each account operation to the AccountStore bound at construction and returns its result
 * unchanged. Nothing is checked, remembered or caught on the way, so outcomes and failures are the
 * store's own. Arguments arrive as copies and are moved on, except the address text to check,
 * which is passed as it stands.
 */
#include "app/AccountActions.h"

#include "accounts/AccountStore.h"
#include "client/ServerAddress.h"
#include "common/AppLink.h"

namespace pallix {

// Not a coroutine itself: the store's task goes straight back, so awaiting it awaits the store's
// work with no second task in between.
QCoro::Task<void> AccountStoreActions::signIn(QString server, QString login, QString password) {
    return m_accounts.signIn(std::move(server), std::move(login), std::move(password));
}

QCoro::Task<void> AccountStoreActions::verifyMfa(QString code) {
    return m_accounts.verifyMfa(std::move(code));
}

QCoro::Task<void> AccountStoreActions::cancelAddingAccount() {
    return m_accounts.cancelAddingAccount();
}

void AccountStoreActions::beginAddingAccount(QUrl serverURL) {
    m_accounts.beginAddingAccount(std::move(serverURL));
}

QCoro::Task<bool> AccountStoreActions::switchAccount(QString accountID) {
    return m_accounts.switchAccount(std::move(accountID));
}

QCoro::Task<std::optional<InvitationPreview>> AccountStoreActions::lookupRegistrationCode(QString server,
                                                                                          QString code) {
    return m_accounts.lookupRegistrationCode(std::move(server), std::move(code));
}

std::optional<QUrl> AccountStoreActions::checkServerAddress(QString text) {
    return m_accounts.checkServerAddress(text);
}

// The server identifier comes before the server address, and both are plain strings, so swapped
// arguments would still compile.
QCoro::Task<void> AccountStoreActions::completeSignIn(AuthSession session, QString serverID,
                                                      QString serverURL, std::optional<QString> displayName,
                                                      std::optional<QString> logoURL) {
    return m_accounts.completeSignIn(std::move(session), std::move(serverID), std::move(serverURL),
                                     std::move(displayName), std::move(logoURL));
}

} // namespace pallix
