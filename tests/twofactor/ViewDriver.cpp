#include "ViewDriver.h"

#include "TestKit.h"

#include <QtQuickTest>
#include <QtTest>

namespace twofactortest {

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root || !root->isVisible()) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

QQuickItem* waitForItem(QQuickWindow* window, const QString& name, int limitMs) {
    QQuickItem* item = nullptr;
    testkit::waitUntil([&] { return (item = findItem(window->contentItem(), name)) != nullptr; }, limitMs);
    return item;
}

void typeInto(QQuickWindow* window, QQuickItem* field, const QString& text) {
    field->forceActiveFocus();
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

void click(QQuickWindow* window, QQuickItem* item) {
    // Where the item stands once the window has laid out what changed: a section that has just
    // shown still has the place it had while hidden.
    QQuickTest::qWaitForPolish(window);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace twofactortest
