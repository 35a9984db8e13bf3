#include "app/AppLink.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace pallix {

namespace {

QString decoded(const QString& text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// Composes accents, so "é" as one code point equals "e" followed by a combining accent.
QString canonical(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

// Two absent values are equal, but an absent one differs from an empty one.
bool sameOptionalLowered(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || canonical(a->toLower()) == canonical(b->toLower());
}

int effectivePort(const UrlParts& parts) {
    if (parts.port) {
        return *parts.port;
    }
    return parts.scheme && parts.scheme->toLower() == QLatin1String("https") ? 443 : 80;
}

QString trimmedSlashes(QString path) {
    while (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

std::optional<QUrl> toUrl(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

} // namespace

std::optional<UrlParts> UrlParts::split(const QString& text) {
    // Every part but the path is an optional group, so nearly any text matches, and whitespace and
    // control characters have to be refused separately below.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?:([A-Za-z][A-Za-z0-9+.\-]*):)?(?://([^/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#(.*))?$)"),
        QRegularExpression::DotMatchesEverythingOption);
    if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("[\\s\\x00-\\x1f\\x7f]")))) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    UrlParts parts;
    if (match.capturedStart(1) >= 0) {
        parts.scheme = match.captured(1);
    }
    if (match.capturedStart(2) >= 0) {
        QString authority = match.captured(2);
        // The last "@" ends the user information, so "a@b@host" gives the user "a@b" and the host
        // "host".
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            const QString userInfo = authority.left(at);
            authority = authority.mid(at + 1);
            const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
            if (colon >= 0) {
                parts.user = decoded(userInfo.left(colon));
                parts.password = decoded(userInfo.mid(colon + 1));
            } else {
                parts.user = decoded(userInfo);
            }
        }
        QString host = authority;
        const qsizetype bracket = authority.lastIndexOf(QLatin1Char(']'));
        const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
        // A colon counts as the port separator only after any closing bracket: "[::1]:8080" gives
        // port 8080, while the last colon in "[::1]" belongs to the address.
        if (colon >= 0 && colon > bracket) {
            host = authority.left(colon);
            const QString port = authority.mid(colon + 1);
            if (!port.isEmpty()) {
                bool ok = false;
                const int value = port.toInt(&ok);
                // toInt also accepts a sign, so the first character must be a digit; this refuses
                // "+80" and "-0", which pass the range check.
                if (!ok || value < 0 || value > 65535 || !port.front().isDigit()) {
                    return std::nullopt;
                }
                parts.port = value;
            }
        }
        parts.host = decoded(host);
    }
    parts.path = match.captured(3);
    if (match.capturedStart(4) >= 0) {
        parts.query = match.captured(4);
    }
    if (match.capturedStart(5) >= 0) {
        parts.fragment = match.captured(5);
    }
    return parts;
}

QStringList UrlParts::pathComponents() const {
    QStringList components;
    // Split first and decoded afterwards, so "a%2Fb" stays one component, "a/b".
    for (const QString& piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        components.append(decoded(piece));
    }
    return components;
}

std::optional<std::optional<QString>> UrlParts::firstQueryItem(const QString& name) const {
    if (!query) {
        return std::nullopt;
    }
    for (const QString& item : query->split(QLatin1Char('&'))) {
        // The first "=" ends the name, so "a=b=c" has the value "b=c". "room=" yields an empty
        // string, "room" an empty inner optional. A "+" stays a plus, as only percent escapes are
        // decoded.
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString itemName = decoded(equals < 0 ? item : item.left(equals));
        if (itemName != name) {
            continue;
        }
        if (equals < 0) {
            return std::optional<QString>();
        }
        return std::optional<QString>(decoded(item.mid(equals + 1)));
    }
    return std::nullopt;
}

namespace {

bool isAcceptable(const UrlParts& parts) {
    const QString scheme = parts.scheme.value_or(QString()).toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return false;
    }
    if (!parts.host || parts.host->isEmpty()) {
        return false;
    }
    return !parts.user && !parts.password && !parts.fragment;
}

// "message" without "=" counts as no message, whereas "message=" gives an empty identifier.
std::optional<QString> messageItem(const UrlParts& parts) {
    const auto item = parts.firstQueryItem(QStringLiteral("message"));
    if (!item || !item->has_value()) {
        return std::nullopt;
    }
    return **item;
}

