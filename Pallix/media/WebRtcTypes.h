#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace pallix {

// A failure reported by the WebRTC layer. what() never holds SDP, credentials or URIs.
class WebRtcError : public std::runtime_error {
public:
    enum class Kind {
        Closed,          // the connection was closed while the operation ran
        InvalidInput,    // a description or candidate that does not parse
        WrongState,      // not allowed in the current signalling state
        RemoteRestarted, // the remote side started over on a new connection (see setRemoteDescription)
        Failed,          // GStreamer refused the operation
    };
    WebRtcError(Kind kind, const std::string& message)
        : std::runtime_error(message)
        , m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

struct SessionDescription {
    enum class Type { Offer, PrAnswer, Answer, Rollback };
    Type type = Type::Offer;
    QString sdp;

    // The WebRTC names: "offer", "pranswer", "answer", "rollback".
    static QString typeName(Type type);
    static std::optional<Type> typeFromName(const QString& name);
};

struct IceCandidate {
    QString candidate; // "candidate:..." line, without "a="
    std::optional<QString> sdpMid;
    int sdpMLineIndex = 0;
};

// One entry of the Space's ICE server list.
struct IceServer {
    QStringList urls;
    std::optional<QString> username;
    std::optional<QString> credential;
};

// What webrtcbin takes: one STUN server and any number of TURN servers, as URIs. The TURN URIs
// hold the credentials (percent-encoded): never log them.
struct WebrtcbinIceServers {
    QString stunServer;
    QStringList turnServers;
    int rejected = 0; // urls that are not stun:, turn: or turns:, or do not parse
    bool operator==(const WebrtcbinIceServers&) const = default;
};

// "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]", "turns:..." -> webrtcbin's
// "stun://host:port" and "turn(s)://user:pass@host:port[?transport=...]".
std::optional<QString> webrtcbinIceUri(const QString& url, const std::optional<QString>& username,
                                       const std::optional<QString>& credential);
WebrtcbinIceServers webrtcbinIceServers(const QList<IceServer>& servers);

// What the layer reads from SDP text.
namespace sdp {

struct Media {
    QString kind; // "audio", "video", "application"
    QString mid;
    QString direction; // "sendrecv", "sendonly", "recvonly", "inactive"
    QString streamId;  // first msid stream, from "a=msid:" or "a=ssrc:N msid:"
    QString trackId;
    QString iceUfrag; // media level, else session level
    QString fingerprint;
    QList<quint32> ssrcs;
};

// Parses the media sections; empty when the text is no SDP.
QList<Media> media(const QString& text);

// True when both texts carry the same ICE credentials and DTLS identity for their first media.
bool sameTransport(const QString& a, const QString& b);

// A peer's candidate as the ICE agent takes it: one "candidate:" line without its "a=", or nothing
// for anything else.
std::optional<QString> candidateLine(const QString& text);
// The media section a candidate belongs to: the one with its mid, else its index; -1 for none.
int candidateMediaIndex(const QList<Media>& media, const std::optional<QString>& mid, int mlineIndex);

} // namespace sdp

} // namespace pallix
