#pragma once

#include "support/Cancellation.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>

namespace pallix {

// Every timer of the program goes through a Clock so tests can run a 30 s wait in microseconds.
class Clock {
public:
    virtual ~Clock() = default;

    // The continuous clock: milliseconds since an arbitrary start, never going back.
    virtual qint64 monotonicMs() const = 0;
    // Wall-clock time, for deadlines that travel as timestamps.
    virtual QDateTime now() const = 0;

    // Calls fn once after ms milliseconds on the GUI thread. Returns a non-zero id for unschedule().
    virtual quint64 schedule(qint64 ms, std::function<void()> fn) = 0;
    virtual void unschedule(quint64 id) = 0;

    // The real clock, shared by everything that is not handed another one.
    static Clock& system();

    // Expires with the clock: a timer that outlives its clock (a request's coroutine resumed after a
    // test's clock went away) then does nothing instead of reaching a destroyed clock.
    std::weak_ptr<const void> life() const { return m_life; }

private:
    std::shared_ptr<const void> m_life = std::make_shared<char>();
};

// Timers that a test drives by hand: nothing fires until advance() passes its time.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));

    qint64 monotonicMs() const override { return m_now; }
    QDateTime now() const override { return m_wallStart.addMSecs(m_now); }
    quint64 schedule(qint64 ms, std::function<void()> fn) override;
    void unschedule(quint64 id) override;

    // Moves time forward, firing due timers in order; timers scheduled by those callbacks fire too
    // when they fall inside the span.
    void advance(qint64 ms);
    void advance(std::chrono::milliseconds ms) { advance(qint64(ms.count())); }
    int pendingTimers() const { return int(m_timers.size()); }
    // Milliseconds until the next timer, or -1 when none is scheduled.
    qint64 nextDue() const;

private:
    qint64 m_now = 0;
    QDateTime m_wallStart;
    quint64 m_nextId = 1;
    std::multimap<std::pair<qint64, quint64>, std::function<void()>> m_timers;
};

// A restartable single-shot timer on a Clock; stops itself when destroyed.
class ClockTimer {
public:
    explicit ClockTimer(Clock& clock = Clock::system())
        : m_clock(&clock)
        , m_life(clock.life()) {}
    ~ClockTimer() { stop(); }
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    void start(qint64 ms, std::function<void()> fn);
    void stop();
    bool isActive() const { return m_id != 0; }
    void setClock(Clock& clock) {
        stop();
        m_clock = &clock;
        m_life = clock.life();
    }

private:
    Clock* m_clock;
    std::weak_ptr<const void> m_life;
    quint64 m_id = 0;
};

// Suspends for ms on the clock. Throws CancellationError when the token is cancelled first.
QCoro::Task<void> sleepFor(Clock& clock, qint64 ms, CancelToken token = {});

} // namespace pallix
