#pragma once

#include "model/Json.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pallix {

// An incoming webhook through which an outside system posts into a channel.
struct IncomingWebhook {
    QString id;
    QString room_id;
    QString name;
    QString secret_prefix;
    QString bot_user_id;
    bool enabled = false;
    qint64 rate_limit_per_minute = 0;
    std::optional<QString> last_used_at;
    QString created_at;
};

struct WebhooksResponse {
    QList<IncomingWebhook> webhooks;
};

// The one time the full secret and posting address arrive; never written anywhere.
struct WebhookSecretResponse {
    IncomingWebhook webhook;
    QString secret;
    QString url;

    const QString& id() const { return webhook.id; }
};

template <> IncomingWebhook fromJson<IncomingWebhook>(const Json& value);
template <> WebhooksResponse fromJson<WebhooksResponse>(const Json& value);
template <> WebhookSecretResponse fromJson<WebhookSecretResponse>(const Json& value);

bool operator==(const IncomingWebhook& a, const IncomingWebhook& b);
size_t qHash(const IncomingWebhook& webhook, size_t seed = 0);

// "Never used", "Last used <relative time>", or "Used" when the timestamp does not read.
// formatRelativeTime gives the relative phrase of a server timestamp, or nothing when it does not parse.
QString webhookUsageText(const IncomingWebhook& webhook,
                         const std::function<std::optional<QString>(const QString&)>& formatRelativeTime);
// "Enabled" or "Disabled".
QString webhookStateText(const IncomingWebhook& webhook);
// The limit followed by " per minute".
QString webhookRateText(const IncomingWebhook& webhook);

} // namespace pallix
