#pragma once

#include "meetings/CallManager.h"
#include "model/PushDestination.h"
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
    virtual QCoro::Task<void> syncDeliveredNotifications(std::optional<QString> accountHint,
                                                         QSet<QString> unreadRoomIDs, qint64 badgeCount);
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
