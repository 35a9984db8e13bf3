/*
 * Sends notifications to the desktop's notification service over D-Bus and passes the service's
 * signals on as Qt signals. The constructor subscribes to the two service signals, and outgoing
 * calls are built by message() and sent asynchronously. The identifier that show() hands to its
 * callback is the one close() takes and the one that arrives with the signals. Without a bus
 * connection probe() and show() still report failure through their callbacks, while close() does
 * nothing.
 */
#include "push/DesktopNotifications.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace pallix {

namespace {

const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString appName = QStringLiteral("Pallix");
const QString appIcon = QStringLiteral("pallix.ferno.app.Pallix");

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(service)) {
    if (!m_bus.isConnected()) {
        return;
    }
    m_bus.connect(m_service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(m_service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

QDBusMessage DesktopNotifications::message(const QString& method) const {
    return QDBusMessage::createMethodCall(m_service, path, interface, method);
}

void DesktopNotifications::probe(QObject* context, std::function<void(bool)> done, int timeoutMs) {
    if (!m_bus.isConnected()) {
        // Queued so that the callback does not run before probe() has returned, just as with a
        // real reply.
        QMetaObject::invokeMethod(
            context, [done]() { done(false); }, Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(message(QStringLiteral("GetServerInformation")), timeoutMs), this);
    // With context as the receiver, the callback is not run once that object has been destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done]() {
        watcher->deleteLater();
        done(!watcher->isError());
    });
}

void DesktopNotifications::show(const DesktopNotification& notification, QObject* context,
                                std::function<void(uint)> done) {
    if (!m_bus.isConnected()) {
        QMetaObject::invokeMethod(
            context, [done]() { done(0); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = message(QStringLiteral("Notify"));
    // The zero stands in the place of the notification to replace, so the service creates a new
    // one.
    call << appName << uint(0) << appIcon << notification.summary << notification.body << notification.actions
         << notification.hints << notification.expireTimeoutMs;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done]() {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // The service does not give out 0 as an identifier, so it can stand for failure here.
        done(reply.isError() ? 0u : reply.value());
    });
}

void DesktopNotifications::close(uint id) {
    if (!m_bus.isConnected() || id == 0) {
        return;
    }
    QDBusMessage call = message(QStringLiteral("CloseNotification"));
    call << id;
    // Nothing to learn from the answer.
    m_bus.asyncCall(call);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action) {
    emit actionInvoked(id, action);
}

void DesktopNotifications::onNotificationClosed(uint id, uint reason) {
    emit notificationClosed(id, reason);
}

} // namespace pallix
