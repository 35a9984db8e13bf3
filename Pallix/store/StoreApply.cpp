// The one apply routine for events of the realtime socket and of sync pages.
#include "store/Store.h"

#include "model/Timestamp.h"

#include <qcoro/qcorotimer.h>

namespace pallix {

void PallixStore::applyEvents(QList<SyncEvent> events) {
    // Runs of new and changed messages go in as one change per room; the read position follows
    // the newest created message of each room once per run.
    QList<Message> run;
    run.reserve(events.size());
    QHash<QString, qsizetype> newestCreated;
    QStringList createdRooms;
    const auto flush = [&] {
        if (run.isEmpty()) {
            return;
        }
        // The newest created message of each room, kept before the run moves into the store.
        QList<Message> newest;
        for (const QString& roomID : std::as_const(createdRooms)) {
            newest.append(run[newestCreated.value(roomID)]);
        }
        mergeMessages(std::exchange(run, {}));
        for (const Message& message : std::as_const(newest)) {
            markReadAfterMessage(message);
        }
        newestCreated.clear();
        createdRooms.clear();
    };
    for (SyncEvent& event : events) {
        const std::optional<SyncEventType> type = event.knownType();
        const bool created = type == SyncEventType::messageCreated;
        if ((created || type == SyncEventType::messageUpdated) && event.payload.message) {
            run.append(std::move(*event.payload.message));
            const Message& message = run.last();
            if (created) {
                const auto newest = newestCreated.constFind(message.room_id);
                if (newest == newestCreated.cend()) {
                    createdRooms.append(message.room_id);
                }
                if (newest == newestCreated.cend() || run[*newest].room_sequence <= message.room_sequence) {
                    newestCreated.insert(message.room_id, run.size() - 1);
                }
            }
            continue;
        }
        flush();
        applyEvent(event);
    }
    flush();
}

void PallixStore::applyEvent(const SyncEvent& event) {
    const std::optional<SyncEventType> type = event.knownType();
    if (!type) {
        return;
    }
    const EventPayload& payload = event.payload;
    switch (*type) {
    case SyncEventType::messageCreated:
        if (payload.message) {
            mergeMessage(*payload.message);
            markReadAfterMessage(*payload.message);
        }
        break;
    case SyncEventType::messageUpdated:
        if (payload.message) {
            mergeMessage(*payload.message);
        }
        break;
    case SyncEventType::messageDeleted:
        if (payload.message_id && event.room_id) {
            applyMessageDeleted(*event.room_id, *payload.message_id, payload.deleted_at);
        }
        break;
    case SyncEventType::messageReactionAdded:
    case SyncEventType::messageReactionRemoved:
        applyReactionEvent(event);
        break;
    case SyncEventType::attachmentDeleted:
        if (const auto roomID = event.attachmentRoomId(); payload.attachment_id && roomID) {
            applyAttachmentDeleted(*roomID, *payload.attachment_id);
        }
        break;
    case SyncEventType::attachmentReady:
        if (const auto roomID = event.attachmentRoomId(); payload.attachment && roomID) {
            applyAttachmentReady(*roomID, *payload.attachment);
        }
        break;
    case SyncEventType::roomCreated:
    case SyncEventType::roomUpdated:
        if (payload.room) {
            upsertRooms({*payload.room}, std::nullopt, true);
        }
        break;
    case SyncEventType::roomDeleted:
        if (const auto roomID = event.deletedRoomId()) {
            applyRoomDeleted(*roomID);
        }
        break;
    case SyncEventType::memberLeft: {
        // Who may see what changed: the full sync decides.
        auto sync = [](QPointer<PallixStore> self) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (self) {
                co_await self->syncNow();
            }
        };
        detach(sync(QPointer<PallixStore>(this)), "member left sync");
        break;
    }
    case SyncEventType::memberJoined:
    case SyncEventType::memberUpdated:
        if (payload.member && event.room_id) {
            applyMemberChange(*event.room_id, *payload.member);
        }
        break;
    case SyncEventType::membershipUpdated:
        if (event.room_id && payload.membership) {
            if (const int row = roomRow(*event.room_id); row >= 0) {
                Room updated = m_rooms[row];
                updated.my_membership = *payload.membership;
                setRoomAt(row, std::move(updated));
            }
        }
        break;
    case SyncEventType::presenceChanged:
        if (payload.user_id && payload.status) {
            m_presence.insert(*payload.user_id, *payload.status);
            emit presenceChanged();
            if (payload.last_seen_at) {
                m_lastSeen.insert(*payload.user_id, *payload.last_seen_at);
                emit lastSeenChanged();
            }
        }
        break;
    case SyncEventType::typingStarted:
    case SyncEventType::typingStopped:
        if (event.room_id && payload.user_id) {
            applyTypingEvent(*event.room_id, *payload.user_id, *type == SyncEventType::typingStarted);
        }
        break;
    case SyncEventType::readUpdated:
        if (event.room_id && payload.unread) {
            if (const int row = roomRow(*event.room_id); row >= 0) {
                Room updated = m_rooms[row];
                updated.unread = payload.unread;
                setRoomAt(row, std::move(updated));
            }
        }
        break;
    case SyncEventType::callInvited:
    case SyncEventType::callUpdated:
        if (m_callManager) {
            m_callManager->handleCallEvent(event);
        }
        break;
    }
}

