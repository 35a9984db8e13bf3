#pragma once

#include "accounts/AccountStore.h"
#include "accounts/StoredAccount.h"
#include "model/Device.h"
#include "model/PushDestination.h"
#include "push/DesktopNotifications.h"
#include "push/PushProvider.h"
#include "store/StoreLinks.h"
#include "support/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pallix {

class PallixClient;

// The user's answer about notifications as last learnt. Here "authorized" means the desktop's
// notification service is on the session bus.
enum class PushAuthorization { notDetermined, denied, authorized, provisional, ephemeral };

enum class PushRegistrationKind { notifications, voip };
QString kindName(PushRegistrationKind kind);

// One action of a notification category.
struct NotificationAction {
    QString identifier;
    QString title;
    int options = 0; // authentication required 1, destructive 2, foreground 4
};

struct NotificationCategory {
    QString identifier;
    QList<NotificationAction> actions;
};

// The one object of the process that deals with remote notifications: permission, the device
// token, gateway registration and the Space's device binding of every signed-in account, the
// notification preview key, and showing and routing notifications on the desktop.
class PushService : public StorePushService {
    Q_OBJECT
public:
    // Presentation options while the app is in front (badge 1, sound 2, list 8, banner 16).
    enum Presentation { badge = 1, sound = 2, list = 8, banner = 16 };

    static constexpr qint64 attemptSpacingSeconds = 60;
    static constexpr qint64 reuseSeconds = 86400;
    static constexpr qint64 otherStatusBackoffSeconds = 3600;
    static constexpr qint64 gatewayTimeoutMs = 15'000;
    static constexpr qint64 removalTimeoutMs = 10'000;
    static constexpr const char* detailUnavailable =
        "Allow notifications and connect this device before changing preview details.";

