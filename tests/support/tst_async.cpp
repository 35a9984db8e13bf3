/*
 * Drives coroutine helpers through scripted timelines and checks which callers end with a result,
 * an error or a cancellation. A test typically starts a coroutine that sleeps on its ManualClock,
 * then moves time with advance(), so a wait of 30'000 ms costs no real time. Coroutines report
 * back through pointers to objects the test owns, so those must live as long as a run can still
 * write. Where a resumption may need the event loop, waitUntil, run or a short qWait comes before
 * the comparison. The last two tests use real sockets, with awaitReply still taking its time from
 * the manual clock.
 */
#include "support/Async.h"
#include "support/Clock.h"
#include "support/Network.h"

#include "TestKit.h"
#include "TestSpace.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace pallix;

namespace {

// A run that finishes when the test says so.
struct Gate {
    CancelSource source;
    ManualClock* clock = nullptr;
};

// Counts at the start of the run, before the first suspension, so the counter shows a second run
// even while it is still asleep.
QCoro::Task<int> countedRun(int* runs, ManualClock* clock, qint64 ms, CancelToken token) {
    ++*runs;
    co_await sleepFor(*clock, ms, token);
    co_return 42;
}

// Throws after the sleep rather than at once, so the error arises in a resumed run and not in the
// call that started it.
QCoro::Task<int> failingRun(ManualClock* clock, CancelToken token) {
    co_await sleepFor(*clock, 10, token);
    throw std::runtime_error("boom");
}

// Something a view shows; a stale run must never write into it.
class Shown : public QObject {
public:
    QString value;
    int applied = 0;
    // As the last member, the task is destroyed first when the owner goes. A QPointer to the owner
    // turns null only later, in the QObject destructor, so dropping the run cannot rely on that
    // pointer.
    KeyedTask<QString> task;
};

// The key, owner pointer and token are taken by value: the coroutine frame keeps its own copies
// across the sleep, where a reference to a caller's temporary would dangle.
QCoro::Task<void> loadInto(QPointer<Shown> owner, ManualClock* clock, QString key, qint64 ms,
                           CancelToken token) {
    co_await sleepFor(*clock, ms, token);
    // The writes below use owner without a null check, so a cancelled run has to leave here at the
    // latest.
    token.throwIfCancelled();
    owner->value = key;
    owner->applied++;
}

} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private slots:
    void sharedTaskHasOneRunForManyCallers();
    void sharedTaskGivesEveryCallerTheSameError();
    void cancellingOneCallerLeavesTheSharedRun();
    void cancellingTheSharedRunReachesEveryCaller();
    void keyedTaskDropsTheOldRunOnANewKey();
    void keyedTaskDropsItsRunWhenTheOwnerGoes();
    void manualClockRunsLongTimersAtOnce();
    void clockTimerRestartsAndStops();
    void clockTimerOutlivingItsClockDoesNothing();
    void generationDropsLateResults();
    void isCancellationTellsTimeoutsApart_data();
    void isCancellationTellsTimeoutsApart();
    void awaitReplyReportsTimeoutAndCancellation();
    void answerCutBeforeItsAnnouncedEndIsABrokenConnection_data();
    void answerCutBeforeItsAnnouncedEndIsABrokenConnection();
};

