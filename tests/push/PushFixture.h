#pragma once

// A push service wired to a test Space and a push gateway on loopback: real account store with an
// in-memory keychain (the preview key goes to the session's real Secret Service), a manual clock.

#include "MemoryKeychain.h"
#include "PushRoutes.h"
#include "StoreRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include "accounts/AccountStore.h"
#include "client/ApiError.h"
#include "client/PallixClient.h"
#include "push/PushPreview.h"
#include "push/PushService.h"
#include "support/Async.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace pushtest {

using namespace pallix;

// Eight random lower-case hex characters: hints name Secret Service items shared by parallel tests.
QString uniqueHint();

struct World {
    testspace::TestSpace space;
    testspace::PushGateway gateway;
    ManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    testkit::MemoryKeychain keychain;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<PushService> push;
    // Requests of both servers in arrival order: "gateway POST /v1/devices", "space DELETE /api/...".
    QStringList log;

    World();
    ~World();

    // A signed-in account of the test Space; its token is "token-<userID>".
    StoredAccount addAccount(const QString& userID, bool makeActive = false,
                             const QString& serverID = "testspace");
    // The account as the store holds it now.
    StoredAccount current(const QString& accountID) const;
    void activate(const StoredAccount& account);
    void remove(const QString& accountID);

    void registerAccount(const QString& accountID, const QString& token = QStringLiteral("00ff"));
    QList<testspace::Request> gatewayPosts() const { return gateway.requestsTo("POST", "/v1/devices"); }
    QList<testspace::Request> gatewayDeletes() const { return gateway.requestsTo("DELETE", "/v1/devices/*"); }
    QList<testspace::Request> bindings() const { return space.requestsTo("POST", "/api/client/v1/devices"); }
    QList<testspace::Request> spaceDeletes() const {
        return space.requestsTo("DELETE", "/api/client/v1/devices/*");
    }
};

// What a task threw, or nothing when it succeeded.
std::exception_ptr failureOf(QCoro::Task<void> task);
QString apiCode(const std::exception_ptr& error);
QString apiMessage(const std::exception_ptr& error);

} // namespace pushtest
