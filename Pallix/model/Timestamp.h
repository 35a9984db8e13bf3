#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace pallix {

// Reads a Space timestamp: an internet date-time "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)",
// first with fractional seconds, then without. A zone is required; any other shape gives nothing.
std::optional<QDateTime> parseServerTimestamp(const QString& text);

// A moment written the way the client stamps local changes: UTC, whole seconds, "Z".
QString formatServerTimestamp(const QDateTime& moment);

} // namespace pallix
