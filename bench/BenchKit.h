#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace benchkit {

// Median wall time of fn over runs, in milliseconds.
template <class F> double medianMs(F&& fn, int runs = 15) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The middle of values once sorted (the upper of the two middle ones for an even count).
inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One line for the table scripts/bench prints at the end: the measure, its ratio and the most it
// may be. Tab-separated so a measure's name may hold spaces and commas.
inline void summary(const char* measure, double ratio, double goal) {
    std::printf("SUMMARY\t%s\t%.2f\t%.2f\n", measure, ratio, goal);
    std::fflush(stdout);
}

// Runs the registered benchmarks. False (and nothing run) when the command line holds arguments
// the benchmark library does not know.
inline bool runBenchmarks(int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv)) {
        return false;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

} // namespace benchkit
