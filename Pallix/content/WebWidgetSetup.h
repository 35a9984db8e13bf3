#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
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

// What the web engine needs before the application object exists, without loading the engine:
// shared OpenGL contexts, and, only when the process runs as root (where Chromium's own process
// sandbox cannot start), that sandbox turned off. The widget pages keep their frame sandbox either way.
void prepareWebEngineProcess();

// How a program that does not link the engine brings it in: `load` installs the guard (and
// whatever else the engine's side needs before its first profile). It runs once, when the first
// widget page is about to show.
void setWebEngineLoader(std::function<bool()> load);
// True once a guard is installed, loading the engine's side first if need be. A widget page is
// made only after this, so the engine stays out of a process that shows none.
bool prepareWebWidgetGuard();
// A loader for the engine's side built as a module of its own: the first of `paths` that loads
// and gives a guard installs it. The module stays loaded for the rest of the run.
bool loadWebWidgetModule(const QStringList& paths);
// The module's entry: fills in its guard, ready for the first profile.
using WebWidgetModuleEntry = bool (*)(WebProfileGuard* guard);
inline constexpr char webWidgetModuleEntry[] = "pallixWebWidgetGuard";

} // namespace pallix
