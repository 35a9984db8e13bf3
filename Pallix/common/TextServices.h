#pragma once

#include <QDateTime>
#include <QString>

namespace pallix {

// Locale-aware text and date services shared by the views, on ICU: date styles in the current
// locale and time zone, fixed patterns, relative times with spelled-out units, byte counts and
// collation.
namespace TextServices {

enum class Style { none, shortStyle, medium, longStyle, full };

// The date and time of `date` in the given styles, in the current locale and time zone.
QString formatDate(const QDateTime& date, Style dateStyle, Style timeStyle);
// A fixed pattern ("dd.MM.yyyy") in a fixed locale ("en_US_POSIX") and the Gregorian calendar,
// in the current time zone.
QString formatPattern(const QDateTime& date, const QString& pattern,
                      const QString& locale = QStringLiteral("en_US_POSIX"));
// "5 minutes ago", "in 2 hours": the largest unit that fits, spelled out.
QString formatRelative(const QDateTime& date, const QDateTime& now);
// File sizes in decimal units: "Zero KB", "1 byte", "512 bytes", "12 KB", "1.4 MB", "2.35 GB".
QString formatByteCount(qint64 bytes);
// Localised, case-insensitive comparison: < 0, 0 or > 0.
int compareLocalized(const QString& a, const QString& b);

// For tests: the ICU default locale name ("en_US") in place of the process's; empty restores it.
void setLocaleOverride(const QString& locale);

} // namespace TextServices

} // namespace pallix
