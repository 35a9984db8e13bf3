#pragma once

#include "model/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace pallix {

// One account of a Space, a person or a bot.
struct User {
    QString id;
    QString username;
    QString display_name;
    QString qualified_id;
    QString server_id;
    bool is_local = false;
    bool is_bot = false;
    bool is_admin = false;
    bool is_owner = false;
    QString status;
    std::optional<QString> avatar_url;
    std::optional<QString> bio;
    std::optional<QString> linkedin_url;
    std::optional<QString> phone;
    std::optional<QString> last_seen_at;
    std::optional<QString> email;
    std::optional<QString> timezone;
    std::optional<QString> notification_preference;
    std::optional<QString> onboarding_completed_at;
    std::optional<bool> mfa_enabled;

    // The trimmed display name, else the username as stored.
    QString displayLabel() const;
    // Up to two uppercased first characters (grapheme clusters) of the label's words.
    QString initials() const;

    // The user that members and messages carry when the Space sends no person.
    static User deletedAccount();
};

template <> User fromJson<User>(const Json& value);
OrderedJson toJson(const User& user);
bool operator==(const User& a, const User& b);
size_t qHash(const User& user, size_t seed = 0);

// The account-wide notification setting; User::notification_preference keeps its raw text.
enum class NotificationPreference { all, mentions, dm_and_mentions, nothing };

QString toRaw(NotificationPreference preference);
std::optional<NotificationPreference> notificationPreferenceFromRaw(const QString& raw);
QList<NotificationPreference> allNotificationPreferences();

} // namespace pallix
