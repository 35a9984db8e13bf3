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

} // namespace pallix
