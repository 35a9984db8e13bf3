/*
 * Fetches the link previews of a message, filters what may be shown and builds thumbnail
 * addresses. pollLinkPreviews drives the work: it calls the fetch function, passes the filtered
 * reply to the sink, and sleeps for a computed delay while the reply is pending or the failure may
 * pass. clientLinkPreviewFetch supplies the fetch function for a real client, so the polling
 * itself depends only on a callable, a clock and a cancel token.
 */
#include "conversation/LinkPreviews.h"

#include "client/ApiError.h"
#include "client/MessageRequests.h"
#include "client/PallixClient.h"
#include "support/Clock.h"

#include <QPointer>
#include <QRegularExpression>

namespace pallix {

namespace {

constexpr auto kPreviewFields = std::tuple{
    json::field("url", &MessageLinkPreview::url),
    json::field("title", &MessageLinkPreview::title),
    json::field("description", &MessageLinkPreview::description),
    json::field("hostname", &MessageLinkPreview::hostname),
    json::field("thumbnail_path", &MessageLinkPreview::thumbnail_path),
};

constexpr auto kResponseFields = std::tuple{
    json::field("previews", &MessageLinkPreviewResponse::previews),
    json::field("pending", &MessageLinkPreviewResponse::pending),
    json::field("retry_after_ms", &MessageLinkPreviewResponse::retry_after_ms),
};

} // namespace

template <> MessageLinkPreview fromJson<MessageLinkPreview>(const Json& value) {
    return json::decodeRecord<MessageLinkPreview>(value, kPreviewFields);
}

template <> MessageLinkPreviewResponse fromJson<MessageLinkPreviewResponse>(const Json& value) {
    return json::decodeRecord<MessageLinkPreviewResponse>(value, kResponseFields);
}

std::optional<QUrl> MessageLinkPreview::safeURL() const {
    // Strict parsing rejects a malformed address instead of repairing it into something the sender
    // did not write.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return std::nullopt;
    }
    // Text before an "@" can look like the host while the link leads elsewhere, so addresses with
    // a user or password are refused.
    if (parsed.host().isEmpty() || !parsed.userName().isEmpty() || !parsed.password().isEmpty()) {
        return std::nullopt;
    }
    return parsed;
}

QList<MessageLinkPreview> visibleLinkPreviews(const QList<MessageLinkPreview>& previews) {
    QList<MessageLinkPreview> kept;
    for (const MessageLinkPreview& preview : previews) {
        // Counts kept previews, not examined ones: if the first of five is refused, the second,
        // third and fourth are returned.
        if (kept.size() == 3) {
            break;
        }
        if (preview.safeURL()) {
            kept.append(preview);
        }
    }
    return kept;
}

QString linkPreviewsLoadKey(const std::optional<QString>& accountID, const Message& message) {
    // A missing account leaves the first part empty, so signing in also changes the key.
    return accountID.value_or(QString()) + u':' + message.id + u':' + message.text;
}

std::optional<QUrl> linkPreviewThumbnailURL(const QUrl& spaceURL, const QString& messageID,
                                            const std::optional<QString>& thumbnailPath) {
    static const QRegularExpression rest(QStringLiteral("^[A-Za-z0-9_-]+/image$"));
    const QString prefix = QStringLiteral("/messages/") + messageID + QStringLiteral("/link-previews/");
    // The path must begin with this very message's prefix, then one segment and "/image". For
    // message m1, "/messages/m1/link-previews/p_1/image" passes and the same path under m2 does
    // not.
    if (!thumbnailPath || !thumbnailPath->startsWith(prefix) ||
        !rest.match(thumbnailPath->mid(prefix.size())).hasMatch()) {
        return std::nullopt;
    }
    if (!spaceURL.isValid() || spaceURL.host().isEmpty()) {
        return std::nullopt;
    }
    // The message id is the Space's; it must stay one path segment.
    QString encodedID;
    try {
        encodedID = pathSegment(messageID);
    } catch (const PallixAPIError&) {
        // An id that pathSegment refuses means no thumbnail rather than an error for the caller.
        return std::nullopt;
    }
    QUrl address = spaceURL;
    QString base = address.path();
    // Trailing slashes go so that the join has one: base "/chat/" becomes
    // "/chat/api/client/v1/messages/...".
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    const QString path = base + QStringLiteral("/api/client/v1/messages/") + encodedID +
                         QStringLiteral("/link-previews/") + thumbnailPath->mid(prefix.size());
    // Tolerant mode keeps the escapes already in encodedID; the default mode would encode their
    // percent signs again.
    address.setPath(path, QUrl::TolerantMode);
    address.setQuery(QString());
    address.setFragment(QString());
    return address;
}

