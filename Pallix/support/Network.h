#pragma once

#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QNetworkReply>

#include <qcoro/qcorotask.h>

namespace pallix {

// Waits until the reply finishes. The idle timeout restarts whenever bytes move either way, like a
// request's timeout interval, so a long transfer that keeps moving never times out.
// Returns normally whenever an HTTP status arrived, whatever it is (the caller reads status and
// body); throws TransportError for a timeout, a cancellation (the token; the reply is aborted) or
// a failure below HTTP. The error text never holds the address, which may carry a token.
QCoro::Task<void> awaitReply(QNetworkReply* reply, CancelToken token = {}, Clock& clock = Clock::system(),
                             qint64 idleTimeoutMs = 60'000);

// The bounds of one answer that is held in memory; 0 leaves a bound out.
struct ReplyLimits {
    qint64 idleTimeoutMs = 60'000;
    // From the start of the wait, however the bytes move: a peer that trickles never holds it longer.
    qint64 totalTimeoutMs = 0;
    // The body as announced or as received so far.
    qint64 maxBodyBytes = 0;
    // The header lines of the answer and their size together.
    qint64 maxHeaderLines = 0;
    qint64 maxHeaderBytes = 0;
};

// As above, and also throws TransportError (timeout) past the total deadline and TransportError
// (network, tooLargeText) for a body or headers over their bounds; the reply is aborted then.
QCoro::Task<void> awaitReply(QNetworkReply* reply, CancelToken token, Clock& clock, ReplyLimits limits);

namespace network {
inline constexpr const char* timedOutText = "The request timed out.";
inline constexpr const char* tooLargeText = "The Space's answer is larger than allowed.";
inline constexpr const char* tooManyHeadersText = "The Space's answer has more headers than allowed.";
inline constexpr const char* secureConnectionText = "A secure connection to the Space could not be made.";
} // namespace network

} // namespace pallix
