#pragma once

#include "model/Json.h"
#include "model/Message.h"
#include "support/Cancellation.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pallix {

class Clock;
class PallixClient;

// One preview the Space made of a link in a message.
struct MessageLinkPreview {
    QString url;
    QString title;
    std::optional<QString> description;
    QString hostname;
    std::optional<QString> thumbnail_path;

    // The address a card may open: http or https, a host, no user or password.
    std::optional<QUrl> safeURL() const;
    friend bool operator==(const MessageLinkPreview&, const MessageLinkPreview&) = default;
};

struct MessageLinkPreviewResponse {
    QList<MessageLinkPreview> previews;
    std::optional<bool> pending;
    std::optional<qint64> retry_after_ms;
};

template <> MessageLinkPreview fromJson<MessageLinkPreview>(const Json& value);
template <> MessageLinkPreviewResponse fromJson<MessageLinkPreviewResponse>(const Json& value);

// The first three previews with a safe address, in the Space's order.
QList<MessageLinkPreview> visibleLinkPreviews(const QList<MessageLinkPreview>& previews);
// A load runs again when the account, the message or its text changes.
QString linkPreviewsLoadKey(const std::optional<QString>& accountID, const Message& message);
// The thumbnail's address under the Space's API, or nothing when the path is not this message's
// own preview image path.
std::optional<QUrl> linkPreviewThumbnailURL(const QUrl& spaceURL, const QString& messageID,
                                            const std::optional<QString>& thumbnailPath);

// Milliseconds to wait after a reply that is still pending: the Space's hint (at least 500, at
// most a minute) or 3000, doubled per attempt.
qint64 pendingPreviewDelay(std::optional<qint64> retryAfterMs, int attempt);
// Milliseconds to wait after a failure worth retrying.
qint64 failedPreviewDelay(int attempt);

using LinkPreviewFetch = std::function<QCoro::Task<MessageLinkPreviewResponse>(CancelToken)>;
using LinkPreviewSink = std::function<void(QList<MessageLinkPreview>)>;

// Asks for a message's previews and asks again while the Space is still making them: at most
// four requests, waits on the given clock. Each reply's visible previews go to show; nothing is
// shown after the token is cancelled. Returns when polling ends; never throws.
QCoro::Task<void> pollLinkPreviews(Message message, LinkPreviewFetch fetch, Clock* clock, CancelToken cancel,
                                   LinkPreviewSink show);
// The fetch of the active client: GET "/messages/{id}/link-previews".
LinkPreviewFetch clientLinkPreviewFetch(PallixClient* client, QString messageID);

} // namespace pallix
