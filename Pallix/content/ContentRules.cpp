/*
 * Holds the decisions behind the content panel: which links open, how fresh a widget is, its frame
 * size, when it loads and refreshes, the page that wraps its HTML and the requests that page may
 * make. The functions are free and keep nothing between calls but constant statics; the current
 * time and the host resolver are passed in. widgetFrameHeight() needs the final frame width, so
 * the width is settled first. widgetRequestAllowed() works through the address helpers above it,
 * and resolveHost() has the shape of a resolver for it.
 */
#include "content/ContentRules.h"

#include "model/Timestamp.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

namespace pallix {

std::optional<QUrl> openableURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || text.isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    // Only web schemes pass; relative text has an empty scheme and is refused here too.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return std::nullopt;
    }
    // Text such as "http:path" parses with a scheme but has no host to open.
    if (url.host().isEmpty()) {
        return std::nullopt;
    }
    // A password alone ("https://:x@host") is user information too: a link never carries any.
    if (!url.userInfo().isEmpty() || text.section(u'/', 2, 2).contains(u'@')) {
        return std::nullopt;
    }
    return url;
}

std::optional<qint64> wholeNumber(const QString& text) {
    // The pattern is needed because toLongLong alone would also take surrounding spaces, as in "
    // 12".
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]+$"));
    if (!shape.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    // toLongLong accepts the leading "+" and rejects values outside 64 bits.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

Freshness freshnessOf(const RoomWidget& widget, const QDateTime& now) {
    // Revision 0 means no data yet, whatever the timestamp says, so it is tested first.
    if (widget.revision == 0) {
        return Freshness::waiting;
    }
    const std::optional<QDateTime> updated = parseServerTimestamp(widget.updated_at);
    // An unreadable timestamp can't prove freshness and counts as overdue.
    if (!updated) {
        return Freshness::overdue;
    }
    // The age keeps its fraction and the limit is inclusive: with a limit of 60, 60.0 seconds is
    // current and 60.5 is overdue. A timestamp ahead of now gives a negative age.
    const double age = double(updated->msecsTo(now)) / 1000.0;
    return age <= double(widget.stale_after_seconds) ? Freshness::current : Freshness::overdue;
}

QString freshnessText(Freshness freshness) {
    switch (freshness) {
    case Freshness::waiting:
        return QStringLiteral("Waiting for data");
    case Freshness::current:
        return QStringLiteral("Up to date");
    case Freshness::overdue:
        break;
    }
    return QStringLiteral("Update overdue");
}

// serverURL must come without a trailing slash, since the path appended here starts with one.
QString integrationAddress(const QString& serverURL, const QString& roomID, const QString& widgetID) {
    return serverURL + QStringLiteral("/api/integrations/v1/rooms/") + roomID + QStringLiteral("/widgets/") +
           widgetID;
}

QString apiDetailsText(qint64 revision) {
    return QStringLiteral(
               "Use a channel API key and PUT a higher revision with each update. Current revision: ") +
           QString::number(revision) + QLatin1Char('.');
}

QString formatChartValue(double value, const QString& localeName) {
    // An empty name means the application's default locale. For en_US, 1234.5 becomes "1,234.5".
    const QString name = localeName.isEmpty() ? QLocale().name() : localeName;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(name.toUtf8().constData());
    const icu::UnicodeString formatted =
        icu::number::NumberFormatter::withLocale(locale).formatDouble(value, status).toString(status);
    // ICU reports failure only through status, so it is checked before the text is used; the
    // fallback is Qt's locale-independent form.
    if (U_FAILURE(status)) {
        return QString::number(value);
    }
    // Both sides are UTF-16, so the units are copied without conversion. The length is passed
    // because ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(formatted.getBuffer()), formatted.length());
}

double widgetFrameWidth(const RoomWidget& widget, double availableWidth) {
    // The maximum only narrows: 400 in 600 available gives 400, while 800 gives 600.
    if (widget.max_width && double(*widget.max_width) < availableWidth) {
        return double(*widget.max_width);
    }
    return availableWidth;
}

double widgetFrameHeight(const RoomWidget& widget, double frameWidth) {
    // A negative height marks "no usable ratio yet".
    double height = -1;
    if (widget.aspect_ratio) {
        QList<double> numbers;
        for (const QString& piece : widget.aspect_ratio->split(u':', Qt::SkipEmptyParts)) {
            bool ok = false;
            const double number = piece.toDouble(&ok);
            if (ok) {
                numbers.append(number);
            }
        }
        // Pieces that aren't numbers were dropped, and exactly two positive ones must remain.
        // "16:9" at width 320 gives 320 * 9 / 16 = 180; "16/9" is one unparsable piece and falls
        // through to the fixed height.
        if (numbers.size() == 2 && numbers[0] > 0 && numbers[1] > 0) {
            height = frameWidth * numbers[1] / numbers[0];
        }
    }
    if (height < 0) {
        height = widget.height ? double(*widget.height) : 360.0;
    }
    // The cap comes last so that it limits the ratio, the fixed height and the 360 default alike.
    if (widget.max_height) {
        height = std::min(height, double(*widget.max_height));
    }
    return height;
}

bool widgetShouldLoad(const RoomWidget& widget, bool sceneActive, bool visible) {
    // Comparing the optional with false matches only a value that was sent, so an absent "enabled"
    // counts as enabled.
    if (widget.enabled == false) {
        return false;
    }
    if (!sceneActive) {
        return false;
    }
    // An absent lazy_load counts as lazy: only an explicit false loads a widget that isn't
    // visible.
    return widget.lazy_load == false || visible;
}

// The key changes with any of its parts: "acc:w1:3:true:0" becomes "acc:w1:3:false:0" once the
// widget should no longer load, and a higher reload count alone makes a new key.
QString widgetTaskKey(const QString& accountID, const RoomWidget& widget, bool shouldLoad, int reload) {
    return QStringList{accountID, widget.id, QString::number(widget.revision),
                       shouldLoad ? QStringLiteral("true") : QStringLiteral("false"), QString::number(reload)}
        .join(u':');
}

qint64 widgetRefreshMs(const RoomWidget& widget) {
    // Zero stands for no periodic refresh.
    if (!widget.cache_seconds || *widget.cache_seconds < 1) {
        return 0;
    }
    // Intervals below 30 seconds are raised, so 5 gives 30000 ms. The upper bound keeps the
    // multiplication by 1000 within 64 bits.
    const qint64 seconds = std::min<qint64>(std::max<qint64>(*widget.cache_seconds, 30),
                                            std::numeric_limits<qint64>::max() / 1000);
    return seconds * 1000;
}

QString escapeAttribute(const QString& text) {
    QString out = text;
    // The ampersand goes first; later it would escape the entities made below, turning "&lt;" into
    // "&amp;lt;".
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    return out;
}

// The widget's HTML becomes the srcdoc value of an inner frame. Escaping keeps a quote in it from
// ending the attribute, and the browser undoes the escaping when it reads the attribute. As the
// sandbox grants scripts but not allow-same-origin, the inner document runs in an opaque origin.
QString widgetPage(const QString& html) {
    static const QString prefix =
        QStringLiteral("<!doctype html><meta name=\"viewport\" "
                       "content=\"width=device-width,initial-scale=1\"><style>html,body{"
                       "margin:0;height:100%}iframe{width:100%;height:100%;border:0}</style><iframe "
                       "sandbox=\"allow-scripts\" "
                       "referrerpolicy=\"no-referrer\" srcdoc=\"");
    return prefix + escapeAttribute(html) + QStringLiteral("\"></iframe>");
}

bool widgetNavigationAllowed(const QString& url, const QString& ownPageURL) {
    if (url == QLatin1String("about:blank") || url == QLatin1String("about:srcdoc")) {
        return true;
    }
    // The match is exact text, so even a different fragment fails. With no page of its own, only
    // the two about: addresses above pass.
    return !ownPageURL.isEmpty() && url == ownPageURL;
}

namespace {

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

bool isLocalIPv4(const QHostAddress& address) {
    static const std::pair<QHostAddress, int> kLocalNets[] = {
        {QHostAddress(QStringLiteral("0.0.0.0")), 8},      {QHostAddress(QStringLiteral("10.0.0.0")), 8},
        {QHostAddress(QStringLiteral("100.64.0.0")), 10},  {QHostAddress(QStringLiteral("127.0.0.0")), 8},
        {QHostAddress(QStringLiteral("169.254.0.0")), 16}, {QHostAddress(QStringLiteral("172.16.0.0")), 12},
        {QHostAddress(QStringLiteral("192.168.0.0")), 16}, {QHostAddress(QStringLiteral("224.0.0.0")), 3},
    };
    return std::any_of(std::begin(kLocalNets), std::end(kLocalNets),
                       [&](const auto& net) { return address.isInSubnet(net.first, net.second); });
}

// Loopback, link-local, private, shared, multicast and unspecified addresses, in both families,
// including an IPv4 address carried inside an IPv6 one (mapped, compatible, NAT64, 6to4, Teredo).
bool isLocalAddress(const QHostAddress& address) {
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() ||
        address.isUniqueLocalUnicast() || address.isMulticast() || address.isBroadcast() ||
        address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) {
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        return isLocalIPv4(address);
    }
    // From here the address is IPv6, and its 16 bytes are searched for an embedded IPv4 address,
    // which is then judged by the IPv4 table.
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // Reads four bytes in network order from the given offset; flip is XORed over the result for
    // formats that store it inverted.
    const auto ipv4At = [&bytes](int at, quint32 flip = 0) {
        return QHostAddress((quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 |
                             quint32(bytes[at + 2]) << 8 | quint32(bytes[at + 3])) ^
                            flip);
    };
    const auto startsWith = [&bytes](std::initializer_list<quint8> prefix) {
        return std::equal(prefix.begin(), prefix.end(), bytes.c);
    };
    if (startsWith({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) &&
        ((bytes[10] == 0 && bytes[11] == 0) || (bytes[10] == 0xff && bytes[11] == 0xff))) {
        return isLocalIPv4(ipv4At(12)); // compatible ::a.b.c.d and mapped ::ffff:a.b.c.d
    }
    if (startsWith({0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0})) {
        return isLocalIPv4(ipv4At(12)); // NAT64
    }
    if (startsWith({0x20, 0x02})) {
        return isLocalIPv4(ipv4At(2)); // 6to4
    }
    if (startsWith({0x20, 0x01, 0x00, 0x00})) {
        // Teredo stores the client's address with its bits inverted: bytes 80 ff ff fe become 7f
        // 00 00 01, which is 127.0.0.1.
        return isLocalIPv4(ipv4At(12, 0xffffffffU)); // Teredo's client
    }
    // Site-local fec0::/10, given up by IPv6 but still routed by some networks.
    return address.isInSubnet(QHostAddress(QStringLiteral("fec0::")), 10);
}

// An IPv4 address in any of the spellings the C library and browsers accept: dotted, with fewer
// parts (127.1), in hexadecimal or octal parts, or one number (2130706433).
std::optional<QHostAddress> legacyIPv4(const QString& host) {
    const QByteArray text = host.toLatin1();
    in_addr parsed{};
    // The null test matters because inet_aton stops at the first null and would judge only the
    // text before it.
    if (host.isEmpty() || text.contains('\0') || ::inet_aton(text.constData(), &parsed) == 0) {
        return std::nullopt;
    }
    // inet_aton writes network byte order, while QHostAddress takes the number in host order.
    return QHostAddress(quint32(ntohl(parsed.s_addr)));
}

} // namespace

bool widgetRequestAllowed(const QUrl& url, const QList<QUrl>& alsoReachable, const HostResolver& resolve) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("about") ||
        scheme == QLatin1String("blob")) {
        return true;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return false;
    }
    // Listed origins pass before any address check, so they may be local ones.
    if (std::any_of(alsoReachable.begin(), alsoReachable.end(),
                    [&](const QUrl& origin) { return sameOrigin(url, origin); })) {
        return true;
    }
    QString host = url.host().toLower();
    // A trailing dot only marks a name as fully qualified, so "localhost." must compare like
    // "localhost".
    while (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    if (host.isEmpty() || host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) {
        return false;
    }
    // IPv4 first, as the engine reads it (0177.0.0.1 is octal there, as in the C library).
    if (const auto spelled = legacyIPv4(host)) {
        return !isLocalAddress(*spelled);
    }
    QHostAddress literal;
    // Mainly for IPv6 literals, which QUrl::host() returns without brackets.
    if (literal.setAddress(host)) {
        return !isLocalAddress(literal);
    }
    // A name: judged by what it resolves to here. The engine resolves it again for the request, so
    // a name whose answer changes in between (DNS rebinding) is not caught by this check alone.
    const QList<QHostAddress> addresses = resolve ? resolve(host) : QList<QHostAddress>();
    // none_of is true for an empty list, so the emptiness test is what refuses a failed lookup or
    // a missing resolver. One local address among several refuses the name.
    return !addresses.isEmpty() && std::none_of(addresses.begin(), addresses.end(), isLocalAddress);
}

QList<QHostAddress> resolveHost(const QString& host) {
    // fromName() blocks the calling thread until the lookup ends; an error gives an empty list,
    // which widgetRequestAllowed() refuses.
    const QHostInfo info = QHostInfo::fromName(host);
    return info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
}

} // namespace pallix
