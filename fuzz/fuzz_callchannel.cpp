// A call's signalling frames through the call channel's frame handler, one frame a line, on a joined
// channel; the "signal" payloads it hands on go through the media session's payload readers.

#include "FuzzSupport.h"

#include "media/SignalPayloads.h"
#include "meetings/CallChannelSocket.h"

#include <QJsonDocument>
#include <QWebSocket>

namespace pallix {

// Feeds the input's lines to one channel, so an earlier frame can change the state a later one
// meets. The probe sets the transport and the joined flag directly, which spares the input a
// connection and a join. Signals the channel accepts come back through its callback into
// readSignal, which parses them and checks that what was read can be written again. The transport
// is a child of the channel and goes with it.
struct CallChannelFrameProbe {
    static void feed(CallChannelSocket& channel, const QList<QByteArray>& frames) {
        auto* transport = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &channel);
        channel.m_transport = transport;
        channel.m_joined = true;
        for (const QByteArray& frame : frames) {
            channel.handleFrame(transport, frame);
        }
    }
};

} // namespace pallix

using namespace pallix;

namespace {

// What the media session does with a signal before any peer connection is involved.
void readSignal(const QString& kind, const QJsonObject& body) {
    // The payload passes from Qt's JSON to the other library as text. Exceptions are turned off
    // for the parse, so a failure shows as a discarded value and is reported as a failed check.
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const nlohmann::json payload = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (payload.is_discarded()) {
        fuzz::fail("the channel handed on a payload that is not JSON", QString::fromUtf8(bytes));
    }
    if (kind == SignalKind::offer || kind == SignalKind::answer) {
        if (const auto sdp = payload.find("sdp"); sdp != payload.end()) {
            if (const auto description = parseSessionDescription(*sdp, kind)) {
                fuzz::check(description->sdp.startsWith(QLatin1String("v=0")), "a description without v=0");
                fuzz::check(sessionDescriptionPayload(*description).is_object(), "a description payload");
            }
        }
    } else if (kind == SignalKind::ice) {
        if (const auto candidate = parseIceCandidate(payload)) {
            // Writes the candidate and reads it again; all three fields must survive the round.
            const auto again = parseIceCandidate(iceCandidatePayload(*candidate));
            fuzz::check(again.has_value() && again->candidate == candidate->candidate &&
                            again->sdpMid == candidate->sdpMid &&
                            again->sdpMLineIndex == candidate->sdpMLineIndex,
                        "a written candidate reads back different");
        }
    }
    // Both readers see every payload, whatever its kind claims.
    parseSessionDescription(payload);
    // The results are dropped here: a refusal is fine, a crash is not.
    parseIceCandidate(payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureApplication();
    {
        CallChannelSocket channel(QUrl(QStringLiteral("https://space.test")), QStringLiteral("c1"),
                                  QStringLiteral("s1"), {},
                                  [](QString, std::optional<QString>, QString kind, QJsonObject payload) {
                                      readSignal(kind, payload);
                                  });
        channel.onMedia = [](QString, bool, bool) {};
        channel.onShare = [](std::optional<CallChannelSocket::ShareState>, QString) {};
        channel.onReplaced = [](std::optional<QString>) {};
        CallChannelFrameProbe::feed(channel, fuzz::bytes(data, size).split('\n'));
    }
    // No event loop runs here, so objects left to deleteLater would pile up from input to input.
    // This runs after the channel's scope has closed, to include what its destruction leaves
    // behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
