#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QWebSocket;

namespace testspace {

// One request as it reached the Space.
struct Request {
    QByteArray method;
    QByteArray rawPath;   // as sent, percent-encoding kept
    QStringList segments; // the path split on "/" and decoded one segment at a time
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    QString bearerToken() const; // empty without "Authorization: Bearer ..."
    QJsonObject jsonBody() const;
    QString path() const { return QString::fromUtf8(rawPath); }
};

// A reply; build it with the static helpers.
struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;             // real time on the server side
    bool stall = false;          // the status line and headers, then never the body
    qint64 announcedLength = -1; // with stall: the Content-Length sent instead of the body's size
    int trickleMs = 0;           // the body one byte at a time, this many ms apart (real time)
    bool unannounced = false;    // no Content-Length: the body, then the connection closes

    static Reply json(const QJsonValue& value, int status = 200);
    static Reply error(int status, const QString& code, const QString& message,
                       const QJsonObject& details = {});
    static Reply empty(int status = 204);
    static Reply raw(int status, const QByteArray& body, const QByteArray& contentType);
    // Headers announcing a body that never comes; the connection stays open.
    static Reply stalled(int status = 200);
    // Headers and body written on the socket as they are, for answers the responder cannot make.
    static Reply trickled(const QByteArray& body, int everyMs);
    static Reply unannouncedBody(const QByteArray& body);
    // A misbehaving answer by name: "500", "html", "truncated" (JSON cut short), "huge" (30 MB of JSON
    // that no request expects), "stall". Nothing for another name.
    static std::optional<Reply> fault(const QString& kind);
    Reply& after(int ms) {
        delayMs = ms;
        return *this;
    }
};

using Handler = std::function<Reply(const Request&)>;

// A frame as a socket client sent it: [join_ref, ref, topic, event, payload].
struct Frame {
    QJsonValue joinRef;
    QJsonValue ref;
    QString topic;
    QString event;
    QJsonObject payload;
    int connection = 0; // which connection sent it (1, 2, ... in accept order)
};

