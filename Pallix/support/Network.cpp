#include "support/Network.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

#include <algorithm>
#include <coroutine>
#include <memory>

namespace pallix {

namespace {

// Resumes once: when the reply finishes, or when it is destroyed unfinished (its manager or owner
// went first), which Qt reports with no signal but destroyed. That resume is posted, so the awaiting
// code never runs inside the destructor that took the reply away.
struct FinishedAwaiter {
    QNetworkReply* reply;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        struct Links {
            QMetaObject::Connection finished;
            QMetaObject::Connection destroyed;
            bool resumed = false;
        };
        auto links = std::make_shared<Links>();
        auto resume = [handle, links]() {
            if (links->resumed) {
                return;
            }
            links->resumed = true;
            QObject::disconnect(links->finished);
            QObject::disconnect(links->destroyed);
            handle.resume();
        };
        links->finished = QObject::connect(reply, &QNetworkReply::finished, reply, resume);
        links->destroyed =
            QObject::connect(reply, &QObject::destroyed, QCoreApplication::instance(), [resume]() {
                QMetaObject::invokeMethod(QCoreApplication::instance(), resume, Qt::QueuedConnection);
            });
    }
    void await_resume() const noexcept {}
};

} // namespace

namespace {

// A body shorter than the length its head announced was cut by the network; only a body sent as is can
// be measured against it (a decoded one has a length of its own).
bool endedBeforeItsLength(QNetworkReply* reply, qint64 received) {
    if (reply->operation() == QNetworkAccessManager::HeadOperation) {
        return false;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 204 || status == 304 || (status >= 100 && status < 200)) {
        return false;
    }
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        return false;
    }
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known && received < length;
}

