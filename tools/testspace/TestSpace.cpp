/*
 * Runs a scriptable HTTP and websocket server on the loopback address, answering from one JSON
 * document, m_state. An HTTP request is recorded, offered to the scripted replies, then to the
 * routes, and ends as a 404 if neither takes it; respond() writes the answer, including
 * deliberately broken ones. An upgrade goes through acceptsSocket() and onNewWebSocket() into
 * m_connections, whose joined topics decide who receives a pushed event. Handlers and socket joins
 * read the same m_state, so load a seed before clients connect. The port in baseUrl() is known
 * only after listen().
 */
#include "TestSpace.h"

#include "CallRoutes.h"
#include "ClientRoutes.h"
#include "ContentRoutes.h"
#include "DetailsRoutes.h"
#include "HomeRoutes.h"
#include "MfaRoutes.h"
#include "PushRoutes.h"
#include "RoomRoutes.h"
#include "SecretLog.h"
#include "StoreRoutes.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>
#include <memory>
#include <mutex>

namespace testspace {

// The first header whose name matches wins, whatever its case; a missing header gives an empty
// value, the same as a header sent empty.
QByteArray Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// The scheme is compared with its case and one space, seven characters in all: "Bearer abc" gives
// "abc", while "bearer abc" gives an empty token.
QString Request::bearerToken() const {
    const QByteArray value = header("Authorization");
    if (!value.startsWith("Bearer ")) {
        return {};
    }
    return QString::fromUtf8(value.mid(7));
}

// A body that is not valid JSON, or whose root is not an object, comes back as an empty object, so
// handlers see absent fields rather than an error.
QJsonObject Request::jsonBody() const {
    return QJsonDocument::fromJson(body).object();
}

// QJsonDocument holds only an array or an object at its root. Anything that is not an array goes
// through toObject(), which gives {} for a value that is not an object.
Reply Reply::json(const QJsonValue& value, int status) {
    Reply reply;
    reply.status = status;
    reply.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return reply;
}

// Produces {"error": {"code": ..., "message": ...}}; "details" appears only when there is
// something in it, so clients must treat it as optional.
Reply Reply::error(int status, const QString& code, const QString& message, const QJsonObject& details) {
    QJsonObject error{{"code", code}, {"message", message}};
    if (!details.isEmpty()) {
        error.insert("details", details);
    }
    return json(QJsonObject{{"error", error}}, status);
}

Reply Reply::empty(int status) {
    Reply reply;
    reply.status = status;
    // respond() leaves out the Content-Type header when this is empty.
    reply.contentType.clear();
    return reply;
}

Reply Reply::raw(int status, const QByteArray& body, const QByteArray& contentType) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

Reply Reply::stalled(int status) {
    Reply reply;
    reply.status = status;
    // These bytes are never sent: they only give respond() a length of 64 to announce, after which
    // the client waits for a body that does not come.
    reply.body = QByteArray(64, ' ');
    reply.stall = true;
    return reply;
}

// Sends the body one byte per everyMs under its full Content-Length, so a client sees steady
// progress: 200 bytes at 50 ms take about ten seconds.
Reply Reply::trickled(const QByteArray& body, int everyMs) {
    Reply reply = raw(200, body, "application/json");
    reply.trickleMs = everyMs;
    return reply;
}

// The answer carries no Content-Length; the client learns where the body ends only from the
// connection closing.
Reply Reply::unannouncedBody(const QByteArray& body) {
    Reply reply = raw(200, body, "application/json");
    reply.unannounced = true;
    return reply;
}

// Maps a fault name to a ready reply; an unknown name gives nullopt, which enableFaultControl()
// turns into a 422.
std::optional<Reply> Reply::fault(const QString& kind) {
    if (kind == QLatin1String("500")) {
        return raw(500, "Internal Server Error", "text/plain");
    }
    if (kind == QLatin1String("html")) {
        // Status 200 on purpose: a client that looks at the status alone takes this page for an
        // answer.
        return raw(200, "<!DOCTYPE html><html><body><h1>Welcome</h1></body></html>", "text/html");
    }
    if (kind == QLatin1String("truncated")) {
        // The text stops inside a string, so parsing fails although status and content type look
        // right. Content-Length matches the shortened text, so the transfer itself completes.
        return raw(200, R"({"rooms":[{"id":"r-cut","kind":"chan)", "application/json");
    }
    if (kind == QLatin1String("huge")) {
        // Well-formed, but not what any request expects.
        QByteArray body(30 * 1024 * 1024, 'x');
        // With the 12 bytes put before it and the 2 after, the body is 31,457,294 bytes long.
        body.prepend("{\"padding\":\"");
        body.append("\"}");
        return raw(200, body, "application/json");
    }
    if (kind == QLatin1String("stall")) {
        return stalled();
    }
    return std::nullopt;
}

namespace {

// Null while installFilter() runs, since Qt passes the existing categories through the new filter
// before it returns the old one; hence the check in the filter.
QLoggingCategory::CategoryFilter previousFilter = nullptr;

// Qt's HTTP server dumps every request with its headers at debug level, bearer tokens included:
// a server's own log, not the client's, and it would bury a client leak in a scan of the output.
void quietServerDumps(QLoggingCategory* category) {
    if (previousFilter) {
        previousFilter(category);
    }
    // Compares the first 13 characters, so subcategories of qt.httpserver are quieted too. It
    // comes after the earlier filter so that filter cannot switch the messages back on; warnings
    // still pass.
    if (qstrncmp(category->categoryName(), "qt.httpserver", 13) == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

} // namespace

TestSpace::TestSpace(QObject* parent)
    : QAbstractHttpServer(parent) {
    static std::once_flag once;
    // Installed once per process. A second installation would hand back quietServerDumps itself as
    // the previous filter, and it would then call itself without end.
    std::call_once(once, [] { previousFilter = QLoggingCategory::installFilter(quietServerDumps); });
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &TestSpace::onNewWebSocket);
    installDefaultRoutes();
    // Comes after the defaults because route() puts newer routes first, so these win where
    // patterns overlap.
    installClientRoutes(*this);
}

// The sockets are children of this object and die in the QObject destructor, after m_connections
// is gone. Without the disconnect, a "disconnected" signal raised then would run a lambda that
// uses the destroyed map.
TestSpace::~TestSpace() {
    for (auto& connection : m_connections) {
        if (connection.socket) {
            connection.socket->disconnect(this);
        }
    }
}

// Port 0 lets the system pick a free one, and the port really bound is kept for baseUrl(). A
// result of 0 means listening failed.
quint16 TestSpace::listen(quint16 port) {
    m_port = QAbstractHttpServer::listen(QHostAddress::LocalHost, port);
    return m_port;
}

// Besides setting up TLS, a non-empty host switches baseUrl() to https under that name, which
// should be one the certificate covers.
void TestSpace::serveTls(const QSslCertificate& certificate, const QSslKey& key, const QString& host) {
    sslSetup(certificate, key);
    m_tlsHost = host;
}

QUrl TestSpace::baseUrl() const {
    if (!m_tlsHost.isEmpty()) {
        return QUrl(QStringLiteral("https://%1:%2").arg(m_tlsHost).arg(m_port));
    }
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

// Drops only the empty part before a leading slash: "/rooms/r1" gives [rooms, r1]. A trailing
// slash keeps its empty last part, so "/rooms/" has two segments and does not match "/rooms".
QStringList TestSpace::splitPattern(const QString& pattern) {
    QStringList parts = pattern.split(u'/');
    if (!parts.isEmpty() && parts.first().isEmpty()) {
        parts.removeFirst();
    }
    return parts;
}

bool TestSpace::matches(const QStringList& pattern, const QStringList& segments) {
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1String("**")) {
            return true;
        }
        if (i >= segments.size()) {
            return false;
        }
        if (pattern[i] != QLatin1String("*") && pattern[i] != segments[i]) {
            return false;
        }
    }
    return pattern.size() == segments.size();
}

void TestSpace::route(const QByteArray& method, const QString& pattern, Handler handler) {
    // Later routes win, so a test can replace a default one.
    m_routes.prepend(Route{method, splitPattern(pattern), std::move(handler)});
}

// Scripts are tried oldest first, so two with the same pattern and times 1 answer two requests in
// the order they were added. A times of 0 or less keeps the script in place until it is cleared,
// hiding later ones it overlaps.
void TestSpace::script(const QByteArray& method, const QString& pattern, Reply reply, int times) {
    m_scripts.append(Scripted{method, splitPattern(pattern), std::move(reply), times});
}

// Compares with the decoded segments, unlike routes and scripts, which match the encoded ones. An
// id with a space is written "a b" in a pattern here but "a%20b" in route() or script().
QList<Request> TestSpace::requestsTo(const QByteArray& method, const QString& pattern) const {
    const QStringList parts = splitPattern(pattern);
    QList<Request> result;
    for (const auto& request : m_requests) {
        if (request.method == method && matches(parts, request.segments)) {
            result.append(request);
        }
    }
    return result;
}

// The root must be a JSON object. On failure the current state stays as it was, and error, which
// may be null, receives the reason.
bool TestSpace::loadSeedFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    QJsonParseError parseError;
    const auto document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        if (error) {
            *error = parseError.errorString();
        }
        return false;
    }
    loadSeed(document.object());
    return true;
}

