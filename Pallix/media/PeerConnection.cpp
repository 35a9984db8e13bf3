/*
 * Runs one WebRTC connection on GStreamer's webrtcbin in a pipeline of its own, and offers its
 * promise-based actions as coroutines. An action passes through call(), where the GstPromise's
 * callback completes a QPromise that resumes the waiting coroutine. Signals come the other way:
 * callbacks on GStreamer's threads hold a shared pointer to the Shared state and mostly post to
 * the owner. close() answers calls that are still waiting, detaches the senders and then stops the
 * pipeline. A remote description has to be set before candidates are added.
 */
#include "media/PeerConnectionShared.h"

#include "media/MediaLog.h"
#include "support/Async.h"

#include <QPromise>

#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace pallix {

namespace {

// Counts up over all connections, and the signals carry the id, so a listener can tell a late
// signal of a replaced connection from one of its successor.
std::atomic<quint64> g_nextConnectionId{1};

// 262144, compared in applyDescription with QString::size(), which counts UTF-16 units.
constexpr int kMaxPeerSdpBytes = 256 * 1024;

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
    // Only reached by a value outside the enum, since the switch covers the named types.
    return GST_WEBRTC_SDP_TYPE_OFFER;
}

// Borrows the description: the caller still has to free it. Gives nothing when there is no
// description or no SDP in it.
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
    gchar* text = gst_sdp_message_as_text(d->sdp);
    out.sdp = QString::fromUtf8(text);
    g_free(text);
    return out;
}

// g_object_get hands out a copy of the boxed value, which is freed here once its text is taken. A
// description that was not set yet reads as null and comes back as nullopt.
std::optional<SessionDescription> readDescription(GstElement* webrtc, const char* property) {
    if (!webrtc) {
        return std::nullopt;
    }
    GstWebRTCSessionDescription* d = nullptr;
    g_object_get(webrtc, property, &d, nullptr);
    auto out = fromGst(d);
    if (d) {
        gst_webrtc_session_description_free(d);
    }
    return out;
}

// Callers cast the number straight to the enums of PeerConnection, so those must keep the
// numbering of GStreamer's. A missing element gives -1.
int readEnum(GstElement* element, const char* property) {
    if (!element) {
        return -1;
    }
    int value = 0;
    g_object_get(element, property, &value, nullptr);
    return value;
}

} // namespace

namespace {

// Joins one webrtcbin action to one waiting coroutine. Both the promise callback and close() may
// try to answer it from different threads; under the mutex the first answer wins and later ones
// are ignored.
struct PromiseCallHolder {
    std::mutex mutex;
    bool done = false;
    QPromise<PeerConnection::Reply> promise;

    void finish(PeerConnection::Reply reply) {
        std::lock_guard lock(mutex);
        if (done) {
            return;
        }
        done = true;
        promise.addResult(std::move(reply));
        promise.finish();
    }
};

// Called by GStreamer when the promise leaves its pending state, so the wait below returns at once
// with the result.
void onPromiseChanged(GstPromise* promise, gpointer data) {
    // A copy, so the holder stays alive to the end of this function whatever happens to the
    // promise's data.
    auto holder = *static_cast<std::shared_ptr<PromiseCallHolder>*>(data);
    PeerConnection::Reply reply;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        reply.ok = true;
        // A reply without a structure is still a success; it just has nothing to read.
        if (const GstStructure* s = gst_promise_get_reply(promise)) {
            // The reply belongs to the promise, so a copy is kept for the coroutine that resumes
            // later.
            reply.structure = std::shared_ptr<GstStructure>(gst_structure_copy(s), gst_structure_free);
            // webrtcbin answers a failed action with a normal reply that has an "error" field, so
            // being replied to is not enough to count as success.
            if (gst_structure_has_field(s, "error")) {
                GError* error = nullptr;
                gst_structure_get(s, "error", G_TYPE_ERROR, &error, nullptr);
                reply.ok = false;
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

// Runs when a signal handler is disconnected or webrtcbin goes away, and drops that handler's
// share of the state.
void deleteShared(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<PeerConnection::Shared>*>(data);
}

} // namespace

// Sets up webrtcbin completely, with policies, addresses, servers and handlers, before the
// pipeline starts, so that no early signal is missed.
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
    // A new pipeline comes with a floating reference. Sinking claims it and the unref gives back
    // the surplus one, which leaves the pipeline held through m_pipeline.
    gst_object_ref_sink(m_pipeline.get());
    gst_object_unref(m_pipeline.get());
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    m_webrtc = gst::Ref<GstElement>::share(webrtc);
    // One transport for everything, as browsers and libwebrtc do by default.
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 100u, nullptr);
    // Leaves only candidates from TURN servers, so without a usable one among the ICE servers no
    // connection can come about.
    if (m_configuration.relayOnly) {
        g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    }

    // The property hands out a reference, given back after the loop. With an empty address list
    // the agent picks the local interfaces itself.
    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        for (const QString& address : std::as_const(m_configuration.localAddresses)) {
            gboolean ok = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &ok);
            // A refused address is not fatal: the others are still tried, and the log names no
            // address.
            if (!ok) {
                qCWarning(lcMedia, "webrtc: a local ICE address was refused");
            }
        }
        gst_object_unref(ice);
    }
    applyIceServers();

    auto connectShared = [&](const char* signal, GCallback cb) {
        // Each handler gets its own heap copy of the shared pointer, so Shared stays valid as long
        // as webrtcbin can call back, even after this object is gone.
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
        qCWarning(lcMedia).noquote() << "webrtc: pipeline error:" << what;
    });
    // Comes last, since webrtcbin does its work on threads that run once the pipeline has started.
    gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
}

