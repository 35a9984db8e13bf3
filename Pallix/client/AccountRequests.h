#pragma once

// Requests about the signed-in user and the Space they belong to, and the bodies of the requests
// that create an account (the client sends those with its own sign-in calls).

#include "client/PallixClient.h"
#include "model/Message.h"
#include "model/MessagePage.h"
#include "model/ServerInfo.h"
#include "model/User.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace pallix::requests {

// What redeeming an invitation code creates: the new account's details as the form holds them.
struct Registration {
    QString username;
    QString displayName;
    QString email;
    QString password;
    QString confirmation;
    QString timezone;
};
// Names and address trimmed; the passwords and the time zone as given.
nlohmann::json registrationBody(const Registration& registration);

QCoro::Task<ServerInfo> serverInfo(PallixClient& client);
// None when the Space has no commands to offer.
QCoro::Task<std::optional<CommandsResponse>> commands(PallixClient& client);
QCoro::Task<User> me(PallixClient& client);

// Each of these answers with the user's new record.
QCoro::Task<User> updateNotificationPreference(PallixClient& client, NotificationPreference preference);
// No bio, address or phone clears that field.
QCoro::Task<User> updateProfile(PallixClient& client, const QString& displayName,
                                const std::optional<QString>& bio, const std::optional<QString>& linkedinURL,
                                const std::optional<QString>& phone);
QCoro::Task<User> removeAvatar(PallixClient& client);
// A new profile photo goes up in three steps: start (always a JPEG), send the bytes, finalize.
QCoro::Task<ProfileImageUploadSession> startAvatarUpload(PallixClient& client, qint64 byteSize);
QCoro::Task<User> finalizeAvatarUpload(PallixClient& client, const QString& uploadID);

} // namespace pallix::requests