// Replaces the whole state rather than merging. The m_seedLoaded callbacks run last so that they
// find the new seed in m_state.
void TestSpace::loadSeed(const QJsonObject& seed) {
    m_state = seed;
    secretlog::noteJson(m_state.value("accounts"));
    for (const auto& prepare : m_seedLoaded) {
        prepare();
    }
}

QJsonObject TestSpace::userForToken(const QString& accessToken) const {
    // An account without an "access_token" reads as an empty string, so an empty token would
    // otherwise match it and be taken for that user.
    if (accessToken.isEmpty()) {
        return {};
    }
    for (const auto& value : m_state.value("accounts").toArray()) {
        const QJsonObject account = value.toObject();
        if (account.value("access_token").toString() == accessToken) {
            return account.value("user").toObject();
        }
    }
    return {};
}

// Order matters where patterns overlap: a group installed later is searched first.
void TestSpace::installDefaultRoutes() {
    installStoreRoutes(*this);
    installHomeRoutes(*this);
    installContentRoutes(*this);
    installDirectoryRoutes(*this);
    installDetailsRoutes(*this);
    route("GET", "/.well-known/pallix", [this](const Request&) {
        const QJsonObject server = m_state.value("server").toObject();
        // Built on each request, because the routes are installed in the constructor, before
        // listen() has set the port.
        const QString base = baseUrl().toString();
        QJsonObject body{
            {"server_id", server.value("server_id").toString(QStringLiteral("testspace"))},
            {"base_url", base},
            {"client_api_url", base + QLatin1String(apiPrefix)},
            {"websocket_url", QStringLiteral("ws://127.0.0.1:%1/socket/v1/websocket").arg(m_port)},
        };
        // Copied only when the seed has them, so a client can be tried against a server that
        // leaves them out.
        for (const char* key : {"display_name", "logo_url"}) {
            if (server.contains(key)) {
                body.insert(key, server.value(key));
            }
        }
        return Reply::json(body);
    });
    installAccountRoutes();
    installCallRoutes(*this);
    installDeviceRoutes(*this);
    installMfaRoutes(*this);
}

