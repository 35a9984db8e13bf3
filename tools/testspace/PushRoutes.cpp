/*
 * Plays both ends of push registration for tests: the Space's own record of a user's devices, and
 * a small gateway that hands out push device identifiers. The Space routes keep their bindings in
 * the shared JSON state, so a test can seed or read them there, while the gateway keeps its
 * devices in a hash of its own. A client registers with the gateway first, since the Space refuses
 * a binding without a push device identifier. The Space side tells users apart by the bearer token
 * of their sign-in; the gateway asks for a token just to remove a device, and it is the one that
 * device was given.
 */
#include "PushRoutes.h"

#include <QJsonArray>

namespace testspace {

namespace {

// Gives a copy, and an empty object when the user or the whole "devices" entry is absent, so
// callers need no check of their own. Changes to the copy reach the state through
// storeDeviceBindings.
QJsonObject deviceBindings(TestSpace& space, const QString& userId) {
    return space.state().value("devices").toObject().value(userId).toObject();
}

// Nested JSON objects are read out by value, so the change is put back level by level: the user's
// bindings into "devices", then "devices" into the state. Other users' bindings are carried over
// unchanged.
void storeDeviceBindings(TestSpace& space, const QString& userId, const QJsonObject& bindings) {
    QJsonObject all = space.state().value("devices").toObject();
    all.insert(userId, bindings);
    space.state().insert("devices", all);
}

} // namespace

void installDeviceRoutes(TestSpace& space) {
    TestSpace* s = &space;
    space.apiRoute("POST", "/devices", [s](const Request& request) {
        const QJsonObject user = s->userForToken(request.bearerToken());
        if (user.isEmpty()) {
            return Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
        }
        const QJsonObject body = request.jsonBody();
        const QString deviceId = body.value("device_id").toString();
        const QString pushDeviceId = body.value("push_device_id").toString();
        // toString() gives an empty text for a missing key and for a value that is no string, so
        // this one test covers absent, wrongly typed and empty identifiers.
        if (deviceId.isEmpty() || pushDeviceId.isEmpty()) {
            return Reply::error(422, QStringLiteral("validation_failed"),
                                QStringLiteral("A device is missing."));
        }
        const QString userId = user.value("id").toString();
        // The binding's own id derives from the device id: "abc" becomes "dev-abc". Optional
        // fields the client did not send are undefined here, and inserting an undefined value
        // leaves the key out.
        QJsonObject binding{{"id", QStringLiteral("dev-") + deviceId},
                            {"device_id", deviceId},
                            {"push_device_id", pushDeviceId},
                            {"platform", body.value("platform")},
                            {"enabled", true},
                            {"features", body.value("features")},
                            {"preview_key", body.value("preview_key")}};
        // A value that is no text counts as "echo" too. With "full" in the state, the binding says
        // "full" whatever level the client asked for.
        const QString mode = s->state().value("device_detail_level").toString(QStringLiteral("echo"));
        if (mode == QLatin1String("echo")) {
            binding.insert("detail_level", body.value("detail_level"));
        } else if (mode != QLatin1String("absent")) {
            binding.insert("detail_level", mode);
        }
        QJsonObject bindings = deviceBindings(*s, userId);
        // Keyed by device id, so registering the same device again replaces its binding instead of
        // adding a second one.
        bindings.insert(deviceId, binding);
        storeDeviceBindings(*s, userId, bindings);
        // Taken out after the binding was stored: the state keeps the preview key and the features
        // for tests to look at, the answer goes without them.
        binding.remove("preview_key");
        binding.remove("features");
        return Reply::json(QJsonObject{{"device", binding}});
    });
    space.apiRoute("DELETE", "/devices/*", [s](const Request& request) {
        const QJsonObject user = s->userForToken(request.bearerToken());
        if (user.isEmpty()) {
            return Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
        }
        const QString userId = user.value("id").toString();
        QJsonObject bindings = deviceBindings(*s, userId);
        const QString deviceId = request.segments.value(4);
        if (!bindings.contains(deviceId)) {
            return Reply::error(404, QStringLiteral("not_found"),
                                QStringLiteral("That device is not registered."));
        }
        bindings.remove(deviceId);
        storeDeviceBindings(*s, userId, bindings);
        return Reply::empty(204);
    });
}

PushGateway::PushGateway(QObject* parent)
    : QObject(parent) {
    // Signals pass through unfiltered, whereas requests() below keeps to the paths under "/v1/".
    connect(&m_http, &TestSpace::requestReceived, this, &PushGateway::requestReceived);
    m_http.route("POST", QStringLiteral("/v1/devices"), [this](const Request& request) {
        const QJsonObject body = request.jsonBody();
        // The fields are checked in this order and the first one that is missing, empty or no text
        // is named in the answer.
        for (const char* key : {"platform", "environment", "token", "installation_id", "account_binding",
                                "account_hint", "language", "app_target"}) {
            if (!body.value(QLatin1String(key)).isString() ||
                body.value(QLatin1String(key)).toString().isEmpty()) {
                return Reply::error(422, QStringLiteral("validation_failed"),
                                    QStringLiteral("%1 is missing.").arg(QLatin1String(key)));
            }
        }
        // Comes after the field check, so an incomplete registration from a disabled installation
        // gets 422 and not 404.
        if (disabledInstallations.contains(body.value("installation_id").toString())) {
            return Reply::error(404, QStringLiteral("push_disabled"),
                                QStringLiteral("This Space does not send push notifications."));
        }
        // One device per token and account binding: a repeated registration keeps its identifier.
        QString id;
        // At most one device can match, because a match reuses its identifier below instead of
        // adding an entry; the loop therefore needs no early exit.
        for (auto it = m_devices.constBegin(); it != m_devices.constEnd(); ++it) {
            if (it->value("token") == body.value("token") &&
                it->value("account_binding") == body.value("account_binding")) {
                id = it.key();
            }
        }
        if (id.isEmpty()) {
            id = QStringLiteral("pd-%1").arg(m_next++);
        }
        QJsonObject device = body;
        // Identifiers and registration tokens draw on the same counter. The first registration
        // gives "pd-1" and "reg-pd-1-2"; repeating it keeps "pd-1" but gives "reg-pd-1-3"; the
        // next new device is "pd-4".
        const QString registration = QStringLiteral("reg-%1-%2").arg(id).arg(m_next++);
        device.insert("registration_token", registration);
        // Replaces the entry of a repeated registration, so from here on the older registration
        // token no longer removes the device.
        m_devices.insert(id, device);
        return Reply::json(QJsonObject{{"push_device_id", id}, {"registration_token", registration}});
    });
    m_http.route("DELETE", QStringLiteral("/v1/devices/*"), [this](const Request& request) {
        const QString id = request.segments.value(2);
        const auto found = m_devices.constFind(id);
        if (found == m_devices.constEnd()) {
            return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown device."));
        }
        // The identifier was looked up first, so an unknown device answers 404 whatever token came
        // with it.
        if (request.bearerToken() != found->value("registration_token").toString()) {
            return Reply::error(401, QStringLiteral("unauthorized"),
                                QStringLiteral("Wrong registration token."));
        }
        m_devices.remove(id);
        return Reply::empty(204);
    });
}

// Leaves out requests to other paths that reached the underlying test Space engine, so tests can
// count gateway traffic alone. The order of the engine's record is kept.
QList<Request> PushGateway::requests() const {
    QList<Request> own;
    for (const Request& request : m_http.requests()) {
        if (request.path().startsWith(QLatin1String("/v1/"))) {
            own.append(request);
        }
    }
    return own;
}

} // namespace testspace
