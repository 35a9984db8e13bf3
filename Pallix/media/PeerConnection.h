#pragma once

#include "media/GstSupport.h"
#include "media/MediaTrack.h"
#include "media/WebRtcTypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace pallix {

class PeerConnection;

// One statistic of a report, named as WebRTC names them ("inbound-rtp", "packetsReceived"...).
struct StatsEntry {
    QString id;
    QString type;
    QVariantMap values;
};

struct StatsReport {
    QList<StatsEntry> entries;
    QList<StatsEntry> ofType(const QString& type) const;
};

// webrtcbin reports no quality limitation. Ours: the peer's receiver reports for this sender show
// a fifth or more of the packets lost, or the round trip grew past one second: the line is too
// narrow for what we send.
QString qualityLimitationReason(std::optional<double> fractionLost, std::optional<double> roundTripSeconds);

// What one sender carries towards the peer. The encodings act on our own encoder: bitrate on
// vp8enc, resolution by scaling before it, frame rate by dropping frames before it.
class RtpSender : public QObject {
    Q_OBJECT

public:
    struct Encoding {
        double scaleResolutionDownBy = 1.0;
        std::optional<int> maxBitrateBps;
        std::optional<int> maxFramerate;
        bool operator==(const Encoding&) const = default;
    };

    MediaTrack* track() const { return m_track; }
    QString streamId() const { return m_streamId; }
    bool isVideo() const { return m_video; }
    QString mid() const;
    Encoding encoding() const { return m_encoding; }
    void setEncoding(const Encoding& encoding);
    // What the encoder is set to now (for checks): the output size (invalid while the source size
    // is unknown), the bitrate in bit/s and the frame-rate ceiling (0 for none).
    QSize encodedSize() const { return m_encodedSize; }
    int targetBitrate() const;
    int frameRateCeiling() const { return m_encoding.maxFramerate.value_or(0); }

    static constexpr int kDefaultVideoBitrate = 1'200'000;

private:
    friend class PeerConnection;
    RtpSender(PeerConnection* owner, MediaTrack* track, QString streamId);
    void apply();

    QPointer<MediaTrack> m_track;
    std::shared_ptr<detail::TrackFeed> m_feed;
    QString m_streamId;
    bool m_video;
    Encoding m_encoding;
    QSize m_encodedSize;
    gst::Ref<GstElement> m_bin;
    gst::Ref<GstElement> m_appsrc;
    gst::Ref<GstElement> m_encoder;
    gst::Ref<GstElement> m_encoderCaps;
    gst::Ref<GstPad> m_webrtcPad;
};

// One WebRTC peer connection on its own GStreamer pipeline around webrtcbin. Every signal carries
// the connection's id and none is emitted once close() has run, so late events of a closed
// connection never reach the one that replaces it.
class PeerConnection : public QObject {
    Q_OBJECT

public:
    enum class ConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
    Q_ENUM(ConnectionState)
    enum class SignalingState {
        Stable,
        Closed,
        HaveLocalOffer,
        HaveRemoteOffer,
        HaveLocalPrAnswer,
        HaveRemotePrAnswer
    };
    Q_ENUM(SignalingState)
    enum class IceConnectionState { New, Checking, Connected, Completed, Failed, Disconnected, Closed };
    Q_ENUM(IceConnectionState)

    struct Configuration {
        QList<IceServer> iceServers;
        // Addresses ICE may gather on; empty for every interface.
        QStringList localAddresses;
        // ICE uses relay candidates only (the "relay" transport policy).
        bool relayOnly = false;
        // Remote audio goes to the speakers; off, it is decoded and measured only.
        bool playRemoteAudio = true;
    };

    explicit PeerConnection(Configuration configuration, QObject* parent = nullptr);
    ~PeerConnection() override;

    quint64 id() const { return m_id; }
    bool isClosed() const { return m_closed; }

    ConnectionState connectionState() const;
    SignalingState signalingState() const;
    IceConnectionState iceConnectionState() const;
    std::optional<SessionDescription> localDescription() const;
    std::optional<SessionDescription> remoteDescription() const;
    bool hasRemoteDescription() const { return remoteDescription().has_value(); }

    QCoro::Task<SessionDescription> createOffer();
    QCoro::Task<SessionDescription> createAnswer();
    QCoro::Task<void> setLocalDescription(SessionDescription description);
    QCoro::Task<void> setRemoteDescription(SessionDescription description);
    // Applies a remote candidate; throws WebRtcError for a candidate that cannot apply.
    void addIceCandidate(const IceCandidate& candidate);

    // New STUN/TURN servers; false when none of them could be used while some were given.
    bool setIceServers(const QList<IceServer>& servers);
    QList<IceServer> iceServers() const { return m_configuration.iceServers; }

    RtpSender* addTrack(MediaTrack* track, const QString& streamId);
    void removeTrack(RtpSender* sender);
    QList<RtpSender*> senders() const { return m_senders; }
    QList<MediaTrack*> remoteTracks() const;

    // One report: webrtcbin's statistics, plus "audioLevel" on incoming audio and
    // "qualityLimitationReason" on outgoing video, which webrtcbin lacks.
    QCoro::Task<StatsReport> statistics();

    void close();

    GstElement* webrtcbin() const { return m_webrtc.get(); }

    // Internal: state shared with GStreamer's threads, and their entry point for new pads.
    struct Shared;
    struct SenderTeardown;
    static void tearDownSender(GstElement*, gpointer data);
    static void freeSenderTeardown(gpointer data);
    struct Reply;
    void onPadAddedFromStream(GstPad* pad);

signals:
    void iceCandidate(quint64 connectionId, const pallix::IceCandidate& candidate);
    void remoteTrackAdded(quint64 connectionId, pallix::MediaTrack* track, const QString& streamId);
    // The remote side stopped sending this track (its sender was removed and renegotiated).
    void remoteTrackEnded(quint64 connectionId, pallix::MediaTrack* track, const QString& streamId);
    void connectionStateChanged(quint64 connectionId, pallix::PeerConnection::ConnectionState state);
    void signalingStateChanged(quint64 connectionId, pallix::PeerConnection::SignalingState state);
    void iceConnectionStateChanged(quint64 connectionId, pallix::PeerConnection::IceConnectionState state);

private:
    QCoro::Task<Reply> call(const char* action, std::function<void(GstPromise*)> start);
    QCoro::Task<void> applyDescription(const char* action, SessionDescription description);
    // Runs webrtcbin's "create-offer" or "create-answer" and reads the reply's "offer" or "answer".
    QCoro::Task<SessionDescription> createDescription(const char* action, const char* field);
    void applyIceServers();
    void remoteTrackReady(const std::shared_ptr<detail::TrackFeed>& feed, const QString& mid, bool video);
    void checkEndedTracks();
    QString streamIdForMid(const QString& mid) const;

    const quint64 m_id;
    Configuration m_configuration;
    bool m_closed = false;
    std::shared_ptr<Shared> m_shared;
    gst::Ref<GstElement> m_pipeline;
    gst::Ref<GstElement> m_webrtc;
    QList<RtpSender*> m_senders;
    struct Remote {
        QPointer<MediaTrack> track;
        QString mid;
        QString streamId;
        bool ended = false;
    };
    QList<Remote> m_remote;
};

} // namespace pallix