bool TestSpace::handleRequest(const QHttpServerRequest& httpRequest, QTcpSocket* socket) {
    // Qt 6.4 hands an upgrade to the websocket server only when the handler takes it without
    // answering; refusing drops the connection.
    if (httpRequest.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        // Upgrades return here, before the recording below, so they appear neither in m_requests
        // nor in requestReceived.
        return acceptsSocket(httpRequest.url());
    }
    // Answers leave as they are written, as a production server's do: with Nagle's algorithm on,
    // a large body written after its headers waited for the client's delayed acknowledgement of
    // them, up to 40 ms, on every connection the client keeps alive.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Request request;
    switch (httpRequest.method()) {
    case QHttpServerRequest::Method::Get:
        request.method = "GET";
        break;
    case QHttpServerRequest::Method::Post:
        request.method = "POST";
        break;
    case QHttpServerRequest::Method::Put:
        request.method = "PUT";
        break;
    case QHttpServerRequest::Method::Patch:
        request.method = "PATCH";
        break;
    case QHttpServerRequest::Method::Delete:
        request.method = "DELETE";
        break;
    case QHttpServerRequest::Method::Head:
        request.method = "HEAD";
        break;
    case QHttpServerRequest::Method::Options:
        request.method = "OPTIONS";
        break;
    default:
        request.method = "OTHER";
        break;
    }
    request.rawPath = httpRequest.url().path(QUrl::FullyEncoded).toUtf8();
    for (const QString& raw : splitPattern(QString::fromUtf8(request.rawPath))) {
        // Split first, decoded after: "a%2Fb" stays one segment and reads "a/b". The other way
        // round it would become two.
        request.segments.append(QUrl::fromPercentEncoding(raw.toUtf8()));
    }
    request.query = httpRequest.query();
    request.headers = httpRequest.headers();
    request.body = httpRequest.body();
    // Recorded before an answer is chosen, so scripted replies and 404s count in requestsTo() as
    // well.
    m_requests.append(request);
    emit requestReceived(request.method, request.path());
    if (m_logRequests) {
        std::printf("request %s %s\n", request.method.constData(), request.rawPath.constData());
        std::fflush(stdout);
    }
    // Saved once this request's handler has run, whichever way it returns.
    struct SaveAfter {
        const TestSpace* space;
        bool wanted;
        ~SaveAfter() {
            if (wanted) {
                space->saveState();
            }
        }
    } saveAfter{this, !m_stateFile.isEmpty() && request.method != "GET"};

    // Matching uses the encoded segments, so an encoded "/" inside a segment never splits it.
    const QStringList encodedSegments = splitPattern(QString::fromUtf8(request.rawPath));
    for (int i = 0; i < m_scripts.size(); ++i) {
        Scripted& scripted = m_scripts[i];
        if (scripted.method == request.method && matches(scripted.pattern, encodedSegments)) {
            // A copy, since removeAt() below destroys the entry that "scripted" refers to before
            // the reply is sent.
            const Reply reply = scripted.reply;
            // With times 2, the first match leaves 1 and the second reaches 0 and removes the
            // script. Values that start at 0 or below are not counted down.
            if (scripted.times > 0 && --scripted.times == 0) {
                m_scripts.removeAt(i);
            }
            respond(httpRequest, socket, reply);
            return true;
        }
    }
    for (const Route& route : std::as_const(m_routes)) {
        if (route.method == request.method && matches(route.pattern, encodedSegments)) {
            respond(httpRequest, socket, route.handler(request));
            return true;
        }
    }
    respond(httpRequest, socket,
            Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Not found.")));
    return true;
}

void TestSpace::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    respond(request, socket, Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Not found.")));
}

// QSaveFile writes to a temporary file and replaces the target on commit, so an interrupted save
// leaves the previous state whole. If the file cannot be opened, the save is skipped silently.
void TestSpace::saveState() const {
    QSaveFile file(m_stateFile);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    file.write(QJsonDocument(m_state).toJson(QJsonDocument::Compact));
    file.commit();
}

// Lets a client outside this process set faults over HTTP. Call it only where that is wanted, as
// the constructor does not add this route.
void TestSpace::enableFaultControl() {
    route("POST", QStringLiteral("/testspace/faults"), [this](const Request& request) {
        const QJsonObject body = request.jsonBody();
        const QString kind = body.value("kind").toString();
        // Handled before Reply::fault(), which does not know "clear" and would lead to the 422.
        if (kind == QLatin1String("clear")) {
            clearScripts();
            return Reply::empty(204);
        }
        const std::optional<Reply> fault = Reply::fault(kind);
        if (!fault) {
            return Reply::error(422, QStringLiteral("unknown_fault"), QStringLiteral("Unknown fault."));
        }
        script(body.value("method").toString().toUtf8(), body.value("pattern").toString(), *fault,
               body.value("times").toInt(-1));
        return Reply::empty(204);
    });
}

// Ordinary replies go through Qt's responder, at once or after delayMs. Stalled, trickled and
// unannounced ones are written on the socket by hand, and delayMs has no effect on them.
void TestSpace::respond(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply) {
    if (secretlog::enabled()) {
        // Tests change the accounts in place as often as through a seed.
        secretlog::noteJson(m_state.value("accounts"));
        if (reply.contentType.startsWith("application/json")) {
            const QJsonDocument document = QJsonDocument::fromJson(reply.body);
            secretlog::noteJson(document.isArray() ? QJsonValue(document.array())
                                                   : QJsonValue(document.object()));
        }
    }
    if (reply.stall || reply.trickleMs > 0 || reply.unannounced) {
        // Written on the socket itself: the responder would end the answer with its body.
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(reply.status) + " OK\r\nContent-Type: " + reply.contentType;
        for (const auto& [key, value] : reply.headers) {
            head += "\r\n" + key + ": " + value;
        }
        if (reply.unannounced) {
            head += "\r\nConnection: close";
        } else {
            // An announcedLength of 0 or more replaces the true size, so a reply can promise more
            // or fewer bytes than it holds.
            const qint64 length = reply.announcedLength >= 0 ? reply.announcedLength : reply.body.size();
            head += "\r\nContent-Length: " + QByteArray::number(length);
        }
        socket->write(head + "\r\n\r\n");
        if (reply.unannounced) {
            socket->write(reply.body);
            // Closes only after the pending bytes are written, so the client gets the whole body
            // before the end of the stream.
            socket->disconnectFromHost();
        } else if (reply.trickleMs > 0) {
            // Owned by the socket, so the trickle ends with it. A stalled reply matches neither
            // branch: only its headers have gone out and the connection stays open.
            auto* timer = new QTimer(socket);
            // The position is shared because a lambda's own copies are const. For a three-byte
            // body every 50 ms, bytes leave at 50, 100 and 150 ms, and the tick at 200 ms stops
            // the timer.
            auto at = std::make_shared<qsizetype>(0);
            QPointer<QTcpSocket> guard(socket);
            connect(timer, &QTimer::timeout, socket, [guard, timer, at, body = reply.body]() {
                if (!guard || *at >= body.size()) {
                    timer->stop();
                    return;
                }
                guard->write(body.mid((*at)++, 1));
            });
            timer->start(reply.trickleMs);
        }
        return;
    }
    // The responder can be moved but not copied; holding it in a shared_ptr makes the send lambda
    // copyable, so the delayed path can capture it. The reply is captured by value because the
    // caller's may be gone by then.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    auto send = [responder, reply]() {
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        if (!reply.contentType.isEmpty()) {
            responder->writeHeader("Content-Type", reply.contentType);
        }
        for (const auto& [key, value] : reply.headers) {
            responder->writeHeader(key, value);
        }
        responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder->writeBody(reply.body);
    };
    if (reply.delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [guard, send]() {
            // The client may have hung up during the delay; writing is skipped if the socket is
            // deleted or no longer connected.
            if (guard && guard->state() == QAbstractSocket::ConnectedState) {
                send();
            }
        });
    } else {
        send();
    }
}

