/*
 * Finds items by walking the item tree depth first, parents before children, and drives them with
 * Qt Test's key and mouse events. Waiting for an item repeats the search while events are
 * processed; a click waits for the layout first and then aims at the item's centre in scene
 * coordinates.
 */
#include "ViewDriver.h"

#include "TestKit.h"

#include <QtQuickTest>
#include <QtTest>

namespace testkit {

namespace {

// With shownOnly a hidden item ends the search of its whole subtree, not only of itself.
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

QList<QQuickItem*> itemsWhere(QQuickItem* root, const std::function<bool(QQuickItem*)>& pred) {
    QList<QQuickItem*> found;
    if (!root) {
        return found;
    }
    if (pred(root)) {
        found.append(root);
    }
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        found.append(itemsWhere(child, pred));
    }
    return found;
}

QList<QQuickItem*> findItems(QQuickItem* root, const QString& name) {
    return itemsWhere(root,
                      [&](QQuickItem* item) { return item->isVisible() && item->objectName() == name; });
}

QQuickItem* waitForItem(QQuickWindow* window, const QString& name, int limitMs) {
    QQuickItem* item = nullptr;
    // Each check overwrites item, so the result is what the last search found, null included.
    waitUntil([&] { return (item = findItem(window->contentItem(), name)) != nullptr; }, limitMs);
    return item;
}

void typeInto(QQuickWindow* window, QQuickItem* field, const QString& text) {
    field->forceActiveFocus();
    for (const QChar c : text) {
        // One key click for each character, which limits the text to Latin-1.
        QTest::keyClick(window, c.toLatin1());
    }
}

QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void click(QQuickWindow* window, QQuickItem* item) {
    // A null item fails the test and returns from here, not from the caller.
    QVERIFY(item);
    // Where the item stands once the window has laid out what changed: a section that has just
    // shown, or a sheet that has just grown, still has the place it had before.
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(item));
}

} // namespace testkit
