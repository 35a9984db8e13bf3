#include "Environment.h"

#include <QPointer>
#include <QQmlEngine>

namespace pallix {

Environment::Environment(PallixApp& app, QObject* parent) : QObject(parent), m_app(app), m_root(new RootModel(app, this)) {}

Environment* Environment::instance() {
    static QPointer<Environment> environment;
    PallixApp* app = PallixApp::instance();
    if (!app) {
        return nullptr;
    }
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
    QQmlEngine::setObjectOwnership(environment, QQmlEngine::CppOwnership);
    return environment;
}

} // namespace pallix
