#pragma once

// A content panel over a real account store and store, signed in to a test Space on loopback, with
// its timers on a manual clock.

#include "MemoryKeychain.h"
#include "StoreRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include "accounts/AccountStore.h"
#include "accounts/LocalMessageCache.h"
#include "content/RoomContentEditor.h"
#include "content/RoomContentPanel.h"
#include "store/AccountStoreLink.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace contenttest {

using namespace pallix;

QJsonObject link(const QString& id, const QString& title, const QString& url, int position = 0);
QJsonObject dashboard(const QString& id, const QString& title, int revision = 1);
QJsonObject webWidget(const QString& id, const QString& title);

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
    std::unique_ptr<RoomContentPanel> panel;

    Fixture();
    ~Fixture();

    // The room's content on the Space.
    void setContent(const QJsonArray& links, const QJsonArray& widgets, bool canManage = true,
                    std::optional<bool> canManageWidgets = std::nullopt);
    QJsonObject content() const;
    // The store's copy of the room with another content revision.
    void setRevision(std::optional<qint64> revision);
    void switchTo(const QString& userID);
    // Shows the panel and waits for its first load.
    void open();
    void waitIdle() const;

    QList<testspace::Request> api(const QByteArray& method, const QString& pattern) const {
        return space.requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + pattern);
    }
    int contentLoads() const { return int(api("GET", "/rooms/r1/content").size()); }
    QStringList linkTitles() const;
};

} // namespace contenttest
