#pragma once

#include "accounts/AccountStore.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// The window-wide values of a signed-in Space: the unread total of unmuted rooms, the window
// title and the launcher badge that follow it, navigation requests, and sign-out.
class ContentViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY changed FINAL)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY changed FINAL)
    // The push service that sign-out unregisters the account from.
    Q_PROPERTY(pallix::StorePushService* push READ push WRITE setPush NOTIFY pushChanged FINAL)
    Q_PROPERTY(int unreadTotal READ unreadTotal NOTIFY changed FINAL)
    Q_PROPERTY(QString spaceName READ spaceName NOTIFY changed FINAL)
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY changed FINAL)
    Q_PROPERTY(QString signOutTitle READ signOutTitle NOTIFY changed FINAL)

public:
    explicit ContentViewModel(QObject* parent = nullptr);

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    StorePushService* push() const { return m_push; }
    void setPush(StorePushService* push);

    int unreadTotal() const;
    // The active account's display name, else its Space identifier; empty without an account.
    QString spaceName() const;
    QString windowTitle() const;
    QString signOutTitle() const;

    Q_INVOKABLE void signOut();
    // The sidebar's pick; an empty id selects nothing.
    Q_INVOKABLE void selectRoom(const QString& roomID);

signals:
    void changed();
    void pushChanged();
    // The store opened a linked message or an unread room: presentations close.
    void navigationRequested();

private:
    void update();
    void publishBadge(int count);

    QPointer<PallixStore> m_store;
    QPointer<AccountStore> m_accounts;
    QPointer<StorePushService> m_push;
    int m_publishedBadge = -1;
};

} // namespace pallix
