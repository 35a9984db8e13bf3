#include "content/WebWidgetSetup.h"

#include "content/ContentLog.h"

#include <QCoreApplication>
#include <QLibrary>

#include <unistd.h>

namespace pallix {

namespace {

WebProfileGuard& installedGuard() {
    static WebProfileGuard guard;
    return guard;
}

struct EngineLoader {
    std::function<bool()> load;
    bool tried = false;
};

EngineLoader& engineLoader() {
    static EngineLoader loader;
    return loader;
}

} // namespace

void setWebProfileGuard(WebProfileGuard guard) {
    installedGuard() = std::move(guard);
}

bool guardWebProfile(QObject* profile) {
    const WebProfileGuard& guard = installedGuard();
    return profile && guard.protect && guard.protect(profile);
}

QUrl publishWidgetPage(QObject* profile, const QString& html) {
    const WebProfileGuard& guard = installedGuard();
    return profile && guard.publish ? guard.publish(profile, html) : QUrl();
}

void prepareWebEngineProcess() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // The engine serves only widget pages. Should a peer connection still be made, it may not send
    // UDP of its own (STUN, TURN over UDP) to any address.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray policy = QByteArrayLiteral("--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
    if (!flags.contains(policy)) {
        flags = flags.isEmpty() ? policy : flags + ' ' + policy;
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

void setWebEngineLoader(std::function<bool()> load) {
    engineLoader() = EngineLoader{std::move(load), false};
}

bool prepareWebWidgetGuard() {
    EngineLoader& loader = engineLoader();
    if (!installedGuard().protect && loader.load && !loader.tried) {
        // A module that failed once fails again: it is not looked for on every widget.
        loader.tried = true;
        loader.load();
    }
    return bool(installedGuard().protect);
}

bool loadWebWidgetModule(const QStringList& paths) {
    for (const QString& path : paths) {
        QLibrary module(path);
        // Its guard's code stays in use until the process ends.
        module.setLoadHints(QLibrary::PreventUnloadHint);
        const auto entry = reinterpret_cast<WebWidgetModuleEntry>(module.resolve(webWidgetModuleEntry));
        if (!entry) {
            continue;
        }
        WebProfileGuard guard;
        if (entry(&guard) && guard.protect && guard.publish) {
            setWebProfileGuard(std::move(guard));
            return true;
        }
    }
    qCWarning(lcContent, "web widgets: the web engine's module could not be loaded");
    return false;
}

} // namespace pallix
