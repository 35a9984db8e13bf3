/*
 * Runs one WebRTC connection on GStreamer's webrtcbin in a pipeline of its own. Outgoing tracks
 * are encoded in bins linked to webrtcbin's request pads; incoming pads get a decoding bin and
 * surface as MediaTrack objects. webrtcbin answers on its own threads: call() turns its promises
 * into coroutine results, and Shared::post carries its signals to the GUI thread. Remote
 * candidates are accepted only once a remote description is set. close() is final: it releases
 * waiting calls, detaches the feeds and stops the pipeline.
 */
#include "meetings/PeerConnection.h"

#include "support/Async.h"

#include <QDebug>
#include <QPromise>
#include <QRandomGenerator>

#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace pallix {

namespace {

// Each connection in the process gets another number, starting at 1, so 0 stays free as "not set".
// Signals carry it, and a receiver can tell a late signal of a replaced connection from one of its
// successor.
std::atomic<quint64> g_nextConnectionId{1};

// 262,144, compared with QString::size() and so counted in UTF-16 units, before the text is
// parsed.
constexpr int kMaxPeerSdpBytes = 256 * 1024;

// Turns GStreamer's field names into the spelling used by the lookups below: "round-trip-time"
// becomes "roundTripTime", and "ssrc" stays as it is. The separator is dropped and only the letter
// after it is raised.
QString camelCase(const char* name) {
    QString out;
    bool upper = false;
    for (const char* c = name; *c; ++c) {
        if (*c == '-' || *c == '_') {
            upper = true;
            continue;
        }
        out += upper ? QChar(*c).toUpper() : QChar(*c);
        upper = false;
    }
    return out;
}

// The strings are the type names of the WebRTC statistics standard. statistics() and callers of
// ofType() compare with them literally, so a changed spelling makes entries vanish without an
// error.
QString statsTypeName(int type) {
    switch (type) {
    case GST_WEBRTC_STATS_CODEC:
        return QStringLiteral("codec");
    case GST_WEBRTC_STATS_INBOUND_RTP:
        return QStringLiteral("inbound-rtp");
    case GST_WEBRTC_STATS_OUTBOUND_RTP:
        return QStringLiteral("outbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
        return QStringLiteral("remote-inbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP:
        return QStringLiteral("remote-outbound-rtp");
    case GST_WEBRTC_STATS_CSRC:
        return QStringLiteral("csrc");
    case GST_WEBRTC_STATS_PEER_CONNECTION:
        return QStringLiteral("peer-connection");
    case GST_WEBRTC_STATS_DATA_CHANNEL:
        return QStringLiteral("data-channel");
    case GST_WEBRTC_STATS_STREAM:
        return QStringLiteral("stream");
    case GST_WEBRTC_STATS_TRANSPORT:
        return QStringLiteral("transport");
    case GST_WEBRTC_STATS_CANDIDATE_PAIR:
        return QStringLiteral("candidate-pair");
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE:
        return QStringLiteral("local-candidate");
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE:
        return QStringLiteral("remote-candidate");
    case GST_WEBRTC_STATS_CERTIFICATE:
        return QStringLiteral("certificate");
    default:
        return QStringLiteral("unknown");
    }
}

// Switches on the fundamental type, so specific enum types of WebRTC statistics all land in the
// enum case and come out as numbers. A type without a case, such as a nested structure, gives an
// invalid QVariant, which statistics() leaves out.
QVariant toVariant(const GValue* v) {
    switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(v))) {
    case G_TYPE_STRING:
        return QString::fromUtf8(g_value_get_string(v));
    case G_TYPE_BOOLEAN:
        return bool(g_value_get_boolean(v));
    case G_TYPE_INT:
        return g_value_get_int(v);
    case G_TYPE_UINT:
        return g_value_get_uint(v);
    case G_TYPE_INT64:
        return qint64(g_value_get_int64(v));
    case G_TYPE_UINT64:
        return quint64(g_value_get_uint64(v));
    case G_TYPE_DOUBLE:
        return g_value_get_double(v);
    case G_TYPE_FLOAT:
        return double(g_value_get_float(v));
    case G_TYPE_ENUM:
        return g_value_get_enum(v);
    default:
        return {};
    }
}

// Keeps "not reported" apart from 0: a missing loss figure must not read as a measured loss of
// nothing. A value that cannot be converted to a number counts as missing too.
std::optional<double> number(const QVariantMap& values, const QString& key) {
    const auto it = values.find(key);
    if (it == values.end()) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = it->toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

GstWebRTCSDPType gstType(SessionDescription::Type type) {
    switch (type) {
    case SessionDescription::Type::Offer:
        return GST_WEBRTC_SDP_TYPE_OFFER;
    case SessionDescription::Type::PrAnswer:
        return GST_WEBRTC_SDP_TYPE_PRANSWER;
    case SessionDescription::Type::Answer:
        return GST_WEBRTC_SDP_TYPE_ANSWER;
    case SessionDescription::Type::Rollback:
        return GST_WEBRTC_SDP_TYPE_ROLLBACK;
    }
    // Reached only by a value outside the enum. Leaving out a default label lets the compiler warn
    // when a new type has no case.
    return GST_WEBRTC_SDP_TYPE_OFFER;
}

// Copies the text and leaves d with the caller, who still has to free it. Null, or a description
// without a message, gives no value.
std::optional<SessionDescription> fromGst(const GstWebRTCSessionDescription* d) {
    if (!d || !d->sdp) {
        return std::nullopt;
    }
    SessionDescription out;
    switch (d->type) {
    case GST_WEBRTC_SDP_TYPE_OFFER:
        out.type = SessionDescription::Type::Offer;
        break;
    case GST_WEBRTC_SDP_TYPE_PRANSWER:
        out.type = SessionDescription::Type::PrAnswer;
        break;
    case GST_WEBRTC_SDP_TYPE_ANSWER:
        out.type = SessionDescription::Type::Answer;
        break;
    default:
        out.type = SessionDescription::Type::Rollback;
        break;
    }
    // GStreamer allocates this text for the caller, hence the g_free after the copy.
    gchar* text = gst_sdp_message_as_text(d->sdp);
    out.sdp = QString::fromUtf8(text);
    g_free(text);
    return out;
}

// Gives no value as long as webrtcbin holds no such description, for instance before the first
// negotiation.
std::optional<SessionDescription> readDescription(GstElement* webrtc, const char* property) {
    if (!webrtc) {
        return std::nullopt;
    }
    GstWebRTCSessionDescription* d = nullptr;
    // Reading a boxed property returns a copy that belongs to the reader, so it is freed below.
    g_object_get(webrtc, property, &d, nullptr);
    auto out = fromGst(d);
    if (d) {
        gst_webrtc_session_description_free(d);
    }
    return out;
}

// Returns -1 without an element, which is no valid state. Callers cast the number straight to this
// class's own enums, so those have to number their values as GStreamer does.
int readEnum(GstElement* element, const char* property) {
    if (!element) {
        return -1;
    }
    int value = 0;
    g_object_get(element, property, &value, nullptr);
    return value;
}

} // namespace

QList<StatsEntry> StatsReport::ofType(const QString& type) const {
    QList<StatsEntry> out;
    for (const StatsEntry& e : entries) {
        if (e.type == type) {
            out.append(e);
        }
    }
    return out;
}

// Judges by the receiver's reports: 20 percent loss or a round trip of one second is enough by
// itself. A loss of 0.25 with a 0.1 s round trip gives "bandwidth"; 0.05 with 0.3 s gives "none".
// Values that are missing count as no limit.
QString qualityLimitationReason(std::optional<double> fractionLost, std::optional<double> roundTripSeconds) {
    if ((fractionLost && *fractionLost >= 0.2) || (roundTripSeconds && *roundTripSeconds >= 1.0)) {
        return QStringLiteral("bandwidth");
    }
    return QStringLiteral("none");
}

// ---- RtpSender ------------------------------------------------------------------------------

RtpSender::RtpSender(PeerConnection* owner, MediaTrack* track, QString streamId)
    : QObject(owner)
    , m_track(track)
    , m_feed(track->feed())
    , m_streamId(std::move(streamId))
    , m_video(track->isVideo()) {
    // The scaled size is computed from the source size, so it has to be worked out again when a
    // camera or screen changes its resolution. Audio has nothing of the kind to adapt.
    if (m_video) {
        connect(track, &MediaTrack::frameSizeChanged, this, &RtpSender::apply);
    }
}

// Empty until the sender has a pad and its transceiver a mid, which it may only get through
// negotiation.
QString RtpSender::mid() const {
    if (!m_webrtcPad) {
        return {};
    }
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    // g_object_get hands out a new reference, so the transceiver must be released after use.
    g_object_get(m_webrtcPad.get(), "transceiver", &transceiver, nullptr);
    QString out;
    if (transceiver) {
        gchar* mid = nullptr;
        g_object_get(transceiver, "mid", &mid, nullptr);
        out = QString::fromUtf8(mid);
        g_free(mid);
        gst_object_unref(transceiver);
    }
    return out;
}

int RtpSender::targetBitrate() const {
    if (!m_encoder) {
        return 0;
    }
    int bitrate = 0;
    // The two encoders name the property differently: vp8enc has target-bitrate, opusenc has
    // bitrate. Both count in bits per second.
    g_object_get(m_encoder.get(), m_video ? "target-bitrate" : "bitrate", &bitrate, nullptr);
    return bitrate;
}

void RtpSender::setEncoding(const Encoding& encoding) {
    m_encoding = encoding;
    // A factor below 1 would ask for a picture larger than the source; 0.5 is raised to 1.0 and
    // the source size is kept.
    if (m_encoding.scaleResolutionDownBy < 1.0) {
        m_encoding.scaleResolutionDownBy = 1.0;
    }
    apply();
}

// Writes the wanted size, frame rate and bitrate to the running encoder chain. It needs no
// renegotiation with the peer and can run as often as needed; setEncoding, addTrack and a changed
// frame size all lead here.
void RtpSender::apply() {
    // Audio senders have no caps filter and stop here, so a video encoding set on one is stored
    // without effect.
    if (!m_video || !m_encoderCaps || !m_encoder) {
        return;
    }
    const QSize source = m_track ? m_track->frameSize() : QSize();
    QString caps = QStringLiteral("video/x-raw,format=I420");
    QSize encoded = source;
    // A 1280x720 source scaled down by 1.5 gives 853 by 480, and the odd width becomes 852. While
    // the source size is unknown the caps leave the size open, and frameSizeChanged brings the
    // code back here once it is known.
    if (source.isValid() && m_encoding.scaleResolutionDownBy > 1.0) {
        // Even sizes for I420, never below 16 pixels.
        const int w = std::max(16, int(source.width() / m_encoding.scaleResolutionDownBy)) & ~1;
        const int h = std::max(16, int(source.height() / m_encoding.scaleResolutionDownBy)) & ~1;
        encoded = QSize(w, h);
        caps += QStringLiteral(",width=%1,height=%2").arg(w).arg(h);
    }
    // A range up to the limit, not a fixed rate: videorate runs with drop-only and cannot add
    // frames, so a source slower than the limit has to pass as it is.
    if (m_encoding.maxFramerate && *m_encoding.maxFramerate > 0) {
        caps += QStringLiteral(",framerate=[1/1,%1/1]").arg(*m_encoding.maxFramerate);
    }
    m_encodedSize = encoded;
    GstCaps* gstCaps = gst_caps_from_string(caps.toUtf8().constData());
    g_object_set(m_encoderCaps.get(), "caps", gstCaps, nullptr);
    // The element keeps its own reference to the caps, so ours is given up.
    gst_caps_unref(gstCaps);
    // Without a limit the default is written explicitly, so removing a limit also undoes the
    // earlier, lower bitrate.
    g_object_set(m_encoder.get(), "target-bitrate", m_encoding.maxBitrateBps.value_or(kDefaultVideoBitrate),
                 nullptr);
}

// ---- PeerConnection -------------------------------------------------------------------------

struct PeerConnection::Reply {
    // True only when webrtcbin replied and the reply held no error.
    bool ok = false;
    // Set by close(), so that call() can throw Closed where a webrtcbin error gives Failed.
    bool closed = false;
    QString error;
    // A private copy of webrtcbin's reply. It is shared because a future hands its result out by
    // copy.
    std::shared_ptr<GstStructure> structure;
};

// The part that may outlive the PeerConnection. Signal handlers, posted functions and sender
// teardowns each hold a shared_ptr to it, so a late one finds a null owner instead of a deleted
// object.
struct PeerConnection::Shared {
    quint64 id = 0;
    PeerConnection* owner = nullptr; // GUI thread only
    bool playRemoteAudio = true;
    // Guards pending alone; stateChange below is a separate lock because it is held for the length
    // of a pipeline stop.
    std::mutex mutex;
    // Weak entries, so the list does not keep finished calls alive; call() sweeps out the expired
    // ones. The type is void because PromiseCallHolder is declared only further down.
    std::vector<std::weak_ptr<void>> pending; // PromiseCallHolder
    // A sender's teardown and the whole pipeline's stop take locks of the same elements in
    // opposite order, so they never run at once.
    std::mutex stateChange;