// Closes first, so that owner does not change while a streaming thread may still be reading it.
PeerConnection::~PeerConnection() {
    close();
    m_shared->owner = nullptr;
}

// May be called more than once; later calls do nothing. m_closed is set before anything else, so
// new calls are refused and the states read as Closed while the rest is taken down.
void PeerConnection::close() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    {
        std::lock_guard lock(m_shared->mutex);
        // Once the pipeline stops, webrtcbin may not answer these, and their coroutines would wait
        // for good. Each gets a closed reply, which call() turns into a Closed error.
        for (auto& weak : m_shared->pending) {
            // The list holds weak pointers to void, so the type is restored here. A holder that is
            // gone needs no answer, and one that was answered ignores this one.
            if (auto holder = std::static_pointer_cast<PromiseCallHolder>(weak.lock())) {
                Reply reply;
                reply.closed = true;
                reply.error = QStringLiteral("the connection was closed");
                holder->finish(std::move(reply));
            }
        }
        m_shared->pending.clear();
    }
    for (RtpSender* sender : std::as_const(m_senders)) {
        // removeTarget waits for a push in progress, so after the loop no track feeds this
        // pipeline any more.
        sender->m_feed->removeTarget(sender->m_appsrc.get());
    }
    // Code that takes the same mutex to change element states waits until the pipeline has
    // stopped.
    std::lock_guard stopping(m_shared->stateChange);
    gst::stopPipeline(m_pipeline.get());
}

// After close() the answer comes from m_closed and webrtcbin is not asked, so it is Closed
// whatever the stopped element says. The two getters below do the same.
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

// Does not look at m_closed, so the element is asked after close() as well.
std::optional<SessionDescription> PeerConnection::localDescription() const {
    return readDescription(m_webrtc.get(), "local-description");
}

std::optional<SessionDescription> PeerConnection::remoteDescription() const {
    return readDescription(m_webrtc.get(), "remote-description");
}

// Starts one webrtcbin action and waits for its reply. The object may be destroyed during the
// wait, so nothing after the co_await may touch a member; only the reply and the copied name are
// used there. Errors reach the caller when it awaits the task.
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
        // Drops entries of finished calls, so the list does not grow with the life of the
        // connection.
        std::erase_if(m_shared->pending, [](const std::weak_ptr<void>& w) { return w.expired(); });
        // Stored weakly: the coroutine and the promise own the holder, while the list only lets
        // close() find it. It must be in place before the action starts.
        m_shared->pending.push_back(holder);
    }
    // The promise owns this heap copy and deletes it with itself, which keeps the holder valid for
    // a late answer.
    GstPromise* promise = gst_promise_new_with_change_func(
        onPromiseChanged, new std::shared_ptr<PromiseCallHolder>(holder),
        [](gpointer p) { delete static_cast<std::shared_ptr<PromiseCallHolder>*>(p); });
    start(promise);
    // Gives up our own reference. webrtcbin keeps one for as long as the action is open.
    gst_promise_unref(promise);
    const std::string name(action);
    auto waiting = awaitFuture(future);
    Reply reply = co_await std::move(waiting);
    // Tested before ok, so that a closed connection is not reported as a failed action. For an
    // offer the texts are "create-offer: the connection was closed" and "create-offer: " with
    // webrtcbin's message.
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

