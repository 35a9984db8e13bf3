// Statistics of a peer connection: webrtcbin's stats structure read into WebRTC's report shape.
#include "media/PeerConnectionShared.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <cstring>

namespace pallix {

namespace {

// Drops each '-' and '_' and upper-cases the letter after it, so "fraction-lost" becomes
// "fractionLost" and "ssrc" stays as it is. statistics() looks its values up under these converted
// names, so a change here silently breaks those lookups.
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

// statistics() compares entry types with these texts to find codecs and RTP streams, so they must
// stay in step with the literals there. A type the switch does not know becomes "unknown" and its
// entry is kept.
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

// Switches on the fundamental type, so a registered enum type arrives at G_TYPE_ENUM and comes out
// as its number. Types without a case, such as nested structures, give an invalid variant, which
// statistics() leaves out of the entry.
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

// Keeps "not reported" apart from a real 0: a missing key or a value that does not convert gives
// nothing, so qualityLimitationReason() can ignore it.
std::optional<double> number(const QVariantMap& values, const QString& key) {
    const auto it = values.find(key);
    if (it == values.end()) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = it->toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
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

// Estimates the reason from what the receiver reports. Either limit is enough and both are
// inclusive: a loss of 0.2 alone gives "bandwidth", while 0.19 with a round trip of 0.9 s gives
// "none". An absent figure never counts as bad, so two absent ones also give "none".
QString qualityLimitationReason(std::optional<double> fractionLost, std::optional<double> roundTripSeconds) {
    if ((fractionLost && *fractionLost >= 0.2) || (roundTripSeconds && *roundTripSeconds >= 1.0)) {
        return QStringLiteral("bandwidth");
    }
    return QStringLiteral("none");
}

// Works in two passes: first it copies webrtcbin's nested structure into plain entries, then it
// corrects and extends the RTP entries with what the descriptions and the remote tracks know. The
// second pass needs the connection, the first only the reply.
QCoro::Task<StatsReport> PeerConnection::statistics() {
    auto webrtc = m_webrtc;
    QPointer<PeerConnection> self(this);
    auto pending = call("get-stats", [webrtc](GstPromise* p) {
        g_signal_emit_by_name(webrtc.get(), "get-stats", nullptr, p);
    });
    // The connection can be destroyed during this wait. Until self is checked further down, the
    // code may use only the reply and its own locals, no members.
    Reply reply = co_await std::move(pending);
    StatsReport report;
    if (!reply.structure) {
        co_return report;
    }
    // Borrowed from the reply, as are the field names and values read below; reply has to stay
    // alive until they are copied into entries.
    const GstStructure* top = reply.structure.get();
    const int n = gst_structure_n_fields(top);
    for (int i = 0; i < n; ++i) {
        const char* name = gst_structure_nth_field_name(top, i);
        const GValue* value = gst_structure_get_value(top, name);
        // Each statistics object is a structure nested under its id; top-level fields of another
        // kind are not entries and are skipped.
        if (!value || !GST_VALUE_HOLDS_STRUCTURE(value)) {
            continue;
        }
        const GstStructure* s = gst_value_get_structure(value);
        StatsEntry entry;
        entry.id = QString::fromUtf8(name);
        GstWebRTCStatsType type{};
        // Without a readable type the entry is still kept, with an empty type that none of the
        // later comparisons match.
        if (gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) {
            entry.type = statsTypeName(type);
        }
        const int m = gst_structure_n_fields(s);
        for (int j = 0; j < m; ++j) {
            const char* field = gst_structure_nth_field_name(s, j);
            // Already stored as entry.type; left in, it would turn up a second time among the
            // values as a bare enum number.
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
    // With the connection gone or closed the caller still gets the entries as webrtcbin gave them,
    // only without the additions below. Nothing after this point suspends, so one check is enough.
    if (!self || self->m_closed) {
        co_return report;
    }
    // Kind of every RTP stream from its ssrc in the descriptions; the audio level of incoming
    // audio from the level element behind its decoder.
    // webrtcbin 1.22 labels every RTP stream "video"; the codec of the ssrc and the descriptions
    // say what it really is.
    QHash<quint32, QString> kindBySsrc;
    // Leads from a stream's ssrc to its m-line, and from there through levelByMid to the track
    // that is playing it.
    QHash<quint32, QString> midBySsrc;
    // Codec entries go in first, so the descriptions below overwrite them where both know an ssrc.
    // A mime type of "audio/opus" gives the kind "audio"; a missing one gives an empty kind, which
    // is ignored later.
    for (const StatsEntry& e : std::as_const(report.entries)) {
        if (e.type == QLatin1String("codec") && e.values.contains(QStringLiteral("ssrc"))) {
            const QString mime = e.values.value(QStringLiteral("mimeType")).toString();
            kindBySsrc.insert(e.values.value(QStringLiteral("ssrc")).toUInt(),
                              mime.section(QLatin1Char('/'), 0, 0));
        }
    }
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
    // Levels of the audio tracks that have not ended, once by mid and once as a plain list for
    // streams whose mid cannot be found.
    QHash<QString, double> levelByMid;
    QList<double> audioLevels;
    for (const Remote& r : std::as_const(self->m_remote)) {
        if (r.track && !r.track->isVideo() && !r.ended) {
            levelByMid.insert(r.mid, r.track->level());
            audioLevels.append(r.track->level());
        }
    }
    // Holds pointers into report.entries, so that list must not change while they are in use. This
    // is why the loop below edits a copy and report.entries is replaced only after it.
    QHash<quint32, const StatsEntry*> remoteInbound;
    for (const StatsEntry& e : std::as_const(report.entries)) {
        if (e.type == QLatin1String("remote-inbound-rtp")) {
            remoteInbound.insert(e.values.value(QStringLiteral("ssrc")).toUInt(), &e);
        }
    }
    QList<StatsEntry> extra = report.entries;
    for (StatsEntry& e : extra) {
        const bool inbound = e.type == QLatin1String("inbound-rtp");
        const bool outbound = e.type == QLatin1String("outbound-rtp");
        if (!inbound && !outbound) {
            continue;
        }
        const quint32 ssrc = e.values.value(QStringLiteral("ssrc")).toUInt();
        if (kindBySsrc.contains(ssrc) && !kindBySsrc.value(ssrc).isEmpty()) {
            e.values.insert(QStringLiteral("kind"), kindBySsrc.value(ssrc));
        }
        // Read after the correction above, so the audio and video branches follow the real kind
        // and not webrtcbin's label.
        const QString kind = e.values.value(QStringLiteral("kind")).toString();
        if (inbound && kind == QLatin1String("audio")) {
            const QString mid = midBySsrc.value(ssrc);
            if (levelByMid.contains(mid)) {
                e.values.insert(QStringLiteral("audioLevel"), levelByMid.value(mid));
            } else if (audioLevels.size() == 1) {
                e.values.insert(QStringLiteral("audioLevel"), audioLevels.first());
            }
        }
        if (outbound && kind == QLatin1String("video")) {
            std::optional<double> lost;
            std::optional<double> rtt;
            // The receiver's report on this outgoing stream carries the same ssrc. Without one,
            // both figures stay empty and the reason is "none".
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

} // namespace pallix
