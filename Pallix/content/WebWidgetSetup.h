#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace pallix {

// The web engine's side of web widgets, installed by the programs that show them (only they link
// the engine). `protect` puts a widget's browser profile under the request guard and gives it the
// page server; `publish` hands the profile's server a new page and returns the address to load.
struct WebProfileGuard {
    std::function<bool(QObject* profile)> protect;
    std::function<QUrl(QObject* profile, const QString& html)> publish;
};
void setWebProfileGuard(WebProfileGuard guard);
// False when no guard is installed or it could not take the profile: such a profile loads nothing.
bool guardWebProfile(QObject* profile);
// Empty when the profile is not guarded.
QUrl publishWidgetPage(QObject* profile, const QString& html);

} // namespace pallix
