#include "ViewDriver.h"

#include "TestKit.h"

#include <QtQuickTest>
#include <QtTest>

namespace testkit {

namespace {

QQuickItem* findIn(QQuickItem* root, const QString& name, bool shownOnly) {
    if (!root || (shownOnly && !root->isVisible())) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findIn(child, name, shownOnly)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    return findIn(root, name, true);
}

QQuickItem* findAnyItem(QQuickItem* root, const QString& name) {
    return findIn(root, name, false);
}

QQuickItem* waitForItem(QQuickWindow* window, const QString& name, int limitMs) {
    QQuickItem* item = nullptr;
    waitUntil([&] { return (item = findItem(window->contentItem(), name)) != nullptr; }, limitMs);
    return item;
}

void typeInto(QQuickWindow* window, QQuickItem* field, const QString& text) {
    field->forceActiveFocus();
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

void click(QQuickWindow* window, QQuickItem* item) {
    QVERIFY(item);
    // Where the item stands once the window has laid out what changed: a section that has just
    // shown, or a sheet that has just grown, still has the place it had before.
    QVERIFY(QQuickTest::qWaitForPolish(window));
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace testkit
