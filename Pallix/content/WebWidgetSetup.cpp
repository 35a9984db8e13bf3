#include "content/WebWidgetSetup.h"

namespace pallix {

namespace {

WebProfileGuard& installedGuard() {
    static WebProfileGuard guard;
    return guard;
}

} // namespace

void setWebProfileGuard(WebProfileGuard guard) {
    installedGuard() = std::move(guard);
}

bool guardWebProfile(QObject* profile) {
    const WebProfileGuard& guard = installedGuard();
    return profile && guard.protect && guard.protect(profile);
}

QUrl publishWidgetPage(QObject* profile, const QString& html) {
    const WebProfileGuard& guard = installedGuard();
    return profile && guard.publish ? guard.publish(profile, html) : QUrl();
}

} // namespace pallix