    // Runs fn on the GUI thread while the connection is open.
    static void post(const std::shared_ptr<Shared>& shared, std::function<void(PeerConnection*)> fn) {
        // Owner and m_closed are tested when the function runs, not when it is posted, so whatever
        // was still queued at close() is dropped.
        gst::postToGui([shared, fn = std::move(fn)] {
            PeerConnection* pc = shared->owner;
            if (pc && !pc->m_closed) {
                fn(pc);
            }
        });
    }
};

namespace {

// Joins a waiting coroutine to the two events that can end its wait: webrtcbin's reply, on a
// thread of its own, and close() on the connection.
struct PromiseCallHolder {
    std::mutex mutex;
    bool done = false;
    QPromise<PeerConnection::Reply> promise;

    void finish(PeerConnection::Reply reply) {
        std::lock_guard lock(mutex);
        // The first of the two wins and the later one is ignored; a QPromise may be finished only
        // once.
        if (done) {
            return;
        }
        done = true;
        promise.addResult(std::move(reply));
        promise.finish();
    }
};

// Called by GStreamer when the promise changes state, on whichever thread changed it. It always
// finishes the holder, so no outcome leaves the coroutine waiting.
void onPromiseChanged(GstPromise* promise, gpointer data) {
    auto holder = *static_cast<std::shared_ptr<PromiseCallHolder>*>(data);
    PeerConnection::Reply reply;
    // Does not block, since the promise has already left its pending state when this is called.
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        reply.ok = true;
        if (const GstStructure* s = gst_promise_get_reply(promise)) {
            // The reply belongs to the promise and dies with it, so it is copied for the coroutine
            // that reads it later.
            reply.structure = std::shared_ptr<GstStructure>(gst_structure_copy(s), gst_structure_free);
            // webrtcbin also reports a failed action as a reply, with an "error" field inside. A
            // reply alone therefore does not mean success.
            if (gst_structure_has_field(s, "error")) {
                GError* error = nullptr;
                gst_structure_get(s, "error", G_TYPE_ERROR, &error, nullptr);
                reply.ok = false;
                // This text ends up in the exception that call() throws and perhaps in a log, so
                // secrets are taken out first.
                reply.error =
                    error ? gst::redactSecrets(QString::fromUtf8(error->message)) : QStringLiteral("failed");
                g_clear_error(&error);
            }
        }
    } else {
        reply.error = QStringLiteral("interrupted");
    }
    holder->finish(std::move(reply));
}

void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data);
void onSignalingState(GstElement* webrtc, GParamSpec*, gpointer data);
void onIceConnectionState(GstElement* webrtc, GParamSpec*, gpointer data);
void onIceCandidate(GstElement* webrtc, guint mline, gchar* candidate, gpointer data);
void onPadAddedCb(GstElement* webrtc, GstPad* pad, gpointer data);

