#pragma once

#include "content/ContentRecords.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace pallix {

// The one rule by which channel content decides that a stored address may be opened: it parses as
// it is, its scheme is "http" or "https" in any letter case, it has a host, and it carries no user
// information at all (neither a user name nor a password).
std::optional<QUrl> openableURL(const QString& text);

// A whole number as the editor reads its fields: an optional "+" or "-" and one or more digits,
// nothing else (no spaces, no trimming), within 64 bits.
std::optional<qint64> wholeNumber(const QString& text);

enum class Freshness { waiting, current, overdue };
// Waiting while revision is 0; current while now - updated_at <= stale_after_seconds; overdue
// otherwise. An updated_at that does not read counts as the distant past.
Freshness freshnessOf(const RoomWidget& widget, const QDateTime& now);
QString freshnessText(Freshness freshness);

// The address an integration feeds a widget through: joined as text, nothing added or encoded.
QString integrationAddress(const QString& serverURL, const QString& roomID, const QString& widgetID);

// "Use a channel API key ... Current revision: N."
QString apiDetailsText(qint64 revision);

// A chart value in the standard number format of the locale ("1,234.5"; "1.234,5" in German).
// An empty locale name means the user's current locale.
QString formatChartValue(double value, const QString& localeName = {});

// ---- Web widgets ----

// The width a web widget takes: the available width, or max_width when that is smaller.
double widgetFrameWidth(const RoomWidget& widget, double availableWidth);
// The height: from aspect_ratio ("16:9") when it holds exactly two positive numbers, else height,
// else 360; capped by max_height.
double widgetFrameHeight(const RoomWidget& widget, double frameWidth);
// Enabled (absent counts as yes), the app active, and not lazy or visible (absent lazy_load counts
// as lazy).
bool widgetShouldLoad(const RoomWidget& widget, bool sceneActive, bool visible);
// account:widget:revision:shouldLoad:reload; any change restarts the loading.
QString widgetTaskKey(const QString& accountID, const RoomWidget& widget, bool shouldLoad, int reload);
// Milliseconds between refreshes of a web widget's page, or 0 for none.
qint64 widgetRefreshMs(const RoomWidget& widget);

// The text of a double-quoted HTML attribute: "&" first, then the quote, "<" and ">".
QString escapeAttribute(const QString& text);
// The page a web widget runs in: an empty outer page whose one frame holds the widget's HTML as
// srcdoc, sandboxed to scripts only, without a referrer.
QString widgetPage(const QString& html);
// The navigations a widget page may make: only the outer page itself (about:blank, or the address
// its page server gave it) and its frame's document (about:srcdoc).
bool widgetNavigationAllowed(const QString& url, const QString& ownPageURL);
// The addresses a host name stands for; empty when it does not resolve.
using HostResolver = std::function<QList<QHostAddress>(const QString& host)>;
// The system's resolver (the hosts file, then DNS). Blocks until it has an answer.
QList<QHostAddress> resolveHost(const QString& host);
// The requests a widget page may send: its own page and frame (data:, about:, blob:) and http(s)
// to hosts outside this computer and the local network, unless the origin is in `alsoReachable`.
// A host is judged by its address however it is written, and a name by every address it resolves
// to: one on this computer or the local network, or none at all, refuses the request.
bool widgetRequestAllowed(const QUrl& url, const QList<QUrl>& alsoReachable = {},
                          const HostResolver& resolve = resolveHost);

} // namespace pallix
