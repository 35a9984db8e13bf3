#include "support/Network.h"

#include <QPointer>

#include <coroutine>
#include <memory>

namespace pallix {

namespace {

struct FinishedAwaiter {
    QNetworkReply* reply;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(reply, &QNetworkReply::finished, reply, [handle, connection]() {
            QObject::disconnect(*connection);
            handle.resume();
        });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<void> awaitReply(QNetworkReply* reply, CancelToken token, Clock& clock, qint64 idleTimeoutMs) {
    struct Flags {
        bool cancelled = false;
        bool timedOut = false;
    };
    auto flags = std::make_shared<Flags>();
    QPointer<QNetworkReply> guard(reply);

    ClockTimer idle(clock);
    std::function<void()> restart;
    restart = [&idle, flags, guard, idleTimeoutMs]() {
        idle.start(idleTimeoutMs, [flags, guard]() {
            if (guard && !guard->isFinished()) {
                flags->timedOut = true;
                guard->abort();
            }
        });
    };
    if (idleTimeoutMs > 0) {
        restart();
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&restart](qint64, qint64) { restart(); });
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&restart](qint64, qint64) { restart(); });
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

    if (flags->cancelled || token.isCancelled()) {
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
        throw TransportError(TransportError::Kind::Network, reply->error(),
                             QStringLiteral("The network request failed (error %1).").arg(int(reply->error())));
    }
}

} // namespace pallix
