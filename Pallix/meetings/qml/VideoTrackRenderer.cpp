#include "VideoTrackRenderer.h"

#include <QtQml/qqml.h>

namespace pallix {

VideoTrackRenderer::~VideoTrackRenderer() {
    detach();
}

void VideoTrackRenderer::setTrack(MediaTrack* track) {
    if (track == m_track) {
        return;
    }
    detach();
    m_track = track;
    attach();
    emit trackChanged();
}

void VideoTrackRenderer::setVideoSink(QVideoSink* sink) {
    if (sink == m_sink) {
        return;
    }
    detach();
    m_sink = sink;
    attach();
    emit videoSinkChanged();
}

void VideoTrackRenderer::detach() {
    QObject::disconnect(m_sizeConnection);
    if (m_track && m_sink) {
        m_track->removeRenderer(m_sink);
    }
}

void VideoTrackRenderer::attach() {
    if (!m_track) {
        return;
    }
    m_sizeConnection = connect(m_track, &MediaTrack::frameSizeChanged, this, &VideoTrackRenderer::updateSize);
    updateSize();
    if (m_sink) {
        m_track->addRenderer(m_sink);
        ++m_attachCount;
        emit attachCountChanged();
    }
}

void VideoTrackRenderer::updateSize() {
    const QSize size = m_track ? m_track->frameSize() : QSize();
    if (size.width() <= 0 || size.height() <= 0 || size == m_size) {
        return;
    }
    m_size = size;
    emit videoSizeChanged();
}

void registerMeetingsQmlTypes() {
    static bool done = false;
    if (!done) {
        done = true;
        qmlRegisterType<VideoTrackRenderer>("Pallix", 1, 0, "VideoTrackRenderer");
        qmlRegisterUncreatableType<MediaTrack>("Pallix", 1, 0, "MediaTrack",
                                               QStringLiteral("tracks come from the call"));
    }
}

} // namespace pallix
