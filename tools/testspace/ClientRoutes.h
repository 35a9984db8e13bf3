#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace testspace {

class TestSpace;
struct Reply;

// The exchanges of the REST client itself: sign-in, second factor, token refresh, invitations,
// the signed-in user and attachment download addresses. State they read (all optional):
//   "accounts": [{"login", "password", "user": {...}, "access_token", "refresh_token", "mfa_code"
//                 (a fixed second-factor code), "mfa_secret" (the key of an authenticator app)}]
//   "invitations": {"<code>": {InvitationPreview fields}}
//   "attachments": {"<id>": {"url": "...", "preview_url": "..."}} or {"path", "preview_path"} for a file
//   of "files": {"<path>": {"content_type", "base64"}}, served by this Space at that path
// Every refresh rotates both tokens of the account ("access-N", "refresh-N"); "refresh_delay_ms"
// holds its answer back.
void installClientRoutes(TestSpace& space);

// A user record with every required key, for seeds and tests.
QJsonObject userRecord(const QString& id, const QString& username, const QString& displayName = {});

// The account whose access token is the request's bearer token, or an empty object. Handlers of
// authenticated routes answer 401 with the Space's envelope when it is empty.
QJsonObject accountForBearer(const TestSpace& space, const QString& bearer);
// The index in "accounts" of the account with that access token, or -1.
int accountIndexForBearer(const QJsonObject& state, const QString& bearer);
// Changes the user of the account at index in the state and returns the new user record.
QJsonObject changeAccountUser(QJsonObject& state, int index, const std::function<void(QJsonObject&)>& change);
// Changes every copy of the user's record the state holds (members, message senders, calls ...), as
// a Space that looks its users up when it answers would show the change everywhere.
void changeUserEverywhere(QJsonObject& state, const QString& userId,
                          const std::function<void(QJsonObject&)>& change);
// The 401 of a request whose access token the Space does not know.
Reply sessionExpired();

// A plain HTTP/1.1 origin for large transfers that holds nothing in memory: "PUT"/"POST" to any
// path counts and discards the body (replying {"bytes": N, "sum": S}); "GET /blob/<N>" streams N
// bytes of a fixed pattern. One request per connection.
class StreamingOrigin : public QTcpServer {
    Q_OBJECT
public:
    explicit StreamingOrigin(QObject* parent = nullptr);
    quint16 listenLocal(quint16 port = 0);

    // The byte at offset i of every streamed body.
    static char patternByte(qint64 offset) { return char('a' + offset % 23); }

private:
    void onNewConnection();
};

} // namespace testspace