// Runs when GLib drops the signal connection and frees the heap copy of the shared_ptr that
// connectShared made.
void deleteShared(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<PeerConnection::Shared>*>(data);
}

} // namespace

PeerConnection::PeerConnection(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_id(g_nextConnectionId++)
    , m_configuration(std::move(configuration))
    , m_shared(std::make_shared<Shared>()) {
    gst::ensureInitialized();
    m_shared->id = m_id;
    m_shared->owner = this;
    m_shared->playRemoteAudio = m_configuration.playRemoteAudio;

    m_pipeline = gst::Ref<GstElement>::share(gst_pipeline_new(nullptr));
    // A new pipeline carries a floating reference and no parent will take it over, so sinking and
    // releasing it here leaves ordinary ownership. webrtcbin needs no such step because
    // gst_bin_add sinks it.
    gst_object_ref_sink(m_pipeline.get());
    gst_object_unref(m_pipeline.get());
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    m_webrtc = gst::Ref<GstElement>::share(webrtc);
    // One transport for everything, as browsers and libwebrtc do by default.
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 100u, nullptr);
    // With this policy only candidates from TURN relays are used, so no connection comes about
    // unless a TURN server is configured.
    if (m_configuration.relayOnly) {
        g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    }

    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        // Once addresses are given, the ICE agent gathers on these instead of finding the local
        // ones itself, so they must be in place before gathering. One that is refused is only
        // logged.
        for (const QString& address : std::as_const(m_configuration.localAddresses)) {
            gboolean ok = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &ok);
            if (!ok) {
                qWarning("webrtc: a local ICE address was refused");
            }
        }
        gst_object_unref(ice);
    }
    applyIceServers();

    // Each handler gets its own heap copy of the shared_ptr instead of this, because a signal can
    // fire on another thread while the connection is being taken down.
    auto connectShared = [&](const char* signal, GCallback cb) {
        g_signal_connect_data(webrtc, signal, cb, new std::shared_ptr<Shared>(m_shared), deleteShared,
                              GConnectFlags(0));
    };
    connectShared("notify::connection-state", G_CALLBACK(onConnectionState));
    connectShared("notify::signaling-state", G_CALLBACK(onSignalingState));
    connectShared("notify::ice-connection-state", G_CALLBACK(onIceConnectionState));
    connectShared("on-ice-candidate", G_CALLBACK(onIceCandidate));
    connectShared("pad-added", G_CALLBACK(onPadAddedCb));

    gst_bin_add(GST_BIN(m_pipeline.get()), webrtc);
    detail::installBusHandler(m_pipeline.get(), [](const QString& what) {
        qWarning().noquote() << "webrtc: pipeline error:" << what;
    });
    // Comes last, so that the handlers and servers above are in place before webrtcbin can emit
    // its first signal.
    gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
}

PeerConnection::~PeerConnection() {
    close();
    // Cleared only after close() has stopped the pipeline, since onPadAddedCb reads the owner on a
    // streaming thread. Posted functions that are still queued then find null.
    m_shared->owner = nullptr;
}

