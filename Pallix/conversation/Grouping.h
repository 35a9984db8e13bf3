#pragma once

#include "model/Message.h"

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <optional>

namespace pallix {

// Both texts fall on the same local calendar day; unparsable texts are the same day only when equal.
bool isSameDay(const QString& a, const std::optional<QString>& b);
// The message opens a new card: first, deleted on either side, another sender or override or
// thread, another day, or not 0 to 300 seconds after the message before it.
bool startsNewGroup(const Message& message, const Message* previous);

// What stands above a row and how its card part is closed.
struct MessageRowDecorations {
    std::optional<QString> dayDivider; // the message's created_at when a day divider stands above it
    bool showsUnreadSeparator = false;
    bool startsGroup = false;
    bool endsGroup = false;

    friend bool operator==(const MessageRowDecorations&, const MessageRowDecorations&) = default;
};

// Decorations of row `index` of a list ordered oldest first, with the room's unread marker.
MessageRowDecorations messageRowDecorations(qsizetype index, const QList<Message>& messages,
                                            std::optional<qint64> unreadMarker);
// The same for every row at once.
QList<MessageRowDecorations> messageRowDecorations(const QList<Message>& messages,
                                                   std::optional<qint64> unreadMarker);
// Replies of a thread panel: no divider above the first reply, no unread separator.
QList<MessageRowDecorations> threadReplyDecorations(const QList<Message>& replies);

// The open outline of one card slice: sides always, the rounded top and bottom only when the
// slice starts or ends its group, inset by half a point on the drawn edges.
QPainterPath conversationCardOutline(const QRectF& rect, bool startsGroup, bool endsGroup);

} // namespace pallix
