// The media of a peer connection: the senders of our tracks and the tracks the peer sends.
#include "media/PeerConnectionShared.h"

#include "media/MediaLog.h"

#include <QRandomGenerator>

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace pallix {

namespace {

// The media id of the transceiver behind one of webrtcbin's pads; empty before negotiation.
QString padMid(GstPad* pad) {
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (!transceiver) {
        return {};
    }
    gchar* mid = nullptr;
    g_object_get(transceiver, "mid", &mid, nullptr);
    const QString out = QString::fromUtf8(mid);
    g_free(mid);
    gst_object_unref(transceiver);
    return out;
}

} // namespace

// ---- RtpSender ------------------------------------------------------------------------------

RtpSender::RtpSender(PeerConnection* owner, MediaTrack* track, QString streamId)
    : QObject(owner)
    , m_track(track)
    , m_feed(track->feed())
    , m_streamId(std::move(streamId))
    , m_video(track->isVideo()) {
    if (m_video) {
        connect(track, &MediaTrack::frameSizeChanged, this, &RtpSender::apply);
    }
}

QString RtpSender::mid() const {
    if (!m_webrtcPad) {
        return {};
    }
    return padMid(m_webrtcPad.get());
}

int RtpSender::targetBitrate() const {
    if (!m_encoder) {
        return 0;
    }
    int bitrate = 0;
    g_object_get(m_encoder.get(), m_video ? "target-bitrate" : "bitrate", &bitrate, nullptr);
    return bitrate;
}

void RtpSender::setEncoding(const Encoding& encoding) {
    m_encoding = encoding;
    if (m_encoding.scaleResolutionDownBy < 1.0) {
        m_encoding.scaleResolutionDownBy = 1.0;
    }
    apply();
}

void RtpSender::apply() {
    if (!m_video || !m_encoderCaps || !m_encoder) {
        return;
    }
    const QSize source = m_track ? m_track->frameSize() : QSize();
    QString caps = QStringLiteral("video/x-raw,format=I420");
    QSize encoded = source;
    if (source.isValid() && m_encoding.scaleResolutionDownBy > 1.0) {
        // Even sizes for I420, never below 16 pixels.
        const int w = std::max(16, int(source.width() / m_encoding.scaleResolutionDownBy)) & ~1;
        const int h = std::max(16, int(source.height() / m_encoding.scaleResolutionDownBy)) & ~1;
        encoded = QSize(w, h);
        caps += QStringLiteral(",width=%1,height=%2").arg(w).arg(h);
    }
    if (m_encoding.maxFramerate && *m_encoding.maxFramerate > 0) {
        caps += QStringLiteral(",framerate=[1/1,%1/1]").arg(*m_encoding.maxFramerate);
    }
    m_encodedSize = encoded;
    GstCaps* gstCaps = gst_caps_from_string(caps.toUtf8().constData());
    g_object_set(m_encoderCaps.get(), "caps", gstCaps, nullptr);
    gst_caps_unref(gstCaps);
    g_object_set(m_encoder.get(), "target-bitrate", m_encoding.maxBitrateBps.value_or(kDefaultVideoBitrate),
                 nullptr);
}

RtpSender* PeerConnection::addTrack(MediaTrack* track, const QString& streamId) {
    if (m_closed || !track) {
        return nullptr;
    }
    const bool video = track->isVideo();
    // The ssrc is fixed up front: webrtcbin 1.22 writes a sender's stream id (msid) into the SDP
    // only beside its ssrc, and knows the ssrc before media flows only from the caps.
    const quint32 ssrc = QRandomGenerator::global()->bounded(1u, 0xFFFFFFFFu);
    // One encoder thread: libvpx's VP8 threads spin-wait on each other, which on a busy machine
    // cost several times the CPU of one thread and dropped frames. One thread keeps up with the
    // largest frames sent (a 1280x720 camera at 30 frames/s, a 1920x1080 screen at 15).
    const QString description =
        video
            ? QStringLiteral(
                  "appsrc name=src is-live=true format=time max-buffers=3 leaky-type=downstream block=false ! "
                  "videoconvert ! videoscale ! videorate drop-only=true ! capsfilter name=enccaps caps=video/x-raw,format=I420 ! "
                  "vp8enc name=enc deadline=1 cpu-used=8 end-usage=cbr target-bitrate=%1 lag-in-frames=0 "
                  "keyframe-max-dist=90 threads=1 ! rtpvp8pay picture-id-mode=15-bit mtu=1200 ssrc=%2 ! "
                  "capsfilter name=rtpcaps caps=application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,ssrc=(uint)%2")
                  .arg(RtpSender::kDefaultVideoBitrate)
                  .arg(ssrc)
            : QStringLiteral(
                  "appsrc name=src is-live=true format=time max-buffers=8 leaky-type=downstream block=false ! "
                  "audioconvert ! audioresample ! opusenc name=enc frame-size=20 ! rtpopuspay mtu=1200 ssrc=%1 ! "
                  "capsfilter name=rtpcaps caps=application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,ssrc=(uint)%1")
                  .arg(ssrc);
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        g_clear_error(&error);
        qCWarning(lcMedia, "webrtc: a sender could not be built");
        return nullptr;
    }
    auto* sender = new RtpSender(this, track, streamId);
    sender->m_bin = gst::Ref<GstElement>::share(bin);
    sender->m_appsrc = gst::child(bin, "src");
    sender->m_encoder = gst::child(bin, "enc");
    sender->m_encoderCaps = video ? gst::child(bin, "enccaps") : gst::Ref<GstElement>();

    gst_bin_add(GST_BIN(m_pipeline.get()), bin);
    GstPad* pad = gst_element_request_pad_simple(m_webrtc.get(), "sink_%u");
    sender->m_webrtcPad = gst::Ref<GstPad>::adopt(pad);
    g_object_set(pad, "msid", streamId.toUtf8().constData(), nullptr);
    GstPad* src = gst_element_get_static_pad(bin, "src");
    gst_pad_link(src, pad);
    gst_object_unref(src);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        auto rtpcaps = gst::child(bin, "rtpcaps");
        GstCaps* caps = nullptr;
        g_object_get(rtpcaps.get(), "caps", &caps, nullptr);
        g_object_set(transceiver, "codec-preferences", caps, "direction",
                     GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
        gst_caps_unref(caps);
        gst_object_unref(transceiver);
    }
    gst_element_sync_state_with_parent(bin);
    sender->apply();
    sender->m_feed->addTarget(sender->m_appsrc.get());
    m_senders.append(sender);
    return sender;
}

