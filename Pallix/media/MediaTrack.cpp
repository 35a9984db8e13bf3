/*
 * Moves raw audio and video buffers from a capture or decoder into the senders' pipelines, and
 * brings video frames and levels to the GUI. A sample enters TrackFeed::push on a streaming
 * thread, goes to each target's appsrc with its timestamp moved onto that pipeline's clock, and
 * for video is also copied into a QVideoFrame. Frames and levels reach the owning MediaTrack
 * through calls posted to the GUI thread. The feed's mutex guards targets, caps, filler and
 * pending frame, while flags and counters are atomics. LocalTrack builds the capture pipeline and
 * hooks the feed to its appsink and level element.
 */
#include "media/MediaTrack.h"

#include <QDebug>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <cmath>
#include <cstring>

namespace pallix {

namespace detail {

namespace {

// What has to be added to a capture timestamp to get the running time of one target's pipeline. It
// hangs on the appsrc as object data, so it is freed with it, and addTarget puts a fresh one
// there.
struct TargetClock {
    gint64 offset = 0;
    bool haveOffset = false;
};

constexpr const char* kFeedKey = "pallix-feed";
constexpr const char* kOffsetKey = "pallix-offset";

// Takes the loudest channel of a level message and turns its decibels into a linear value: -20 dB
// gives 10^(-20/20) = 0.1 and 0 dB gives 1.0. The start value of -200 makes an empty array come
// out as 0.
double peakToLinear(const GValue* value) {
    if (!value || std::strcmp(G_VALUE_TYPE_NAME(value), "GValueArray") != 0) {
        return 0.0;
    }
    auto* array = static_cast<GValueArray*>(g_value_get_boxed(value));
    double peakDb = -200.0;
    for (guint i = 0; array && i < array->n_values; ++i) {
        const GValue* channel = &array->values[i];
        if (G_VALUE_HOLDS_DOUBLE(channel)) {
            peakDb = std::max(peakDb, g_value_get_double(channel));
        }
    }
    // Digital silence is reported as minus infinity or a very low figure, so -100 dB and less
    // counts as exactly 0.
    if (peakDb <= -100.0) {
        return 0.0;
    }
    return std::clamp(std::pow(10.0, peakDb / 20.0), 0.0, 1.0);
}

// Runs as a sync handler on whatever thread posts the message, so it touches no GUI object itself:
// levels go through the feed and errors through postToGui.
GstBusSyncReply busHandler(GstBus*, GstMessage* message, gpointer data) {
    auto* onError = static_cast<std::function<void(const QString&)>*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT: {
        const GstStructure* s = gst_message_get_structure(message);
        if (s && gst_structure_has_name(s, "level") && GST_MESSAGE_SRC(message)) {
            // Set by attachLevel on the level element. Elements without it give null and are
            // skipped.
            auto* feed = static_cast<std::shared_ptr<TrackFeed>*>(
                g_object_get_data(G_OBJECT(GST_MESSAGE_SRC(message)), kFeedKey));
            if (feed && *feed) {
                (*feed)->setLevel(peakToLinear(gst_structure_get_value(s, "peak")));
            }
        }
        break;
    }
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_EOS: {
        QString what = QStringLiteral("stream ended");
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            // The message only, never the debug text (which can carry URIs and device paths).
            what = error ? gst::redactSecrets(QString::fromUtf8(error->message)) : QStringLiteral("error");
            g_clear_error(&error);
        }
        if (onError && *onError) {
            // Copied because the original belongs to the bus and can be deleted with the pipeline
            // before the GUI thread gets to the call.
            auto fn = *onError;
            gst::postToGui([fn, what] { fn(what); });
        }
        break;
    }
    default:
        break;
    }
    // Nothing is queued on the bus, so no main loop has to read it.
    return GST_BUS_DROP;
}

void deleteErrorHandler(gpointer data) {
    delete static_cast<std::function<void(const QString&)>*>(data);
}

} // namespace

// Gives back the references the feed holds itself: one per target appsrc, the caps last sent to
// each target, the last caps seen and the cached black frame.
TrackFeed::~TrackFeed() {
    for (Target& t : targets) {
        gst_object_unref(t.appsrc);
        if (t.caps) {
            gst_caps_unref(t.caps);
        }
    }
    if (lastCaps) {
        gst_caps_unref(lastCaps);
    }
    if (filler) {
        gst_buffer_unref(filler);
    }
}