void TestAsync::sharedTaskHasOneRunForManyCallers() {
    ManualClock clock;
    int runs = 0;
    auto shared = SharedTask<int>::start([&](CancelToken t) { return countedRun(&runs, &clock, 30'000, t); });
    int results[3] = {0, 0, 0};
    int finished = 0;
    // Everything the waiter needs comes in as parameters, which the coroutine frame copies.
    // Captures would stay in the closure object and be lost if that went before the coroutine
    // resumed.
    auto waiter = [](SharedTask<int> task, int* out, int* count) -> QCoro::Task<void> {
        *out = co_await task.wait();
        ++*count;
    };
    detach(waiter(shared, &results[0], &finished));
    detach(waiter(shared, &results[1], &finished));
    detach(waiter(shared, &results[2], &finished));
    // No time has passed yet: the run has already begun and sleeps while three callers wait on it.
    QCOMPARE(runs, 1);
    clock.advance(30'000);
    QVERIFY(testkit::waitUntil([&] { return finished == 3; }));
    QCOMPARE(runs, 1);
    QCOMPARE(results[0], 42);
    QCOMPARE(results[1], 42);
    QCOMPARE(results[2], 42);
    // A caller that comes after the end gets the result without a new run.
    QCOMPARE(testkit::run(shared.wait()), 42);
    QCOMPARE(runs, 1);
}

void TestAsync::sharedTaskGivesEveryCallerTheSameError() {
    ManualClock clock;
    auto shared = SharedTask<int>::start([&](CancelToken t) { return failingRun(&clock, t); });
    // The run reaches its throw before anyone waits, so both passes of the loop ask for an error
    // that has to be kept and handed out more than once.
    clock.advance(10);
    for (int i = 0; i < 2; ++i) {
        try {
            testkit::run(shared.wait());
            QFAIL("expected the run's error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("boom"));
        }
    }
}

void TestAsync::cancellingOneCallerLeavesTheSharedRun() {
    ManualClock clock;
    int runs = 0;
    auto shared = SharedTask<int>::start([&](CancelToken t) { return countedRun(&runs, &clock, 1000, t); });
    CancelSource impatient;
    bool cancelledSeen = false;
    // Two tokens are in play: the one given to wait() covers this caller alone, while the one the
    // factory receives covers the run itself.
    auto waiter = [](SharedTask<int> task, CancelToken token, bool* seen) -> QCoro::Task<void> {
        try {
            co_await task.wait(token);
        } catch (const CancellationError&) {
            *seen = true;
        }
    };
    detach(waiter(shared, impatient.token(), &cancelledSeen));
    impatient.cancel();
    QVERIFY(testkit::waitUntil([&] { return cancelledSeen; }));
    // The clock still stands at 0 of 1000 ms, so only the wait has ended. The next caller, without
    // a token, gets 42 from the same run.
    QVERIFY(!shared.isFinished());
    clock.advance(1000);
    QCOMPARE(testkit::run(shared.wait()), 42);
    QCOMPARE(runs, 1);
}

void TestAsync::cancellingTheSharedRunReachesEveryCaller() {
    ManualClock clock;
    int runs = 0;
    auto shared = SharedTask<int>::start([&](CancelToken t) { return countedRun(&runs, &clock, 1000, t); });
    // Time never moves in this test, so the 1000 ms sleep cannot end by itself and the exception
    // below can come only from this call.
    shared.cancel();
    QVERIFY_THROWS_EXCEPTION(CancellationError, testkit::run(shared.wait()));
    QVERIFY(isCancellation(std::make_exception_ptr(CancellationError())));
}

void TestAsync::keyedTaskDropsTheOldRunOnANewKey() {
    ManualClock clock;
    Shown shown;
    QPointer<Shown> owner(&shown);
    shown.task.run(QStringLiteral("a"), [&](CancelToken t) { return loadInto(owner, &clock, "a", 500, t); });
    // Same key again: the running load goes on, no second run.
    shown.task.run(QStringLiteral("a"), [&](CancelToken t) { return loadInto(owner, &clock, "a2", 10, t); });
    // The new key drops the load for "a" at 0 ms, and the load for "b" is due at 1000.
    shown.task.run(QStringLiteral("b"), [&](CancelToken t) { return loadInto(owner, &clock, "b", 1000, t); });
    // At 600 ms the dropped load would be past its 500 and the new one is not yet due, so any
    // write seen now would be a stale one.
    clock.advance(600);
    // Gives the event loop a turn, so that a queued late write would show before the check.
    QTest::qWait(1);
    QCOMPARE(shown.applied, 0);
    clock.advance(1000);
    QVERIFY(testkit::waitUntil([&] { return shown.applied == 1; }));
    QCOMPARE(shown.value, QStringLiteral("b"));
    // Dropping a run must also take its sleep off the clock, not just ignore its result.
    QCOMPARE(clock.pendingTimers(), 0);
}

void TestAsync::keyedTaskDropsItsRunWhenTheOwnerGoes() {
    ManualClock clock;
    auto* shown = new Shown;
    QPointer<Shown> owner(shown);
    shown->task.run(QStringLiteral("a"), [&](CancelToken t) { return loadInto(owner, &clock, "a", 500, t); });
    delete shown; // the run must not touch it afterwards (ASan watches this)
    // Moves past the 500 ms at which the load would have written into the deleted object.
    clock.advance(1000);
    QTest::qWait(5);
    QVERIFY(owner.isNull());
    QCOMPARE(clock.pendingTimers(), 0);
}

void TestAsync::manualClockRunsLongTimersAtOnce() {
    ManualClock clock;
    bool woke = false;
    auto sleeper = [](ManualClock* c, bool* flag) -> QCoro::Task<void> {
        co_await sleepFor(*c, 30'000);
        *flag = true;
    };
    detach(sleeper(&clock, &woke));
    clock.advance(29'999);
    QVERIFY(!woke);
    // The last millisecond lands exactly on the deadline, which counts as due. No event loop runs
    // before the check, so the sleeper is resumed inside advance() itself.
    clock.advance(1);
    QVERIFY(woke);
    QCOMPARE(clock.monotonicMs(), qint64(30'000));
    // The wall clock moves with the monotonic one: 30'000 ms take it from 12:00:00 to 12:00:30.
    QCOMPARE(clock.now(), QDateTime(QDate(2026, 1, 1), QTime(12, 0, 30), Qt::UTC));
}

void TestAsync::clockTimerRestartsAndStops() {
    ManualClock clock;
    int fired = 0;
    ClockTimer timer(clock);
    timer.start(500, [&] { ++fired; });
    clock.advance(400);
    // Restarted at 400, the timer is now due at 900 instead of 500. At 800 it must still be
    // silent, and the next 100 ms make it fire once.
    timer.start(500, [&] { ++fired; }); // a debounce: restarting pushes the deadline out
    clock.advance(400);
    QCOMPARE(fired, 0);
    clock.advance(100);
    QCOMPARE(fired, 1);
    // The timer is single-shot: after firing it is idle until started again.
    QVERIFY(!timer.isActive());
    timer.start(10, [&] { ++fired; });
    timer.stop();
    clock.advance(100);
    QCOMPARE(fired, 1);
    {
        // Leaving the scope with the timer running has to cancel it, just as stop() does, or the
        // callback would fire in the advance below.
        ClockTimer scoped(clock);
        scoped.start(10, [&] { ++fired; });
    }
    clock.advance(100);
    QCOMPARE(fired, 1);
}

// A request resumed after its clock went away (a test's clock, at teardown) stops its idle timer.
void TestAsync::clockTimerOutlivingItsClockDoesNothing() {
    // Never runs a callback and counts each unschedule. The counter lives outside the clock, so it
    // can still be read once the clock is destroyed.
    struct CountingClock final : Clock {
        int* unscheduled;
        explicit CountingClock(int* counter)
            : unscheduled(counter) {}
        qint64 monotonicMs() const override { return 0; }
        QDateTime now() const override { return {}; }
        quint64 schedule(qint64, std::function<void()>) override { return 7; }
        void unschedule(quint64) override { ++*unscheduled; }
    };
    int unscheduled = 0;
    auto clock = std::make_unique<CountingClock>(&unscheduled);
    ClockTimer timer(*clock);
    timer.start(1000, [] {});
    QVERIFY(timer.isActive());
    // The order is the point: the timer is active when its clock goes, so stop() has to clear its
    // own state without calling into the destroyed object.
    clock.reset();
    timer.stop();
    QVERIFY(!timer.isActive());
    QCOMPARE(unscheduled, 0);
    // Starting without a clock is accepted but arms nothing.
    timer.start(10, [] {});
    QVERIFY(!timer.isActive());
}

void TestAsync::generationDropsLateResults() {
    ManualClock clock;
    Generation generation;
    QString applied;
    auto load = [](Generation* gen, ManualClock* c, QString* out, QString value) -> QCoro::Task<void> {
        // Read before the first suspension. Read after the sleep, the number would match by
        // definition and no result would ever count as late.
        const quint64 captured = gen->current();
        co_await sleepFor(*c, 100);
        if (gen->isCurrent(captured)) {
            *out = value;
        }
    };
    detach(load(&generation, &clock, &applied, "first"));
    // "first" has captured its number by now and "second" captures the new one. Both wake at 100
    // ms, but only the second still matches.
    generation.advance(); // an account switch meanwhile
    detach(load(&generation, &clock, &applied, "second"));
    clock.advance(100);
    QCOMPARE(applied, QStringLiteral("second"));
}

void TestAsync::isCancellationTellsTimeoutsApart_data() {
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<bool>("cancellation");
    QTest::newRow("cancellation") << std::make_exception_ptr(CancellationError()) << true;
    // A transport error is judged by its kind, not its type: this one counts as a cancellation,
    // the timeout and network rows do not.
    QTest::newRow("aborted transfer")
        << std::make_exception_ptr(TransportError(TransportError::Kind::Cancelled, 5, "x")) << true;
    QTest::newRow("timeout") << std::make_exception_ptr(TransportError(TransportError::Kind::Timeout, 4, "x"))
                             << false;
    QTest::newRow("network") << std::make_exception_ptr(TransportError(TransportError::Kind::Network, 1, "x"))
                             << false;
    QTest::newRow("other") << std::make_exception_ptr(std::runtime_error("x")) << false;
    // A null exception_ptr must not be rethrown, so the empty case needs an answer of its own.
    QTest::newRow("none") << std::exception_ptr() << false;
}

void TestAsync::isCancellationTellsTimeoutsApart() {
    QFETCH(std::exception_ptr, error);
    QFETCH(bool, cancellation);
    QCOMPARE(isCancellation(error), cancellation);
}

void TestAsync::awaitReplyReportsTimeoutAndCancellation() {
    testspace::TestSpace space;
    QVERIFY(space.listen());
    space.script("GET", "/slow", testspace::Reply::json(QJsonObject{{"ok", true}}).after(2000), -1);
    space.script("GET", "/fast", testspace::Reply::error(404, "not_found", "Not found."), -1);
    QNetworkAccessManager nam;
    ManualClock clock;

    auto get = [&](const char* path) {
        return nam.get(QNetworkRequest(space.baseUrl().resolved(QUrl(path))));
    };

    // An HTTP error status is an answer, not a transport failure.
    QNetworkReply* fast = get("/fast");
    testkit::run(awaitReply(fast, {}, clock));
    QCOMPARE(fast->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    QVERIFY(fast->readAll().contains("not_found"));
    // The reply stays with the caller after awaitReply, which is why status and body could still
    // be read above.
    fast->deleteLater();

    // The idle timeout runs on the injected clock.
    QNetworkReply* slow = get("/slow");
    auto timedOut = awaitReply(slow, {}, clock, 60'000);
    // Real time passes here for the network while the manual clock stands still, so the timeout
    // cannot come early.
    QTest::qWait(50);
    clock.advance(60'000);
    try {
        testkit::run(std::move(timedOut));
        QFAIL("expected a timeout");
    } catch (const TransportError& e) {
        QVERIFY(e.isTimeout());
        // Must be asked inside the handler, since current_exception() is null outside it.
        QVERIFY(!isCancellation(std::current_exception()));
    }
    slow->deleteLater();

    QNetworkReply* cancelled = get("/slow");
    CancelSource source;
    auto waiting = awaitReply(cancelled, source.token(), clock);
    QTest::qWait(20);
    source.cancel();
    try {
        testkit::run(std::move(waiting));
        QFAIL("expected a cancellation");
    } catch (const TransportError& e) {
        // Cancelling through the token surfaces here as a TransportError, not a CancellationError,
        // so callers should ask isCancellation() instead of catching one type.
        QCOMPARE(e.kind(), TransportError::Kind::Cancelled);
        QVERIFY(isCancellation(std::current_exception()));
    }
    cancelled->deleteLater();
}

void TestAsync::answerCutBeforeItsAnnouncedEndIsABrokenConnection_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("whole");
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n";
    const QByteArray part = "{\"rooms\":[";
    QTest::newRow("no body, closed") << head << false << false;
    QTest::newRow("no body, reset") << head << true << false;
    QTest::newRow("part of the body, closed") << head + part << false << false;
    QTest::newRow("part of the body, reset") << head + part << true << false;
    // The announced length is 64 and the part is 10 bytes, so 54 blanks complete the body. Only
    // the length matters here, not whether it is valid JSON.
    QTest::newRow("the whole body, closed")
        << head + part + QByteArray(64 - part.size(), ' ') << false << true;
}

void TestAsync::answerCutBeforeItsAnnouncedEndIsABrokenConnection() {
    QFETCH(QByteArray, sent);
    QFETCH(bool, reset);
    QFETCH(bool, whole);
    // The server answers and goes away in one step, so the client meets the end of the connection
    // together with the head of the answer (a Space killed mid-answer).
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, sent, reset] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, sent, reset] {
            if (!socket->readAll().contains("\r\n\r\n")) {
                return;
            }
            socket->write(sent);
            // Hands the bytes to the system first, because abort() discards whatever is still in
            // the socket's write buffer.
            socket->flush();
            if (reset) {
                socket->abort();
            } else {
                socket->disconnectFromHost();
            }
        });
    });
    QNetworkAccessManager nam;
    // Never advanced, so no idle timeout can end a wait: the outcome comes from the connection
    // alone.
    ManualClock clock;
    // Whether the head and the end of the connection arrive together depends on timing, so each
    // row is repeated and must give the same outcome every round.
    for (int round = 0; round < 20; ++round) {
        QNetworkReply* reply = nam.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/sync").arg(server.serverPort()))));
        bool answered = false;
        try {
            testkit::run(awaitReply(reply, {}, clock));
            answered = true;
        } catch (const TransportError& e) {
            QCOMPARE(e.kind(), TransportError::Kind::Network);
        }
        QCOMPARE(answered, whole);
        reply->deleteLater();
    }
}

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
