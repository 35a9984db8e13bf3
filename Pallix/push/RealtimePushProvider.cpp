/*
 * Builds desktop notification payloads inside the running app from events the store has already
 * applied. The constructor hooks into the store's signal; payloadFor sorts events by type and
 * passes them to messagePayload or callPayload, which return nothing when the user shouldn't be
 * told. A payload holds routing IDs under "r" and, where something is to be shown, a title and
 * body whose wording follows the account's detail level. Results leave through payloadReceived,
 * which PushService connects to its receive method.
 */
#include "push/RealtimePushProvider.h"

#include "accounts/AccountStore.h"
#include "push/PushService.h"
#include "store/Store.h"

#include <QTimer>

namespace pallix {

namespace {

constexpr qsizetype previewLength = 180;

// Line breaks and runs of spaces collapse first, so a text of blanks counts as empty and the
// attachments are described instead. With neither text nor files the result is an empty string.
QString preview(const Message& message) {
    QString text = message.text.simplified();
    if (text.isEmpty()) {
        const qsizetype files = message.attachments.size();
        if (files == 1) {
            return QStringLiteral("Sent a file");
        }
        return files > 1 ? QStringLiteral("Sent %1 files").arg(files) : QString();
    }
    // A text of 200 characters is cut to 179, trimmed and given the ellipsis, so the result never
    // passes 180.
    if (text.size() > previewLength) {
        text = text.left(previewLength - 1).trimmed() + QChar(0x2026);
    }
    return text;
}

QString senderName(const Message& message) {
    if (message.sender_override && !message.sender_override->trimmed().isEmpty()) {
        return message.sender_override->trimmed();
    }
    return message.sender.displayLabel();
}

} // namespace

RealtimePushProvider::RealtimePushProvider(AccountStore& accounts, PallixStore& store, QObject* parent)
    : PushProvider(parent)
    , m_accounts(&accounts)
    , m_store(&store) {
    connect(&store, &PallixStore::realtimeEventApplied, this, [this](const SyncEvent& event) {
        if (const auto payload = payloadFor(event)) {
            emit payloadReceived(*payload);
        }
    });
}

void RealtimePushProvider::registerForRemoteNotifications() {
    // Nothing delivers remotely here: no token ever comes, so no gateway registration happens.
    QTimer::singleShot(0, this, [this]() { emit registrationFailed(QStringLiteral("push_unavailable")); });
}

std::optional<QVariantMap> RealtimePushProvider::payloadFor(const SyncEvent& event) const {
    // messagePayload and callPayload dereference the account and the store without checking, so
    // they may be called only after this test.
    if (!m_accounts || !m_store || !m_accounts->account()) {
        return std::nullopt;
    }
    // A type the program doesn't know is treated as typingStarted, which has no case here and so
    // gives no payload.
    switch (event.knownType().value_or(SyncEventType::typingStarted)) {
    case SyncEventType::messageCreated:
        if (event.payload.message) {
            return messagePayload(*event.payload.message);
        }
        return std::nullopt;
    case SyncEventType::callInvited:
    case SyncEventType::callUpdated:
        return callPayload(event);
    default:
        return std::nullopt;
    }
}

std::optional<QVariantMap> RealtimePushProvider::messagePayload(const Message& message) const {
    const StoredAccount account = *m_accounts->account();
    const std::optional<User> me = m_accounts->user();
    // Call events are skipped here because calls are announced from their own events by
    // callPayload.
    if (!me || message.sender.id == me->id || message.isDeleted() || message.isCallEvent()) {
        return std::nullopt;
    }
    const std::optional<Room> room = m_store->room(message.room_id);
    // A room the store doesn't know counts as not muted.
    if (room && room->my_membership && room->my_membership->muted) {
        return std::nullopt;
    }
    const bool mentioned = message.mentions_everyone || message.mentions.contains(me->id) ||
                           message.mentions.contains(me->username);
    // True for a known room of a kind other than channel. An unknown room gives false, so under
    // dm_and_mentions its messages need a mention to get through.
    const bool conversation = room && room->kind != QLatin1String("channel");
    // A missing or unrecognised preference counts as all, so the user is told rather than left
    // out.
    const NotificationPreference preference =
        notificationPreferenceFromRaw(me->notification_preference.value_or(QString()))
            .value_or(NotificationPreference::all);
    switch (preference) {
    case NotificationPreference::nothing:
        return std::nullopt;
    case NotificationPreference::mentions:
        if (!mentioned) {
            return std::nullopt;
        }
        break;
    case NotificationPreference::dm_and_mentions:
        if (!mentioned && !conversation) {
            return std::nullopt;
        }
        break;
    case NotificationPreference::all:
        break;
    }

    QString title;
    QString body;
    if (PushService::detailLevel(account, m_accounts->settings()) == QLatin1String("informational")) {
        title = senderName(message);
        // With sender Ana, a direct room gives "Ana", a channel titled general gives "Ana in
        // #general" and another kind titled Team gives "Ana in Team". An unknown room leaves just
        // the name.
        if (room && room->kind != QLatin1String("direct")) {
            const QString where = m_store->title(*room);
            title += room->kind == QLatin1String("channel") ? QStringLiteral(" in #") + where
                                                            : QStringLiteral(" in ") + where;
        }
        body = preview(message);
    } else {
        // At the other detail level the title and body name no sender or room and quote no text;
        // only the routing IDs say which message it was.
        title = account.displayName.value_or(QString()).trimmed();
        if (title.isEmpty()) {
            title = QStringLiteral("Pallix");
        }
        body =
            mentioned ? QStringLiteral("You were mentioned in a new message") : QStringLiteral("New message");
    }
    const QVariantMap routing{{QStringLiteral("account"), account.hint},
                              {QStringLiteral("room"), message.room_id},
                              {QStringLiteral("message"), message.id}};
    return QVariantMap{
        {QStringLiteral("title"), title}, {QStringLiteral("body"), body}, {QStringLiteral("r"), routing}};
}

std::optional<QVariantMap> RealtimePushProvider::callPayload(const SyncEvent& event) const {
    if (!event.payload.call) {
        return std::nullopt;
    }
    const Call& call = *event.payload.call;
    const StoredAccount account = *m_accounts->account();
    const std::optional<User> me = m_accounts->user();
    if (!me) {
        return std::nullopt;
    }
    QVariantMap routing{{QStringLiteral("account"), account.hint},
                        {QStringLiteral("room"), call.room_id},
                        {QStringLiteral("call"), call.id}};
    const bool informational =
        PushService::detailLevel(account, m_accounts->settings()) == QLatin1String("informational");
    const QString title = call.isVideo() ? QStringLiteral("Video call") : QStringLiteral("Call");
    const bool mine = call.initiator && call.initiator->id == me->id;
    const std::optional<Room> room = m_store->room(call.room_id);
    const bool muted = room && room->my_membership && room->my_membership->muted;
    // Updates are handled before the filter further down, which would drop an ended call and with
    // it the news that the ringing is over.
    if (event.knownType() == SyncEventType::callUpdated) {
        // Only the end of a ring this device may be showing matters.
        if (!call.isEnded()) {
            return std::nullopt;
        }
        routing.insert(QStringLiteral("type"), QStringLiteral("call_cancelled"));
        // Starts with routing alone, and stays so if the user started the call, muted the room or
        // has already joined. Otherwise title and body are added, such as "Missed call from Ana"
        // at the informational level or plain "Missed call".
        QVariantMap payload{{QStringLiteral("r"), routing}};
        const auto participant = call.participant(me->id);
        if (!mine && !muted && !(participant && participant->joined_at)) {
            // A ring nobody here answered is listed as missed.
            payload.insert(QStringLiteral("title"), title);
            payload.insert(QStringLiteral("body"),
                           informational && call.initiator
                               ? QStringLiteral("Missed call from ") + call.initiator->displayLabel()
                               : QStringLiteral("Missed call"));
        }
        return payload;
    }
    if (call.isEnded() || mine || muted) {
        return std::nullopt;
    }
    routing.insert(QStringLiteral("type"), QStringLiteral("call_ringing"));
    QString body = QStringLiteral("Incoming call");
    if (informational && call.initiator) {
        body = call.initiator->displayLabel() + QStringLiteral(" is calling");
    }
    return QVariantMap{
        {QStringLiteral("title"), title}, {QStringLiteral("body"), body}, {QStringLiteral("r"), routing}};
}

} // namespace pallix
