// Remote session descriptions and candidates as a peer sends them: the description text to the
// media reader and to GStreamer's SDP parser, and each "a=candidate" line checked as a candidate is
// before it reaches the ICE agent.

#include "FuzzSupport.h"

#include "media/WebRtcTypes.h"

#include <gst/sdp/sdp.h>

using namespace pallix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(bytes);
    const QList<sdp::Media> media = sdp::media(text);
    for (const sdp::Media& m : media) {
        fuzz::check(!m.kind.contains(u'\n') && !m.mid.contains(u'\n') && !m.iceUfrag.contains(u'\n'),
                    "a media field that runs over its line", text);
    }
    fuzz::check(sdp::sameTransport(text, text) || media.isEmpty() || media.first().iceUfrag.isEmpty() ||
                    media.first().fingerprint.isEmpty(),
                "a description that is not the same transport as itself", text);

    GstSDPMessage* message = nullptr;
    const QByteArray utf8 = text.toUtf8();
    if (gst_sdp_message_new_from_text(utf8.constData(), &message) == GST_SDP_OK && message) {
        gchar* written = gst_sdp_message_as_text(message);
        fuzz::check(written != nullptr, "a parsed description cannot be written");
        g_free(written);
    }
    if (message) {
        gst_sdp_message_free(message);
    }

    // Every line offered as a candidate, with the description's media to place it in.
    for (const QString& offered : text.split(u'\n')) {
        const std::optional<QString> line = sdp::candidateLine(offered);
        if (line) {
            fuzz::check(line->startsWith(QLatin1String("candidate:")), "a candidate line of another kind",
                        *line);
            for (const QChar c : *line) {
                fuzz::check(c != u'\n' && c != u'\r' && c != QChar(0), "a candidate that runs over its line",
                            *line);
            }
        }
        const int index = sdp::candidateMediaIndex(media, std::nullopt, int(offered.size()) % 4 - 1);
        fuzz::check(index >= -1 && index < media.size(), "a candidate placed outside the description");
    }
    return 0;
}
