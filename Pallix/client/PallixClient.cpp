/*
 * Carries out the HTTP requests to a Space. A request enters at call, which hands it to attempt;
 * buildApiRequest turns it into a URL, headers and body, exchangeInGeneration ties it to the
 * current session, and exchange sends it and follows redirects. A 401 makes call refresh the
 * tokens and try once more. The shared state is the token pair and the generation number: code
 * that has waited must check that the client still exists and the generation is unchanged before
 * it uses either.
 */
#include "client/PallixClient.h"

#include "client/ClientInternal.h"
#include "client/ReplyBody.h"
#include "client/ServerAddress.h"
#include "support/Network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

namespace pallix {

// The link stays text here because it may be relative; downloadLink resolves it against the base.
template <> DownloadLink fromJson<DownloadLink>(const Json& value) {
    json::requireObject(value);
    return DownloadLink{json::required<QString>(value, "url")};
}

namespace detail {

LinkedCancel::LinkedCancel(CancelToken a, CancelToken b)
    : m_a(std::move(a))
    , m_b(std::move(b)) {
    // The callbacks hold a copy of the source and not this object. Cancelling the copy must reach
    // the token given out, so copies of a source have to share their state.
    auto source = m_source;
    m_idA = m_a.onCancel([source]() mutable { source.cancel(); });
    m_idB = m_b.onCancel([source]() mutable { source.cancel(); });
}

// The generation's token outlives single requests; without this each finished request would leave
// a callback on it.
LinkedCancel::~LinkedCancel() {
    m_a.removeCallback(m_idA);
    m_b.removeCallback(m_idB);
}

// Judges one step by scheme alone: https to https, http to http and http to https pass. The host
// is not compared here.
bool isAllowedRedirect(const QUrl& from, const QUrl& to) {
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return false;
    }
    // Never from https down to http.
    return !(from.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"));
}

qint64 timeoutMs(std::optional<double> seconds) {
    if (!seconds) {
        return PallixClient::defaultTimeoutMs;
    }
    // Rounds to whole milliseconds and never below 1: 2.5 gives 2500, while 0.0004 would round to
    // 0 and becomes 1.
    return std::max<qint64>(1, qint64(std::llround(*seconds * 1000.0)));
}

} // namespace detail

PallixClient::PallixClient(const QUrl& baseURL, std::optional<QString> accessToken,
                           std::optional<QString> refreshToken, QObject* parent)
    : QObject(parent)
    , m_baseURL(normalizedBaseURL(baseURL))
    , m_accessToken(std::move(accessToken))
    , m_refreshToken(std::move(refreshToken))
    , m_generationCancel(std::make_shared<CancelSource>())
    , m_nam(new QNetworkAccessManager(this)) {
    // OwnedReply deletes the replies. Deletion by the manager on finish could take one before its
    // status and body are read.
    m_nam->setAutoDeleteReplies(false);
}

// The generation goes up before anything is cancelled. A waiter woken at once would still find its
// QPointer set, as that is cleared only later in ~QObject; the changed number is what turns it
// away.
PallixClient::~PallixClient() {
    // Whatever is still out ends as a cancellation now rather than never.
    ++m_generation;
    if (m_refresh) {
        m_refresh->task.cancel();
        m_refresh.reset();
    }
    m_generationCancel->cancel();
}

QUrl PallixClient::normalizedBaseURL(const QUrl& input) {
    QUrl url = input;
    if (url.scheme().isEmpty()) {
        url.setScheme(QStringLiteral("https"));
    }
    QString path = url.path(QUrl::FullyEncoded);
    if (path.endsWith(u'/')) {
        path.chop(1);
        url.setPath(path, QUrl::StrictMode);
    }
    return url.isValid() ? url : input;
}

// Appends the API root and the path to the base's own path, so a Space served below /team keeps
// that prefix. A path without a leading slash is given one.
QUrl PallixClient::url(const QString& path) const {
    const QString apiPathText = path.startsWith(u'/') ? path : u'/' + path;
    QUrl result = m_baseURL;
    QString basePath = result.path(QUrl::FullyEncoded);
    if (!basePath.endsWith(u'/')) {
        basePath += u'/';
    }
    result.setPath(basePath + QLatin1String(apiRoot) + encodePathText(apiPathText), QUrl::StrictMode);
    return result;
}

void PallixClient::checkSpaceAddress() const {
    // Requests carry tokens and passwords: only to an https Space, or an http one on the local network.
    const QString scheme = m_baseURL.scheme().toLower();
    const bool allowed =
        !m_baseURL.host().isEmpty() && m_baseURL.userInfo().isEmpty() &&
        (scheme == QLatin1String("https") ||
         (scheme == QLatin1String("http") && ServerAddress::isLocalNetwork(m_baseURL.host())));
    if (!allowed) {
        throw PallixAPIError::invalidInput(QStringLiteral("This Space's address cannot be used."));
    }
}

PallixClient::Outgoing PallixClient::buildApiRequest(const ApiCall& call) const {
    checkSpaceAddress();
    QUrl target = url(call.path);
    if (!call.query.isEmpty()) {
        QStringList items;
        for (auto it = call.query.cbegin(); it != call.query.cend(); ++it) {
            // Keys and values are encoded one by one before joining, so a & or + inside a value
            // cannot be read as a separator or a space: a&b is sent as a%26b.
            items.append(QString::fromLatin1(QUrl::toPercentEncoding(it.key()) + '=' +
                                             QUrl::toPercentEncoding(it.value())));
        }
        target.setQuery(items.join(u'&'), QUrl::StrictMode);
    }
    if (!target.isValid()) {
        throw PallixAPIError::invalidInput(QStringLiteral("This Space's address cannot be used."));
    }
    // Refused before the token is even looked at; requests that need no sign-in still go through.
    if (call.authenticated && m_withheldBecause) {
        throw PallixAPIError::signInWithheld(*m_withheldBecause);
    }
    Outgoing out;
    out.url = target;
    out.method = call.method;
    out.timeoutMs = detail::timeoutMs(call.timeoutSeconds);
    out.headers.append(qMakePair(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")));
    if (call.authenticated && m_accessToken) {
        out.bearer = *m_accessToken;
    }
    if (call.body) {
        // Throws the serialiser's error (invalid UTF-8) before anything is sent.
        const std::string text = call.body->dump();
        out.body = QByteArray(text.data(), qsizetype(text.size()));
        out.headers.append(
            qMakePair(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")));
    }
    return out;
}

// Sends one request and gives back its status and body, whatever the status; only transport
// failures, refused redirects and cancellation throw. With a bearer, redirects inside the first
// URL's origin are followed by Qt once allowed, while one that leaves it is aborted and sent again
// by this loop without the token.
QCoro::Task<PallixClient::Answer> PallixClient::exchange(Outgoing out, CancelToken cancel) {
    QPointer<PallixClient> self(this);
    Clock* clock = m_clock;
    const QUrl origin = out.url;
    for (int hop = 0;; ++hop) {
        QNetworkRequest request(out.url);
        for (const auto& [name, value] : std::as_const(out.headers)) {
            request.setRawHeader(name, value);
        }
        if (out.bearer) {
            request.setRawHeader("Authorization", "Bearer " + out.bearer->toUtf8());
            // Our own policy: follow within the origin, drop the token when a redirect leaves it.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::UserVerifiedRedirectPolicy);
        } else {
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::NoLessSafeRedirectPolicy);
        }
        QNetworkReply* reply = out.body ? m_nam->sendCustomRequest(request, out.method, *out.body)
                                        : m_nam->sendCustomRequest(request, out.method);
        detail::OwnedReply owner(reply);
        detail::ReplyBody replyBody(reply, out.method != "HEAD");

        // Shared with the handler, which may live on with the reply after this pass has ended.
        auto leaving = std::make_shared<std::optional<std::pair<QUrl, int>>>();
        if (out.bearer) {
            connect(reply, &QNetworkReply::redirected, reply, [reply, origin, leaving](const QUrl& target) {
                if (isSameOrigin(target, origin)) {
                    emit reply->redirectAllowed();
                    return;
                }
                *leaving = std::make_pair(target,
                                          reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
                reply->abort();
            });
        }

        std::exception_ptr failure;
        try {
            ReplyLimits limits;
            limits.idleTimeoutMs = out.timeoutMs;
            // A caller's timeout longer than the general deadline raises the total limit too, so
            // the deadline cannot cut it short.
            limits.totalTimeoutMs = std::max(answerDeadlineMs, out.timeoutMs);
            limits.maxBodyBytes = out.maxBodyBytes;
            limits.maxHeaderLines = maxHeaderLines;
            limits.maxHeaderBytes = maxHeaderBytes;
            co_await awaitReply(reply, cancel, *clock, limits);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            throw CancellationError();
        }
        // Looked at before failure, because the abort in the handler makes the wait fail as well.
        // A cancelled request does not go on to the new address.
        if (*leaving && !cancel.isCancelled()) {
            const auto [target, status] = **leaving;
            if (hop >= 10) {
                throw TransportError(TransportError::Kind::Network, QNetworkReply::TooManyRedirectsError,
                                     QStringLiteral("Too many redirects."));
            }
            if (!detail::isAllowedRedirect(out.url, target)) {
                throw TransportError(TransportError::Kind::Network, QNetworkReply::InsecureRedirectError,
                                     QStringLiteral("The redirect was refused."));
            }
            out.url = target;
            // With the token gone, the next pass installs no redirect handler and Qt follows
            // further redirects itself.
            out.bearer.reset();
            // A 303 turns into GET, and so does a POST answered by 301 or 302; a PUT answered by
            // 302, or any method by 307, is repeated with its body. When the body is dropped its
            // Content-Type must go too.
            const bool toGet = status == 303 || ((status == 301 || status == 302) && out.method == "POST");
            if (toGet && out.method != "HEAD") {
                out.method = "GET";
                out.body.reset();
                out.headers.removeIf([](const auto& header) {
                    return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
                });
            }
            continue;
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QByteArray bytes = co_await replyBody.take(cancel);
        if (!self) {
            throw CancellationError();
        }
        co_return Answer{status, std::move(bytes)};
    }
}

// Runs exchange so that it ends when the caller cancels or the generation's token does. A result
// that arrives after the generation has moved on is dropped and reported as a cancellation.
QCoro::Task<PallixClient::Answer> PallixClient::exchangeInGeneration(Outgoing outgoing, quint64 generation,
                                                                     CancelToken cancel) {
    QPointer<PallixClient> self(this);
    detail::LinkedCancel linked(generationToken(), cancel);
    const CancelToken token = linked.token();
    Answer answer;
    std::exception_ptr failure;
    try {
        answer = co_await exchange(std::move(outgoing), token);
    } catch (...) {
        failure = std::current_exception();
    }
    // The generation test comes first, before a failure or any answer is looked at.
    if (!self || self->m_generation != generation) {
        throw CancellationError();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return answer;
}

QCoro::Task<QByteArray> PallixClient::attempt(ApiCall call, quint64 expectedGeneration, CancelToken cancel) {
    // Tested before the request is built, since building reads the current token: a call begun
    // under one session must not go out with the token of the next.
    if (m_generation != expectedGeneration) {
        throw CancellationError();
    }
    Outgoing out = buildApiRequest(call);
    const Answer answer = co_await exchangeInGeneration(std::move(out), expectedGeneration, cancel);
    if (answer.status >= 200 && answer.status <= 299) {
        co_return answer.body;
    }
    throw PallixAPIError::fromErrorAnswer(answer.status, answer.body);
}

QCoro::Task<QByteArray> PallixClient::call(ApiCall request, CancelToken cancel) {
    QPointer<PallixClient> self(this);
    const quint64 generation = m_generation;
    const std::optional<QString> presented = m_accessToken;
    try {
        // The request is copied, not moved, because the retry below needs it again.
        co_return co_await attempt(request, generation, cancel);
    } catch (const PallixAPIError& error) {
        if (!request.authenticated || error.status != 401) {
            throw;
        }
    }
    if (!self) {
        throw CancellationError();
    }
    // Outside the handler, where co_await is allowed. The refused token is passed along, and the
    // retry keeps the first generation, so a session change meanwhile ends as a cancellation. A
    // second 401 is thrown to the caller.
    co_await self->refreshAfterRefusal(presented, generation);
    co_return co_await self->attempt(std::move(request), generation, cancel);
}

// For requests whose answer does not matter beyond its success: the body is dropped, and failures
// still throw from call.
QCoro::Task<void> PallixClient::post(QString path, nlohmann::json body, CancelToken cancel) {
    ApiCall request{QByteArray("POST"), std::move(path), std::move(body), {}, true, std::nullopt};
    co_await call(std::move(request), cancel);
}

QCoro::Task<void> PallixClient::del(QString path, std::optional<double> timeoutSeconds, CancelToken cancel) {
    ApiCall request{QByteArray("DELETE"), std::move(path), std::nullopt, {}, true, timeoutSeconds};
    co_await call(std::move(request), cancel);
}

} // namespace pallix
