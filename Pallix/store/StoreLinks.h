#pragma once

#include "model/SyncEvent.h"
#include "model/User.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pallix {

class PallixClient;

// The active account as the store sees it.
struct ActiveAccount {
    QString id;        // the user's identifier, "@" and the Space's server identifier
    QString serverURL; // the Space address as text
    QString userID;
    QUrl url; // the Space address the socket connects to
};

// The active Space's rules for changing messages.
struct MessagePolicy {
    bool editingEnabled = true;
    bool deletingEnabled = true;
    std::optional<qint64> editWindowSeconds; // absent: no limit
    friend bool operator==(const MessagePolicy&, const MessagePolicy&) = default;
};

// What the store needs of the account layer: the active account, the signed-in user, the one
// client of the active account, and the account changes that sign-out and removal run.
class StoreAccounts {
public:
    virtual ~StoreAccounts() = default;

    virtual std::optional<ActiveAccount> activeAccount() const = 0;
    virtual std::optional<User> user() const = 0;
    // Never null; read at the moment of each request.
    virtual PallixClient* client() const = 0;
    // The active Space runs slash commands (false until its capabilities have loaded).
    virtual bool supportsCommands() const = 0;
    // The active Space asks for a second factor the user has not turned on: nothing loads until
    // the enrolment screen turns it on.
    virtual bool needsMfaEnrollment() const { return false; }
    virtual MessagePolicy messagePolicy() const { return {}; }
    // Calls `changed` while `context` lives whenever the signed-in user or the message policy changes.
    virtual void watchMessageRights(QObject* context, std::function<void()> changed) {
        Q_UNUSED(context);
        Q_UNUSED(changed);
    }

    // Removes the active account's tokens and records; another signed-in account may become active.
    virtual QCoro::Task<void> signOut() = 0;
    // True when that signed-in account became the active one.
    virtual QCoro::Task<bool> switchAccount(QString accountID) = 0;
    // True when the removed account was the active one.
    virtual QCoro::Task<bool> removeAccount(QString accountID) = 0;
};

// The call controller as the store reaches it. Does nothing until the meetings code replaces it.
class StoreCallManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // "call.invited" and "call.updated" events, whole.
    virtual void handleCallEvent(const SyncEvent& event) { Q_UNUSED(event); }
    // Looks the calls up again after the realtime connection came (back) up.
    virtual QCoro::Task<void> refreshCalls(std::optional<QString> roomID);
};

// The push service as sign-out and Space removal reach it. Does nothing until push is built.
class StorePushService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Removes the account's push registrations, device binding and notification preview key.
    virtual QCoro::Task<void> unregister(ActiveAccount account);
    // Asks for notification permission and registers the signed-in accounts.
    virtual QCoro::Task<void> requestAuthorization();
};

} // namespace pallix
