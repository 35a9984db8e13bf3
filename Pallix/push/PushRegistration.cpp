// Registration of one account with the push gateway, with its throttle, reuse window and back-offs.
#include "push/PushService.h"
#include "push/RetryAfter.h"

#include "accounts/AccountStore.h"
#include "push/PushPreview.h"
#include "push/PushProvider.h"
#include "support/Network.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkReply>

namespace pallix {

namespace {

const QString production = QStringLiteral("production");
// This client's name for itself where the Space and the gateway ask for the app's platform.
const QString ownTarget = QStringLiteral("linux");
const QStringList features{QStringLiteral("call_events")};

// Gives the bare language code without a territory, so an Austrian German locale yields "de".
QString languageCode() {
    const QLocale locale;
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
        return QStringLiteral("en");
    }
    const QString code = QLocale::languageToCode(locale.language());
    return code.isEmpty() ? QStringLiteral("en") : code;
}

// Trailing slashes go first because the added path brings its own: "/push/" and "/v1/devices" give
// "/push/v1/devices". An empty base path gives "/v1/devices".
QUrl gatewayEndpoint(QUrl base, const QString& path) {
    QString joined = base.path();
    while (joined.endsWith(QLatin1Char('/'))) {
        joined.chop(1);
    }
    base.setPath(joined + path, QUrl::StrictMode);
    return base;
}

bool stillSignedIn(AccountStore* accounts, const QString& accountID) {
    if (!accounts) {
        return false;
    }
    for (const StoredAccount& account : accounts->signedInAccounts()) {
        if (account.id == accountID) {
            return true;
        }
    }
    return false;
}

} // namespace