    explicit PushService(AccountStore* accounts, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~PushService() override;

    static QUrl defaultGatewayURL();

    // ---- Observed state: setters notify only on a change ----
    PushAuthorization authorization() const { return m_authorization; }
    void setAuthorization(PushAuthorization value);
    const std::optional<PushDestination>& pendingDestination() const { return m_pending; }
    void setPendingDestination(std::optional<PushDestination> destination);
    const QSet<QString>& bindingAccounts() const { return m_bindingAccounts; }
    const QHash<QString, QDateTime>& lastAttempt() const { return m_lastAttempt; }
    const QHash<QString, QDateTime>& retryNotBefore() const { return m_retryNotBefore; }
    const QSet<QString>& pushDisabledInstallations() const { return m_pushDisabledInstallations; }
    const std::optional<QString>& deviceTokenHex() const { return m_deviceTokenHex; }
    void setDeviceTokenHex(std::optional<QString> hex);
    const QUrl& gatewayURL() const { return m_gatewayURL; }
    void setGatewayURL(QUrl url);

    // Installed by the app shell; plain values.
    std::function<bool(PushDestination)> shouldPresentInForeground;
    std::function<QCoro::Task<bool>(PushDestination)> onCallAction;

    // ---- Platform links ----
    void setProvider(PushProvider* provider);
    PushProvider* provider() const { return m_provider; }
    void setNotifications(DesktopNotifications* notifications);
    DesktopNotifications* notifications() const { return m_notifications; }
    // Whether the app is in front; by default the application state decides.
    std::function<bool()> isApplicationActive;
    Clock& clock() const { return *m_clock; }
    AccountStore* accounts() const { return m_accounts; }

    // ---- Permission and registration ----
    QCoro::Task<void> requestAuthorization() override;
    QCoro::Task<void> refreshAuthorization();
    static QStringList hexString(const QByteArray& token);
    void didRegisterDeviceToken(const QByteArray& token);
    QCoro::Task<void> registerAll(QString token);
    QCoro::Task<void> registerWithGateway(QString token, StoredAccount account);
    static QString tokenDigest(const QString& text);
    static double retryAfterSeconds(const QList<QPair<QByteArray, QByteArray>>& headers,
                                    const QByteArray& body);
    void endRegistration(const QString& key);
    static QString attemptKey(const QString& accountID, PushRegistrationKind kind);

    // ---- Device binding and removal ----
    static QCoro::Task<DeviceBindingResponse> bindDevice(PallixClient* client, QString deviceID,
                                                         QString pushDeviceID, QString detailLevel,
                                                         QString previewKey);
    QCoro::Task<void> unregister(ActiveAccount account) override;
    QCoro::Task<void> unregisterAccount(StoredAccount account);
    QCoro::Task<void> unregisterFromGateway(StoredAccount account, PushRegistrationKind kind);

    // ---- Notification detail level ----
    QCoro::Task<void> setDetailLevel(QString level);
    // The level notifications of this account are built at: with a push device, "informational"
    // when its preview binding is enabled; without one, this device's own setting (in settings).
    static QString detailLevel(const StoredAccount& account, QSettings* settings);

    // ---- Categories, presentation and routing ----
    static const QList<NotificationCategory>& notificationCategories();
    void installNotificationCategories();
    const QList<NotificationCategory>& installedCategories() const { return m_categories; }
    // What a payload gets while the app is in front.
    int presentationOptions(const QVariantMap& userInfo) const;
    // A payload arrived from the provider: shown, or not, by the foreground rule.
    void receive(const QVariantMap& userInfo);
    // The user clicked a notification (action "default") or picked one of its actions.
    QCoro::Task<void> didReceive(QVariantMap userInfo, QString actionIdentifier);
    static std::optional<QString> callActionFor(const QString& actionIdentifier);
    QCoro::Task<void> syncDeliveredNotifications(std::optional<QString> accountHint,
                                                 QSet<QString> unreadRoomIDs, qint64 badgeCount);
    QCoro::Task<void> removeDeliveredNotifications(QString callID);
    QCoro::Task<void> clearDeliveredNotifications();
    // Shown notifications by the service's identifier, with the payload each came from.
    const QMap<uint, QVariantMap>& deliveredNotifications() const { return m_delivered; }
    qint64 badgeCount() const { return m_badgeCount; }

signals:
    void authorizationChanged();
    void pendingDestinationChanged();
    void bindingAccountsChanged();
    void lastAttemptChanged();
    void retryNotBeforeChanged();
    void pushDisabledInstallationsChanged();
    void deviceTokenHexChanged();
    void gatewayURLChanged();
    void deliveredNotificationsChanged();
    void badgeCountChanged();
    // A notification or a foreground action was picked: the window comes to the front.
    void activationRequested();

private:
    // Closes these delivered notifications and forgets them.
    void removeDelivered(const QList<uint>& ids);
    // In-place changes of the bookkeeping; each notifies, changed or not.
    bool insertBindingAccount(const QString& key);
    void setLastAttempt(const QString& key, const QDateTime& time);
    void setRetryNotBefore(const QString& key, const QDateTime& time);
    void removeAttemptTimes(const QString& key);
    void disableInstallation(const QString& serverID);

    QCoro::Task<QNetworkReply*> sendToGateway(QNetworkRequest request, QByteArray method, QByteArray body,
                                              qint64 timeoutMs);
    void show(const QVariantMap& userInfo, int options);
    void onActionInvoked(uint id, const QString& action);
    void forget(uint id);

    QPointer<AccountStore> m_accounts;
    Clock* m_clock;
    QNetworkAccessManager m_network;
    QPointer<PushProvider> m_provider;
    QPointer<DesktopNotifications> m_notifications;
    std::unique_ptr<DesktopNotifications> m_ownNotifications;

    PushAuthorization m_authorization = PushAuthorization::notDetermined;
    std::optional<PushDestination> m_pending;
    QSet<QString> m_bindingAccounts;
    QHash<QString, QDateTime> m_lastAttempt;
    QHash<QString, QDateTime> m_retryNotBefore;
    QSet<QString> m_pushDisabledInstallations;
    std::optional<QString> m_deviceTokenHex;
    QUrl m_gatewayURL;

    QList<NotificationCategory> m_categories;
    QMap<uint, QVariantMap> m_delivered;
    qint64 m_badgeCount = 0;
};

} // namespace pallix
