/*
 * Builds a curl test command whose address is quoted to stay one shell argument.
 */
#include "rooms/WebhookSecret.h"

namespace pallix {

QString shellQuote(const QString& text) {
    QString quoted = text;
    // The text it's comes out as 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString webhookCurlCommand(const QString& url) {
    return QStringLiteral("curl -X POST ") + shellQuote(url) +
           QStringLiteral(
               " -H 'Content-Type: application/json' -d '{\"text\":\"Build 412 passed\",\"sender\":\"CI\"}'");
}

} // namespace pallix
