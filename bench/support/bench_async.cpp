// Cost of the async toolkit's building blocks, as a baseline for the layers above them.
#include "support/Async.h"
#include "support/Clock.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace pallix;

namespace {

// Times two things: starting a shared task and waiting for its result through the event loop, and
// scheduling then firing many timers on a manual clock. The task's result must not be 0, because
// the waiting loop takes any other value as the sign that the task is done.
QCoro::Task<int> immediate(CancelToken) {
    co_return 7;
}

QCoro::Task<void> waitShared(SharedTask<int> task, int* out) {
    *out = co_await task.wait();
}

void BM_SharedTaskRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        auto shared = SharedTask<int>::start([](CancelToken t) { return immediate(t); });
        int result = 0;
        detach(waitShared(shared, &result));
        while (result == 0) {
            QCoreApplication::processEvents();
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SharedTaskRoundTrip);

void BM_ManualClockTimers(benchmark::State& state) {
    for (auto _ : state) {
        ManualClock clock;
        int fired = 0;
        for (int i = 0; i < state.range(0); ++i) {
            // Delays run from 0 to 996, so the single advance to 1000 passes all of them, and each
            // delay is shared by ten or eleven timers.
            clock.schedule(i % 997, [&fired] { ++fired; });
        }
        clock.advance(1000);
        benchmark::DoNotOptimize(fired);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ManualClockTimers)->Arg(10'000);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