// Adding the same appsrc twice has no effect, which keeps it from getting every buffer twice. The
// feed takes its own reference, given back by removeTarget or the destructor.
void TrackFeed::addTarget(GstElement* appsrc) {
    std::lock_guard lock(mutex);
    for (const Target& t : targets) {
        if (t.appsrc == appsrc) {
            return;
        }
    }
    g_object_set_data_full(G_OBJECT(appsrc), kOffsetKey, new TargetClock,
                           [](gpointer p) { delete static_cast<TargetClock*>(p); });
    // Null caps make pushTo set the caps before the first buffer goes to this target.
    targets.push_back({static_cast<GstElement*>(gst_object_ref(appsrc)), nullptr});
}

// Takes the mutex that pushTo's callers hold while pushing, so once this returns the feed pushes
// nothing more into the appsrc.
void TrackFeed::removeTarget(GstElement* appsrc) {
    std::lock_guard lock(mutex);
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        if (it->appsrc == appsrc) {
            gst_object_unref(it->appsrc);
            if (it->caps) {
                gst_caps_unref(it->caps);
            }
            targets.erase(it);
            return;
        }
    }
}

void TrackFeed::pushTo(GstBuffer* buffer, GstCaps* caps) {
    // Caller holds the mutex.
    for (Target& t : targets) {
        GstClock* clock = gst_element_get_clock(t.appsrc);
        if (!clock) {
            continue; // that sender's pipeline is not running (yet)
        }
        const GstClockTime now = gst_clock_get_time(clock);
        gst_object_unref(clock);
        const GstClockTime base = gst_element_get_base_time(t.appsrc);
        // Both values are unsigned, so a clock that is still before the base time must give 0
        // instead of a huge difference.
        const gint64 running = now > base ? gint64(now - base) : 0;
        // Keep the capture's own spacing of timestamps, moved onto the sender's clock; start over
        // when the two drift apart (a device clock against the system clock).
        auto* tc = static_cast<TargetClock*>(g_object_get_data(G_OBJECT(t.appsrc), kOffsetKey));
        // Buffers without a timestamp, such as the black filler, simply get the current running
        // time.
        gint64 pts = running;
        if (tc && GST_BUFFER_PTS_IS_VALID(buffer)) {
            const gint64 in = gint64(GST_BUFFER_PTS(buffer));
            // With in = 5000 ms and running = 1200 ms the offset becomes -3800. A buffer of 5033
            // arriving at 1240 is stamped 1233, since 7 ms of drift is within the 200 ms allowed.
            // Arriving at 1500 it would be 267 ms off, so the offset becomes -3533 and the stamp
            // 1500.
            if (!tc->haveOffset || std::llabs(in + tc->offset - running) > gint64(200 * GST_MSECOND)) {
                tc->offset = running - in;
                tc->haveOffset = true;
            }
            // Within the allowed drift the sum can fall just below zero soon after the pipeline
            // starts, and a negative value would turn into an enormous unsigned timestamp.
            pts = std::max<gint64>(0, in + tc->offset);
        }
        // Caps are tracked per target because targets join at different times. They must be set
        // before the first buffer of a new format.
        if (!t.caps || !gst_caps_is_equal(t.caps, caps)) {
            gst_caps_replace(&t.caps, caps);
            gst_app_src_set_caps(GST_APP_SRC(t.appsrc), caps);
        }
        // Each target needs its own timestamp, hence a copy per target. The appsrc takes ownership
        // of it, so it is not released here.
        GstBuffer* copy = gst_buffer_copy(buffer); // shares the memory
        GST_BUFFER_PTS(copy) = GstClockTime(pts);
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(t.appsrc), copy);
    }
}

// Counts the sample, notes a change of format, replaces the content when the track is disabled,
// then feeds the targets and the views. The sample stays the caller's; what is kept beyond the
// call is referenced or copied.
void TrackFeed::push(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!buffer || !caps) {
        return;
    }
    ++buffers;
    bool sizeChanged = false;
    GstBuffer* out = buffer;
    GstBuffer* owned = nullptr;
    {
        std::lock_guard lock(mutex);
        if (!lastCaps || !gst_caps_is_equal(lastCaps, caps)) {
            gst_caps_replace(&lastCaps, caps);
            // The cached black frame was built for the old format, so pushFiller has to make a new
            // one.
            if (filler) {
                gst_buffer_unref(filler);
                filler = nullptr;
            }
            // A new format is passed on to present() even without renderers, so the owner still
            // learns the frame size.
            sizeChanged = video;
        }
        if (!enabled) {
            if (video) {
                return; // the filler timer sends black frames meanwhile
            }
            // Zero bytes are silence in the signed 16-bit format that LocalTrack captures. Size
            // and timestamps are taken over, so the targets see an unbroken stream.
            const gsize size = gst_buffer_get_size(buffer);
            owned = gst_buffer_new_allocate(nullptr, size, nullptr);
            gst_buffer_memset(owned, 0, 0, size);
            gst_buffer_copy_into(owned, buffer, GST_BUFFER_COPY_TIMESTAMPS, 0, size);
            out = owned;
        }
        pushTo(out, caps);
    }
    // Outside the locked block on purpose: present() takes the same mutex, which is not recursive.
    if (video && (renderers > 0 || sizeChanged)) {
        present(out, caps);
    }
    if (owned) {
        gst_buffer_unref(owned);
    }
}

