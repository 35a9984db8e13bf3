#include "accounts/AccountStore.h"
#include "app/AccountActions.h"
#include "app/DesktopDialogs.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "app/SceneActivity.h"
#include "app/SingleInstance.h"
#include "app/qml/Environment.h"
#include "app/qml/Theme.h"
#include "support/Async.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

using namespace pallix;

namespace {

QQuickWindow* mainWindow(QQmlApplicationEngine& engine) {
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

// Opens the pre-join panel of a new meeting in the demo room, as the room header's button does.
QCoro::Task<void> showPreJoin(PallixApp& app) {
    for (int attempt = 0; attempt < 200 && app.store().selectedRoomID() != QStringLiteral("r-engineering");
         ++attempt) {
        co_await sleepFor(Clock::system(), 50);
    }
    co_await sleepFor(Clock::system(), 500);
    CallManager::Pending pending{QStringLiteral("Video meeting"), QStringLiteral("video"),
                                 QStringLiteral("r-engineering"), std::nullopt};
    QCoro::Task<void> preparing = app.callManager().prepareJoin(pending, true);
    co_await std::move(preparing);
}

// Signs in with the demo account of the local test Space and opens its engineering channel
// (code blocks and tables); with a thread, opens one of its threads at a reply; with no room,
// stays on the Space's home.
QCoro::Task<void> showDemoRoom(PallixApp& app, bool thread, bool room = true,
                               QString roomID = QStringLiteral("r-engineering")) {
    const QString server = qEnvironmentVariable("PALLIX_DEMO_SERVER");
    const QString login = qEnvironmentVariable("PALLIX_DEMO_LOGIN");
    const QString password = qEnvironmentVariable("PALLIX_DEMO_PASSWORD");
    qunsetenv("PALLIX_DEMO_PASSWORD");
    if (server.isEmpty() || login.isEmpty() || password.isEmpty()) {
        std::fprintf(stderr, "pallix: the demo Space and login are not set\n");
        co_return;
    }
    QCoro::Task<void> restoring = app.accounts().ensureRestored();
    co_await std::move(restoring);
    QCoro::Task<void> signingIn = app.accountActions().signIn(server, login, password);
    co_await std::move(signingIn);
    if (!app.accounts().account()) {
        std::fprintf(stderr, "pallix: the demo sign-in failed\n");
        co_return;
    }
    // The sign-in may have started a bootstrap of its own; whichever runs, wait for the rooms.
    for (int attempt = 0; attempt < 100 && app.store().rooms().isEmpty(); ++attempt) {
        if (!app.store().isBootstrapping()) {
            QCoro::Task<void> loading = app.store().bootstrap();
            co_await std::move(loading);
        } else {
            co_await sleepFor(Clock::system(), 50);
        }
    }
    if (!room) {
        co_return;
    }
    if (thread) {
        QCoro::Task<void> opening =
            app.store().openLinkedMessage(roomID, QStringLiteral("r-engineering-m049"));
        co_await std::move(opening);
    } else {
        app.store().selectRoom(roomID);
    }
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication::setOrganizationName(QStringLiteral("pallix"));
    QGuiApplication::setApplicationName(QStringLiteral("Pallix"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pallix.ferno.app.Pallix"));
    useDesktopPortalDialogs();
    QGuiApplication app(argc, argv);

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Pallix"));
    options.addHelpOption();
    options.addPositionalArgument(QStringLiteral("links"), QStringLiteral("pallix: links to open"),
                                  QStringLiteral("[links...]"));
    const QCommandLineOption screenOption(
        QStringLiteral("screen"),
        QStringLiteral("Screen to show: splash, signin, mfa, register, register-details, room, thread, "
                       "composer-blocks, context-menu, delete-dialog, reaction-picker, code-overflow, "
                       "home, rooms, dms, ring-card, prejoin, call-bar, call-log."),
        QStringLiteral("name"));
    const QCommandLineOption appearanceOption(
        QStringLiteral("appearance"), QStringLiteral("Appearance for this run: system, light or dark."),
        QStringLiteral("value"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Render the window to this PNG file and quit."),
                                              QStringLiteral("file"));
    options.addOptions({screenOption, appearanceOption, screenshotOption});
    options.process(app);
    const QStringList links = options.positionalArguments();
    const QString screen = options.value(screenOption);
    const QString screenshot = options.value(screenshotOption);

    // One Pallix per session: a second start hands its links to the first and leaves.
    SingleInstance instance;
    if (screenshot.isEmpty() && instance.claim() == SingleInstance::Role::secondary) {
        return instance.forward(links) ? 0 : 1;
    }

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    PallixApp pallix;
    if (options.isSet(appearanceOption)) {
        Theme::instance()->useAppearanceForThisRun(options.value(appearanceOption));
    }
    Environment::setRequestedScreen(screen);

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, []() { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Pallix/Main.qml")));
    QQuickWindow* window = mainWindow(engine);
    if (!window) {
        return 1;
    }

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

    if (screen != QLatin1String("splash")) {
        detach(pallix.startupTask(), "start-up");
    }
    if (screen == QLatin1String("mfa")) {
        // Shows the code step as a Space asking for a second factor would.
        QTimer::singleShot(800, &pallix, [&pallix]() {
            PendingMfa pending;
            pending.serverURL = qEnvironmentVariable("PALLIX_DEMO_SERVER");
            pending.token = QStringLiteral("preview");
            pallix.accounts().setPendingMfa(pending);
        });
    }

    // The signed-in screens of a screenshot run sign in with the demo account themselves; the
    // password comes from the environment only. The staged screens then open their menu, dialog or
    // picker over the room once its rows are laid out.
    const bool stagedScreen =
        screen == QLatin1String("context-menu") || screen == QLatin1String("delete-dialog") ||
        screen == QLatin1String("reaction-picker") || screen == QLatin1String("code-overflow");
    const bool homeScreen =
        screen == QLatin1String("home") || screen == QLatin1String("rooms") || screen == QLatin1String("dms");
    const bool meetingScreen = screen == QLatin1String("ring-card") || screen == QLatin1String("prejoin") ||
                               screen == QLatin1String("call-bar") || screen == QLatin1String("call-log");
    const bool signedInScreen = screen == QLatin1String("room") || screen == QLatin1String("thread") ||
                                screen == QLatin1String("composer-blocks") || stagedScreen || homeScreen ||
                                meetingScreen;
    if (signedInScreen) {
        // The meeting records and the running meeting of the demo are in the design room.
        const bool designRoom = screen == QLatin1String("call-bar") || screen == QLatin1String("call-log");
        detach(showDemoRoom(pallix, screen == QLatin1String("thread"), !homeScreen,
                            designRoom ? QStringLiteral("r-design") : QStringLiteral("r-engineering")),
               "demo room");
    }
    if (screen == QLatin1String("prejoin")) {
        detach(showPreJoin(pallix), "demo pre-join");
    }

    if (!screenshot.isEmpty()) {
        const int delayMs = homeScreen                             ? 8000
                            : screen == QLatin1String("ring-card") ? 15000
                            : stagedScreen || meetingScreen        ? 6500
                            : signedInScreen                       ? 5000
                                                                   : 2500;
        QTimer::singleShot(delayMs, window, [window, screenshot]() {
            const QImage image = window->grabWindow();
            if (image.isNull() || !image.save(screenshot)) {
                std::fprintf(stderr, "pallix: could not write %s\n", qPrintable(screenshot));
                QCoreApplication::exit(1);
                return;
            }
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
