#pragma once

#include <QDateTime>

namespace pallix {

// Dates of the locally stored records travel as seconds (with fraction) since
// 2001-01-01 00:00:00 UTC, as the account list and the snapshot have always been written.
double secondsSinceReferenceDate(const QDateTime& moment);
QDateTime dateFromReferenceSeconds(double seconds);

} // namespace pallix
