#include "ContentViewModel.h"
#include "store/ViewInputs.h"

#include "accounts/AccountStore.h"
#include "model/RoomRules.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <algorithm>
#include <limits>

namespace pallix {

ContentViewModel::ContentViewModel(QObject* parent)
    : QObject(parent) {}

void ContentViewModel::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (m_store) {
        connect(m_store, &PallixStore::roomsChanged, this, &ContentViewModel::update);
        connect(m_store, &PallixStore::navigationRequestIDChanged, this,
                &ContentViewModel::navigationRequested);
    }
    update();
}

void ContentViewModel::setAccounts(AccountStore* accounts) {
    if (followAccountStore(this, m_accounts, accounts, &ContentViewModel::update)) {
        update();
    }
}

void ContentViewModel::setPush(StorePushService* push) {
    if (assignInput(m_push, push)) {
        emit pushChanged();
    }
}

int ContentViewModel::unreadTotal() const {
    if (!m_store) {
        return 0;
    }
    return pallix::unreadTotal(m_store->rooms(), UnreadWeight::messages);
}

QString ContentViewModel::spaceName() const {
    if (!m_accounts || !m_accounts->account()) {
        return {};
    }
    return m_accounts->account()->spaceName();
}

QString ContentViewModel::windowTitle() const {
    // The app's name is a proper noun, written with its capital.
    const QString name = m_accounts && m_accounts->account() ? spaceName() : QStringLiteral("Pallix");
    const int unread = unreadTotal();
    const QString prefix = unread >= 1 ? QStringLiteral("(%1) ").arg(unread) : QString();
    return prefix + name + QStringLiteral(" - Pallix");
}

QString ContentViewModel::signOutTitle() const {
    const QString name = m_accounts && m_accounts->account() ? spaceName() : QStringLiteral("this Space");
    return QStringLiteral("Sign out of ") + name + QStringLiteral("?");
}

void ContentViewModel::update() {
    emit changed();
    publishBadge(unreadTotal());
}

void ContentViewModel::publishBadge(int count) {
    if (count == m_publishedBadge) {
        return;
    }
    m_publishedBadge = count;
    // The launcher-entry signal that docks read; nothing listens on desktops without one.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/pallix/launcher"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    signal << QStringLiteral("application://pallix.ferno.app.Pallix.desktop")
           << QVariantMap{{QStringLiteral("count"), qint64(count)},
                          {QStringLiteral("count-visible"), count >= 1}};
    bus.send(signal);
}

void ContentViewModel::selectRoom(const QString& roomID) {
    if (m_store) {
        m_store->selectRoom(roomID.isEmpty() ? std::nullopt : std::make_optional(roomID));
    }
}

void ContentViewModel::signOut() {
    if (!m_store) {
        return;
    }
    // Not tied to this view: the view goes away when the last Space signs out.
    detach(m_store->signOut(m_push), "sign-out");
}

} // namespace pallix
