#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

// The desktop's settings portal as far as the appearance goes, served on a connection of its own
// so the code under test reaches it over the bus like a real portal.
class FakePortal : public QObject {
    Q_OBJECT
public:
    explicit FakePortal(uint scheme);
    ~FakePortal() override;

    bool registered() const { return m_registered; }
    uint scheme() const { return m_scheme; }
    // Changes the value and announces it as the portal does.
    void setScheme(uint scheme);

private:
    QDBusConnection m_bus;
    uint m_scheme;
    bool m_registered = false;
};

class FakePortalAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortalAdaptor(FakePortal* portal)
        : QDBusAbstractAdaptor(portal)
        , m_portal(portal) {}

public slots:
    QDBusVariant Read(const QString& group, const QString& key);

private:
    FakePortal* m_portal;
};
