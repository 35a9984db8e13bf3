// Notification categories, what is shown while the app is in front, routing of clicks and call
// actions, and the clean-up of shown notifications.
#include "push/PushService.h"

#include "push/DesktopNotifications.h"
#include "push/PushCallKind.h"
#include "support/Async.h"

namespace pallix {

namespace {

// The action identifiers go out with a notification and come back through onActionInvoked(), where
// callActionFor() compares them with the same constants.
const QString answerCall = QStringLiteral("ANSWER_CALL");
const QString declineCall = QStringLiteral("DECLINE_CALL");
const QString joinCall = QStringLiteral("JOIN_CALL");
const QString incomingCall = QStringLiteral("INCOMING_CALL");
const QString ongoingCall = QStringLiteral("ONGOING_CALL");
// The desktop's name for a plain click on the notification.
const QString defaultAction = QStringLiteral("default");

// The notification service reads a body as markup (tags, entities): others' text stays text.
QString bodyText(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    // One pass over the source text, so the ampersand of an entity already written is not escaped
    // a second time.
    for (const QChar c : text) {
        if (c == u'&') {
            escaped += QStringLiteral("&amp;");
        } else if (c == u'<') {
            escaped += QStringLiteral("&lt;");
        } else if (c == u'>') {
            escaped += QStringLiteral("&gt;");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

const QList<NotificationCategory>& PushService::notificationCategories() {
    static const QList<NotificationCategory> categories{
        {incomingCall,
         {{answerCall, QStringLiteral("Answer"), 4}, {declineCall, QStringLiteral("Decline"), 2}}},
        {ongoingCall, {{joinCall, QStringLiteral("Join"), 4}}},
    };
    return categories;
}

void PushService::installNotificationCategories() {
    m_categories = notificationCategories();
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine
    // frame, while captures would vanish with the lambda when this function returns.
    auto refresh = [](QPointer<PushService> self) -> QCoro::Task<void> {
        if (self) {
            co_await self->refreshAuthorization();
        }
    };
    detach(refresh(QPointer<PushService>(this)), "notification permission");
}

// Gives the action word that a push destination carries; a plain click or an unknown identifier
// gives nothing.
std::optional<QString> PushService::callActionFor(const QString& actionIdentifier) {
    if (actionIdentifier == answerCall) {
        return QStringLiteral("answer");
    }
    if (actionIdentifier == declineCall) {
        return QStringLiteral("decline");
    }
    if (actionIdentifier == joinCall) {
        return QStringLiteral("join");
    }
    return std::nullopt;
}

// Decides what is shown while the app is in front. Calls are settled by their kind alone, without
// asking shouldPresentInForeground. For other payloads that callback can suppress everything, and
// when it is not set the notification is shown.
int PushService::presentationOptions(const QVariantMap& userInfo) const {
    const PushDestination destination = PushDestination::fromUserInfo(userInfo);
    // No enumerator has the value -1, so a payload that is not about a call passes the switch and
    // reaches the check below.
    switch (pushCallType(routingDictionary(userInfo)).value_or(PushCallKind(-1))) {
    case PushCallKind::ringing:
        return banner | list | sound;
    case PushCallKind::ongoing:
    case PushCallKind::cancelled:
        return list;
    }
    if (shouldPresentInForeground && !shouldPresentInForeground(destination)) {
        return 0;
    }
    return banner | sound | badge;
}

void PushService::receive(const QVariantMap& userInfo) {
    const auto routing = routingDictionary(userInfo);
    const auto kind = pushCallType(routing);
    if (kind == PushCallKind::cancelled) {
        // The ring it ends goes away; what the payload says of it (a missed call) stays listed.
        QList<uint> ringing;
        // The dictionary is present here, since pushCallType() gives no kind without one.
        const auto callID = routingText(*routing, "call");
        for (auto it = m_delivered.constBegin(); it != m_delivered.constEnd(); ++it) {
            const auto other = routingDictionary(*it);
            if (other && routingText(*other, "call") == callID &&
                pushCallType(other) != PushCallKind::cancelled) {
                // Identifiers are collected first because removeDelivered() changes the map that
                // this loop walks through.
                ringing.append(it.key());
            }
        }
        removeDelivered(ringing);
        if (!userInfo.value(QStringLiteral("body")).toString().isEmpty()) {
            show(userInfo, list);
        }
        return;
    }
    const bool inFront = isApplicationActive && isApplicationActive();
    // The foreground rules apply only when the callback says the app is active; without that
    // callback it counts as being in the background.
    const int options = inFront ? presentationOptions(userInfo) : int(banner | sound | list);
    // An option value of 0, or one without banner and list, shows nothing at all.
    if (options & (banner | list)) {
        show(userInfo, options);
    }
}

// Turns a payload into a desktop notification and sends it. The payload enters m_delivered only
// when the service answers with an identifier, so until then the clean-up methods do not see it.
void PushService::show(const QVariantMap& userInfo, int options) {
    if (!m_notifications) {
        return;
    }
    const auto kind = pushCallType(routingDictionary(userInfo));
    DesktopNotification notification;
    notification.summary = userInfo.value(QStringLiteral("title")).toString();
    notification.body = bodyText(userInfo.value(QStringLiteral("body")).toString());
    if (notification.summary.isEmpty()) {
        notification.summary = QStringLiteral("Pallix");
    }
    // Actions are pairs of identifier and title. The click has an empty title because it belongs
    // to the notification itself and needs no button.
    notification.actions << defaultAction << QString();
    const QString category = kind == PushCallKind::ringing   ? incomingCall
                             : kind == PushCallKind::ongoing ? ongoingCall
                                                             : QString();
    // A cancelled call or a payload without a call has an empty category, which matches no entry,
    // so it keeps only the click action.
    for (const NotificationCategory& entry : m_categories) {
        if (entry.identifier == category) {
            for (const NotificationAction& action : entry.actions) {
                notification.actions << action.identifier << action.title;
            }
        }
    }
    // Urgency: low for list-only entries, critical for a ringing call.
    const uchar urgency = kind == PushCallKind::ringing ? 2 : (options & banner) ? 1 : 0;
    // The service expects this hint as a D-Bus byte, which is why the value is a uchar and not an
    // int.
    notification.hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgency));
    notification.hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("pallix.ferno.app.Pallix"));
    if (!kind) {
        notification.hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    }
    if (options & sound) {
        notification.hints.insert(QStringLiteral("sound-name"), kind == PushCallKind::ringing
                                                                    ? QStringLiteral("phone-incoming-call")
                                                                    : QStringLiteral("message-new-instant"));
    } else {
        notification.hints.insert(QStringLiteral("suppress-sound"), true);
    }
    if (kind == PushCallKind::ringing) {
        notification.hints.insert(QStringLiteral("resident"), false);
        // Zero means that the notification does not expire, so a ring stays until it is acted on
        // or closed. Others keep -1, which leaves the time to the service.
        notification.expireTimeoutMs = 0;
    }
    // The payload is captured by value because the caller's reference may be gone when the reply
    // comes. Passing this as context keeps the callback from running after the service is
    // destroyed.
    m_notifications->show(notification, this, [this, userInfo](uint id) {
        if (id != 0) {
            m_delivered.insert(id, userInfo);
            emit deliveredNotificationsChanged();
        }
    });
}

void PushService::onActionInvoked(uint id, const QString& action) {
    // The service tells every client of every notification's actions: only ours count.
    const auto found = m_delivered.constFind(id);
    if (found == m_delivered.constEnd()) {
        return;
    }
    const QVariantMap& userInfo = *found;
    // didReceive() takes the payload by value, so its coroutine keeps a copy even if the entry
    // leaves the map while it waits.
    detach(didReceive(userInfo, action), "notification action");
}

// Drops the record without asking the desktop to close anything. An identifier that is unknown or
// already removed causes no signal.
void PushService::forget(uint id) {
    if (m_delivered.remove(id) > 0) {
        emit deliveredNotificationsChanged();
    }
}

// Answer and decline go to onCallAction when it is set. A plain click, joining, and those two
// without a handler become the pending destination instead.
QCoro::Task<void> PushService::didReceive(QVariantMap userInfo, QString actionIdentifier) {
    const std::optional<QString> callAction = callActionFor(actionIdentifier);
    // A click and the actions that open the app bring the window forward; declining does not.
    if (callAction != QLatin1String("decline")) {
        emit activationRequested();
    }
    if ((callAction == QLatin1String("answer") || callAction == QLatin1String("decline")) && onCallAction) {
        QPointer<PushService> self(this);
        // The handler is copied into the frame, so it stays alive during the await even if
        // onCallAction is replaced or this object is destroyed.
        const auto handler = onCallAction;
        bool handled = false;
        try {
            QCoro::Task<bool> acting = handler(PushDestination::fromUserInfo(userInfo, callAction));
            handled = co_await std::move(acting);
        } catch (...) {
            handled = false;
        }
        if (!self || callAction == QLatin1String("decline")) {
            co_return;
        }
        // After a successful answer the destination carries no action, so the call is not answered
        // twice. If the handler returned false or threw, "answer" stays attached to it.
        setPendingDestination(PushDestination::fromUserInfo(
            userInfo, handled ? std::nullopt : std::optional<QString>(*callAction)));
        co_return;
    }
    setPendingDestination(PushDestination::fromUserInfo(userInfo, callAction));
}

void PushService::removeDelivered(const QList<uint>& ids) {
    for (const uint id : ids) {
        if (m_notifications) {
            m_notifications->close(id);
        }
        // The record goes at once, without waiting for the desktop, so a later forget() of the
        // same identifier finds nothing. Listeners get one signal for the whole batch.
        m_delivered.remove(id);
    }
    if (!ids.isEmpty()) {
        emit deliveredNotificationsChanged();
    }
}

// Clears notifications of this account whose room is no longer unread, then updates the badge.
// Entries of other accounts or without a room stay. Without an account hint the badge is left
// alone too.
QCoro::Task<void> PushService::syncDeliveredNotifications(std::optional<QString> accountHint,
                                                          QSet<QString> unreadRoomIDs, qint64 badgeCount) {
    if (!accountHint) {
        co_return;
    }
    QList<uint> selected;
    for (auto it = m_delivered.constBegin(); it != m_delivered.constEnd(); ++it) {
        const auto routing = routingDictionary(*it);
        if (!routing) {
            continue;
        }
        const auto account = routingText(*routing, "account");
        const auto room = routingText(*routing, "room");
        if (account == *accountHint && room && !unreadRoomIDs.contains(*room)) {
            selected.append(it.key());
        }
    }
    removeDelivered(selected);
    // The clamped value is compared, so no signal is sent when the count moves only beyond the
    // limits: 100000 and 120000 both become 99999.
    const qint64 clamped = std::clamp<qint64>(badgeCount, 0, 99999);
    if (clamped != m_badgeCount) {
        m_badgeCount = clamped;
        emit badgeCountChanged();
    }
}

QCoro::Task<void> PushService::removeDeliveredNotifications(QString callID) {
    QList<uint> selected;
    for (auto it = m_delivered.constBegin(); it != m_delivered.constEnd(); ++it) {
        const auto routing = routingDictionary(*it);
        // The entry of the cancellation itself is what the user is left to see.
        if (routing && routingText(*routing, "call") == callID &&
            pushCallType(routing) != PushCallKind::cancelled) {
            selected.append(it.key());
        }
    }
    removeDelivered(selected);
    // There is no co_await in this body, so co_return is what makes it a coroutine.
    co_return;
}

QCoro::Task<void> PushService::clearDeliveredNotifications() {
    // keys() returns a separate list, so removing map entries does not disturb the loop over it.
    removeDelivered(m_delivered.keys());
    if (m_badgeCount != 0) {
        m_badgeCount = 0;
        emit badgeCountChanged();
    }
    co_return;
}

} // namespace pallix
