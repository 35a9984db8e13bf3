/*
 * Keeps a track and a sink joined while either may be replaced or destroyed. Each setter detaches
 * the old pair, swaps its pointer and attaches the new pair. Size reports from the track feed the
 * accepted aspect, which fillSize() and fitSize() use.
 */
#include "VideoTrackRenderer.h"

#include "meetings/CallVideoGeometry.h"

#include <QtQml/qqml.h>

namespace pallix {

VideoTrackRenderer::~VideoTrackRenderer() {
    detach();
}

void VideoTrackRenderer::setTrack(MediaTrack* track) {
    if (track == m_track) {
        return;
    }
    // Must come before the assignment: detach() needs the old track to take the sink off it.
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
    QObject::disconnect(m_frameConnection);
    m_sink = sink;
    if (m_sink) {
        m_frameConnection =
            connect(m_sink, &QVideoSink::videoFrameChanged, this, [this] { ++m_framesShown; });
    }
    attach();
    emit videoSinkChanged();
}

// The size connection exists even without a sink, so it is dropped unconditionally. A destroyed
// track or sink reads as null here and is skipped.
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
    // The track may already know its size and send no signal for it, so it is read once now.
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
    // The previous aspect goes in too, so the helper can keep it; aspectChanged fires only when
    // the result differs.
    const std::optional<double> aspect = callvideo::acceptAspect(m_aspect, size);
    if (aspect != m_aspect) {
        m_aspect = aspect;
        emit aspectChanged();
    }
}

QSizeF VideoTrackRenderer::fillSize(qreal width, qreal height) const {
    return callvideo::fillSize({width, height}, m_aspect);
}

QSizeF VideoTrackRenderer::fitSize(qreal width, qreal height) const {
    return callvideo::fitSize({width, height}, m_aspect);
}

void registerMeetingsQmlTypes() {
    // Makes repeated calls harmless: only the first registers the types.
    static bool done = false;
    if (!done) {
        done = true;
        qmlRegisterType<VideoTrackRenderer>("Pallix", 1, 0, "VideoTrackRenderer");
        qmlRegisterUncreatableType<MediaTrack>("Pallix", 1, 0, "MediaTrack",
                                               QStringLiteral("tracks come from the call"));
    }
}

} // namespace pallix