// Can be called repeatedly; later calls do nothing. There is no way back: a new call needs a new
// object.
void PeerConnection::close() {
    if (m_closed) {
        return;
    }
    // Set before anything else, so that from here on call() refuses new work and posted signals
    // are dropped, including while the steps below run.
    m_closed = true;
    {
        std::lock_guard lock(m_shared->mutex);
        // Ends the waits of unfinished calls with Closed. Stopping the pipeline first could leave
        // coroutines waiting for replies that no longer come.
        for (auto& weak : m_shared->pending) {
            if (auto holder = std::static_pointer_cast<PromiseCallHolder>(weak.lock())) {
                Reply reply;
                reply.closed = true;
                reply.error = QStringLiteral("the connection was closed");
                holder->finish(std::move(reply));
            }
        }
        m_shared->pending.clear();
    }
    // The feeds belong to the tracks and go on delivering frames, so they must forget these appsrc
    // elements before the pipeline stops.
    for (RtpSender* sender : std::as_const(m_senders)) {
        sender->m_feed->removeTarget(sender->m_appsrc.get());
    }
    // Waits for a sender teardown that is already running and holds back later ones until the
    // pipeline has stopped.
    std::lock_guard stopping(m_shared->stateChange);
    gst::stopPipeline(m_pipeline.get());
}

// After close() the state is Closed by definition and webrtcbin is not asked; the other two state
// getters do the same.
PeerConnection::ConnectionState PeerConnection::connectionState() const {
    return m_closed ? ConnectionState::Closed : ConnectionState(readEnum(m_webrtc.get(), "connection-state"));
}

PeerConnection::SignalingState PeerConnection::signalingState() const {
    return m_closed ? SignalingState::Closed : SignalingState(readEnum(m_webrtc.get(), "signaling-state"));
}

PeerConnection::IceConnectionState PeerConnection::iceConnectionState() const {
    return m_closed ? IceConnectionState::Closed
                    : IceConnectionState(readEnum(m_webrtc.get(), "ice-connection-state"));
}

std::optional<SessionDescription> PeerConnection::localDescription() const {
    return readDescription(m_webrtc.get(), "local-description");
}

std::optional<SessionDescription> PeerConnection::remoteDescription() const {
    return readDescription(m_webrtc.get(), "remote-description");
}

// Runs one webrtcbin action and waits for its promise. The result is a reply, a Closed exception
// if close() came first, or a Failed one with the error text. After the wait only locals are used,
// because the connection may have been deleted meanwhile.
QCoro::Task<PeerConnection::Reply> PeerConnection::call(const char* action,
                                                        std::function<void(GstPromise*)> start) {
    if (m_closed) {
        throw WebRtcError(WebRtcError::Kind::Closed, std::string(action) + ": the connection is closed");
    }
    auto holder = std::make_shared<PromiseCallHolder>();
    holder->promise.start();
    QFuture<Reply> future = holder->promise.future();
    {
        std::lock_guard lock(m_shared->mutex);
        // Calls that are over leave expired entries behind; sweeping them here keeps the list as
        // short as the number of open calls.
        std::erase_if(m_shared->pending, [](const std::weak_ptr<void>& w) { return w.expired(); });
        // Registered before the action starts, so close() can find and end this call from the
        // first moment on.
        m_shared->pending.push_back(holder);
    }
    // The promise owns a heap copy of the holder pointer, which the last function frees together
    // with the promise. The holder therefore lives as long as a reply can still come.
    GstPromise* promise = gst_promise_new_with_change_func(
        onPromiseChanged, new std::shared_ptr<PromiseCallHolder>(holder),
        [](gpointer p) { delete static_cast<std::shared_ptr<PromiseCallHolder>*>(p); });
    start(promise);
    // Only our own reference is dropped; webrtcbin holds another one until it has replied.
    gst_promise_unref(promise);
    const std::string name(action);
    auto waiting = awaitFuture(future);
    Reply reply = co_await std::move(waiting);
    // Tested before ok, because a reply from close() has ok unset as well and would otherwise be
    // reported as Failed.
    if (reply.closed) {
        throw WebRtcError(WebRtcError::Kind::Closed, name + ": the connection was closed");
    }
    if (!reply.ok) {
        throw WebRtcError(WebRtcError::Kind::Failed, name + ": " + reply.error.toStdString());
    }
    co_return reply;
}

QCoro::Task<SessionDescription> PeerConnection::createOffer() {
    // webrtcbin 1.22 has no ICE-restart option for offers: an ICE restart is a new connection,
    // which the remote side notices by its new ICE credentials (see setRemoteDescription).
    return createDescription("create-offer", "offer");
}

QCoro::Task<SessionDescription> PeerConnection::createAnswer() {
    return createDescription("create-answer", "answer");
}

// Shared by offers and answers: action is the webrtcbin signal to emit, and field is the place in
// the reply where the description lies.
QCoro::Task<SessionDescription> PeerConnection::createDescription(const char* action, const char* field) {
    // A reference of its own, held by the coroutine and the lambda, so the element stays alive
    // even if the PeerConnection goes away during the wait.
    auto webrtc = m_webrtc;
    // Calls are made outside co_await: GCC 12 can destroy temporaries of a co_await expression twice.
    auto pending = call(
        action, [webrtc, action](GstPromise* p) { g_signal_emit_by_name(webrtc.get(), action, nullptr, p); });
    Reply reply = co_await std::move(pending);
    GstWebRTCSessionDescription* d = nullptr;
    if (reply.structure) {
        // Yields a copy that is ours to free, which happens after fromGst has taken the text out
        // of it.
        gst_structure_get(reply.structure.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr);
    }
    auto out = fromGst(d);
    if (d) {
        gst_webrtc_session_description_free(d);
    }
    if (!out) {
        throw WebRtcError(WebRtcError::Kind::Closed, std::string(action) + ": no description");
    }
    co_return *out;
}

// Checks the description before webrtcbin sees it, so bad input throws InvalidInput and leaves the
// negotiation state as it was.
QCoro::Task<void> PeerConnection::applyDescription(const char* action, SessionDescription description) {
    if (description.sdp.size() > kMaxPeerSdpBytes) {
        throw WebRtcError(WebRtcError::Kind::InvalidInput, std::string(action) + ": description too large");
    }
    GstSDPMessage* message = nullptr;
    // A rollback carries no SDP to parse, but webrtcbin still needs a message object, so it gets
    // an empty one.
    if (description.type == SessionDescription::Type::Rollback) {
        gst_sdp_message_new(&message);
    } else if (gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &message) != GST_SDP_OK ||
               gst_sdp_message_medias_len(message) == 0) {
        // There may be a message even on this path, when the text was read but has no media
        // section or failed partway, and nothing else would free it.
        if (message) {
            gst_sdp_message_free(message);
        }
        throw WebRtcError(WebRtcError::Kind::InvalidInput,
                          std::string(action) + ": not a usable description");
    }
    // Takes over the message, so from here on only the description has to be freed.
    auto* d = gst_webrtc_session_description_new(gstType(description.type), message);
    // The lambda becomes a std::function, whose captures must be copyable; a unique_ptr would not
    // compile there.
    std::shared_ptr<GstWebRTCSessionDescription> owned(d, gst_webrtc_session_description_free);
    auto webrtc = m_webrtc;
    const char* signal = action;
    auto pending = call(action, [webrtc, owned, signal](GstPromise* p) {
        g_signal_emit_by_name(webrtc.get(), signal, owned.get(), p);
    });
    co_await std::move(pending);
}

