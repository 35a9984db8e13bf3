#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace pallix {

// One notification as the desktop's notification service shows it.
struct DesktopNotification {
    QString summary;
    QString body;
    QStringList actions; // identifier, title, identifier, title, ...; "default" is a click
    QVariantMap hints;
    int expireTimeoutMs = -1;
};

// org.freedesktop.Notifications over asynchronous calls only: nothing here ever waits for the
// service, and a missing service only makes the calls fail.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr const char* defaultService = "org.freedesktop.Notifications";

    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QString service = QString::fromLatin1(defaultService),
                                  QObject* parent = nullptr);

    // Answers true when the service is on the bus and answers; within timeoutMs.
    void probe(QObject* context, std::function<void(bool)> done, int timeoutMs = 5000);
    // Shows the notification; done gets its identifier, or 0 when the service did not take it.
    void show(const DesktopNotification& notification, QObject* context, std::function<void(uint)> done);
    void close(uint id);

signals:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusMessage message(const QString& method) const;

    QDBusConnection m_bus;
    QString m_service;
};

} // namespace pallix