// Called by the owner's timer while a video track is disabled. The frame is built once and sent
// again on each tick until the format changes.
void TrackFeed::pushFiller() {
    std::lock_guard lock(mutex);
    if (!video) {
        return;
    }
    if (!lastCaps) {
        // Used when the track is disabled before a first sample came, so that receivers still get
        // a picture.
        lastCaps = gst_caps_from_string("video/x-raw,format=I420,width=640,height=360,framerate=30/1");
    }
    if (!filler) {
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, lastCaps) ||
            GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420) {
            return;
        }
        filler = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        GstMapInfo map;
        if (gst_buffer_map(filler, &map, GST_MAP_WRITE)) {
            // Black in limited-range YUV is 16 for brightness and 128 for both colour planes. At
            // 640x360 the first 230400 bytes are the Y plane and the remaining 115200 are U and V.
            const gsize ySize = GST_VIDEO_INFO_PLANE_OFFSET(&info, 1);
            std::memset(map.data, 16, ySize);
            std::memset(map.data + ySize, 128, map.size - ySize);
            gst_buffer_unmap(filler, &map);
        }
    }
    pushTo(filler, lastCaps);
}

// Copies an I420 picture into a Qt frame on the streaming thread and leaves it for the GUI thread.
// Other formats are ignored.
void TrackFeed::present(GstBuffer* buffer, GstCaps* caps) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420) {
        return;
    }
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_YUV420P));
    GstVideoFrame source;
    // Without renderers the pixels are not copied, and the frame then only carries its size.
    if (renderers > 0 && gst_video_frame_map(&source, &info, buffer, GST_MAP_READ)) {
        if (frame.map(QVideoFrame::WriteOnly)) {
            for (int plane = 0; plane < 3 && plane < frame.planeCount(); ++plane) {
                // The colour planes have half the rows, rounded up: a height of 361 gives 181.
                const int rows = plane == 0 ? height : (height + 1) / 2;
                const int srcStride = GST_VIDEO_FRAME_PLANE_STRIDE(&source, plane);
                const int dstStride = frame.bytesPerLine(plane);
                // GStreamer and Qt may pad rows differently, so rows are copied one by one and by
                // the shorter stride, which stays inside both buffers.
                const int bytes = std::min(srcStride, dstStride);
                const auto* src = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&source, plane));
                uchar* dst = frame.bits(plane);
                for (int row = 0; row < rows; ++row) {
                    std::memcpy(dst + row * dstStride, src + row * srcStride, bytes);
                }
            }
            frame.unmap();
        }
        gst_video_frame_unmap(&source);
    }
    {
        std::lock_guard lock(mutex);
        // Replaces a frame that was not picked up yet, so a slow GUI skips frames instead of
        // queueing them.
        pendingFrame = frame;
    }
    if (!framePosted.exchange(true)) {
        // The weak pointer lets a waiting call do nothing once the feed is gone.
        gst::postToGui([weak = self] {
            auto feed = weak.lock();
            if (!feed) {
                return;
            }
            QVideoFrame next;
            {
                std::lock_guard lock(feed->mutex);
                next = std::move(feed->pendingFrame);
                feed->pendingFrame = QVideoFrame();
            }
            feed->framePosted = false;
            if (feed->owner) {
                feed->owner->presentFrame(next);
            }
        });
    }
}

void TrackFeed::setLevel(double linear) {
    level = linear;
    if (!levelPosted.exchange(true)) {
        gst::postToGui([weak = self] {
            if (auto feed = weak.lock()) {
                // Cleared before the level is read: a value stored after that read posts a call of
                // its own, so the latest level is not lost.
                feed->levelPosted = false;
                if (feed->owner) {
                    feed->owner->reportLevel(feed->level);
                }
            }
        });
    }
}

