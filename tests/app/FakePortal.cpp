/*
 * Plays the desktop's settings portal on the session bus: it claims the portal's service name,
 * answers Read with the current colour scheme and sends SettingChanged when setScheme replaces it.
 */
#include "FakePortal.h"

#include <QDBusMessage>

FakePortal::FakePortal(uint scheme)
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")))
    , m_scheme(scheme) {
    // The parent owns the adaptor and deletes it. registerObject exports adaptors by default,
    // which puts Read on the bus under the adaptor's interface name.
    new FakePortalAdaptor(this);
    // Stays false without a session bus or when another portal already owns the name.
    m_registered = m_bus.isConnected() &&
                   m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) &&
                   m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this);
}

FakePortal::~FakePortal() {
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

void FakePortal::setScheme(uint scheme) {
    m_scheme = scheme;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
    m_bus.send(signal);
}

QDBusVariant FakePortalAdaptor::Read(const QString& group, const QString& key) {
    if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
        // Other settings read as 0, wrapped the same way, rather than as a D-Bus error.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(0u))));
    }
    // Older portals wrap the value twice; the reader must unwrap.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(m_portal->scheme()))));
}
