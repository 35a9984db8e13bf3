// The Space's capability endpoints: server information and slash commands, served from the seeded
// state ("server" and "commands").
#include "TestSpace.h"

#include <QJsonArray>

namespace testspace {

void TestSpace::installAccountRoutes() {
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
