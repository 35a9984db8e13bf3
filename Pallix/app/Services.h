#pragma once

#include "accounts/CallManagerInterface.h"
#include "model/SyncEvent.h"
#include "store/StoreLinks.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pallix {

class AccountStore;

// Where a tapped notification leads.
struct PushDestination {
    std::optional<QString> accountHint;
    std::optional<QString> roomID;
    std::optional<QString> messageID;
    std::optional<QString> callID;
    std::optional<QString> callAction;

    friend bool operator==(const PushDestination&, const PushDestination&) = default;
};

// The meeting controller as the app shell reaches it. It does nothing until the meetings code
// replaces it; its notice and calls stay empty, so the call overlay never takes clicks.
class CallManager : public StoreCallManager {
    Q_OBJECT
    Q_PROPERTY(bool hasCallUI READ hasCallUI NOTIFY callStateChanged)
public:
    using StoreCallManager::StoreCallManager;

    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts) { m_accounts = accounts; }
    std::function<std::optional<QString>(QString)> roomName;

    // Whether an incoming, active or ongoing call or a notice is shown.
    virtual bool hasCallUI() const { return false; }
    virtual QCoro::Task<void> perform(QString roomID, QString callID, std::optional<QString> action);
    virtual QCoro::Task<bool> handleNotificationAction(PushDestination destination);
    virtual void ringEnded(QString callID, std::optional<QString> accountHint, std::optional<QString> reason);

    // What the account store needs: whether the active Space supports calls.
    CallManagerInterface* accountLink() { return &m_accountLink; }

signals:
    void callStateChanged();

private:
    AccountStore* m_accounts = nullptr;
    CallManagerInterface m_accountLink;
};

// The notification service as the app shell reaches it. Registration and presentation come with
// the push subsystem; until then it asks for nothing and shows nothing.
class PushService : public StorePushService {
    Q_OBJECT
public:
    using StorePushService::StorePushService;

    std::optional<QUrl> gatewayURL;
    std::optional<QString> deviceTokenHex;
    std::function<QCoro::Task<bool>(PushDestination)> onCallAction;
    std::function<bool(PushDestination)> shouldPresentInForeground;

    const std::optional<PushDestination>& pendingDestination() const { return m_pending; }
    void setPendingDestination(std::optional<PushDestination> destination);

    virtual void installNotificationCategories() {}
    virtual void didRegisterDeviceToken(const QByteArray& token);
    virtual QCoro::Task<void> removeDeliveredNotifications(QString callID);
    virtual QCoro::Task<void> syncDeliveredNotifications(std::optional<QString> accountHint, QSet<QString> unreadRoomIDs,
                                                         qint64 badgeCount);
    virtual QCoro::Task<void> clearDeliveredNotifications();

    // Lowercase two-digit hexadecimal, one piece per byte.
    static QStringList hexString(const QByteArray& token);

signals:
    void pendingDestinationChanged();

private:
    std::optional<PushDestination> m_pending;
};

// The forced two-factor enrolment screen comes with the settings subsystem; until then the root
// view shows a placeholder in its place.

} // namespace pallix
