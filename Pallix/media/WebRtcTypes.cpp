/*
 * Translates WebRTC's text forms into what the rest of the media code and webrtcbin work with:
 * description type names, ICE server URLs and SDP. webrtcbinIceServers() puts each URL through
 * webrtcbinIceUri() and sorts the results into one STUN server and a list of TURN servers.
 * sdp::media() is the one scan of a description; sameTransport() builds on it, and
 * candidateMediaIndex() searches a list of its m-lines. The functions keep no state between calls,
 * and input they cannot use gives an empty optional or -1.
 */
#include "media/WebRtcTypes.h"

#include <QRegularExpression>
#include <QUrl>

namespace pallix {

QString SessionDescription::typeName(Type type) {
    switch (type) {
    case Type::Offer:
        return QStringLiteral("offer");
    case Type::PrAnswer:
        return QStringLiteral("pranswer");
    case Type::Answer:
        return QStringLiteral("answer");
    case Type::Rollback:
        return QStringLiteral("rollback");
    }
    return {};
}

// Goes through typeName() so that each name is written down once. The match is case-sensitive, and
// a new Type has to be added to this list as well or its name is not recognised.
std::optional<SessionDescription::Type> SessionDescription::typeFromName(const QString& name) {
    for (Type t : {Type::Offer, Type::PrAnswer, Type::Answer, Type::Rollback}) {
        if (name == typeName(t)) {
            return t;
        }
    }
    return std::nullopt;
}

namespace {

QByteArray encodeUserInfo(const QString& s) {
    // Everything but unreserved characters, ':' and '@' included, so webrtcbin splits user and
    // password at the right colon and unescapes both.
    return QUrl::toPercentEncoding(s);
}

} // namespace

std::optional<QString> webrtcbinIceUri(const QString& url, const std::optional<QString>& username,
                                       const std::optional<QString>& credential) {
    const int colon = url.indexOf(QLatin1Char(':'));
    // Refuses both a missing colon (-1) and an empty scheme (0).
    if (colon <= 0) {
        return std::nullopt;
    }
    const QString scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    if (rest.startsWith(QLatin1String("//"))) {
        rest = rest.mid(2);
    }
    const bool turn = scheme == QLatin1String("turn") || scheme == QLatin1String("turns");
    if (!turn && scheme != QLatin1String("stun") && scheme != QLatin1String("stuns")) {
        return std::nullopt;
    }
    if (scheme == QLatin1String("stuns")) {
        return std::nullopt; // webrtcbin has no STUN over TLS
    }
    // Cut off before host and port are separated, so that nothing in the query is taken for part
    // of the port.
    QString query;
    if (const int q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        query = rest.mid(q + 1);
        rest = rest.left(q);
    }
    if (rest.contains(QLatin1Char('@')) || rest.contains(QLatin1Char('/'))) {
        return std::nullopt; // credentials never travel inside the Space's URL
    }
    QString host;
    QString port;
    // An IPv6 address has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:3479" gives host "[::1]" and port "3479". The brackets stay in the result; other text
    // after them is refused.
    if (rest.startsWith(QLatin1Char('['))) {
        const int end = rest.indexOf(QLatin1Char(']'));
        if (end < 0) {
            return std::nullopt;
        }
        host = rest.left(end + 1);
        const QString after = rest.mid(end + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) {
                return std::nullopt;
            }
            port = after.mid(1);
        }
    } else {
        const int c = rest.lastIndexOf(QLatin1Char(':'));
        host = c >= 0 ? rest.left(c) : rest;
        port = c >= 0 ? rest.mid(c + 1) : QString();
    }
    if (host.isEmpty()) {
        return std::nullopt;
    }
    // Also covers a trailing colon with nothing after it, as in "turn:host:".
    if (port.isEmpty()) {
        port = scheme == QLatin1String("turns") ? QStringLiteral("5349") : QStringLiteral("3478");
    }
    bool ok = false;
    const int portNumber = port.toInt(&ok);
    if (!ok || portNumber <= 0 || portNumber > 65535) {
        return std::nullopt;
    }
    QString transport;
    if (!query.isEmpty()) {
        // Parameters other than transport are ignored, but an unknown transport refuses the whole
        // URL. If transport is repeated, the last one counts.
        for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            if (item.startsWith(QLatin1String("transport="))) {
                transport = item.mid(10).toLower();
                if (transport != QLatin1String("udp") && transport != QLatin1String("tcp")) {
                    return std::nullopt;
                }
            }
        }
    }
    QString out = scheme + QStringLiteral("://");
    if (turn) {
        if (!username || !credential) {
            return std::nullopt; // a TURN server without credentials cannot allocate
        }
        out += QString::fromLatin1(encodeUserInfo(*username)) + QLatin1Char(':') +
               QString::fromLatin1(encodeUserInfo(*credential)) + QLatin1Char('@');
    }
    out += host + QLatin1Char(':') + QString::number(portNumber);
    // For a STUN URL the transport is checked above but not passed on.
    if (turn && !transport.isEmpty()) {
        out += QStringLiteral("?transport=") + transport;
    }
    return out;
}

