/*
 * Serves a client's sign-in, registration and file downloads from the test Space's JSON state, and
 * offers a separate streaming server for large bodies. The route handlers share that state: login,
 * the MFA step, refresh and accepting an invitation all end in issueSession, which stores a new
 * token pair in the account, and later requests are matched to the account by that access token.
 * Qt's JSON containers are values, so a changed account has to be written back into the state
 * before it counts. The streaming part runs apart from the state: each accepted socket gets an
 * exchange that either counts and sums an upload or produces a download piece by piece.
 */
#include "ClientRoutes.h"

#include "MfaRoutes.h"
#include "TestSpace.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

namespace testspace {

namespace {

// Finds the first account whose string field equals the value, or -1. An empty value matches
// nothing; without that check it would equal a missing field, since toString() gives an empty
// string there, and a request without a token would land on some account.
int accountIndex(const QJsonObject& state, const char* key, const QString& value) {
    const QJsonArray accounts = state.value("accounts").toArray();
    for (int i = 0; i < accounts.size(); ++i) {
        if (!value.isEmpty() && accounts[i].toObject().value(key).toString() == value) {
            return i;
        }
    }
    return -1;
}

// Writes the array back as well as the element, because the array taken from the state is a copy.
// The index must come from a successful lookup.
void setAccount(QJsonObject& state, int index, const QJsonObject& account) {
    QJsonArray accounts = state.value("accounts").toArray();
    accounts[index] = account;
    state.insert("accounts", accounts);
}

// One constant for every session: it is only reported to the client, and the token lookups compare
// strings without looking at it.
QString expiry() {
    return QStringLiteral("2030-01-01T00:00:00Z");
}

// Gives the account a fresh pair and returns the AuthSession record.
QJsonObject issueSession(QJsonObject& state, int index) {
    // A missing serial reads as 0, so the first session gets 1. With "token_serial" 4 and the
    // prefix "t-", the next pair is "t-access-5" and "t-refresh-5". The serial is shared by all
    // accounts, so two accounts never get the same pair from it.
    const qint64 serial = state.value("token_serial").toInteger() + 1;
    state.insert("token_serial", serial);
    QJsonObject account = state.value("accounts").toArray()[index].toObject();
    // "token_prefix" makes the issued tokens distinct enough to look for in files and logs.
    const QString prefix = state.value("token_prefix").toString();
    // An account holds one pair at a time. Overwriting both fields is what ends the earlier
    // session: its tokens no longer match any account lookup.
    account.insert("access_token", QStringLiteral("%1access-%2").arg(prefix).arg(serial));
    account.insert("refresh_token", QStringLiteral("%1refresh-%2").arg(prefix).arg(serial));
    setAccount(state, index, account);
    return QJsonObject{{"user", account.value("user")},
                       {"access_token", account.value("access_token")},
                       {"refresh_token", account.value("refresh_token")},
                       {"expires_at", expiry()}};
}

} // namespace

// Builds a complete local user with ordinary rights. An empty display name falls back to the
// username, so "ann" without one is shown as "ann" and qualified as "ann@testspace".
QJsonObject userRecord(const QString& id, const QString& username, const QString& displayName) {
    return QJsonObject{
        {"id", id},
        {"username", username},
        {"display_name", displayName.isEmpty() ? username : displayName},
        {"qualified_id", username + QStringLiteral("@testspace")},
        {"server_id", QStringLiteral("testspace")},
        {"is_local", true},
        {"is_bot", false},
        {"is_admin", false},
        {"is_owner", false},
        {"status", QStringLiteral("active")},
    };
}

// Returns a copy of the account, or an empty object when the bearer matches none; callers test
// isEmpty() for that. The cast is there only to reach state() from a const Space, and nothing is
// written through it.
QJsonObject accountForBearer(const TestSpace& space, const QString& bearer) {
    auto& state = const_cast<TestSpace&>(space).state();
    const int index = accountIndexForBearer(state, bearer);
    return index < 0 ? QJsonObject() : state.value("accounts").toArray()[index].toObject();
}

int accountIndexForBearer(const QJsonObject& state, const QString& bearer) {
    return accountIndex(state, "access_token", bearer);
}

// Runs the change on the user record inside one account, stores it and returns the result. Copies
// of the same user elsewhere in the state stay as they were; changeUserEverywhere reaches those.
// The index must be valid.
QJsonObject changeAccountUser(QJsonObject& state, int index,
                              const std::function<void(QJsonObject&)>& change) {
    QJsonArray accounts = state.value("accounts").toArray();
    QJsonObject account = accounts[index].toObject();
    QJsonObject user = account.value("user").toObject();
    change(user);
    account.insert("user", user);
    accounts[index] = account;
    state.insert("accounts", accounts);
    return user;
}

namespace {

// Walks a JSON value depth first and returns a rebuilt copy with the change applied to every
// record of the user. Children are handled before the object that holds them, so whatever the
// change itself adds is not walked again.
QJsonValue changedUser(const QJsonValue& value, const QString& userId,
                       const std::function<void(QJsonObject&)>& change) {
    if (value.isArray()) {
        QJsonArray list = value.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            list[i] = changedUser(list[i], userId, change);
        }
        return list;
    }
    if (!value.isObject()) {
        return value;
    }
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        it.value() = changedUser(it.value(), userId, change);
    }
    // The id alone is not enough: another kind of record may carry the same id, and "username" is
    // what marks an object as a user.
    if (object.value("id").toString() == userId && object.contains("username")) {
        change(object);
    }
    return object;
}

} // namespace

