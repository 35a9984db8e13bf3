// The signed-in user's own profile: notification preference, profile fields and photo.
#include "accounts/AccountStore.h"

#include "client/ApiPath.h"

namespace pallix {

namespace {

nlohmann::json textOrNull(const std::optional<QString>& text) {
    return text ? nlohmann::json(text->toStdString()) : nlohmann::json(nullptr);
}

// Inside a catch: a failure that ended because another account became active (the switch
// reconfigured the client under the request) belongs to nobody on screen and is dropped.
void rethrowUnlessAccountChanged(const QPointer<AccountStore>& store,
                                 const std::optional<QString>& startedFor) {
    if (!store) {
        throw;
    }
    const auto& active = store->account();
    const std::optional<QString> now = active ? std::optional<QString>(active->id) : std::nullopt;
    if (now == startedFor) {
        throw;
    }
}

} // namespace

void AccountStore::applyProfileReply(const std::optional<QString>& startedFor, const User& user) {
    // A reply for an account that is no longer active must not become the new account's user.
    if (activeAccountID() == startedFor) {
        setUser(user);
    }
}

QCoro::Task<void> AccountStore::sendProfileRequest(QByteArray method, QString path,
                                                   std::optional<nlohmann::json> body) {
    QPointer<AccountStore> self(this);
    const std::optional<QString> startedFor = activeAccountID();
    QPointer<PallixClient> client(m_client);
    std::optional<User> user;
    try {
        user = co_await client->send<User>(std::move(method), std::move(path), std::move(body));
    } catch (...) {
        rethrowUnlessAccountChanged(self, startedFor);
    }
    if (self && user) {
        applyProfileReply(startedFor, *user);
    }
}

QCoro::Task<void> AccountStore::updateNotificationPreference(NotificationPreference preference) {
    nlohmann::json body = {{"notification_preference", toRaw(preference).toStdString()}};
    co_await sendProfileRequest("PATCH", QStringLiteral("/auth/me"), std::move(body));
}

QCoro::Task<void> AccountStore::updateProfile(QString displayName, std::optional<QString> bio,
                                              std::optional<QString> linkedinURL,
                                              std::optional<QString> phone) {
    nlohmann::json body = {
        {"display_name", displayName.toStdString()},
        {"bio", textOrNull(bio)},
        {"linkedin_url", textOrNull(linkedinURL)},
        {"phone", textOrNull(phone)},
    };
    co_await sendProfileRequest("PATCH", QStringLiteral("/auth/me"), std::move(body));
}

QCoro::Task<void> AccountStore::uploadAvatar(QByteArray data) {
    if (data.isEmpty()) {
        throw PallixAPIError(0, QStringLiteral("invalid_request"),
                             QStringLiteral("Choose an image that is not empty."));
    }
    if (data.size() > maxAvatarBytes) {
        throw PallixAPIError(0, QStringLiteral("invalid_request"),
                             QStringLiteral("The profile image must be 5 MB or smaller."));
    }
    QPointer<AccountStore> self(this);
    const std::optional<QString> startedFor = activeAccountID();
    // All three steps go to the Space of the account the upload started for.
    QPointer<PallixClient> client(m_client);

    // The name and type are fixed: the profile editor always hands over JPEG bytes.
    nlohmann::json start = {
        {"filename", "pallix-profile.jpg"},
        {"mime_type", "image/jpeg"},
        {"byte_size", qint64(data.size())},
    };
    std::optional<User> user;
    try {
        const ProfileImageUploadSession upload = co_await client->post<ProfileImageUploadSession>(
            QStringLiteral("/auth/me/avatar/uploads"), std::move(start));
        if (!client) {
            throw CancellationError();
        }
        UploadTarget target = UploadTarget::from(upload.upload);
        target.method = QStringLiteral("PUT");
        co_await client->upload(data, target);
        if (!client) {
            throw CancellationError();
        }
        const QString finalize =
            apiPath({QStringLiteral("auth"), QStringLiteral("me"), QStringLiteral("avatar"),
                     QStringLiteral("uploads"), upload.profile_image_upload_id, QStringLiteral("finalize")});
        user = co_await client->post<User>(finalize, nlohmann::json::object());
    } catch (...) {
        rethrowUnlessAccountChanged(self, startedFor);
    }
    if (self && user) {
        applyProfileReply(startedFor, *user);
    }
}

QCoro::Task<void> AccountStore::removeAvatar() {
    co_await sendProfileRequest("DELETE", QStringLiteral("/auth/me/avatar"));
}

} // namespace pallix