QCoro::Task<void> awaitReplyOn(QNetworkReply* reply, CancelToken token, Clock* clockPointer,
                               ReplyLimits limits) {
    Clock& clock = *clockPointer;
    enum class Ending { none, cancelled, timedOut, tooLarge, tooManyHeaders };
    auto ending = std::make_shared<Ending>(Ending::none);
    QPointer<QNetworkReply> guard(reply);
    auto end = [ending, guard](Ending why) {
        if (*ending != Ending::none) {
            return;
        }
        *ending = why;
        if (guard && !guard->isFinished()) {
            guard->abort();
        }
    };

    // Bytes moving only note the time; the one timer re-arms itself for what is left when it fires,
    // so a transfer of many chunks does not create a timer per chunk.
    const qint64 idleTimeoutMs = limits.idleTimeoutMs;
    ClockTimer idle(clock);
    auto lastActivity = std::make_shared<qint64>(clock.monotonicMs());
    std::function<void(qint64)> arm;
    arm = [&idle, &arm, &clock, end, guard, lastActivity, idleTimeoutMs](qint64 ms) {
        idle.start(ms, [&arm, &clock, end, guard, lastActivity, idleTimeoutMs]() {
            if (!guard || guard->isFinished()) {
                return;
            }
            const qint64 remaining = *lastActivity + idleTimeoutMs - clock.monotonicMs();
            if (remaining > 0) {
                arm(remaining);
                return;
            }
            end(Ending::timedOut);
        });
    };
    if (idleTimeoutMs > 0) {
        arm(idleTimeoutMs);
        auto touch = [lastActivity, &clock](qint64, qint64) { *lastActivity = clock.monotonicMs(); };
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, touch);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, touch);
    }
    // The deadline never moves, whatever arrives.
    ClockTimer deadline(clock);
    if (limits.totalTimeoutMs > 0) {
        deadline.start(limits.totalTimeoutMs, [end, guard]() {
            if (guard && !guard->isFinished()) {
                end(Ending::timedOut);
            }
        });
    }
    if (limits.maxBodyBytes > 0) {
        const qint64 most = limits.maxBodyBytes;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [end, most](qint64 received, qint64 total) {
                             if (received > most || total > most) {
                                 end(Ending::tooLarge);
                             }
                         });
    }
    // Qt's reader keeps none of an answer's header fields once they go past its own bounds (it
    // reads them all first): a finished answer with a status and no field at all is one of those.
    auto checkHeaders = [end, guard, limits](bool finished) {
        if (!guard) {
            return;
        }
        bool known = false;
        const qint64 length = guard->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (limits.maxBodyBytes > 0 && known && length > limits.maxBodyBytes) {
            end(Ending::tooLarge);
            return;
        }
        if (limits.maxHeaderLines <= 0 && limits.maxHeaderBytes <= 0) {
            return;
        }
        const auto& pairs = guard->rawHeaderPairs();
        qint64 bytes = 0;
        for (const auto& [name, value] : pairs) {
            bytes += name.size() + value.size() + 4;
        }
        if ((limits.maxHeaderLines > 0 && qint64(pairs.size()) > limits.maxHeaderLines) ||
            (limits.maxHeaderBytes > 0 && bytes > limits.maxHeaderBytes) || (finished && pairs.isEmpty())) {
            end(Ending::tooManyHeaders);
        }
    };
    // Qt can finish an answer whose connection closed before its announced length as if it were whole.
    auto received = std::make_shared<qint64>(0);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [received](qint64 bytes, qint64) { *received = std::max(*received, bytes); });
    // The headers are in place once the first bytes of the body move, at the latest when it ends.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [checkHeaders]() { checkHeaders(false); });
    const quint64 cancelId = token.onCancel([end]() { end(Ending::cancelled); });

    if (!reply->isFinished() && *ending != Ending::cancelled) {
        co_await FinishedAwaiter{reply};
    }
    token.removeCallback(cancelId);
    idle.stop();
    deadline.stop();
    if (guard) {
        QObject::disconnect(reply, &QNetworkReply::downloadProgress, reply, nullptr);
        QObject::disconnect(reply, &QNetworkReply::uploadProgress, reply, nullptr);
        QObject::disconnect(reply, &QNetworkReply::metaDataChanged, reply, nullptr);
    }

    if (*ending == Ending::none && guard &&
        guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        checkHeaders(true);
    }
    if (*ending == Ending::cancelled || token.isCancelled() || !guard) {
        throw TransportError(TransportError::Kind::Cancelled, QNetworkReply::OperationCanceledError,
                             QStringLiteral("The request was cancelled."));
    }
    switch (*ending) {
    case Ending::timedOut:
        throw TransportError(TransportError::Kind::Timeout, QNetworkReply::TimeoutError,
                             QString::fromLatin1(network::timedOutText));
    case Ending::tooLarge:
        throw TransportError(TransportError::Kind::Network, QNetworkReply::ProtocolFailure,
                             QString::fromLatin1(network::tooLargeText));
    case Ending::tooManyHeaders:
        throw TransportError(TransportError::Kind::Network, QNetworkReply::ProtocolFailure,
                             QString::fromLatin1(network::tooManyHeadersText));
    case Ending::none:
    case Ending::cancelled:
        break;
    }
    // A body that was complete before the wait began has not been measured yet.
    if (limits.maxBodyBytes > 0 && reply->bytesAvailable() > limits.maxBodyBytes) {
        throw TransportError(TransportError::Kind::Network, QNetworkReply::ProtocolFailure,
                             QString::fromLatin1(network::tooLargeText));
    }
    const QNetworkReply::NetworkError error = reply->error();
    // An answer whose connection broke before its announced end is a failed transfer, not an answer:
    // its body is cut, and the Space is not to blame for what the network did.
    const bool connectionBroke =
        error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !connectionBroke) {
        if (endedBeforeItsLength(reply, std::max(*received, reply->bytesAvailable()))) {
            throw TransportError(TransportError::Kind::Network, QNetworkReply::RemoteHostClosedError,
                                 QStringLiteral("The network request failed (error %1).")
                                     .arg(int(QNetworkReply::RemoteHostClosedError)));
        }
        co_return;
    }
    if (error == QNetworkReply::SslHandshakeFailedError) {
        throw TransportError(TransportError::Kind::Network, error,
                             QString::fromLatin1(network::secureConnectionText));
    }
    if (error != QNetworkReply::NoError) {
        throw TransportError(TransportError::Kind::Network, error,
                             QStringLiteral("The network request failed (error %1).").arg(int(error)));
    }
}

} // namespace

QCoro::Task<void> awaitReply(QNetworkReply* reply, CancelToken token, Clock& clock, qint64 idleTimeoutMs) {
    ReplyLimits limits;
    limits.idleTimeoutMs = idleTimeoutMs;
    return awaitReplyOn(reply, std::move(token), &clock, limits);
}

QCoro::Task<void> awaitReply(QNetworkReply* reply, CancelToken token, Clock& clock, ReplyLimits limits) {
    return awaitReplyOn(reply, std::move(token), &clock, limits);
}

} // namespace pallix
