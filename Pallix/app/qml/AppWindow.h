#pragma once

// The start of the app's process, shared by the app and the screenshot tool.

#include <QPointer>

#include <memory>

class QCoreApplication;
class QQmlApplicationEngine;
class QQmlComponent;
class QQuickWindow;

namespace pallix {

// Names the application for its settings, the desktop and the portals, and routes file dialogs
// through the portal. Runs before the application object exists.
void prepareApplication();

// Loads the main window; null when it could not be made. A window that fails later ends the event
// loop with 1.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, QCoreApplication& app);

// The same in steps, so that the slow ones overlap: the content's QML types load on the engine's
// loader thread from the start, while the window is made (its graphics driver loaded) and the
// caller starts the app's services; then the window gets its content. Made before the services.
class MainWindowStart {
public:
    explicit MainWindowStart(QQmlApplicationEngine& engine);
    ~MainWindowStart();
    MainWindowStart(const MainWindowStart&) = delete;
    MainWindowStart& operator=(const MainWindowStart&) = delete;

    // The window without its content, owned here; null when it could not be made.
    QQuickWindow* makeWindow();
    // Its content, made at once (after waiting for what still loads); false when it could not be made.
    bool fill();

private:
    QQmlApplicationEngine& m_engine;
    QPointer<QQmlComponent> m_content;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace pallix
