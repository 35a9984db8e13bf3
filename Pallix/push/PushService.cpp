// The push service's state, the permission flow and the registration of every signed-in account.
#include "push/PushService.h"

#include "accounts/AccountStore.h"
#include "push/DesktopNotifications.h"
#include "push/PushProvider.h"
#include "support/Async.h"

#include <QFuture>
#include <QPromise>

namespace pallix {

QString kindName(PushRegistrationKind kind) {
    return kind == PushRegistrationKind::voip ? QStringLiteral("voip") : QStringLiteral("notifications");
}

// The account store is held through a QPointer and may be destroyed first; the clock is a bare
// pointer and must outlive the service.
PushService::PushService(AccountStore* accounts, Clock& clock, QObject* parent)
    : StorePushService(parent)
    , m_accounts(accounts)
    , m_clock(&clock)
    , m_gatewayURL(defaultGatewayURL()) {}

PushService::~PushService() = default;

QUrl PushService::defaultGatewayURL() {
    return QUrl(QStringLiteral("https://push.pallix.app"));
}

// Joins account and kind so that the two kinds keep separate in-flight marks and times: account
// "a1" gives "a1#notifications" and "a1#voip".
QString PushService::attemptKey(const QString& accountID, PushRegistrationKind kind) {
    return accountID + QLatin1Char('#') + kindName(kind);
}

// ---- Observed state ----

void PushService::setAuthorization(PushAuthorization value) {
    if (value != m_authorization) {
        m_authorization = value;
        emit authorizationChanged();
    }
}

void PushService::setPendingDestination(std::optional<PushDestination> destination) {
    if (destination != m_pending) {
        m_pending = std::move(destination);
        emit pendingDestinationChanged();
    }
}

void PushService::setDeviceTokenHex(std::optional<QString> hex) {
    if (hex != m_deviceTokenHex) {
        m_deviceTokenHex = std::move(hex);
        emit deviceTokenHexChanged();
    }
}

void PushService::setGatewayURL(QUrl url) {
    if (url != m_gatewayURL) {
        m_gatewayURL = std::move(url);
        emit gatewayURLChanged();
    }
}

// Works as the lock of a registration: a caller that gets true holds the key until endRegistration
// removes it, and other runs for that key stop meanwhile.
bool PushService::insertBindingAccount(const QString& key) {
    const bool inserted = !m_bindingAccounts.contains(key);
    m_bindingAccounts.insert(key);
    emit bindingAccountsChanged();
    return inserted;
}

void PushService::endRegistration(const QString& key) {
    m_bindingAccounts.remove(key);
    emit bindingAccountsChanged();
}

void PushService::setLastAttempt(const QString& key, const QDateTime& time) {
    m_lastAttempt.insert(key, time);
    emit lastAttemptChanged();
}

void PushService::setRetryNotBefore(const QString& key, const QDateTime& time) {
    m_retryNotBefore.insert(key, time);
    emit retryNotBeforeChanged();
}

void PushService::removeAttemptTimes(const QString& key) {
    m_lastAttempt.remove(key);
    emit lastAttemptChanged();
    m_retryNotBefore.remove(key);
    emit retryNotBeforeChanged();
}

void PushService::disableInstallation(const QString& serverID) {
    m_pushDisabledInstallations.insert(serverID);
    emit pushDisabledInstallationsChanged();
}

// ---- Platform links ----

void PushService::setProvider(PushProvider* provider) {
    // The old provider is unlinked first, or its payloads would still arrive beside those of the
    // new one. This also keeps setting the same provider twice from doubling the connection. Null
    // leaves the service without a provider.
    if (m_provider) {
        disconnect(m_provider, nullptr, this, nullptr);
    }
    m_provider = provider;
    if (provider) {
        connect(provider, &PushProvider::payloadReceived, this, &PushService::receive);
    }
}

void PushService::setNotifications(DesktopNotifications* notifications) {
    if (m_notifications) {
        disconnect(m_notifications, nullptr, this, nullptr);
    }
    m_notifications = notifications;
    if (notifications) {
        connect(notifications, &DesktopNotifications::actionInvoked, this, &PushService::onActionInvoked);
        connect(notifications, &DesktopNotifications::notificationClosed, this,
                [this](uint id, uint) { forget(id); });
    }
}

// ---- Permission ----

namespace {

// Asks the notification service whether it is there; false when there is none or it is gone.
QCoro::Task<bool> probeService(QPointer<DesktopNotifications> notifications, QObject* context) {
    if (!notifications) {
        co_return false;
    }
    // The callback shares ownership of the promise, so a late answer still has somewhere to go if
    // this coroutine is already gone.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const QFuture<bool> answer = promise->future();
    notifications->probe(context, [promise](bool there) {
        promise->addResult(there);
        promise->finish();
    });
    co_return co_await awaitFuture(answer);
}

} // namespace

// Probes the notification service, has the provider ask for a token, then registers with whatever
// token is known after a short wait. A probe that throws counts as denied.
QCoro::Task<void> PushService::requestAuthorization() {
    QPointer<PushService> self(this);
    bool granted = false;
    try {
        QCoro::Task<bool> probing = probeService(m_notifications, this);
        granted = co_await std::move(probing);
    } catch (...) {
        granted = false;
    }
    if (!self) {
        co_return;
    }
    setAuthorization(granted ? PushAuthorization::authorized : PushAuthorization::denied);
    if (!granted) {
        co_return;
    }
    if (m_provider) {
        m_provider->registerForRemoteNotifications();
    }
    // Gives the provider 400 ms to deliver a token through didRegisterDeviceToken, which starts a
    // registration of its own. The spacing and in-flight checks in registerWithGateway keep the
    // two runs from sending the same account twice. A cancelled sleep just ends the wait early.
    try {
        co_await sleepFor(*m_clock, 400);
    } catch (const CancellationError&) {
    }
    if (!self) {
        co_return;
    }
    if (const auto token = m_deviceTokenHex) {
        co_await registerAll(*token);
    }
}

// Only updates the state; unlike requestAuthorization it asks for no token and registers nothing.
QCoro::Task<void> PushService::refreshAuthorization() {
    QPointer<PushService> self(this);
    bool there = false;
    try {
        QCoro::Task<bool> probing = probeService(m_notifications, this);
        there = co_await std::move(probing);
    } catch (...) {
        there = false;
    }
    if (self) {
        setAuthorization(there ? PushAuthorization::authorized : PushAuthorization::denied);
    }
}

QStringList PushService::hexString(const QByteArray& token) {
    QStringList pieces;
    for (const char byte : token) {
        // The cast matters where char is signed: byte 0xe5 gives "e5", while the sign-extended
        // value would print as "ffffffe5". Small bytes keep their leading zero, as in "0a", so the
        // joined text has two digits per byte.
        pieces.append(QString::asprintf("%02x", unsigned(static_cast<unsigned char>(byte))));
    }
    return pieces;
}

// The token is stored before registering so that a waiting requestAuthorization finds it. The
// registration runs detached because this plain method can't await it.
void PushService::didRegisterDeviceToken(const QByteArray& token) {
    const QString hex = hexString(token).join(QString());
    setDeviceTokenHex(hex);
    detach(registerAll(hex), "push registration");
}

QCoro::Task<void> PushService::registerAll(QString token) {
    if (!m_accounts) {
        co_return;
    }
    // The loop walks its own copy of the list, one account at a time, so a sign-in or sign-out
    // during a wait doesn't disturb it. An account added meanwhile isn't covered by this run.
    const QList<StoredAccount> accounts = m_accounts->signedInAccounts();
    QPointer<PushService> self(this);
    for (const StoredAccount& account : accounts) {
        QCoro::Task<void> registering = registerWithGateway(token, account);
        co_await std::move(registering);
        if (!self) {
            co_return;
        }
    }
}

} // namespace pallix