// A non-empty room is required and the server may be left out, but a server that is present and
// unacceptable rejects the whole link instead of being ignored.
std::optional<PallixAppLink> parseQueryForm(const UrlParts& parts) {
    if (!parts.host || parts.host->toLower() != QLatin1String("open") || !parts.hasQueryItems()) {
        return std::nullopt;
    }
    const auto room = parts.firstQueryItem(QStringLiteral("room"));
    if (!room || !room->has_value() || (*room)->isEmpty()) {
        return std::nullopt;
    }
    PallixAppLink link;
    link.roomID = **room;
    link.messageID = messageItem(parts);
    if (const auto server = parts.firstQueryItem(QStringLiteral("server"))) {
        if (!server->has_value()) {
            return std::nullopt;
        }
        // The address goes through both parsers: UrlParts shows the empty parts that isAcceptable
        // must refuse, and strict QUrl parsing yields the value the link stores.
        const auto serverParts = UrlParts::split(**server);
        const auto serverURL = toUrl(**server);
        if (!serverParts || !serverURL || !isAcceptable(*serverParts)) {
            return std::nullopt;
        }
        link.serverURL = serverURL;
    }
    return link;
}

std::optional<PallixAppLink> parsePathForm(const UrlParts& parts) {
    if (!isAcceptable(parts)) {
        return std::nullopt;
    }
    const QStringList components = parts.pathComponents();
    const qsizetype rooms = components.lastIndexOf(QStringLiteral("rooms"));
    if (rooms < 0 || rooms + 1 >= components.size()) {
        return std::nullopt;
    }
    PallixAppLink link;
    link.roomID = components.at(rooms + 1);
    link.messageID = messageItem(parts);

    QUrl server;
    server.setScheme(*parts.scheme);
    server.setHost(*parts.host);
    if (parts.port) {
        server.setPort(*parts.port);
    }
    if (rooms > 0) {
        // The components are already decoded; DecodedMode takes a "%" in them literally instead of
        // reading it as a new escape.
        server.setPath(QLatin1Char('/') + components.mid(0, rooms).join(QLatin1Char('/')), QUrl::DecodedMode);
    }
    if (server.isValid()) {
        link.serverURL = server;
    }
    return link;
}

} // namespace

std::optional<PallixAppLink> PallixAppLink::parse(const QString& url) {
    const auto parts = UrlParts::split(url);
    if (!parts) {
        return std::nullopt;
    }
    if (parts->scheme && parts->scheme->toLower() == QLatin1String("pallix")) {
        return parseQueryForm(*parts);
    }
    // Any other scheme, or none, ends up here too and is refused unless it is http or https.
    return parsePathForm(*parts);
}

std::optional<PallixAppLink> PallixAppLink::parse(const QUrl& url) {
    // Full encoding keeps a space as "%20"; a raw space would make split refuse the text.
    return parse(url.toString(QUrl::FullyEncoded));
}

QString PallixAppLink::make(const QUrl& serverURL, const QString& roomID, const std::optional<QString>& messageID) {
    if (roomID.isEmpty() || !isAcceptableSpaceURL(serverURL)) {
        return {};
    }
    QUrlQuery query;
    // ":" and "/" are legal inside a query and stay readable, as in "server=https://host"; the
    // parser reads both the literal and the encoded form.
    const auto encode = [](const QString& value) {
        // "&", "=", "#" and "%" inside a value are escaped, so a room "a&b" is written "a%26b" and
        // does not start a new query item.
        return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral(":/")));
    };
    query.addQueryItem(QStringLiteral("server"), encode(serverURL.toString(QUrl::FullyEncoded)));
    query.addQueryItem(QStringLiteral("room"), encode(roomID));
    if (messageID) {
        query.addQueryItem(QStringLiteral("message"), encode(*messageID));
    }
    return QStringLiteral("pallix://open?") + query.query(QUrl::FullyEncoded);
}

bool isAcceptableSpaceURL(const QString& url) {
    const auto parts = UrlParts::split(url);
    return parts && isAcceptable(*parts);
}

bool isAcceptableSpaceURL(const QUrl& url) {
    return isAcceptableSpaceURL(url.toString(QUrl::FullyEncoded));
}

bool isSameSpaceURL(const QString& a, const QString& b) {
    const auto left = UrlParts::split(a);
    const auto right = UrlParts::split(b);
    if (!left || !right) {
        return false;
    }
    return sameOptionalLowered(left->scheme, right->scheme) && sameOptionalLowered(left->host, right->host) &&
           effectivePort(*left) == effectivePort(*right) &&
           canonical(trimmedSlashes(decoded(left->path))) == canonical(trimmedSlashes(decoded(right->path)));
}

bool isSameSpaceURL(const QUrl& a, const QUrl& b) {
    return isSameSpaceURL(a.toString(QUrl::FullyEncoded), b.toString(QUrl::FullyEncoded));
}

} // namespace pallix
