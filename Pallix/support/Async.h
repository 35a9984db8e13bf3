#pragma once

#include "support/Cancellation.h"

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace pallix {

// Reports an error that no caller is left to receive. Cancellations are dropped silently.
// Only the exception's type and what() are printed: callers never put secrets into what().
void reportDetachedError(const char* where, const std::exception_ptr& error);

// Runs a coroutine without an awaiter. QCoro loses the exception of a task nobody awaits, so this
// catches it and reports it.
void detach(QCoro::Task<void> task, const char* where = "task");

namespace detail {

struct FutureRaceState {
    std::coroutine_handle<> handle;
    bool done = false;
    bool cancelled = false;
    quint64 cancelId = 0;
};

template <typename T> struct FutureOrCancelAwaiter {
    QFuture<T> future;
    CancelToken token;
    std::shared_ptr<FutureRaceState> state = std::make_shared<FutureRaceState>();

    bool await_ready() const noexcept { return future.isFinished() || token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle) {
        state->handle = handle;
        auto st = state;
        auto tok = token;
        auto* watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [st, tok, watcher]() {
            watcher->deleteLater();
            if (st->done) {
                return;
            }
            st->done = true;
            tok.removeCallback(st->cancelId);
            st->handle.resume();
        });
        watcher->setFuture(future);
        QPointer<QFutureWatcher<T>> guard(watcher);
        st->cancelId = token.onCancel([st, guard]() {
            if (st->done) {
                return;
            }
            st->done = true;
            st->cancelled = true;
            if (guard) {
                guard->deleteLater();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [st]() { st->handle.resume(); }, Qt::QueuedConnection);
        });
    }

    void await_resume() const {
        if (state->cancelled || (token.isCancelled() && !future.isFinished())) {
            throw CancellationError();
        }
    }
};

} // namespace detail

// Awaits a future, or throws CancellationError as soon as the token is cancelled; the work behind
// the future goes on either way. A failed future rethrows its exception unchanged.
template <typename T> QCoro::Task<T> awaitFuture(QFuture<T> future, CancelToken token = {}) {
    // A named awaiter: GCC 12 destroys non-trivial awaiter temporaries of co_await twice.
    detail::FutureOrCancelAwaiter<T> awaiter{future, token};
    co_await awaiter;
    token.throwIfCancelled();
    future.waitForFinished(); // finished already; rethrows a stored exception
    if constexpr (!std::is_void_v<T>) {
        if (future.resultCount() == 0) {
            throw CancellationError();
        }
        co_return future.result();
    }
}

// One run that any number of callers await. Each caller may stop waiting (its own token) without
// stopping the run; only cancel() asks the run itself to stop.
template <typename T> class SharedTask {
public:
    SharedTask() = default;

    // factory(CancelToken) -> QCoro::Task<T>. The run starts at once.
    template <typename Factory> static SharedTask start(Factory&& factory) {
        SharedTask shared;
        shared.m_source = std::make_shared<CancelSource>();
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        shared.m_future = promise->future();
        detach(runInto(promise, factory(shared.m_source->token())), "shared task");
        return shared;
    }

    bool isValid() const { return m_source != nullptr; }
    bool isFinished() const { return isValid() && m_future.isFinished(); }
    QFuture<T> future() const { return m_future; }

    QCoro::Task<T> wait(CancelToken callerToken = {}) const { return awaitFuture<T>(m_future, callerToken); }

    // Asks the run to stop; its awaiters receive whatever it ends with (normally a cancellation).
    void cancel() const {
        if (m_source) {
            m_source->cancel();
        }
    }

private:
    static QCoro::Task<void> runInto(std::shared_ptr<QPromise<T>> promise, QCoro::Task<T> task) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                promise->addResult(co_await std::move(task));
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    }

    std::shared_ptr<CancelSource> m_source;
    QFuture<T> m_future;
};

// A view's task keyed by what it shows: starting a run with a new key, or destroying the owner,
// cancels the previous run. A run receives a token and must check it after every co_await (the
// helpers awaitFuture, sleepFor and awaitReply throw when it is cancelled), so a stale run never
// applies its result.
template <typename Key> class KeyedTask {
public:
    KeyedTask() = default;
    ~KeyedTask() { cancel(); }
    KeyedTask(const KeyedTask&) = delete;
    KeyedTask& operator=(const KeyedTask&) = delete;

    // factory(CancelToken) -> QCoro::Task<void>. Does nothing when the key is the running one,
    // unless force is set.
    template <typename Factory> void run(const Key& key, Factory&& factory, bool force = false) {
        if (!force && m_key && *m_key == key && m_source && !m_source->isCancelled()) {
            return;
        }
        cancel();
        m_key = key;
        m_source = std::make_shared<CancelSource>();
        detach(guarded(m_source->token(), factory(m_source->token())), "keyed task");
    }

    void cancel() {
        if (m_source) {
            m_source->cancel();
            m_source.reset();
        }
        m_key.reset();
    }

    std::optional<Key> key() const { return m_key; }
    CancelToken token() const { return m_source ? m_source->token() : CancelToken(); }

private:
    static QCoro::Task<void> guarded(CancelToken token, QCoro::Task<void> task) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!token.isCancelled()) {
                throw;
            }
        }
    }

    std::optional<Key> m_key;
    std::shared_ptr<CancelSource> m_source;
};

// The generation counters: work captures the value before it suspends and drops its result when
// the value moved on meanwhile.
class Generation {
public:
    quint64 current() const { return m_value; }
    quint64 advance() { return ++m_value; }
    bool isCurrent(quint64 captured) const { return captured == m_value; }

private:
    quint64 m_value = 0;
};

} // namespace pallix
