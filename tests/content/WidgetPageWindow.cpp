/*
 * Loads the widget content item into a real window and runs scripts in its web view. The QML
 * source is put together in memory, with a Loader whose item is exposed as the window's "content"
 * property, and the web view is reached through that item. Creation errors are kept as text
 * instead of failing. Callers check window() first, then set a page, wait for it to load, and only
 * then evaluate scripts.
 */
#include "WidgetPageWindow.h"

#include "TestKit.h"

#include "content/ContentRules.h"

#include <QJSValue>
#include <QQmlComponent>

namespace contenttest {

namespace {

// With waitForGuard the Loader's active property is bound to WebWidgetGuard.prepare(), so no item
// exists until that yields true; otherwise the Loader is active from the start.
QByteArray harness(bool waitForGuard) {
    return QByteArrayLiteral("import QtQuick\n"
                             "import QtQuick.Window\n"
                             "import Pallix\n"
                             "Window {\n"
                             "    width: 480\n"
                             "    height: 320\n"
                             "    visible: true\n"
                             "    property alias content: loader.item\n"
                             "    Loader {\n"
                             "        id: loader\n"
                             "        anchors.fill: parent\n") +
           (waitForGuard ? "        active: WebWidgetGuard.prepare()\n" : "") +
           "        source: \"qrc:/qt/qml/Pallix/WidgetWebContent.qml\"\n"
           "    }\n"
           "}\n";
}

// Takes the result of a script run in the page: runJavaScript answers through a JS callback.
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

WidgetPageWindow::WidgetPageWindow(QQmlEngine& engine, bool waitForGuard)
    : m_engine(engine) {
    QQmlComponent component(&m_engine);
    component.setData(harness(waitForGuard), QUrl());
    m_window.reset(component.create());
    if (!m_window) {
        m_error = component.errorString();
    }
}

WidgetPageWindow::~WidgetPageWindow() = default;

QObject* WidgetPageWindow::content() const {
    return m_window ? m_window->property("content").value<QObject*>() : nullptr;
}

QObject* WidgetPageWindow::view() const {
    QObject* item = content();
    return item ? item->property("view").value<QObject*>() : nullptr;
}

// Needs a loaded item: content() is null while the window is missing or the Loader is still
// inactive.
void WidgetPageWindow::setPage(const QString& html) {
    content()->setProperty("page", pallix::widgetPage(html));
}

bool WidgetPageWindow::waitLoaded() const {
    return testkit::waitUntil([this] {
        // The view is looked up again on every poll and a null one counts as not loaded, so the
        // wait also covers an item that appears late.
        const QObject* web = view();
        return web && !web->property("loading").toBool() && web->property("loadProgress").toInt() == 100;
    });
}

QVariant WidgetPageWindow::evaluate(const QString& script) const {
    QVariant result;
    bool done = false;
    auto* bridge = new ResultBridge(&result, &done);
    // A QObject with a parent is not deleted by the JavaScript garbage collector, so the bridge
    // lives as long as the engine.
    bridge->setParent(&m_engine);
    // Wraps the bridge in a closure, giving runJavaScript a plain function of one argument that
    // forwards to take().
    const QJSValue take =
        m_engine.evaluate(QStringLiteral("(function (b) { return function (r) { b.take(r); }; })"))
            .call({m_engine.newQObject(bridge)});
    QMetaObject::invokeMethod(view(), "runJavaScript", Q_ARG(QString, script), Q_ARG(QJSValue, take));
    // The answer arrives through the event loop. If the wait ends without one, the returned
    // QVariant is still invalid.
    testkit::waitUntil([&] { return done; });
    return result;
}

} // namespace contenttest

#include "WidgetPageWindow.moc"
