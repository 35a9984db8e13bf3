// The Space's session and capability endpoints: who is signed in, token refresh, server
// information and slash commands, served from the seeded state.
#include "TestSpace.h"

#include <QJsonArray>

namespace testspace {

namespace {

// A user record as the Space sends it: the seed may leave out what tests do not care about.
QJsonObject fullUser(QJsonObject user, const QString& serverID) {
    const QString id = user.value("id").toString();
    const QJsonObject defaults{
        {"username", id},
        {"display_name", user.value("username").toString(id)},
        {"qualified_id", id + QLatin1Char('@') + serverID},
        {"server_id", serverID},
        {"is_local", true},
        {"is_bot", false},
        {"is_admin", false},
        {"is_owner", false},
        {"status", "online"},
    };
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        if (!user.contains(it.key())) {
            user.insert(it.key(), it.value());
        }
    }
    return user;
}

} // namespace

void TestSpace::installAccountRoutes() {
    apiRoute("GET", "/auth/me", [this](const Request& request) {
        const QJsonObject user = userForToken(request.bearerToken());
        if (user.isEmpty()) {
            return Reply::error(401, "invalid_token", "Your session has ended. Please sign in again.");
        }
        const QString serverID = m_state.value("server").toObject().value("server_id").toString("testspace");
        return Reply::json(fullUser(user, serverID));
    });

    // Rotates the pair of the account that holds the refresh token; a spent token is refused.
    apiRoute("POST", "/auth/refresh", [this](const Request& request) {
        const QString presented = request.jsonBody().value("refresh_token").toString();
        QJsonArray accounts = m_state.value("accounts").toArray();
        for (int i = 0; i < accounts.size(); ++i) {
            QJsonObject account = accounts[i].toObject();
            if (presented.isEmpty() || account.value("refresh_token").toString() != presented) {
                continue;
            }
            const int round = account.value("rotations").toInt() + 1;
            const QString base = account.value("user").toObject().value("id").toString();
            account.insert("rotations", round);
            account.insert("access_token", QStringLiteral("access-%1-%2").arg(base).arg(round));
            account.insert("refresh_token", QStringLiteral("refresh-%1-%2").arg(base).arg(round));
            accounts[i] = account;
            m_state.insert("accounts", accounts);
            const QString serverID = m_state.value("server").toObject().value("server_id").toString("testspace");
            return Reply::json(QJsonObject{
                {"user", fullUser(account.value("user").toObject(), serverID)},
                {"access_token", account.value("access_token")},
                {"refresh_token", account.value("refresh_token")},
                {"expires_at", "2030-01-01T00:00:00Z"},
            });
        }
        return Reply::error(401, "invalid_refresh_token", "Your saved sign-in is unavailable. Please sign in again.");
    });

    // Everything under "server" in the state goes out as it is, over the required defaults.
    apiRoute("GET", "/server", [this](const Request&) {
        const QJsonObject server = m_state.value("server").toObject();
        const QString base = baseUrl().toString();
        QJsonObject body{
            {"server_id", "testspace"},
            {"base_url", base},
            {"websocket_url", QStringLiteral("ws://127.0.0.1:%1/socket/v1/websocket").arg(m_port)},
            {"product_version", "1.0.30"},
        };
        for (auto it = server.begin(); it != server.end(); ++it) {
            body.insert(it.key(), it.value());
        }
        return Reply::json(body);
    });

    apiRoute("GET", "/commands", [this](const Request&) {
        return Reply::json(QJsonObject{{"commands", m_state.value("commands").toArray()}});
    });
}

} // namespace testspace
