#pragma once

#include "model/SyncEvent.h"
#include "push/PushProvider.h"

#include <QPointer>

namespace pallix {

class AccountStore;
class PallixStore;

// The provider of a desktop without remote delivery: registration ends as "push_unavailable", and
// while Pallix runs it turns the active account's realtime events into the payloads the gateway
// would send: messages of other members in rooms that are not muted, as far as the account's
// notification preference lets them through, and call invitations.
class RealtimePushProvider : public PushProvider {
    Q_OBJECT
public:
    RealtimePushProvider(AccountStore& accounts, PallixStore& store, QObject* parent = nullptr);

    QString platform() const override { return QStringLiteral("linux"); }
    void registerForRemoteNotifications() override;

    // The payload for one event, or nothing when it notifies no one.
    std::optional<QVariantMap> payloadFor(const SyncEvent& event) const;

private:
    std::optional<QVariantMap> messagePayload(const Message& message) const;
    std::optional<QVariantMap> callPayload(const SyncEvent& event) const;

    QPointer<AccountStore> m_accounts;
    QPointer<PallixStore> m_store;
};

} // namespace pallix
