// None of these is a coroutine: each builds its request and hands back the client's own task.
#include "client/AccountRequests.h"

#include "client/ApiPath.h"

namespace pallix::requests {

namespace {

// An absent text becomes an explicit JSON null instead of a missing key, while an empty text stays
// an empty string. updateProfile relies on this, since null is what clears a field.
nlohmann::json textOrNull(const std::optional<QString>& text) {
    return text ? nlohmann::json(text->toStdString()) : nlohmann::json(nullptr);
}

QString mePath() {
    return QStringLiteral("/auth/me");
}

} // namespace

// The password and its confirmation go out untrimmed because spaces can belong to a password: a
// username typed as " ana " is sent as "ana", but a password " x " keeps both spaces.
nlohmann::json registrationBody(const Registration& registration) {
    return nlohmann::json{
        {"username", registration.username.trimmed().toStdString()},
        {"display_name", registration.displayName.trimmed().toStdString()},
        {"email", registration.email.trimmed().toStdString()},
        {"password", registration.password.toStdString()},
        {"password_confirmation", registration.confirmation.toStdString()},
        {"timezone", registration.timezone.toStdString()},
    };
}

QCoro::Task<ServerInfo> serverInfo(PallixClient& client) {
    return client.get<ServerInfo>(QStringLiteral("/server"));
}

QCoro::Task<std::optional<CommandsResponse>> commands(PallixClient& client) {
    return client.get<std::optional<CommandsResponse>>(QStringLiteral("/commands"));
}

QCoro::Task<User> me(PallixClient& client) {
    return client.get<User>(mePath());
}

QCoro::Task<User> updateNotificationPreference(PallixClient& client, NotificationPreference preference) {
    nlohmann::json body = {{"notification_preference", toRaw(preference).toStdString()}};
    return client.send<User>("PATCH", mePath(), std::move(body));
}

QCoro::Task<User> updateProfile(PallixClient& client, const QString& displayName,
                                const std::optional<QString>& bio, const std::optional<QString>& linkedinURL,
                                const std::optional<QString>& phone) {
    // All four keys are sent every time, so a caller that changes one field must pass the current
    // values of the others; leaving an optional out erases it.
    nlohmann::json body = {
        {"display_name", displayName.toStdString()},
        {"bio", textOrNull(bio)},
        {"linkedin_url", textOrNull(linkedinURL)},
        {"phone", textOrNull(phone)},
    };
    return client.send<User>("PATCH", mePath(), std::move(body));
}

QCoro::Task<User> removeAvatar(PallixClient& client) {
    return client.send<User>("DELETE", QStringLiteral("/auth/me/avatar"));
}

QCoro::Task<ProfileImageUploadSession> startAvatarUpload(PallixClient& client, qint64 byteSize) {
    // The name and type are fixed, so the caller must already have encoded the photo as JPEG, and
    // byteSize must be the length of those encoded bytes.
    nlohmann::json body = {
        {"filename", "pallix-profile.jpg"},
        {"mime_type", "image/jpeg"},
        {"byte_size", byteSize},
    };
    return client.post<ProfileImageUploadSession>(QStringLiteral("/auth/me/avatar/uploads"), std::move(body));
}

QCoro::Task<User> finalizeAvatarUpload(PallixClient& client, const QString& uploadID) {
    // Going through apiPath keeps the ID in one segment: "a/b" gives
    // /auth/me/avatar/uploads/a%2Fb/finalize. A blank ID throws from this call itself, before
    // there is a task to await.
    const QString path = apiPath({QStringLiteral("auth"), QStringLiteral("me"), QStringLiteral("avatar"),
                                  QStringLiteral("uploads"), uploadID, QStringLiteral("finalize")});
    return client.post<User>(path, nlohmann::json::object());
}

} // namespace pallix::requests
