#pragma once

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// Qt's own file dialog, used where no desktop portal runs, in the app's look: its path bar is
// drawn white whatever the colours, which leaves light text unreadable in the dark appearance, and
// its filter box is as wide as the dialog allows, which cuts a long filter. The dialog is made when
// it opens; dress() finds it in the window and fixes both.
class FileDialogLook : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    Q_INVOKABLE void dress(QQuickWindow* window) const;
    // The open fallback dialog's frame in the window, or null.
    static QQuickItem* openDialog(QQuickWindow* window);
};

} // namespace pallix
