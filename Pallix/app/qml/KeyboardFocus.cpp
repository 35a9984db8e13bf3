/*
 * Watches one window's events to learn whether Tab or the pointer was used last, and publishes the
 * focused item and its bounds only in the first case. follow() picks the item when the focus or
 * the cause changes; place() then refreshes the bounds, and also runs by itself on each frame.
 */
#include "KeyboardFocus.h"

#include <QKeyEvent>

namespace pallix {

void KeyboardFocus::setWindow(QQuickWindow* window) {
    if (window == m_window) {
        return;
    }
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    // What was pressed in the old window says nothing about the new one, so no item shows until
    // Tab is pressed there.
    m_byKeyboard = false;
    if (m_window) {
        m_window->installEventFilter(this);
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardFocus::follow);
        // Once per frame, so the ring stays on a control that scrolls or moves.
        connect(m_window, &QQuickWindow::afterAnimating, this, &KeyboardFocus::place);
    }
    emit windowChanged();
    follow();
}

// Looks at the background first, then the item itself, and uses 4 if neither has a radius.
qreal KeyboardFocus::radius() const {
    if (!m_item) {
        return 0;
    }
    if (const auto* background = m_item->property("background").value<QQuickItem*>()) {
        const QVariant radius = background->property("radius");
        if (radius.isValid()) {
            return radius.toReal();
        }
    }
    const QVariant radius = m_item->property("radius");
    return radius.isValid() ? radius.toReal() : 4;
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
    // Seen before the window hands the event on, so the focus change that follows knows its cause.
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // Only noted here; the focus change that comes next calls follow().
            m_byKeyboard = true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        if (m_byKeyboard) {
            m_byKeyboard = false;
            // Called at once because a click need not move the focus, and the ring would otherwise
            // stay.
            follow();
        }
        break;
    default:
        break;
    }
    // The event is only observed, so it still reaches the window.
    return QObject::eventFilter(watched, event);
}

bool KeyboardFocus::shows(QQuickItem* item) const {
    // A popup's own frame takes the focus as it opens; that is not a control.
    return item && item != m_window->contentItem() && item->isVisible() && item->width() > 0 &&
           item->height() > 0 && !item->inherits("QQuickPopupItem") && !item->inherits("QQuickRootItem") &&
           !item->property("ownFocusRing").toBool();
}

void KeyboardFocus::follow() {
    QQuickItem* focused = m_window ? m_window->activeFocusItem() : nullptr;
    QQuickItem* next = m_byKeyboard && shows(focused) ? focused : nullptr;
    if (next != m_item) {
        m_item = next;
        emit itemChanged();
    }
    place();
}

void KeyboardFocus::place() {
    // An item can be hidden while it keeps its place here; it is dropped so no ring is left
    // behind.
    if (m_item && !m_item->isVisible()) {
        m_item = nullptr;
        emit itemChanged();
    }
    const QRectF rect =
        m_item ? m_item->mapRectToScene(QRectF(0, 0, m_item->width(), m_item->height())) : QRectF();
    // Compared first, so frames without movement send no signal.
    if (rect != m_rect) {
        m_rect = rect;
        emit rectChanged();
    }
}

} // namespace pallix