// A socket in its closing handshake is still in m_connections but is not counted here.
int TestSpace::openSocketCount() const {
    int count = 0;
    for (const auto& connection : m_connections) {
        if (connection.socket && connection.socket->state() == QAbstractSocket::ConnectedState) {
            ++count;
        }
    }
    return count;
}

// Requires the exact path, "vsn" 2.0.0 and an accepted token. Without m_socketTokenCheck any token
// that is not empty will do.
bool TestSpace::acceptsSocket(const QUrl& url) const {
    const QUrlQuery query(url);
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const bool tokenOk = m_socketTokenCheck ? m_socketTokenCheck(token) : !token.isEmpty();
    return url.path() == QLatin1String("/socket/v1/websocket") &&
           query.queryItemValue(QStringLiteral("vsn")) == QLatin1String("2.0.0") && tokenOk;
}

void TestSpace::onNewWebSocket() {
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> owned = nextPendingWebSocketConnection();
        QWebSocket* socket = owned.release();
        // Ownership passes from the unique_ptr to this object, so the socket outlives the loop; it
        // is deleted through deleteLater() or with the server.
        socket->setParent(this);
        // Asked a second time, after handleRequest(), so m_socketTokenCheck can run twice for one
        // connection and should give the same answer. A socket refused here gets no id and no
        // signals.
        if (!acceptsSocket(socket->requestUrl())) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        const int id = m_nextConnection++;
        // Registered before the message signals are connected, because onSocketMessage() drops a
        // frame whose id it cannot find.
        m_connections.insert(id, Connection{id, socket, {}});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, id](const QString& text) { onSocketMessage(id, text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, id](const QByteArray& data) { onSocketMessage(id, data); });
        connect(socket, &QWebSocket::disconnected, this, [this, id, socket]() {
            // Removed before socketClosed, so a slot that asks for the count or the token finds
            // the connection gone. The socket is emitting this signal, hence deleteLater() rather
            // than delete.
            m_connections.remove(id);
            socket->deleteLater();
            emit socketClosed(id);
        });
        emit socketOpened(id);
    }
}