// What a sender's teardown needs; held by the worker that runs it.
struct PeerConnection::SenderTeardown {
    std::shared_ptr<Shared> shared;
    gst::Ref<GstElement> pipeline;
    gst::Ref<GstElement> webrtc;
    gst::Ref<GstElement> bin;
    gst::Ref<GstPad> webrtcPad;
};

void PeerConnection::tearDownSender(GstElement*, gpointer data) {
    auto* t = static_cast<SenderTeardown*>(data);
    std::lock_guard changing(t->shared->stateChange);
    // A new sender's data waits in a blocking probe on the link into webrtcbin until negotiation
    // ends, and stopping the bin waits for that thread. Marking both ends of the link flushing
    // wakes it with a flushing result, as deactivating would, without sending a flush through
    // webrtcbin's shared transport.
    const auto upstream = gst::Ref<GstPad>::adopt(gst_pad_get_peer(t->webrtcPad.get()));
    for (GstPad* pad : {upstream.get(), t->webrtcPad.get()}) {
        if (pad) {
            GST_OBJECT_LOCK(pad);
            GST_PAD_SET_FLUSHING(pad);
            GST_PAD_BLOCK_BROADCAST(pad);
            GST_OBJECT_UNLOCK(pad);
        }
    }
    gst_element_release_request_pad(t->webrtc.get(), t->webrtcPad.get());
    gst_element_set_state(t->bin.get(), GST_STATE_NULL);
    gst_bin_remove(GST_BIN(t->pipeline.get()), t->bin.get());
}

void PeerConnection::freeSenderTeardown(gpointer data) {
    delete static_cast<SenderTeardown*>(data);
}

void PeerConnection::removeTrack(RtpSender* sender) {
    if (!sender || !m_senders.removeOne(sender)) {
        return;
    }
    sender->m_feed->removeTarget(sender->m_appsrc.get());
    if (!m_closed) {
        // As removeTrack does in WebRTC: the transceiver stays and stops sending; the next offer
        // tells the peer.
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_object_get(sender->m_webrtcPad.get(), "transceiver", &transceiver, nullptr);
        if (transceiver) {
            g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, nullptr);
            gst_object_unref(transceiver);
        }
        // State changes wait for streaming threads, so they never run on the GUI thread.
        auto* teardown =
            new SenderTeardown{m_shared, m_pipeline, m_webrtc, sender->m_bin, sender->m_webrtcPad};
        gst_element_call_async(m_pipeline.get(), tearDownSender, teardown, freeSenderTeardown);
    }
    sender->deleteLater();
}

