/*
 * Keeps the account list, the active account and its tokens in step between memory, settings and
 * keychain, and announces changes to observers. The constructor loads the list and picks an active
 * account; ensureRestored then prepares the shared client and loads the user, moving on when an
 * account has no tokens or is refused. Other accounts get background clients, whose tokens are
 * taken back before the shared client uses them. New token pairs stay in memory until the keychain
 * has them. Coroutines here may outlive the store, so they check for it after waiting before they
 * touch it.
 */
#include "accounts/AccountStore.h"

#include "accounts/AccountStoreInternal.h"
#include "client/AccountRequests.h"
#include "client/ErrorText.h"

#include <QFutureWatcher>
#include <QUuid>

namespace pallix {

using namespace accountstore;

namespace {

// A value of another type is treated as missing, not converted, so the JSON parser is handed just
// what was stored as bytes.
std::optional<QByteArray> settingsData(const QSettings* settings, const char* key) {
    const QVariant value = settings->value(QLatin1String(key));
    if (!value.isValid() || value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value.toByteArray();
}

// A write that was cancelled or ended without a result counts as not taken. The count is checked
// before result(), which needs a result to be there.
bool took(const QFuture<bool>& write) {
    return write.isFinished() && write.resultCount() > 0 && write.result();
}

// Calls `then` on the context's thread once a write sent away has ended, with whether it took.
void whenWritten(QObject* context, const QFuture<bool>& write, std::function<void(bool stored)> then) {
    // The watcher is a child of the context: if the context is destroyed first, the watcher goes
    // with it and the callback is not run, so callers may capture the context in it.
    auto* landing = new QFutureWatcher<bool>(context);
    QObject::connect(landing, &QFutureWatcherBase::finished, context, [landing, then = std::move(then)] {
        // Deleted later, because this runs inside the watcher's own signal.
        landing->deleteLater();
        then(took(landing->future()));
    });
    // Set after connecting, so a write that has already finished is still reported.
    landing->setFuture(write);
}

} // namespace

// Sends nothing to a Space. It loads the list, settles on an active account, reads that account's
// tokens and creates the shared client; ensureRestored does the rest. Without a given cache the
// shared one is used.
AccountStore::AccountStore(QSettings* settings, CredentialStore keychain, LocalMessageCache* cache,
                           QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_keychain(std::move(keychain))
    , m_cache(cache ? cache : &LocalMessageCache::shared()) {
    m_signedInAccounts = loadAccountList();

    const QString activeID = settingsText(m_settings, activeAccountKey);
    // A missing or outdated active ID falls back to the first account in the list; persistAccounts
    // below writes that choice back.
    if (const StoredAccount* active = findAccount(m_signedInAccounts, activeID)) {
        m_account = *active;
    } else if (!m_signedInAccounts.isEmpty()) {
        m_account = m_signedInAccounts.first();
    }

    if (m_account) {
        m_settings->setValue(QLatin1String(lastServerKey), m_account->serverURL);
        m_settings->setValue(QLatin1String(lastLoginKey), m_account->username);
        bool readBoth = true;
        // Gives nullopt for an absent token as well as for a failed read; readBoth is what tells
        // the two apart afterwards.
        const auto readToken = [this, &readBoth](const QString& key) -> std::optional<QString> {
            try {
                return m_keychain.read(key);
            } catch (const Keychain::ReadError&) {
                readBoth = false;
                return std::nullopt;
            }
        };
        const auto access = readToken(Keychain::accessKey(m_account->id));
        const auto refresh = readToken(Keychain::refreshKey(m_account->id));
        // The pair is kept only if both reads worked. Otherwise activateClient would take an
        // unreadable keychain for an empty one, and restoreSession would remove the account.
        if (readBoth) {
            m_tokensReadAtStart = {m_account->id, Tokens{access, refresh}};
        }
        m_client = new PallixClient(m_account->url(), access, refresh, this);
        // Saves the active account chosen above, and turns an older single record into a list.
        persistAccounts();
        migrateGatewayTokens();
    } else {
        // A client is made even without an account, since other methods use m_client without
        // checking it for null.
        m_client = new PallixClient(placeholderServerURL(), std::nullopt, std::nullopt, this);
    }

    // There is one keychain and no accessibility class to move to: the flag is only kept readable.
    Q_UNUSED(m_settings->value(QLatin1String(keychainThisDeviceOnlyKey)));
    migrateDeviceID();
}

AccountStore::~AccountStore() = default;

// ---- Observed properties ----

#define PALLIX_ASSIGN(member, value, signal)                                                                 \
    do {                                                                                                     \
        if (member == value) {                                                                               \
            return;                                                                                          \
        }                                                                                                    \
        member = std::move(value);                                                                           \
        emit signal();                                                                                       \
    } while (false)

// The macro returns from the setter when the value is unchanged, so it has to be the last
// statement. It moves out of the parameter, which is why these setters take their values by copy.
void AccountStore::setAccount(std::optional<StoredAccount> account) {
    PALLIX_ASSIGN(m_account, account, accountChanged);
}
void AccountStore::setSignedInAccounts(QList<StoredAccount> accounts) {
    PALLIX_ASSIGN(m_signedInAccounts, accounts, signedInAccountsChanged);
}
// Written out because a second property depends on the user. If the Space requires a second factor
// and no user is loaded, enrollment is needed; setting a user with mfa_enabled true turns that to
// false, and both signals go out.
void AccountStore::setUser(std::optional<User> user) {
    const bool needed = needsMfaEnrollment();
    if (m_user == user) {
        return;
    }
    m_user = std::move(user);
    emit userChanged();
    if (needed != needsMfaEnrollment()) {
        emit needsMfaEnrollmentChanged();
    }
}
void AccountStore::setIsRestoring(bool value) {
    PALLIX_ASSIGN(m_isRestoring, value, isRestoringChanged);
}
void AccountStore::setIsAddingAccount(bool value) {
    PALLIX_ASSIGN(m_isAddingAccount, value, isAddingAccountChanged);
}
void AccountStore::setIsSwitchingAccount(bool value) {
    PALLIX_ASSIGN(m_isSwitchingAccount, value, isSwitchingAccountChanged);
}
void AccountStore::setSignInServerURL(std::optional<QUrl> url) {
    PALLIX_ASSIGN(m_signInServerURL, url, signInServerURLChanged);
}
void AccountStore::setPendingMfa(std::optional<PendingMfa> pending) {
    PALLIX_ASSIGN(m_pendingMfa, pending, pendingMfaChanged);
}
// Same pattern as setUser, for the other input of needsMfaEnrollment. For a user who is already
// enrolled, raising the requirement sends just the first signal.
void AccountStore::setRequireMfa(bool value) {
    const bool needed = needsMfaEnrollment();
    if (m_requireMfa == value) {
        return;
    }
    m_requireMfa = value;
    emit requireMfaChanged();
    if (needed != needsMfaEnrollment()) {
        emit needsMfaEnrollmentChanged();
    }
}
void AccountStore::setMessageMaxLength(qint64 value) {
    PALLIX_ASSIGN(m_messageMaxLength, value, messageMaxLengthChanged);
}
void AccountStore::setMessageEditingEnabled(bool value) {
    PALLIX_ASSIGN(m_messageEditingEnabled, value, messageEditingEnabledChanged);
}
void AccountStore::setMessageDeletingEnabled(bool value) {
    PALLIX_ASSIGN(m_messageDeletingEnabled, value, messageDeletingEnabledChanged);
}
void AccountStore::setMessageEditWindowSeconds(std::optional<qint64> value) {
    PALLIX_ASSIGN(m_messageEditWindowSeconds, value, messageEditWindowSecondsChanged);
}
void AccountStore::setSupportsCommands(bool value) {
    PALLIX_ASSIGN(m_supportsCommands, value, supportsCommandsChanged);
}
void AccountStore::setServerProductVersion(std::optional<QString> value) {
    PALLIX_ASSIGN(m_serverProductVersion, value, serverProductVersionChanged);
}
void AccountStore::setLastError(std::optional<QString> text) {
    PALLIX_ASSIGN(m_lastError, text, lastErrorChanged);
}
void AccountStore::setIsSigningIn(bool value) {
    PALLIX_ASSIGN(m_isSigningIn, value, isSigningInChanged);
}

#undef PALLIX_ASSIGN

// Slash commands have no equality: every assignment notifies.
void AccountStore::setCommands(QList<SlashCommand> commands) {
    m_commands = std::move(commands);
    emit commandsChanged();
}

// Null is allowed: loadServerInfo checks for a manager before calling it.
void AccountStore::setCallManager(CallManagerInterface* manager) {
    m_callManager = manager;
    emit callManagerChanged();
}

// ---- The account list ----

QList<StoredAccount> AccountStore::loadAccountList() const {
    // The list is preferred. The older record is read when there is no list or when the list
    // cannot be parsed.
    if (const auto data = settingsData(m_settings, accountsKey)) {
        try {
            return json::readValue<QList<StoredAccount>>(parseJson(*data));
        } catch (const std::exception&) {
            // Unreadable: the older single record is tried; the list is replaced at the next persist.
        }
    }
    if (const auto data = settingsData(m_settings, legacyAccountKey)) {
        try {
            // The single account becomes a list of one. If it cannot be decoded either, the store
            // starts with no accounts.
            return {decode<StoredAccount>(*data)};
        } catch (const std::exception&) {
        }
    }
    return {};
}

// Writes the list and the active ID to the settings; tokens are stored separately, by storeTokens.
// Call it after changing either, since the setters do not save.
void AccountStore::persistAccounts() {
    try {
        // Turned into text before the settings are touched, so an exception leaves the previously
        // saved list in place.
        const std::string text = json::writeValue(m_signedInAccounts).dump();
        m_settings->setValue(QLatin1String(accountsKey), QByteArray(text.data(), qsizetype(text.size())));
    } catch (const std::exception&) {
        // Nothing is written for the list; the rest still is.
    }
    if (m_account) {
        m_settings->setValue(QLatin1String(activeAccountKey), m_account->id);
    } else {
        m_settings->remove(QLatin1String(activeAccountKey));
    }
    // The list replaces the single record. If it stayed, loadAccountList could bring back an
    // account removed since, should the list become unreadable.
    m_settings->remove(QLatin1String(legacyAccountKey));
}

// Copies the active account over its list entry, or appends it when it is new, then saves. Without
// an active account it does nothing.
void AccountStore::upsertAccount() {
    if (!m_account) {
        return;
    }
    bool replaced = false;
    for (StoredAccount& existing : m_signedInAccounts) {
        if (existing.id == m_account->id) {
            existing = *m_account;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        m_signedInAccounts.append(*m_account);
    }
    // The list was edited in place, so setSignedInAccounts would find no difference and stay
    // silent; the signal is sent by hand.
    emit signedInAccountsChanged();
    persistAccounts();
}

// Moves gateway tokens out of the saved account records into the keychain. A token whose write
// fails stays in its record and is tried again at the next start.
void AccountStore::migrateGatewayTokens() {
    QList<StoredAccount> accounts = m_signedInAccounts;
    bool moved = false;
    for (StoredAccount& account : accounts) {
        if (!account.gatewayRegistrationToken || account.gatewayRegistrationToken->isEmpty()) {
            continue;
        }
        // The token leaves the record only once the keychain holds it: dropping it otherwise
        // would leave a registration that can never be removed at the gateway.
        const QString key =
            PushRegistrationRecord::registrationKey(account.id, PushRegistrationRecord::Kind::alert);
        if (m_keychain.write(key, *account.gatewayRegistrationToken)) {
            account.gatewayRegistrationToken.reset();
            moved = true;
        }
    }
    setSignedInAccounts(accounts);
    // The active copy must lose its token too, or a later upsertAccount would put it back into the
    // list.
    if (m_account) {
        const StoredAccount* active = findAccount(m_signedInAccounts, m_account->id);
        setAccount(active ? std::optional<StoredAccount>(*active) : std::nullopt);
    }
    // If no token was moved the records are unchanged, so there is nothing to save.
    if (moved) {
        persistAccounts();
    }
}

// Looks in the keychain, then the older settings value, then the one kept for this run, and only
// then makes a new one. It returns an ID even when the keychain fails.
QString AccountStore::deviceID() {
    const QString key = Keychain::deviceIDKey();
    // Stays false when the read fails. Writing is allowed only once the keychain has answered that
    // it holds no ID.
    bool confirmedAbsent = false;
    try {
        const std::optional<QString> stored = m_keychain.read(key);
        if (stored && !stored->isEmpty()) {
            return *stored;
        }
        confirmedAbsent = true;
    } catch (const Keychain::ReadError&) {
        // The keychain cannot say: nothing is written over what it may hold.
    }
    const QString legacy = settingsText(m_settings, deviceIDKey);
    if (!legacy.isEmpty()) {
        // The settings copy is removed only after the keychain took it. The old ID is returned
        // either way, so a failed move does not change the device's identity.
        if (confirmedAbsent && m_keychain.write(key, legacy)) {
            m_settings->remove(QLatin1String(deviceIDKey));
        }
        return legacy;
    }
    // Lets repeated calls in one run agree on an ID while its write is under way or after it has
    // failed.
    if (m_unsavedDeviceID) {
        return *m_unsavedDeviceID;
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    if (confirmedAbsent && m_keychain.writeAway) {
        // Written off this thread (it is part of a sign-in), and kept for this run until it took.
        m_unsavedDeviceID = made;
        whenWritten(this, m_keychain.writeAway(key, made), [this, made](bool stored) {
            // Once the keychain holds the ID, later calls read it from there. After a failed write
            // the member stays, and it is the only copy.
            if (stored && m_unsavedDeviceID == made) {
                m_unsavedDeviceID.reset();
            }
        });
        return made;
    }
    // The order matters: after a failed read the first condition already holds, so no write is
    // attempted.
    if (!confirmedAbsent || !m_keychain.write(key, made)) {
        // Kept for this run only; it never goes to a file in clear.
        m_unsavedDeviceID = made;
    }
    return made;
}

// Does at start what deviceID does on demand, but makes no new ID when none is found.
void AccountStore::migrateDeviceID() {
    const QString legacy = settingsText(m_settings, deviceIDKey);
    if (legacy.isEmpty()) {
        return;
    }
    std::optional<QString> stored;
    try {
        stored = m_keychain.read(Keychain::deviceIDKey());
    } catch (const Keychain::ReadError&) {
        return; // tried again at the next start
    }
    // If both places hold an ID, the keychain's wins and the settings copy is dropped.
    if (stored && !stored->isEmpty()) {
        m_settings->remove(QLatin1String(deviceIDKey));
        return;
    }
    // On a failed write the settings value stays, and deviceID goes on returning it.
    if (m_keychain.write(Keychain::deviceIDKey(), legacy)) {
        m_settings->remove(QLatin1String(deviceIDKey));
    }
}

// The hint is the first 8 hex digits of a random UUID, 32 bits in all. A clash with another
// account is unlikely but checked for, because accountForHint returns the first match.
QString AccountStore::makeAccountHint(const QString& excludedAccountID) const {
    QSet<QString> taken;
    for (const StoredAccount& account : m_signedInAccounts) {
        // The named account's own hint does not count as taken, since replacing it causes no
        // clash.
        if (account.id != excludedAccountID) {
            taken.insert(account.hint);
        }
    }
    while (true) {
        const QString candidate =
            QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).left(8).toLower();
        if (!taken.contains(candidate)) {
            return candidate;
        }
    }
}

// ---- Queries ----

bool AccountStore::needsMfaEnrollment() const {
    if (!m_requireMfa) {
        return false;
    }
    // Until the user is loaded the answer is yes if the Space requires a second factor; a user
    // without the mfa_enabled field counts as not enrolled.
    if (!m_user) {
        return true;
    }
    return !m_user->mfa_enabled.value_or(false);
}

AccountStore::Tokens AccountStore::storedTokens(const QString& accountID) const {
    // A pair waiting here is newer than what the keychain holds, so it is looked at first. An
    // entry is returned as a whole, not mixed with keychain values.
    if (const auto it = m_unsavedTokens.constFind(accountID); it != m_unsavedTokens.constEnd()) {
        return *it;
    }
    return {readOrNothing(m_keychain, Keychain::accessKey(accountID)),
            readOrNothing(m_keychain, Keychain::refreshKey(accountID))};
}

// Looks at the alert binding only; a voip binding alone gives false.
bool AccountStore::hasBindingToken(const QString& accountID) const {
    const auto token = readOrNothing(
        m_keychain, PushRegistrationRecord::bindingKey(accountID, PushRegistrationRecord::Kind::alert));
    return token && !token->isEmpty();
}

std::optional<QString> AccountStore::activeAccountID() const {
    return m_account ? std::optional<QString>(m_account->id) : std::nullopt;
}

// With no active account, nullopt matches: isActive(std::nullopt) is then true.
bool AccountStore::isActive(const std::optional<QString>& accountID) const {
    return activeAccountID() == accountID;
}

// ---- Session restore ----

QCoro::Task<void> AccountStore::ensureRestored() {
    // Started once and kept, so callers that arrive during the restore wait for the same run, and
    // later ones do not start another.
    if (!m_restoring.isValid()) {
        // The run checks after every await that the store still exists.
        m_restoring = SharedTask<void>::start([this](CancelToken) { return restoreSession(); });
    }
    co_await m_restoring.wait();
}

// Tries the active account and goes round again only when it had no tokens or was refused as
// unauthorized. Each way out with the store still alive clears the restoring flag.
QCoro::Task<void> AccountStore::restoreSession() {
    QPointer<AccountStore> self(this);
    while (true) {
        if (!m_account) {
            setIsRestoring(false);
            co_return;
        }
        const bool activated = co_await activateClient();
        if (!self) {
            co_return;
        }
        // The keychain could not be read. The account stays signed in, and activateClient has
        // already set the error text.
        if (!activated) {
            setIsRestoring(false);
            co_return;
        }
        // Both tokens must be missing. A refresh token alone is enough to go on, because a new
        // access token can be obtained with it.
        if (m_account && !m_client->accessToken() && !m_client->refreshToken()) {
            // The keychain holds no sign-in for the account any more (the keyring was reset or
            // cleared): there is nothing to restore, and its Space would only refuse it. Sign-in
            // comes back filled in with its Space and login; the next account, if any, is restored.
            const StoredAccount tokenless = *m_account;
            co_await invalidateActiveAccount();
            if (!self) {
                co_return;
            }
            // Written after the account is gone, from the copy, because m_account may by now be
            // the next account or empty.
            m_settings->setValue(QLatin1String(lastServerKey), tokenless.serverURL);
            m_settings->setValue(QLatin1String(lastLoginKey), tokenless.username);
            emit lastSignInChanged();
            // If that was the last account, the next turn finds none and ends the restore.
            continue;
        }
        if (!m_account) {
            // Removed while its client was being prepared: nothing is left to restore.
            setIsRestoring(false);
            co_return;
        }
        const UserLoad load = co_await loadActiveUser(self, *m_account, true);
        if (!self) {
            co_return;
        }
        if (load == UserLoad::unauthorized) {
            continue; // the next signed-in account, if any
        }
        setIsRestoring(false);
        co_return;
    }
}

// Points the shared client at the active account, or at the placeholder if there is none. True
// means the client is configured; false means the store is gone or the keychain could not be read.
QCoro::Task<bool> AccountStore::activateClient(std::optional<std::pair<QString, Tokens>> known) {
    QPointer<AccountStore> self(this);
    // Take the account's tokens back from its background client first, so two clients never
    // refresh the same refresh token.
    while (m_account && m_backgroundClients.contains(m_account->id)) {
        // A loop, not a single check: the active account may change during the waits, and the new
        // one may have a background client as well.
        const QString id = m_account->id;
        const BackgroundClient entry = m_backgroundClients.value(id);
        std::shared_ptr<PallixClient> background = co_await entry.task.wait();
        if (!self) {
            co_return false;
        }
        co_await background->relinquishTokens();
        if (!self) {
            co_return false;
        }
        // Looked up again because the table may have changed. Only the entry waited for is
        // removed: if serial 7 was waited for and 8 now stands there, 8 stays and the loop takes
        // its tokens back next.
        const auto it = m_backgroundClients.constFind(id);
        if (it != m_backgroundClients.constEnd() && it->serial == entry.serial) {
            m_backgroundClients.remove(id);
        }
    }
    if (!m_account) {
        co_await m_client->configure(placeholderServerURL(), std::nullopt, std::nullopt, {});
        co_return true;
    }
    const StoredAccount account = *m_account;
    // Sources are tried from the most current to the least: the pair handed in by a sign-in, one
    // not yet saved, the one read at start, and last the keychain itself.
    Tokens tokens;
    // Taken out even if it ends up unused: it is good for the first activation, and after a
    // rotation it would be out of date.
    const std::optional<std::pair<QString, Tokens>> readAtStart =
        std::exchange(m_tokensReadAtStart, std::nullopt);
    // The active account may have changed while a background client handed its tokens back.
    if (known && known->first == account.id) {
        tokens = known->second;
    } else if (const auto it = m_unsavedTokens.constFind(account.id); it != m_unsavedTokens.constEnd()) {
        tokens = *it;
    } else if (readAtStart && readAtStart->first == account.id) {
        tokens = readAtStart->second;
    } else {
        // Both reads share one try, so a failure on the second does not leave the client
        // configured with half a pair.
        try {
            tokens.first = m_keychain.read(Keychain::accessKey(account.id));
            tokens.second = m_keychain.read(Keychain::refreshKey(account.id));
        } catch (const Keychain::ReadError&) {
            setLastError(Keychain::ReadError::description());
            // Without its sign-in nothing may go to the Space in the account's name: sent without a
            // token, every request would be refused and the snapshot given up for a locked keyring.
            m_client->withholdSignedRequests(Keychain::ReadError::description());
            co_return false;
        }
    }
    // The existing client is reconfigured, not replaced, so pointers that client() handed out for
    // it still lead to a live object.
    co_await m_client->configure(account.url(), tokens.first, tokens.second, rotationCallback(account.id));
    co_return true;
}

// Bound to one account's ID, so tokens that arrive after a switch are filed under the account they
// belong to. The store is held weakly because a client may outlive it.
TokensRotated AccountStore::rotationCallback(const QString& accountID) {
    QPointer<AccountStore> store(this);
    return [store, accountID](QString accessToken, QString refreshToken) {
        return tokensRotated(store, accountID, std::move(accessToken), std::move(refreshToken));
    };
}

// Takes its arguments by value, so they live in the coroutine's own frame. If the store is gone,
// the new tokens are dropped.
QCoro::Task<void> AccountStore::tokensRotated(QPointer<AccountStore> store, QString accountID,
                                              QString accessToken, QString refreshToken) {
    if (store) {
        store->storeRotatedTokens(accessToken, refreshToken, accountID);
    }
    co_return;
}

void AccountStore::storeRotatedTokens(const QString& accessToken, const QString& refreshToken,
                                      const QString& accountID) {
    // A client still in use can report a rotation after its account was removed. Storing it would
    // put tokens back that invalidateActiveAccount had deleted.
    if (!findAccount(m_signedInAccounts, accountID)) {
        m_unsavedTokens.remove(accountID);
        return;
    }
    storeTokens(accountID, Tokens{accessToken, refreshToken});
}

// Saves a pair at once or in the background, depending on whether the credential store offers
// writeAway. A missing token is written as an empty string.
void AccountStore::storeTokens(const QString& accountID, const Tokens& tokens) {
    // The new pair replaces the one read at start, which activateClient must not pick up any more.
    m_tokensReadAtStart.reset();
    const QString access = tokens.first.value_or(QString());
    const QString refresh = tokens.second.value_or(QString());
    // Refresh token first: an access token without its refresh token is worth less.
    if (!m_keychain.writeAway) {
        const bool refreshStored = m_keychain.write(Keychain::refreshKey(accountID), refresh);
        const bool accessStored = m_keychain.write(Keychain::accessKey(accountID), access);
        // Unless both writes took, the whole pair stays in memory, and storedTokens and
        // activateClient use it in place of a half-written one.
        if (refreshStored && accessStored) {
            m_unsavedTokens.remove(accountID);
        } else {
            m_unsavedTokens.insert(accountID, tokens);
        }
        return;
    }
    // Each write is several round trips to the secret service: they go off this thread (a
    // sign-in, and each start's first request, which rotates the pair), and the pair is kept in
    // memory until both took.
    m_unsavedTokens.insert(accountID, tokens);
    const QFuture<bool> refreshStored = m_keychain.writeAway(Keychain::refreshKey(accountID), refresh);
    // Written in order: when the access token has landed, so has the refresh token.
    whenWritten(this, m_keychain.writeAway(Keychain::accessKey(accountID), access),
                [this, accountID, tokens, refreshStored](bool accessStored) {
                    // Only the pair written here: a newer pair sent meanwhile keeps its own entry.
                    const auto it = m_unsavedTokens.constFind(accountID);
                    // Example: pair A is sent, then pair B. When A lands the entry already holds
                    // B, so it stays until B's own writes have landed. If a write fails the entry
                    // also stays.
                    if (accessStored && took(refreshStored) && it != m_unsavedTokens.constEnd() &&
                        *it == tokens) {
                        m_unsavedTokens.remove(accountID);
                    }
                });
}

// With an ID given, this acts only if that account is still active; nullopt means whichever
// account is active now.
QCoro::Task<void> AccountStore::publishActiveTokens(std::optional<QString> accountID) {
    if (!m_account || (accountID && *accountID != m_account->id)) {
        co_return;
    }
    co_await m_client->publishCurrentTokens();
}

QCoro::Task<void> AccountStore::discardLocalData(QString accountID) {
    // The notification preview binding lives beside a notification extension on other systems;
    // there is none here, so there is nothing to delete for it.
    m_cache->remove(accountID);
    // The key goes together with the cached snapshot it opens, so neither is left without the
    // other.
    m_keychain.remove(Keychain::messageCacheKey(accountID));
    co_return;
}

// Signs the active account out locally: its cached data, keychain entries and list entry go, and
// the first remaining account becomes active. It does not prepare the client for that account;
// restoreSession does so on its next turn.
QCoro::Task<void> AccountStore::invalidateActiveAccount() {
    if (!m_account) {
        co_return;
    }
    QPointer<AccountStore> self(this);
    // A copy, because the account is needed to the end while m_account may change during the
    // awaits.
    const StoredAccount account = *m_account;
    // Cleared before the first wait, so the signed-out user is not shown while the cleanup runs.
    setUser(std::nullopt);
    if (m_onAccountInvalidated) {
        // Runs while the account's tokens and list entry still exist, so the handler can act
        // before they are deleted.
        co_await m_onAccountInvalidated(account);
        if (!self) {
            co_return;
        }
    }
    co_await discardLocalData(account.id);
    if (!self) {
        co_return;
    }
    m_tokensReadAtStart.reset();
    m_keychain.remove(Keychain::accessKey(account.id));
    m_keychain.remove(Keychain::refreshKey(account.id));
    // Binding tokens go as well, unlike in clearPushRegistration, so a later sign-in to this
    // account makes new ones.
    for (const auto kind : {PushRegistrationRecord::Kind::alert, PushRegistrationRecord::Kind::voip}) {
        m_keychain.remove(PushRegistrationRecord::registrationKey(account.id, kind));
        m_keychain.remove(PushRegistrationRecord::bindingKey(account.id, kind));
    }
    m_unsavedTokens.remove(account.id);
    // Whoever still holds this client keeps it alive, but once the list entry is gone
    // storeRotatedTokens ignores its rotations.
    m_backgroundClients.remove(account.id);

    QList<StoredAccount> remaining = m_signedInAccounts;
    remaining.removeIf([&](const StoredAccount& a) { return a.id == account.id; });
    setSignedInAccounts(remaining);
    setAccount(remaining.isEmpty() ? std::nullopt : std::optional<StoredAccount>(remaining.first()));

    // Repeated because a request that ended during the awaits may have set a user again.
    setUser(std::nullopt);
    setPendingMfa(std::nullopt);
    resetCapabilities();
    persistAccounts();
}

// Reads the account's user from the local snapshot, without a request. A missing or undecodable
// key, or an absent or mismatched snapshot, gives nullopt.
QCoro::Task<std::optional<User>> AccountStore::cachedUser(StoredAccount account) {
    // At start the snapshot is being read for the rooms already: its read is shared, with the key
    // it was opened with, and the keychain is not asked for that key once more.
    std::optional<QByteArray> key = m_cache->keyOfSharedRead(account.id);
    if (!key) {
        const auto text = readOrNothing(m_keychain, Keychain::messageCacheKey(account.id));
        if (!text) {
            co_return std::nullopt;
        }
        key = LocalMessageCache::decodeKey(*text);
    }
    if (!key) {
        co_return std::nullopt;
    }
    const auto snapshot = co_await m_cache->load(account.id, *key);
    // The snapshot must have the current version and match the account's ID, address and user. If
    // the account's server URL has changed since it was written, for example, it is not used.
    if (!snapshot || snapshot->version != CachedConversationState::currentVersion ||
        snapshot->accountID != account.id || snapshot->serverURL != account.serverURL ||
        snapshot->userID != account.userID || !snapshot->user || snapshot->user->id != account.userID) {
        co_return std::nullopt;
    }
    co_return snapshot->user;
}

// ---- Space capabilities ----

void AccountStore::resetMessagePolicy() {
    // Until a Space says otherwise, editing and deleting are on and have no time limit.
    // loadServerInfo uses the same defaults for fields that an answer leaves out.
    setMessageEditingEnabled(true);
    setMessageDeletingEnabled(true);
    setMessageEditWindowSeconds(std::nullopt);
    setServerProductVersion(std::nullopt);
}

// Returns each capability to its default, so limits and commands of one Space do not carry over to
// the next.
void AccountStore::resetCapabilities() {
    setRequireMfa(false);
    setSupportsCommands(false);
    setCommands({});
    setMessageMaxLength(ServerPolicy::defaultMessageMaxLength);
    resetMessagePolicy();
}

// Loads what the Space allows, then its slash commands if it has any. Failures are not reported:
// they end in default capabilities or an empty command list.
QCoro::Task<void> AccountStore::loadServerInfo(std::optional<QString> accountID) {
    QPointer<AccountStore> self(this);
    // Checked after each request. Without an ID only the store's existence counts, so an answer is
    // then applied whichever account is active.
    auto stale = [&]() { return !self || (accountID && !isActive(accountID)); };

    std::optional<ServerInfo> info;
    try {
        info = co_await requests::serverInfo(*m_client);
    } catch (...) {
    }
    if (stale()) {
        co_return;
    }
    // The request failed, so values from an earlier answer are not kept either.
    if (!info) {
        resetCapabilities();
        co_return;
    }

    setRequireMfa(info->require_mfa.value_or(false));
    setServerProductVersion(info->product_version);
    setMessageMaxLength(info->message_max_length.value_or(ServerPolicy::defaultMessageMaxLength));
    setMessageEditingEnabled(info->message_editing_enabled.value_or(true));
    setMessageDeletingEnabled(info->message_deleting_enabled.value_or(true));
    setMessageEditWindowSeconds(info->message_edit_window_seconds);
    setSupportsCommands(info->supportsCommands());
    if (m_callManager) {
        m_callManager->updateSupportsCalls(*info);
    }
    if (m_account) {
        // The two fields differ on purpose: an answer without a logo removes the stored logo,
        // while one without a display name keeps the old name.
        const bool logoDiffers = info->logo_url != m_account->logoURL;
        const bool nameDiffers = info->display_name && info->display_name != m_account->displayName;
        if (logoDiffers || nameDiffers) {
            StoredAccount updated = *m_account;
            updated.logoURL = info->logo_url;
            if (info->display_name) {
                updated.displayName = info->display_name;
            }
            setAccount(updated);
            // setAccount changed just the active copy; this carries the new name and logo into the
            // list and the settings.
            upsertAccount();
        }
    }
    // Commands are not requested from a Space that does not support them, and those of an earlier
    // answer are cleared.
    if (!m_supportsCommands) {
        setCommands({});
        co_return;
    }

    std::optional<CommandsResponse> commands;
    try {
        commands = co_await requests::commands(*m_client);
    } catch (...) {
        commands.reset();
    }
    // The second request was another wait in which the account may have changed, so the first
    // check is not enough.
    if (stale()) {
        co_return;
    }
    setCommands(commands ? commands->commands : QList<SlashCommand>());
}

// ---- Clients of other accounts ----

QCoro::Task<std::shared_ptr<PallixClient>> AccountStore::client(QString accountID) {
    // The active account gets the shared client; any other signed-in account gets a background
    // client, made on first use and shared afterwards.
    if (m_account && m_account->id == accountID) {
        // The shared client belongs to the store; holders do not own it.
        co_return std::shared_ptr<PallixClient>(m_client, [](PallixClient*) {});
    }
    const StoredAccount* account = findAccount(m_signedInAccounts, accountID);
    // An unknown account gives a null pointer, which callers have to check for.
    if (!account) {
        co_return std::shared_ptr<PallixClient>();
    }
    if (const auto it = m_backgroundClients.constFind(accountID); it != m_backgroundClients.constEnd()) {
        // A copy: the table may change while this waits.
        const BackgroundClient entry = *it; // NOLINT(performance-unnecessary-copy-initialization)
        // Covers a client that is still being prepared as well: both callers wait for the same
        // task and get the same object.
        co_return co_await entry.task.wait();
    }
    // Token pair, address and callback are copied out here, so the task depends neither on the
    // store nor on the list entry.
    const Tokens tokens = storedTokens(accountID);
    const QUrl url = account->url();
    const TokensRotated callback = rotationCallback(accountID);
    BackgroundClient entry;
    // A fresh number for each entry lets code that waited tell this one from an earlier or later
    // entry for the same account.
    entry.serial = ++m_nextBackgroundSerial;
    entry.task = SharedTask<std::shared_ptr<PallixClient>>::start(
        [url, tokens, callback](CancelToken) { return makeBackgroundClient(url, tokens, callback); });
    // Entered before the wait. Otherwise a second call in the meantime would make another client
    // with the same refresh token.
    m_backgroundClients.insert(accountID, entry);
    co_return co_await entry.task.wait();
}

QCoro::Task<std::shared_ptr<PallixClient>> AccountStore::makeBackgroundClient(QUrl url, Tokens tokens,
                                                                              TokensRotated callback) {
    // Deleted on the event loop once the last holder lets go, so its tokens leave memory with it.
    std::shared_ptr<PallixClient> made(new PallixClient(url), [](PallixClient* c) { c->deleteLater(); });
    // Configured before it is handed out, so a holder does not get it without its tokens and
    // rotation callback.
    co_await made->configure(url, tokens.first, tokens.second, callback);
    co_return made;
}

// Takes the tokens back from one account's background client and forgets it; without such a client
// it returns at once. completeSignIn needs this before it stores a new pair.
QCoro::Task<void> AccountStore::releaseBackgroundClient(QString accountID) {
    const auto it = m_backgroundClients.constFind(accountID);
    if (it == m_backgroundClients.constEnd()) {
        co_return;
    }
    QPointer<AccountStore> self(this);
    // A copy: the table may change while this waits.
    const BackgroundClient entry = *it; // NOLINT(performance-unnecessary-copy-initialization)
    std::shared_ptr<PallixClient> background = co_await entry.task.wait();
    if (!self) {
        co_return;
    }
    co_await background->relinquishTokens();
    if (!self) {
        co_return;
    }
    // The first iterator may no longer be valid after the waits, so the entry is looked up again.
    // The serial check spares a newer client made for the account meanwhile.
    const auto now = m_backgroundClients.constFind(accountID);
    if (now != m_backgroundClients.constEnd() && now->serial == entry.serial) {
        m_backgroundClients.remove(accountID);
    }
}

} // namespace pallix
