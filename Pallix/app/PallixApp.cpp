#include "app/PallixApp.h"

#include "accounts/AccountStore.h"
#include "accounts/Keychain.h"
#include "app/SpaceLogoImages.h"
#include "client/PallixClient.h"
#include "meetings/CallWebRTCSession.h"
#include "model/RoomRules.h"
#include "push/DesktopNotifications.h"
#include "push/PushProvider.h"
#include "push/RealtimePushProvider.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSet>

#include <mutex>

namespace pallix {

PallixApp* PallixApp::s_instance = nullptr;

void PallixApp::registerAppFonts() {
    // Each registration tells every window that the fonts changed, and a window then lays out all
    // its text again on its next frame; so the fonts go in once, before the first window. A caller
    // that comes while another thread registers them waits until they are in.
    static std::once_flag registered;
    std::call_once(registered, [] { registerAppFontsNow(); });
}

void PallixApp::registerAppFontsNow() {
    const QDir fonts(QStringLiteral(":/qt/qml/Pallix/fonts"));
    for (const QString& name : fonts.entryList({QStringLiteral("*.ttf")})) {
        QFontDatabase::addApplicationFont(fonts.filePath(name));
    }
    // The symbol font comes with the system, registered here by its TrueType file even when
    // fontconfig lists it: fontconfig also lists the package's WOFF2 copy and may hand that one
    // out, which FreeType inflates again on each thread that draws a symbol. A file registered
    // after the system fonts are listed is the one a family resolves to.
    QFontDatabase::families();
    QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
}

PallixApp::PallixApp(QObject* parent)
    : PallixApp(CredentialStore::system(), Clock::system(), parent) {}

PallixApp::PallixApp(CredentialStore keychain, Clock& clock, QObject* parent)
    : QObject(parent) {
    s_instance = this;
    m_appDelegate = std::make_unique<AppDelegate>();
    m_steps << QStringLiteral("appDelegate");
    registerAppFonts();
    m_steps << QStringLiteral("fonts");
    m_settings = std::make_unique<QSettings>();
    m_accounts = std::make_unique<AccountStore>(m_settings.get(), keychain);
    m_accounts->client()->setClock(clock);
    m_actions = std::make_unique<AccountStoreActions>(*m_accounts);
    m_steps << QStringLiteral("accountStore");
    m_callManager = std::make_unique<CallManager>();
    // Meetings run real media: microphone, camera and screen over the Space's call channel.
    m_callManager->setSessionFactory([] { return std::make_unique<CallWebRTCSession>(); });
    m_steps << QStringLiteral("callManager");
    m_notifications = std::make_unique<DesktopNotifications>();
    m_push = std::make_unique<PushService>(m_accounts.get());
    m_push->setNotifications(m_notifications.get());
    m_push->isApplicationActive = []() {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
               QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    m_push->installNotificationCategories();
    m_steps << QStringLiteral("pushService");
    m_bridge = std::make_unique<AccountStoreLink>(*m_accounts);
    m_store = std::make_unique<PallixStore>(*m_bridge, clock, nullptr, keychain);
    m_store->setSpaceLogoRetry([]() { SpaceLogoImages::shared().retryFailed(); });
    m_steps << QStringLiteral("store");

    m_callManager->setAccounts(m_accounts.get());
    m_accounts->setCallManager(m_callManager->accountLink());
    m_store->setCallManager(m_callManager.get());
    PallixStore* store = m_store.get();
    m_callManager->roomName = [store](QString roomID) -> std::optional<QString> {
        if (const auto room = store->room(roomID)) {
            return store->title(*room);
        }
        return std::nullopt;
    };
    PushService* push = m_push.get();
    m_accounts->setOnAccountInvalidated(
        [push](StoredAccount account) -> QCoro::Task<void> { return push->unregisterAccount(account); });
    // Without remote delivery on this desktop, notifications come from the realtime events; the
    // loopback provider (tests, a local gateway) hands out a token of its own.
    if (qEnvironmentVariable("PALLIX_PUSH_PROVIDER") == QLatin1String("loopback")) {
        m_pushProvider = std::make_unique<LoopbackPushProvider>();
    } else {
        m_pushProvider = std::make_unique<RealtimePushProvider>(*m_accounts, *m_store);
    }
    m_push->setProvider(m_pushProvider.get());
    AppDelegate* delegate = m_appDelegate.get();
    connect(m_pushProvider.get(), &PushProvider::deviceTokenReceived, delegate,
            &AppDelegate::didRegisterForRemoteNotifications);
    connect(m_pushProvider.get(), &PushProvider::registrationFailed, delegate,
            &AppDelegate::didFailToRegisterForRemoteNotifications);
    connect(m_pushProvider.get(), &PushProvider::payloadReceived, delegate,
            &AppDelegate::didReceiveRemoteNotification);
    CallManager* calls = m_callManager.get();
    m_push->onCallAction = [calls](PushDestination destination) {
        return calls->handleNotificationAction(destination);
    };
    AppDelegate::remoteNotificationHandler = [this](QVariantMap payload) {
        return handleRemoteNotification(payload);
    };
    m_push->shouldPresentInForeground = [this](PushDestination destination) {
        return shouldPresentInForeground(destination);
    };
    m_steps << QStringLiteral("linked");

    connect(m_appDelegate.get(), &AppDelegate::didRegisterPushToken, this,
            [this](const QByteArray& token) { m_push->didRegisterDeviceToken(token); });
    connect(m_store.get(), &PallixStore::roomsChanged, this, &PallixApp::roomsChanged);
    // The last change's snapshot is written before the process ends, not dropped with its delay.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, store, [store] { store->finishCacheWrites(); });
    }
}

PallixApp::~PallixApp() {
    m_alive.reset();
    AppDelegate::remoteNotificationHandler = {};
    m_pushProvider.reset();
    m_store.reset();
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

void PallixApp::setStarting(bool starting) {
    if (m_starting != starting) {
        m_starting = starting;
        emit isStartingChanged();
    }
}

void PallixApp::setReadingSnapshot(bool reading) {
    if (m_readingSnapshot != reading) {
        m_readingSnapshot = reading;
        emit isReadingSnapshotChanged();
    }
}

QCoro::Task<void> PallixApp::startupTask() {
    QPointer<QObject> self(m_alive.get());
    setStarting(true);
    const auto started = qScopeGuard([this, self] {
        if (self) {
            setStarting(false);
        }
    });
    const QString gateway = qEnvironmentVariable("PALLIX_PUSH_GATEWAY_URL");
    if (!gateway.isEmpty()) {
        const QUrl url(gateway, QUrl::StrictMode);
        // The gateway receives device tokens: only https (http on this machine for tests).
        const bool local = url.host() == QLatin1String("127.0.0.1") ||
                           url.host() == QLatin1String("localhost") || url.host() == QLatin1String("::1");
        if (url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
            (url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && local))) {
            m_push->setGatewayURL(url);
        }
    }
    if (const auto& token = m_appDelegate->deviceToken()) {
        m_push->setDeviceTokenHex(PushService::hexString(*token).join(QString()));
    }
    PallixStore* store = m_store.get();
    const std::optional<QString> snapshotOf =
        m_accounts->account() ? std::optional<QString>(m_accounts->account()->id) : std::nullopt;
    // The snapshot and the sign-in are restored together: the file is read once for the rooms and
    // the cached user, and the Space is asked who is signed in while it is read.
    setReadingSnapshot(true);
    QCoro::Task<void> restoreSnapshot =
        store->restoreCachedConversations(quint64(store->accountGeneration()));
    QCoro::Task<void> restore = m_accounts->ensureRestored();
    co_await std::move(restoreSnapshot);
    if (self) {
        setReadingSnapshot(false);
    }
    co_await std::move(restore);
    if (!self) {
        co_return;
    }
    const std::optional<QString> active =
        m_accounts->account() ? std::optional<QString>(m_accounts->account()->id) : std::nullopt;
    if (active != snapshotOf) {
        // The restore dropped the account whose snapshot is on screen; nothing of it may stay.
        m_store->reset();
    }
    if (!m_accounts->account() || m_accounts->needsMfaEnrollment()) {
        co_return;
    }
    if (m_accounts->client()->isWithholdingSignedRequests()) {
        // The keyring would not give the sign-in: the Space is not asked, the reader's sentence
        // shows, and the next start, once the keyring is open, restores the session.
        m_store->setLastError(m_accounts->lastError());
        co_return;
    }
    QCoro::Task<void> loading = loadSignedInSession();
    co_await std::move(loading);
}

QCoro::Task<void> PallixApp::loadSignedInSession() {
    QPointer<QObject> self(m_alive.get());
    QCoro::Task<void> bootstrap = m_store->bootstrap();
    co_await std::move(bootstrap);
    if (!self) {
        co_return;
    }
    setStarting(false);
    QCoro::Task<void> authorization = m_push->requestAuthorization();
    co_await std::move(authorization);
}

QCoro::Task<void> PallixApp::handleRemoteNotification(QVariantMap payload) {
    const QVariant r = payload.value(QStringLiteral("r"));
    if (r.typeId() != QMetaType::QVariantMap) {
        co_return;
    }
    const QVariantMap info = r.toMap();
    const QVariant call = info.value(QStringLiteral("call"));
    if (call.typeId() != QMetaType::QString ||
        info.value(QStringLiteral("type")).toString() != QLatin1String("call_cancelled")) {
        co_return;
    }
    const auto text = [&info](const char* key) -> std::optional<QString> {
        const QVariant value = info.value(QLatin1String(key));
        return value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    QPointer<QObject> self(m_alive.get());
    QCoro::Task<void> removal = m_push->removeDeliveredNotifications(call.toString());
    co_await std::move(removal);
    if (self) {
        m_callManager->ringEnded(call.toString(), text("account"), text("reason"));
    }
}

bool PallixApp::shouldPresentInForeground(const PushDestination& destination) const {
    if (!destination.roomID) {
        return true;
    }
    const auto& account = m_accounts->account();
    if (!account) {
        return true;
    }
    if (destination.accountHint && *destination.accountHint != account->hint) {
        return true;
    }
    const auto selected = m_store->selectedRoomID();
    if (!selected) {
        return true;
    }
    return *selected != *destination.roomID;
}

void PallixApp::roomsChanged() {
    // An empty list counts too: the notifications of the last room left go with it.
    const QList<Room>& rooms = m_store->rooms();
    QSet<QString> unread;
    for (const Room& room : rooms) {
        if (room.unread && (room.unread->count > 0 || room.unread->mentions > 0)) {
            unread.insert(room.id);
        }
    }
    // The same total as the window's own badge, so the two writers of the badge never disagree.
    const int total = unreadTotal(rooms, UnreadWeight::messages);
    const auto& account = m_accounts->account();
    const std::optional<QString> hint = account ? std::optional<QString>(account->hint) : std::nullopt;
    detach(m_push->syncDeliveredNotifications(hint, unread, total), "delivered notifications");
}

} // namespace pallix
