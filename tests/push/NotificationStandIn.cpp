#include "NotificationStandIn.h"

#include <QCoreApplication>
#include <QDBusMessage>

namespace {

const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// The process id keeps parallel test runs apart and the counter separates instances within one
// run, as in p4242.n1 and p4242.n2. The letters matter, because a part of a bus name may not begin
// with a digit.
QString uniqueSuffix() {
    static int counter = 0;
    return QStringLiteral("p%1.n%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

} // namespace

// Each member is built from the one before it, so the class must declare them in this order.
NotificationStandIn::NotificationStandIn()
    : m_service(QStringLiteral("pallix.test.Notifications.") + uniqueSuffix())
    , m_connectionName(QStringLiteral("notification-stand-in-") + m_service)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)) {
    new NotificationStandInAdaptor(this);
    // The name is claimed last, once the object can answer; any failed step leaves m_registered
    // false.
    m_registered =
        m_bus.isConnected() && m_bus.registerObject(path, this) && m_bus.registerService(m_service);
}

NotificationStandIn::~NotificationStandIn() {
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(path);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QString NotificationStandIn::unownedService() {
    return QStringLiteral("pallix.test.NoNotifications.") + uniqueSuffix();
}

uint NotificationStandIn::notify(const Shown& notification) {
    Shown entry = notification;
    // The id passed in is overwritten, so the 0 from the adaptor is only a placeholder.
    entry.id = m_next++;
    shown.append(entry);
    return entry.id;
}

void NotificationStandIn::closeNotification(uint id) {
    closed.append(id);
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("NotificationClosed"));
    // Reason 3 means closed by a CloseNotification call. The uint matters, as the signal carries
    // unsigned values.
    signal << id << uint(3);
    m_bus.send(signal);
}

void NotificationStandIn::invoke(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked"));
    signal << id << action;
    m_bus.send(signal);
}

// The id of a notification to replace is ignored, so each call adds a new entry.
uint NotificationStandInAdaptor::Notify(const QString&, uint, const QString&, const QString& summary,
                                        const QString& body, const QStringList& actions,
                                        const QVariantMap& hints, int timeout) {
    return m_service->notify(NotificationStandIn::Shown{0, summary, body, actions, hints, timeout});
}

void NotificationStandInAdaptor::CloseNotification(uint id) {
    m_service->closeNotification(id);
}

QStringList NotificationStandInAdaptor::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
}

QString NotificationStandInAdaptor::GetServerInformation(QString& vendor, QString& version,
                                                         QString& specVersion) {
    ++m_service->probes;
    vendor = QStringLiteral("Pallix tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("stand-in");
}
