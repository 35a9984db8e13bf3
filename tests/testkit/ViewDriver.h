#pragma once

// Finding and driving items of a real window the way a person would.

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <functional>

namespace testkit {

// The first shown item of that object name under root, through the item tree: list rows and
// repeated items have no QObject parent to find them by.
QQuickItem* findItem(QQuickItem* root, const QString& name);
// The same, shown or not (delegates and popups that are not open included).
QQuickItem* findAnyItem(QQuickItem* root, const QString& name);
// Every item under root (root included) that pred accepts, in tree order, shown or not.
QList<QQuickItem*> itemsWhere(QQuickItem* root, const std::function<bool(QQuickItem*)>& pred);
// Every shown item of that object name under root, in tree order.
QList<QQuickItem*> findItems(QQuickItem* root, const QString& name);
// Waits until such an item shows. Without a limit it waits as long as it takes; with one, null
// when it never shows within limitMs.
QQuickItem* waitForItem(QQuickWindow* window, const QString& name, int limitMs = -1);
void typeInto(QQuickWindow* window, QQuickItem* field, const QString& text);
// The item's centre in the window, where a person would press it.
QPoint centreOf(QQuickItem* item);
// A left click at the item's centre, once the window has laid out what changed.
void click(QQuickWindow* window, QQuickItem* item);

} // namespace testkit