// The callbacks own a heap copy of the shared pointer, so the feed lives at least as long as the
// appsink can call it. GStreamer runs the deleter when the callbacks are dropped.
void TrackFeed::attachAppsink(GstElement* appsink, const std::shared_ptr<TrackFeed>& feed) {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
        auto* f = static_cast<std::shared_ptr<TrackFeed>*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample) {
            (*f)->push(sample);
            gst_sample_unref(sample);
        }
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, new std::shared_ptr<TrackFeed>(feed),
                               [](gpointer p) { delete static_cast<std::shared_ptr<TrackFeed>*>(p); });
}

void TrackFeed::attachLevel(GstElement* level, const std::shared_ptr<TrackFeed>& feed) {
    g_object_set_data_full(G_OBJECT(level), kFeedKey, new std::shared_ptr<TrackFeed>(feed),
                           [](gpointer p) { delete static_cast<std::shared_ptr<TrackFeed>*>(p); });
}

// The bus owns the heap copy of onError and frees it through deleteErrorHandler. An empty function
// is allowed, as busHandler tests it before use.
void installBusHandler(GstElement* pipeline, std::function<void(const QString&)> onError) {
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, busHandler, new std::function<void(const QString&)>(std::move(onError)),
                             deleteErrorHandler);
    gst_object_unref(bus);
}

} // namespace detail

MediaTrack::MediaTrack(bool video, QString trackId, QObject* parent)
    : QObject(parent)
    , m_trackId(std::move(trackId))
    , m_feed(std::make_shared<detail::TrackFeed>(video)) {
    // Can only be set once the shared pointer exists. It is weak because a strong pointer to
    // itself would keep the feed alive forever.
    m_feed->self = m_feed;
    m_feed->owner = this;
    // Every 200 ms makes five black frames a second. The timer stays off until setEnabled(false)
    // on a video track.
    m_filler.setInterval(200);
    connect(&m_filler, &QTimer::timeout, this, [this] { m_feed->pushFiller(); });
}

// Takes over as the feed's owner but leaves self alone, so whoever made the feed must have set it;
// otherwise no frame or level arrives here.
MediaTrack::MediaTrack(std::shared_ptr<detail::TrackFeed> feed, QString trackId, QObject* parent)
    : QObject(parent)
    , m_trackId(std::move(trackId))
    , m_feed(std::move(feed)) {
    m_feed->owner = this;
    m_filler.setInterval(200);
    connect(&m_filler, &QTimer::timeout, this, [this] { m_feed->pushFiller(); });
}

// The feed can outlive the track through its callbacks. Calls still waiting on the GUI thread then
// find no owner and stop.
MediaTrack::~MediaTrack() {
    m_feed->owner = nullptr;
}

void MediaTrack::setEnabled(bool enabled) {
    if (m_feed->enabled == enabled) {
        return;
    }
    m_feed->enabled = enabled;
    setFillerRunning(!enabled && isVideo());
    emit enabledChanged();
}

void MediaTrack::setFillerRunning(bool running) {
    if (running && !m_filler.isActive()) {
        m_filler.start();
    } else if (!running) {
        m_filler.stop();
    }
}

void MediaTrack::addRenderer(QVideoSink* sink) {
    if (!sink || m_renderers.contains(sink)) {
        return;
    }
    m_renderers.append(sink);
    ++m_feed->renderers;
}

// One step down is enough, because addRenderer refuses duplicates. The count is what the streaming
// thread checks before it copies pixels.
void MediaTrack::removeRenderer(QVideoSink* sink) {
    if (m_renderers.removeAll(sink) > 0) {
        --m_feed->renderers;
    }
}

void MediaTrack::presentFrame(const QVideoFrame& frame) {
    // Default-constructed frames have no valid size and must not reset the known one.
    if (frame.size().isValid() && frame.size() != m_frameSize) {
        m_frameSize = frame.size();
        emit frameSizeChanged();
    }
    for (const QPointer<QVideoSink>& sink : std::as_const(m_renderers)) {
        // The list holds QPointers, so a sink deleted without removeRenderer reads as null.
        if (sink) {
            sink->setVideoFrame(frame);
        }
    }
    emit frameArrived();
}

// The value is not stored here, since level() reads it straight from the feed.
void MediaTrack::reportLevel(double level) {
    Q_UNUSED(level);
    emit levelChanged();
}

LocalTrack::LocalTrack(bool video, QString trackId, QObject* parent)
    : MediaTrack(video, std::move(trackId), parent) {}

// m_alive is cleared first, so stopCapture emits no signal from a half-destroyed object and a
// waiting error call returns early.
LocalTrack::~LocalTrack() {
    *m_alive = false;
    stopCapture();
}

