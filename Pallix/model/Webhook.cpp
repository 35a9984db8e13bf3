/*
 * Decodes webhook replies and words a webhook's usage, state and rate for display. The webhook's
 * field table also drives its equality and hash. Relative times are phrased by a function that the
 * caller passes in, so no timestamp is parsed here.
 */
#include "model/Webhook.h"

namespace pallix {

namespace {

// The time of last use is part of the table, so a webhook used since an earlier copy was taken no
// longer equals that copy.
constexpr auto kWebhookFields = std::tuple{
    json::field("id", &IncomingWebhook::id),
    json::field("room_id", &IncomingWebhook::room_id),
    json::field("name", &IncomingWebhook::name),
    json::field("secret_prefix", &IncomingWebhook::secret_prefix),
    json::field("bot_user_id", &IncomingWebhook::bot_user_id),
    json::field("enabled", &IncomingWebhook::enabled),
    json::field("rate_limit_per_minute", &IncomingWebhook::rate_limit_per_minute),
    json::field("last_used_at", &IncomingWebhook::last_used_at),
    json::field("created_at", &IncomingWebhook::created_at),
};

constexpr auto kWebhooksResponseFields = std::tuple{json::field("webhooks", &WebhooksResponse::webhooks)};

// Serves decoding only; no equality or hash is built on the secret.
constexpr auto kSecretFields = std::tuple{
    json::field("webhook", &WebhookSecretResponse::webhook),
    json::field("secret", &WebhookSecretResponse::secret),
    json::field("url", &WebhookSecretResponse::url),
};

} // namespace

template <> IncomingWebhook fromJson<IncomingWebhook>(const Json& value) {
    return json::decodeRecord<IncomingWebhook>(value, kWebhookFields);
}
template <> WebhooksResponse fromJson<WebhooksResponse>(const Json& value) {
    return json::decodeRecord<WebhooksResponse>(value, kWebhooksResponseFields);
}
template <> WebhookSecretResponse fromJson<WebhookSecretResponse>(const Json& value) {
    return json::decodeRecord<WebhookSecretResponse>(value, kSecretFields);
}

bool operator==(const IncomingWebhook& a, const IncomingWebhook& b) {
    return json::equalRecords(a, b, kWebhookFields);
}
size_t qHash(const IncomingWebhook& webhook, size_t seed) {
    return json::hashRecord(webhook, seed, kWebhookFields);
}

QString webhookUsageText(const IncomingWebhook& webhook,
                         const std::function<std::optional<QString>(const QString&)>& formatRelativeTime) {
    if (!webhook.last_used_at) {
        return QStringLiteral("Never used");
    }
    // A webhook without a last use has returned already, so the function is called only with a
    // timestamp. It must not be empty, as calling an empty std::function throws.
    const std::optional<QString> relative = formatRelativeTime(*webhook.last_used_at);
    // A time that cannot be read still shows that the webhook was used, so the text must not fall
    // back to "Never used".
    if (!relative) {
        return QStringLiteral("Used");
    }
    return QStringLiteral("Last used ") + *relative;
}

QString webhookStateText(const IncomingWebhook& webhook) {
    return webhook.enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
}

QString webhookRateText(const IncomingWebhook& webhook) {
    // The number is written without group separators: 1000 gives "1000 per minute", and 0 gives "0
    // per minute".
    return QString::number(webhook.rate_limit_per_minute) + QStringLiteral(" per minute");
}

} // namespace pallix
