/*
 * Formats dates, relative times and byte counts, and compares strings, by passing Qt values
 * through ICU and QLocale. The date functions convert text and time with the small helpers at the
 * top and return an empty string for an invalid date. The locale override steers formatDate,
 * formatRelative and compareLocalized; formatPattern takes its locale as an argument, and
 * formatByteCount uses QLocale() directly.
 */
#include "common/TextServices.h"

#include <QCollator>
#include <QLocale>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace pallix::TextServices {

namespace {

// Empty means the process locale. No lock guards it, so set it while no other thread is
// formatting.
QString s_localeOverride;

icu::Locale currentLocale() {
    const QString name = s_localeOverride.isEmpty() ? QLocale().name() : s_localeOverride;
    return icu::Locale(name.toUtf8().constData());
}

icu::UnicodeString toIcu(const QString& text) {
    // Both sides hold UTF-16, so the units are taken over without conversion.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    // The length is passed because ICU's buffer need not end in a null character.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::DateFormat::EStyle icuStyle(Style style) {
    switch (style) {
    case Style::shortStyle:
        return icu::DateFormat::kShort;
    case Style::medium:
        return icu::DateFormat::kMedium;
    case Style::longStyle:
        return icu::DateFormat::kLong;
    case Style::full:
        return icu::DateFormat::kFull;
    case Style::none:
        break;
    }
    return icu::DateFormat::kNone;
}

UDate toUDate(const QDateTime& date) {
    return UDate(date.toMSecsSinceEpoch());
}

void useLocalZone(icu::DateFormat& format) {
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // The format takes ownership of the new zone object.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(zone))));
}

} // namespace

void setLocaleOverride(const QString& locale) {
    s_localeOverride = locale;
}

QString formatDate(const QDateTime& date, Style dateStyle, Style timeStyle) {
    // Neither part asked for: ICU would fall back to its default pattern.
    if (!date.isValid() || (dateStyle == Style::none && timeStyle == Style::none)) {
        return {};
    }
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), currentLocale()));
    if (!format) {
        return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
    }
    useLocalZone(*format);
    icu::UnicodeString out;
    format->format(toUDate(date), out);
    return fromIcu(out);
}

QString formatPattern(const QDateTime& date, const QString& pattern, const QString& locale) {
    if (!date.isValid()) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.toUtf8().constData());
    icu::SimpleDateFormat format(toIcu(pattern), icuLocale, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // The calendar must be adopted before the zone is set: the zone is stored in the calendar, so
    // a later replacement would discard it. The format owns the calendar, even on the early return
    // below.
    format.adoptCalendar(new icu::GregorianCalendar(icuLocale, status));
    if (U_FAILURE(status)) {
        return {};
    }
    useLocalZone(format);
    icu::UnicodeString out;
    format.format(toUDate(date), out);
    return fromIcu(out);
}

QString formatRelative(const QDateTime& date, const QDateTime& now) {
    if (!date.isValid() || !now.isValid()) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(currentLocale(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // Positive when the date lies after now, which ICU words as "in ..."; negative gives "...
    // ago".
    const double seconds = double(now.msecsTo(date)) / 1000.0;
    const double magnitude = std::fabs(seconds);
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
        {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    double value = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    // Units run from largest to smallest, so the first match wins. The count is cut toward zero:
    // 5400 seconds ahead is 1.5 hours and gives 1 hour, and 360 days gives 12 months of 30 days.
    for (const Unit& candidate : units) {
        if (magnitude >= candidate.seconds) {
            value = std::trunc(seconds / candidate.seconds);
            unit = candidate.unit;
            break;
        }
    }
    // Truncating -0.4 gives -0.0, which equals 0 here but which ICU would word as past.
    if (value == 0) {
        value = 0; // no negative zero: "in 0 seconds"
    }
    icu::UnicodeString out;
    formatter.formatNumeric(value, unit, out, status);
    if (U_FAILURE(status)) {
        return {};
    }
    return fromIcu(out);
}

QString formatByteCount(qint64 bytes) {
    const QLocale locale;
    if (bytes == 0) {
        return QStringLiteral("Zero KB");
    }
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1000) {
        return locale.toString(bytes) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    struct Unit {
        double size;
        const char* name;
        int decimals;
    };
    static constexpr Unit units[] = {
        {1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}, {1e12, "TB", 2}, {1e15, "PB", 2}};
    const Unit* chosen = &units[0];
    // Sizes ascend, so the last match wins. The factor 0.9995 moves up values that would round to
    // 1000: 999,600 bytes becomes 0.9996 MB, printed as "1 MB" and not as 1000 KB.
    for (const Unit& unit : units) {
        if (double(magnitude) >= unit.size * 0.9995 || &unit == &units[0]) {
            chosen = &unit;
        }
    }
    const double value = double(bytes) / chosen->size;
    QString number = locale.toString(value, 'f', chosen->decimals);
    if (chosen->decimals > 0) {
        // "1.0 MB" reads as "1 MB".
        const QString zero =
            QString(locale.decimalPoint()) + QString(chosen->decimals, locale.zeroDigit().at(0));
        // Only an all-zero fraction is dropped: 2.50 GB keeps both decimals.
        if (number.endsWith(zero)) {
            number.chop(zero.size());
        }
    }
    return number + QLatin1Char(' ') + QLatin1String(chosen->name);
}

// A result of 0 doesn't mean identical strings, since "a" and "A" compare equal.
int compareLocalized(const QString& a, const QString& b) {
    QCollator collator(s_localeOverride.isEmpty() ? QLocale() : QLocale(s_localeOverride));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b);
}

} // namespace pallix::TextServices
