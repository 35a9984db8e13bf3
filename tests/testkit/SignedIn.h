#pragma once

// A real account store and store signed in to a test Space on loopback: an in-memory keychain, a
// private settings and snapshot folder, timers on a manual clock. The Space knows each person by
// their login "u-<name>", password "secret-password" and tokens "token-<name>" and
// "refresh-token-<name>"; the first person is signed in and active.

#include "MemoryKeychain.h"
#include "StoreRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include "accounts/AccountStore.h"
#include "accounts/LocalMessageCache.h"
#include "model/Json.h"
#include "store/AccountStoreLink.h"
#include "store/Store.h"
#include "support/Clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace testkit {

// A record of the model from the Space's JSON.
template <class T> T record(const QJsonObject& object) {
    return pallix::fromJson<T>(
        pallix::Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

struct SignedInOptions {
    // User records of the Space's shape (testspace::makeUser); the first one signs in.
    QList<QJsonObject> people{};
    // The display name of the Space that the stored accounts remember.
    std::optional<QString> spaceName{};
    // The Space's own record ("server_id", "display_name"); its server_id names the accounts' server.
    QJsonObject server{};
    // Whether the account store knows the signed-in user's record from the start.
    bool knowsUser = true;
    // The store keeps its snapshot key in the session's real Secret Service instead of the
    // in-memory keychain. Parallel tests share that service, so the accounts are named for this run.
    bool secretService = false;
    // The first person's push device on this computer.
    std::optional<QString> pushDeviceID{};
};

struct SignedIn {
    testspace::TestSpace space;
    pallix::ManualClock clock;
    QTemporaryDir folder;
    MemoryKeychain keychain;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<pallix::LocalMessageCache> cache;
    std::unique_ptr<pallix::AccountStore> accounts;
    std::unique_ptr<pallix::AccountStoreLink> link;
    std::unique_ptr<pallix::PallixStore> store;

    explicit SignedIn(SignedInOptions options);
    virtual ~SignedIn();

    // The stored account of a person of this Space ("u-ada").
    pallix::StoredAccount storedAccount(const QString& userID) const;
    // That person becomes the active account, the client using their tokens.
    void switchTo(const QString& userID);
    // A room on the Space that the store already lists.
    pallix::Room seedRoom(const QJsonObject& room);
    // The requests of that method to the client API path pattern ("/rooms/r1/content").
    QList<testspace::Request> api(const QByteArray& method, const QString& pattern) const {
        return space.requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + pattern);
    }

private:
    std::optional<QString> m_spaceName;
    QString m_serverID;
    // What names the accounts of this fixture: their server, or a name of this run only.
    QString m_run;
    bool m_secretService = false;
    QStringList m_people;
};

} // namespace testkit
