/*
 * Turns address text into a checked QUrl or refuses it, and decides which hosts are local and
 * which targets may carry file bytes. Plain http is accepted only after the local-network test, so
 * widening isLocalNetwork widens http everywhere. The checks on text look at the parsed QUrl and
 * at the authority cut from the raw text, because parsing can normalise what was written. resolve
 * takes the Space's address as already checked and does not validate it again.
 */
#include "client/ServerAddress.h"

#include <QRegularExpression>
#include <QStringList>

namespace pallix {

namespace {

// The authority of "scheme://authority/...", as written.
QString rawAuthority(const QString& text) {
    const qsizetype start = text.indexOf(QLatin1String("://"));
    if (start < 0) {
        return {};
    }
    QString rest = text.mid(start + 3);
    // Cutting at the first of these keeps an "@" or ":" in the path, query or fragment from being
    // read as user info or a port.
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    return end < 0 ? rest : rest.left(end);
}

// The host as written in the authority, without user info and port, brackets kept.
QString rawHost(const QString& authority) {
    QString host = authority.mid(authority.lastIndexOf(u'@') + 1);
    // An IPv6 literal has colons of its own, so it is cut after the bracket: "[fe80::1]:8080"
    // gives "[fe80::1]", where the first colon would give "[fe80".
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        return close < 0 ? host : host.left(close + 1);
    }
    const qsizetype colon = host.indexOf(u':');
    return colon < 0 ? host : host.left(colon);
}

bool hasCredentials(const QUrl& url, const QString& text) {
    // The raw test also catches empty user info, as in "@host", where both the user name and the
    // password are empty.
    return !url.userName().isEmpty() || !url.password().isEmpty() || rawAuthority(text).contains(u'@');
}

// Both the host as typed and the host Qt will connect to must be local.
bool isLocalHost(const QUrl& url, const QString& text) {
    return ServerAddress::isLocalNetwork(rawHost(rawAuthority(text)).toLower()) &&
           ServerAddress::isLocalNetwork(url.host().toLower());
}

bool isDecimalByte(const QString& part, int* value) {
    // Three digits at most also means that toInt below cannot overflow.
    if (part.isEmpty() || part.size() > 3) {
        return false;
    }
    for (QChar c : part) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    if (part.size() > 1 && part.startsWith(u'0')) {
        return false;
    }
    *value = part.toInt();
    return *value <= 255;
}

} // namespace

namespace ServerAddress {

Normalized normalize(const QString& input) {
    QString text = input.trimmed();
    if (text.isEmpty()) {
        return {std::nullopt, Problem::Empty};
    }
    // A bare "host:8443" gets https here; parsed as it stands, "host" would be taken for the
    // scheme.
    if (!text.contains(QLatin1String("://"))) {
        text.prepend(QLatin1String("https://"));
    }
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().toLower().isEmpty()) {
        return {std::nullopt, Problem::Unparseable};
    }
    // Runs before the scheme checks, so an ftp address with a user name reports Credentials, not
    // UnsupportedScheme.
    if (hasCredentials(url, text)) {
        return {std::nullopt, Problem::Credentials};
    }
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty()) {
        return {std::nullopt, Problem::UnsupportedScheme};
    }
    if (scheme == QLatin1String("http")) {
        if (!isLocalHost(url, text)) {
            return {std::nullopt, Problem::Insecure};
        }
    } else if (scheme != QLatin1String("https")) {
        return {std::nullopt, Problem::UnsupportedScheme};
    }
    url.setScheme(scheme);
    // A null string removes the query together with its "?"; the path and port stay as they were.
    url.setQuery(QString());
    url.setFragment(QString());
    if (!url.isValid()) {
        return {std::nullopt, Problem::Unparseable};
    }
    return {url, std::nullopt};
}

// Stricter than normalize: no scheme is added, and a query or fragment refuses the address instead
// of being dropped.
std::optional<QUrl> resolve(const QString& input, const QUrl& space) {
    const QString text = input.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString host = url.host().toLower();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    if (hasCredentials(url, text) || url.hasQuery() || url.hasFragment()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return std::nullopt;
    }
    const QString spaceHost = space.host().toLower();
    // A Space on a public host may only name that same host, while one on a local host may name
    // another. Only hosts are compared, so the port and path may differ.
    if (host != spaceHost && !isLocalNetwork(spaceHost)) {
        return std::nullopt;
    }
    if (scheme == QLatin1String("http") &&
        (space.scheme().toLower() != QLatin1String("http") || !isLocalHost(url, text))) {
        return std::nullopt;
    }
    url.setScheme(scheme);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

bool isLocalNetwork(const QString& input) {
    QString host = input.toLower();
    while (host.startsWith(u'[')) {
        host.remove(0, 1);
    }
    while (host.endsWith(u']')) {
        host.chop(1);
    }
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
        host.endsWith(QLatin1String(".local"))) {
        return true;
    }
    // Only text with a colon reaches the IPv6 prefixes; otherwise a name that merely begins with
    // "fd" would count as local.
    if (host.contains(u':')) {
        return host == QLatin1String("::1") || host.startsWith(QLatin1String("fe80:")) ||
               host.startsWith(QLatin1String("fc")) || host.startsWith(QLatin1String("fd"));
    }
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4) {
        return false;
    }
    int bytes[4];
    for (int i = 0; i < 4; ++i) {
        if (!isDecimalByte(parts[i], &bytes[i])) {
            return false;
        }
    }
    const int a = bytes[0];
    const int b = bytes[1];
    return a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168);
}

bool isAllowedTransferTarget(const QUrl& target, const QUrl& space) {
    if (!target.isValid() || target.host().isEmpty()) {
        return false;
    }
    const QString scheme = target.scheme().toLower();
    // Over https the target's host is not compared with the Space's, so file bytes may live on
    // another host.
    if (scheme == QLatin1String("https")) {
        return true;
    }
    return scheme == QLatin1String("http") && space.scheme().toLower() == QLatin1String("http") &&
           isLocalNetwork(space.host()) && isLocalNetwork(target.host());
}

} // namespace ServerAddress

// port() is -1 when none is written, so an https address without a port and the same one with :443
// count as different origins.
bool isSameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
           a.port() == b.port();
}

} // namespace pallix
