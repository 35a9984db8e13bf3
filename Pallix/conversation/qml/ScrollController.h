#pragma once

#include "conversation/ConversationViewport.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// The pinning rules of a conversation list. The list reports its geometry and scroll phases; the
// controller decides and asks the list to scroll through its two signals.
class ScrollController : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool pinnedToEnd READ pinnedToEnd NOTIFY pinnedToEndChanged FINAL)
    Q_PROPERTY(bool contentFits READ contentFits NOTIFY contentFitsChanged FINAL)

public:
    enum Align { AlignTop, AlignCenter };
    Q_ENUM(Align)

    using QObject::QObject;

    bool pinnedToEnd() const { return m_pinnedToEnd; }
    bool contentFits() const { return m_contentFits; }
    const ConversationViewport& viewport() const { return m_viewport; }

    // visibleBottom: the bottom edge of the visible part in content coordinates.
    Q_INVOKABLE void viewportChanged(qreal height, qreal contentHeight, qreal visibleBottom);
    // "idle", "tracking", "interacting", "decelerating" or "animating".
    Q_INVOKABLE void scrollPhaseChanged(const QString& phase);

signals:
    void pinnedToEndChanged();
    void contentFitsChanged();
    void scrollToEndRequested();
    // align: an Align value.
    void scrollToRowRequested(int row, int align, bool animated);

protected:
    void setPinnedToEnd(bool pinned);
    // After the pinning rule has run for a geometry change; `old` is the geometry before it.
    virtual void geometryHandled(const ConversationViewport& old) { Q_UNUSED(old) }
    // The user took hold of the list (tracking or interacting).
    virtual void userTookHold() {}
    // The content of a list pinned to its end grew.
    virtual void contentGrewAtEnd() { emit scrollToEndRequested(); }

private:
    ConversationViewport m_viewport;
    bool m_hasViewport = false;
    bool m_pinnedToEnd = false;
    bool m_contentFits = true;
};

} // namespace pallix
