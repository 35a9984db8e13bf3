// Signing in: the typed Space address, discovery, password and second factor, registration codes,
// and turning a session into the stored, active account.
#include "accounts/AccountStore.h"

#include "accounts/AccountStoreInternal.h"
#include "client/ErrorText.h"
#include "client/ServerAddress.h"

namespace pallix {

using namespace accountstore;

namespace {

const QString exampleAddressText = QStringLiteral("Enter a Space address such as chat.example.com.");

// The last three problems share the general hint after the switch. There is no default label, so a
// compiler with switch warnings on can point out a newly added problem.
QString problemText(ServerAddress::Problem problem) {
    switch (problem) {
    case ServerAddress::Problem::Credentials:
        return QStringLiteral("Enter the Space address without a username or password in it.");
    case ServerAddress::Problem::Insecure:
        return QStringLiteral(
            "Use an https address for this Space. Plain http is only accepted on a local network.");
    case ServerAddress::Problem::Empty:
    case ServerAddress::Problem::Unparseable:
    case ServerAddress::Problem::UnsupportedScheme:
        break;
    }
    return exampleAddressText;
}

// Deleted on the event loop, so a coroutine that just resumed from it never runs on a dead object.
std::shared_ptr<PallixClient> makeAttemptClient(const QUrl& url) {
    return std::shared_ptr<PallixClient>(new PallixClient(url), [](PallixClient* c) { c->deleteLater(); });
}

} // namespace

// ---- Views ----

QVariant AccountStore::pendingMfaValue() const {
    // An invalid QVariant stands for "no second factor is being asked for".
    if (!m_pendingMfa) {
        return {};
    }
    // The challenge token stays out of reach of the views.
    return QVariantMap{
        {QStringLiteral("serverURL"), m_pendingMfa->serverURL},
        {QStringLiteral("serverID"), m_pendingMfa->serverID},
        {QStringLiteral("displayName"),
         m_pendingMfa->displayName ? QVariant(*m_pendingMfa->displayName) : QVariant()},
        {QStringLiteral("logoURL"), m_pendingMfa->logoURL ? QVariant(*m_pendingMfa->logoURL) : QVariant()},
    };
}

namespace {

// The form in which views see an account. Device and push identifiers and registration records are
// left out. An unset optional becomes an invalid QVariant, so its key is still in the map.
QVariantMap accountMap(const StoredAccount& account) {
    return QVariantMap{
        {QStringLiteral("id"), account.id},
        {QStringLiteral("serverURL"), account.serverURL},
        {QStringLiteral("serverID"), account.serverID},
        {QStringLiteral("displayName"), account.displayName ? QVariant(*account.displayName) : QVariant()},
        {QStringLiteral("username"), account.username},
        {QStringLiteral("userID"), account.userID},
        {QStringLiteral("hint"), account.hint},
        {QStringLiteral("logoURL"), account.logoURL ? QVariant(*account.logoURL) : QVariant()},
    };
}

} // namespace

QVariantList AccountStore::accountsValue() const {
    QVariantList list;
    for (const StoredAccount& account : m_signedInAccounts) {
        list.append(accountMap(account));
    }
    return list;
}

// Built from m_account and not from the list entry, so a change to the active account has to reach
// both copies for the two properties to agree.
QVariant AccountStore::activeAccountValue() const {
    return m_account ? QVariant(accountMap(*m_account)) : QVariant();
}

QString AccountStore::lastServer() const {
    return settingsText(m_settings, lastServerKey);
}
QString AccountStore::lastLogin() const {
    return settingsText(m_settings, lastLoginKey);
}

// ---- Attempts ----

quint64 AccountStore::startSignInAttempt(const QUrl& url) {
    // Dropping first gives the attempt a new number and lets go of the old client. Callers keep
    // the returned number and compare it after their awaits.
    dropSignInAttempt();
    m_signInClient = makeAttemptClient(url);
    setIsSigningIn(true);
    return m_signInAttempt;
}

// Ends whatever attempt is running, and is harmless when none is.
void AccountStore::dropSignInAttempt() {
    // Counted up even without a client, so a coroutine still waiting sees that it was left. With
    // attempt 4 in flight, this makes 5; signIn resumes holding 4 and returns without touching any
    // state.
    ++m_signInAttempt;
    if (m_signInClient) {
        // It may hold a session's tokens; nothing it still receives is used.
        m_signInClient->invalidateRefresh();
        // Releases just the store's hold: a suspended signIn has its own shared pointer, so the
        // client lives until that coroutine ends.
        m_signInClient.reset();
    }
    setIsSigningIn(false);
}

// ---- Operations ----

void AccountStore::rememberLastSignIn(const QString& server, const QString& login) {
    // A blank server or login leaves the remembered value alone. The signal is sent in either
    // case, so listeners may be told without a change.
    const QString trimmedServer = server.trimmed();
    const QString trimmedLogin = login.trimmed();
    if (!trimmedServer.isEmpty()) {
        m_settings->setValue(QLatin1String(lastServerKey), trimmedServer);
    }
    if (!trimmedLogin.isEmpty()) {
        m_settings->setValue(QLatin1String(lastLoginKey), trimmedLogin);
    }
    emit lastSignInChanged();
}

// Returns the normalized address, or sets the error text and returns nothing. It relies on
// normalize giving a problem whenever ok() is false.
std::optional<QUrl> AccountStore::checkServerAddress(const QString& text) {
    const ServerAddress::Normalized normalized = ServerAddress::normalize(text);
    if (normalized.ok()) {
        return normalized.url;
    }
    setLastError(problemText(*normalized.problem));
    return std::nullopt;
}

void AccountStore::beginAddingAccount(QUrl serverURL) {
    // Only fills in the form: nothing is sent until the person signs in.
    setSignInServerURL(serverURL);
    m_settings->setValue(QLatin1String(lastServerKey), serverURL.toString());
    emit lastSignInChanged();
    // Without an active account there is nothing to go back to, so the adding state that
    // cancelAddingAccount ends is not entered.
    if (!m_account) {
        return;
    }
    dropSignInAttempt();
    setLastError(std::nullopt);
    setPendingMfa(std::nullopt);
    setIsAddingAccount(true);
}

// The active account was not changed by adding another, so backing out means clearing the form's
// state and preparing the shared client for that account again. The switching flag covers the
// wait.
QCoro::Task<void> AccountStore::cancelAddingAccount() {
    QPointer<AccountStore> self(this);
    setIsSwitchingAccount(true);
    dropSignInAttempt();
    setPendingMfa(std::nullopt);
    setLastError(std::nullopt);
    setIsAddingAccount(false);
    co_await activateClient();
    if (!self) {
        co_return;
    }
    setIsSwitchingAccount(false);
}

// Runs discovery, then the password login, on a client of its own, so the active account's client
// is not touched. It ends with an error text, a pending second factor, or completeSignIn.
QCoro::Task<void> AccountStore::signIn(QString server, QString login, QString password) {
    QPointer<AccountStore> self(this);
    setLastError(std::nullopt);
    // Done before the address is checked, so a mistyped address is also remembered for the form.
    rememberLastSignIn(server, login);
    const std::optional<QUrl> url = checkServerAddress(server);
    if (!url) {
        co_return;
    }
    const quint64 attempt = startSignInAttempt(*url);
    // Keeps the client alive over the awaits, even if dropSignInAttempt clears the member
    // meanwhile.
    std::shared_ptr<PallixClient> client = m_signInClient;

    // Kept for later instead of being shown in the catch: the attempt check comes first, so an
    // error from an abandoned attempt is not put on screen.
    std::exception_ptr failure;
    std::optional<WellKnown> wellKnown;
    std::optional<LoginOutcome> outcome;
    try {
        wellKnown = co_await client->discover();
        // If the person left or started over during discovery, the password is not sent.
        if (self && isCurrentAttempt(attempt)) {
            outcome = co_await client->login(login, password);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !isCurrentAttempt(attempt)) {
        co_return; // left or replaced meanwhile
    }
    if (failure || !outcome) {
        setLastError(failure ? errorMessage(failure, QString::fromLatin1(unreachableFallback))
                             : QString::fromLatin1(unreachableFallback));
        setIsSigningIn(false);
        co_return;
    }

    // The Space may name its own base address, which is resolved against the typed one; if that
    // gives nothing, the typed address is stored.
    const std::optional<QUrl> resolved = ServerAddress::resolve(wellKnown->base_url, *url);
    const QString address = resolved.value_or(*url).toString();
    if (outcome->kind == LoginOutcome::Kind::mfaRequired) {
        setPendingMfa(PendingMfa{address, wellKnown->server_id, wellKnown->display_name, wellKnown->logo_url,
                                 outcome->token});
        // Ties the challenge to this attempt, whose client is kept, so verifyMfa can go on with
        // the same client.
        m_pendingMfaAttempt = attempt;
        setIsSigningIn(false);
        co_return;
    }
    co_await completeSignIn(*outcome->session, wellKnown->server_id, address, wellKnown->display_name,
                            wellKnown->logo_url);
}

// Second half of a sign-in that stopped at mfaRequired. A wrong code leaves the challenge pending,
// so another code can be tried.
QCoro::Task<void> AccountStore::verifyMfa(QString code) {
    QPointer<AccountStore> self(this);
    setLastError(std::nullopt);
    if (!m_pendingMfa) {
        co_return;
    }
    // A copy, because the member is cleared below while its Space details are still needed for
    // completeSignIn.
    const PendingMfa pending = *m_pendingMfa;
    // Example: attempt 3 asked for the code, then a registration lookup became attempt 4. The
    // numbers differ, so attempt 5 is started for the Space in the challenge.
    if (!m_signInClient || m_pendingMfaAttempt != m_signInAttempt) {
        // The attempt that asked for the code is gone (another one may be talking to another
        // Space): the challenge goes only to the Space that issued it.
        startSignInAttempt(QUrl(pending.serverURL));
        // Recorded so that a retry after a wrong code finds a matching number and reuses this
        // client.
        m_pendingMfaAttempt = m_signInAttempt;
    }
    const quint64 attempt = m_signInAttempt;
    std::shared_ptr<PallixClient> client = m_signInClient;
    setIsSigningIn(true);

    std::exception_ptr failure;
    std::optional<AuthSession> session;
    try {
        session = co_await client->verifyMfa(pending.token, code);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !isCurrentAttempt(attempt)) {
        co_return;
    }
    if (failure) {
        setLastError(errorMessage(failure, QString::fromLatin1(unreachableFallback)));
        setIsSigningIn(false);
        co_return;
    }
    setPendingMfa(std::nullopt);
    co_await completeSignIn(*session, pending.serverID, pending.serverURL, pending.displayName,
                            pending.logoURL);
}

// Checks the address, then fetches the invitation behind the code. Nothing is returned when the
// attempt was replaced, and an error text is set when it failed or the invitation is of another
// kind.
QCoro::Task<std::optional<InvitationPreview>> AccountStore::lookupRegistrationCode(QString server,
                                                                                   QString code) {
    QPointer<AccountStore> self(this);
    setLastError(std::nullopt);
    const std::optional<QUrl> url = checkServerAddress(server);
    if (!url) {
        co_return std::nullopt;
    }
    const quint64 attempt = startSignInAttempt(*url);
    std::shared_ptr<PallixClient> client = m_signInClient;

    std::exception_ptr failure;
    std::optional<InvitationPreview> preview;
    try {
        co_await client->discover(); // only proves that the address is a Space
        // The code goes out only if this attempt is still the current one after discovery.
        if (self && isCurrentAttempt(attempt)) {
            preview = co_await client->invitation(code);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !isCurrentAttempt(attempt)) {
        co_return std::nullopt;
    }
    // The attempt's client stays for the registration itself.
    setIsSigningIn(false);
    if (failure || !preview) {
        setLastError(failure ? errorMessage(failure, QString::fromLatin1(unreachableFallback))
                             : QString::fromLatin1(unreachableFallback));
        co_return std::nullopt;
    }
    if (preview->kind != QLatin1String("code")) {
        setLastError(QStringLiteral("This is an email invitation, not a registration code."));
        co_return std::nullopt;
    }
    co_return preview;
}

// Turns a session into the active account. The record is published and saved first, then the
// tokens are stored, the shared client takes them over, and the Space's capabilities are loaded.
QCoro::Task<void> AccountStore::completeSignIn(AuthSession session, QString serverID, QString serverURL,
                                               std::optional<QString> displayName,
                                               std::optional<QString> logoURL) {
    QPointer<AccountStore> self(this);
    // The attempt's client holds this session's tokens too; only the shared client keeps them.
    dropSignInAttempt();

    // The same user ID in two Spaces makes two accounts: user "u1" on server "s1" becomes "u1@s1".
    // Signing in again gives the same ID and so updates the existing entry.
    const QString id = session.user.id + u'@' + serverID;
    const StoredAccount* existing = findAccount(m_signedInAccounts, id);
    StoredAccount account;
    account.id = id;
    account.serverURL = serverURL;
    account.serverID = serverID;
    account.displayName = displayName;
    account.username = session.user.username;
    account.userID = session.user.id;
    // An account signed in again keeps its hint, so accountForHint still finds it for
    // notifications and links that carry the old value.
    account.hint = existing ? existing->hint : makeAccountHint(id);
    account.deviceID = existing ? existing->deviceID : deviceID();
    account.logoURL = logoURL;
    // upsertAccount replaces the whole entry, so push state not copied here would be lost. The
    // pointer leads into the list and must not be used once the list has changed.
    if (existing) {
        account.pushDeviceID = existing->pushDeviceID;
        account.gatewayRegistrationToken = existing->gatewayRegistrationToken;
        account.pushRegistration = existing->pushRegistration;
        account.voipPushDeviceID = existing->voipPushDeviceID;
        account.voipPushRegistration = existing->voipPushRegistration;
    }

    // Raised before the account changes, since the shared client still belongs to the previous
    // account until activateClient is through.
    setIsSwitchingAccount(true);
    setAccount(account);
    setUser(session.user);
    setIsAddingAccount(false);
    resetCapabilitiesForAccountChange();
    rememberLastSignIn(serverURL, session.user.username);
    upsertAccount();

    // Must come before the new tokens are stored: a background client still holding the old pair
    // could otherwise rotate it and save its result over the new one.
    co_await releaseBackgroundClient(id);
    if (!self) {
        co_return;
    }
    const Tokens tokens{session.access_token, session.refresh_token};
    storeTokens(id, tokens);

    // The pair is passed along, so activation does not depend on reading back keychain writes that
    // may still be under way.
    co_await activateClient(std::pair(id, tokens));
    if (!self) {
        co_return;
    }
    // Given the ID, so a late answer is dropped if another account has become active.
    co_await loadServerInfo(id);
    if (!self) {
        co_return;
    }
    setIsSwitchingAccount(false);
}

} // namespace pallix
