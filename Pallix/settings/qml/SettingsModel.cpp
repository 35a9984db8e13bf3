/*
 * Backs the settings window: which section is shown, clearing downloaded messages, saving the
 * notification preference and reporting the desktop's notification permission. The setters attach
 * the stores and the push service, whose change signals are passed on as this model's own, and the
 * getters compute their text afresh from those objects at each read. Slow work runs in detached
 * static coroutines that hold guarded pointers, so closing the window in the middle of a job is
 * allowed for. Preference saves share one chain for the whole process, while counters and error
 * texts belong to a single model.
 */
#include "SettingsModel.h"

#include "client/ErrorText.h"
#include "model/User.h"
#include "push/PushService.h"
#include "support/Async.h"

#include <QGuiApplication>
#include <QPromise>

namespace pallix {

namespace {

// The raw field is the key that QML passes around and findSection compares; the others are display
// text. All are decoded as Latin-1, so characters outside it would come out garbled.
struct Section {
    const char* raw;
    const char* title;
    const char* symbol;
    const char* subtitle;
};

// Row order is the order sections() reports. A new section needs only a row here for its title,
// symbol and subtitle to be found.
const Section sectionTable[] = {
    {"general", "General", "slider.horizontal.3", "How Pallix looks on this computer."},
    {"security", "Security", "lock.shield", "Protect this account with an authenticator app."},
    {"notifications", "Notifications", "bell", "Manage notifications for this Space and device."},
};

// The match is exact and case-sensitive, so "General" finds nothing while "general" does. The
// result points into the static table and needs no freeing; an unknown name gives null, which
// callers turn into an empty string or a refusal.
const Section* findSection(const QString& raw) {
    for (const Section& section : sectionTable) {
        if (raw == QLatin1String(section.raw)) {
            return &section;
        }
    }
    return nullptr;
}

QString preferenceLabel(NotificationPreference preference) {
    switch (preference) {
    case NotificationPreference::all:
        return QStringLiteral("All messages");
    case NotificationPreference::mentions:
        return QStringLiteral("Mentions only");
    case NotificationPreference::dm_and_mentions:
        return QStringLiteral("Direct messages and mentions");
    case NotificationPreference::nothing:
        return QStringLiteral("Nothing");
    }
    // Reached only by a value outside the cases above; the menu row would then be blank.
    return {};
}

// The tail of the chain of preference saves; each new save waits for it.
QFuture<void>& saveChain() {
    // Starts out finished, so the first save has nothing to wait for. Being static, the chain
    // outlasts each model, and a window opened again still queues behind saves begun in the
    // previous one.
    static QFuture<void> chain = QtFuture::makeReadyFuture();
    return chain;
}

} // namespace

SettingsModel::SettingsModel(QObject* parent)
    : QObject(parent) {
    // The cast gives null when there is no application object or it is not a GUI one; the model
    // then works without refreshing on activation.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &SettingsModel::sceneChanged);
    }
}

SettingsModel::~SettingsModel() = default;

void SettingsModel::setAccounts(AccountStore* accounts) {
    if (m_accounts == accounts) {
        return;
    }
    // The old store may live on, so its signals must be cut before the pointer changes, or they
    // would keep announcing changes for a store no longer read here. On the first call both
    // handles are empty and disconnecting does nothing.
    disconnect(m_userConnection);
    disconnect(m_accountConnection);
    m_accounts = accounts;
    if (accounts) {
        m_userConnection =
            connect(accounts, &AccountStore::userChanged, this, &SettingsModel::preferenceChanged);
        m_accountConnection =
            connect(accounts, &AccountStore::accountChanged, this, &SettingsModel::deviceIDChanged);
    }
    // All three go out even when the new store is null, since the preference and the device
    // identifier are read through this pointer and fall back to "all" and an empty string.
    emit accountsChanged();
    emit preferenceChanged();
    emit deviceIDChanged();
}

void SettingsModel::setStore(PallixStore* store) {
    if (m_store == store) {
        return;
    }
    m_store = store;
    emit storeChanged();
}

void SettingsModel::setPush(StorePushService* push) {
    if (m_push == push) {
        return;
    }
    disconnect(m_authorizationConnection);
    m_push = push;
    // m_push must already hold the new object here, because pushService() reads it.
    if (PushService* service = pushService()) {
        m_authorizationConnection =
            connect(service, &PushService::authorizationChanged, this, &SettingsModel::authorizationChanged);
    }
    emit pushChanged();
    emit authorizationChanged();
}

PushService* SettingsModel::pushService() const {
    // Null both when no push object is set and when it is some other kind of StorePushService.
    // Callers treat the two alike.
    return qobject_cast<PushService*>(m_push.data());
}

// ---- Sections ----

void SettingsModel::setMacSelection(const QString& section) {
    // Refusing unknown names keeps m_macSelection on a row of the table, where it starts with
    // "general", so the page title and subtitle have a row to come from.
    if (section == m_macSelection || !findSection(section)) {
        return;
    }
    m_macSelection = section;
    emit macSelectionChanged();
}

