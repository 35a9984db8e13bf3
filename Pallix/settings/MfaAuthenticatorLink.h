#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pallix {

// The authenticator address of a two-factor setup: offered only as an "otpauth" URL, and opened only
// when the desktop has an application for that scheme. Nothing here logs the address, which holds
// the setup key.
class MfaAuthenticatorLink {
public:
    // The address when the Space's text parses as an otpauth URL (scheme compared in lower case);
    // none for anything else, an http page or a local file among them.
    static std::optional<QUrl> parse(const QString& text);

    // Whether an application is registered for links of the scheme (asks gio; false when it
    // cannot be asked).
    static QCoro::Task<bool> hasHandler(QString scheme);
    // Opens the address with the desktop's application for it; false when that failed.
    static bool open(const QUrl& url);

    // Tests decide what the desktop has.
    using Lookup = std::function<bool(const QString& scheme)>;
    static void setLookupForTesting(Lookup lookup);
};

} // namespace pallix
