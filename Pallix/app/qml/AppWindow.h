#pragma once

// The start of the app's process, shared by the app and the screenshot tool.

#include "app/PallixApp.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>

#include <memory>
#include <optional>

class QCoreApplication;

namespace pallix {

// Names the application for its settings, the desktop and the portals, and routes file dialogs
// through the portal. Runs before the application object exists.
void prepareApplication();

// Loads the main window; null when it could not be made. A window that fails later ends the event
// loop with 1.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, QCoreApplication& app);

// The app's start, in steps that overlap: the content's QML types load on the engine's loader
// thread while the window is made (which loads the graphics driver) and the app's services start;
// then the window gets its content, shown from the window's second frame on. Holds the services,
// the engine and the window, and lets them go in the reverse order: the views use the services.
class AppStart {
public:
    AppStart() = default;
    AppStart(const AppStart&) = delete;
    AppStart& operator=(const AppStart&) = delete;

    // False when the window could not be made. Content that cannot be made ends the event loop
    // with 1.
    bool run();
    PallixApp& app() { return *m_app; }
    QQuickWindow* window() const { return m_window.get(); }

private:
    void showContent();

    std::optional<PallixApp> m_app;
    QQmlApplicationEngine m_engine;
    std::unique_ptr<QQmlComponent> m_content;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace pallix
