#pragma once

// Finding and driving items of a real window the way a person would.

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace twofactortest {

// The first visible item of that object name under root.
QQuickItem* findItem(QQuickItem* root, const QString& name);
// Waits until such an item shows; null when it never does within limitMs.
QQuickItem* waitForItem(QQuickWindow* window, const QString& name, int limitMs = 10000);
void typeInto(QQuickWindow* window, QQuickItem* field, const QString& text);
void click(QQuickWindow* window, QQuickItem* item);

} // namespace twofactortest