void PallixStore::markReadAfterMessage(const Message& message) {
    if (!m_selectedRoomID || *m_selectedRoomID != message.room_id || !m_sceneActive) {
        return;
    }
    const int row = roomRow(message.room_id);
    if (row < 0) {
        return;
    }
    auto task = [](QPointer<PallixStore> self, quint64 generation, Room room,
                   qint64 sequence) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self || !self->m_generation.isCurrent(generation) || self->m_selectedRoomID != room.id) {
            co_return;
        }
        // A catch-up marks the room read page after page on screen, and tells the Space once, when
        // the sync is over: every position it would send is below the last.
        if (self->isSyncing()) {
            if (const std::optional<qint64> position = self->markReadLocally(room, sequence)) {
                qint64& pending = self->m_readPositionsAfterSync[room.id];
                pending = std::max(pending, *position);
            }
            co_return;
        }
        self->m_readPositionsAfterSync.remove(room.id);
        co_await self->markRead(room, sequence);
    };
    detach(task(QPointer<PallixStore>(this), m_generation.current(), m_rooms[row], message.room_sequence),
           "mark read");
}

void PallixStore::applyMessageDeleted(const QString& roomID, const QString& messageID,
                                      const std::optional<QString>& deletedAt) {
    const QString when = deletedAt.value_or(m_clock.now().toUTC().toString(Qt::ISODate));
    if (const int row = messageRow(roomID, messageID); row >= 0) {
        Message tombstone = messageList(roomID)->at(row);
        tombstone.text.clear();
        tombstone.mentions.clear();
        tombstone.mentions_everyone = false;
        tombstone.attachments.clear();
        tombstone.reactions = QList<MessageReaction>{};
        tombstone.deleted_at = when;
        setMessageAt(roomID, row, std::move(tombstone));
    }
    scheduleCacheWrite();
}

void PallixStore::applyAttachmentDeleted(const QString& roomID, const QString& attachmentID) {
    if (const QList<Message>* list = messageList(roomID)) {
        for (qsizetype row = 0; row < list->size(); ++row) {
            const Message& message = list->at(row);
            if (std::none_of(message.attachments.cbegin(), message.attachments.cend(),
                             [&](const Attachment& a) { return a.id == attachmentID; })) {
                continue;
            }
            Message updated = message;
            updated.attachments.removeIf([&](const Attachment& a) { return a.id == attachmentID; });
            setMessageAt(roomID, int(row), std::move(updated));
            list = messageList(roomID);
        }
    }
    scheduleCacheWrite();
}

void PallixStore::applyAttachmentReady(const QString& roomID, const AttachmentUpdate& update) {
    if (const QList<Message>* list = messageList(roomID)) {
        for (qsizetype row = 0; row < list->size(); ++row) {
            const Message& message = list->at(row);
            if (std::none_of(message.attachments.cbegin(), message.attachments.cend(),
                             [&](const Attachment& a) { return a.id == update.id; })) {
                continue;
            }
            Message updated = message;
            for (Attachment& attachment : updated.attachments) {
                if (attachment.id == update.id) {
                    attachment.status = update.status;
                    attachment.preview_ready = update.preview_ready;
                }
            }
            setMessageAt(roomID, int(row), std::move(updated));
            list = messageList(roomID);
        }
    }
    scheduleCacheWrite();
}

void PallixStore::applyRoomDeleted(const QString& roomID) {
    for (int row = int(m_rooms.size()) - 1; row >= 0; --row) {
        if (m_rooms[row].id == roomID) {
            removeRoomAt(row);
        }
    }
    scheduleCacheWrite();
    removeMembers(roomID);
    removeMessageList(roomID);
    removeHasMore(roomID);
}

void PallixStore::applyMemberChange(const QString& roomID, const RoomMember& member) {
    const auto it = m_members.constFind(roomID);
    if (it == m_members.constEnd()) {
        return; // member lists are loaded on demand
    }
    QList<RoomMember> list = *it;
    list.removeIf([&](const RoomMember& m) { return m.id == member.id || m.user.id == member.user.id; });
    list.append(member);
    setMembers(roomID, std::move(list));
}

void PallixStore::applyReactionEvent(const SyncEvent& event) {
    const EventPayload& payload = event.payload;
    if (!event.room_id || !payload.message_id || !payload.emoji) {
        return;
    }
    const int row = messageRow(*event.room_id, *payload.message_id);
    if (row < 0) {
        return;
    }
    const QList<Message>* list = messageList(*event.room_id);
    // Own only when both identities are known and equal: an unknown user never claims others' reactions.
    bool own = false;
    const std::optional<User> me = m_accounts.user();
    const std::optional<QString> actorIdentity = payload.actor ? payload.actor->qualified_id : std::nullopt;
    if (actorIdentity && me && *actorIdentity == me->qualified_id) {
        own = true;
    } else if (const auto account = m_accounts.activeAccount(); payload.user_id && account) {
        own = *payload.user_id == account->userID;
    }
    const bool added = event.type.endsWith(QLatin1String("added"));
    const qint64 count = payload.count.value_or(0);

    Message updated = list->at(row);
    QList<MessageReaction> reactions = updated.reactions.value_or(QList<MessageReaction>{});
    const auto existing = std::find_if(reactions.begin(), reactions.end(),
                                       [&](const MessageReaction& r) { return r.emoji == *payload.emoji; });
    if (existing != reactions.end()) {
        if (count < 1) {
            reactions.erase(existing);
        } else {
            *existing = MessageReaction{*payload.emoji, count, own ? added : existing->me};
        }
    } else if (count >= 1) {
        reactions.append(MessageReaction{*payload.emoji, count, own && added});
    }
    updated.reactions = std::move(reactions);
    setMessageAt(*event.room_id, int(row), std::move(updated));
}

} // namespace pallix
