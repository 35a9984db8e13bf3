// The Space's device binding, removal of an account's push presence, and the detail level.
#include "push/PushService.h"

#include "accounts/AccountStore.h"
#include "client/ApiError.h"
#include "client/PallixClient.h"
#include "client/SpaceRequests.h"
#include "push/PushPreview.h"

#include <QNetworkReply>
#include <QSettings>

namespace pallix {

// The strings are taken by value so that they live in the coroutine frame; client is a bare
// pointer and has to outlive the request.
QCoro::Task<DeviceBindingResponse> PushService::bindDevice(PallixClient* client, QString deviceID,
                                                           QString pushDeviceID, QString detailLevel,
                                                           QString previewKey) {
    const requests::DeviceBinding binding{std::move(deviceID), std::move(pushDeviceID),
                                          std::move(detailLevel), std::move(previewKey)};
    QCoro::Task<DeviceBindingResponse> sending = requests::bindDevice(*client, binding);
    co_return co_await std::move(sending);
}

// Deletes one registration at the gateway, authorised by the token kept in the keychain for that
// account and kind. It is best effort: a missing identifier or token, an unusable path segment or
// a failed request ends it quietly, so the caller can go on with its next step.
QCoro::Task<void> PushService::unregisterFromGateway(StoredAccount account, PushRegistrationKind kind) {
    const std::optional<QString> deviceID =
        kind == PushRegistrationKind::voip ? account.voipPushDeviceID : account.pushDeviceID;
    if (!deviceID || !m_accounts) {
        co_return;
    }
    const auto recordKind = kind == PushRegistrationKind::voip ? PushRegistrationRecord::Kind::voip
                                                               : PushRegistrationRecord::Kind::alert;
    std::optional<QString> token;
    try {
        token = m_accounts->keychain().read(PushRegistrationRecord::registrationKey(account.id, recordKind));
    } catch (...) {
        co_return;
    }
    if (!token) {
        co_return;
    }
    QString segment;
    try {
        segment = pathSegment(*deviceID);
    } catch (...) {
        co_return;
    }
    QUrl url = m_gatewayURL;
    QString path = url.path();
    // Trailing slashes are cut so that the join has exactly one: "/push/" becomes "/push", and
    // with the segment "abc" the result is "/push/v1/devices/abc".
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    // By default setPath() expects decoded text and would turn a "%2F" in the segment into
    // "%252F". StrictMode takes percent-encoding as it stands.
    url.setPath(path + QStringLiteral("/v1/devices/") + segment, QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token->toUtf8());
    try {
        QCoro::Task<QNetworkReply*> sending = sendToGateway(request, "DELETE", {}, removalTimeoutMs);
        QNetworkReply* reply = co_await std::move(sending);
        reply->deleteLater();
    } catch (...) {
        // Whatever the gateway did, the removal goes on.
    }
}

QCoro::Task<void> PushService::unregister(ActiveAccount account) {
    if (!m_accounts) {
        co_return;
    }
    for (const StoredAccount& stored : m_accounts->signedInAccounts()) {
        if (stored.id == account.id) {
            QCoro::Task<void> removing = unregisterAccount(stored);
            // Returning right after the await means that neither the loop nor this object is
            // touched again once other code has had a chance to run.
            co_await std::move(removing);
            co_return;
        }
    }
}

// Removes the account's push presence in steps: the local preview binding, the two gateway
// registrations, the Space's device, and last the stored registration state. A failed request does
// not stop the later steps. The account is passed by value, so its identifiers stay the same
// across the awaits.
QCoro::Task<void> PushService::unregisterAccount(StoredAccount account) {
    QPointer<PushService> self(this);
    PushPreview::deleteBinding(account.hint);
    removeAttemptTimes(attemptKey(account.id, PushRegistrationKind::notifications));
    QCoro::Task<void> alert = unregisterFromGateway(account, PushRegistrationKind::notifications);
    co_await std::move(alert);
    // The service can be destroyed while this coroutine is suspended, so self is checked before a
    // member is used again.
    if (!self) {
        co_return;
    }
    removeAttemptTimes(attemptKey(account.id, PushRegistrationKind::voip));
    QCoro::Task<void> voip = unregisterFromGateway(account, PushRegistrationKind::voip);
    co_await std::move(voip);
    if (!self || !m_accounts) {
        co_return;
    }

    // Kept in the frame so that the store's own lifetime can be checked after the request.
    QPointer<AccountStore> accounts = m_accounts;
    std::unique_ptr<PallixClient> own;
    PallixClient* client = nullptr;
    if (accounts->account() && accounts->account()->id == account.id) {
        client = accounts->client();
    } else {
        // Another account's removal never goes out with the active account's tokens.
        const auto [access, refresh] = accounts->storedTokens(account.id);
        // The temporary client is owned by the frame, because the request below uses it through a
        // bare pointer until it has finished.
        own = std::make_unique<PallixClient>(account.url(), access, refresh);
        client = own.get();
    }
    try {
        // The limit is converted from milliseconds to seconds. Dividing by 1000.0 keeps fractions:
        // 2500 would give 2.5, not 2.
        QCoro::Task<void> removing =
            requests::removeDevice(*client, account.deviceID, removalTimeoutMs / 1000.0);
        co_await std::move(removing);
    } catch (...) {
    }
    if (!self || !accounts) {
        co_return;
    }
    // These two run even when the requests above failed; only the loss of the service or the store
    // skips them.
    accounts->updatePushRegistration(account.id, false, std::nullopt);
    accounts->clearPushRegistration(account.id, true);
}

namespace {

QString deviceLevelKey(const QString& accountHint) {
    return QStringLiteral("notificationDetailLevel/") + accountHint;
}

void setDeviceLevel(QSettings* settings, const QString& accountHint, const QString& level) {
    if (settings) {
        settings->setValue(deviceLevelKey(accountHint), level);
    }
}

} // namespace

// With a gateway registration the saved binding decides, and only an enabled one counts, so a key
// still waiting for the Space's confirmation reads as "clean". Without a registration the settings
// decide. A missing binding, missing settings or an unknown value also gives "clean".
QString PushService::detailLevel(const StoredAccount& account, QSettings* settings) {
    bool informational = false;
    if (account.pushDeviceID) {
        const auto binding = PushPreview::loadBinding(account.hint);
        informational = binding && binding->enabled;
    } else if (settings) {
        informational =
            settings->value(deviceLevelKey(account.hint)).toString() == QLatin1String("informational");
    }
    return informational ? QStringLiteral("informational") : QStringLiteral("clean");
}

// For "informational" the key is first saved as disabled, then sent to the Space, and saved as
// enabled only after the reply confirms the level. Failures are thrown as exceptions. An unknown
// level or a missing active account is refused before anything is changed.
QCoro::Task<void> PushService::setDetailLevel(QString level) {
    const bool informational = level == QLatin1String("informational");
    const auto unavailable = []() {
        return PallixAPIError(0, QStringLiteral("push_unavailable"), QString::fromLatin1(detailUnavailable));
    };
    if ((!informational && level != QLatin1String("clean")) || !m_accounts || !m_accounts->account()) {
        throw unavailable();
    }
    const StoredAccount account = *m_accounts->account();
    if (!account.pushDeviceID) {
        // Without remote delivery the notifications are built on this device, which honours its own
        // level; there is no binding for the Space to know of.
        if (m_authorization != PushAuthorization::authorized &&
            m_authorization != PushAuthorization::provisional) {
            throw unavailable();
        }
        setDeviceLevel(m_accounts->settings(), account.hint, level);
        co_return;
    }
    const QString pushDeviceID = *account.pushDeviceID;
    const std::optional<PushPreview::Binding> stored = PushPreview::loadBinding(account.hint);

    QString key;
    if (informational) {
        // A stored key is reused even when its binding is disabled, so another try after a failed
        // request sends the same key.
        if (stored) {
            key = stored->key;
        } else if (const auto made = PushPreview::makeKey()) {
            key = *made;
        } else {
            throw PallixAPIError(
                0, QStringLiteral("keychain_unavailable"),
                QStringLiteral("The notification extension could not access secure storage."));
        }
        // Saved before the request, so the key is already in place here when the Space learns of
        // it. If the request fails, this disabled binding remains and detailLevel() still answers
        // "clean".
        if (!PushPreview::saveBinding(PushPreview::Binding{key, pushDeviceID, false}, account.hint)) {
            throw PallixAPIError(
                0, QStringLiteral("keychain_unavailable"),
                QStringLiteral("The notification extension could not access secure storage."));
        }
    } else {
        // The key is removed before the request, not after its success, and the request then
        // carries an empty key.
        PushPreview::deleteBinding(account.hint);
    }

    QPointer<PushService> self(this);
    QPointer<AccountStore> accounts = m_accounts;
    QCoro::Task<DeviceBindingResponse> binding =
        bindDevice(accounts->client(), account.deviceID, pushDeviceID, level, key);
    const DeviceBindingResponse response = co_await std::move(binding);
    // The user may have signed out or switched accounts during the await. The reply belongs to the
    // account copied earlier, so it is not applied to another one.
    if (!self || !accounts || !accounts->account() || accounts->account()->id != account.id) {
        throw CancellationError();
    }
    if (!response.confirmsDetailLevel(level)) {
        throw PallixAPIError(
            0, QStringLiteral("unsupported"),
            QStringLiteral("This Space needs a server update to support notification details."));
    }
    // Writes the same key and device identifier again with enabled set; from here on detailLevel()
    // can answer "informational".
    if (informational &&
        !PushPreview::saveBinding(PushPreview::Binding{key, pushDeviceID, true}, account.hint)) {
        throw PallixAPIError(
            0, QStringLiteral("keychain_unavailable"),
            QStringLiteral("Could not enable the preview key. Notifications remain generic."));
    }
}

} // namespace pallix
