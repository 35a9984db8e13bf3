/*
 * Folds the application's state and the window's visibility into one phase for the root model.
 * Each signal handler takes the half its own signal does not carry from the live object and lets
 * scenePhase combine the two.
 */
#include "app/SceneActivity.h"

#include <QGuiApplication>

namespace pallix {

RootModel::Phase scenePhase(Qt::ApplicationState state, QWindow::Visibility visibility) {
    // Visibility is tested first, so a minimised window gives background even while the
    // application state is active.
    if (visibility == QWindow::Hidden || visibility == QWindow::Minimized) {
        return RootModel::Phase::background;
    }
    return state == Qt::ApplicationActive ? RootModel::Phase::active : RootModel::Phase::inactive;
}

void linkSceneActivity(QGuiApplication& app, QWindow& window, RootModel& root) {
    // The handler reads window by reference on each state change, so window must outlive this
    // connection, which ends with root, its context object.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &root,
                     [&root, &window](Qt::ApplicationState state) {
                         root.scenePhaseChanged(scenePhase(state, window.visibility()));
                     });
    QObject::connect(&window, &QWindow::visibilityChanged, &root,
                     [&root, &app](QWindow::Visibility visibility) {
                         const RootModel::Phase phase = scenePhase(app.applicationState(), visibility);
                         // Coming back from hidden or minimised is reported by the application state.
                         if (phase == RootModel::Phase::background) {
                             root.scenePhaseChanged(phase);
                         }
                     });
    // Both signals report changes only, so the starting phase has to be sent by hand.
    root.scenePhaseChanged(scenePhase(app.applicationState(), window.visibility()));
}

} // namespace pallix
