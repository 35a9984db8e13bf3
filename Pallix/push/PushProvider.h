#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace pallix {

// Where remote notifications come from on this platform. A provider hands out a device token (or
// fails to) and delivers payloads shaped like the gateway's; every payload then takes the one
// presentation path of the push service.
class PushProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The gateway's name for this kind of delivery ("platform" of a registration).
    virtual QString platform() const = 0;
    // Asks for a device token; answers with deviceTokenReceived or registrationFailed.
    virtual void registerForRemoteNotifications() = 0;

signals:
    void deviceTokenReceived(const QByteArray& token);
    void registrationFailed(const QString& description);
    void payloadReceived(const QVariantMap& userInfo);
};

// For tests and the demo: a fixed token of its own and payloads delivered in-process.
class LoopbackPushProvider : public PushProvider {
    Q_OBJECT
public:
    explicit LoopbackPushProvider(QByteArray token = {}, QObject* parent = nullptr);

    QString platform() const override { return QStringLiteral("loopback"); }
    void registerForRemoteNotifications() override;
    // Delivers a payload as the gateway would.
    void deliver(const QVariantMap& userInfo) { emit payloadReceived(userInfo); }
    const QByteArray& token() const { return m_token; }
    int registrations() const { return m_registrations; }

private:
    QByteArray m_token;
    int m_registrations = 0;
};

} // namespace pallix
