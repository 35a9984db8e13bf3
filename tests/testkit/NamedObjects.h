#pragma once

// Finding an object of a real window by its name, for the view tests and the screenshot tool.
// Header only, so that the tool needs none of the test kit's libraries.

#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QString>

namespace testkit {

// The first object of that name under the window, through both the object tree and the item tree:
// popups hang in the one, loaded views and list rows in the other.
inline QObject* findNamed(QQuickWindow* window, const QString& name) {
    QList<QObject*> pending{window->contentItem()};
    QSet<QObject*> seen;
    while (!pending.isEmpty()) {
        QObject* object = pending.takeFirst();
        if (!object || seen.contains(object)) {
            continue;
        }
        seen.insert(object);
        if (object->objectName() == name) {
            return object;
        }
        pending.append(object->children());
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            for (QQuickItem* child : item->childItems()) {
                pending.append(child);
            }
        }
    }
    return nullptr;
}

} // namespace testkit