// Emits the action signal and reads the named field of the reply, such as "offer" for
// "create-offer". Both strings must outlive the wait, which literals do.
QCoro::Task<SessionDescription> PeerConnection::createDescription(const char* action, const char* field) {
    // An own reference, so the element survives until the signal is emitted and the reply read,
    // without going through this.
    auto webrtc = m_webrtc;
    // Calls are made outside co_await: GCC 12 can destroy temporaries of a co_await expression twice.
    auto pending = call(
        action, [webrtc, action](GstPromise* p) { g_signal_emit_by_name(webrtc.get(), action, nullptr, p); });
    Reply reply = co_await std::move(pending);
    GstWebRTCSessionDescription* d = nullptr;
    if (reply.structure) {
        // Gives a copy of the description, freed below after its text is taken. d stays null when
        // the field is missing.
        gst_structure_get(reply.structure.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr);
    }
    auto out = fromGst(d);
    if (d) {
        gst_webrtc_session_description_free(d);
    }
    // A successful reply without a description is reported as Closed, not as Failed.
    if (!out) {
        throw WebRtcError(WebRtcError::Kind::Closed, std::string(action) + ": no description");
    }
    co_return *out;
}

// Checks and parses the text before webrtcbin sees it. Too long, unreadable or without a media
// section gives InvalidInput, and the connection keeps its state.
QCoro::Task<void> PeerConnection::applyDescription(const char* action, SessionDescription description) {
    if (description.sdp.size() > kMaxPeerSdpBytes) {
        throw WebRtcError(WebRtcError::Kind::InvalidInput, std::string(action) + ": description too large");
    }
    GstSDPMessage* message = nullptr;
    // A rollback has no text to parse, so it goes in with an empty message.
    if (description.type == SessionDescription::Type::Rollback) {
        gst_sdp_message_new(&message);
    } else if (gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &message) != GST_SDP_OK ||
               gst_sdp_message_medias_len(message) == 0) {
        // A text that parses but has no media section leaves a message behind that must be freed.
        if (message) {
            gst_sdp_message_free(message);
        }
        throw WebRtcError(WebRtcError::Kind::InvalidInput,
                          std::string(action) + ": not a usable description");
    }
    // Takes over the message, so from here freeing the description frees both.
    auto* d = gst_webrtc_session_description_new(gstType(description.type), message);
    std::shared_ptr<GstWebRTCSessionDescription> owned(d, gst_webrtc_session_description_free);
    auto webrtc = m_webrtc;
    const char* signal = action;
    // The lambda shares ownership of the description and lives in call()'s frame, so it is still
    // valid when the signal is emitted.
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
    // Without an earlier remote description there is nothing to compare, so a first offer goes
    // through. Answers are not compared.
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
    // The connection can be deleted while the coroutine waits, so members are only used after this
    // pointer is checked.
    QPointer<PeerConnection> self(this);
    auto pending = applyDescription("set-remote-description", std::move(description));
    co_await std::move(pending);
    if (self && !self->m_closed) {
        self->checkEndedTracks();
    }
}

