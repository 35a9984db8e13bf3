#pragma once

// A store wired to a test Space on loopback for the room details: a real client, an in-memory
// keychain, a private snapshot folder and a manual clock; the signed-in user is a Space
// administrator unless a test says otherwise.

#include "DetailsRoutes.h"
#include "MemoryKeychain.h"
#include "StoreRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include "accounts/LocalMessageCache.h"
#include "client/PallixClient.h"
#include "model/Json.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

namespace detailstest {

using namespace pallix;

template <class T> T record(const QJsonObject& object) {
    return fromJson<T>(Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

class Accounts : public StoreAccounts {
public:
    std::optional<ActiveAccount> account;
    std::optional<User> signedInUser;
    PallixClient* activeClient = nullptr;

    std::optional<ActiveAccount> activeAccount() const override { return account; }
    std::optional<User> user() const override { return signedInUser; }
    PallixClient* client() const override { return activeClient; }
    bool supportsCommands() const override { return false; }
    QCoro::Task<void> signOut() override { co_return; }
    QCoro::Task<bool> switchAccount(QString) override { co_return false; }
    QCoro::Task<bool> removeAccount(QString) override { co_return false; }
};

inline QJsonObject person(const QString& id, const QString& name, bool admin = false) {
    QJsonObject user = testspace::makeUser(id, name);
    user.insert("is_admin", admin);
    return user;
}

inline QJsonObject guest(const QString& id, const QString& name, const QString& server) {
    QJsonObject user = testspace::makeUser(id, name);
    user.insert("is_local", false);
    user.insert("server_id", server);
    user.insert("qualified_id", id + "@" + server);
    return user;
}

inline QJsonObject channel(const QString& id, const QString& role = QStringLiteral("member"),
                           bool local = true) {
    QJsonObject room = testspace::makeRoom(id, QStringLiteral("channel"), id);
    room.insert("slug", id);
    room.insert("is_local", local);
    if (!role.isEmpty()) {
        room.insert("my_membership", QJsonObject{{"id", "mem-" + id},
                                                 {"role", role},
                                                 {"joined_at", "2026-01-01T09:00:00Z"},
                                                 {"muted", false}});
    }
    return room;
}

struct Fixture {
    testspace::TestSpace space;
    ManualClock clock;
    QTemporaryDir folder;
    std::unique_ptr<LocalMessageCache> cache;
    testkit::MemoryKeychain keychain;
    std::unique_ptr<PallixClient> client;
    Accounts accounts;
    std::unique_ptr<PallixStore> store;

    explicit Fixture(bool admin = true) {
        space.listen();
        const QJsonObject ada = person("u-ada", "Ada Lovelace", admin);
        space.loadSeed(
            QJsonObject{{"accounts", QJsonArray{QJsonObject{{"user", ada},
                                                            {"login", "u-ada"},
                                                            {"password", "secret-password"},
                                                            {"access_token", "token-ada"},
                                                            {"refresh_token", "refresh-token-ada"}}}},
                        {"cursor", 0}});
        cache = std::make_unique<LocalMessageCache>(folder.path() + "/PallixConversations");
        client = std::make_unique<PallixClient>(space.baseUrl(), QStringLiteral("token-ada"),
                                                QStringLiteral("refresh-token-ada"));
        client->setClock(clock);
        accounts.activeClient = client.get();
        accounts.account =
            ActiveAccount{"u-ada@testspace", space.baseUrl().toString(), "u-ada", space.baseUrl()};
        accounts.signedInUser = record<User>(ada);
        CredentialStore memory = keychain.store();
        store = std::make_unique<PallixStore>(accounts, clock, cache.get(), memory);
    }

    ~Fixture() {
        store.reset();
        QCoreApplication::processEvents();
    }

    Room seedRoom(const QJsonObject& room) {
        testspace::addRoom(space, room);
        const Room stored = record<Room>(room);
        store->upsertRooms({stored}, std::nullopt, false);
        return stored;
    }

    QList<testspace::Request> api(const QByteArray& method, const QString& pattern) const {
        return space.requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + pattern);
    }
};

} // namespace detailstest
