#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// The control of a window that the person reached with Tab or Shift+Tab, and where it stands in the
// window: the window's focus ring follows it. A click hands the focus back to the pointer and the
// ring goes. Items that draw their own focus outline set a property "ownFocusRing" to true.
class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged FINAL)
    // The window's top item, above its popups: the ring is drawn there.
    Q_PROPERTY(QQuickItem* layer READ layer NOTIFY windowChanged FINAL)
    Q_PROPERTY(QQuickItem* item READ item NOTIFY itemChanged FINAL)
    // The item's bounds in the window and the corner radius of its background.
    Q_PROPERTY(QRectF rect READ rect NOTIFY rectChanged FINAL)
    Q_PROPERTY(qreal radius READ radius NOTIFY itemChanged FINAL)

public:
    using QObject::QObject;

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    QQuickItem* layer() const { return m_window ? m_window->contentItem() : nullptr; }
    QQuickItem* item() const { return m_item; }
    QRectF rect() const { return m_rect; }
    qreal radius() const;

signals:
    void windowChanged();
    void itemChanged();
    void rectChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void place();
    bool shows(QQuickItem* item) const;

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_item;
    QRectF m_rect;
    bool m_byKeyboard = false;
};

} // namespace pallix
