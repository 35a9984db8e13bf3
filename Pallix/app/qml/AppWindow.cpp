#include "AppWindow.h"

#include "accounts/Keychain.h"
#include "app/AppLog.h"
#include "app/DesktopDialogs.h"
#include "app/GlyphOutlines.h"
#include "common/DateFormats.h"
#include "support/Memory.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>
#include <QTimer>

namespace pallix {

void prepareApplication() {
    limitAllocatorPools();
    QGuiApplication::setOrganizationName(QStringLiteral("pallix"));
    QGuiApplication::setApplicationName(QStringLiteral("Pallix"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pallix.ferno.app.Pallix"));
    useDesktopPortalDialogs();
    // QML functions are compiled to machine code once they have run this often, not after three
    // runs: most bindings run a few times as views are made, and compiling each of them (and
    // write-protecting its code) cost the start more than it saved. A value set outside wins.
    if (!qEnvironmentVariableIsSet("QV4_JIT_CALL_THRESHOLD")) {
        qputenv("QV4_JIT_CALL_THRESHOLD", "100");
    }
    loadGlyphOutlinesUnhinted();
}

namespace {

// How long the start's reads may take the keychain's values read ahead.
constexpr int readAheadLifetimeMs = 30'000;

const char* const mainWindowURL = "qrc:/qt/qml/Pallix/Main.qml";
const char* const contentURL = "qrc:/qt/qml/Pallix/RootView.qml";
const QByteArray contentModules = QByteArrayLiteral("import QtQuick.Layouts\n"
                                                    "import QtQuick.Shapes\n"
                                                    "import QtQuick.Controls.Basic.impl\n"
                                                    "import QtQml\n"
                                                    "QtObject {}\n");

// Where the views' modules keep their qmldir files. The engine of Qt 6.4 does not look there by
// itself; without it the views' module finds its own files by their folder but not the controls'
// module it imports.
const char* const moduleImportPath = "qrc:/qt/qml";

} // namespace

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, QCoreApplication& app) {
    engine.addImportPath(QString::fromLatin1(moduleImportPath));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, []() { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QString::fromLatin1(mainWindowURL)));
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

bool AppStart::run() {
    // The app's services read the keychain as they are made (the accounts, the session's tokens,
    // the cache's key); it is read whole on a worker meanwhile, for the start only.
    Keychain::readAhead();
    QTimer::singleShot(readAheadLifetimeMs, qApp, [] { Keychain::endReadAhead(); });
    // The fonts go in on a worker (reading the system's font list takes a while) while this thread
    // waits for the window's types; the window is made once they are in.
    QThreadPool::globalInstance()->start([] { PallixApp::registerAppFonts(); });
    // The window's own types first (few). The content's other modules are imported here too: a
    // module's first import on the loader thread waits for this thread to set the module up, and
    // this thread is about to be busy making the window.
    m_engine.addImportPath(QString::fromLatin1(moduleImportPath));
    QQmlComponent component(&m_engine, QUrl(QString::fromLatin1(mainWindowURL)));
    QQmlComponent modules(&m_engine);
    modules.setData(contentModules, QUrl());
    // The content's types load on the loader thread from here on (kept loading until the content
    // is made).
    m_content = std::make_unique<QQmlComponent>(&m_engine, QUrl(QString::fromLatin1(contentURL)),
                                                QQmlComponent::Asynchronous);
    PallixApp::registerAppFonts();
    QObject* made = component.createWithInitialProperties({{QStringLiteral("holdsContent"), true}});
    m_window.reset(qobject_cast<QQuickWindow*>(made));
    if (!m_window) {
        delete made;
        for (const QQmlError& error : component.errors()) {
            qCWarning(lcApp).noquote() << error.toString();
        }
        return false;
    }
    // The TLS backend loads on first use: the realtime socket's construction on this thread, right
    // after sign-in, which also makes the default TLS configuration (its ciphers and curves). Both
    // are made on a worker meanwhile.
    QThreadPool::globalInstance()->start([] {
        if (QSslSocket::supportsSsl()) {
            QSslConfiguration::defaultConfiguration();
        }
    });
    // The timeline's first rows format their times on this thread.
    QThreadPool::globalInstance()->start([] { prepareDateFormats(); });
    m_app.emplace();
    // A window's first frame holds this thread until the render thread has drawn it. It is drawn
    // before the window has content, while the content's types still load on the loader thread:
    // made now, the content would first wait here for those types and then hold that frame up.
    // The content comes with the window's second frame.
    auto* first = new QObject(m_window.get());
    QObject::connect(
        m_window.get(), &QQuickWindow::frameSwapped, first,
        [this, first] {
            delete first;
            showContent();
        },
        Qt::QueuedConnection);
    return true;
}

void AppStart::showContent() {
    // The window's loader takes the content's types; it waits for them if they are still loading.
    m_window->setProperty("holdsContent", false);
    m_content.reset();
    const QObject* loader = m_window->findChild<QObject*>(QStringLiteral("windowContent"));
    constexpr int loaderReady = 1;
    if (!loader || loader->property("status").toInt() != loaderReady) {
        qCWarning(lcApp, "The window's content could not be made.");
        QCoreApplication::exit(1);
    }
}

} // namespace pallix
