#pragma once

#include "media/GstSupport.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pallix {

class MediaTrack;

namespace detail {

// The part of a track that GStreamer threads touch: the appsrcs of the senders it feeds, counters
// and the speaking level. Shared with the callbacks so it outlives the track when needed.
struct TrackFeed {
    explicit TrackFeed(bool isVideo)
        : video(isVideo) {}
    ~TrackFeed();

    // Streaming thread: one sample from the capture or the decoder.
    void push(GstSample* sample);
    // A black frame (video) or silence (audio) of the last format seen, for a disabled track.
    void pushFiller();
    void addTarget(GstElement* appsrc);
    void removeTarget(GstElement* appsrc);
    void setLevel(double linear);
    // Streaming thread: attaches this feed to an appsink, and to a level element for its messages.
    static void attachAppsink(GstElement* appsink, const std::shared_ptr<TrackFeed>& feed);
    static void attachLevel(GstElement* level, const std::shared_ptr<TrackFeed>& feed);

    const bool video;
    std::atomic<bool> enabled{true};
    std::atomic<quint64> buffers{0};
    std::atomic<int> renderers{0};
    std::atomic<double> level{0.0};
    std::atomic<bool> framePosted{false};
    std::atomic<bool> levelPosted{false};
    MediaTrack* owner = nullptr; // GUI thread only

    std::mutex mutex;
    struct Target {
        GstElement* appsrc;
        GstCaps* caps;
    };
    std::vector<Target> targets;
    GstCaps* lastCaps = nullptr;
    GstBuffer* filler = nullptr;
    QVideoFrame pendingFrame;
    std::weak_ptr<TrackFeed> self;

private:
    void pushTo(GstBuffer* buffer, GstCaps* caps);
    void present(GstBuffer* buffer, GstCaps* caps);
};

// Bus handler shared by every pipeline of the layer: level messages go to their feed, errors are
// logged without their details (which can name URIs).
void installBusHandler(GstElement* pipeline, std::function<void(const QString&)> onError = {});

} // namespace detail

// One audio or video track: local (capture) or remote (decoded from a peer). Senders pull its
// buffers through appsrcs; views attach QVideoSinks to video tracks.
class MediaTrack : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString trackId READ trackId CONSTANT FINAL)
    Q_PROPERTY(bool isVideo READ isVideo CONSTANT FINAL)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged FINAL)
    Q_PROPERTY(double level READ level NOTIFY levelChanged FINAL)
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged FINAL)

public:
    MediaTrack(bool video, QString trackId, QObject* parent = nullptr);
    // Wraps a feed that a decoder already fills (remote tracks).
    MediaTrack(std::shared_ptr<detail::TrackFeed> feed, QString trackId, QObject* parent = nullptr);
    ~MediaTrack() override;

    QString trackId() const { return m_trackId; }
    bool isVideo() const { return m_feed->video; }
    bool isEnabled() const { return m_feed->enabled; }
    // A disabled audio track sends silence and a disabled video track black frames, so receivers
    // keep a live track and nothing is renegotiated.
    void setEnabled(bool enabled);

    // Linear 0..1 peak of the last interval (audio only), like WebRTC's audioLevel.
    double level() const { return m_feed->level; }
    QSize frameSize() const { return m_frameSize; }
    quint64 bufferCount() const { return m_feed->buffers; }

    void addRenderer(QVideoSink* sink);
    void removeRenderer(QVideoSink* sink);
    bool hasRenderer(QVideoSink* sink) const { return m_renderers.contains(sink); }

    std::shared_ptr<detail::TrackFeed> feed() const { return m_feed; }

    // GUI thread, from the feed.
    void presentFrame(const QVideoFrame& frame);
    void reportLevel(double level);

signals:
    void enabledChanged();
    void levelChanged();
    void frameSizeChanged();
    void frameArrived();

protected:
    void setFillerRunning(bool running);

private:
    QString m_trackId;
    std::shared_ptr<detail::TrackFeed> m_feed;
    QList<QPointer<QVideoSink>> m_renderers;
    QSize m_frameSize;
    QTimer m_filler;
};

struct CaptureLimits {
    int maxWidth = 1280;
    int maxHeight = 720;
    int frameRate = 30;
    bool fixedSize = true; // scale to exactly maxWidth x maxHeight, else fit inside keeping the shape
};

// A track fed by a capture pipeline of our own: microphone, camera or screen.
class LocalTrack : public MediaTrack {
    Q_OBJECT
    Q_PROPERTY(bool capturing READ isCapturing NOTIFY capturingChanged FINAL)

public:
    // Makes the source element of a capture; null when it cannot be made.
    using SourceFactory = std::function<GstElement*()>;

    LocalTrack(bool video, QString trackId, QObject* parent = nullptr);
    ~LocalTrack() override;

    void setSource(SourceFactory factory, CaptureLimits limits = {});
    // Builds and starts the capture pipeline; false (with errorString) when it does not start.
    bool startCapture();
    void stopCapture();
    bool isCapturing() const { return m_pipeline != nullptr; }
    QString errorString() const { return m_error; }
    GstElement* pipeline() const { return m_pipeline; }

signals:
    void capturingChanged();
    // The capture ended by itself (device gone, portal stream closed).
    void captureEnded();

private:
    SourceFactory m_factory;
    CaptureLimits m_limits;
    GstElement* m_pipeline = nullptr;
    QString m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pallix
