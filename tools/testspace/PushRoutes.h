#pragma once

#include "TestSpace.h"

#include <QJsonObject>
#include <QSet>

namespace testspace {

// The Space's device bindings of push notifications, kept in the state under "devices":
// {user id: {device id: binding}}. POST "/devices" stores one and answers {"device": binding};
// DELETE "/devices/{device id}" removes it (204, or 404 when there is none).
// "device_detail_level": "echo" (default) answers with the level asked for, "absent" leaves it
// out (a Space without notification details), any other text answers with that level.
void installDeviceRoutes(TestSpace& space);

// A push gateway on loopback for tests: POST "/v1/devices" registers a device token and answers
// {"push_device_id", "registration_token"}; DELETE "/v1/devices/{id}" removes a device when the
// bearer token is its registration token (204), else 401, or 404 for an unknown device.
// Installations in disabledInstallations answer 404 ("push_disabled"). Any reply can be scripted,
// as on the test Space; every request is recorded.
class PushGateway : public QObject {
    Q_OBJECT
public:
    explicit PushGateway(QObject* parent = nullptr);

    quint16 listen(quint16 port = 0) { return m_http.listen(port); }
    QUrl baseUrl() const { return m_http.baseUrl(); }

    void script(const QByteArray& method, const QString& pattern, Reply reply, int times = 1) {
        m_http.script(method, pattern, std::move(reply), times);
    }
    QList<Request> requests() const;
    QList<Request> requestsTo(const QByteArray& method, const QString& pattern) const {
        return m_http.requestsTo(method, pattern);
    }
    void clearRequests() { m_http.clearRequests(); }

    // Registered devices by push device identifier: the registration's body plus its token.
    const QHash<QString, QJsonObject>& devices() const { return m_devices; }
    QSet<QString> disabledInstallations;

signals:
    void requestReceived(const QByteArray& method, const QString& path);

private:
    // The HTTP engine of the test Space; only the gateway's own paths are asked of it.
    TestSpace m_http;
    QHash<QString, QJsonObject> m_devices;
    int m_next = 1;
};

} // namespace testspace
