#pragma once

// The account store, the Space store and a recording push service over real test Spaces on
// loopback: "space" serves ada and bea, "other" serves cy. Ada is signed in and active.

#include "SignedIn.h"
#include "StoreRoutes.h"
#include "ViewDriver.h"

#include <QJsonArray>
#include <QQuickItem>

#include <memory>

namespace roomstest {

using namespace pallix;
using testkit::findAnyItem;
using testkit::record;

// A push service that records what the panel and the store ask of it, in order.
class RecordingPush : public StorePushService {
public:
    QStringList calls;
    // Set: each unregistration takes 100 ms of this clock.
    Clock* slowOn = nullptr;
    QCoro::Task<void> unregister(ActiveAccount account) override {
        calls << "unregister " + account.id;
        if (slowOn) {
            co_await sleepFor(*slowOn, 100);
        }
    }
    QCoro::Task<void> requestAuthorization() override {
        calls << QStringLiteral("requestAuthorization");
        co_return;
    }
};

// A channel record of the Space's shape; the user belongs to it when `role` is given.
QJsonObject channel(const QString& id, const QString& name,
                    const QString& visibility = QStringLiteral("public"), const QString& role = {});
StoredAccount storedAccount(const QString& userID, const testspace::TestSpace& space, const QString& serverID,
                            std::optional<QString> displayName);

struct Fixture : testkit::SignedIn {
    testspace::TestSpace other;
    RecordingPush push;
    StoredAccount ada;
    StoredAccount bea;
    StoredAccount cy;

    Fixture();
    // The store goes first: it may still hand the push service an unregistration.
    ~Fixture() override { store.reset(); }

    // Signs all three in, ada active, with the tokens their Spaces know.
    void signInAll();
};

} // namespace roomstest
