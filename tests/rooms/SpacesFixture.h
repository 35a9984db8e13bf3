#pragma once

// The account store, the Space store and a recording push service over real test Spaces on
// loopback: "space" serves ada and bea, "other" serves cy. Ada is signed in and active.

#include "MemoryKeychain.h"
#include "StoreRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"
#include "ViewDriver.h"

#include "accounts/AccountStore.h"
#include "accounts/LocalMessageCache.h"
#include "model/Json.h"
#include "store/AccountStoreLink.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace roomstest {

using namespace pallix;
using testkit::findAnyItem;

template <class T> T record(const QJsonObject& object) {
    return fromJson<T>(Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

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

struct Fixture {
    testspace::TestSpace space;
    testspace::TestSpace other;
    ManualClock clock;
    QTemporaryDir folder;
    testkit::MemoryKeychain keychain;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<LocalMessageCache> cache;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<AccountStoreLink> link;
    std::unique_ptr<PallixStore> store;
    RecordingPush push;
    StoredAccount ada;
    StoredAccount bea;
    StoredAccount cy;

    Fixture();
    ~Fixture();

    // Signs all three in, ada active, with the tokens their Spaces know.
    void signInAll();
    // A room on the Space that the store already lists.
    Room seedRoom(const QJsonObject& room);
    QList<testspace::Request> api(const QByteArray& method, const QString& pattern) const {
        return space.requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + pattern);
    }
};

} // namespace roomstest
