#include "conversation/Threads.h"

#include <algorithm>

namespace pallix {

QList<Message> threadReplies(const QList<Message>& roomMessages, const QString& rootID) {
    QList<Message> replies;
    for (const Message& message : roomMessages) {
        if (message.parent_id && *message.parent_id == rootID) {
            replies.append(message);
        }
    }
    std::stable_sort(replies.begin(), replies.end(),
                     [](const Message& a, const Message& b) { return a.room_sequence < b.room_sequence; });
    return replies;
}

qint64 visibleReplyCount(const QList<Message>& replies) {
    return std::count_if(replies.begin(), replies.end(), [](const Message& m) { return !m.deleted_at; });
}

ThreadIndex::ThreadIndex(const QList<Message>& roomMessages) {
    for (const Message& message : roomMessages) {
        if (!message.parent_id || message.deleted_at) {
            continue;
        }
        Entry& entry = m_entries[*message.parent_id];
        // The first of equal highest sequences in list order wins.
        if (entry.count == 0 || message.room_sequence > entry.latestSequence) {
            entry.latestSequence = message.room_sequence;
            entry.latestAt = message.created_at;
        }
        ++entry.count;
    }
}

ThreadSummary ThreadIndex::summary(const Message& root) const {
    ThreadSummary summary;
    const auto it = m_entries.constFind(root.id);
    const qint64 loaded = it == m_entries.cend() ? 0 : it->count;
    summary.replyCount = std::max<qint64>({root.reply_count.value_or(0), loaded, 0});
    if (loaded > 0) {
        summary.latestReplyAt = it->latestAt;
    }
    return summary;
}

ThreadSummary threadSummary(const Message& root, const QList<Message>& roomMessages) {
    return ThreadIndex(roomMessages).summary(root);
}

bool newLastReplyPins(const QList<Message>& replies, const std::optional<QString>& userID) {
    return !replies.isEmpty() && userID && replies.last().sender.id == *userID;
}

bool showsThreadSummary(const Message& message, bool isInThread, const ThreadSummary& summary) {
    return !isInThread && !message.parent_id && !message.deleted_at && summary.replyCount >= 1;
}

} // namespace pallix
