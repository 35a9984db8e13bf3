// The signed-in user's own profile: notification preference, profile fields and photo.
#include "accounts/AccountStore.h"

#include "client/AccountRequests.h"

namespace pallix {

namespace {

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

QCoro::Task<void> AccountStore::sendProfileRequest(QCoro::Task<User> request) {
    QPointer<AccountStore> self(this);
    const std::optional<QString> startedFor = activeAccountID();
    std::optional<User> user;
    try {
        user = co_await std::move(request);
    } catch (...) {
        rethrowUnlessAccountChanged(self, startedFor);
    }
    if (self && user) {
        applyProfileReply(startedFor, *user);
    }
}

QCoro::Task<void> AccountStore::updateNotificationPreference(NotificationPreference preference) {
    QCoro::Task<User> request = requests::updateNotificationPreference(*m_client, preference);
    co_await sendProfileRequest(std::move(request));
}

QCoro::Task<void> AccountStore::updateProfile(QString displayName, std::optional<QString> bio,
                                              std::optional<QString> linkedinURL,
                                              std::optional<QString> phone) {
    QCoro::Task<User> request = requests::updateProfile(*m_client, displayName, bio, linkedinURL, phone);
    co_await sendProfileRequest(std::move(request));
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

    // The profile editor always hands over JPEG bytes.
    const qint64 byteSize = data.size();
    std::optional<User> user;
    try {
        const ProfileImageUploadSession upload = co_await requests::startAvatarUpload(*client, byteSize);
        if (!client) {
            throw CancellationError();
        }
        UploadTarget target = UploadTarget::from(upload.upload);
        target.method = QStringLiteral("PUT");
        co_await client->upload(data, target);
        if (!client) {
            throw CancellationError();
        }
        user = co_await requests::finalizeAvatarUpload(*client, upload.profile_image_upload_id);
    } catch (...) {
        rethrowUnlessAccountChanged(self, startedFor);
    }
    if (self && user) {
        applyProfileReply(startedFor, *user);
    }
}

QCoro::Task<void> AccountStore::removeAvatar() {
    QCoro::Task<User> request = requests::removeAvatar(*m_client);
    co_await sendProfileRequest(std::move(request));
}

} // namespace pallix
