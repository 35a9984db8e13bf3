#pragma once

#include "accounts/CallManagerInterface.h"
#include "accounts/Keychain.h"
#include "accounts/LocalMessageCache.h"
#include "accounts/StoredAccount.h"
#include "client/PallixClient.h"
#include "model/MessagePage.h"
#include "model/User.h"
#include "support/Async.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pallix {

// Who is signed in: the signed-in Space accounts, the active one and its user, the active Space's
// capabilities, and the REST client of the active account. One per process, on the GUI thread.
// Properties notify only when their value changes (commands and callManager on every assignment).
class AccountStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRestoring READ isRestoring NOTIFY isRestoringChanged FINAL)
    Q_PROPERTY(bool isAddingAccount READ isAddingAccount NOTIFY isAddingAccountChanged FINAL)
    Q_PROPERTY(bool isSwitchingAccount READ isSwitchingAccount NOTIFY isSwitchingAccountChanged FINAL)
    Q_PROPERTY(bool requireMfa READ requireMfa NOTIFY requireMfaChanged FINAL)
    Q_PROPERTY(bool needsMfaEnrollment READ needsMfaEnrollment NOTIFY needsMfaEnrollmentChanged FINAL)
    Q_PROPERTY(qint64 messageMaxLength READ messageMaxLength NOTIFY messageMaxLengthChanged FINAL)
    Q_PROPERTY(
        bool messageEditingEnabled READ messageEditingEnabled NOTIFY messageEditingEnabledChanged FINAL)
    Q_PROPERTY(
        bool messageDeletingEnabled READ messageDeletingEnabled NOTIFY messageDeletingEnabledChanged FINAL)
    Q_PROPERTY(bool supportsCommands READ supportsCommands NOTIFY supportsCommandsChanged FINAL)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged FINAL)
    // What the sign-in and account screens read. A pending second factor is shown without its token.
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY isSigningInChanged FINAL)
    Q_PROPERTY(QVariant pendingMfa READ pendingMfaValue NOTIFY pendingMfaChanged FINAL)
    Q_PROPERTY(QVariantList accounts READ accountsValue NOTIFY signedInAccountsChanged FINAL)
    Q_PROPERTY(QVariant activeAccount READ activeAccountValue NOTIFY accountChanged FINAL)
    Q_PROPERTY(QUrl signInServerURL READ signInServerURLValue NOTIFY signInServerURLChanged FINAL)
    Q_PROPERTY(QString lastServer READ lastServer NOTIFY lastSignInChanged FINAL)
    Q_PROPERTY(QString lastLogin READ lastLogin NOTIFY lastSignInChanged FINAL)