QString PushService::tokenDigest(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

double PushService::retryAfterSeconds(const QList<QPair<QByteArray, QByteArray>>& headers,
                                      const QByteArray& body) {
    return gatewayRetryAfterSeconds(headers, body);
}

// The caller owns the returned reply and must release it with deleteLater. No member is read after
// the wait, but callers must check for themselves that the service still exists.
QCoro::Task<QNetworkReply*> PushService::sendToGateway(QNetworkRequest request, QByteArray method,
                                                       QByteArray body, qint64 timeoutMs) {
    // Gateway requests never follow a redirect: the answer must come from the gateway itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
    // QNetworkAccessManager parents its replies to itself. Detaching this one keeps it alive if
    // the service and its m_network are destroyed during the wait.
    reply->setParent(nullptr);
    QPointer<QNetworkReply> guard(reply);
    try {
        co_await awaitReply(reply, {}, *m_clock, timeoutMs);
    } catch (...) {
        if (guard) {
            guard->deleteLater();
        }
        throw;
    }
    co_return reply;
}

// The code up to the first co_await runs in one go, so the checks and the marks set after them
// can't interleave with another run for the same account on this thread.
QCoro::Task<void> PushService::registerWithGateway(QString token, StoredAccount account) {
    if (!m_accounts) {
        co_return;
    }
    const QDateTime now = m_clock->now();
    const QString key = attemptKey(account.id, PushRegistrationKind::notifications);
    const QString digest = tokenDigest(token);
    const bool active = m_accounts->account() && m_accounts->account()->id == account.id;

    if (m_pushDisabledInstallations.contains(account.serverID)) {
        co_return;
    }
    if (const auto until = m_retryNotBefore.constFind(key);
        until != m_retryNotBefore.constEnd() && *until > now) {
        co_return;
    }
    // secsTo counts whole seconds, so an attempt at 12:00:00 blocks the next one until 12:01:00,
    // however the first one ended.
    if (const auto last = m_lastAttempt.constFind(key);
        last != m_lastAttempt.constEnd() && last->secsTo(now) < attemptSpacingSeconds) {
        co_return;
    }
    // A record spares the request only while token, environment, target, features and device ID
    // all match and it is at most 86400 seconds, one day, old. An absent feature list compares as
    // empty and so doesn't match. The active account also needs serverBound: one registered while
    // inactive goes through again once it is active, which gives it its device binding.
    if (const auto& stored = account.pushRegistration; stored && account.pushDeviceID) {
        const bool reusable =
            stored->tokenDigest == digest && stored->environment == production &&
            stored->target == ownTarget && stored->features.value_or(QStringList()) == features &&
            stored->pushDeviceID == *account.pushDeviceID && (!active || stored->serverBound) &&
            stored->registeredAt.msecsTo(now) <= reuseSeconds * 1000;
        if (reusable) {
            co_return;
        }
    }
    // False means another run for this key is still under way. That run owns the entry, so this
    // one must not remove it.
    if (!insertBindingAccount(key)) {
        co_return;
    }
    // Marked only here, so a run that stopped at a check above doesn't push the next attempt back.
    setLastAttempt(key, now);
    // The service can be destroyed during a co_await, so members are used afterwards only once
    // self has been checked.
    QPointer<PushService> self(this);

    if (account.pushDeviceID && !m_accounts->hasBindingToken(account.id)) {
        QCoro::Task<void> removing = unregisterFromGateway(account, PushRegistrationKind::notifications);
        co_await std::move(removing);
        if (!self || !m_accounts) {
            co_return;
        }
        m_accounts->clearPushRegistration(account.id, false);
    }

    const std::optional<QString> binding = m_accounts->bindingToken(account.id, false);
    if (!binding) {
        endRegistration(key);
        co_return;
    }

    const QJsonObject body{
        {QStringLiteral("platform"), m_provider ? m_provider->platform() : QStringLiteral("loopback")},
        {QStringLiteral("environment"), production},
        {QStringLiteral("token"), token},
        {QStringLiteral("installation_id"), account.serverID},
        {QStringLiteral("account_binding"), *binding},
        {QStringLiteral("account_hint"), account.hint},
        {QStringLiteral("language"), languageCode()},
        {QStringLiteral("app_target"), ownTarget},
    };
    QNetworkRequest request(gatewayEndpoint(m_gatewayURL, QStringLiteral("/v1/devices")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    QNetworkReply* reply = nullptr;
    try {
        QCoro::Task<QNetworkReply*> sending = sendToGateway(
            request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), gatewayTimeoutMs);
        reply = co_await std::move(sending);
    } catch (...) {
        // A request that throws sets no back-off; the 60-second spacing alone decides when the
        // next run may try.
        if (self) {
            endRegistration(key);
        }
        co_return;
    }
    // Takes ownership before the check of self, so that the early return frees the reply too.
    // deleteLater is used because a reply may still be delivering signals.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    if (!self || !m_accounts) {
        co_return;
    }
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : -1;
    const QByteArray replyBody = reply->readAll();

    if (status >= 200 && status <= 299) {
        GatewayDeviceResponse answer;
        try {
            answer = decode<GatewayDeviceResponse>(replyBody);
        } catch (...) {
            endRegistration(key);
            co_return;
        }
        // The account may have signed out during the request, and storing the answer would then
        // leave registration data for an account that is gone.
        if (!stillSignedIn(m_accounts, account.id)) {
            endRegistration(key);
            co_return;
        }
        m_accounts->storePushRegistration(account.id, false, answer.push_device_id,
                                          answer.registration_token);
        // The preview binding names the push device it belongs to, so it is saved again with the
        // new ID and its other fields unchanged.
        std::optional<PushPreview::Binding> preview = PushPreview::loadBinding(account.hint);
        if (preview) {
            PushPreview::Binding moved = *preview;
            moved.pushDeviceID = answer.push_device_id;
            PushPreview::saveBinding(moved, account.hint);
        }
        PushRegistrationRecord record;
        record.tokenDigest = digest;
        record.environment = production;
        record.target = ownTarget;
        record.pushDeviceID = answer.push_device_id;
        record.registeredAt = now;
        record.serverBound = false;
        record.features = features;

        // Asked again rather than taken from the earlier active flag, because the active account
        // may have changed during the waits.
        if (m_accounts->account() && m_accounts->account()->id == account.id) {
            const bool informational = preview && preview->enabled;
            try {
                QCoro::Task<DeviceBindingResponse> binding =
                    bindDevice(m_accounts->client(), m_accounts->account()->deviceID, answer.push_device_id,
                               informational ? QStringLiteral("informational") : QStringLiteral("clean"),
                               informational ? preview->key : QString());
                co_await std::move(binding);
                if (self && stillSignedIn(m_accounts, account.id)) {
                    record.serverBound = true;
                    m_accounts->updatePushRegistration(account.id, false, record);
                }
            } catch (...) {
                // The next run registers again.
            }
            if (self) {
                endRegistration(key);
            }
            co_return;
        }
        // An inactive account keeps serverBound false, which the reuse check accepts as long as it
        // stays inactive.
        m_accounts->updatePushRegistration(account.id, false, record);
        endRegistration(key);
        co_return;
    }
    // Back-offs count from now, the start of the run. A 429 asking for 1.5 seconds holds this
    // account for 1500 ms. A 404 is recorded by server ID and so stops all accounts of that
    // installation. Another status, such as 503, an unfollowed redirect or the -1 of a reply
    // without an HTTP status, holds this account for an hour.
    if (status == 429) {
        const double seconds = retryAfterSeconds(reply->rawHeaderPairs(), replyBody);
        setRetryNotBefore(key, now.addMSecs(qint64(seconds * 1000)));
    } else if (status == 404) {
        disableInstallation(account.serverID);
    } else {
        setRetryNotBefore(key, now.addSecs(otherStatusBackoffSeconds));
    }
    endRegistration(key);
}

} // namespace pallix
