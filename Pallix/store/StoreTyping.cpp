// Own typing notices with their throttle and stop timer, and the typing line of other users.
#include "store/Store.h"

namespace pallix {

// Each call with true restarts the room's stop timer, but a start notice goes out only when the
// throttle allows it. With false the timer is dropped and the stop goes out at once.
void PallixStore::setTyping(bool isTyping, const QString& roomID) {
    m_typingStop.erase(roomID); // a timer stops when it is destroyed
    if (!isTyping) {
        // A stop goes out only for a start that went out.
        if (m_typingSentAt.remove(roomID) > 0 && m_socket) {
            m_socket->sendTyping(roomID, false);
        }
        return;
    }
    const qint64 now = m_clock.monotonicMs();
    const auto last = m_typingSentAt.constFind(roomID);
    // The comparison is strict, so a call exactly typingThrottleMs after the last notice still
    // sends nothing.
    const bool due = last == m_typingSentAt.constEnd() || now - *last > typingThrottleMs;
    // The time is stored only when sendTyping returns true, so a failed start is tried again on
    // the next call instead of being throttled.
    if (due && m_socket && m_socket->sendTyping(roomID, true)) {
        m_typingSentAt.insert(roomID, now);
    }
    auto timer = std::make_unique<ClockTimer>(m_clock);
    QPointer<PallixStore> self(this);
    timer->start(typingStopDelayMs, [self, roomID]() {
        if (self) {
            self->stopTypingAfterDelay(roomID);
        }
    });
    m_typingStop[roomID] = std::move(timer);
}

void PallixStore::stopTypingAfterDelay(const QString& roomID) {
    m_typingSentAt.remove(roomID);
    // This destroys the ClockTimer whose callback is running. That works because the timer clears
    // its id before the call and the clock holds the callback, so the roomID captured there stays
    // valid.
    m_typingStop.erase(roomID);
    if (m_socket) {
        m_socket->sendTyping(roomID, false);
    }
}

void PallixStore::resetTyping() {
    m_typingStop.clear();
    m_typingSentAt.clear();
    if (!m_typingUntil.isEmpty()) {
        m_typingUntil.clear();
        emit typingUntilChanged();
    }
}

void PallixStore::applyTypingEvent(const QString& roomID, const QString& userID, bool isTyping) {
    QHash<QString, QDateTime> inner = m_typingUntil.value(roomID);
    if (isTyping) {
        inner.insert(userID, m_clock.now().addMSecs(remoteTypingMs));
    } else {
        inner.remove(userID);
    }
    // Rooms without typists are removed, so an empty m_typingUntil means nobody is listed;
    // resetTyping relies on that to decide whether to signal.
    if (inner.isEmpty()) {
        m_typingUntil.remove(roomID);
    } else {
        m_typingUntil.insert(roomID, inner);
    }
    emit typingUntilChanged();
}

QString PallixStore::typingNames(const QString& roomID, const QDateTime& at) const {
    const std::optional<User> me = m_accounts.user();
    QStringList names;
    const QHash<QString, QDateTime> inner = m_typingUntil.value(roomID);
    for (auto it = inner.cbegin(); it != inner.cend(); ++it) {
        // Expired entries stay in the map until a stop event or a reset and are filtered out here;
        // one that ends exactly at the given time no longer counts.
        if (it.value() > at && !(me && me->id == it.key())) {
            names.append(displayName(it.key(), roomID));
        }
    }
    return typingText(names);
}

QString PallixStore::displayName(const QString& userID, const QString& roomID) const {
    static const QString fallback = QStringLiteral("Someone");
    const auto it = m_members.constFind(roomID);
    if (it == m_members.constEnd()) {
        return fallback;
    }
    for (const RoomMember& member : *it) {
        if (member.user.id == userID) {
            const QString label = member.user.displayLabel().trimmed();
            return label.isEmpty() ? fallback : label;
        }
    }
    return fallback;
}

QString PallixStore::typingText(const QStringList& names) {
    const QString ellipsis = QString(QChar(0x2026));
    switch (names.size()) {
    case 0:
        return {};
    case 1:
        return names[0] + QStringLiteral(" is typing") + ellipsis;
    case 2:
        return names[0] + QStringLiteral(" and ") + names[1] + QStringLiteral(" are typing") + ellipsis;
    default: {
        // Three names A, B, C give others = 1 and "A, B and 1 other are typing…"; five names end
        // in "and 3 others are typing…".
        const qsizetype others = names.size() - 2;
        return names[0] + QStringLiteral(", ") + names[1] + QStringLiteral(" and ") +
               QString::number(others) +
               (others == 1 ? QStringLiteral(" other") : QStringLiteral(" others")) +
               QStringLiteral(" are typing") + ellipsis;
    }
    }
}

} // namespace pallix