public:
    using Tokens = std::pair<std::optional<QString>, std::optional<QString>>; // access, refresh
    using AccountInvalidated = std::function<QCoro::Task<void>(StoredAccount)>;

    // Settings hold the account list and the start-up flags; the keychain the tokens. The cache
    // is the process's shared snapshot cache unless one is given.
    AccountStore(QSettings* settings, CredentialStore keychain, LocalMessageCache* cache = nullptr,
                 QObject* parent = nullptr);
    ~AccountStore() override;

    // ---- State ----
    const std::optional<StoredAccount>& account() const { return m_account; }
    const QList<StoredAccount>& signedInAccounts() const { return m_signedInAccounts; }
    const std::optional<User>& user() const { return m_user; }
    bool isRestoring() const { return m_isRestoring; }
    bool isAddingAccount() const { return m_isAddingAccount; }
    bool isSwitchingAccount() const { return m_isSwitchingAccount; }
    const std::optional<QUrl>& signInServerURL() const { return m_signInServerURL; }
    const std::optional<PendingMfa>& pendingMfa() const { return m_pendingMfa; }
    bool requireMfa() const { return m_requireMfa; }
    qint64 messageMaxLength() const { return m_messageMaxLength; }
    bool messageEditingEnabled() const { return m_messageEditingEnabled; }
    bool messageDeletingEnabled() const { return m_messageDeletingEnabled; }
    std::optional<qint64> messageEditWindowSeconds() const { return m_messageEditWindowSeconds; }
    bool supportsCommands() const { return m_supportsCommands; }
    const std::optional<QString>& serverProductVersion() const { return m_serverProductVersion; }
    const QList<SlashCommand>& commands() const { return m_commands; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    CallManagerInterface* callManager() const { return m_callManager; }
    bool isSigningIn() const { return m_isSigningIn; }

    // Property forms for the views.
    QVariant pendingMfaValue() const;
    QVariantList accountsValue() const;
    QVariant activeAccountValue() const;
    QUrl signInServerURLValue() const { return m_signInServerURL.value_or(QUrl()); }
    QString lastServer() const;
    QString lastLogin() const;

    void setAccount(std::optional<StoredAccount> account);
    void setSignedInAccounts(QList<StoredAccount> accounts);
    void setUser(std::optional<User> user);
    void setIsRestoring(bool value);
    void setIsAddingAccount(bool value);
    void setIsSwitchingAccount(bool value);
    void setSignInServerURL(std::optional<QUrl> url);
    void setPendingMfa(std::optional<PendingMfa> pending);
    void setRequireMfa(bool value);
    void setMessageMaxLength(qint64 value);
    void setMessageEditingEnabled(bool value);
    void setMessageDeletingEnabled(bool value);
    void setMessageEditWindowSeconds(std::optional<qint64> value);
    void setSupportsCommands(bool value);
    void setServerProductVersion(std::optional<QString> value);
    void setCommands(QList<SlashCommand> commands);
    void setLastError(std::optional<QString> text);
    void setCallManager(CallManagerInterface* manager);
    void setIsSigningIn(bool value);

    // Run when a Space rejects an account's saved sign-in; the application installs it.
    void setOnAccountInvalidated(AccountInvalidated callback) {
        m_onAccountInvalidated = std::move(callback);
    }

    // The client of the active account: made once, never replaced, only reconfigured.
    PallixClient* client() const { return m_client; }
    QSettings* settings() const { return m_settings; }
    const CredentialStore& keychain() const { return m_keychain; }
    LocalMessageCache* messageCache() const { return m_cache; }

    // ---- The account list ----
    void persistAccounts();
    void upsertAccount();
    void migrateGatewayTokens();
    void migrateDeviceID();
    QString deviceID();
    QString makeAccountHint(const QString& excludedAccountID) const;

    // ---- Queries ----
    bool needsMfaEnrollment() const;
    Tokens storedTokens(const QString& accountID) const;
    bool hasBindingToken(const QString& accountID) const;

    // ---- Session restore and the active client ----
    // Returns when the one session restore of this store has ended; the first caller starts it.
    QCoro::Task<void> ensureRestored();
    // `known`: an account's id and the tokens the caller holds for it (a sign-in that has just
    // stored them). They stand in for reading the keychain if that account is the active one.
    QCoro::Task<bool> activateClient(std::optional<std::pair<QString, Tokens>> known = std::nullopt);
    QCoro::Task<void> publishActiveTokens(std::optional<QString> accountID);
    QCoro::Task<void> invalidateActiveAccount();
    QCoro::Task<void> discardLocalData(QString accountID);
    void storeRotatedTokens(const QString& accessToken, const QString& refreshToken,
                            const QString& accountID);
    QCoro::Task<std::optional<User>> cachedUser(StoredAccount account);

    // ---- Space capabilities ----
    QCoro::Task<void> loadServerInfo(std::optional<QString> accountID);
    void resetMessagePolicy();

    // ---- Clients of other accounts ----
    // The shared client for the active account, a kept client of its own for any other signed-in
    // account, nothing for an unknown one. Holders keep it alive while they use it.
    QCoro::Task<std::shared_ptr<PallixClient>> client(QString accountID);
    QCoro::Task<void> releaseBackgroundClient(QString accountID);
    bool hasBackgroundClient(const QString& accountID) const {
        return m_backgroundClients.contains(accountID);
    }
    qsizetype backgroundClientCount() const { return m_backgroundClients.size(); }

    // ---- Sign-in ----
    // Every attempt (a password sign-in with its second factor, a registration-code lookup) talks
    // to the Space on a client of its own, never on the active account's client. Leaving the
    // add-account mode or starting another attempt drops it: its late results change nothing.
    void rememberLastSignIn(const QString& server, const QString& login);
    std::optional<QUrl> checkServerAddress(const QString& text);
    void beginAddingAccount(QUrl serverURL);
    QCoro::Task<void> cancelAddingAccount();
    QCoro::Task<void> signIn(QString server, QString login, QString password);
    QCoro::Task<void> verifyMfa(QString code);
    QCoro::Task<std::optional<InvitationPreview>> lookupRegistrationCode(QString server, QString code);
    QCoro::Task<void> completeSignIn(AuthSession session, QString serverID, QString serverURL,
                                     std::optional<QString> displayName, std::optional<QString> logoURL);
    // The client of the running attempt (after a registration-code lookup: the Space of the code,
    // on which the registration screen accepts the invitation), or null.
    PallixClient* signInClient() const { return m_signInClient.get(); }

    // ---- Switching, signing out and removing ----
    QCoro::Task<bool> switchAccount(QString accountID);
    QCoro::Task<void> signOut();
    QCoro::Task<bool> removeAccount(QString accountID);

    // ---- Push records and account lookups ----
    void storePushRegistration(const QString& accountID, bool voip, const QString& pushDeviceID,
                               const QString& token);
    void updatePushRegistration(const QString& accountID, bool voip,
                                std::optional<PushRegistrationRecord> record);
    void clearPushRegistration(const QString& accountID, bool voip);
    // The device-binding token of the account and kind, made on first use. Nothing when the
    // keychain cannot be read or does not keep a new token.
    std::optional<QString> bindingToken(const QString& accountID, bool voip);
    std::optional<StoredAccount> accountForHint(const QString& hint) const;
    std::optional<StoredAccount> accountForServerURL(const QUrl& url) const;

    // ---- Profile ----
    static constexpr qint64 maxAvatarBytes = 5 * 1024 * 1024;
    QCoro::Task<void> updateNotificationPreference(NotificationPreference preference);
    QCoro::Task<void> updateProfile(QString displayName, std::optional<QString> bio,
                                    std::optional<QString> linkedinURL, std::optional<QString> phone);
    QCoro::Task<void> uploadAvatar(QByteArray data);
    QCoro::Task<void> removeAvatar();

    // Settings keys.
    static constexpr const char* accountsKey = "pallix.accounts";
    static constexpr const char* activeAccountKey = "pallix.active_account_id";
    static constexpr const char* legacyAccountKey = "pallix.account";
    static constexpr const char* deviceIDKey = "pallix.device_id";
    static constexpr const char* lastServerKey = "pallix.last_server";
    static constexpr const char* lastLoginKey = "pallix.last_login";
    static constexpr const char* keychainThisDeviceOnlyKey = "pallix.keychain_this_device_only";

    static constexpr const char* reconnectFallback =
        "Could not reconnect. Downloaded messages remain available.";
    static constexpr const char* unreachableFallback = "Could not reach that Space.";

signals:
    void accountChanged();
    void signedInAccountsChanged();
    void userChanged();
    void isRestoringChanged();
    void isAddingAccountChanged();
    void isSwitchingAccountChanged();
    void signInServerURLChanged();
    void pendingMfaChanged();
    void requireMfaChanged();
    void needsMfaEnrollmentChanged();
    void messageMaxLengthChanged();
    void messageEditingEnabledChanged();
    void messageDeletingEnabledChanged();
    void messageEditWindowSecondsChanged();
    void supportsCommandsChanged();
    void serverProductVersionChanged();
    void commandsChanged();
    void lastErrorChanged();
    void callManagerChanged();
    void isSigningInChanged();
    void lastSignInChanged();

private:
    // Writes the pair to the keychain, off this thread where the keychain can, and keeps it in
    // memory for the run until both writes took: a keychain that refuses it must not cost the
    // session.
    void storeTokens(const QString& accountID, const Tokens& tokens);
    struct BackgroundClient {
        quint64 serial = 0;
        SharedTask<std::shared_ptr<PallixClient>> task;
    };

    QList<StoredAccount> loadAccountList() const;
    QCoro::Task<void> restoreSession();
    TokensRotated rotationCallback(const QString& accountID);
    static QCoro::Task<void> tokensRotated(QPointer<AccountStore> store, QString accountID,
                                           QString accessToken, QString refreshToken);
    static QCoro::Task<std::shared_ptr<PallixClient>> makeBackgroundClient(QUrl url, Tokens tokens,
                                                                           TokensRotated callback);
    bool isActive(const std::optional<QString>& accountID) const;
    std::optional<QString> activeAccountID() const;
    // The capability values for "no Space known": after a failure and before the next load.
    void resetCapabilities();
    // Capabilities of a Space not yet asked, calls included: before another account's are loaded.
    void resetCapabilitiesForAccountChange();

    // Starts a sign-in attempt on a new client of its own for url; returns its number.
    quint64 startSignInAttempt(const QUrl& url);
    bool isCurrentAttempt(quint64 attempt) const { return attempt == m_signInAttempt; }
    // Ends the running attempt, if any: what it still receives is dropped.
    void dropSignInAttempt();
    // Replaces one entry of the list (and the active copy) and persists.
    bool changeAccountRecord(const QString& accountID, const std::function<void(StoredAccount&)>& change);
    // The user from a profile reply, unless another account became active meanwhile.
    void applyProfileReply(const std::optional<QString>& startedFor, const User& user);
    // One request about the signed-in user whose reply is the new user record.
    QCoro::Task<void> sendProfileRequest(QCoro::Task<User> request);

    QSettings* m_settings;
    CredentialStore m_keychain;
    LocalMessageCache* m_cache;
    PallixClient* m_client = nullptr;

    std::optional<StoredAccount> m_account;
    QList<StoredAccount> m_signedInAccounts;
    std::optional<User> m_user;
    bool m_isRestoring = true;
    bool m_isAddingAccount = false;
    bool m_isSwitchingAccount = false;
    std::optional<QUrl> m_signInServerURL;
    std::optional<PendingMfa> m_pendingMfa;
    bool m_requireMfa = false;
    qint64 m_messageMaxLength = ServerPolicy::defaultMessageMaxLength;
    bool m_messageEditingEnabled = true;
    bool m_messageDeletingEnabled = true;
    std::optional<qint64> m_messageEditWindowSeconds;
    bool m_supportsCommands = false;
    std::optional<QString> m_serverProductVersion;
    QList<SlashCommand> m_commands;
    std::optional<QString> m_lastError;
    QPointer<CallManagerInterface> m_callManager;

    bool m_isSigningIn = false;
    quint64 m_signInAttempt = 0;
    quint64 m_pendingMfaAttempt = 0; // the attempt whose Space asked for the pending code
    std::shared_ptr<PallixClient> m_signInClient;

    AccountInvalidated m_onAccountInvalidated;
    SharedTask<void> m_restoring;
    QHash<QString, BackgroundClient> m_backgroundClients;
    quint64 m_nextBackgroundSerial = 0;
    // Values the keychain refused to keep: they stay in memory for this run only.
    QHash<QString, Tokens> m_unsavedTokens;
    // The active account's pair as the store was made with it, for the restore that follows: the
    // start's reads of the keychain each ask the service once more for a key read before. Dropped
    // on the first activation and on any change of the account's tokens.
    std::optional<std::pair<QString, Tokens>> m_tokensReadAtStart;
    std::optional<QString> m_unsavedDeviceID;
};

} // namespace pallix
