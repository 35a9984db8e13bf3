/*
 * Splits URL text into parts with one regular expression and builds on that split to judge and
 * compare Space addresses. The split keeps an absent part apart from an empty one, and the
 * acceptance test relies on this. The QUrl overloads turn their argument into encoded text and
 * take the same route as the string ones, so both forms follow the same rules.
 */
#include "client/SpaceURL.h"

#include <QRegularExpression>

namespace pallix {

namespace {

// A "+" stays a plus; only %XX sequences are decoded, and their bytes are read as UTF-8.
QString decoded(const QString& text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// Composes accents, so that "é" typed as one character equals "e" followed by a combining accent.
QString canonical(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

// Two absent values are equal; an absent and an empty one are not.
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

// "//a/b//" becomes "a/b" and "/" becomes empty, so a root path equals no path; inner slashes
// stay.
QString trimmedSlashes(QString path) {
    while (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

} // namespace

std::optional<UrlParts> UrlParts::split(const QString& text) {
    // Every group but the path is optional, so text without "//" still matches: "localhost:8080"
    // splits into scheme "localhost" and path "8080", with no host.
    static const QRegularExpression pattern(
        QStringLiteral(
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
    // A start of -1 means the group took no part in the match; the captured text alone would be
    // empty in both cases.
    if (match.capturedStart(1) >= 0) {
        parts.scheme = match.captured(1);
    }
    if (match.capturedStart(2) >= 0) {
        QString authority = match.captured(2);
        // The last "@" ends the user info and the first ":" inside it starts the password, so
        // "u:p:q@host" gives the password "p:q".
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
        // Only a colon behind the closing bracket starts a port: "[::1]:8443" has one, while in
        // "[::1]" the last colon belongs to the address.
        if (colon >= 0 && colon > bracket) {
            host = authority.left(colon);
            const QString port = authority.mid(colon + 1);
            if (!port.isEmpty()) {
                bool ok = false;
                const int value = port.toInt(&ok);
                // toInt alone would accept a sign, so "+80" is refused by the first-character
                // test. An empty port, as in "host:", never gets here and counts as absent.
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
    // Split first, decode after, so an encoded slash stays inside its component: "/a%2Fb/c" gives
    // "a/b" and "c".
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
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString itemName = decoded(equals < 0 ? item : item.left(equals));
        if (itemName != name) {
            continue;
        }
        if (equals < 0) {
            // Fills the outer optional with an empty inner one; returning nullopt here would say
            // that the item does not exist.
            return std::optional<QString>();
        }
        return std::optional<QString>(decoded(item.mid(equals + 1)));
    }
    return std::nullopt;
}

bool isAcceptableSpaceURL(const UrlParts& parts) {
    const QString scheme = parts.scheme.value_or(QString()).toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return false;
    }
    if (!parts.host || parts.host->isEmpty()) {
        return false;
    }
    // Tests presence, not content: an empty user or a bare trailing "#" is refused too. A query is
    // allowed.
    return !parts.user && !parts.password && !parts.fragment;
}

bool isAcceptableSpaceURL(const QString& url) {
    const auto parts = UrlParts::split(url);
    return parts && isAcceptableSpaceURL(*parts);
}

bool isAcceptableSpaceURL(const QUrl& url) {
    // Encoded output keeps a space in the path as %20; a decoded one would make split refuse the
    // address.
    return isAcceptableSpaceURL(url.toString(QUrl::FullyEncoded));
}

bool isSameSpaceURL(const QString& a, const QString& b) {
    const auto left = UrlParts::split(a);
    const auto right = UrlParts::split(b);
    // Text that cannot be split equals nothing, not even itself.
    if (!left || !right) {
        return false;
    }
    // User info, query and fragment are not compared, and the path stays case-sensitive. Host
    // "Chat" with path "/a/" over https equals "chat:443" with "/a".
    return sameOptionalLowered(left->scheme, right->scheme) && sameOptionalLowered(left->host, right->host) &&
           effectivePort(*left) == effectivePort(*right) &&
           canonical(trimmedSlashes(decoded(left->path))) == canonical(trimmedSlashes(decoded(right->path)));
}

bool isSameSpaceURL(const QUrl& a, const QUrl& b) {
    return isSameSpaceURL(a.toString(QUrl::FullyEncoded), b.toString(QUrl::FullyEncoded));
}

} // namespace pallix
