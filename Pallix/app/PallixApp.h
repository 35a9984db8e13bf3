#pragma once

#include "store/AccountStoreLink.h"

#include "accounts/Keychain.h"
#include "app/AccountActions.h"
#include "app/AppDelegate.h"
#include "app/Services.h"
#include "store/StoreLinks.h"

#include <QObject>
#include <QSettings>
#include <QVariantMap>

#include <memory>

namespace pallix {

class AccountStore;
class DesktopNotifications;
class PallixStore;
class PushProvider;

// The application: creates the four long-lived objects once, links them before the first window
// exists, and keeps them for the life of the process.
class PallixApp : public QObject {
    Q_OBJECT
public:
    // The order of every step is recorded for tests.
    explicit PallixApp(QObject* parent = nullptr);
    // Tests hand in a keychain and a clock of their own; the program uses the system's.
    explicit PallixApp(CredentialStore keychain, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~PallixApp() override;

    static PallixApp* instance() { return s_instance; }

    AppDelegate& appDelegate() { return *m_appDelegate; }
    AccountStore& accounts() { return *m_accounts; }
    PallixStore& store() { return *m_store; }
    PushService& push() { return *m_push; }
    PushProvider& pushProvider() { return *m_pushProvider; }
    CallManager& callManager() { return *m_callManager; }
    AccountActions& accountActions() { return *m_actions; }
    QSettings& settings() { return *m_settings; }
    const QStringList& startupSteps() const { return m_steps; }

    // Registers the app's fonts (the display face and the symbol font), once; any thread may.
    // Missing files are skipped.
    static void registerAppFonts();

    // The main window's start-up task: gateway override, device token, snapshot, restore, load.
    QCoro::Task<void> startupTask();
    // What follows a sign-in, a registration or start-up with an account: the store loads the
    // active account's Space, then notifications are asked for.
    QCoro::Task<void> loadSignedInSession();
    // From the start of startupTask until the session an earlier run left has loaded (its first
    // sync is over) or there is none: a link or notification waits for it instead of asking the
    // Space for the same again.
    bool isStarting() const { return m_starting; }
    // While the start reads the snapshot an earlier run left: the sign-in is restored meanwhile,
    // and the main content waits for the snapshot's rooms.
    bool isReadingSnapshot() const { return m_readingSnapshot; }
    QCoro::Task<void> handleRemoteNotification(QVariantMap payload);
    bool shouldPresentInForeground(const PushDestination& destination) const;
    // Keeps delivered notifications and the badge in step with the rooms.
    void roomsChanged();

signals:
    void isStartingChanged();
    void isReadingSnapshotChanged();

private:
    static void registerAppFontsNow();
    void setStarting(bool starting);
    void setReadingSnapshot(bool reading);
    static PallixApp* s_instance;
    // Gone as soon as the app's destructor starts. The app's coroutines check it after every wait:
    // destroying the members below resumes the waits they hold (a cancelled request answers), and a
    // pointer to the app itself is not cleared until its members are gone.
    std::unique_ptr<QObject> m_alive = std::make_unique<QObject>();
    QStringList m_steps;
    bool m_starting = false;
    bool m_readingSnapshot = false;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<AccountStore> m_accounts;
    std::unique_ptr<AccountActions> m_actions;
    std::unique_ptr<CallManager> m_callManager;
    std::unique_ptr<DesktopNotifications> m_notifications;
    std::unique_ptr<PushService> m_push;
    std::unique_ptr<AccountStoreLink> m_bridge;
    std::unique_ptr<PallixStore> m_store;
    // Reads the store: goes before it.
    std::unique_ptr<PushProvider> m_pushProvider;
};

} // namespace pallix