// Replaces the whole state with the rebuilt copy, so that accounts and any other records that
// embed the user agree. The change runs once per embedded copy and should therefore give the same
// result each time.
void changeUserEverywhere(QJsonObject& state, const QString& userId,
                          const std::function<void(QJsonObject&)>& change) {
    state = changedUser(state, userId, change).toObject();
}

Reply sessionExpired() {
    return Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Your session has expired."));
}

// The handlers keep a plain pointer to the Space and read its state on each request, so changes to
// the state made between requests take effect at once. The Space must outlive its routes.
void installClientRoutes(TestSpace& space) {
    TestSpace* s = &space;

    space.apiRoute("POST", "/auth/login", [s](const Request& request) {
        const QJsonObject body = request.jsonBody();
        QJsonObject& state = s->state();
        const int index = accountIndex(state, "login", body.value("login").toString());
        // The index is tested first, so the account is read only when the login was found. An
        // unknown login and a wrong password give the same answer.
        if (index < 0 ||
            state.value("accounts").toArray()[index].toObject().value("password") != body.value("password")) {
            return Reply::error(401, QStringLiteral("invalid_credentials"),
                                QStringLiteral("The login or password is not correct."));
        }
        QJsonObject account = state.value("accounts").toArray()[index].toObject();
        // An account with a second factor gets no tokens yet. The challenge, "challenge-ann" for
        // the login "ann", is stored in the account, because "/auth/mfa" has only that value to
        // find the account by.
        if (account.contains("mfa_code") || account.contains("mfa_secret")) {
            const QString challenge = QStringLiteral("challenge-%1").arg(account.value("login").toString());
            account.insert("mfa_token", challenge);
            setAccount(state, index, account);
            return Reply::json(
                QJsonObject{{"mfa_required", true}, {"mfa_token", challenge}, {"expires_in", 120}});
        }
        return Reply::json(issueSession(state, index));
    });

    space.apiRoute("POST", "/auth/mfa", [s](const Request& request) {
        const QJsonObject body = request.jsonBody();
        QJsonObject& state = s->state();
        const int index = accountIndex(state, "mfa_token", body.value("mfa_token").toString());
        if (index < 0) {
            return Reply::error(401, QStringLiteral("invalid_mfa_token"),
                                QStringLiteral("The sign-in took too long. Please start again."));
        }
        const QJsonObject account = state.value("accounts").toArray()[index].toObject();
        // A fixed "mfa_code" takes precedence over "mfa_secret". It is compared as a JSON value,
        // so the type counts too: the string "123456" does not equal the number 123456.
        const bool accepted =
            account.contains("mfa_code")
                ? account.value("mfa_code") == body.value("code")
                : acceptsMfaCode(*s, account.value("mfa_secret").toString(), body.value("code"));
        // A wrong code leaves the challenge in the account, so the client can try again with the
        // same "mfa_token".
        if (!accepted) {
            return Reply::error(422, QStringLiteral("validation_failed"),
                                QStringLiteral("Validation failed."),
                                QJsonObject{{"code", QJsonArray{QStringLiteral("is not correct")}}});
        }
        return Reply::json(issueSession(state, index));
    });

    space.apiRoute("POST", "/auth/refresh", [s](const Request& request) {
        QJsonObject& state = s->state();
        const int index =
            accountIndex(state, "refresh_token", request.jsonBody().value("refresh_token").toString());
        if (index < 0) {
            return Reply::error(401, QStringLiteral("invalid_refresh_token"),
                                QStringLiteral("Your session has ended. Please sign in again."));
        }
        // The new pair is already in the state when the delay is set on the reply. While a client
        // waits for a held-back answer, its old access and refresh tokens no longer match.
        Reply reply = Reply::json(issueSession(state, index));
        reply.delayMs = int(state.value("refresh_delay_ms").toInteger());
        return reply;
    });

    space.apiRoute("GET", "/auth/me", [s](const Request& request) {
        const QJsonObject account = accountForBearer(*s, request.bearerToken());
        return account.isEmpty() ? sessionExpired() : Reply::json(account.value("user"));
    });

    space.apiRoute("GET", "/invitations/*", [s](const Request& request) {
        const QJsonObject invitations = s->state().value("invitations").toObject();
        // Index 4 is where the wildcard of the route falls in the request's segments; the accept
        // and download routes read it the same way.
        const QString code = request.segments.value(4);
        if (!invitations.contains(code)) {
            return Reply::error(404, QStringLiteral("invitation_not_found"),
                                QStringLiteral("That registration code is not valid."));
        }
        return Reply::json(invitations.value(code));
    });

    space.apiRoute("POST", "/invitations/*/accept", [s](const Request& request) {
        QJsonObject& state = s->state();
        QJsonObject invitations = state.value("invitations").toObject();
        const QString code = request.segments.value(4);
        if (!invitations.contains(code)) {
            return Reply::error(404, QStringLiteral("invitation_not_found"),
                                QStringLiteral("That registration code is not valid."));
        }
        const QJsonObject body = request.jsonBody();
        const QString username = body.value("username").toString();
        // Checked before the invitation is removed, so a refused registration leaves the code
        // usable for another attempt.
        if (username.isEmpty()) {
            return Reply::error(422, QStringLiteral("validation_failed"),
                                QStringLiteral("Validation failed."),
                                QJsonObject{{"username", QStringLiteral("can't be blank")}});
        }
        // An invitation works once: after this, both invitation routes answer 404 for the code.
        invitations.remove(code);
        state.insert("invitations", invitations);
        QJsonArray accounts = state.value("accounts").toArray();
        // The id is formed from the size before the append: with two accounts stored, the new user
        // is "u-3" and sits at index 2.
        accounts.append(QJsonObject{
            {"login", username},
            {"password", body.value("password")},
            {"user", userRecord(QStringLiteral("u-%1").arg(accounts.size() + 1), username,
                                body.value("display_name").toString())},
        });
        // Has to come before issueSession, which reads the account from the state by its index and
        // not from this local array.
        state.insert("accounts", accounts);
        return Reply::json(issueSession(state, int(accounts.size() - 1)));
    });

    space.apiRoute("GET", "/attachments/*/download", [s](const Request& request) {
        if (accountForBearer(*s, request.bearerToken()).isEmpty()) {
            return sessionExpired();
        }
        const QJsonObject attachment =
            s->state().value("attachments").toObject().value(request.segments.value(4)).toObject();
        if (attachment.isEmpty()) {
            return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("That file is gone."));
        }
        const bool preview =
            request.query.queryItemValue(QStringLiteral("variant")) == QLatin1String("preview");
        // A "path" is a file this Space serves itself (see "files"), on whatever port it listens.
        const auto address = [s, &attachment](const char* urlKey, const char* pathKey) {
            if (attachment.contains(QLatin1String(pathKey))) {
                return s->baseUrl()
                    .resolved(QUrl(attachment.value(QLatin1String(pathKey)).toString()))
                    .toString();
            }
            return attachment.value(QLatin1String(urlKey)).toString();
        };
        // A preview request for an attachment without a preview falls back to the original file.
        const bool hasPreview = attachment.contains("preview_url") || attachment.contains("preview_path");
        const QString url =
            preview && hasPreview ? address("preview_url", "preview_path") : address("url", "path");
        return Reply::json(QJsonObject{{"url", url}});
    });
    // Files the seed holds: "files" -> path -> {"content_type", "base64"}; uploads of this run first.
    space.route("GET", "/files/**", [s](const Request& request) {
        if (const TestSpace::KeptFile* kept = s->keptFile(request.path())) {
            return Reply::raw(200, kept->bytes, kept->contentType);
        }
        const QJsonObject file = s->state().value("files").toObject().value(request.path()).toObject();
        // A path that is absent and an entry that is not an object both read as an empty object,
        // and both end here.
        if (file.isEmpty()) {
            return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("That file is gone."));
        }
        return Reply::raw(200, QByteArray::fromBase64(file.value("base64").toString().toLatin1()),
                          file.value("content_type").toString().toLatin1());
    });
}

