#pragma once

#include "media/MediaTrack.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVideoSink>

#include <optional>

namespace pallix {

// Connects one video track to one QVideoSink (a VideoOutput's). The sink moves only when the track
// object changes; setting the same track again touches nothing.
class VideoTrackRenderer : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::MediaTrack* track READ track WRITE setTrack NOTIFY trackChanged FINAL)
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged FINAL)
    Q_PROPERTY(QSize videoSize READ videoSize NOTIFY videoSizeChanged FINAL)
    Q_PROPERTY(int attachCount READ attachCount NOTIFY attachCountChanged FINAL)
    // The picture's width-to-height ratio as last accepted; 0 until a size with area arrived.
    Q_PROPERTY(double aspect READ aspectValue NOTIFY aspectChanged FINAL)

public:
    explicit VideoTrackRenderer(QObject* parent = nullptr)
        : QObject(parent) {}
    ~VideoTrackRenderer() override;

    MediaTrack* track() const { return m_track; }
    void setTrack(MediaTrack* track);
    QVideoSink* videoSink() const { return m_sink; }
    void setVideoSink(QVideoSink* sink);
    // The size the track reports; sizes without area are ignored.
    QSize videoSize() const { return m_size; }
    // How often the sink was attached to a track (for checks).
    int attachCount() const { return m_attachCount; }
    double aspectValue() const { return m_aspect.value_or(0.0); }
    // The size of the picture in a frame: covering it, or shown whole.
    Q_INVOKABLE QSizeF fillSize(qreal width, qreal height) const;
    Q_INVOKABLE QSizeF fitSize(qreal width, qreal height) const;
    // Frames that reached the sink since it was set (for checks).
    Q_INVOKABLE int framesShown() const { return m_framesShown; }

signals:
    void trackChanged();
    void videoSinkChanged();
    void videoSizeChanged();
    void attachCountChanged();
    void aspectChanged();

private:
    void detach();
    void attach();
    void updateSize();

    QPointer<MediaTrack> m_track;
    QPointer<QVideoSink> m_sink;
    QMetaObject::Connection m_sizeConnection;
    QMetaObject::Connection m_frameConnection;
    std::optional<double> m_aspect;
    int m_framesShown = 0;
    QSize m_size;
    int m_attachCount = 0;
};

// Registers VideoTrackRenderer in the QML module "Pallix"; call once before loading QML. (Done by
// hand: the module's generated registration cannot include headers from the qml/ subfolders.)
void registerMeetingsQmlTypes();

} // namespace pallix
