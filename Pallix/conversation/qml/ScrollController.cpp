/*
 * Decides from viewport measurements and scroll phases whether a conversation stays pinned to its
 * end, and asks for a scroll when a pinned view changes height.
 */
#include "ScrollController.h"

#include <cmath>

namespace pallix {

void ScrollController::setPinnedToEnd(bool pinned) {
    if (m_pinnedToEnd != pinned) {
        m_pinnedToEnd = pinned;
        emit pinnedToEndChanged();
    }
}

void ScrollController::viewportChanged(qreal height, qreal contentHeight, qreal visibleBottom) {
    const ConversationViewport next = ConversationViewport::make(height, contentHeight, visibleBottom);
    if (m_hasViewport && next == m_viewport) {
        return;
    }
    const ConversationViewport old = m_viewport;
    m_viewport = next;
    m_hasViewport = true;
    // The first real measurement has no earlier height to compare with and asks for nothing.
    // Changes of up to 1 are ignored: from 600 to 601 is no resize, to 602 is. A resize takes
    // precedence over growth.
    if (m_pinnedToEnd && old.height > 0) {
        const bool resized = std::abs(next.height - old.height) > 1;
        const bool grew = next.contentHeight > old.contentHeight + 1 && !next.contentFits;
        if (resized) {
            emit scrollToEndRequested();
        } else if (grew) {
            contentGrewAtEnd();
        }
    }
    if (m_contentFits != next.contentFits) {
        m_contentFits = next.contentFits;
        emit contentFitsChanged();
    }
    geometryHandled(old);
}

void ScrollController::scrollPhaseChanged(const QString& phase) {
    if (phase == QLatin1String("tracking") || phase == QLatin1String("interacting")) {
        userTookHold();
        setPinnedToEnd(false);
    } else if (phase == QLatin1String("decelerating")) {
        setPinnedToEnd(false);
    } else if (phase == QLatin1String("idle")) {
        // A scroll that comes to rest near the bottom pins again, judged by the last viewport
        // reported.
        setPinnedToEnd(m_viewport.isNearBottom);
    }
}

} // namespace pallix