QCoro::Task<void> PeerConnection::setLocalDescription(SessionDescription description) {
    auto pending = applyDescription("set-local-description", std::move(description));
    co_await std::move(pending);
}

QCoro::Task<void> PeerConnection::setRemoteDescription(SessionDescription description) {
    // Only offers are compared, since an answer replies to our own offer. The first offer passes
    // in any case because there is no earlier remote description.
    if (description.type == SessionDescription::Type::Offer) {
        // webrtcbin cannot restart ICE or DTLS on a running connection. A remote offer with new ICE
        // credentials or a new certificate comes from a connection the other side rebuilt (its ICE
        // restart); it is refused here so our side rebuilds too and applies it to a fresh one.
        if (auto current = remoteDescription();
            current && !sdp::sameTransport(current->sdp, description.sdp)) {
            throw WebRtcError(WebRtcError::Kind::RemoteRestarted,
                              "set-remote-description: the remote side restarted its connection");
        }
    }
    // The connection can be deleted during the wait, so members are touched afterwards only
    // through this pointer.
    QPointer<PeerConnection> self(this);
    auto pending = applyDescription("set-remote-description", std::move(description));
    co_await std::move(pending);
    if (self && !self->m_closed) {
        // Must follow the wait: it reads the remote description, which is the new one only after
        // webrtcbin has applied it.
        self->checkEndedTracks();
    }
}

// Refuses with an exception and does not queue, so the caller has to keep candidates that come
// before the remote description.
void PeerConnection::addIceCandidate(const IceCandidate& candidate) {
    if (m_closed) {
        throw WebRtcError(WebRtcError::Kind::Closed, "add-ice-candidate: the connection is closed");
    }
    const auto remote = remoteDescription();
    if (!remote) {
        throw WebRtcError(WebRtcError::Kind::WrongState, "add-ice-candidate: no remote description");
    }
    QString line = candidate.candidate.trimmed();
    // Accepts the SDP form "a=candidate:..." as well as the bare "candidate:..." by cutting off
    // the first two characters.
    if (line.startsWith(QLatin1String("a="))) {
        line = line.mid(2);
    }
    // A candidate is exactly one line of moderate length. An empty one fails the prefix test and
    // is refused like other malformed input.
    if (!line.startsWith(QLatin1String("candidate:")) || line.size() > 1024 ||
        line.contains(QLatin1Char('\n'))) {
        throw WebRtcError(WebRtcError::Kind::InvalidInput, "add-ice-candidate: not a candidate line");
    }
    const QList<sdp::Media> media = sdp::media(remote->sdp);
    int index = -1;
    // The mid takes precedence over the index. With sections "0" and "1", a candidate for mid "1"
    // goes to index 1 whatever its own index says; a mid that is not found falls back to that
    // index.
    if (candidate.sdpMid) {
        for (int i = 0; i < media.size(); ++i) {
            if (media[i].mid == *candidate.sdpMid) {
                index = i;
                break;
            }
        }
    }
    if (index < 0) {
        index = candidate.sdpMLineIndex;
    }
    // Also catches a negative or too large index from the peer, before it is turned into an
    // unsigned number for webrtcbin.
    if (index < 0 || index >= media.size()) {
        throw WebRtcError(WebRtcError::Kind::InvalidInput, "add-ice-candidate: no such media");
    }
    g_signal_emit_by_name(m_webrtc.get(), "add-ice-candidate", guint(index), line.toUtf8().constData());
}

void PeerConnection::applyIceServers() {
    const WebrtcbinIceServers servers = webrtcbinIceServers(m_configuration.iceServers);
    GstElement* webrtc = m_webrtc.get();
    // No STUN server in the list leaves the one set earlier in place.
    if (!servers.stunServer.isEmpty()) {
        g_object_set(webrtc, "stun-server", servers.stunServer.toUtf8().constData(), nullptr);
    }
    // webrtcbin keeps every TURN server it was given and uses them when a transport gathers
    // candidates; with bundling that is when the connection starts, so new servers and credentials
    // reach a running call through its next rebuild, and the relays it holds keep running.
    for (int i = 0; i < servers.turnServers.size(); ++i) {
        const QByteArray uri = servers.turnServers[i].toUtf8();
        // The property holds a single server, so the first goes there and the others are added
        // through the signal.
        if (i == 0) {
            g_object_set(webrtc, "turn-server", uri.constData(), nullptr);
        } else {
            gboolean ok = FALSE;
            g_signal_emit_by_name(webrtc, "add-turn-server", uri.constData(), &ok);
        }
    }
}

// Replaces the stored configuration and passes it on to webrtcbin; false means that the earlier
// servers stay in use.
bool PeerConnection::setIceServers(const QList<IceServer>& servers) {
    if (m_closed) {
        return false;
    }
    const WebrtcbinIceServers converted = webrtcbinIceServers(servers);
    // Fails only if servers were rejected and nothing usable is left. One bad entry among three is
    // skipped and the rest applied, and an empty list is accepted because nothing in it was
    // rejected.
    if (converted.rejected > 0 && converted.stunServer.isEmpty() && converted.turnServers.isEmpty()) {
        return false;
    }
    m_configuration.iceServers = servers;
    applyIceServers();
    return true;
}

