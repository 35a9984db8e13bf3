// The web engine stays out of the app until a widget page is about to show: the program does not
// link it, and the widget guard brings it in from its module the first time it is asked for; the
// page then shows as it does with the engine linked.

#include "TestKit.h"
#include "WidgetPageWindow.h"

#include "content/ContentRules.h"
#include "content/WebWidgetSetup.h"

#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(PallixPlugin)

using namespace pallix;

namespace {

bool engineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

} // namespace

class WebEngineLoadTest : public QObject {
    Q_OBJECT
private slots:
    void theProgramDoesNotLinkTheEngine() {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {QStringLiteral(PALLIX_PROGRAM)});
        QVERIFY(ldd.waitForFinished(30'000));
        const QByteArray libraries = ldd.readAllStandardOutput();
        QVERIFY(libraries.contains("libQt6Quick"));
        QVERIFY2(!libraries.contains("WebEngine"), libraries.constData());
    }

    // A module that is not there leaves pages unguarded (so none is made) and is looked for once.
    void aMissingModuleLeavesPagesUnmade() {
        int tries = 0;
        setWebEngineLoader([&tries] {
            ++tries;
            return loadWebWidgetModule({QStringLiteral("/nonexistent/pallix-webengine.so")});
        });
        QVERIFY(!prepareWebWidgetGuard());
        QVERIFY(!prepareWebWidgetGuard());
        QCOMPARE(tries, 1);
        QVERIFY(!engineMapped());
    }

    void theFirstPageBringsTheEngine() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs the test session's display");
        }
        int tries = 0;
        setWebEngineLoader([&tries] {
            ++tries;
            return loadWebWidgetModule({QStringLiteral("/nonexistent/pallix-webengine.so"),
                                        QStringLiteral(PALLIX_WEBENGINE_MODULE)});
        });
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QVERIFY(!engineMapped());
        // The page is made only once the guard is there, as the app makes it.
        auto page = std::make_unique<contenttest::WidgetPageWindow>(engine, true);
        QVERIFY2(page->window(), qPrintable(page->errorString()));
        QVERIFY(engineMapped());
        QCOMPARE(tries, 1);
        QVERIFY(page->content());
        QVERIFY(page->content()->property("guarded").toBool());
        const QString html = QStringLiteral("<p>fine</p>");
        page->setPage(html);
        QVERIFY(page->view());
        QVERIFY(page->waitLoaded());
        // The page came from the guard's own scheme, registered before the engine's first profile.
        QCOMPARE(page->view()->property("url").toUrl().scheme(), QStringLiteral("pallix-widget"));
        QCOMPARE(page->evaluate(QStringLiteral("document.querySelector('iframe').getAttribute('srcdoc')"))
                     .toString(),
                 html);
        QVERIFY(prepareWebWidgetGuard());
        QCOMPARE(tries, 1);
        page.reset();
    }
};

int main(int argc, char** argv) {
    prepareWebEngineProcess();
    QGuiApplication app(argc, argv);
    WebEngineLoadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webengineload.moc"
