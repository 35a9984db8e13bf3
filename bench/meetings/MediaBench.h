#pragma once

// What the meeting benchmarks share: the process's CPU time, waits that leave the CPU to what is
// measured, and the bare GStreamer pipelines a call's CPU is measured against.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gst/gst.h>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace mediabench {

// User and system CPU seconds of this process so far.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds on CLOCK_MONOTONIC, the clock `perf record -k CLOCK_MONOTONIC` stamps its samples with.
inline double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The one side a profiling run measures ("call" or "bare", from PALLIX_BENCH_SIDE); empty when
// both take turns as usual. A profile of the whole run would mix both sides, and their set-up.
inline QByteArray profiledSide() {
    return qgetenv("PALLIX_BENCH_SIDE");
}

// In a profiling run, prints the span just measured as "window START,END", ready for
// `perf report --time START,END`.
inline void printWindow(double start) {
    if (!profiledSide().isEmpty()) {
        std::printf("window %.6f,%.6f\n", start, monotonicSeconds());
    }
}

// Runs the event loop for ms, sleeping between events: a loop that polled would add a core of its
// own to every CPU figure and pull each ratio toward 1.
inline void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until pred holds or ms have passed, looking at pred after events and every
// 10 ms in between. Whether pred holds.
template <typename Pred> bool waitUntil(Pred pred, int ms) {
    if (pred()) {
        return true;
    }
    const QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (pred() || deadline.hasExpired()) {
            loop.quit();
        }
    });
    look.start();
    loop.exec();
    return pred();
}

// Runs `count` copies of the pipeline: after the warm-up, the CPU seconds used in `seconds`.
inline double runBarePipelines(const char* chain, int count, int warmupMs, int seconds) {
    std::vector<GstElement*> pipelines(count);
    for (GstElement*& p : pipelines) {
        GError* error = nullptr;
        p = gst_parse_launch(chain, &error);
        g_clear_error(&error);
        gst_element_set_state(p, GST_STATE_PLAYING);
    }
    idle(warmupMs);
    const double since = monotonicSeconds();
    const double start = cpuSeconds();
    idle(seconds * 1000);
    const double used = cpuSeconds() - start;
    printWindow(since);
    for (GstElement* p : pipelines) {
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
    }
    std::printf("bare pipelines: %.2f s CPU in %d s\n", used, seconds);
    return used;
}

} // namespace mediabench
