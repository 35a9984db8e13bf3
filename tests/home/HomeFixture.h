#pragma once

// A dashboard over a store and a real account store, signed in to a test Space on loopback.

#include "SignedIn.h"
#include "StoreRoutes.h"

#include "home/SpaceDashboard.h"

#include <QJsonArray>

#include <memory>

namespace hometest {

using namespace pallix;

using testkit::record;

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

struct Fixture : testkit::SignedIn {
    std::unique_ptr<SpaceDashboard> dashboard;

    Fixture();
    ~Fixture() override;

    // Messages on the Space (not loaded into the store).
    void addMessages(const QList<QJsonObject>& messages);

    // The paths of the dashboard's requests, in order ("/overview", "/rooms/a/messages").
    QStringList dashboardRequests() const;
    void refresh() { testkit::run(dashboard->refresh()); }
    QStringList entryRooms() const;
    QStringList entryMessages() const;
};

} // namespace hometest
