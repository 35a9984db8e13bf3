#include "PopupEscape.h"

#include <QKeyEvent>
#include <QQuickItem>

namespace pallix {

namespace {

// Popup.CloseOnEscape.
constexpr int closeOnEscape = 0x10;

} // namespace

void PopupEscape::setWindow(QQuickWindow* window) {
    if (window == m_window) {
        return;
    }
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
    }
    emit windowChanged();
}

QObject* PopupEscape::topmostPopup(QQuickWindow* window) {
    QQuickItem* top = nullptr;
    for (QQuickItem* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) {
            continue;
        }
        // Drawn in the order of their stacking value, and of their place among equals.
        for (QQuickItem* frame : layer->childItems()) {
            const QObject* popup = frame->parent();
            if (frame->isVisible() && popup && popup->inherits("QQuickPopup") &&
                !popup->inherits("QQuickToolTip") && (!top || frame->z() >= top->z())) {
                top = frame;
            }
        }
    }
    return top ? top->parent() : nullptr;
}

bool PopupEscape::eventFilter(QObject* watched, QEvent* event) {
    // A popup with the focus took Escape as a shortcut before it got here; and so did the window's
    // own Escape shortcuts, which popups that close on Escape hold back.
    if (event->type() == QEvent::KeyPress && m_window) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            QObject* popup = topmostPopup(m_window);
            if (popup && (popup->property("closePolicy").toInt() & closeOnEscape) &&
                popup->property("opened").toBool()) {
                // A dialog is rejected, as Escape does to one with the focus.
                const bool dialog = popup->metaObject()->indexOfMethod("reject()") >= 0;
                QMetaObject::invokeMethod(popup, dialog ? "reject" : "close");
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pallix
