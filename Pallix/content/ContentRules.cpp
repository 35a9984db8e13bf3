#include "content/ContentRules.h"

#include "model/Timestamp.h"

#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>

namespace pallix {

std::optional<QUrl> openableURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || text.isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return std::nullopt;
    }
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
    if (widget.revision == 0) {
        return Freshness::waiting;
    }
    const std::optional<QDateTime> updated = parseServerTimestamp(widget.updated_at);
    if (!updated) {
        return Freshness::overdue;
    }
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
    const QString name = localeName.isEmpty() ? QLocale().name() : localeName;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(name.toUtf8().constData());
    const icu::UnicodeString formatted =
        icu::number::NumberFormatter::withLocale(locale).formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) {
        return QString::number(value);
    }
    return QString(reinterpret_cast<const QChar*>(formatted.getBuffer()), formatted.length());
}

double widgetFrameWidth(const RoomWidget& widget, double availableWidth) {
    if (widget.max_width && double(*widget.max_width) < availableWidth) {
        return double(*widget.max_width);
    }
    return availableWidth;
}

double widgetFrameHeight(const RoomWidget& widget, double frameWidth) {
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
        if (numbers.size() == 2 && numbers[0] > 0 && numbers[1] > 0) {
            height = frameWidth * numbers[1] / numbers[0];
        }
    }
    if (height < 0) {
        height = widget.height ? double(*widget.height) : 360.0;
    }
    if (widget.max_height) {
        height = std::min(height, double(*widget.max_height));
    }
    return height;
}

bool widgetShouldLoad(const RoomWidget& widget, bool sceneActive, bool visible) {
    if (widget.enabled == false) {
        return false;
    }
    if (!sceneActive) {
        return false;
    }
    return widget.lazy_load == false || visible;
}

QString widgetTaskKey(const QString& accountID, const RoomWidget& widget, bool shouldLoad, int reload) {
    return QStringList{accountID, widget.id, QString::number(widget.revision),
                       shouldLoad ? QStringLiteral("true") : QStringLiteral("false"), QString::number(reload)}
        .join(u':');
}

qint64 widgetRefreshMs(const RoomWidget& widget) {
    if (!widget.cache_seconds || *widget.cache_seconds < 1) {
        return 0;
    }
    const qint64 seconds = std::min<qint64>(std::max<qint64>(*widget.cache_seconds, 30),
                                            std::numeric_limits<qint64>::max() / 1000);
    return seconds * 1000;
}

QString escapeAttribute(const QString& text) {
    QString out = text;
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    return out;
}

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
    return !ownPageURL.isEmpty() && url == ownPageURL;
}

namespace {

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Loopback, link-local, private, shared and unspecified addresses, in both families.
bool isLocalAddress(QHostAddress address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) {
        address = QHostAddress(v4);
    }
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() ||
        address.isUniqueLocalUnicast() || address.isMulticast() || address.isBroadcast() ||
        address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) {
        return true;
    }
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        return false;
    }
    static const std::pair<QHostAddress, int> kLocalNets[] = {
        {QHostAddress(QStringLiteral("0.0.0.0")), 8},      {QHostAddress(QStringLiteral("10.0.0.0")), 8},
        {QHostAddress(QStringLiteral("100.64.0.0")), 10},  {QHostAddress(QStringLiteral("172.16.0.0")), 12},
        {QHostAddress(QStringLiteral("192.168.0.0")), 16},
    };
    return std::any_of(std::begin(kLocalNets), std::end(kLocalNets),
                       [&](const auto& net) { return address.isInSubnet(net.first, net.second); });
}

} // namespace

bool widgetRequestAllowed(const QUrl& url, const QList<QUrl>& alsoReachable) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("about") ||
        scheme == QLatin1String("blob")) {
        return true;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return false;
    }
    if (std::any_of(alsoReachable.begin(), alsoReachable.end(),
                    [&](const QUrl& origin) { return sameOrigin(url, origin); })) {
        return true;
    }
    QString host = url.host().toLower();
    while (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    if (host.isEmpty() || host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) {
        return false;
    }
    QHostAddress address;
    return !address.setAddress(host) || !isLocalAddress(address);
}

} // namespace pallix
