#include "support/Network.h"

#include <QCoreApplication>
#include <QPointer>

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

QCoro::Task<void> awaitReplyOn(QNetworkReply* reply, CancelToken token, Clock* clockPointer,
                               qint64 idleTimeoutMs) {
    Clock& clock = *clockPointer;
    struct Flags {
        bool cancelled = false;
        bool timedOut = false;
    };
    auto flags = std::make_shared<Flags>();
    QPointer<QNetworkReply> guard(reply);

    // Bytes moving only note the time; the one timer re-arms itself for what is left when it fires,
    // so a transfer of many chunks does not create a timer per chunk.
    ClockTimer idle(clock);
    auto lastActivity = std::make_shared<qint64>(clock.monotonicMs());
    std::function<void(qint64)> arm;
    arm = [&idle, &arm, &clock, flags, guard, lastActivity, idleTimeoutMs](qint64 ms) {
        idle.start(ms, [&arm, &clock, flags, guard, lastActivity, idleTimeoutMs]() {
            if (!guard || guard->isFinished()) {
                return;
            }
            const qint64 remaining = *lastActivity + idleTimeoutMs - clock.monotonicMs();
            if (remaining > 0) {
                arm(remaining);
                return;
            }
            flags->timedOut = true;
            guard->abort();
        });
    };
    if (idleTimeoutMs > 0) {
        arm(idleTimeoutMs);
        auto touch = [lastActivity, &clock](qint64, qint64) { *lastActivity = clock.monotonicMs(); };
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, touch);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, touch);
    }
    const quint64 cancelId = token.onCancel([flags, guard]() {
        flags->cancelled = true;
        if (guard && !guard->isFinished()) {
            guard->abort();
        }
    });

    if (!reply->isFinished() && !flags->cancelled) {
        co_await FinishedAwaiter{reply};
    }
    token.removeCallback(cancelId);
    idle.stop();
    if (guard) {
        QObject::disconnect(reply, &QNetworkReply::downloadProgress, reply, nullptr);
        QObject::disconnect(reply, &QNetworkReply::uploadProgress, reply, nullptr);
    }

    if (flags->cancelled || token.isCancelled() || !guard) {
        throw TransportError(TransportError::Kind::Cancelled, QNetworkReply::OperationCanceledError,
                             QStringLiteral("The request was cancelled."));
    }
    if (flags->timedOut) {
        throw TransportError(TransportError::Kind::Timeout, QNetworkReply::TimeoutError,
                             QStringLiteral("The request timed out."));
    }
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        co_return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw TransportError(
            TransportError::Kind::Network, reply->error(),
            QStringLiteral("The network request failed (error %1).").arg(int(reply->error())));
    }
}

} // namespace

QCoro::Task<void> awaitReply(QNetworkReply* reply, CancelToken token, Clock& clock, qint64 idleTimeoutMs) {
    return awaitReplyOn(reply, std::move(token), &clock, idleTimeoutMs);
}

} // namespace pallix