// rejected counts URLs, not servers, and covers only those that could not be converted; a second
// STUN server or a repeated TURN URI is dropped without being counted. Duplicates are compared
// after conversion, so "turn:host" and "turn:host:3478" with the same credentials end up as one.
WebrtcbinIceServers webrtcbinIceServers(const QList<IceServer>& servers) {
    WebrtcbinIceServers out;
    for (const IceServer& server : servers) {
        for (const QString& url : server.urls) {
            const auto uri = webrtcbinIceUri(url, server.username, server.credential);
            if (!uri) {
                ++out.rejected;
                continue;
            }
            if (uri->startsWith(QLatin1String("stun://"))) {
                // webrtcbin takes a single STUN server; the first one wins.
                if (out.stunServer.isEmpty()) {
                    out.stunServer = *uri;
                }
            } else if (!out.turnServers.contains(*uri)) {
                out.turnServers.append(*uri);
            }
        }
    }
    return out;
}

namespace sdp {

// Reads line by line and assigns each attribute to the last m-line seen. An ICE ufrag or
// fingerprint before the first m-line belongs to the session: each m-line starts with a copy of
// it, and its own attribute then replaces that copy. Text without an m-line gives an empty list.
QList<Media> media(const QString& text) {
    QList<Media> out;
    QString sessionUfrag;
    QString sessionFingerprint;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            Media m;
            m.kind = line.mid(2).section(QLatin1Char(' '), 0, 0);
            // SDP's default when no direction attribute follows.
            m.direction = QStringLiteral("sendrecv");
            m.iceUfrag = sessionUfrag;
            m.fingerprint = sessionFingerprint;
            out.append(m);
            continue;
        }
        // Fetched anew for each line, since append() may move the elements.
        Media* m = out.isEmpty() ? nullptr : &out.last();
        if (line.startsWith(QLatin1String("a=ice-ufrag:"))) {
            (m ? m->iceUfrag : sessionUfrag) = line.mid(12);
        } else if (line.startsWith(QLatin1String("a=fingerprint:"))) {
            (m ? m->fingerprint : sessionFingerprint) = line.mid(14);
        } else if (!m) {
            continue;
        } else if (line.startsWith(QLatin1String("a=mid:"))) {
            m->mid = line.mid(6);
        } else if (line == QLatin1String("a=sendrecv") || line == QLatin1String("a=sendonly") ||
                   line == QLatin1String("a=recvonly") || line == QLatin1String("a=inactive")) {
            m->direction = line.mid(2);
        } else if (line.startsWith(QLatin1String("a=msid:"))) {
            // "a=msid:s1 t1" gives stream "s1" and track "t1". A "-" means the track has no
            // stream; both fields then stay empty and a later line may still fill them.
            const QStringList parts = line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (m->streamId.isEmpty() && !parts.isEmpty() && parts.first() != QLatin1String("-")) {
                m->streamId = parts.value(0);
                m->trackId = parts.value(1);
            }
        } else if (line.startsWith(QLatin1String("a=ssrc:"))) {
            // The same ssrc usually has several lines, one for each attribute, so it is added
            // once. The older form "a=ssrc:1234 msid:s1 t1" also names stream and track, used only
            // if nothing has set the stream yet.
            const QStringList parts = line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            bool ok = false;
            const quint32 ssrc = parts.value(0).toUInt(&ok);
            if (ok && !m->ssrcs.contains(ssrc)) {
                m->ssrcs.append(ssrc);
            }
            if (parts.size() >= 2 && parts[1].startsWith(QLatin1String("msid:")) && m->streamId.isEmpty()) {
                m->streamId = parts[1].mid(5);
                m->trackId = parts.value(2);
            }
        }
    }
    return out;
}

// Tells whether two descriptions share ICE ufrag and DTLS fingerprint, judged by the first m-line
// of each. A new ufrag, as after an ICE restart, makes them differ. Two texts without m-lines
// count as the same, one with and one without as different.
bool sameTransport(const QString& a, const QString& b) {
    const QList<Media> ma = media(a);
    const QList<Media> mb = media(b);
    if (ma.isEmpty() || mb.isEmpty()) {
        return ma.isEmpty() == mb.isEmpty();
    }
    return ma.first().iceUfrag == mb.first().iceUfrag && ma.first().fingerprint == mb.first().fingerprint;
}

// Accepts the line with or without "a=" and returns it without. Trimming comes first, so a
// trailing line break is tolerated while one inside the text is refused.
std::optional<QString> candidateLine(const QString& text) {
    QString line = text.trimmed();
    if (line.startsWith(QLatin1String("a="))) {
        line = line.mid(2);
    }
    // One line only: a CR or NUL inside would end it early for the agent, or start another.
    if (!line.startsWith(QLatin1String("candidate:")) || line.size() > 1024 ||
        line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')) || line.contains(QChar(0))) {
        return std::nullopt;
    }
    return line;
}

// The mid decides when it is known, otherwise the index does. With mids "0" and "1", mid "1" and
// index 0 give 1; an unknown mid with index 1 also gives 1; an unknown mid with index 5 gives -1.
int candidateMediaIndex(const QList<Media>& media, const std::optional<QString>& mid, int mlineIndex) {
    if (mid) {
        for (int i = 0; i < media.size(); ++i) {
            if (media[i].mid == *mid) {
                return i;
            }
        }
    }
    return mlineIndex >= 0 && mlineIndex < media.size() ? mlineIndex : -1;
}

} // namespace sdp

} // namespace pallix
