/*
 * Takes token, failure and payload reports from the push provider and passes them on: tokens by
 * signal, payloads through the process-wide handler.
 */
#include "app/AppDelegate.h"

#include "support/Async.h"

#include <QTimer>

#include <cstdio>

namespace pallix {

AppDelegate::RemoteNotificationHandler AppDelegate::remoteNotificationHandler;

void AppDelegate::didRegisterForRemoteNotifications(const QByteArray& token) {
    // Stored before the signal, so a slot that reads deviceToken() already sees the new token.
    m_deviceToken = token;
    emit didRegisterPushToken(token);
}

void AppDelegate::didFailToRegisterForRemoteNotifications(const QString& description) {
    // Every activation asks again; a desktop without remote push answers the same each time.
    if (m_reportedFailures.contains(description)) {
        return;
    }
    m_reportedFailures.insert(description);
    std::printf("Push registration failed: %s\n", qPrintable(description));
    std::fflush(stdout);
}

void AppDelegate::didReceiveRemoteNotification(const QVariantMap& userInfo) {
    // Runs from the event loop and looks the handler up only then, so one cleared in the meantime
    // is skipped. Destroying this object drops the pending call.
    QTimer::singleShot(0, this, [userInfo]() {
        if (!remoteNotificationHandler) {
            return;
        }
        detach(remoteNotificationHandler(userInfo), "remote notification");
    });
}

} // namespace pallix
