#include "HoverToolbarPresenter.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QWheelEvent>

namespace pallix {

namespace {

Clock* s_clock = nullptr;

Clock& clock() {
    return s_clock ? *s_clock : Clock::system();
}

QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

HoverToolbarPresenter::HoverToolbarPresenter(QObject* parent)
    : QObject(parent) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) {
            hide();
        }
    });
}

HoverToolbarPresenter::~HoverToolbarPresenter() {
    cancelExit();
}

HoverToolbarPresenter* HoverToolbarPresenter::instance() {
    static QPointer<HoverToolbarPresenter> presenter;
    if (!presenter) {
        presenter = new HoverToolbarPresenter(qGuiApp);
    }
    return presenter;
}

HoverToolbarPresenter* HoverToolbarPresenter::create(QQmlEngine*, QJSEngine*) {
    HoverToolbarPresenter* presenter = instance();
    QQmlEngine::setObjectOwnership(presenter, QQmlEngine::CppOwnership);
    return presenter;
}

void HoverToolbarPresenter::setClock(Clock* clock) {
    s_clock = clock;
}

std::optional<QRectF> HoverToolbarPresenter::toolbarFrame(const QRectF& a, const QRectF& c, QSizeF size) {
    const qreal w = size.width();
    const qreal h = size.height();
    if (a.isEmpty() || c.isEmpty() || w <= 0 || h <= 0 || w > c.width() || h > c.height() ||
        !a.intersects(c)) {
        return std::nullopt;
    }
    qreal y = 0;
    const qreal above = a.top() - gap - h;
    const qreal below = a.bottom() + gap;
    if (above >= c.top()) {
        y = above;
    } else if (a.top() < c.top()) {
        // The card's top is scrolled out: the toolbar goes onto the card's own visible part, never
        // onto the next message; without room there, no toolbar.
        y = c.top();
        if (y + h > std::min(a.bottom(), c.bottom())) {
            return std::nullopt;
        }
    } else if (below + h <= c.bottom()) {
        y = below;
    } else {
        y = std::max(std::min(c.bottom() - h, above), c.top());
    }
    const qreal x = std::min(std::max(c.left(), a.right() - w), c.right() - w);
    return QRectF(x, y, w, h);
}

bool HoverToolbarPresenter::flag(QQuickItem* item, const char* name, bool fallback) {
    if (!item) {
        return fallback;
    }
    const QVariant value = item->property(name);
    return value.isValid() ? value.toBool() : fallback;
}

std::optional<QRectF> HoverToolbarPresenter::visibleArea(QQuickItem* anchor) const {
    if (!anchor || !anchor->window() || !anchor->isVisible() || !flag(anchor, "hoverToolbarEnabled", true)) {
        return std::nullopt;
    }
    QQuickWindow* window = anchor->window();
    QRectF area(0, 0, window->width(), window->height());
    // The nearest clipping ancestor (the list) bounds what is on screen of the card.
    for (QQuickItem* item = anchor->parentItem(); item; item = item->parentItem()) {
        if (item->clip()) {
            area = area.intersected(sceneRect(item));
            break;
        }
    }
    const QRectF a = sceneRect(anchor);
    if (a.isEmpty() || area.isEmpty() || !a.intersects(area)) {
        return std::nullopt;
    }
    return area;
}

bool HoverToolbarPresenter::pointerOverAnchorOrToolbar(QPointF scenePos) const {
    if (m_anchor && sceneRect(m_anchor).contains(scenePos)) {
        if (const auto area = visibleArea(m_anchor); area && area->contains(scenePos)) {
            return true;
        }
    }
    return m_toolbar && m_toolbar->isVisible() && sceneRect(m_toolbar).contains(scenePos);
}

void HoverToolbarPresenter::cancelExit() {
    if (m_exit) {
        clock().unschedule(m_exit);
        m_exit = 0;
    }
}

void HoverToolbarPresenter::setFrame(std::optional<QRectF> frame) {
    if (frame != m_frame) {
        m_frame = frame;
        emit frameChanged();
    }
}

void HoverToolbarPresenter::watchWindow(QQuickWindow* window) {
    if (m_window == window) {
        return;
    }
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    for (const auto& c : std::as_const(m_watches)) {
        disconnect(c);
    }
    m_watches.clear();
    m_window = window;
    if (!window) {
        return;
    }
    window->installEventFilter(this);
    const auto invalidate = [this] { hide(); };
    m_watches << connect(window, &QWindow::widthChanged, this, invalidate)
              << connect(window, &QWindow::heightChanged, this, invalidate)
              << connect(window, &QWindow::xChanged, this, invalidate)
              << connect(window, &QWindow::yChanged, this, invalidate)
              << connect(window, &QWindow::visibilityChanged, this,
                         [this](QWindow::Visibility v) {
                             if (v == QWindow::Hidden || v == QWindow::Minimized) {
                                 hide();
                             }
                         })
              << connect(window, &QWindow::activeChanged, this, [this] {
                     if (m_window && !m_window->isActive() && qGuiApp->focusWindow() != nullptr) {
                         hide(); // another window of the app became the active one
                     }
                 });
}

void HoverToolbarPresenter::cardHovered(QQuickItem* anchor, bool inside) {
    if (!anchor) {
        return;
    }
    if (inside) {
        show(anchor);
    } else if (anchor == m_anchor) {
        m_pointerInAnchor = false;
        scheduleHide();
    }
}

