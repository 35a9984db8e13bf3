#pragma once

#include "accounts/CallManagerInterface.h"
#include "model/SyncEvent.h"
#include "push/PushService.h"
#include "store/StoreLinks.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pallix {

class AccountStore;

// The meeting controller as the app shell reaches it. It does nothing until the meetings code
// replaces it; its notice and calls stay empty, so the call overlay never takes clicks.
class CallManager : public StoreCallManager {
    Q_OBJECT
    Q_PROPERTY(bool hasCallUI READ hasCallUI NOTIFY callStateChanged)
public:
    using StoreCallManager::StoreCallManager;

    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts) { m_accounts = accounts; }
    std::function<std::optional<QString>(QString)> roomName;

    // Whether an incoming, active or ongoing call or a notice is shown.
    virtual bool hasCallUI() const { return false; }
    virtual QCoro::Task<void> perform(QString roomID, QString callID, std::optional<QString> action);
    virtual QCoro::Task<bool> handleNotificationAction(PushDestination destination);
    virtual void ringEnded(QString callID, std::optional<QString> accountHint, std::optional<QString> reason);

    // What the account store needs: whether the active Space supports calls.
    CallManagerInterface* accountLink() { return &m_accountLink; }

signals:
    void callStateChanged();

private:
    AccountStore* m_accounts = nullptr;
    CallManagerInterface m_accountLink;
};

// The forced two-factor enrolment screen comes with the settings subsystem; until then the root
// view shows a placeholder in its place.

} // namespace pallix
