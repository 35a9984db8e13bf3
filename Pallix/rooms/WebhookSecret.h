#pragma once

#include <QString>

namespace pallix {

// One word for a POSIX shell, whatever the text holds: single quotes around it, and each single
// quote inside written as '\'' so the word cannot end early.
QString shellQuote(const QString& text);

// The test command shown next to a webhook's secret address: a JSON post to that address. The
// address comes from the Space, so it is quoted rather than trusted to hold no quote.
QString webhookCurlCommand(const QString& url);

} // namespace pallix
