/*
 * Prepares what a test Space serves as the content of room r1 and drives a RoomContentPanel
 * against it. The content sits in the Space's state under "content", keyed by room id, while the
 * room record with its content_revision goes straight into the store, so a test changes one
 * without the other. The constructor leaves the panel inactive: content set before open() is what
 * the first load finds, and later changes need a new load to reach the panel.
 */
#include "ContentFixture.h"

#include "model/Json.h"

#include <QJsonDocument>

namespace contenttest {

QJsonObject link(const QString& id, const QString& title, const QString& url, int position) {
    return QJsonObject{{"id", id}, {"title", title}, {"url", url}, {"position", position}};
}

QJsonObject dashboard(const QString& id, const QString& title, int revision) {
    return QJsonObject{
        {"id", id},
        {"title", title},
        {"blocks", QJsonArray{QJsonObject{{"type", "metric"}, {"label", "Open"}, {"value", "12"}}}},
        {"revision", revision},
        {"stale_after_seconds", 300},
        {"updated_at", "2026-01-01T12:00:00Z"}};
}

QJsonObject webWidget(const QString& id, const QString& title) {
    return QJsonObject{{"id", id},
                       {"title", title},
                       {"blocks", QJsonArray()},
                       {"revision", 1},
                       {"stale_after_seconds", 300},
                       {"updated_at", "2026-01-01T12:00:00Z"},
                       {"source_type", "url"},
                       {"source_url", "https://status.example/board"},
                       {"cache_seconds", 120},
                       {"height", 240},
                       {"has_bearer_token", true}};
}

Fixture::Fixture()
    : SignedIn({.people = {testspace::makeUser("u-ada", "ada"), testspace::makeUser("u-bea", "bea")},
                .spaceName = std::nullopt,
                .knowsUser = false}) {
    // Puts r1 into the store before the panel is pointed at that room id below.
    setRevision(1);
    panel = std::make_unique<RoomContentPanel>();
    panel->setClock(clock);
    panel->setAccounts(accounts.get());
    panel->setStore(store.get());
    panel->setRoomID(QStringLiteral("r1"));
}

Fixture::~Fixture() {
    // Drops the panel while the account store and store it was handed still exist; the base
    // releases them later.
    panel.reset();
}

// Replaces the whole r1 entry and keeps those of other rooms. Without canManageWidgets the key is
// left out, which is not the same as sending false.
void Fixture::setContent(const QJsonArray& links, const QJsonArray& widgets, bool canManage,
                         std::optional<bool> canManageWidgets) {
    QJsonObject room{{"links", links}, {"widgets", widgets}, {"can_manage", canManage}};
    if (canManageWidgets) {
        room.insert("can_manage_widgets", *canManageWidgets);
    }
    // value() hands back a copy, so the changed object has to be inserted again.
    QJsonObject all = space.state().value("content").toObject();
    all.insert("r1", room);
    space.state().insert("content", all);
}

QJsonObject Fixture::content() const {
    return const_cast<testspace::TestSpace&>(space)
        .state()
        .value("content")
        .toObject()
        .value("r1")
        .toObject();
}

// With nullopt the room record carries no content_revision at all, rather than a zero.
void Fixture::setRevision(std::optional<qint64> revision) {
    QJsonObject room =
        testspace::makeRoom(QStringLiteral("r1"), QStringLiteral("channel"), QStringLiteral("ops"));
    if (revision) {
        room.insert("content_revision", *revision);
    }
    store->upsertRooms({testkit::record<Room>(room)}, std::nullopt, false);
}

void Fixture::open() {
    panel->setActive(true);
    waitIdle();
}

void Fixture::waitIdle() const {
    testkit::waitUntil([this] { return !panel->loading(); });
    // The waiters of the finished round resume on posted events: the refresh loop schedules its next
    // sleep there, before a test moves the clock on.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Gives an empty list both before any data has arrived and when the room has no links.
QStringList Fixture::linkTitles() const {
    QStringList titles;
    if (panel->data()) {
        for (const RoomLink& item : panel->data()->links) {
            titles << item.title;
        }
    }
    return titles;
}

} // namespace contenttest
