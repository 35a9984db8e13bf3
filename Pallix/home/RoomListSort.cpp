/*
 * Orders a list of rooms by date or by title and converts the chosen order to and from its text
 * form. Sorting works on a copy: dates and titles are first gathered into tables keyed by room id,
 * then one comparator reads those tables, so the caller's functions are not run again for each
 * comparison. Date order falls back to title order on a tie, and title order falls back to the id,
 * which keeps the result repeatable.
 */
#include "home/RoomListSort.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace pallix {

namespace {

const QString newestRaw = QStringLiteral("Newest");
// The dash is U+2013, not a hyphen, and the match is exact, so "A-Z" typed with a hyphen gives no
// order at all.
const QString ascendingRaw = QStringLiteral("A\u2013Z");
const QString descendingRaw = QStringLiteral("Z\u2013A");

// Milliseconds since the epoch; the distant past for what does not parse.
constexpr qint64 distantPast = std::numeric_limits<qint64>::min();

} // namespace

QString toRaw(RoomListSort sort) {
    switch (sort) {
    case RoomListSort::newest:
        return newestRaw;
    case RoomListSort::ascending:
        return ascendingRaw;
    case RoomListSort::descending:
        return descendingRaw;
    }
    return newestRaw;
}

std::optional<RoomListSort> roomListSortFromRaw(const QString& raw) {
    if (raw == newestRaw) {
        return RoomListSort::newest;
    }
    if (raw == ascendingRaw) {
        return RoomListSort::ascending;
    }
    if (raw == descendingRaw) {
        return RoomListSort::descending;
    }
    return std::nullopt;
}

// The orders form a ring: newest, ascending, descending, then newest again.
RoomListSort nextSort(RoomListSort sort) {
    switch (sort) {
    case RoomListSort::newest:
        return RoomListSort::ascending;
    case RoomListSort::ascending:
        return RoomListSort::descending;
    case RoomListSort::descending:
        return RoomListSort::newest;
    }
    return RoomListSort::newest;
}

// The two modes exclude each other: with fractional set, "10:00:05Z" is refused, and without it
// "10:00:05.5Z" is. A caller that accepts both has to try both.
std::optional<QDateTime> parseInternetDate(const QString& text, bool fractional) {
    // Qt's own ISO reader takes text without a zone as local time; the shape is checked first.
    static const QRegularExpression withFraction(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})\\.(\\d+)(Z|[+-]\\d{2}:\\d{2})$"));
    static const QRegularExpression plain(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(Z|[+-]\\d{2}:\\d{2})$"));
    QString normalized;
    if (fractional) {
        const QRegularExpressionMatch match = withFraction.match(text);
        if (!match.hasMatch()) {
            return std::nullopt;
        }
        // Milliseconds are what Qt keeps; longer fractions are cut, shorter ones padded.
        const QString millis = (match.captured(2) + QStringLiteral("00")).left(3);
        // One digit is guaranteed by the pattern, so two zeros are enough padding: "5" becomes
        // "500", and "123456" becomes "123".
        normalized = match.captured(1) + QLatin1Char('.') + millis + match.captured(3);
    } else {
        const QRegularExpressionMatch match = plain.match(text);
        if (!match.hasMatch()) {
            return std::nullopt;
        }
        normalized = text;
    }
    const QDateTime parsed = QDateTime::fromString(normalized, Qt::ISODateWithMs);
    // The pattern checks digits, not ranges, so month 13 gets this far and is turned away here.
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed;
}

QList<Room> sortRooms(RoomListSort sort, const QList<Room>& rooms, const RoomText& title,
                      const RoomText& timestamp) {
    QList<Room> sorted = rooms;
    if (sorted.size() < 2) {
        return sorted;
    }
    QHash<QString, qint64> dates;
    if (sort == RoomListSort::newest) {
        dates.reserve(sorted.size());
        for (const Room& room : std::as_const(sorted)) {
            std::optional<QDateTime> date = parseInternetDate(timestamp(room), true);
            if (!date) {
                date = parseInternetDate(timestamp(room), false);
            }
            // A list with a repeated id keeps the first room's date.
            if (!dates.contains(room.id)) {
                // Epoch milliseconds make offsets comparable: 12:00+02:00 equals 10:00Z. An
                // unreadable date gets the lowest value and so ends up last.
                dates.insert(room.id, date ? date->toMSecsSinceEpoch() : distantPast);
            }
        }
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digit runs compare as numbers, so "Room 2" comes before "Room 10".
    collator.setNumericMode(true);
    // Titles are made once per room: the title function is pure for the length of a sort.
    QHash<QString, QString> titles;
    titles.reserve(sorted.size());
    for (const Room& room : std::as_const(sorted)) {
        titles.insert(room.id, title(room));
    }
    const auto byTitle = [&](const Room& a, const Room& b, bool descending) {
        const int order = collator.compare(titles.value(a.id), titles.value(b.id));
        if (order == 0) {
            // Ids ascend in both directions. Rooms sharing an id compare as equal, and the stable
            // sort leaves them in input order.
            return a.id < b.id;
        }
        return descending ? order > 0 : order < 0;
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Room& a, const Room& b) {
        if (sort == RoomListSort::newest) {
            const auto left = dates.constFind(a.id);
            const auto right = dates.constFind(b.id);
            const bool leftKnown = left != dates.constEnd();
            const bool rightKnown = right != dates.constEnd();
            const bool tie = (!leftKnown && !rightKnown) || (leftKnown && rightKnown && *left == *right);
            if (!tie) {
                const qint64 l = leftKnown ? *left : distantPast;
                const qint64 r = rightKnown ? *right : distantPast;
                return l > r;
            }
            // Equal dates, including two unreadable ones, are listed by ascending title.
            return byTitle(a, b, false);
        }
        return byTitle(a, b, sort == RoomListSort::descending);
    });
    return sorted;
}

} // namespace pallix
