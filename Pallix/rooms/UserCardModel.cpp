/*
 * Supplies the texts of a person's card and starts a conversation with them. The user arrives as a
 * map or a User and is kept in m_user; names, badges and status are computed from it on every
 * read, together with the store's presence, last-seen times and clock. The store's signals are
 * forwarded as changed, so readers ask again. sendMessage runs a coroutine that is busy until the
 * conversation opens or fails, then asks for dismissal or keeps the error.
 */
#include "rooms/UserCardModel.h"
#include "store/ViewInputs.h"

#include "client/ErrorText.h"
#include "common/DateFormats.h"
#include "rooms/PeopleSearch.h"
#include "store/Store.h"
#include "support/Async.h"
#include "support/Cancellation.h"

#include <QTimeZone>

namespace pallix {

namespace {

// An absent text becomes an invalid variant, which keeps it apart from an empty one; textOf
// reverses this.
QVariant optionalText(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

std::optional<QString> textOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

// The keys must match those read in userFromVariant, or a field is lost when a user passes through
// a map and back.
QVariantMap userToVariant(const User& user) {
    return {{QStringLiteral("id"), user.id},
            {QStringLiteral("username"), user.username},
            {QStringLiteral("display_name"), user.display_name},
            {QStringLiteral("qualified_id"), user.qualified_id},
            {QStringLiteral("server_id"), user.server_id},
            {QStringLiteral("is_local"), user.is_local},
            {QStringLiteral("is_bot"), user.is_bot},
            {QStringLiteral("is_admin"), user.is_admin},
            {QStringLiteral("status"), user.status},
            {QStringLiteral("avatar_url"), optionalText(user.avatar_url)},
            {QStringLiteral("last_seen_at"), optionalText(user.last_seen_at)},
            {QStringLiteral("timezone"), optionalText(user.timezone)}};
}

std::optional<User> userFromVariant(const QVariant& value) {
    const QVariantMap map = value.toMap();
    // A value that is not a map also converts to an empty one, so both mean no user. With at least
    // one key present, missing texts become empty and missing flags false, except is_local.
    if (map.isEmpty()) {
        return std::nullopt;
    }
    User user;
    user.id = map.value(QStringLiteral("id")).toString();
    user.username = map.value(QStringLiteral("username")).toString();
    user.display_name = map.value(QStringLiteral("display_name")).toString();
    user.qualified_id = map.value(QStringLiteral("qualified_id")).toString();
    user.server_id = map.value(QStringLiteral("server_id")).toString();
    // Senders of the timeline without the key are people of this Space.
    user.is_local = map.value(QStringLiteral("is_local"), true).toBool();
    user.is_bot = map.value(QStringLiteral("is_bot")).toBool();
    user.is_admin = map.value(QStringLiteral("is_admin")).toBool();
    user.status = map.value(QStringLiteral("status")).toString();
    user.avatar_url = textOf(map.value(QStringLiteral("avatar_url")));
    user.last_seen_at = textOf(map.value(QStringLiteral("last_seen_at")));
    user.timezone = textOf(map.value(QStringLiteral("timezone")));
    return user;
}

namespace UserCardText {

QString rowHandle(const User& user) {
    // A local person is known by username alone; someone from another server needs the qualified
    // id.
    return user.is_local ? QLatin1Char('@') + user.username : user.qualified_id;
}

// A row has space for one pill, so the first match wins: a bot from another server shows "Bot" and
// not its server. The badges of the card list them all.
QString rowPill(const User& user, bool isSelf) {
    if (user.is_bot) {
        return QStringLiteral("Bot");
    }
    if (!user.is_local) {
        return user.server_id;
    }
    return isSelf ? QStringLiteral("You") : QString();
}

// Presence has three states: true is online, false is offline and empty is unknown. The last two
// prefer a last-seen phrase and differ only when there is none.
QString status(const User& user, std::optional<bool> presence, const std::optional<QString>& storeLastSeen,
               const QDateTime& now) {
    if (presence == true) {
        return QStringLiteral("Online");
    }
    // The store's value wins over the record's, even when it does not read.
    const std::optional<QString> lastSeen = storeLastSeen ? storeLastSeen : user.last_seen_at;
    if (lastSeen) {
        // With presence false and a stored time that cannot be read, the result is "Offline", even
        // if the record holds a readable time.
        if (const std::optional<QString> phrase = formatRelativeTime(*lastSeen, now)) {
            return QStringLiteral("Last seen ") + *phrase;
        }
    }
    return presence ? QStringLiteral("Offline") : QStringLiteral("Status unavailable");
}

// Empty when the zone is missing or unknown to this system, so no time is shown in a wrong zone.
std::optional<QString> localTime(const User& user, const QDateTime& now) {
    if (!user.timezone || user.timezone->isEmpty()) {
        return std::nullopt;
    }
    const QByteArray id = user.timezone->toUtf8();
    if (!QTimeZone::isTimeZoneIdAvailable(id)) {
        return std::nullopt;
    }
    const QTimeZone zone(id);
    if (!zone.isValid()) {
        return std::nullopt;
    }
    // Written as every other time of day is, in the member's zone.
    return formatTimeOfDay(now, zone) + QStringLiteral(" \u00B7 ") + *user.timezone;
}

} // namespace UserCardText

UserCardModel::UserCardModel(QObject* parent)
    : QObject(parent) {}

void UserCardModel::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    // The status text depends on these three, and the single changed signal makes every derived
    // property be read again.
    if (m_store) {
        connect(m_store, &PallixStore::presenceChanged, this, &UserCardModel::changed);
        connect(m_store, &PallixStore::lastSeenChanged, this, &UserCardModel::changed);
        connect(m_store, &PallixStore::isSocketConnectedChanged, this, &UserCardModel::changed);
    }
    emit storeChanged();
    emit changed();
}

QVariant UserCardModel::userValue() const {
    return userToVariant(m_user);
}

void UserCardModel::setUserValue(const QVariant& value) {
    // A value without a user resets the card to a default User rather than keeping the previous
    // person.
    setUser(userFromVariant(value).value_or(User{}));
}

void UserCardModel::setUser(const User& user) {
    // Setting an equal user emits nothing, so bindings that assign the same person again cause no
    // updates.
    if (m_user == user) {
        return;
    }
    m_user = user;
    emit changed();
}

void UserCardModel::setJoinedAtValue(const QVariant& value) {
    const std::optional<QString> joined = textOf(value);
    if (m_joinedAt == joined) {
        return;
    }
    m_joinedAt = joined;
    emit changed();
}

// False without a store or an active account, since there is then no id to compare with.
bool UserCardModel::isSelf() const {
    if (!m_store) {
        return false;
    }
    const std::optional<ActiveAccount> account = m_store->accounts().activeAccount();
    return account && account->userID == m_user.id;
}

std::optional<bool> UserCardModel::presenceStatus() const {
    return m_store ? m_store->presenceStatus(m_user.id) : std::nullopt;
}

// Unknown presence is passed on as an invalid variant, so it is not mistaken for offline.
QVariant UserCardModel::presence() const {
    const std::optional<bool> status = presenceStatus();
    return status ? QVariant(*status) : QVariant();
}

QString UserCardModel::statusText() const {
    std::optional<QString> storeLastSeen;
    // The presence of the entry is tested first: a person missing from the store's table leaves
    // storeLastSeen empty, and the record's own time is used.
    if (m_store && m_store->lastSeen().contains(m_user.id)) {
        storeLastSeen = m_store->lastSeen().value(m_user.id);
    }
    return UserCardText::status(m_user, presenceStatus(), storeLastSeen, now());
}

// Badges add up: a bot from another server gets "Bot", the server's id and "Guest in this Space",
// in that order.
QStringList UserCardModel::badges() const {
    QStringList badges;
    if (isSelf()) {
        badges << QStringLiteral("You");
    }
    if (m_user.is_bot) {
        badges << QStringLiteral("Bot");
    }
    if (!m_user.is_local) {
        // The guest's server, then what that makes them here.
        badges << m_user.server_id << QStringLiteral("Guest in this Space");
    }
    return badges;
}

QString UserCardModel::joinedText() const {
    return m_joinedAt ? dayDividerLabel(m_joinedAt) : QString();
}

QString UserCardModel::localTimeText() const {
    return UserCardText::localTime(m_user, now()).value_or(QString());
}

QDateTime UserCardModel::now() const {
    // The store's clock comes first, so the card's relative times follow the same clock as the
    // store.
    return m_store ? m_store->clock().now() : QDateTime::currentDateTime();
}

void UserCardModel::sendMessage() {
    // A second tap while a conversation is being opened is ignored.
    if (m_busy || !m_store) {
        return;
    }
    detach(runSendMessage(m_user), "user card message");
}

// The user is a copy, so the conversation opens with the person shown at the tap even if the card
// moves on to someone else during the wait.
QCoro::Task<void> UserCardModel::runSendMessage(User user) {
    QPointer<UserCardModel> self(this);
    QPointer<PallixStore> store(m_store);
    // Set before the first await, so the guard in sendMessage already holds when control returns
    // to the caller.
    m_busy = true;
    emit busyChanged();
    // The error of an earlier attempt goes as soon as a new one starts.
    if (m_error) {
        m_error.reset();
        emit errorChanged();
    }
    const OpenedConversation outcome = co_await openConversationWith(store, user, openFailedText);
    // The card may have been closed during the wait; its members must not be touched then.
    if (!self) {
        co_return;
    }
    if (outcome.opened) {
        emit self->dismissRequested();
    } else if (outcome.error) {
        self->m_error = outcome.error;
        emit self->errorChanged();
    }
    // Reached on every outcome, including one that neither opened nor carries an error, so the
    // button becomes usable again.
    self->m_busy = false;
    emit self->busyChanged();
}

} // namespace pallix