// ---- StreamingOrigin ----

namespace {

// One request on one connection.
class StreamingExchange : public QObject {
public:
    // The exchange is a child of its socket, and the socket deletes itself after disconnecting, so
    // both go together and nobody else has to free them. The bytesWritten signal drives a download
    // onwards each time the socket has passed on some data.
    explicit StreamingExchange(QTcpSocket* socket)
        : QObject(socket)
        , m_socket(socket) {
        connect(socket, &QTcpSocket::readyRead, this, [this]() { onReadyRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this]() { pump(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    // Collects input until the blank line that ends the headers, which may arrive in several
    // pieces, then parses them once. Everything after that goes straight to consume() and is not
    // stored.
    void onReadyRead() {
        if (!m_headersDone) {
            m_head += m_socket->readAll();
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            // The read that completes the headers may already hold the start of the body; dropping
            // these bytes would make the count and sum too small.
            QByteArray rest = m_head.mid(end + 4);
            const QList<QByteArray> lines = m_head.left(end).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            m_method = requestLine.value(0);
            m_path = requestLine.value(1);
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes. The header name is matched in any case. Without a Content-Length,
            // m_remaining stays 0 and an upload is answered on the first consume() call.
            for (const QByteArray& line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
                    m_remaining = line.mid(colon + 1).trimmed().toLongLong();
                }
            }
            m_headersDone = true;
            m_head.clear();
            // Called even when the rest is empty: a GET or an upload with no body may bring no
            // further data to trigger the answer.
            consume(rest);
        } else {
            consume(m_socket->readAll());
        }
    }

    // For a GET, starts the download once and ignores any body. For other methods, only a count
    // and a sum are kept, so the size of an upload does not affect memory use.
    void consume(const QByteArray& data) {
        if (m_method == "GET") {
            if (!m_answered) {
                m_answered = true;
                startBlob();
            }
            return;
        }
        for (char c : data) {
            // Plain char may be signed; the cast makes the byte 0xFF add 255 instead of -1. A body
            // of the bytes 1, 2 and 255 is reported as 3 bytes with the sum 258.
            m_sum += static_cast<unsigned char>(c);
        }
        m_received += data.size();
        m_remaining -= data.size();
        if (m_remaining <= 0 && !m_answered) {
            m_answered = true;
            const QByteArray body = QJsonDocument(QJsonObject{{"bytes", m_received}, {"sum", m_sum}})
                                        .toJson(QJsonDocument::Compact);
            m_socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // disconnectFromHost() closes only after the queued data has been written, so the
            // answer is not cut off.
            m_socket->disconnectFromHost();
        }
    }

    void startBlob() {
        const QList<QByteArray> parts = m_path.split('/');
        // The leading slash yields an empty first part: "/blob/1000" splits into "", "blob" and
        // "1000", and the last part is the number of bytes to send.
        if (parts.size() != 3 || parts[1] != "blob") {
            m_socket->write("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            m_socket->disconnectFromHost();
            return;
        }
        m_toSend = parts[2].toLongLong();
        m_socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n"
                        "Content-Length: " +
                        QByteArray::number(m_toSend) + "\r\n\r\n");
        pump();
    }

    // Keeps about a megabyte queued; never the whole body.
    void pump() {
        constexpr qint64 chunk = 256 * 1024;
        // The method test matters because bytesWritten also fires for the answer to an upload. The
        // limit is checked before each piece is added, so the queue can pass 1 MiB by less than
        // one chunk. A blob of 600000 bytes goes out as 262144, 262144 and 75712.
        while (m_method == "GET" && m_sent < m_toSend && m_socket->bytesToWrite() < 4 * chunk) {
            const qint64 n = std::min(chunk, m_toSend - m_sent);
            QByteArray data(n, Qt::Uninitialized);
            for (qint64 i = 0; i < n; ++i) {
                // Takes the byte by its offset in the whole blob, not in the piece, so the content
                // does not depend on how it is divided.
                data[i] = StreamingOrigin::patternByte(m_sent + i);
            }
            m_socket->write(data);
            m_sent += n;
        }
        // Closes only once everything has been produced and the socket's queue is empty; until
        // then, a later bytesWritten brings control back here.
        if (m_method == "GET" && m_toSend > 0 && m_sent == m_toSend && m_socket->bytesToWrite() == 0) {
            m_socket->disconnectFromHost();
        }
    }

    QTcpSocket* m_socket;
    QByteArray m_head;
    bool m_headersDone = false;
    bool m_answered = false;
    QByteArray m_method;
    QByteArray m_path;
    // Body bytes still expected: set from Content-Length, reduced by each piece, and the upload is
    // answered when it reaches 0 or less.
    qint64 m_remaining = 0;
    qint64 m_received = 0;
    qint64 m_sum = 0;
    qint64 m_toSend = 0;
    qint64 m_sent = 0;
};

} // namespace

StreamingOrigin::StreamingOrigin(QObject* parent)
    : QTcpServer(parent) {
    connect(this, &QTcpServer::newConnection, this, &StreamingOrigin::onNewConnection);
}

// Listens on the loopback address only and returns the port in use, or 0 on failure. Passing port
// 0 lets the system choose a free one, so callers need the returned value.
quint16 StreamingOrigin::listenLocal(quint16 port) {
    return listen(QHostAddress::LocalHost, port) ? serverPort() : 0;
}

void StreamingOrigin::onNewConnection() {
    // Takes all waiting connections, since several may be pending by the time the signal is
    // handled. The new exchange is not kept here because its socket owns it.
    while (QTcpSocket* socket = nextPendingConnection()) {
        new StreamingExchange(socket);
    }
}

} // namespace testspace
