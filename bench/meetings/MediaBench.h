#pragma once

// What the meeting benchmarks share: the process's CPU time, a busy event loop, and the bare
// GStreamer pipelines a call's CPU is measured against.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gst/gst.h>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

namespace mediabench {

// User and system CPU seconds of this process so far.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

template <typename Pred> bool spinUntil(Pred pred, int ms) {
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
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
    spin(warmupMs);
    const double start = cpuSeconds();
    spin(seconds * 1000);
    const double used = cpuSeconds() - start;
    for (GstElement* p : pipelines) {
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
    }
    std::printf("bare pipelines: %.2f s CPU in %d s\n", used, seconds);
    return used;
}

} // namespace mediabench
