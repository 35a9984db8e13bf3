#pragma once

#include "model/Message.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace pallix {

// The replies of a thread among a room's loaded messages, by room_sequence; equal sequences keep
// the store's order. Deleted replies stay listed.
QList<Message> threadReplies(const QList<Message>& roomMessages, const QString& rootID);
// Replies that are not deleted.
qint64 visibleReplyCount(const QList<Message>& replies);

// What the summary under a thread root says.
struct ThreadSummary {
    qint64 replyCount = 0; // the larger of reply_count (at least 0) and the live loaded replies
    std::optional<QString> latestReplyAt; // created_at of the live reply with the highest room_sequence
    friend bool operator==(const ThreadSummary&, const ThreadSummary&) = default;
};

ThreadSummary threadSummary(const Message& root, const QList<Message>& roomMessages);

// The live loaded replies of every root in one pass, for lists that show many roots.
class ThreadIndex {
public:
    explicit ThreadIndex(const QList<Message>& roomMessages);
    ThreadSummary summary(const Message& root) const;

private:
    struct Entry {
        qint64 count = 0;
        qint64 latestSequence = 0;
        QString latestAt;
    };
    QHash<QString, Entry> m_entries;
};

// A new last reply pins the thread list to its end when the signed-in user wrote it.
bool newLastReplyPins(const QList<Message>& replies, const std::optional<QString>& userID);

// Whether the summary line is shown under a message: not in the thread panel, not for a reply or
// a deleted message.
bool showsThreadSummary(const Message& message, bool isInThread, const ThreadSummary& summary);

} // namespace pallix
