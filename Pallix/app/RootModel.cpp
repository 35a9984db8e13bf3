#include "app/RootModel.h"

#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "client/PallixClient.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QTimer>

namespace pallix {

RootModel::RootModel(PallixApp& app, QObject* parent)
    : QObject(parent)
    , m_app(app) {
    AccountStore& accounts = app.accounts();
    PallixStore& store = app.store();
    for (auto signal : {&AccountStore::isRestoringChanged, &AccountStore::isAddingAccountChanged,
                        &AccountStore::accountChanged, &AccountStore::needsMfaEnrollmentChanged}) {
        connect(&accounts, signal, this, &RootModel::updateContent);
    }
    // An account that has switched in gets its main content on the next turn: what the sign-in's
    // caller starts at once (the first sync) is then on its way while the views are made.
    connect(&accounts, &AccountStore::isSwitchingAccountChanged, this, &RootModel::updateContent,
            Qt::QueuedConnection);
    for (auto signal : {&AccountStore::isRestoringChanged, &AccountStore::isAddingAccountChanged,
                        &AccountStore::isSwitchingAccountChanged, &AccountStore::needsMfaEnrollmentChanged}) {
        connect(&accounts, signal, this, &RootModel::readinessMayHaveChanged);
    }
    connect(&store, &PallixStore::isBootstrappingChanged, this, &RootModel::readinessMayHaveChanged);
    connect(&app, &PallixApp::isStartingChanged, this, &RootModel::readinessMayHaveChanged);
    connect(&app, &PallixApp::isReadingSnapshotChanged, this, &RootModel::updateContent);
    connect(&store, &PallixStore::isSyncingChanged, this, &RootModel::syncingChanged);
    connect(&store, &PallixStore::isBootstrappingChanged, this, &RootModel::syncingChanged);
    connect(&store, &PallixStore::isBootstrappingChanged, this, [this] {
        if (m_app.store().isBootstrapping()) {
            requestLinkedRoomAhead();
        }
    });
    connect(&app.callManager(), &CallManager::callStateChanged, this, &RootModel::overlayChanged);
    connect(&app.callManager(), &CallManager::callStateChanged, this, &RootModel::keepRealtimeForCall);
    connect(&app.push(), &PushService::pendingDestinationChanged, this, &RootModel::pushDestinationChanged);

    // A change of the active account follows any waiting destination.
    m_lastAccountID = contentKey();
    connect(&accounts, &AccountStore::accountChanged, this, [this]() {
        if (contentKey() != m_lastAccountID) {
            m_lastAccountID = contentKey();
            if (m_heldEnrollment && *m_heldEnrollment != m_lastAccountID) {
                m_heldEnrollment.reset();
                updateContent();
            }
            startFollow();
        }
    });
    // Signing out of the last account clears delivered notifications and the badge.
    m_hadAccounts = !accounts.signedInAccounts().isEmpty();
    connect(&accounts, &AccountStore::signedInAccountsChanged, this, [this]() {
        const bool has = !m_app.accounts().signedInAccounts().isEmpty();
        if (m_hadAccounts && !has && !m_app.accounts().isRestoring()) {
            detach(m_app.push().clearDeliveredNotifications(), "clear notifications");
        }
        m_hadAccounts = has;
    });
    m_content = decideContent();
    m_shownKey = contentKey();
    m_lastReady = isReadyToFollow();
    // A notification tapped to launch the app is taken over once the view is up.
    QTimer::singleShot(0, this, &RootModel::pushDestinationChanged);
}

QString RootModel::content() const {
    return m_content;
}

void RootModel::updateContent() {
    QString next = decideContent();
    // The Space's rules (whether it asks for a second factor first) arrive while the account is
    // still switching in: its main content waits for them, so it never flashes before enrolment.
    if (next == QLatin1String("main") && m_app.accounts().isSwitchingAccount()) {
        next = m_content;
    }
    if (next != m_content || contentKey() != m_shownKey) {
        if (next == QLatin1String("main")) {
            showLinkedRoomAhead();
        }
        m_content = next;
        m_shownKey = contentKey();
        emit contentChanged();
    }
}

QString RootModel::decideContent() const {
    const AccountStore& accounts = m_app.accounts();
    if (accounts.isRestoring() || m_app.isReadingSnapshot()) {
        return QStringLiteral("splash");
    }
    if (!accounts.isAddingAccount() && accounts.account()) {
        return accounts.needsMfaEnrollment() || isHoldingEnrollment() ? QStringLiteral("enrollment")
                                                                      : QStringLiteral("main");
    }
    return QStringLiteral("signIn");
}

void RootModel::holdEnrollment(const QString& accountID) {
    const auto& account = m_app.accounts().account();
    if (!account || account->id != accountID || m_heldEnrollment == accountID) {
        return;
    }
    m_heldEnrollment = accountID;
    updateContent();
}

void RootModel::releaseEnrollment() {
    if (m_heldEnrollment) {
        m_heldEnrollment.reset();
        updateContent();
    }
}

bool RootModel::isHoldingEnrollment() const {
    const auto& account = m_app.accounts().account();
    return m_heldEnrollment && account && account->id == *m_heldEnrollment;
}

QString RootModel::contentKey() const {
    const auto& account = m_app.accounts().account();
    return account ? account->id : QString();
}

bool RootModel::overlayTakesClicks() const {
    return m_app.callManager().hasCallUI();
}

bool RootModel::isReadyToFollow() const {
    const AccountStore& accounts = m_app.accounts();
    return !accounts.isRestoring() && !accounts.isAddingAccount() && !accounts.isSwitchingAccount() &&
           !accounts.needsMfaEnrollment() && !m_app.store().isBootstrapping() && !m_app.isStarting();
}

void RootModel::readinessMayHaveChanged() {
    const bool ready = isReadyToFollow();
    if (ready != m_lastReady) {
        m_lastReady = ready;
        emit readinessChanged();
        if (ready) {
            startFollow();
        }
    }
}

void RootModel::openURL(const QString& url) {
    const auto link = PallixAppLink::parse(url);
    if (!link) {
        return;
    }
    m_awaitingSignIn = false;
    takeDestination(AppDestination{*link});
}

void RootModel::takeDestination(AppDestination destination) {
    const bool leading = leadsSomewhere();
    m_pending = std::move(destination);
    // A sync already under way may have asked for the room list before the link's room existed.
    m_syncStartedSincePending = false;
    m_syncedSincePending = false;
    if (!leading) {
        emit leadsSomewhereChanged();
    }
    startFollow();
}

void RootModel::syncingChanged() {
    const PallixStore& store = m_app.store();
    // A first load (the whole feed from its start) brings the room list as a sync does.
    if (store.isSyncing() || store.isBootstrapping()) {
        m_syncStartedSincePending = true;
    } else if (m_syncStartedSincePending && !store.syncError() && !store.bootstrapFailed()) {
        m_syncedSincePending = true;
    }
}

std::optional<QString> RootModel::linkedRoomAtHand() const {
    const PallixAppLink* link = m_pending ? std::get_if<PallixAppLink>(&m_pending->target) : nullptr;
    const AccountStore& accounts = m_app.accounts();
    const auto& active = accounts.account();
    if (!link || !active || accounts.isRestoring() || accounts.isSwitchingAccount() ||
        accounts.isAddingAccount() || accounts.needsMfaEnrollment()) {
        return std::nullopt;
    }
    const std::optional<StoredAccount> target =
        link->serverURL ? accounts.accountForServerURL(*link->serverURL)
                        : (accounts.signedInAccounts().size() == 1 ? active : std::nullopt);
    // Only a room the snapshot holds: one the sync has yet to bring may not exist at all.
    if (!target || target->id != active->id || !m_app.store().room(link->roomID)) {
        return std::nullopt;
    }
    return link->roomID;
}

void RootModel::requestLinkedRoomAhead() {
    const std::optional<QString> roomID = linkedRoomAtHand();
    PallixStore& store = m_app.store();
    if (!roomID || store.loadedHistory().contains(*roomID) || store.loadingHistory().contains(*roomID)) {
        return;
    }
    detach(store.loadHistory(*roomID), "linked room history");
}

void RootModel::showLinkedRoomAhead() {
    // Only as the main content is first made for a link: a room already on screen stays until the
    // sync has confirmed the link's room.
    if (m_content == QLatin1String("main") || m_app.accounts().client()->isWithholdingSignedRequests()) {
        return;
    }
    if (const std::optional<QString> roomID = linkedRoomAtHand()) {
        m_app.store().selectRoom(*roomID);
    }
}

void RootModel::setFollowing(bool following) {
    const bool leading = leadsSomewhere();
    m_following = following;
    if (leading != leadsSomewhere()) {
        emit leadsSomewhereChanged();
    }
}

void RootModel::pushDestinationChanged() {
    const auto destination = m_app.push().pendingDestination();
    if (!destination) {
        return;
    }
    m_app.push().setPendingDestination(std::nullopt);
    m_awaitingSignIn = false;
    takeDestination(AppDestination{*destination});
}

void RootModel::startFollow() {
    QTimer::singleShot(0, this, [this]() { detach(follow(), "follow destination"); });
}

QCoro::Task<void> RootModel::follow() {
    if (!isReadyToFollow() || m_following || !m_pending) {
        co_return;
    }
    const AppDestination destination = *m_pending;
    setFollowing(true);
    QPointer<RootModel> self(this);
    AccountStore& accounts = m_app.accounts();
    PallixStore& store = m_app.store();

    std::optional<StoredAccount> target;
    const auto onlyActive = [&accounts]() -> std::optional<StoredAccount> {
        if (accounts.signedInAccounts().size() == 1) {
            return accounts.account();
        }
        return std::nullopt;
    };
    const PallixAppLink* link = std::get_if<PallixAppLink>(&destination.target);
    const PushDestination* push = std::get_if<PushDestination>(&destination.target);
    if (push) {
        target = push->accountHint ? accounts.accountForHint(*push->accountHint) : onlyActive();
    } else if (link->serverURL) {
        target = accounts.accountForServerURL(*link->serverURL);
        if (!target) {
            if (m_awaitingSignIn) {
                m_pending.reset();
                m_awaitingSignIn = false;
            } else {
                // The link only prefills the sign-in form; nothing is sent until the user submits.
                m_awaitingSignIn = true;
                store.reset();
                m_app.accountActions().beginAddingAccount(*link->serverURL);
            }
            finishFollowing(destination);
            co_return;
        }
    } else {
        target = onlyActive();
    }
    if (!target) {
        m_pending.reset();
        store.setLastError(unidentifiedText);
        finishFollowing(destination);
        co_return;
    }
    m_awaitingSignIn = false;

    if (!accounts.account() || accounts.account()->id != target->id) {
        // The old Space's rooms, socket and tasks go before the client is pointed elsewhere: nothing
        // of one Space may reach the other, and a failed switch leaves an empty store, not the old one.
        store.reset();
        m_syncStartedSincePending = false;
        m_syncedSincePending = false;
        QCoro::Task<bool> switching = m_app.accountActions().switchAccount(target->id);
        const bool switched = co_await std::move(switching);
        if (!self) {
            co_return;
        }
        if (!switched) {
            if (m_pending == destination) {
                m_pending.reset();
            }
            store.setLastError(accounts.lastError());
            finishFollowing(destination);
            co_return;
        }
    }
    const auto stillTarget = [&]() {
        return accounts.account() && accounts.account()->id == target->id && m_pending == destination;
    };
    if (!stillTarget() || accounts.needsMfaEnrollment()) {
        finishFollowing(destination);
        co_return;
    }
    if (store.rooms().isEmpty()) {
        QCoro::Task<void> loading = store.bootstrap();
        co_await std::move(loading);
    } else if (!m_syncedSincePending) {
        // A start with a link loads the session and the link together: when the sync of that load
        // already brought the room list the link needs, it is not asked for again.
        requestLinkedRoomAhead();
        QCoro::Task<void> syncing = store.syncNow();
        co_await std::move(syncing);
    }
    if (!self) {
        co_return;
    }
    if (!stillTarget() || accounts.isAddingAccount()) {
        finishFollowing(destination);
        co_return;
    }
    if (link) {
        QCoro::Task<void> opening = store.openLinkedMessage(link->roomID, link->messageID);
        co_await std::move(opening);
        if (!self) {
            co_return;
        }
    } else if (!push->roomID) {
        store.openUnreadRoom();
    } else {
        // A call notification opens its room without a message.
        QCoro::Task<void> opening =
            store.openLinkedMessage(*push->roomID, push->callID ? std::nullopt : push->messageID);
        co_await std::move(opening);
        if (!self) {
            co_return;
        }
        if (push->callID) {
            QCoro::Task<void> action =
                m_app.callManager().perform(*push->roomID, *push->callID, push->callAction);
            co_await std::move(action);
            if (!self) {
                co_return;
            }
        }
    }
    if (m_pending == destination) {
        m_pending.reset();
    }
    finishFollowing(destination);
}

void RootModel::finishFollowing(const AppDestination& destination) {
    setFollowing(false);
    emit followFinished();
    if (m_pending && !(*m_pending == destination)) {
        startFollow();
    }
}

void RootModel::keepRealtimeForCall() {
    if (m_phase == Phase::background) {
        m_app.store().setRealtimeActive(m_app.callManager().activeCall().has_value());
    }
}

void RootModel::scenePhaseChanged(Phase phase) {
    PallixStore& store = m_app.store();
    m_phase = phase;
    store.setSceneActive(phase == Phase::active);
    if (phase == Phase::background) {
        keepRealtimeForCall();
    }
    if (phase != Phase::active) {
        return;
    }
    store.setRealtimeActive(true);
    if (!isReadyToFollow() || !m_app.accounts().account()) {
        return;
    }
    detach(m_app.push().requestAuthorization(), "notification permission");
    QTimer::singleShot(0, this, [this]() {
        detach(m_app.callManager().refreshCalls(m_app.store().selectedRoomID()), "refresh calls");
    });
    QTimer::singleShot(0, this, [this]() { detach(resumeAfterActivation(), "resume after activation"); });
}

QCoro::Task<void> RootModel::resumeAfterActivation() {
    if (m_pending) {
        QCoro::Task<void> following = follow();
        co_await std::move(following);
    } else if (!m_following) {
        QCoro::Task<void> syncing = m_app.store().syncNow();
        co_await std::move(syncing);
    }
}

} // namespace pallix
