/*
 * Turns link text into a room reference and back. Parsing splits the text once, then the scheme
 * picks one of two readers: the app's own scheme carries everything in query items, while other
 * addresses must be an acceptable Space URL with the room in the path. Both readers share the
 * message lookup and reject by returning nothing. Writing produces just the query form.
 */
#include "common/AppLink.h"

#include <QUrlQuery>

namespace pallix {

namespace {

std::optional<QUrl> toUrl(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

std::optional<QString> messageItem(const UrlParts& parts) {
    const auto item = parts.firstQueryItem(QStringLiteral("message"));
    // The outer optional is the item, the inner one its value; an item without a value counts as
    // no message and does not reject the link.
    if (!item || !item->has_value()) {
        return std::nullopt;
    }
    return **item;
}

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
    // A missing server is fine and leaves serverURL unset, but one that is present and unusable
    // rejects the whole link.
    if (const auto server = parts.firstQueryItem(QStringLiteral("server"))) {
        if (!server->has_value()) {
            return std::nullopt;
        }
        const auto serverParts = UrlParts::split(**server);
        const auto serverURL = toUrl(**server);
        if (!serverParts || !serverURL || !isAcceptableSpaceURL(*serverParts)) {
            return std::nullopt;
        }
        link.serverURL = serverURL;
    }
    return link;
}

std::optional<PallixAppLink> parsePathForm(const UrlParts& parts) {
    if (!isAcceptableSpaceURL(parts)) {
        return std::nullopt;
    }
    const QStringList components = parts.pathComponents();
    // The last "rooms" counts, so a Space whose base path contains that word still works:
    // "/rooms/team/rooms/r1" gives room "r1" under "/rooms/team".
    const qsizetype rooms = components.lastIndexOf(QStringLiteral("rooms"));
    if (rooms < 0 || rooms + 1 >= components.size()) {
        return std::nullopt;
    }
    PallixAppLink link;
    link.roomID = components.at(rooms + 1);
    link.messageID = messageItem(parts);

    QUrl server;
    // Dereferencing scheme and host relies on the isAcceptableSpaceURL check above.
    server.setScheme(*parts.scheme);
    server.setHost(*parts.host);
    if (parts.port) {
        server.setPort(*parts.port);
    }
    if (rooms > 0) {
        // Components before "rooms" are the Space's base path; DecodedMode takes a percent sign in
        // them literally.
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
    return parsePathForm(*parts);
}

std::optional<PallixAppLink> PallixAppLink::parse(const QUrl& url) {
    return parse(url.toString(QUrl::FullyEncoded));
}

QString PallixAppLink::make(const QUrl& serverURL, const QString& roomID,
                            const std::optional<QString>& messageID) {
    if (roomID.isEmpty() || !isAcceptableSpaceURL(serverURL)) {
        return {};
    }
    QUrlQuery query;
    // ":" and "/" are legal inside a query and stay readable, as in "server=https://host"; the
    // parser reads both the literal and the encoded form.
    const auto encode = [](const QString& value) {
        // Escaping "&", "=" and "#" keeps a value from splitting the query: "a&b" becomes "a%26b".
        return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral(":/")));
    };
    query.addQueryItem(QStringLiteral("server"), encode(serverURL.toString(QUrl::FullyEncoded)));
    query.addQueryItem(QStringLiteral("room"), encode(roomID));
    if (messageID) {
        query.addQueryItem(QStringLiteral("message"), encode(*messageID));
    }
    return QStringLiteral("pallix://open?") + query.query(QUrl::FullyEncoded);
}

} // namespace pallix