// Throws straight to the caller, as it is no coroutine. The error kinds keep a candidate that came
// too early (WrongState) apart from one that is malformed or matches no media (InvalidInput).
void PeerConnection::addIceCandidate(const IceCandidate& candidate) {
    if (m_closed) {
        throw WebRtcError(WebRtcError::Kind::Closed, "add-ice-candidate: the connection is closed");
    }
    const auto remote = remoteDescription();
    if (!remote) {
        throw WebRtcError(WebRtcError::Kind::WrongState, "add-ice-candidate: no remote description");
    }
    const std::optional<QString> line = sdp::candidateLine(candidate.candidate);
    if (!line) {
        throw WebRtcError(WebRtcError::Kind::InvalidInput, "add-ice-candidate: not a candidate line");
    }
    // webrtcbin wants the position of the media section, so the candidate's mid and line index are
    // matched against the remote description.
    const int index =
        sdp::candidateMediaIndex(sdp::media(remote->sdp), candidate.sdpMid, candidate.sdpMLineIndex);
    if (index < 0) {
        throw WebRtcError(WebRtcError::Kind::InvalidInput, "add-ice-candidate: no such media");
    }
    // There is no promise here, so a candidate that webrtcbin itself turns down is not reported to
    // the caller.
    g_signal_emit_by_name(m_webrtc.get(), "add-ice-candidate", guint(index), line->toUtf8().constData());
}

void PeerConnection::applyIceServers() {
    const WebrtcbinIceServers servers = webrtcbinIceServers(m_configuration.iceServers);
    GstElement* webrtc = m_webrtc.get();
    // An empty value is not written, so a STUN server set earlier stays in use.
    if (!servers.stunServer.isEmpty()) {
        g_object_set(webrtc, "stun-server", servers.stunServer.toUtf8().constData(), nullptr);
    }
    // webrtcbin keeps every TURN server it was given and uses them when a transport gathers
    // candidates; with bundling that is when the connection starts, so new servers and credentials
    // reach a running call through its next rebuild, and the relays it holds keep running.
    for (int i = 0; i < servers.turnServers.size(); ++i) {
        const QByteArray uri = servers.turnServers[i].toUtf8();
        // The property holds one server and the signal adds further ones: of three, the first goes
        // through the property and the other two through the signal.
        if (i == 0) {
            g_object_set(webrtc, "turn-server", uri.constData(), nullptr);
        } else {
            gboolean ok = FALSE;
            g_signal_emit_by_name(webrtc, "add-turn-server", uri.constData(), &ok);
        }
    }
}

// Refuses the list only when entries were rejected and nothing usable is left; the old servers
// then stay in the configuration. One rejected entry next to a good TURN server is accepted. The
// new list is stored for later as given.
bool PeerConnection::setIceServers(const QList<IceServer>& servers) {
    if (m_closed) {
        return false;
    }
    const WebrtcbinIceServers converted = webrtcbinIceServers(servers);
    if (converted.rejected > 0 && converted.stunServer.isEmpty() && converted.turnServers.isEmpty()) {
        return false;
    }
    m_configuration.iceServers = servers;
    applyIceServers();
    return true;
}

namespace {

void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
    // Read here, on the thread that reports the change, so the posted signal carries the state of
    // this moment even if webrtcbin has moved on by the time it is delivered.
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

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    const QString line = QString::fromUtf8(candidate);
    // An empty candidate marks the end of gathering and is not passed on.
    if (line.isEmpty()) {
        return;
    }
    // The candidate string belongs to the signal emission, so the posted call carries its own copy
    // of the text.
    PeerConnection::Shared::post(*static_cast<std::shared_ptr<PeerConnection::Shared>*>(data),
                                 [mline, line](PeerConnection* pc) {
                                     IceCandidate c;
                                     c.candidate = line;
                                     c.sdpMLineIndex = int(mline);
                                     if (const auto local = pc->localDescription()) {
                                         const QList<sdp::Media> media = sdp::media(local->sdp);
                                         // With mline 1 the mid of the second media section is
                                         // added. If the description has no such section or no
                                         // mid, the candidate goes out with its line index alone.
                                         if (int(mline) < media.size() && !media[int(mline)].mid.isEmpty()) {
                                             c.sdpMid = media[int(mline)].mid;
                                         }
                                     }
                                     emit pc->iceCandidate(pc->id(), c);
                                 });
}

// Does not post, unlike the other callbacks: the new pad is handed over before the signal returns,
// while it surely still exists.
void onPadAddedCb(GstElement*, GstPad* pad, gpointer data) {
    auto shared = *static_cast<std::shared_ptr<PeerConnection::Shared>*>(data);
    // The owner is read on a streaming thread here; it stays valid because close(), which runs
    // before the owner goes, stops the pipeline and waits for its threads.
    if (PeerConnection* pc = shared->owner) {
        pc->onPadAddedFromStream(pad);
    }
}

} // namespace

} // namespace pallix
