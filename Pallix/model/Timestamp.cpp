/*
 * Turns timestamp text into UTC moments and back. The parser walks the text once with a position
 * that its two helpers share, and they move it only when they match, so a failed try can be
 * followed by another at the same place.
 */
#include "model/Timestamp.h"

#include <QTimeZone>

namespace pallix {

namespace {

// Reads exactly count ASCII digits at pos.
bool readDigits(const QString& text, qsizetype& pos, int count, int& value) {
    if (pos + count > text.size()) {
        return false;
    }
    // On a bad character value may hold a partial number, but pos has not moved; callers use value
    // only after true.
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text.at(pos + i).unicode();
        if (c < u'0' || c > u'9') {
            return false;
        }
        value = value * 10 + (c - u'0');
    }
    pos += count;
    return true;
}

bool expect(const QString& text, qsizetype& pos, char16_t c) {
    if (pos >= text.size() || text.at(pos).unicode() != c) {
        return false;
    }
    ++pos;
    return true;
}

// One pass of the parser: withFraction demands ".digits" after the seconds, without it they are refused.
std::optional<QDateTime> parse(const QString& text, bool withFraction) {
    qsizetype pos = 0;
    int year, month, day, hour, minute, second;
    // The checks run left to right and stop at the first mismatch, so the numbers are used only
    // once all six are set.
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, u'-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, u'-') || !readDigits(text, pos, 2, day) || !expect(text, pos, u'T') ||
        !readDigits(text, pos, 2, hour) || !expect(text, pos, u':') || !readDigits(text, pos, 2, minute) ||
        !expect(text, pos, u':') || !readDigits(text, pos, 2, second)) {
        return std::nullopt;
    }
    int millis = 0;
    if (withFraction) {
        if (!expect(text, pos, u'.')) {
            return std::nullopt;
        }
        int digits = 0;
        while (pos < text.size() && text.at(pos).unicode() >= u'0' && text.at(pos).unicode() <= u'9') {
            // Precision below a millisecond is dropped.
            if (digits < 3) {
                millis = millis * 10 + (text.at(pos).unicode() - u'0');
            }
            ++digits;
            ++pos;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        // Fewer than three digits are scaled up to milliseconds: ".5" gives 5, then 50, then 500.
        // ".1239" has already stopped at 123.
        for (int i = digits; i < 3; ++i) {
            millis *= 10;
        }
    }
    int offsetSeconds = 0;
    if (expect(text, pos, u'Z')) {
        offsetSeconds = 0;
    } else if (pos < text.size() && (text.at(pos) == u'+' || text.at(pos) == u'-')) {
        const int sign = text.at(pos) == u'-' ? -1 : 1;
        ++pos;
        int offsetHours, offsetMinutes;
        if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, u':') ||
            !readDigits(text, pos, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // The offset counts seconds east of UTC: "+05:30" gives 19800 and "-05:30" gives -19800.
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    // Text left over after the zone makes the whole timestamp invalid.
    if (pos != text.size()) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    // The digit checks let through values such as month 13 or hour 25; they are refused here.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

} // namespace

std::optional<QDateTime> parseServerTimestamp(const QString& text) {
    if (auto moment = parse(text, true)) {
        return moment;
    }
    return parse(text, false);
}

QString formatServerTimestamp(const QDateTime& moment) {
    // The "Z" is appended as plain text, so the conversion to UTC has to come first.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + u'Z';
}

} // namespace pallix