// Builds an encoder bin, links it to a new webrtcbin pad and then lets frames in. The peer
// receives nothing until another offer and answer have gone through. Null means that the
// connection is closed, there is no track, or the bin could not be built. The connection owns the
// sender, which removeTrack takes away again.
RtpSender* PeerConnection::addTrack(MediaTrack* track, const QString& streamId) {
    if (m_closed || !track) {
        return nullptr;
    }
    const bool video = track->isVideo();
    // The ssrc is fixed up front: webrtcbin 1.22 writes a sender's stream id (msid) into the SDP
    // only beside its ssrc, and knows the ssrc before media flows only from the caps.
    const quint32 ssrc = QRandomGenerator::global()->bounded(1u, 0xFFFFFFFFu);
    // Both chains start with a short leaky queue that throws away the oldest frames when the
    // encoder falls behind, so delay does not build up and the capturing thread is never held. The
    // ssrc stands in the payloader and in the final caps and must be equal in both. A key frame
    // comes at least every 90 frames, which is 3 seconds at 30 frames a second; Opus packets hold
    // 20 ms each.
    const QString description =
        video
            ? QStringLiteral(
                  "appsrc name=src is-live=true format=time max-buffers=3 leaky-type=downstream block=false ! "
                  "videoconvert ! videoscale ! videorate drop-only=true ! capsfilter name=enccaps caps=video/x-raw,format=I420 ! "
                  "vp8enc name=enc deadline=1 cpu-used=8 end-usage=cbr target-bitrate=%1 lag-in-frames=0 "
                  "keyframe-max-dist=90 threads=2 ! rtpvp8pay picture-id-mode=15-bit mtu=1200 ssrc=%2 ! "
                  "capsfilter name=rtpcaps caps=application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,ssrc=(uint)%2")
                  .arg(RtpSender::kDefaultVideoBitrate)
                  .arg(ssrc)
            : QStringLiteral(
                  "appsrc name=src is-live=true format=time max-buffers=8 leaky-type=downstream block=false ! "
                  "audioconvert ! audioresample ! opusenc name=enc frame-size=20 ! rtpopuspay mtu=1200 ssrc=%1 ! "
                  "capsfilter name=rtpcaps caps=application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,ssrc=(uint)%1")
                  .arg(ssrc);
    GError* error = nullptr;
    // TRUE adds ghost pads for the unlinked ends of the chain, which gives the bin the "src" pad
    // that is linked below.
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        g_clear_error(&error);
        qWarning("webrtc: a sender could not be built");
        return nullptr;
    }
    auto* sender = new RtpSender(this, track, streamId);
    sender->m_bin = gst::Ref<GstElement>::share(bin);
    // This is the appsrc element named "src" inside the bin, not the bin's pad of the same name.
    sender->m_appsrc = gst::child(bin, "src");
    sender->m_encoder = gst::child(bin, "enc");
    // Left empty for audio, which is what makes apply() return early there.
    sender->m_encoderCaps = video ? gst::child(bin, "enccaps") : gst::Ref<GstElement>();

    gst_bin_add(GST_BIN(m_pipeline.get()), bin);
    GstPad* pad = gst_element_request_pad_simple(m_webrtc.get(), "sink_%u");
    // A requested pad comes with a reference for the caller, so it is adopted without adding one.
    // It is kept because removeTrack has to release this very pad.
    sender->m_webrtcPad = gst::Ref<GstPad>::adopt(pad);
    // Groups tracks for the peer: those sent with the same stream ID arrive as one stream.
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
        // Restricts the offer to the one codec that the bin produces. Sending and receiving lets
        // the peer use the same media section for a track of its own.
        g_object_set(transceiver, "codec-preferences", caps, "direction",
                     GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
        gst_caps_unref(caps);
        gst_object_unref(transceiver);
    }
    // A bin added to a playing pipeline does not start by itself; it has to be brought to its
    // parent's state.
    gst_element_sync_state_with_parent(bin);
    sender->apply();
    // Comes last, so the first frame finds a chain that is linked, configured and running.
    sender->m_feed->addTarget(sender->m_appsrc.get());
    m_senders.append(sender);
    return sender;
}

// What a sender's teardown needs; held by the worker that runs it.
struct PeerConnection::SenderTeardown {
    // The references keep the elements alive until the worker is through, although the RtpSender,
    // and perhaps the connection, may be deleted before it starts.
    std::shared_ptr<Shared> shared;
    gst::Ref<GstElement> pipeline;
    gst::Ref<GstElement> webrtc;
    gst::Ref<GstElement> bin;
    gst::Ref<GstPad> webrtcPad;
};

// Runs on a GStreamer worker thread, started by removeTrack. It wakes a waiting streaming thread,
// releases the pad and then stops and removes the bin.
void PeerConnection::tearDownSender(GstElement*, gpointer data) {
    auto* t = static_cast<SenderTeardown*>(data);
    // If close() holds the lock, this waits until the pipeline has stopped and then clears up the
    // remains.
    std::lock_guard changing(t->shared->stateChange);
    // A new sender's data waits in a blocking probe on the link into webrtcbin until negotiation
    // ends, and stopping the bin waits for that thread. Marking both ends of the link flushing
    // wakes it with a flushing result, as deactivating would, without sending a flush through
    // webrtcbin's shared transport.
    const auto upstream = gst::Ref<GstPad>::adopt(gst_pad_get_peer(t->webrtcPad.get()));
    // The peer pad is missing if the link was never made or is already gone, hence the test for
    // null.
    for (GstPad* pad : {upstream.get(), t->webrtcPad.get()}) {
        if (pad) {
            // Pad flags may be changed only under the object lock, and the broadcast under the
            // same lock ensures that a waiting thread does not miss the change.
            GST_OBJECT_LOCK(pad);
            GST_PAD_SET_FLUSHING(pad);
            GST_PAD_BLOCK_BROADCAST(pad);
            GST_OBJECT_UNLOCK(pad);
        }
    }
    gst_element_release_request_pad(t->webrtc.get(), t->webrtcPad.get());
    // An element has to be in the NULL state before its last reference goes, so the bin is stopped
    // before it is removed.
    gst_element_set_state(t->bin.get(), GST_STATE_NULL);
    gst_bin_remove(GST_BIN(t->pipeline.get()), t->bin.get());
}

void PeerConnection::freeSenderTeardown(gpointer data) {
    delete static_cast<SenderTeardown*>(data);
}

