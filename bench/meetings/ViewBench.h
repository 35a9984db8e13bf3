#pragma once

// What the benchmarks of the meeting views share: an offscreen start, and one
// view of the app's QML module in a window of the app's size over the calls of
// the test Space.

#include <QByteArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <cstdio>
#include <memory>

namespace mediabench {

// Offscreen, unless the caller named a platform. Before the application exists.
inline void useOffscreenUnlessNamed() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

struct BenchView {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;

    // The view of that QML with those properties, shown at 1100 x 720; item stays
    // null, and the reason is printed under the bench's name, when it could not
    // be made.
    BenchView(const char* bench, const QByteArray& qml, const QVariantMap& properties) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        item.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!item) {
            std::fprintf(stderr, "%s: %s\n", bench, qPrintable(component.errorString()));
            return;
        }
        window.resize(1100, 720);
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(1100, 720));
        window.show();
    }
    ~BenchView() { item.reset(); }
};

} // namespace mediabench
