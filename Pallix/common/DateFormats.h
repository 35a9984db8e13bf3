#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace pallix {

// Texts of the Space's timestamps as the user reads them. Every function takes the raw text and
// falls back to a fixed value when it does not parse. Formatters are made once per process, in the
// session's locale for times (LC_ALL, LC_TIME, LANG) and the local time zone.

// Short time of day ("14:05", "2:05 PM"); empty when the text does not parse.
QString formatTimeOfDay(const QString& timestamp);
// The short date style of the locale ("1/7/26", "07.01.26"); empty when the text does not parse.
QString formatShortDate(const QString& timestamp);
// Short time of day of an instant in another time zone (a member's local time).
QString formatTimeOfDay(const QDateTime& instant, const QTimeZone& zone);
// Time of day for today's instants, short date and time otherwise; empty when it does not parse.
QString formatMessageTimestamp(const QString& timestamp, const QDateTime& now = QDateTime::currentDateTime());
// "3 hours ago", "in 2 days", with units spelled out; nothing at all when it does not parse.
std::optional<QString> formatRelativeTime(const QString& timestamp,
                                          const QDateTime& now = QDateTime::currentDateTime());
// The medium-style date of a day divider; the text itself when it does not parse, "—" for none.
QString dayDividerLabel(const std::optional<QString>& timestamp);
// A file size in the locale's words ("12 kB").
QString formatByteCount(qint64 bytes);

// Medium-style date of an instant (as the day divider writes it).
QString formatMediumDate(const QDateTime& instant);

// Makes the formatters ahead of their first use. Making the first one loads the locale's data,
// which takes a few milliseconds; a worker can pay for it while the app starts.
void prepareDateFormats();

} // namespace pallix
