/*
 * Converts between Qt dates and seconds counted from 2001, by way of whole Unix milliseconds.
 */
#include "accounts/ReferenceDate.h"

#include <QTimeZone>

#include <cmath>

namespace pallix {

namespace {
constexpr qint64 referenceEpochMs = 978'307'200'000; // 2001-01-01T00:00:00Z in Unix milliseconds
}

double secondsSinceReferenceDate(const QDateTime& moment) {
    return double(moment.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds)) {
        return {};
    }
    // Rounds to the nearest millisecond, absorbing floating-point error: 1.5 becomes 1500, then
    // 978307201500.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + referenceEpochMs,
                                          QTimeZone::utc());
}

} // namespace pallix