qint64 pendingPreviewDelay(std::optional<qint64> retryAfterMs, int attempt) {
    // The hint comes from the Space: bounded so that a huge value cannot park the poll for days.
    const qint64 base = retryAfterMs ? std::clamp<qint64>(*retryAfterMs, 500, 60'000) : 3000;
    // The bound applies before doubling. A hint of 100 becomes 500, and 2000 at attempt 2; no hint
    // gives 3000, then 6000. Clamping the attempt keeps the shift between 0 and 3 for negative or
    // large values.
    return base << std::clamp(attempt, 0, 3);
}

qint64 failedPreviewDelay(int attempt) {
    return qint64(3000) << std::clamp(attempt, 0, 3);
}

QCoro::Task<void> pollLinkPreviews(Message message, LinkPreviewFetch fetch, Clock* clock, CancelToken cancel,
                                   LinkPreviewSink show) {
    if (!message.wantsLinkPreviews()) {
        co_return;
    }
    // Four requests with at most three waits between them: without hints, 3, 6 and 12 seconds. The
    // clock is a raw pointer and must outlive the polling, whereas message, fetch and sink are
    // held by the coroutine.
    for (int attempt = 0; attempt <= 3; ++attempt) {
        qint64 wait = 0;
        try {
            const MessageLinkPreviewResponse reply = co_await fetch(cancel);
            // The token may have been cancelled while the request was suspended, so it is tested
            // again before anything is shown.
            if (cancel.isCancelled()) {
                co_return;
            }
            show(visibleLinkPreviews(reply.previews));
            if (!reply.pending.value_or(false) || attempt == 3) {
                co_return;
            }
            wait = pendingPreviewDelay(reply.retry_after_ms, attempt);
        } catch (const PallixAPIError& error) {
            // Other 4xx answers would not improve by asking again. 429, 5xx and status 0 are
            // retried.
            if (cancel.isCancelled() || (error.status >= 400 && error.status <= 499 && error.status != 429)) {
                co_return;
            }
            // A handler may not contain co_await, so it only sets the delay and the sleep follows
            // after the try block.
            wait = failedPreviewDelay(attempt);
        } catch (...) {
            if (cancel.isCancelled() || isCancellation(std::current_exception())) {
                co_return;
            }
            wait = failedPreviewDelay(attempt);
        }
        if (attempt == 3) {
            co_return;
        }
        try {
            co_await sleepFor(*clock, wait, cancel);
        } catch (...) {
            // An interrupted or failed sleep ends the polling quietly.
            co_return;
        }
    }
}

namespace {

QCoro::Task<MessageLinkPreviewResponse> fetchPreviews(QPointer<PallixClient> client, QString messageID,
                                                      CancelToken cancel) {
    if (!client) {
        // The client was destroyed before the fetch began; there is nobody left to ask.
        throw CancellationError();
    }
    MessageLinkPreviewResponse reply =
        co_await requests::linkPreviews<MessageLinkPreviewResponse>(*client, messageID, std::move(cancel));
    co_return reply;
}

} // namespace

LinkPreviewFetch clientLinkPreviewFetch(PallixClient* client, QString messageID) {
    QPointer<PallixClient> guarded(client);
    // The lambda is not itself a coroutine: it hands copies to fetchPreviews, whose frame keeps
    // them. Captures used by a coroutine lambda would be lost if the function object died while
    // the request was suspended.
    return [guarded, messageID](CancelToken cancel) -> QCoro::Task<MessageLinkPreviewResponse> {
        return fetchPreviews(guarded, messageID, std::move(cancel));
    };
}

} // namespace pallix
