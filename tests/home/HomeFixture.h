#pragma once

// A dashboard over a store and a real account store, signed in to a test Space on loopback.

#include "MemoryKeychain.h"
#include "StoreRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include "accounts/AccountStore.h"
#include "accounts/LocalMessageCache.h"
#include "home/SpaceDashboard.h"
#include "model/Json.h"
#include "store/AccountStoreLink.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace hometest {

using namespace pallix;

template <class T> T record(const QJsonObject& object) {
    return fromJson<T>(Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

// A room the user belongs to.
QJsonObject memberRoom(const QString& id, const QString& kind = QStringLiteral("channel"),
                       qint64 lastSequence = 0, bool starred = false, bool muted = false);
// The room's unread record.
QJsonObject withUnread(QJsonObject room, qint64 count, qint64 mentions = 0);
// A message with its own time.
QJsonObject messageAt(const QString& id, const QString& roomID, qint64 sequence, const QString& createdAt,
                      const QString& text = QStringLiteral("hello"));
QJsonObject hit(const QJsonObject& message, const QJsonObject& room);

StoredAccount storedAccount(const QString& userID, const QUrl& server, std::optional<QString> displayName);

struct Fixture {
    testspace::TestSpace space;
    ManualClock clock;
    QTemporaryDir folder;
    testkit::MemoryKeychain keychain;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<LocalMessageCache> cache;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<AccountStoreLink> link;
    std::unique_ptr<PallixStore> store;
    std::unique_ptr<SpaceDashboard> dashboard;

    Fixture();
    ~Fixture();

    // A room on the Space that the store already lists.
    Room seedRoom(const QJsonObject& room);
    // Messages on the Space (not loaded into the store).
    void addMessages(const QList<QJsonObject>& messages);
    // Switches the account store to another account of the same Space.
    void switchTo(const QString& userID);

    QList<testspace::Request> api(const QByteArray& method, const QString& pattern) const {
        return space.requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + pattern);
    }
    // The paths of the dashboard's requests, in order ("/overview", "/rooms/a/messages").
    QStringList dashboardRequests() const;
    void refresh() { testkit::run(dashboard->refresh()); }
    QStringList entryRooms() const;
    QStringList entryMessages() const;
};

} // namespace hometest