// A Space on loopback for tests and the demo: real HTTP and a Phoenix Channels websocket on one port.
// Routes are matched on path segments: "*" matches one segment, "**" the rest of the path.
class TestSpace : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr const char* apiPrefix = "/api/client/v1";

    explicit TestSpace(QObject* parent = nullptr);
    ~TestSpace() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    // Serves https with this certificate from the next listen on; the address then names host.
    void serveTls(const QSslCertificate& certificate, const QSslKey& key,
                  const QString& host = QStringLiteral("127.0.0.1"));
    QUrl baseUrl() const;
    quint16 port() const { return m_port; }

    // A lasting handler, the Space's own behaviour.
    void route(const QByteArray& method, const QString& pattern, Handler handler);
    // An API route: pattern relative to "/api/client/v1".
    void apiRoute(const QByteArray& method, const QString& pattern, Handler handler) {
        route(method, QString::fromLatin1(apiPrefix) + pattern, std::move(handler));
    }
    // Scripted replies are used first, oldest first; times < 0 keeps the reply for good.
    void script(const QByteArray& method, const QString& pattern, Reply reply, int times = 1);
    void scriptApi(const QByteArray& method, const QString& pattern, Reply reply, int times = 1) {
        script(method, QString::fromLatin1(apiPrefix) + pattern, std::move(reply), times);
    }
    void clearScripts() { m_scripts.clear(); }

    // Keeps the state in this file: written after every request that may change it, so a Space
    // killed and started again with the file as its seed holds what it held.
    void setStateFile(const QString& path) { m_stateFile = path; }
    // Prints "request METHOD PATH" on stdout for every request (tests of a Space in its own process).
    void setLogRequests(bool log) { m_logRequests = log; }
    // POST "/testspace/faults" {"method", "pattern", "kind", "times"} scripts a fault reply from outside
    // the process; "kind" "clear" drops every scripted reply.
    void enableFaultControl();

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsTo(const QByteArray& method, const QString& pattern) const;
    void clearRequests() { m_requests.clear(); }

    // State seeded from a JSON document (see seed/demo.json); handlers read and change it.
    bool loadSeedFile(const QString& path, QString* error = nullptr);
    void loadSeed(const QJsonObject& seed);
    // Work a route does on each new seed before any request, as a server builds its indexes.
    void onSeedLoaded(std::function<void()> prepare) { m_seedLoaded.append(std::move(prepare)); }
    QJsonObject& state() { return m_state; }
    // The Space's clock in seconds since the epoch (two-factor codes); tests may set their own.
    qint64 now() const { return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch(); }
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // Bytes a client uploaded, served under their path for the life of the process. Kept apart from
    // the state: they can be large, and the state is written to its file after every request.
    struct KeptFile {
        QByteArray contentType;
        QByteArray bytes;
    };
    void keepFile(const QString& path, const KeptFile& file) { m_keptFiles.insert(path, file); }
    const KeptFile* keptFile(const QString& path) const {
        const auto found = m_keptFiles.constFind(path);
        return found == m_keptFiles.constEnd() ? nullptr : &found.value();
    }
    // The user whose access token is the request's bearer token, or an empty object.
    QJsonObject userForToken(const QString& accessToken) const;

    // Realtime.
    int openSocketCount() const;
    QList<Frame> receivedFrames() const { return m_frames; }
    void clearFrames() { m_frames.clear(); }
    // Sends an "event" frame to every connection that joined the topic.
    void pushEvent(const QString& topic, const QJsonObject& payload);
    // Sends a raw text message to every open connection (for malformed-frame tests).
    void pushRaw(const QByteArray& text);
    // Records an event of the user's stream; its cursor counts missed events on a later join.
    qint64 appendUserEvent(const QString& userId, QJsonObject event);
    void closeAllSockets();
    // How the Space answers: "ok" or another status for the user join; heartbeats answered or not.
    void setUserJoinStatus(const QString& status) { m_userJoinStatus = status; }
    void setAnswerHeartbeats(bool answer) { m_answerHeartbeats = answer; }
    void setAnswerJoins(bool answer) { m_answerJoins = answer; }
    // Decides which socket tokens are accepted; by default any non-empty token.
    void setSocketTokenCheck(std::function<bool(const QString&)> check) {
        m_socketTokenCheck = std::move(check);
    }
    // Frames on topics starting with prefix go to handler first (topics served from files of their
    // own); it returns true when it took the frame.
    using TopicHandler = std::function<bool(int connection, const Frame& frame)>;
    void handleTopics(const QString& prefix, TopicHandler handler) {
        m_topicHandlers.append({prefix, std::move(handler)});
    }
    // One frame to one connection; false when that connection is gone.
    bool sendToConnection(int connection, const QJsonValue& joinRef, const QJsonValue& ref,
                          const QString& topic, const QString& event, const QJsonObject& payload);
    // The socket token a connection opened with; empty when it is gone.
    QString connectionToken(int connection) const;
    // Drops one connection without a closing handshake.
    void dropConnection(int connection);

signals:
    void requestReceived(const QByteArray& method, const QString& path);
    void frameReceived(const testspace::Frame& frame);
    void socketOpened(int connection);
    void socketClosed(int connection);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Route {
        QByteArray method;
        QStringList pattern;
        Handler handler;
    };
    struct Scripted {
        QByteArray method;
        QStringList pattern;
        Reply reply;
        int times;
    };
    struct Connection {
        int id = 0;
        QPointer<QWebSocket> socket;
        QSet<QString> topics;
    };

    static bool matches(const QStringList& pattern, const QStringList& segments);
    static QStringList splitPattern(const QString& pattern);
    void installDefaultRoutes();
    void installAccountRoutes(); // AccountRoutes.cpp
    bool acceptsSocket(const QUrl& url) const;
    void onNewWebSocket();
    void onSocketMessage(int connection, const QByteArray& message);
    void sendFrame(QWebSocket* socket, const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic,
                   const QString& event, const QJsonObject& payload);
    void respond(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply);
    void saveState() const;

    quint16 m_port = 0;
    QString m_tlsHost; // empty: plain http
    QList<Route> m_routes;
    QList<Scripted> m_scripts;
    QList<Request> m_requests;
    QJsonObject m_state;
    QList<std::function<void()>> m_seedLoaded;
    QHash<QString, KeptFile> m_keptFiles;
    std::function<qint64()> m_clock;
    QHash<int, Connection> m_connections;
    int m_nextConnection = 1;
    QList<Frame> m_frames;
    QString m_userJoinStatus = QStringLiteral("ok");
    bool m_answerHeartbeats = true;
    bool m_answerJoins = true;
    std::function<bool(const QString&)> m_socketTokenCheck;
    QList<QPair<QString, TopicHandler>> m_topicHandlers;
    QString m_stateFile;
    bool m_logRequests = false;
};

} // namespace testspace
