#pragma once

#include "app/RootModel.h"

#include <QWindow>

class QGuiApplication;

namespace pallix {

// The root view's scene phase for the application's state and the main window's visibility:
// active while the app is in front, background while the window is hidden or minimised,
// inactive otherwise.
RootModel::Phase scenePhase(Qt::ApplicationState state, QWindow::Visibility visibility);

// Keeps the root view's scene phase (and so realtime) following the app and its main window.
void linkSceneActivity(QGuiApplication& app, QWindow& window, RootModel& root);

} // namespace pallix
