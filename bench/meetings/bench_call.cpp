// CPU cost of a two-peer call in one process (640x360 VP8 at 30 fps plus Opus, both ways, over
// DTLS-SRTP on 127.0.0.1) against bare GStreamer pipelines that encode and decode the same streams.
// Prints both CPU times of each turn and the median of the turns' ratios: bare and call take turns,
// so that a machine whose load changes weighs on both alike. PALLIX_BENCH_SIDE=call (or bare)
// runs only that side, printing each measured span for a profiler (see MediaBench.h).

#include "media/MediaFactory.h"
#include "media/PeerConnection.h"

#include "BenchKit.h"
#include "MediaBench.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <vector>

using namespace pallix;
using namespace mediabench;

namespace {

constexpr int kSeconds = 6;
constexpr int kTurns = 5;
// Spent before the clock starts, in the call and in the bare pipelines alike, so that start-up
// work stays out of both measurements.
constexpr int kWarmupMs = 2000;

// Lets plain code wait for a coroutine: a runner awaits the task and stores its value or exception
// in the locals here, while waitUntil holds this function until one of the two is set. r keeps the
// runner alive meanwhile.
template <typename T> T wait(QCoro::Task<T> task) {
    std::optional<T> out;
    std::exception_ptr error;
    // State comes in as parameters, which a coroutine copies into its own frame, so nothing hangs
    // on lambda captures after a suspension.
    auto runner = [](QCoro::Task<T> t, std::optional<T>* o, std::exception_ptr* e) -> QCoro::Task<void> {
        try {
            o->emplace(co_await std::move(t));
        } catch (...) {
            *e = std::current_exception();
        }
    };
    auto r = runner(std::move(task), &out, &error);
    // An exception ends the wait just as a value does, so a failed task is reported at once and
    // not after 10 s.
    waitUntil([&] { return out.has_value() || error; }, 10'000);
    if (error) {
        std::rethrow_exception(error);
    }
    return *out;
}

// With no value to store, a flag marks the end. It is set after the try block, on success and
// failure alike, and a stored exception is then rethrown to the caller.
void waitVoid(QCoro::Task<void> task) {
    bool done = false;
    std::exception_ptr error;
    auto runner = [](QCoro::Task<void> t, bool* d, std::exception_ptr* e) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
    };
    auto r = runner(std::move(task), &done, &error);
    waitUntil([&] { return done; }, 10'000);
    if (error) {
        std::rethrow_exception(error);
    }
}

// Members are destroyed in reverse order, so pc goes before the tracks it was given as raw
// pointers. early keeps the other side's candidates that came before pc had a remote description.
struct Side {
    std::unique_ptr<LocalTrack> audio;
    std::unique_ptr<LocalTrack> video;
    std::unique_ptr<PeerConnection> pc;
    QList<IceCandidate> early;
};

// Gives the CPU seconds of the measured span, or -1 when the call does not come up; main takes
// zero or less as a failure.
double runCall() {
    auto& factory = PeerConnectionFactory::shared();
    factory.setUseTestSources(true);
    factory.setLocalAddresses({QStringLiteral("127.0.0.1")});
    Side sides[2];
    for (Side& s : sides) {
        s.audio.reset(factory.createAudioTrack(QStringLiteral("audio0")));
        s.video.reset(factory.createVideoTrack(QStringLiteral("video0")));
        factory.setCamera(s.video.get(), QString::fromLatin1(PeerConnectionFactory::kTestCameraId),
                          QSize(640, 360), 30);
        s.video->startCapture();
        s.pc.reset(factory.createPeerConnection({}));
        s.pc->addTrack(s.audio.get(), QStringLiteral("local"));
        s.pc->addTrack(s.video.get(), QStringLiteral("local"));
    }
    // Connected before any description is set, so that no candidate goes unheard. 1 - i is the
    // opposite side: 0 gives 1 and 1 gives 0.
    for (int i = 0; i < 2; ++i) {
        Side* other = &sides[1 - i];
        QObject::connect(sides[i].pc.get(), &PeerConnection::iceCandidate, sides[i].pc.get(),
                         [other](quint64, const IceCandidate& c) {
                             // A candidate cannot be applied before the remote description it
                             // belongs to, so an early one is queued for flush.
                             if (other->pc->hasRemoteDescription()) {
                                 other->pc->addIceCandidate(c);
                             } else {
                                 other->early.append(c);
                             }
                         });
    }
    auto flush = [](Side& s) {
        // The exchange empties the queue before the loop, so a candidate is handed over once even
        // if flush runs again.
        for (const IceCandidate& c : std::exchange(s.early, {})) {
            s.pc->addIceCandidate(c);
        }
    };
    const SessionDescription offer = wait(sides[0].pc->createOffer());
    waitVoid(sides[0].pc->setLocalDescription(offer));
    waitVoid(sides[1].pc->setRemoteDescription(offer));
    flush(sides[1]);
    const SessionDescription answer = wait(sides[1].pc->createAnswer());
    waitVoid(sides[1].pc->setLocalDescription(answer));
    waitVoid(sides[0].pc->setRemoteDescription(answer));
    flush(sides[0]);
    // Two remote tracks, audio and video, must have reached both sides.
    const bool up = waitUntil(
        [&] {
            for (Side& s : sides) {
                if (s.pc->remoteTracks().size() < 2) {
                    return false;
                }
            }
            return true;
        },
        30'000);
    if (!up) {
        std::fprintf(stderr, "bench_call: the call did not come up\n");
        return -1;
    }
    idle(kWarmupMs);
    // bufferCount keeps running from before the span, so the frames are a difference: 180 more in
    // 6 s print as 30.0. Audio tracks add 0.
    quint64 framesBefore = 0;
    for (MediaTrack* t : sides[0].pc->remoteTracks()) {
        framesBefore += t->isVideo() ? t->bufferCount() : 0;
    }
    const double since = monotonicSeconds();
    const double start = cpuSeconds();
    idle(kSeconds * 1000);
    // Taken before anything is printed, so the reporting does not count as call cost.
    const double used = cpuSeconds() - start;
    printWindow(since);
    quint64 framesAfter = 0;
    for (MediaTrack* t : sides[0].pc->remoteTracks()) {
        framesAfter += t->isVideo() ? t->bufferCount() : 0;
    }
    std::printf("call: %.2f s CPU in %d s, %.1f video frames/s received\n", used, kSeconds,
                double(framesAfter - framesBefore) / kSeconds);
    for (Side& s : sides) {
        s.pc->close();
    }
    return used;
}

double runBare() {
    // The same sources and encoder settings, encoded and decoded directly, for each direction.
    const char* chain =
        "videotestsrc is-live=true pattern=smpte horizontal-speed=4 ! video/x-raw,format=I420,width=640,height=360,framerate=30/1 ! "
        "vp8enc deadline=1 cpu-used=8 end-usage=cbr target-bitrate=1200000 lag-in-frames=0 keyframe-max-dist=90 threads=1 ! "
        "rtpvp8pay picture-id-mode=15-bit mtu=1200 ! rtpvp8depay ! vp8dec ! videoconvert ! fakesink sync=false "
        "audiotestsrc is-live=true freq=440 volume=0.3 samplesperbuffer=960 ! audioconvert ! audioresample ! "
        "audio/x-raw,rate=48000,channels=1 ! opusenc frame-size=20 ! rtpopuspay ! rtpopusdepay ! opusdec ! fakesink sync=false";
    // Two copies, one for each direction of the call, with the call's own warm-up and span so that
    // the two CPU times compare.
    return runBarePipelines(chain, 2, kWarmupMs, kSeconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gst::ensureInitialized();
    const QByteArray side = profiledSide();
    if (!side.isEmpty()) {
        for (int turn = 0; turn < kTurns; ++turn) {
            if ((side == "bare" ? runBare() : runCall()) <= 0) {
                return 1;
            }
        }
        return 0;
    }
    std::vector<double> ratios;
    for (int turn = 0; turn < kTurns; ++turn) {
        const double bare = runBare();
        const double call = runCall();
        if (bare <= 0 || call <= 0) {
            return 1;
        }
        // The turn's bare run is the divisor: 2.5 s for the call over 2.0 s bare gives 1.25. The
        // check above keeps zero and failed runs out.
        ratios.push_back(call / bare);
    }
    const double ratio = benchkit::median(ratios);
    std::printf("call / bare CPU ratio: %.2f, median of %d turns (goal <= 1.3)\n", ratio, kTurns);
    benchkit::summary("two-peer call CPU / bare pipelines", ratio, 1.3);
    return 0;
}
