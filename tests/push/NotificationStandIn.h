#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The desktop's notification service, served under a name of its own on the test session's bus so
// that parallel tests never meet; the code under test reaches it over the bus like the real one.
class NotificationStandIn : public QObject {
    Q_OBJECT
public:
    struct Shown {
        uint id = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = -1;
    };

    NotificationStandIn();
    ~NotificationStandIn() override;

    bool registered() const { return m_registered; }
    QString service() const { return m_service; }
    // A service name that nobody owns, for a desktop without notifications.
    static QString unownedService();

    QList<Shown> shown;
    QList<uint> closed;
    int probes = 0;

    // What the user does: picks an action (or "default", a click) of a shown notification.
    void invoke(uint id, const QString& action);

    uint notify(const Shown& notification);
    void closeNotification(uint id);

private:
    QString m_service;
    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_registered = false;
    uint m_next = 1;
};

class NotificationStandInAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationStandInAdaptor(NotificationStandIn* service)
        : QDBusAbstractAdaptor(service)
        , m_service(service) {}

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    NotificationStandIn* m_service;
};
