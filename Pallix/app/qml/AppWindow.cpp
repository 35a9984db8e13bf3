#include "AppWindow.h"

#include "app/DesktopDialogs.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace pallix {

void prepareApplication() {
    QGuiApplication::setOrganizationName(QStringLiteral("pallix"));
    QGuiApplication::setApplicationName(QStringLiteral("Pallix"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pallix.ferno.app.Pallix"));
    useDesktopPortalDialogs();
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, QCoreApplication& app) {
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, []() { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Pallix/Main.qml")));
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

} // namespace pallix
