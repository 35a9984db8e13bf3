#pragma once

#include "accounts/AccountStore.h"
#include "store/Store.h"
#include "store/StoreLinks.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace pallix {

class PushService;

// The settings window's state: the section shown, the clearing of downloaded messages, the account's
// notification preference on the Space and the desktop's notification permission. One lives as long
// as one opening of the window, so every opening starts on General.
class SettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(pallix::StorePushService* push READ push WRITE setPush NOTIFY pushChanged FINAL)
    // "general", "security" or "notifications".
    Q_PROPERTY(QString macSelection READ macSelection WRITE setMacSelection NOTIFY macSelectionChanged FINAL)
    Q_PROPERTY(QStringList sections READ sections CONSTANT FINAL)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY macSelectionChanged FINAL)
    Q_PROPERTY(QString pageSubtitle READ pageSubtitle NOTIFY macSelectionChanged FINAL)
    Q_PROPERTY(bool cacheCleared READ cacheCleared NOTIFY cacheChanged FINAL)
    Q_PROPERTY(bool cacheClearing READ cacheClearing NOTIFY cacheChanged FINAL)
    Q_PROPERTY(QString cacheError READ cacheError NOTIFY cacheChanged FINAL)
    // The raw value of the preference the stored user record holds ("all" when unknown).
    Q_PROPERTY(QString preferenceSelection READ preferenceSelection NOTIFY preferenceChanged FINAL)
    Q_PROPERTY(int preferenceIndex READ preferenceIndex NOTIFY preferenceChanged FINAL)
    Q_PROPERTY(QStringList preferenceLabels READ preferenceLabels CONSTANT FINAL)
    Q_PROPERTY(QString preferenceError READ preferenceError NOTIFY preferenceErrorChanged FINAL)
    // "notDetermined", "denied", "authorized", "provisional", "ephemeral".
    Q_PROPERTY(QString authorization READ authorization NOTIFY authorizationChanged FINAL)
    Q_PROPERTY(QString permissionTitle READ permissionTitle NOTIFY authorizationChanged FINAL)
    Q_PROPERTY(QString permissionExplanation READ permissionExplanation NOTIFY authorizationChanged FINAL)
    Q_PROPERTY(QString permissionSymbol READ permissionSymbol NOTIFY authorizationChanged FINAL)
    // "muted", "red" or "green".
    Q_PROPERTY(QString permissionTone READ permissionTone NOTIFY authorizationChanged FINAL)
    // "allow", "settings" or "" (no action).
    Q_PROPERTY(QString permissionAction READ permissionAction NOTIFY authorizationChanged FINAL)
    Q_PROPERTY(bool permissionBusy READ permissionBusy NOTIFY permissionBusyChanged FINAL)
    // The active account's push device identifier on this computer; empty when there is none.
    Q_PROPERTY(QString deviceID READ deviceID NOTIFY deviceIDChanged FINAL)

public:
    static inline const QString preferenceFallback = QStringLiteral("Could not save that preference.");
    static inline const QString cacheFailure =
        QStringLiteral("Could not clear the downloaded messages. Unlock the keyring and try again.");

    explicit SettingsModel(QObject* parent = nullptr);
    ~SettingsModel() override;

    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    StorePushService* push() const { return m_push; }
    void setPush(StorePushService* push);

    QString macSelection() const { return m_macSelection; }
    void setMacSelection(const QString& section);
    QStringList sections() const;
    QString pageTitle() const;
    QString pageSubtitle() const;
    Q_INVOKABLE QString sectionTitle(const QString& section) const;
    Q_INVOKABLE QString sectionSymbol(const QString& section) const;

    bool cacheCleared() const { return m_cacheCleared; }
    bool cacheClearing() const { return m_cacheClearing > 0; }
    QString cacheError() const { return m_cacheError; }
    // "Clear downloaded cache".
    Q_INVOKABLE void clearDownloadedCache();

    QString preferenceSelection() const;
    int preferenceIndex() const;
    QStringList preferenceLabels() const;
    QString preferenceError() const { return m_preferenceError; }
    // A choice in the menu: saved on the Space after every earlier choice has been answered.
    Q_INVOKABLE void choosePreference(const QString& raw);
    Q_INVOKABLE void choosePreferenceAt(int index);

    QString authorization() const;
    QString permissionTitle() const;
    QString permissionExplanation() const;
    QString permissionSymbol() const;
    QString permissionTone() const;
    QString permissionAction() const;
    bool permissionBusy() const { return m_permissionRequests > 0; }
    QString deviceID() const;
    // "Allow Notifications".
    Q_INVOKABLE void requestPermission();
    // Reads the permission again: when the window is shown and when the app comes back to the front.
    Q_INVOKABLE void refreshPermission();
    // A change of the application's state; only becoming active refreshes.
    void sceneChanged(Qt::ApplicationState state);

    // Every save of this process waits for the one before it (tests await the last).
    static QFuture<void> lastPreferenceSave();

signals:
    void accountsChanged();
    void storeChanged();
    void pushChanged();
    void macSelectionChanged();
    void cacheChanged();
    void preferenceChanged();
    void preferenceErrorChanged();
    void authorizationChanged();
    void permissionBusyChanged();
    void deviceIDChanged();

private:
    PushService* pushService() const;
    void setPreferenceError(const QString& text);
    static QCoro::Task<void> clearCache(QPointer<SettingsModel> self, QPointer<PallixStore> store);
    static QCoro::Task<void> savePreference(QPointer<SettingsModel> self, QPointer<AccountStore> accounts,
                                            QString raw, quint64 ticket, QFuture<void> previous,
                                            std::shared_ptr<QPromise<void>> done);
    static QCoro::Task<void> askPermission(QPointer<SettingsModel> self, QPointer<PushService> push);

    QPointer<AccountStore> m_accounts;
    QPointer<PallixStore> m_store;
    QPointer<StorePushService> m_push;
    QMetaObject::Connection m_userConnection;
    QMetaObject::Connection m_accountConnection;
    QMetaObject::Connection m_authorizationConnection;
    QString m_macSelection = QStringLiteral("general");
    bool m_cacheCleared = false;
    int m_cacheClearing = 0;
    QString m_cacheError;
    QString m_preferenceError;
    quint64 m_lastChoice = 0;
    int m_permissionRequests = 0;
};

} // namespace pallix
