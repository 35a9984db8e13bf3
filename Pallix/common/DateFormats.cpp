/*
 * Turns server timestamps and instants into localized text through ICU. Public functions parse the
 * raw text, pick one of five formatters that are built on first use and kept for the process, and
 * convert the result to a QString. The locale is read when each formatter is built, so later
 * changes to it do not reach a formatter that already exists. Where ICU gives no formatter, most
 * paths fall back to Qt or to a bare number.
 */
#include "common/DateFormats.h"

#include "model/Timestamp.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace pallix {

namespace {

QString fromIcu(const icu::UnicodeString& text) {
    // Both sides hold UTF-16, so the units are copied as they are; the length is passed because
    // the ICU buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The session's locale for dates and times: LC_ALL, else LC_TIME, else LANG ("de_DE.UTF-8@euro"
// names de_DE). A default locale the program set itself takes precedence over the environment.
icu::Locale currentLocale() {
    const QLocale locale;
    QString name = locale.name();
    if (locale == QLocale::system()) {
        // The first variable that is not empty wins, even if a later one names another locale.
        for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
            const QString value = qEnvironmentVariable(variable);
            if (!value.isEmpty()) {
                name = value.section(u'.', 0, 0).section(u'@', 0, 0);
                break;
            }
        }
    }
    // ICU knows the plain C locale under its own name, en_US_POSIX.
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) {
        return icu::Locale("en_US_POSIX");
    }
    return icu::Locale(name.toUtf8().constData());
}

UDate toUDate(const QDateTime& instant) {
    // UDate counts milliseconds since the epoch, so the zone of the QDateTime plays no part; the
    // formatter's zone decides what is shown.
    return UDate(instant.toMSecsSinceEpoch());
}

QString format(const icu::DateFormat* formatter, const QDateTime& instant) {
    if (!formatter) {
        return QLocale().toString(instant.toLocalTime(), QLocale::ShortFormat);
    }
    icu::UnicodeString out;
    formatter->format(toUDate(instant), out);
    return fromIcu(out);
}

const icu::DateFormat* timeOfDayFormatter() {
    // Initialization of a function-local static runs once even when threads race: a second caller
    // waits for the first. The other formatters below rely on the same rule.
    static const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, currentLocale()));
    return formatter.get();
}

const icu::DateFormat* dateAndTimeFormatter() {
    static const std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kShort, icu::DateFormat::kShort, currentLocale()));
    return formatter.get();
}

const icu::DateFormat* shortDateFormatter() {
    static const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, currentLocale()));
    return formatter.get();
}

const icu::DateFormat* mediumDateFormatter() {
    static const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, currentLocale()));
    return formatter.get();
}

const icu::RelativeDateTimeFormatter* relativeTimeFormatter() {
    static const std::unique_ptr<icu::RelativeDateTimeFormatter> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RelativeDateTimeFormatter>(
            currentLocale(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        // A failed construction is kept as null, and callers must check for it.
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return formatter.get();
}

} // namespace

QString formatTimeOfDay(const QString& timestamp) {
    const auto instant = parseServerTimestamp(timestamp);
    return instant ? format(timeOfDayFormatter(), *instant) : QString();
}

QString formatShortDate(const QString& timestamp) {
    const auto instant = parseServerTimestamp(timestamp);
    return instant ? format(shortDateFormatter(), *instant) : QString();
}

QString formatTimeOfDay(const QDateTime& instant, const QTimeZone& zone) {
    const icu::DateFormat* shared = timeOfDayFormatter();
    if (!shared || !zone.isValid()) {
        return {};
    }
    // The shared formatter keeps the local zone; a copy carries the other one.
    const std::unique_ptr<icu::DateFormat> inZone(shared->clone());
    const QByteArray id = zone.id();
    // adoptTimeZone takes ownership of the new zone, so it is not deleted here.
    inZone->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
    return format(inZone.get(), instant);
}

QString formatMessageTimestamp(const QString& timestamp, const QDateTime& now) {
    const auto instant = parseServerTimestamp(timestamp);
    if (!instant) {
        return {};
    }
    // Local calendar days are compared, not a span of 24 hours: at 00:01 a message from 23:59
    // already shows its date.
    if (instant->toLocalTime().date() == now.toLocalTime().date()) {
        return format(timeOfDayFormatter(), *instant);
    }
    return format(dateAndTimeFormatter(), *instant);
}

std::optional<QString> formatRelativeTime(const QString& timestamp, const QDateTime& now) {
    const auto instant = parseServerTimestamp(timestamp);
    if (!instant) {
        return std::nullopt;
    }
    const qint64 seconds = now.secsTo(*instant); // negative in the past
    const qint64 magnitude = seconds < 0 ? -seconds : seconds;
    struct Step {
        qint64 seconds;
        URelativeDateTimeUnit unit;
    };
    // The largest unit that fits at least once.
    static const Step steps[] = {{365 * 86400, UDAT_REL_UNIT_YEAR}, {30 * 86400, UDAT_REL_UNIT_MONTH},
                                 {7 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                                 {3600, UDAT_REL_UNIT_HOUR},        {60, UDAT_REL_UNIT_MINUTE}};
    qint64 amount = seconds;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        if (magnitude >= step.seconds) {
            // Division truncates toward zero and keeps the sign: 90 minutes ago is -5400 / 3600 =
            // -1, "1 hour ago" in English. Months and years are fixed at 30 and 365 days.
            amount = seconds / step.seconds;
            unit = step.unit;
            break;
        }
    }
    const icu::RelativeDateTimeFormatter* formatter = relativeTimeFormatter();
    if (!formatter) {
        return QString::number(amount);
    }
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    // The numeric form gives "1 day ago" rather than "yesterday"; the sign of the amount selects
    // past or future.
    formatter->formatNumeric(double(amount), unit, out, status);
    if (U_FAILURE(status)) {
        return QString::number(amount);
    }
    return fromIcu(out);
}

QString formatMediumDate(const QDateTime& instant) {
    return format(mediumDateFormatter(), instant);
}

QString dayDividerLabel(const std::optional<QString>& timestamp) {
    if (!timestamp) {
        return QStringLiteral("\u2014");
    }
    const auto instant = parseServerTimestamp(*timestamp);
    return instant ? formatMediumDate(*instant) : *timestamp;
}

void prepareDateFormats() {
    // Calling each accessor is enough, since its static is built on the first call; the returned
    // pointers are not needed.
    timeOfDayFormatter();
    shortDateFormatter();
    mediumDateFormatter();
    dateAndTimeFormatter();
    relativeTimeFormatter();
}

QString formatByteCount(qint64 bytes) {
    // SI units step by 1000, with one decimal: 12345 bytes read "12.3 kB" in English.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace pallix
