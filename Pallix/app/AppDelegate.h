#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pallix {

// What only the system's push layer learns: the device token and raw remote notifications. The
// push provider of this platform feeds it; the app installs the notification handler at start-up.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    using RemoteNotificationHandler = std::function<QCoro::Task<void>(QVariantMap)>;

    using QObject::QObject;

    const std::optional<QByteArray>& deviceToken() const { return m_deviceToken; }

    // One slot for the whole process, filled once by the application.
    static RemoteNotificationHandler remoteNotificationHandler;

    // A token arrived: kept exactly as delivered, then announced.
    void didRegisterForRemoteNotifications(const QByteArray& token);
    // Prints one line the first time a failure is reported; changes nothing.
    void didFailToRegisterForRemoteNotifications(const QString& description);
    // Hands the payload to the handler in a task of its own; returns at once.
    void didReceiveRemoteNotification(const QVariantMap& userInfo);

signals:
    // The in-process announcement of a new device token.
    void didRegisterPushToken(const QByteArray& token);

private:
    std::optional<QByteArray> m_deviceToken;
    QSet<QString> m_reportedFailures;
};

} // namespace pallix