void LocalTrack::setSource(SourceFactory factory, CaptureLimits limits) {
    m_factory = std::move(factory);
    m_limits = limits;
}

// Builds source, converters and appsink into one pipeline and starts it. Calling it while
// capturing returns true and changes nothing, and each failure path frees what was built and sets
// m_error.
bool LocalTrack::startCapture() {
    if (m_pipeline) {
        return true;
    }
    m_error.clear();
    if (!m_factory) {
        m_error = QStringLiteral("no source");
        return false;
    }
    gst::ensureInitialized();
    GstElement* source = m_factory();
    if (!source) {
        m_error = QStringLiteral("the source could not be made");
        return false;
    }
    QString tail;
    if (isVideo()) {
        QString caps = QStringLiteral("video/x-raw,format=I420,pixel-aspect-ratio=1/1");
        QString rate;
        // With the default limits a fixed size gives width=1280,height=720,framerate=30/1.
        // Otherwise it gives ranges, width=[2,1280],height=[2,720], and videorate only drops
        // frames above 30 a second.
        if (m_limits.fixedSize) {
            caps += QStringLiteral(",width=%1,height=%2,framerate=%3/1")
                        .arg(m_limits.maxWidth)
                        .arg(m_limits.maxHeight)
                        .arg(m_limits.frameRate);
        } else {
            // Fit inside the limits keeping the picture's shape; the rate is a ceiling only.
            caps +=
                QStringLiteral(",width=[2,%1],height=[2,%2]").arg(m_limits.maxWidth).arg(m_limits.maxHeight);
            rate = QStringLiteral(" max-rate=%1 drop-only=true").arg(m_limits.frameRate);
        }
        tail = QStringLiteral("videoconvert ! videoscale add-borders=false ! videorate%1 ! %2 ! "
                              "appsink name=sink sync=false max-buffers=2 drop=true")
                   .arg(rate, caps);
    } else {
        // Level reports each 100 ms (the interval is in nanoseconds). The appsink does not wait
        // for the clock and drops its oldest buffers when full, so a slow reader does not hold up
        // the device.
        tail = QStringLiteral(
            "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
            "level name=level interval=100000000 ! appsink name=sink sync=false max-buffers=8 drop=true");
    }
    GError* error = nullptr;
    // TRUE gives the bin a ghost pad for the open input, which the link to the source needs.
    GstElement* bin = gst_parse_bin_from_description(tail.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        g_clear_error(&error);
        // The source still has its floating reference, as no bin has taken it. Sinking and then
        // releasing it frees it.
        gst_object_unref(gst_object_ref_sink(source));
        m_error = QStringLiteral("the capture could not be built");
        return false;
    }
    GstElement* pipeline = gst_pipeline_new(nullptr);
    // The pipeline now owns both elements, so later failures only release the pipeline.
    gst_bin_add_many(GST_BIN(pipeline), source, bin, nullptr);
    if (!gst_element_link(source, bin)) {
        gst_object_unref(pipeline);
        m_error = QStringLiteral("the source does not fit the capture");
        return false;
    }
    auto sink = gst::child(bin, "sink");
    detail::TrackFeed::attachAppsink(sink.get(), feed());
    if (auto level = gst::child(bin, "level")) {
        detail::TrackFeed::attachLevel(level.get(), feed());
    }
    std::weak_ptr<bool> alive = m_alive;
    // Runs when an error or end of stream was posted to the GUI. Comparing the pipelines ignores a
    // late message from a capture that was already stopped or replaced.
    detail::installBusHandler(pipeline, [this, alive, pipeline](const QString& what) {
        auto a = alive.lock();
        if (!a || !*a || m_pipeline != pipeline) {
            return;
        }
        m_error = what;
        // Stopped before captureEnded is emitted, so listeners already see isCapturing() as false
        // and may start again.
        stopCapture();
        emit captureEnded();
    });
    // Success only means that the start was accepted. A device that fails later is reported
    // through the bus handler.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst::stopPipeline(pipeline);
        gst_object_unref(pipeline);
        m_error = QStringLiteral("the device could not be opened");
        return false;
    }
    m_pipeline = pipeline;
    emit capturingChanged();
    return true;
}

void LocalTrack::stopCapture() {
    if (!m_pipeline) {
        return;
    }
    // Emptied before stopping, so a nested call returns at once and capturingChanged is seen with
    // the new state.
    GstElement* pipeline = std::exchange(m_pipeline, nullptr);
    gst::stopPipeline(pipeline);
    gst_object_unref(pipeline);
    if (*m_alive) {
        emit capturingChanged();
    }
}

} // namespace pallix
