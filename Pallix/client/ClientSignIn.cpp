// The exchanges before, or while, a session is obtained: discovery, sign-in, second factor, invitations.
#include "client/PallixClient.h"

#include "client/ServerAddress.h"

namespace pallix {

QCoro::Task<WellKnown> PallixClient::discover() {
    QUrl target = m_baseURL;
    target.setPath(QStringLiteral("/.well-known/pallix"));
    target.setQuery(QString());
    target.setFragment(QString());
    // Status 0 tells the caller that no request went out.
    if (!target.isValid() || target.host().isEmpty()) {
        throw PallixAPIError::discoveryFailed(0);
    }
    // This request is put together by hand and does not pass through buildApiRequest, so the
    // address check made there has to be made here.
    checkSpaceAddress();
    Outgoing out;
    out.url = target;
    out.method = "GET";
    out.headers.append(qMakePair(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")));
    const Answer answer = co_await exchange(std::move(out), {});
    if (answer.status < 200 || answer.status > 299) {
        throw PallixAPIError::discoveryFailed(answer.status);
    }
    co_return decodeReply<WellKnown>(answer.body);
}

QCoro::Task<LoginOutcome> PallixClient::login(QString login, QString password) {
    // The client may be destroyed while the answer is awaited; members may be touched after that
    // only if this pointer still holds.
    QPointer<PallixClient> self(this);
    QByteArray method("POST");
    QString path = QStringLiteral("/auth/login");
    nlohmann::json body = {{"login", login.toStdString()}, {"password", password.toStdString()}};
    const LoginResponse reply = co_await send<LoginResponse>(std::move(method), std::move(path), std::move(body), {}, false);
    if (!self) {
        throw CancellationError();
    }
    // Tested before the session fields, so an answer asking for a second factor never has its
    // tokens adopted. The flag without a token cannot be continued and falls through to the
    // session test.
    if (reply.mfa_required.value_or(false) && reply.mfa_token) {
        LoginOutcome outcome;
        outcome.kind = LoginOutcome::Kind::mfaRequired;
        outcome.token = *reply.mfa_token;
        // 300 stands in when the reply has no expires_in.
        outcome.expiresIn = reply.expires_in.value_or(300);
        co_return outcome;
    }
    // All four fields are needed. With one absent nothing is adopted and noSession is thrown, so
    // there is never half a session.
    if (reply.user && reply.access_token && reply.refresh_token && reply.expires_at) {
        adoptSession(*reply.access_token, *reply.refresh_token);
        LoginOutcome outcome;
        outcome.kind = LoginOutcome::Kind::session;
        outcome.session = AuthSession{*reply.user, *reply.access_token, *reply.refresh_token, *reply.expires_at};
        co_return outcome;
    }
    throw PallixAPIError::noSession();
}

// Second step of a login that ended in mfaRequired: token is the one from that outcome. The reply
// must decode as a whole AuthSession before the client takes over its tokens.
QCoro::Task<AuthSession> PallixClient::verifyMfa(QString token, QString code) {
    QPointer<PallixClient> self(this);
    QByteArray method("POST");
    QString path = QStringLiteral("/auth/mfa");
    nlohmann::json body = {{"mfa_token", token.toStdString()}, {"code", code.toStdString()}};
    const AuthSession session = co_await send<AuthSession>(std::move(method), std::move(path), std::move(body), {}, false);
    if (!self) {
        throw CancellationError();
    }
    adoptSession(session.access_token, session.refresh_token);
    co_return session;
}

namespace {

// Checks and encodes a token as one path segment. Trimming serves the blank test only; the token
// itself keeps its spaces. The dot names are refused because URL rules resolve them away:
// /invitations/../accept would become /accept.
QString invitationSegment(const QString& token) {
    if (token.trimmed().isEmpty()) {
        throw PallixAPIError::invalidInput(QStringLiteral("Enter a registration code."));
    }
    if (token == QLatin1String(".") || token == QLatin1String("..")) {
        throw PallixAPIError::invalidInput(QStringLiteral("That registration code is not valid."));
    }
    return pathSegment(token);
}

} // namespace

QCoro::Task<InvitationPreview> PallixClient::invitation(QString token) {
    // No bearer token and no refresh: the preview is answered as it comes.
    const QString path = QStringLiteral("/invitations/") + invitationSegment(token);
    ApiCall request{QByteArray("GET"), path, std::nullopt, {}, false, std::nullopt};
    // Calls attempt directly, so a 401 reaches the caller as an error. Passing the current
    // generation makes a session change during the wait end as a cancellation.
    const QByteArray body = co_await attempt(std::move(request), m_generation, {});
    co_return decodeReply<InvitationPreview>(body);
}

QCoro::Task<AuthSession> PallixClient::acceptInvitation(QString token, nlohmann::json body) {
    QPointer<PallixClient> self(this);
    // A bad token throws here, before anything is sent; as this is a coroutine, the caller sees it
    // on awaiting the task.
    const QString path = QStringLiteral("/invitations/") + invitationSegment(token) + QStringLiteral("/accept");
    QByteArray method("POST");
    const AuthSession session = co_await send<AuthSession>(std::move(method), path, std::move(body), {}, false);
    if (!self) {
        throw CancellationError();
    }
    adoptSession(session.access_token, session.refresh_token);
    co_return session;
}

} // namespace pallix
