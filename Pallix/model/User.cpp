/*
 * Maps a user to and from JSON and derives the names shown for it. One field table drives decoding
 * with both parsers, encoding, equality and hashing, so these agree on what makes up a user. The
 * label and the initials are worked out anew on each call, the initials from the label.
 */
#include "model/User.h"

#include "model/FastJson.h"

#include <QTextBoundaryFinder>

namespace pallix {

namespace {

// A member of User without a row here is not only left out of JSON: two users that differ in
// nothing else would compare equal.
constexpr auto kUserFields = std::tuple{
    json::field("id", &User::id),
    json::field("username", &User::username),
    json::field("display_name", &User::display_name),
    json::field("qualified_id", &User::qualified_id),
    json::field("server_id", &User::server_id),
    json::field("is_local", &User::is_local),
    json::field("is_bot", &User::is_bot),
    json::field("is_admin", &User::is_admin),
    json::field("is_owner", &User::is_owner),
    json::field("status", &User::status),
    json::field("avatar_url", &User::avatar_url),
    json::field("bio", &User::bio),
    json::field("linkedin_url", &User::linkedin_url),
    json::field("phone", &User::phone),
    json::field("last_seen_at", &User::last_seen_at),
    json::field("email", &User::email),
    json::field("timezone", &User::timezone),
    json::field("notification_preference", &User::notification_preference),
    json::field("onboarding_completed_at", &User::onboarding_completed_at),
    json::field("mfa_enabled", &User::mfa_enabled),
};

constexpr std::pair<NotificationPreference, const char*> kPreferences[] = {
    {NotificationPreference::all, "all"},
    {NotificationPreference::mentions, "mentions"},
    {NotificationPreference::dm_and_mentions, "dm_and_mentions"},
    {NotificationPreference::nothing, "nothing"},
};

// The first extended grapheme cluster of text (empty for an empty text).
QString firstCharacter(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // A cluster can span several code units: "e" followed by a combining accent ends at 2, so the
    // accent stays with its letter. If no boundary is found, the whole text is taken.
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : text.size());
}

} // namespace

template <> User fromJson<User>(const Json& value) {
    return json::decodeRecord<User>(value, kUserFields);
}
template <> User json::fromFast<User>(const json::FastValue& value) {
    return json::decodeRecord<User>(value, kUserFields);
}

OrderedJson toJson(const User& user) {
    return json::encodeRecord(user, kUserFields);
}

bool operator==(const User& a, const User& b) {
    return json::equalRecords(a, b, kUserFields);
}

// Works from the same table as operator==, as hashed containers need equal users to have equal
// hashes.
size_t qHash(const User& user, size_t seed) {
    return json::hashRecord(user, seed, kUserFields);
}

QString User::displayLabel() const {
    // QString::trimmed strips the same set as the platform's "whitespace and newlines": Zs, Zl,
    // Zp, U+0009 to U+000D and U+0085.
    const QString trimmed = display_name.trimmed();
    // A display name of nothing but whitespace counts as absent.
    return trimmed.isEmpty() ? username : trimmed;
}

QString User::initials() const {
    const QString label = displayLabel();
    QString taken;
    int words = 0;
    // Only U+0020 separates words; a run of spaces yields no empty words.
    for (const QString& word : label.split(u' ', Qt::SkipEmptyParts)) {
        taken += firstCharacter(word);
        // Stops after two words: "Ada King Lovelace" gives "AK".
        if (++words == 2) {
            break;
        }
    }
    // Reached only when the display name is blank and the username is empty or all spaces. An
    // empty username leaves the initials empty.
    if (taken.isEmpty()) {
        taken = firstCharacter(username);
    }
    // Uppercasing can lengthen the text, as "ß" becomes "SS", so the result may exceed two
    // characters.
    return taken.toUpper();
}

User User::deletedAccount() {
    // The values are fixed, so any two of these users compare equal, and the id does not tell
    // which account was meant.
    User user;
    user.id = QStringLiteral("deleted");
    user.username = QStringLiteral("deleted");
    user.display_name = QStringLiteral("Deleted account");
    user.qualified_id = QStringLiteral("deleted");
    user.server_id = QStringLiteral("");
    user.is_local = true;
    user.status = QStringLiteral("deleted");
    return user;
}

QString toRaw(NotificationPreference preference) {
    return json::enumToRaw(preference, kPreferences);
}

std::optional<NotificationPreference> notificationPreferenceFromRaw(const QString& raw) {
    return json::enumFromRaw(raw, kPreferences);
}

// This list is separate from kPreferences; a new preference has to be added to both.
QList<NotificationPreference> allNotificationPreferences() {
    return {NotificationPreference::all, NotificationPreference::mentions,
            NotificationPreference::dm_and_mentions, NotificationPreference::nothing};
}

} // namespace pallix
