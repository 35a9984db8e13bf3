#pragma once

// A content panel over a real account store and store, signed in to a test Space on loopback, with
// its timers on a manual clock.

#include "SignedIn.h"
#include "StoreRoutes.h"

#include "content/RoomContentEditor.h"
#include "content/RoomContentPanel.h"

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

struct Fixture : testkit::SignedIn {
    std::unique_ptr<RoomContentPanel> panel;

    Fixture();
    ~Fixture() override;

    // The room's content on the Space.
    void setContent(const QJsonArray& links, const QJsonArray& widgets, bool canManage = true,
                    std::optional<bool> canManageWidgets = std::nullopt);
    QJsonObject content() const;
    // The store's copy of the room with another content revision.
    void setRevision(std::optional<qint64> revision);
    // Shows the panel and waits for its first load.
    void open();
    void waitIdle() const;

    int contentLoads() const { return int(api("GET", "/rooms/r1/content").size()); }
    QStringList linkTitles() const;
};

} // namespace contenttest