QList<MediaTrack*> PeerConnection::remoteTracks() const {
    QList<MediaTrack*> out;
    for (const Remote& r : m_remote) {
        if (r.track && !r.ended) {
            out.append(r.track);
        }
    }
    return out;
}

QString PeerConnection::streamIdForMid(const QString& mid) const {
    const auto remote = remoteDescription();
    if (!remote) {
        return {};
    }
    for (const sdp::Media& m : sdp::media(remote->sdp)) {
        if (m.mid == mid) {
            return m.streamId;
        }
    }
    return {};
}

void PeerConnection::onPadAddedFromStream(GstPad* pad) {
    // Streaming thread.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
        return;
    }
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const QString media = s ? QString::fromUtf8(gst_structure_get_string(s, "media")) : QString();
    const QString encoding =
        s ? QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper() : QString();
    if (caps) {
        gst_caps_unref(caps);
    }
    const QString mid = padMid(pad);
    const bool video = media == QLatin1String("video");
    QString description;
    if (video && encoding == QLatin1String("VP8")) {
        // Decoded on the jitterbuffer's own thread: the appsink never waits, so a queue would only
        // add a thread and a hand-over per packet. The decoder gives I420 already.
        description = QStringLiteral(
            "rtpvp8depay ! vp8dec ! video/x-raw,format=I420 ! appsink name=sink sync=false max-buffers=2 "
            "drop=true");
    } else if (!video && encoding == QLatin1String("OPUS")) {
        description =
            QStringLiteral("queue ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! "
                           "level name=level interval=100000000 ! %1")
                .arg(m_shared->playRemoteAudio ? QStringLiteral("autoaudiosink")
                                               : QStringLiteral("fakesink sync=false async=false"));
    } else {
        description = QStringLiteral("fakesink sync=false async=false");
    }
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        g_clear_error(&error);
        return;
    }
    auto feed = std::make_shared<detail::TrackFeed>(video);
    feed->self = feed;
    if (auto sink = gst::child(bin, "sink")) {
        detail::TrackFeed::attachAppsink(sink.get(), feed);
    }
    if (auto level = gst::child(bin, "level")) {
        detail::TrackFeed::attachLevel(level.get(), feed);
        GstPad* levelSrc = gst_element_get_static_pad(level.get(), "src");
        gst_pad_add_probe(
            levelSrc, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                ++(*static_cast<std::shared_ptr<detail::TrackFeed>*>(data))->buffers;
                return GST_PAD_PROBE_OK;
            },
            new std::shared_ptr<detail::TrackFeed>(feed),
            [](gpointer p) { delete static_cast<std::shared_ptr<detail::TrackFeed>*>(p); });
        gst_object_unref(levelSrc);
    }
    GstObject* parent = gst_element_get_parent(m_webrtc.get());
    if (!parent) {
        gst_object_unref(gst_object_ref_sink(bin));
        return;
    }
    gst_bin_add(GST_BIN(parent), bin);
    gst_object_unref(parent);
    gst_element_sync_state_with_parent(bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    if (encoding == QLatin1String("VP8") || encoding == QLatin1String("OPUS")) {
        Shared::post(m_shared,
                     [feed, mid, video](PeerConnection* pc) { pc->remoteTrackReady(feed, mid, video); });
    }
}

void PeerConnection::remoteTrackReady(const std::shared_ptr<detail::TrackFeed>& feed, const QString& mid,
                                      bool video) {
    const auto remote = remoteDescription();
    QString streamId;
    QString trackId;
    if (remote) {
        for (const sdp::Media& m : sdp::media(remote->sdp)) {
            if (m.mid == mid) {
                streamId = m.streamId;
                trackId = m.trackId;
            }
        }
    }
    // A track without a stream is keyed by its own id; without one either, by its mid.
    if (trackId.isEmpty()) {
        trackId = mid;
    }
    if (streamId.isEmpty()) {
        streamId = trackId;
    }
    auto* track = new MediaTrack(feed, trackId, this);
    Q_UNUSED(video);
    m_remote.append(Remote{track, mid, streamId, false});
    emit remoteTrackAdded(m_id, track, streamId);
}

void PeerConnection::checkEndedTracks() {
    const auto remote = remoteDescription();
    if (!remote) {
        return;
    }
    const QList<sdp::Media> media = sdp::media(remote->sdp);
    for (Remote& r : m_remote) {
        if (r.ended || !r.track) {
            continue;
        }
        for (const sdp::Media& m : media) {
            if (m.mid == r.mid &&
                (m.direction == QLatin1String("recvonly") || m.direction == QLatin1String("inactive"))) {
                r.ended = true;
                emit remoteTrackEnded(m_id, r.track, r.streamId);
            }
        }
    }
}

} // namespace pallix
