#pragma once

#include "support/Clock.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace pallix {

// The one toolbar of message actions in the process: it floats on the window's overlay layer
// beside the card under the pointer, so the list neither hosts nor clips it. A card (the anchor)
// reports the pointer; the presenter places the toolbar, keeps it while the pointer travels onto
// it, and takes it down 0.6 s after the pointer left both, at once on a click elsewhere, a wheel
// turn, a right click, a scroll of the list, a window change or the app losing focus.
//
// Anchors are items with the properties `hoverToolbarEnabled` and `keepsOpen` (bool).
class HoverToolbarPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickItem* current READ current NOTIFY currentChanged FINAL)
    // Where the toolbar goes, in window (overlay) coordinates; invalid until it fits somewhere.
    Q_PROPERTY(QRectF frame READ frame NOTIFY frameChanged FINAL)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameChanged FINAL)

public:
    static constexpr qint64 hideDelayMs = 600;
    static constexpr qreal gap = 4;
    static constexpr qreal minimumSide = 36;

    // Not default-constructible, so that QML takes the process's one through create().
    explicit HoverToolbarPresenter(QObject* parent);
    ~HoverToolbarPresenter() override;

    static HoverToolbarPresenter* instance();
    static HoverToolbarPresenter* create(QQmlEngine* qml, QJSEngine* js);
    // Tests drive the delayed hide by hand.
    static void setClock(Clock* clock);

    // Where a toolbar of the size goes beside the anchor A inside the visible area C (y grows
    // downwards): 4 above the card; on the card's visible part when its top is scrolled out; else
    // 4 below, else as close as the area allows; its trailing edge on the card's. Nothing when it
    // cannot be shown whole.
    static std::optional<QRectF> toolbarFrame(const QRectF& anchor, const QRectF& visible, QSizeF size);

    QQuickItem* current() const { return m_anchor; }
    QRectF frame() const { return m_frame.value_or(QRectF()); }
    bool hasFrame() const { return m_frame.has_value(); }
    bool exitPending() const { return m_exit != 0; }

    // The anchor's pointer tracking: entering shows its toolbar, leaving schedules the hide.
    Q_INVOKABLE void cardHovered(QQuickItem* anchor, bool inside);
    Q_INVOKABLE void toolbarHovered(bool inside);
    // The toolbar item on the overlay, once it is built (its size decides the frame).
    Q_INVOKABLE void setToolbar(QQuickItem* toolbar);
    Q_INVOKABLE void reposition();
    // An anchor that goes away or changes its flags.
    Q_INVOKABLE void anchorGone(QQuickItem* anchor);
    Q_INVOKABLE void anchorChanged(QQuickItem* anchor);
    Q_INVOKABLE void show(QQuickItem* anchor);
    Q_INVOKABLE void scheduleHide();

public slots:
    void hide();

signals:
    void currentChanged();
    void frameChanged();
    // The anchor's toolbar was taken down (its card drops its hover state and closes its picker).
    void dismissed(QQuickItem* anchor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool flag(QQuickItem* item, const char* name, bool fallback);
    bool keepsOpen() const { return flag(m_anchor, "keepsOpen", false); }
    std::optional<QRectF> visibleArea(QQuickItem* anchor) const;
    bool pointerOverAnchorOrToolbar(QPointF scenePos) const;
    void cancelExit();
    void setFrame(std::optional<QRectF> frame);
    void watchWindow(QQuickWindow* window);

    QPointer<QQuickItem> m_anchor;
    QPointer<QQuickItem> m_toolbar;
    QPointer<QQuickWindow> m_window;
    std::optional<QRectF> m_frame;
    std::optional<QPointF> m_lastPointer;
    bool m_pointerInAnchor = false;
    bool m_pointerInToolbar = false;
    quint64 m_generation = 0;
    quint64 m_exit = 0;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace pallix
