/*
 * Decides how a conversation's messages join into cards, where day dividers and the unread
 * separator stand, and how each card slice is outlined. startsNewGroup compares two neighbours,
 * and the row functions call it once against the message before and once against the one after, so
 * the end of one row agrees with the start of the next. conversationCardOutline takes the
 * resulting start and end flags and draws only the edges that slice needs.
 */
#include "conversation/Grouping.h"

#include "model/Timestamp.h"

namespace pallix {

bool isSameDay(const QString& a, const std::optional<QString>& b) {
    if (!b) {
        return false;
    }
    const auto first = parseServerTimestamp(a);
    const auto second = parseServerTimestamp(*b);
    // Days are compared in local time: at UTC+2, 23:30Z and 00:30Z the next date are 01:30 and
    // 02:30 of one day. If either text fails to parse, the raw texts decide.
    if (first && second) {
        return first->toLocalTime().date() == second->toLocalTime().date();
    }
    return a == *b;
}

bool startsNewGroup(const Message& message, const Message* previous) {
    if (!previous) {
        return true;
    }
    if (message.deleted_at || previous->deleted_at) {
        return true;
    }
    if (message.sender.id != previous->sender.id || message.sender_override != previous->sender_override ||
        message.parent_id != previous->parent_id) {
        return true;
    }
    if (!isSameDay(message.created_at, previous->created_at)) {
        return true;
    }
    const auto current = parseServerTimestamp(message.created_at);
    const auto before = parseServerTimestamp(previous->created_at);
    // Equal but unparsable texts pass the day test above, yet give no time distance, so the card
    // is split.
    if (!current || !before) {
        return true;
    }
    const qint64 ms = before->msecsTo(*current);
    // Exactly 300,000 ms still joins the card and 300,001 does not. A negative distance means the
    // messages are out of time order.
    return ms > 300'000 || ms < 0;
}

MessageRowDecorations messageRowDecorations(qsizetype index, const QList<Message>& messages,
                                            std::optional<qint64> unreadMarker) {
    MessageRowDecorations row;
    // The index must lie within the list; it is not checked here.
    const Message& message = messages[index];
    const Message* previous = index >= 1 ? &messages[index - 1] : nullptr;
    const Message* next = index + 1 < messages.size() ? &messages[index + 1] : nullptr;

    if (!previous || !isSameDay(message.created_at, previous->created_at)) {
        row.dayDivider = message.created_at;
    }
    // The separator stands where the sequence crosses the marker, so the marker's own message need
    // not be present. With marker 5 and sequences 3, 4, 7, it stands above 7. A first row at or
    // past the marker gets it too.
    if (unreadMarker && message.room_sequence >= *unreadMarker &&
        (!previous || previous->room_sequence < *unreadMarker)) {
        row.showsUnreadSeparator = true;
        row.startsGroup = true;
    } else {
        row.startsGroup = startsNewGroup(message, previous);
    }
    // Mirrors what the next row will decide for its start, including the break at the unread
    // marker. If only one side changed, a card could stay open above a row that begins a new one.
    row.endsGroup =
        !next || startsNewGroup(*next, &message) ||
        (unreadMarker && message.room_sequence < *unreadMarker && next->room_sequence >= *unreadMarker);
    return row;
}

QList<MessageRowDecorations> messageRowDecorations(const QList<Message>& messages,
                                                   std::optional<qint64> unreadMarker) {
    QList<MessageRowDecorations> rows;
    rows.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        rows.append(messageRowDecorations(i, messages, unreadMarker));
    }
    return rows;
}

QList<MessageRowDecorations> threadReplyDecorations(const QList<Message>& replies) {
    QList<MessageRowDecorations> rows;
    rows.reserve(replies.size());
    for (qsizetype i = 0; i < replies.size(); ++i) {
        MessageRowDecorations row;
        const Message* previous = i >= 1 ? &replies[i - 1] : nullptr;
        // Requires a previous reply, which is what keeps the divider off the first row.
        if (previous && !isSameDay(replies[i].created_at, previous->created_at)) {
            row.dayDivider = replies[i].created_at;
        }
        row.startsGroup = startsNewGroup(replies[i], previous);
        row.endsGroup = i + 1 >= replies.size() || startsNewGroup(replies[i + 1], &replies[i]);
        rows.append(row);
    }
    return rows;
}

QPainterPath conversationCardOutline(const QRectF& rect, bool startsGroup, bool endsGroup) {
    const qreal topInset = startsGroup ? 0.5 : 0.0;
    const qreal bottomInset = endsGroup ? 0.5 : 0.0;
    // The half-point side inset keeps a one-point stroke inside the rectangle. For a 100 by 40
    // slice at the origin that only starts a group, the sides lie at 0.5 and 99.5, the top at 0.5
    // and the bottom at 40, flush with the slice below.
    const QRectF r(rect.x() + 0.5, rect.y() + topInset, rect.width() - 1,
                   rect.height() - topInset - bottomInset);
    const qreal t = startsGroup ? 10 : 0;
    const qreal b = endsGroup ? 10 : 0;

    QPainterPath path;
    path.moveTo(r.left(), r.bottom() - b);
    path.lineTo(r.left(), r.top() + t);
    if (startsGroup) {
        path.quadTo(QPointF(r.left(), r.top()), QPointF(r.left() + t, r.top()));
        path.lineTo(r.right() - t, r.top());
        path.quadTo(QPointF(r.right(), r.top()), QPointF(r.right(), r.top() + t));
    } else {
        // Jumps across without drawing, leaving the top open where the slice above continues.
        path.moveTo(r.right(), r.top());
    }
    path.lineTo(r.right(), r.bottom() - b);
    if (endsGroup) {
        path.quadTo(QPointF(r.right(), r.bottom()), QPointF(r.right() - b, r.bottom()));
        path.lineTo(r.left() + b, r.bottom());
        // Ends at the point where the path began, so a slice that both starts and ends its group
        // forms a full loop.
        path.quadTo(QPointF(r.left(), r.bottom()), QPointF(r.left(), r.bottom() - b));
    }
    return path;
}

} // namespace pallix