void PeerConnection::removeTrack(RtpSender* sender) {
    // A sender that belongs to another connection or was already removed is not in the list and is
    // ignored.
    if (!sender || !m_senders.removeOne(sender)) {
        return;
    }
    // Cuts off the supply first, so no new frames run into a bin that is being taken apart.
    sender->m_feed->removeTarget(sender->m_appsrc.get());
    // On a closed connection the pipeline has been stopped already, so only the sender object is
    // left to remove.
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
    // Deleted from the event loop, so code further up the call stack can still use the pointer
    // until control returns there.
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

// Reads the description now in force, so after a renegotiation the answer may differ from the
// stream ID that was announced with the track.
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

// Attaches a decoder and an end point to a new incoming pad. It makes no QObject, since those
// belong to the GUI thread; the MediaTrack follows in remoteTrackReady. The feed is the link
// between the two and may receive data before its track exists.
void PeerConnection::onPadAddedFromStream(GstPad* pad) {
    // Streaming thread.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
        return;
    }
    // The current caps are unset as long as no caps event has passed; the query then tells what
    // the pad can deliver.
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
    QString mid;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        gchar* m = nullptr;
        g_object_get(transceiver, "mid", &m, nullptr);
        // The mid is what later ties this pad to its section in the remote description, where the
        // stream and track IDs are.
        mid = QString::fromUtf8(m);
        g_free(m);
        gst_object_unref(transceiver);
    }
    const bool video = media == QLatin1String("video");
    QString description;
    if (video && encoding == QLatin1String("VP8")) {
        // The queue is limited to 200 ms of media, not by a count of buffers. The appsink holds
        // two frames at most and drops older ones, and with sync off a frame is handed over once
        // it is decoded, so a slow view skips frames and does not lag.
        description = QStringLiteral(
            "queue max-size-buffers=0 max-size-time=200000000 ! rtpvp8depay ! vp8dec ! "
            "videoconvert ! video/x-raw,format=I420 ! appsink name=sink sync=false max-buffers=2 drop=true");
    } else if (!video && encoding == QLatin1String("OPUS")) {
        // plc makes the decoder fill gaps left by lost packets, and level reports the loudness
        // every 100 ms. With playback off the sound ends in a fakesink, but the level is still
        // measured.
        description =
            QStringLiteral("queue ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! "
                           "level name=level interval=100000000 ! %1")
                .arg(m_shared->playRemoteAudio ? QStringLiteral("autoaudiosink")
                                               : QStringLiteral("fakesink sync=false async=false"));
    } else {
        // An unsupported codec still needs somewhere to go, because data pushed into an unlinked
        // pad returns an error to webrtcbin.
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
    // Only the video chain has an element of this name; an audio chain delivers its level instead
    // of frames.
    if (auto sink = gst::child(bin, "sink")) {
        detail::TrackFeed::attachAppsink(sink.get(), feed);
    }
    if (auto level = gst::child(bin, "level")) {
        detail::TrackFeed::attachLevel(level.get(), feed);
        GstPad* levelSrc = gst_element_get_static_pad(level.get(), "src");
        // Counts the buffers that get past the decoder, as a sign that sound really arrives. The
        // probe has its own reference to the feed and frees it when the pad goes.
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
        // Without a parent there is no pipeline to add the bin to. It is still floating, so it has
        // to be sunk and released to be freed.
        gst_object_unref(gst_object_ref_sink(bin));
        return;
    }
    gst_bin_add(GST_BIN(parent), bin);
    gst_object_unref(parent);
    // Started before the link is made, so the first packet does not run into a stopped element.
    gst_element_sync_state_with_parent(bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    // A codec without a decoder gets no track; its data only drains away.
    if (encoding == QLatin1String("VP8") || encoding == QLatin1String("OPUS")) {
        Shared::post(m_shared,
                     [feed, mid, video](PeerConnection* pc) { pc->remoteTrackReady(feed, mid, video); });
    }
}

// The GUI thread's half of an incoming track: looks up its IDs by mid in the remote description
// and makes the MediaTrack as a child of this connection.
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
    // A section with mid "1" and no IDs at all thus gets "1" as both track ID and stream ID.
    if (streamId.isEmpty()) {
        streamId = trackId;
    }
    auto* track = new MediaTrack(feed, trackId, this);
    Q_UNUSED(video);
    // Recorded before the signal goes out, so a slot that calls remoteTracks() already finds the
    // new track.
    m_remote.append(Remote{track, mid, streamId, false});
    emit remoteTrackAdded(m_id, track, streamId);
}

// Looks after each remote description for tracks that the peer has stopped sending. Directions are
// written from the peer's side, so recvonly and inactive both mean that nothing more comes from
// there.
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
                // The entry stays in the list with this mark, so the end is signalled once,
                // however many descriptions follow.
                r.ended = true;
                emit remoteTrackEnded(m_id, r.track, r.streamId);
            }
        }
    }
}

