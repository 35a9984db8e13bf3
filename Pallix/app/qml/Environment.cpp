/*
 * Gives QML and C++ one shared environment per running app, and manages windows opened by
 * identifier. QML arrives through create(), which also remembers the engine that openWindow()
 * later needs to build a window. The window table holds guarded pointers, so a destroyed window
 * reads as null and can be made anew.
 */
#include "Environment.h"

#include "app/AppLog.h"
#include "push/PushService.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace pallix {

Environment::Environment(PallixApp& app, QObject* parent)
    : AppShell(parent)
    , m_app(app)
    , m_root(new RootModel(app, this)) {
    connect(m_root, &RootModel::contentChanged, this, &AppShell::contentChanged);
}

Environment* Environment::instance() {
    static QPointer<Environment> environment;
    PallixApp* app = PallixApp::instance();
    if (!app) {
        return nullptr;
    }
    // The pointer clears itself when the old app takes its environment along; the second test
    // covers a different app taking over.
    if (!environment || &environment->m_app != app) {
        // Lives as long as the app it serves.
        environment = new Environment(*app, app);
    }
    return environment;
}

Environment* Environment::create(QQmlEngine* qml, QJSEngine* js) {
    Q_UNUSED(qml);
    Q_UNUSED(js);
    Environment* environment = instance();
    // Otherwise the engine would own the singleton and delete it on its own shutdown, though C++
    // still uses it.
    QQmlEngine::setObjectOwnership(environment, QQmlEngine::CppOwnership);
    if (environment && !environment->m_engine) {
        environment->m_engine = qml;
    }
    return environment;
}

void Environment::openWindow(const QString& identifier) {
    if (QQuickWindow* existing = m_windows.value(identifier)) {
        existing->show();
        existing->raise();
        existing->requestActivate();
        return;
    }
    // Only the call window can be built here, and only after QML has asked for the singleton;
    // other requests do nothing.
    if (identifier != callWindowIdentifier || !m_engine) {
        return;
    }
    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Pallix/CallWindow.qml")));
    QObject* made = component.create();
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (!window) {
        qCWarning(lcApp, "pallix: the call window could not be made: %s",
                  qPrintable(component.errorString()));
        // The root may be some other kind of object, which must be freed; deleting null is
        // harmless.
        delete made;
        return;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    // Closing the window ends it; the next opening starts afresh.
    connect(window, &QQuickWindow::visibleChanged, this, [window]() {
        if (!window->isVisible()) {
            window->deleteLater();
        }
    });
    m_windows.insert(identifier, window);
    window->show();
    window->requestActivate();
}

QQuickWindow* Environment::openedWindow(const QString& identifier) const {
    return m_windows.value(identifier);
}

void Environment::dismissWindow(const QString& identifier) {
    // Taken out of the table before closing, so a following openWindow() builds a new window
    // instead of reviving this one.
    if (QQuickWindow* window = m_windows.take(identifier)) {
        window->close();
        window->deleteLater();
    }
}

StorePushService* Environment::push() const {
    return &m_app.push();
}

QCoro::Task<void> Environment::loadSignedInSession() {
    return m_app.loadSignedInSession();
}

} // namespace pallix
