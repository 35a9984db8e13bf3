// CPU of a three-party meeting run by media sessions (640x360 VP8 at 30 fps plus Opus from each
// participant to each other one, over DTLS-SRTP on 127.0.0.1, signalled through an in-process
// relay) against bare GStreamer pipelines that encode and decode the same six streams. Prints both
// CPU times of each turn, the median of the turns' ratios, and the peak memory the first call added
// per participant. Bare and call take turns, so that a machine whose load changes weighs on both
// alike.

#include "BenchKit.h"
#include "LoopbackCall.h"
#include "MediaBench.h"

#include "media/GstSupport.h"
#include "meetings/CallWebRTCSession.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <memory>
#include <vector>

using namespace pallix;
using namespace mediabench;

namespace {

constexpr int kSeconds = 8;
constexpr int kTurns = 3;
constexpr int kWarmupMs = 3000;
constexpr int kParties = 3;

// kB from /proc/self/status ("VmHWM" peak, "VmRSS" now).
qint64 memoryKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

template <typename T> std::optional<T> wait(QCoro::Task<T> task) {
    std::optional<T> out;
    bool done = false;
    auto runner = [](QCoro::Task<T> t, std::optional<T>* o, bool* d) -> QCoro::Task<void> {
        try {
            o->emplace(co_await std::move(t));
        } catch (...) {
        }
        *d = true;
    };
    auto r = runner(std::move(task), &out, &done);
    waitUntil([&] { return done; }, 60'000);
    return out;
}

void waitVoid(QCoro::Task<void> task) {
    bool done = false;
    auto runner = [](QCoro::Task<void> t, bool* d) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        *d = true;
    };
    auto r = runner(std::move(task), &done);
    waitUntil([&] { return done; }, 60'000);
}

quint64 videoFramesReceived(CallWebRTCSession* at) {
    quint64 n = 0;
    for (const QString& user : at->peerIDs()) {
        for (MediaTrack* t : at->peer(user)->remoteTracks()) {
            n += t && t->isVideo() ? t->bufferCount() : 0;
        }
    }
    return n;
}

double runCall(qint64* perPartyKb) {
    auto& factory = PeerConnectionFactory::shared();
    factory.setUseTestSources(true);
    factory.setLocalAddresses({QStringLiteral("127.0.0.1")});
    calltest::LoopbackCall call(QStringLiteral("bench"));
    const qint64 before = memoryKb("VmRSS:");
    std::unique_ptr<CallWebRTCSession> sessions[kParties];
    for (int i = 0; i < kParties; ++i) {
        const QString id = QString(QChar(u'a' + i));
        call.addUser(id, id.toUpper());
        auto& s = sessions[i];
        s = std::make_unique<CallWebRTCSession>();
        s->setChannelFactory(call.channelFactory());
        call.follow(s.get());
        // The preview's stream, pointed at a 640x360 camera before joining.
        waitVoid(s->makeLocalStream(true));
        auto* camera = static_cast<LocalTrack*>(s->localVideo());
        camera->stopCapture();
        factory.setCamera(camera, QString::fromLatin1(PeerConnectionFactory::kTestCameraId), QSize(640, 360),
                          30);
        camera->startCapture();
        if (!wait(s->join(call.record(), call.space(), id, QUrl(QStringLiteral("http://127.0.0.1")),
                          id + QStringLiteral("-1")))
                 .value_or(false)) {
            std::fprintf(stderr, "bench_session: %s could not join\n", qPrintable(id));
            return -1;
        }
    }
    const bool up = waitUntil(
        [&] {
            for (auto& s : sessions) {
                if (s->peerIDs().size() != kParties - 1) {
                    return false;
                }
                for (const QString& user : s->peerIDs()) {
                    if (s->peer(user)->remoteTracks().size() < 2 ||
                        s->peer(user)->connectionState() != PeerConnection::ConnectionState::Connected) {
                        return false;
                    }
                }
            }
            return true;
        },
        60'000);
    if (!up) {
        std::fprintf(stderr, "bench_session: the call did not come up\n");
        return -1;
    }
    idle(kWarmupMs);
    const quint64 framesBefore = videoFramesReceived(sessions[0].get());
    const double start = cpuSeconds();
    idle(kSeconds * 1000);
    const double used = cpuSeconds() - start;
    const quint64 framesAfter = videoFramesReceived(sessions[0].get());
    *perPartyKb = (memoryKb("VmHWM:") - before) / kParties;
    std::printf("session call: %.2f s CPU in %d s, %.1f video frames/s received by one participant\n", used,
                kSeconds, double(framesAfter - framesBefore) / kSeconds);
    for (auto& s : sessions) {
        s->stop();
    }
    idle(500);
    return used;
}

double runBare() {
    // Each participant's camera and microphone, each encoded and decoded once per other participant.
    const QString send = QStringLiteral(
        "t. ! queue ! vp8enc deadline=1 cpu-used=8 end-usage=cbr target-bitrate=1200000 lag-in-frames=0 "
        "keyframe-max-dist=90 threads=1 ! rtpvp8pay picture-id-mode=15-bit mtu=1200 ! rtpvp8depay ! vp8dec ! "
        "videoconvert ! fakesink sync=false "
        "a. ! queue ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc "
        "frame-size=20 ! "
        "rtpopuspay ! rtpopusdepay ! opusdec ! fakesink sync=false ");
    const QString chain =
        QStringLiteral("videotestsrc is-live=true pattern=smpte horizontal-speed=4 ! "
                       "video/x-raw,format=I420,width=640,height=360,framerate=30/1 ! tee name=t "
                       "audiotestsrc is-live=true freq=440 volume=0.3 samplesperbuffer=960 ! tee name=a ") +
        send.repeated(kParties - 1);
    return runBarePipelines(chain.toUtf8().constData(), kParties, kWarmupMs, kSeconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gst::ensureInitialized();
    qint64 perPartyKb = 0;
    std::vector<double> ratios;
    for (int turn = 0; turn < kTurns; ++turn) {
        // The call first, so that the first turn's peak memory is the call's own.
        qint64 kb = 0;
        const double call = runCall(&kb);
        const double bare = runBare();
        if (bare <= 0 || call <= 0) {
            return 1;
        }
        if (turn == 0) {
            perPartyKb = kb; // the peak only grows, so later turns say nothing of their own
        }
        ratios.push_back(call / bare);
    }
    const double ratio = benchkit::median(ratios);
    std::printf("session call / bare CPU ratio: %.2f, median of %d turns (goal <= 1.3)\n", ratio, kTurns);
    benchkit::summary("three-party meeting CPU / bare pipelines", ratio, 1.3);
    std::printf("peak memory per participant: %.1f MB\n", double(perPartyKb) / 1024.0);
    return 0;
}