QStringList SettingsModel::sections() const {
    QStringList out;
    for (const Section& section : sectionTable) {
        out << QString::fromLatin1(section.raw);
    }
    return out;
}

QString SettingsModel::sectionTitle(const QString& section) const {
    const Section* found = findSection(section);
    return found ? QString::fromLatin1(found->title) : QString();
}

QString SettingsModel::sectionSymbol(const QString& section) const {
    const Section* found = findSection(section);
    return found ? QString::fromLatin1(found->symbol) : QString();
}

QString SettingsModel::pageTitle() const {
    return sectionTitle(m_macSelection);
}

QString SettingsModel::pageSubtitle() const {
    const Section* found = findSection(m_macSelection);
    return found ? QString::fromLatin1(found->subtitle) : QString();
}

// ---- Downloaded messages ----

void SettingsModel::clearDownloadedCache() {
    // A count rather than a flag, because clears can overlap: two calls raise it to 2, the first
    // to end leaves 1, and cacheClearing() stays true until the second ends.
    ++m_cacheClearing;
    emit cacheChanged();
    detach(clearCache(QPointer<SettingsModel>(this), m_store), "clearing downloaded messages");
}

QCoro::Task<void> SettingsModel::clearCache(QPointer<SettingsModel> self, QPointer<PallixStore> store) {
    bool cleared = true; // without a store nothing is kept on this computer
    if (store) {
        cleared = co_await store->clearDownloadedMessages();
    }
    // The window may have closed during the wait. The clearing itself has run by then; only the
    // report is dropped.
    if (!self) {
        co_return;
    }
    --self->m_cacheClearing;
    if (cleared) {
        self->m_cacheCleared = true;
        self->m_cacheError.clear();
    } else {
        self->m_cacheError = cacheFailure;
    }
    emit self->cacheChanged();
}

// ---- Notification preference ----

QString SettingsModel::preferenceSelection() const {
    QString raw = QStringLiteral("all");
    if (m_accounts && m_accounts->user() && m_accounts->user()->notification_preference) {
        raw = *m_accounts->user()->notification_preference;
    }
    // The round trip through the enum replaces a raw value this build does not know with "all", so
    // the result is one that preferenceIndex() can look up.
    return toRaw(notificationPreferenceFromRaw(raw).value_or(NotificationPreference::all));
}

int SettingsModel::preferenceIndex() const {
    const auto preference = notificationPreferenceFromRaw(preferenceSelection());
    // The index counts within allNotificationPreferences(), the same list that orders the labels
    // and that choosePreferenceAt() reads, so the three must keep using it together.
    return int(allNotificationPreferences().indexOf(preference.value_or(NotificationPreference::all)));
}

QStringList SettingsModel::preferenceLabels() const {
    QStringList labels;
    for (const NotificationPreference preference : allNotificationPreferences()) {
        labels << preferenceLabel(preference);
    }
    return labels;
}

void SettingsModel::setPreferenceError(const QString& text) {
    if (m_preferenceError == text) {
        return;
    }
    m_preferenceError = text;
    emit preferenceErrorChanged();
}

void SettingsModel::choosePreferenceAt(int index) {
    const QList<NotificationPreference> all = allNotificationPreferences();
    // An index outside the list, such as -1 for no selection, is ignored.
    if (index >= 0 && index < all.size()) {
        choosePreference(toRaw(all.at(index)));
    }
}

void SettingsModel::choosePreference(const QString& raw) {
    if (!notificationPreferenceFromRaw(raw)) {
        return;
    }
    // A new choice replaces whatever an earlier one reported.
    setPreferenceError({});
    // The ticket tells a save whether it is still the newest choice of this model. With two quick
    // choices holding tickets 1 and 2, a failure of the first finds m_lastChoice at 2 and stays
    // silent, while a failure of the second is shown.
    const quint64 ticket = ++m_lastChoice;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The old tail must be taken before the new one replaces it; the other way round, the save
    // would wait for its own end and block every later one.
    QFuture<void> previous = saveChain();
    saveChain() = done->future();
    detach(savePreference(QPointer<SettingsModel>(this), m_accounts, raw, ticket, previous, done),
           "notification preference");
}

QCoro::Task<void> SettingsModel::savePreference(QPointer<SettingsModel> self, QPointer<AccountStore> accounts,
                                                QString raw, quint64 ticket, QFuture<void> previous,
                                                std::shared_ptr<QPromise<void>> done) {
    // Saves go one after the other, so replies arrive in the order of the choices and the menu ends
    // on the last one.
    co_await awaitFuture(previous);
    // The failure is caught and kept as text instead of leaving the coroutine, so the steps below
    // still run. If the account store went away during the wait, nothing is sent and no error is
    // shown.
    std::optional<QString> failure;
    if (accounts) {
        try {
            co_await accounts->updateNotificationPreference(*notificationPreferenceFromRaw(raw));
        } catch (...) {
            failure = errorMessage(std::current_exception(), preferenceFallback);
        }
    }
    // Only the latest choice speaks: a later one is already on its way.
    if (failure && self && self->m_lastChoice == ticket) {
        self->setPreferenceError(*failure);
    }
    // Runs after success, failure or a skipped save alike, and lets the next save in the chain go
    // ahead.
    done->finish();
}