// Flattens webrtcbin's nested reply into entries, then adds what callers expect from the standard:
// the real kind, the audio level of incoming sound and the reason for limited video.
QCoro::Task<StatsReport> PeerConnection::statistics() {
    auto webrtc = m_webrtc;
    QPointer<PeerConnection> self(this);
    auto pending = call("get-stats", [webrtc](GstPromise* p) {
        g_signal_emit_by_name(webrtc.get(), "get-stats", nullptr, p);
    });
    Reply reply = co_await std::move(pending);
    StatsReport report;
    if (!reply.structure) {
        co_return report;
    }
    const GstStructure* top = reply.structure.get();
    const int n = gst_structure_n_fields(top);
    for (int i = 0; i < n; ++i) {
        const char* name = gst_structure_nth_field_name(top, i);
        const GValue* value = gst_structure_get_value(top, name);
        // Each statistics object is a structure of its own; plain fields beside them are skipped.
        if (!value || !GST_VALUE_HOLDS_STRUCTURE(value)) {
            continue;
        }
        const GstStructure* s = gst_value_get_structure(value);
        StatsEntry entry;
        entry.id = QString::fromUtf8(name);
        GstWebRTCStatsType type{};
        if (gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) {
            entry.type = statsTypeName(type);
        }
        const int m = gst_structure_n_fields(s);
        for (int j = 0; j < m; ++j) {
            const char* field = gst_structure_nth_field_name(s, j);
            // Already stored as entry.type, where it is a name and not a number.
            if (std::strcmp(field, "type") == 0) {
                continue;
            }
            const QVariant v = toVariant(gst_structure_get_value(s, field));
            if (v.isValid()) {
                entry.values.insert(camelCase(field), v);
            }
        }
        report.entries.append(entry);
    }
    // If the connection went away during the wait, the entries are returned as webrtcbin gave
    // them, without the values derived below.
    if (!self || self->m_closed) {
        co_return report;
    }
    // Kind of every RTP stream from its ssrc in the descriptions; the audio level of incoming
    // audio from the level element behind its decoder.
    // webrtcbin 1.22 labels every RTP stream "video"; the codec of the ssrc and the descriptions
    // say what it really is.
    QHash<quint32, QString> kindBySsrc;
    QHash<quint32, QString> midBySsrc;
    for (const StatsEntry& e : std::as_const(report.entries)) {
        if (e.type == QLatin1String("codec") && e.values.contains(QStringLiteral("ssrc"))) {
            const QString mime = e.values.value(QStringLiteral("mimeType")).toString();
            kindBySsrc.insert(e.values.value(QStringLiteral("ssrc")).toUInt(),
                              mime.section(QLatin1Char('/'), 0, 0));
        }
    }
    // Runs after the codec entries on purpose: where a description names the ssrc, its kind
    // replaces the one taken from the codec.
    for (const auto& d : {self->localDescription(), self->remoteDescription()}) {
        if (!d) {
            continue;
        }
        for (const sdp::Media& m : sdp::media(d->sdp)) {
            for (quint32 ssrc : m.ssrcs) {
                kindBySsrc.insert(ssrc, m.kind);
                midBySsrc.insert(ssrc, m.mid);
            }
        }
    }
    QHash<QString, double> levelByMid;
    QList<double> audioLevels;
    for (const Remote& r : std::as_const(self->m_remote)) {
        if (r.track && !r.track->isVideo() && !r.ended) {
            levelByMid.insert(r.mid, r.track->level());
            audioLevels.append(r.track->level());
        }
    }
    // Holds pointers into report.entries, so that list must stay unchanged until the loop below is
    // done.
    QHash<quint32, const StatsEntry*> remoteInbound;
    for (const StatsEntry& e : std::as_const(report.entries)) {
        if (e.type == QLatin1String("remote-inbound-rtp")) {
            remoteInbound.insert(e.values.value(QStringLiteral("ssrc")).toUInt(), &e);
        }
    }
    // The changes go into a copy, which keeps the pointers in remoteInbound valid; the copy
    // replaces the original at the end.
    QList<StatsEntry> extra = report.entries;
    for (StatsEntry& e : extra) {
        const bool inbound = e.type == QLatin1String("inbound-rtp");
        const bool outbound = e.type == QLatin1String("outbound-rtp");
        if (!inbound && !outbound) {
            continue;
        }
        const quint32 ssrc = e.values.value(QStringLiteral("ssrc")).toUInt();
        // For an unknown ssrc the kind given by webrtcbin is left as it is.
        if (kindBySsrc.contains(ssrc) && !kindBySsrc.value(ssrc).isEmpty()) {
            e.values.insert(QStringLiteral("kind"), kindBySsrc.value(ssrc));
        }
        const QString kind = e.values.value(QStringLiteral("kind")).toString();
        if (inbound && kind == QLatin1String("audio")) {
            const QString mid = midBySsrc.value(ssrc);
            if (levelByMid.contains(mid)) {
                e.values.insert(QStringLiteral("audioLevel"), levelByMid.value(mid));
            } else if (audioLevels.size() == 1) {
                // The ssrc is in no description, but with a single incoming audio track there is
                // no doubt about whose level it is. With two or more the value is left out.
                e.values.insert(QStringLiteral("audioLevel"), audioLevels.first());
            }
        }
        if (outbound && kind == QLatin1String("video")) {
            std::optional<double> lost;
            std::optional<double> rtt;
            // The peer's report about our stream carries the same ssrc as the stream. Before the
            // first report both values are missing and the reason is "none".
            if (const StatsEntry* r = remoteInbound.value(ssrc)) {
                lost = number(r->values, QStringLiteral("fractionLost"));
                rtt = number(r->values, QStringLiteral("roundTripTime"));
            }
            e.values.insert(QStringLiteral("qualityLimitationReason"), qualityLimitationReason(lost, rtt));
        }
    }
    report.entries = extra;
    co_return report;
}

namespace {

// Reads the state on webrtcbin's thread at the moment of the change and posts the value. Reading
// it later on the GUI thread could show quick successive changes all as the last one.
void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
    const int state = readEnum(webrtc, "connection-state");
    PeerConnection::Shared::post(
        *static_cast<std::shared_ptr<PeerConnection::Shared>*>(data), [state](PeerConnection* pc) {
            emit pc->connectionStateChanged(pc->id(), PeerConnection::ConnectionState(state));
        });
}

void onSignalingState(GstElement* webrtc, GParamSpec*, gpointer data) {
    const int state = readEnum(webrtc, "signaling-state");
    PeerConnection::Shared::post(
        *static_cast<std::shared_ptr<PeerConnection::Shared>*>(data), [state](PeerConnection* pc) {
            emit pc->signalingStateChanged(pc->id(), PeerConnection::SignalingState(state));
        });
}

void onIceConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
    const int state = readEnum(webrtc, "ice-connection-state");
    PeerConnection::Shared::post(
        *static_cast<std::shared_ptr<PeerConnection::Shared>*>(data), [state](PeerConnection* pc) {
            emit pc->iceConnectionStateChanged(pc->id(), PeerConnection::IceConnectionState(state));
        });
}

// Passes one of our own candidates on, to be sent to the peer. The text is copied first because it
// is valid only during the callback.
void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    const QString line = QString::fromUtf8(candidate);
    // An empty candidate marks the end of gathering and is not passed on.
    if (line.isEmpty()) {
        return;
    }
    PeerConnection::Shared::post(*static_cast<std::shared_ptr<PeerConnection::Shared>*>(data),
                                 [mline, line](PeerConnection* pc) {
                                     IceCandidate c;
                                     c.candidate = line;
                                     c.sdpMLineIndex = int(mline);
                                     // The candidate is ours, so the mid comes from the local
                                     // description. If there is none yet, or the section has no
                                     // mid, the receiver has to go by the index.
                                     if (const auto local = pc->localDescription()) {
                                         const QList<sdp::Media> media = sdp::media(local->sdp);
                                         if (int(mline) < media.size() && !media[int(mline)].mid.isEmpty()) {
                                             c.sdpMid = media[int(mline)].mid;
                                         }
                                     }
                                     emit pc->iceCandidate(pc->id(), c);
                                 });
}

void onPadAddedCb(GstElement*, GstPad* pad, gpointer data) {
    auto shared = *static_cast<std::shared_ptr<PeerConnection::Shared>*>(data);
    // The owner is read on a streaming thread here; it stays valid because close(), which runs
    // before the owner goes, stops the pipeline and waits for its threads.
    if (PeerConnection* pc = shared->owner) {
        // Called directly and not posted, because the pad has to be linked before its first data
        // comes, and the GUI thread may get to it too late.
        pc->onPadAddedFromStream(pad);
    }
}

} // namespace

} // namespace pallix
