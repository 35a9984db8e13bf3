/*
 * Presents the signed-in Spaces as rows and carries out switching, adding and removing them. The
 * rows are not cached: they are read from the account store, whose signals are passed on as the
 * panel's own. Switching and removal run as detached coroutines that hold guarded pointers, so
 * they go on when the panel closes. The account store's switching flag and m_removingSpaceID
 * together make up the busy state that holds back further actions, and a removal passes through
 * askRemoval before confirmRemoval starts it.
 */
#include "rooms/SpacesPanel.h"
#include "store/ViewInputs.h"

#include "support/Async.h"

namespace pallix {

namespace {

QVariantMap spaceRow(const StoredAccount& account) {
    return {{QStringLiteral("id"), account.id},
            {QStringLiteral("name"), account.spaceName()},
            {QStringLiteral("serverID"), account.serverID},
            {QStringLiteral("username"), account.username},
            {QStringLiteral("logoURL"), account.logoURL.value_or(QString())}};
}

} // namespace

SpacesPanel::SpacesPanel(QObject* parent)
    : QObject(parent) {}

void SpacesPanel::setAccounts(AccountStore* accounts) {
    // Nothing is connected or emitted when the source stays the same.
    if (!switchSource(this, m_accounts, accounts)) {
        return;
    }
    if (m_accounts) {
        connect(m_accounts, &AccountStore::accountChanged, this, &SpacesPanel::spacesChanged);
        connect(m_accounts, &AccountStore::signedInAccountsChanged, this, &SpacesPanel::spacesChanged);
        connect(m_accounts, &AccountStore::isSwitchingAccountChanged, this, &SpacesPanel::busyChanged);
    }
    // The rows and the busy state are both derived from the account store, so a new one changes
    // all three.
    emit accountsChanged();
    emit spacesChanged();
    emit busyChanged();
}

void SpacesPanel::setStore(PallixStore* store) {
    if (m_store == store) {
        return;
    }
    m_store = store;
    emit storeChanged();
}

void SpacesPanel::setPush(StorePushService* push) {
    if (m_push == push) {
        return;
    }
    m_push = push;
    emit pushChanged();
}

QVariant SpacesPanel::activeSpace() const {
    if (!m_accounts || !m_accounts->account()) {
        return {};
    }
    return spaceRow(*m_accounts->account());
}

QList<StoredAccount> SpacesPanel::otherAccounts() const {
    QList<StoredAccount> others;
    if (!m_accounts) {
        return others;
    }
    const std::optional<StoredAccount>& active = m_accounts->account();
    for (const StoredAccount& account : m_accounts->signedInAccounts()) {
        // Without an active account every signed-in one counts as another, so none disappears from
        // the panel.
        if (!active || account.id != active->id) {
            others.append(account);
        }
    }
    return others;
}

QVariantList SpacesPanel::otherSpaces() const {
    QVariantList rows;
    for (const StoredAccount& account : otherAccounts()) {
        rows.append(spaceRow(account));
    }
    return rows;
}

QVariant SpacesPanel::spaceToRemoveValue() const {
    return m_spaceToRemove ? QVariant(spaceRow(*m_spaceToRemove)) : QVariant();
}

QString SpacesPanel::removalTitle() const {
    // The general wording stands in while no Space awaits confirmation, which includes the moment
    // after the question is answered.
    const QString name = m_spaceToRemove ? m_spaceToRemove->spaceName() : QStringLiteral("this Space");
    return QStringLiteral("Remove ") + name + QLatin1Char('?');
}

// Returns a copy, so the result stays usable when the account list changes during a switch or
// removal.
std::optional<StoredAccount> SpacesPanel::signedIn(const QString& accountID) const {
    if (!m_accounts) {
        return std::nullopt;
    }
    for (const StoredAccount& account : m_accounts->signedInAccounts()) {
        if (account.id == accountID) {
            return account;
        }
    }
    return std::nullopt;
}

void SpacesPanel::select(const QString& accountID) {
    // One change at a time: a tap during a switch or a removal is ignored, not queued.
    if (!m_accounts || switching() || m_removingSpaceID) {
        return;
    }
    if (m_accounts->account() && m_accounts->account()->id == accountID) {
        emit closeRequested();
        return;
    }
    const std::optional<StoredAccount> account = signedIn(accountID);
    // The id may come from a row whose account has been signed out since; nothing happens then.
    if (!account) {
        return;
    }
    // Not kept: closing the panel does not stop the switch.
    detach(switchTo(this, m_accounts, m_store, m_push, *account), "switch Space");
}

// Resets the store, switches the account, then bootstraps the store for whichever account is
// active. The account is passed by value and the objects as guarded pointers, since any of them
// may be gone after an await.
QCoro::Task<void> SpacesPanel::switchTo(QPointer<SpacesPanel> self, QPointer<AccountStore> accounts,
                                        QPointer<PallixStore> store, QPointer<StorePushService> push,
                                        StoredAccount account) {
    // The previous Space's rooms, socket and tasks go before anything is awaited.
    if (store) {
        store->reset();
    }
    const bool switched = co_await accounts->switchAccount(account.id);
    // The store is needed on both paths below and the account store for the error text, so the run
    // ends if either was destroyed meanwhile.
    if (!accounts || !store) {
        co_return;
    }
    // The panel closes before the bootstrap, so it does not stay open while the new Space loads.
    // The push permission is asked for only after that load.
    if (switched) {
        if (self) {
            emit self->closeRequested();
        }
        co_await store->bootstrap();
        if (push && accounts) {
            co_await push->requestAuthorization();
        }
        co_return;
    }
    // A refused session leaves no error text of its own; the alert still says what happened.
    store->setLastError(accounts->lastError().value_or(switchFailedText));
    // Whatever Space is active now shows what it has offline rather than nothing at all.
    if (accounts->account() && !accounts->isSwitchingAccount()) {
        // Skipped when no account is active or another switch is already running, as that one does
        // its own bootstrap.
        co_await store->bootstrap();
    }
}

void SpacesPanel::addSpace() {
    emit closeRequested();
    if (m_store) {
        m_store->reset();
    }
    if (m_accounts) {
        // The error and the pending MFA step of an earlier sign-in are cleared before the adding
        // flag is set, so they do not carry over into the new one.
        m_accounts->setLastError(std::nullopt);
        m_accounts->setPendingMfa(std::nullopt);
        m_accounts->setIsAddingAccount(true);
    }
}

void SpacesPanel::askRemoval(const QString& accountID) {
    if (busy()) {
        return;
    }
    // An id that is not signed in gives an empty value, so no confirmation appears.
    setSpaceToRemove(signedIn(accountID));
}

void SpacesPanel::cancelRemoval() {
    setSpaceToRemove(std::nullopt);
}

void SpacesPanel::confirmRemoval() {
    // Without a store nothing can be removed, and the question is withdrawn all the same.
    if (!m_spaceToRemove || !m_store) {
        setSpaceToRemove(std::nullopt);
        return;
    }
    // Copied first, because the next line empties m_spaceToRemove.
    const StoredAccount account = *m_spaceToRemove;
    setSpaceToRemove(std::nullopt);
    // Marked before the coroutine starts, so the panel is already busy when the removal begins.
    setRemovingSpaceID(account.id);
    detach(remove(this, m_store, m_push, account), "remove Space");
}

QCoro::Task<void> SpacesPanel::remove(QPointer<SpacesPanel> self, QPointer<PallixStore> store,
                                      QPointer<StorePushService> push, StoredAccount account) {
    // Named, not built inside the co_await: GCC 12 destroys such temporaries twice.
    ActiveAccount removed{account.id, account.serverURL, account.userID, account.url()};
    QCoro::Task<void> removal = store->removeSpace(std::move(removed), push.data());
    co_await std::move(removal);
    // The removal does not depend on the panel; only the mark is cleared here, if the panel still
    // exists.
    if (self) {
        self->setRemovingSpaceID(std::nullopt);
    }
}

void SpacesPanel::setRemovingSpaceID(std::optional<QString> id) {
    if (m_removingSpaceID == id) {
        return;
    }
    m_removingSpaceID = std::move(id);
    emit removingSpaceIDChanged();
    // busy is computed from this id, so its signal goes out along with the id's own.
    emit busyChanged();
}

void SpacesPanel::setSpaceToRemove(std::optional<StoredAccount> account) {
    if (m_spaceToRemove == account) {
        return;
    }
    m_spaceToRemove = std::move(account);
    emit spaceToRemoveChanged();
}

} // namespace pallix
