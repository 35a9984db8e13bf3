/*
 * Runs callbacks and coroutine waits after a delay, either on Qt timers or on a time that moves
 * only when advance() is called. ClockTimer and sleepFor go through the Clock interface, so they
 * work on both kinds. A sleep races a scheduled callback against its token's cancel callback; the
 * shared SleepState lets the first one win and makes the other return without effect.
 */
#include "support/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace pallix {

namespace {

class SystemClock final : public Clock {
public:
    SystemClock() { m_elapsed.start(); }

    qint64 monotonicMs() const override { return m_elapsed.elapsed(); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    quint64 schedule(qint64 ms, std::function<void()> fn) override {
        const quint64 id = m_nextId++;
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)]() {
            // The entry leaves the map before fn runs, so unscheduling this id from inside fn
            // finds nothing. The timer is still emitting its signal here, hence deleteLater()
            // instead of delete.
            if (auto* t = m_timers.take(id)) {
                t->deleteLater();
            }
            fn();
        });
        m_timers.insert(id, timer);
        // Negative delays become 0, and delays beyond the int range are cut to 2147483647 ms,
        // about 24.8 days.
        timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
        return id;
    }

    void unschedule(quint64 id) override {
        if (auto* t = m_timers.take(id)) {
            t->stop();
            t->deleteLater();
        }
    }

private:
    QElapsedTimer m_elapsed;
    quint64 m_nextId = 1;
    QHash<quint64, QTimer*> m_timers;
};

} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(QDateTime start)
    : m_wallStart(std::move(start)) {}

quint64 ManualClock::schedule(qint64 ms, std::function<void()> fn) {
    const quint64 id = m_nextId++;
    // The key is due time, then id, so timers due at the same moment fire in the order they were
    // scheduled.
    m_timers.emplace(std::make_pair(m_now + std::max<qint64>(ms, 0), id), std::move(fn));
    return id;
}

void ManualClock::unschedule(quint64 id) {
    std::erase_if(m_timers, [id](const auto& entry) { return entry.first.second == id; });
}

void ManualClock::advance(qint64 ms) {
    const qint64 target = m_now + std::max<qint64>(ms, 0);
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        // The entry is taken out before its callback runs, so the callback may change m_timers
        // freely. With timers due at 10 and 30, advance(20) from 0 fires the first at 10; if that
        // one schedules another 5 ms ahead, it fires at 15, and time ends at 20.
        auto node = m_timers.extract(m_timers.begin());
        m_now = node.key().first;
        node.mapped()();
    }
    m_now = target;
}

qint64 ManualClock::nextDue() const {
    return m_timers.empty() ? -1 : m_timers.begin()->first.first - m_now;
}

void ClockTimer::start(qint64 ms, std::function<void()> fn) {
    stop();
    if (m_life.expired()) {
        return;
    }
    m_id = m_clock->schedule(ms, [this, fn = std::move(fn)]() {
        // Cleared before fn runs, so fn may start this timer again or destroy it without
        // unscheduling a timer that has already fired.
        m_id = 0;
        fn();
    });
}

void ClockTimer::stop() {
    if (m_id != 0) {
        if (!m_life.expired()) {
            m_clock->unschedule(m_id);
        }
        m_id = 0;
    }
}

namespace {

struct SleepState {
    std::coroutine_handle<> handle;
    bool done = false;
    bool cancelled = false;
    quint64 timerId = 0;
    quint64 cancelId = 0;
};

struct SleepAwaiter {
    Clock& clock;
    qint64 ms;
    CancelToken token;
    std::shared_ptr<SleepState> state = std::make_shared<SleepState>();

    bool await_ready() const noexcept { return token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle) {
        state->handle = handle;
        auto st = state;
        auto tok = token;
        Clock* c = &clock;
        st->timerId = clock.schedule(ms, [st, tok]() {
            if (st->done) {
                return;
            }
            st->done = true;
            tok.removeCallback(st->cancelId);
            st->handle.resume();
        });
        st->cancelId = token.onCancel([st, c]() {
            if (st->done) {
                return;
            }
            st->done = true;
            st->cancelled = true;
            c->unschedule(st->timerId);
            // Resume from the event loop, never from inside whoever called cancel().
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [st]() { st->handle.resume(); }, Qt::QueuedConnection);
        });
    }

    void await_resume() const {
        // A token cancelled before the wait skips suspension and leaves state->cancelled false, so
        // the token is checked too. This also catches a cancel that comes after the timer won but
        // before the coroutine gets here.
        if (state->cancelled || token.isCancelled()) {
            throw CancellationError();
        }
    }
};

} // namespace

namespace {

QCoro::Task<void> sleepOn(Clock* clock, qint64 ms, CancelToken token) {
    // A named awaiter: GCC 12 destroys non-trivial awaiter temporaries of co_await twice.
    SleepAwaiter awaiter{*clock, ms, token};
    co_await awaiter;
}

} // namespace

QCoro::Task<void> sleepFor(Clock& clock, qint64 ms, CancelToken token) {
    return sleepOn(&clock, ms, std::move(token));
}

} // namespace pallix
