#pragma once

// The start of the app's process, shared by the app and the screenshot tool.

class QCoreApplication;
class QQmlApplicationEngine;
class QQuickWindow;

namespace pallix {

// Names the application for its settings, the desktop and the portals, and routes file dialogs
// through the portal. Runs before the application object exists.
void prepareApplication();

// Loads the main window; null when it could not be made. A window that fails later ends the event
// loop with 1.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, QCoreApplication& app);

} // namespace pallix