void TestSpace::sendFrame(QWebSocket* socket, const QJsonValue& joinRef, const QJsonValue& ref,
                          const QString& topic, const QString& event, const QJsonObject& payload) {
    // The position gives each element its meaning, in the same order onSocketMessage() reads them.
    // Pushes that answer no request carry null for both references.
    const QJsonArray frame{joinRef, ref, topic, event, payload};
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

// Records the frame, then lets the first taker have it: heartbeat, topic handlers, join, leave,
// typing. Other events get no answer.
void TestSpace::onSocketMessage(int connectionId, const QByteArray& message) {
    auto it = m_connections.find(connectionId);
    if (it == m_connections.end() || !it->socket) {
        return;
    }
    const QJsonArray array = QJsonDocument::fromJson(message).array();
    // Text that is not a five-element array is dropped without being recorded or signalled.
    if (array.size() != 5) {
        return;
    }
    Frame frame{array[0],    array[1], array[2].toString(), array[3].toString(), array[4].toObject(),
                connectionId};
    m_frames.append(frame);
    emit frameReceived(frame);

    QWebSocket* socket = it->socket;
    // Echoes the frame's two references and its topic, by which the client pairs the answer with
    // its request.
    auto reply = [&](const QString& status, const QJsonObject& response) {
        sendFrame(socket, frame.joinRef, frame.ref, frame.topic, QStringLiteral("phx_reply"),
                  QJsonObject{{"status", status}, {"response", response}});
    };

    if (frame.topic == QLatin1String("phoenix") && frame.event == QLatin1String("heartbeat")) {
        // When switched off, the heartbeat is still recorded but stays unanswered, as from a
        // server that has gone silent.
        if (m_answerHeartbeats) {
            reply(QStringLiteral("ok"), {});
        }
        return;
    }
    for (const auto& [prefix, handler] : std::as_const(m_topicHandlers)) {
        // A handler that returns false passes the frame on, to later handlers and then to the
        // default join, leave and typing below.
        if (frame.topic.startsWith(prefix) && handler(connectionId, frame)) {
            return;
        }
    }
    if (frame.event == QLatin1String("phx_join")) {
        if (!m_answerJoins) {
            return;
        }
        if (frame.topic.startsWith(QLatin1String("user:"))) {
            if (m_userJoinStatus != QLatin1String("ok")) {
                reply(m_userJoinStatus, QJsonObject{{"reason", "refused"}});
                return;
            }
            const qint64 since = frame.payload.value("since").toInteger();
            const QString userId = frame.topic.mid(5);
            qint64 missed = 0;
            for (const auto& event : m_state.value("events").toObject().value(userId).toArray()) {
                // Strictly greater, as "since" is the last cursor the client has: with events at
                // 3, 5 and 8 and since 5, missed is 1. A join without "since" counts from 0.
                if (event.toObject().value("cursor").toInteger() > since) {
                    ++missed;
                }
            }
            // Only an accepted join adds the topic, and pushEvent() sends to nobody without it.
            it->topics.insert(frame.topic);
            reply(QStringLiteral("ok"), QJsonObject{{"missed", missed}});
            return;
        }
        it->topics.insert(frame.topic);
        reply(QStringLiteral("ok"), {});
        return;
    }
    if (frame.event == QLatin1String("phx_leave")) {
        it->topics.remove(frame.topic);
        reply(QStringLiteral("ok"), {});
        return;
    }
    if (frame.event == QLatin1String("typing") && frame.topic.startsWith(QLatin1String("room:"))) {
        // Other members of the room see the notice; the sender does not.
        const QJsonObject event{
            {"type", frame.payload.value("typing").toBool() ? "typing.started" : "typing.stopped"},
            {"room_id", frame.topic.mid(5)},
            {"payload", QJsonObject{{"room_id", frame.topic.mid(5)}}},
        };
        for (auto& other : m_connections) {
            // Receivers must have joined the room's topic. Exclusion is by connection, so a second
            // connection of the same user does get the notice.
            if (other.id != connectionId && other.socket && other.topics.contains(frame.topic)) {
                sendFrame(other.socket, QJsonValue::Null, QJsonValue::Null, frame.topic,
                          QStringLiteral("event"), event);
            }
        }
    }
}

// Reaches only connections that have joined the topic; for the others the event is lost unless it
// was also stored, as appendUserEvent() does.
void TestSpace::pushEvent(const QString& topic, const QJsonObject& payload) {
    for (auto& connection : m_connections) {
        if (connection.socket && connection.topics.contains(topic)) {
            sendFrame(connection.socket, QJsonValue::Null, QJsonValue::Null, topic, QStringLiteral("event"),
                      payload);
        }
    }
}

// Does not check that the topic was joined, so a test can send late or unexpected frames. False
// means the connection is gone.
bool TestSpace::sendToConnection(int connection, const QJsonValue& joinRef, const QJsonValue& ref,
                                 const QString& topic, const QString& event, const QJsonObject& payload) {
    const auto it = m_connections.constFind(connection);
    if (it == m_connections.constEnd() || !it->socket) {
        return false;
    }
    sendFrame(it->socket, joinRef, ref, topic, event, payload);
    return true;
}

// Reads the token the socket was opened with, from its request URL; it does not follow later
// changes to the accounts.
QString TestSpace::connectionToken(int connection) const {
    const auto it = m_connections.constFind(connection);
    if (it == m_connections.constEnd() || !it->socket) {
        return {};
    }
    return QUrlQuery(it->socket->requestUrl()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
}

void TestSpace::dropConnection(int connection) {
    const auto it = m_connections.constFind(connection);
    if (it != m_connections.constEnd() && it->socket) {
        // Cuts the connection without a closing handshake, like a lost network; closeAllSockets()
        // is the orderly counterpart.
        it->socket->abort();
    }
}

// Sends the text as it is to connected clients, whatever they joined and without the frame array,
// so malformed input can be tried.
void TestSpace::pushRaw(const QByteArray& text) {
    for (auto& connection : m_connections) {
        if (connection.socket) {
            connection.socket->sendTextMessage(QString::fromUtf8(text));
        }
    }
}

// The cursor is one count shared by the users: if it stands at 7, this event gets 8, whoever it is
// for, so a single user's list can have gaps. A "cursor" already in the event is overwritten.
qint64 TestSpace::appendUserEvent(const QString& userId, QJsonObject event) {
    const qint64 cursor = m_state.value("cursor").toInteger() + 1;
    m_state.insert("cursor", cursor);
    event.insert("cursor", cursor);
    QJsonObject events = m_state.value("events").toObject();
    QJsonArray list = events.value(userId).toArray();
    list.append(event);
    // Qt's JSON values are copies, so the changed list has to be put back into "events" and that
    // into m_state, or the event would be lost.
    events.insert(userId, list);
    m_state.insert("events", events);
    // Stored first, then pushed: a user who is not connected now finds it counted in "missed" at
    // the next join.
    pushEvent(QStringLiteral("user:") + userId, event);
    return cursor;
}

// Closes with the "going away" code, so clients see a server shutting down in order. The entries
// leave m_connections through the "disconnected" handler, not here.
void TestSpace::closeAllSockets() {
    for (auto& connection : m_connections) {
        if (connection.socket) {
            connection.socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        }
    }
}

} // namespace testspace
