// Retry-After: the push gateway's answer headers (one "name: value" a line, up to a blank line)
// and its body, read for how long to wait before asking again.

#include "FuzzSupport.h"

#include "push/RetryAfter.h"

#include <cmath>

using namespace pallix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    const qsizetype split = bytes.indexOf("\n\n");
    const QByteArray head = split < 0 ? bytes : bytes.left(split);
    const QByteArray body = split < 0 ? QByteArray() : bytes.mid(split + 2);
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            headers.append({line.left(colon), line.mid(colon + 1)});
        }
    }
    const double seconds = gatewayRetryAfterSeconds(headers, body);
    fuzz::check(std::isfinite(seconds) && seconds > 0 && seconds <= 86'400, "a wait outside (0 s, one day]",
                QString::number(seconds));
    return 0;
}
