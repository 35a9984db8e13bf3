#pragma once

#include <QtGlobal>

namespace pallix {

// The scroll geometry of a conversation list reduced to what pinning to the end needs; compared
// by value so that its users react only to real changes.
struct ConversationViewport {
    qreal height = 0;        // visible height, never negative
    qreal contentHeight = 0; // content height, never negative
    bool contentFits = true; // the content is at most one point taller than the view
    bool isNearBottom = true;

    // visibleBottom: the bottom edge of the visible part, in content coordinates.
    static ConversationViewport make(qreal height, qreal contentHeight, qreal visibleBottom) {
        ConversationViewport viewport;
        viewport.height = height < 0 ? 0 : height;
        viewport.contentHeight = contentHeight < 0 ? 0 : contentHeight;
        viewport.contentFits = viewport.contentHeight <= viewport.height + 1;
        viewport.isNearBottom = viewport.contentFits || viewport.contentHeight - 80 <= visibleBottom;
        return viewport;
    }

    friend bool operator==(const ConversationViewport&, const ConversationViewport&) = default;
};

} // namespace pallix
