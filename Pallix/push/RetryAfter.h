#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace pallix {

// Seconds until the gateway may be asked again: its "Retry-After" header (a number of seconds),
// else "retry_after_seconds" of its error body, at most a day; 900 when neither says.
double gatewayRetryAfterSeconds(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body);

} // namespace pallix