void HoverToolbarPresenter::toolbarHovered(bool inside) {
    m_pointerInToolbar = inside;
    if (inside) {
        cancelExit();
    } else {
        scheduleHide();
    }
}

void HoverToolbarPresenter::setToolbar(QQuickItem* toolbar) {
    if (m_toolbar) {
        disconnect(m_toolbar, nullptr, this, nullptr);
    }
    m_toolbar = toolbar;
    m_pointerInToolbar = false;
    if (toolbar) {
        connect(toolbar, &QQuickItem::implicitWidthChanged, this, &HoverToolbarPresenter::reposition);
        connect(toolbar, &QQuickItem::implicitHeightChanged, this, &HoverToolbarPresenter::reposition);
    }
    reposition();
}

void HoverToolbarPresenter::show(QQuickItem* anchor) {
    if (!anchor || !visibleArea(anchor)) {
        return;
    }
    if (m_anchor && m_anchor != anchor && keepsOpen()) {
        return; // an open toolbar that must stay keeps its place
    }
    m_pointerInAnchor = true;
    if (m_anchor != anchor) {
        hide();
        m_anchor = anchor;
        ++m_generation;
        watchWindow(anchor->window());
        // A card scrolled by the list closes its toolbar, as any live scroll does.
        for (QQuickItem* item = anchor->parentItem(); item; item = item->parentItem()) {
            if (item->inherits("QQuickFlickable")) {
                m_watches << connect(item, SIGNAL(contentYChanged()), this, SLOT(hide()));
                m_watches << connect(item, SIGNAL(contentXChanged()), this, SLOT(hide()));
                break;
            }
        }
        connect(anchor, &QObject::destroyed, this, [this] { hide(); });
        emit currentChanged();
    }
    cancelExit();
    reposition();
}

void HoverToolbarPresenter::reposition() {
    if (!m_anchor) {
        return;
    }
    if (!m_toolbar) {
        return; // placed once the toolbar is built
    }
    const auto area = visibleArea(m_anchor);
    if (!area) {
        hide();
        return;
    }
    const QSizeF size(std::max(m_toolbar->implicitWidth(), minimumSide),
                      std::max(m_toolbar->implicitHeight(), minimumSide));
    const auto frame = toolbarFrame(sceneRect(m_anchor), *area, size);
    if (!frame) {
        hide();
        return;
    }
    setFrame(frame);
    if (!keepsOpen() && !m_pointerInAnchor && !m_pointerInToolbar &&
        !(m_lastPointer && pointerOverAnchorOrToolbar(*m_lastPointer))) {
        scheduleHide();
    } else {
        cancelExit();
    }
}

void HoverToolbarPresenter::anchorGone(QQuickItem* anchor) {
    if (anchor && anchor == m_anchor) {
        hide();
    }
}

void HoverToolbarPresenter::anchorChanged(QQuickItem* anchor) {
    if (anchor && anchor == m_anchor) {
        if (!flag(anchor, "hoverToolbarEnabled", true)) {
            hide();
        } else {
            reposition();
        }
    }
}

void HoverToolbarPresenter::scheduleHide() {
    if (!m_anchor || keepsOpen() || m_exit) {
        return; // a pending hide keeps its deadline
    }
    const quint64 generation = m_generation;
    QPointer<HoverToolbarPresenter> self(this);
    m_exit = clock().schedule(hideDelayMs, [self, generation] {
        if (!self || self->m_generation != generation) {
            return;
        }
        self->m_exit = 0;
        const bool pointerStays =
            self->m_pointerInAnchor || self->m_pointerInToolbar ||
            (self->m_lastPointer && self->pointerOverAnchorOrToolbar(*self->m_lastPointer));
        if (!self->keepsOpen() && !pointerStays) {
            self->hide();
        }
    });
}

void HoverToolbarPresenter::hide() {
    QPointer<QQuickItem> old = m_anchor;
    const bool hadAnchor = !old.isNull();
    if (m_anchor) {
        disconnect(m_anchor, &QObject::destroyed, this, nullptr);
    }
    m_anchor = nullptr;
    ++m_generation;
    cancelExit();
    watchWindow(nullptr);
    m_pointerInAnchor = false;
    m_pointerInToolbar = false;
    setFrame(std::nullopt);
    if (hadAnchor) {
        emit currentChanged();
        QPointer<HoverToolbarPresenter> self(this);
        QTimer::singleShot(0, this, [self, old] {
            if (self && old && self->m_anchor != old) {
                emit self->dismissed(old);
            }
        });
    }
}

bool HoverToolbarPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || !m_anchor) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Wheel:
        hide();
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_lastPointer = mouse->scenePosition();
        if (mouse->button() == Qt::RightButton) {
            hide();
        } else if (!visibleArea(m_anchor)) {
            hide();
        } else if (pointerOverAnchorOrToolbar(mouse->scenePosition())) {
            cancelExit();
        } else if (!keepsOpen()) {
            hide();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_lastPointer = mouse->scenePosition();
        if (!visibleArea(m_anchor)) {
            hide();
        } else if (pointerOverAnchorOrToolbar(mouse->scenePosition())) {
            cancelExit();
        } else {
            m_pointerInAnchor = false;
            m_pointerInToolbar = false;
            scheduleHide();
        }
        break;
    }
    default:
        break;
    }
    return false; // every event goes on unchanged
}

} // namespace pallix