// Hands out the tail as it stands at the call; a choice made later adds a new tail that this
// future does not cover.
QFuture<void> SettingsModel::lastPreferenceSave() {
    return saveChain();
}

// ---- Notification permission ----

QString SettingsModel::authorization() const {
    const PushService* service = pushService();
    // Without a push service the state reads as not yet asked.
    switch (service ? service->authorization() : PushAuthorization::notDetermined) {
    case PushAuthorization::notDetermined:
        return QStringLiteral("notDetermined");
    case PushAuthorization::denied:
        return QStringLiteral("denied");
    case PushAuthorization::authorized:
        return QStringLiteral("authorized");
    case PushAuthorization::provisional:
        return QStringLiteral("provisional");
    case PushAuthorization::ephemeral:
        return QStringLiteral("ephemeral");
    }
    return QStringLiteral("unknown");
}

QString SettingsModel::permissionTitle() const {
    const QString state = authorization();
    if (state == QLatin1String("notDetermined")) {
        return QStringLiteral("Not asked");
    }
    if (state == QLatin1String("denied")) {
        return QStringLiteral("Denied");
    }
    // Provisional permission counts as allowed. "ephemeral" and "unknown" match no branch, so they
    // end as "Unknown" here, with a muted tone and a question mark.
    if (state == QLatin1String("authorized") || state == QLatin1String("provisional")) {
        return QStringLiteral("Allowed");
    }
    return QStringLiteral("Unknown");
}

QString SettingsModel::permissionExplanation() const {
    const QString state = authorization();
    if (state == QLatin1String("notDetermined")) {
        return QStringLiteral("Pallix has not asked for notification access on this computer.");
    }
    if (state == QLatin1String("denied")) {
        return QStringLiteral("Notifications are turned off for Pallix in system settings.");
    }
    if (state == QLatin1String("authorized") || state == QLatin1String("provisional")) {
        return QStringLiteral("The desktop can show notifications from Pallix.");
    }
    return QStringLiteral("The current desktop notification permission is unavailable.");
}

// Derived from the tone so that icon and colour agree: "denied" gives "red", which gives the
// cross.
QString SettingsModel::permissionSymbol() const {
    const QString tone = permissionTone();
    return tone == QLatin1String("red")     ? QStringLiteral("xmark.circle.fill")
           : tone == QLatin1String("green") ? QStringLiteral("checkmark.circle.fill")
                                            : QStringLiteral("questionmark.circle");
}

QString SettingsModel::permissionTone() const {
    const QString state = authorization();
    if (state == QLatin1String("denied")) {
        return QStringLiteral("red");
    }
    if (state == QLatin1String("authorized") || state == QLatin1String("provisional")) {
        return QStringLiteral("green");
    }
    return QStringLiteral("muted");
}

QString SettingsModel::permissionAction() const {
    // The desktop has no fixed address of its notification settings, so "Denied" offers no link.
    return authorization() == QLatin1String("notDetermined") ? QStringLiteral("allow") : QString();
}

QString SettingsModel::deviceID() const {
    // Each test guards the next dereference: a store, an active account, then an identifier on it.
    if (m_accounts && m_accounts->account() && m_accounts->account()->pushDeviceID) {
        return *m_accounts->account()->pushDeviceID;
    }
    return {};
}

void SettingsModel::requestPermission() {
    PushService* service = pushService();
    if (!service) {
        return;
    }
    // Counted only once a service is known to exist, so that each increase is matched by the
    // decrease in askPermission().
    ++m_permissionRequests;
    emit permissionBusyChanged();
    detach(askPermission(QPointer<SettingsModel>(this), QPointer<PushService>(service)),
           "notification permission");
}

QCoro::Task<void> SettingsModel::askPermission(QPointer<SettingsModel> self, QPointer<PushService> push) {
    if (push) {
        co_await push->requestAuthorization();
    }
    if (self) {
        --self->m_permissionRequests;
        emit self->permissionBusyChanged();
    }
}

void SettingsModel::refreshPermission() {
    if (PushService* service = pushService()) {
        detach(service->refreshAuthorization(), "notification permission");
    }
}

void SettingsModel::sceneChanged(Qt::ApplicationState state) {
    // The user may have changed the permission in the system settings while the app was in the
    // background, so coming back to the front asks again.
    if (state == Qt::ApplicationActive) {
        refreshPermission();
    }
}

} // namespace pallix
