#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "app/SceneActivity.h"
#include "app/SingleInstance.h"
#include "app/qml/AppWindow.h"
#include "app/qml/Environment.h"
#include "app/qml/StartMarks.h"
#include "content/WebWidgetSetup.h"
#include "controls/qml/Theme.h"
#include "support/Async.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>

using namespace pallix;

int main(int argc, char** argv) {
    prepareApplication();
    prepareWebEngineProcess();
    QGuiApplication app(argc, argv);

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Pallix"));
    options.addHelpOption();
    options.addPositionalArgument(QStringLiteral("links"), QStringLiteral("pallix: links to open"),
                                  QStringLiteral("[links...]"));
    const QCommandLineOption appearanceOption(
        QStringLiteral("appearance"), QStringLiteral("Appearance for this run: system, light or dark."),
        QStringLiteral("value"));
    options.addOption(appearanceOption);
    options.process(app);
    const QStringList links = options.positionalArguments();

    // One Pallix per session: a second start hands its links to the first and leaves.
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::secondary) {
        return instance.forward(links) ? 0 : 1;
    }

    // The web engine comes with the first widget page: most runs show none.
    setWebEngineLoader([] {
        const QString dir = QCoreApplication::applicationDirPath();
        return loadWebWidgetModule({dir + QStringLiteral("/pallix-webengine.so"),
                                    dir + QStringLiteral("/../lib/pallix/pallix-webengine.so")});
    });
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    if (options.isSet(appearanceOption)) {
        Theme::instance()->useAppearanceForThisRun(options.value(appearanceOption));
    }
    AppStart start;
    if (!start.run()) {
        return 1;
    }
    QQuickWindow* window = start.window();
    PallixApp& pallix = start.app();
    installStartMarks(window, &pallix.store());

    Environment* environment = Environment::instance();
    RootModel* root = environment ? environment->root() : nullptr;

    // Scene activity drives realtime: active while the app is in front, background while no
    // window is visible and unminimised.
    if (root) {
        linkSceneActivity(app, *window, *root);
        QObject::connect(&instance, &SingleInstance::linksReceived, root,
                         [root](const QStringList& received) {
                             for (const QString& link : received) {
                                 root->openURL(link);
                             }
                         });
        QObject::connect(&pallix.push(), &PushService::activationRequested, window, [window]() {
            window->show();
            window->raise();
            window->requestActivate();
        });
        QObject::connect(&instance, &SingleInstance::activationRequested, window, [window]() {
            window->show();
            window->raise();
            window->requestActivate();
        });
        for (const QString& link : links) {
            root->openURL(link);
        }
    }

    detach(pallix.startupTask(), "start-up");
    return app.exec();
}
