#include "app/Services.h"

#include <QSet>

namespace pallix {

void PushService::setPendingDestination(std::optional<PushDestination> destination) {
    if (destination != m_pending) {
        m_pending = std::move(destination);
        emit pendingDestinationChanged();
    }
}

void PushService::didRegisterDeviceToken(const QByteArray& token) {
    deviceTokenHex = hexString(token).join(QString());
}

QCoro::Task<void> PushService::removeDeliveredNotifications(QString callID) {
    Q_UNUSED(callID);
    co_return;
}

QCoro::Task<void> PushService::syncDeliveredNotifications(std::optional<QString> accountHint,
                                                          QSet<QString> unreadRoomIDs, qint64 badgeCount) {
    Q_UNUSED(accountHint);
    Q_UNUSED(unreadRoomIDs);
    Q_UNUSED(badgeCount);
    co_return;
}

QCoro::Task<void> PushService::clearDeliveredNotifications() {
    co_return;
}

QStringList PushService::hexString(const QByteArray& token) {
    QStringList pieces;
    for (const char byte : token) {
        pieces.append(QString::asprintf("%02x", unsigned(static_cast<unsigned char>(byte))));
    }
    return pieces;
}

} // namespace pallix
