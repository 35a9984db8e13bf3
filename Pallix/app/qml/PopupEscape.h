#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// Escape closes the topmost popup of a window (a sheet, a menu, a picker) when that popup closes on
// Escape, also when the keyboard focus stayed outside it: Qt closes only a popup that holds the
// focus, and most popups leave it where it was (in the composer, on the button that opened them).
class PopupEscape : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged FINAL)

public:
    using QObject::QObject;

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    // The popup drawn on top of the others in the window, or null: tool tips do not count.
    static QObject* topmostPopup(QQuickWindow* window);

signals:
    void windowChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> m_window;
};

} // namespace pallix
