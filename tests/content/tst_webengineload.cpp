// The web engine stays out of the app until a widget page is about to show: the program does not
// link it, and the widget guard brings it in from its module the first time it is asked for; the
// page then shows as it does with the engine linked.

#include "TestKit.h"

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

// A widget page as the app shows it: made only once the guard is there.
const char* kHarness = R"qml(
import QtQuick
import QtQuick.Window
import Pallix
Window {
    width: 320
    height: 200
    visible: true
    property alias content: loader.item
    Loader {
        id: loader
        anchors.fill: parent
        active: WebWidgetGuard.prepare()
        source: "qrc:/qt/qml/Pallix/WidgetWebContent.qml"
    }
}
)qml";

class ResultBridge : public QObject {
    Q_OBJECT
public:
    ResultBridge(QVariant* out, bool* done)
        : m_out(out)
        , m_done(done) {}
    Q_INVOKABLE void take(const QVariant& value) {
        *m_out = value;
        *m_done = true;
    }

private:
    QVariant* m_out;
    bool* m_done;
};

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
        QQmlComponent component(&engine);
        component.setData(kHarness, QUrl());
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(engineMapped());
        QCOMPARE(tries, 1);
        auto* content = window->property("content").value<QObject*>();
        QVERIFY(content);
        QVERIFY(content->property("guarded").toBool());
        const QString html = QStringLiteral("<p>fine</p>");
        content->setProperty("page", widgetPage(html));
        auto* web = content->property("view").value<QObject*>();
        QVERIFY(web);
        QVERIFY(testkit::waitUntil([web] {
            return !web->property("loading").toBool() && web->property("loadProgress").toInt() == 100;
        }));
        // The page came from the guard's own scheme, registered before the engine's first profile.
        QCOMPARE(web->property("url").toUrl().scheme(), QStringLiteral("pallix-widget"));
        QVariant result;
        bool done = false;
        auto* bridge = new ResultBridge(&result, &done);
        bridge->setParent(&engine);
        QJSValue take =
            engine.evaluate(QStringLiteral("(function (b) { return function (r) { b.take(r); }; })"))
                .call({engine.newQObject(bridge)});
        QMetaObject::invokeMethod(
            web, "runJavaScript",
            Q_ARG(QString, QStringLiteral("document.querySelector('iframe').getAttribute('srcdoc')")),
            Q_ARG(QJSValue, take));
        QVERIFY(testkit::waitUntil([&] { return done; }));
        QCOMPARE(result.toString(), html);
        QVERIFY(prepareWebWidgetGuard());
        QCOMPARE(tries, 1);
        window.reset();
    }
};

int main(int argc, char** argv) {
    prepareWebEngineProcess();
    QGuiApplication app(argc, argv);
    WebEngineLoadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webengineload.moc"
