#include "ContentFixture.h"

#include "model/Json.h"

#include <QJsonDocument>

namespace contenttest {

namespace {

template <class T> T record(const QJsonObject& object) {
    return fromJson<T>(Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

StoredAccount storedAccount(const QString& userID, const QUrl& server) {
    StoredAccount account;
    account.id = userID + QStringLiteral("@testspace");
    account.serverURL = server.toString();
    account.serverID = QStringLiteral("testspace");
    account.username = userID.mid(2);
    account.userID = userID;
    account.hint = QStringLiteral("0123abcd");
    account.deviceID = QStringLiteral("device-1");
    return account;
}

} // namespace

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

Fixture::Fixture() {
    space.listen();
    QJsonArray people;
    for (const QString& id : {QStringLiteral("u-ada"), QStringLiteral("u-bea")}) {
        people.append(QJsonObject{{"user", testspace::makeUser(id, id.mid(2))},
                                  {"login", id},
                                  {"password", "secret-password"},
                                  {"access_token", "token-" + id.mid(2)},
                                  {"refresh_token", "refresh-token-" + id.mid(2)}});
    }
    space.loadSeed(QJsonObject{{"accounts", people}, {"cursor", 0}});
    settings = std::make_unique<QSettings>(folder.path() + "/settings.ini", QSettings::IniFormat);
    CredentialStore memory = keychain.store();
    cache = std::make_unique<LocalMessageCache>(folder.path() + "/PallixConversations");
    accounts = std::make_unique<AccountStore>(settings.get(), memory, cache.get());
    accounts->setAccount(storedAccount("u-ada", space.baseUrl()));
    testkit::run(accounts->client()->configure(space.baseUrl(), QStringLiteral("token-ada"),
                                               QStringLiteral("refresh-token-ada")));
    link = std::make_unique<AccountStoreLink>(*accounts);
    store = std::make_unique<PallixStore>(*link, clock, cache.get(), memory);
    setRevision(1);
    panel = std::make_unique<RoomContentPanel>();
    panel->setClock(clock);
    panel->setAccounts(accounts.get());
    panel->setStore(store.get());
    panel->setRoomID(QStringLiteral("r1"));
}

Fixture::~Fixture() {
    panel.reset();
    store.reset();
    QCoreApplication::processEvents();
}

void Fixture::setContent(const QJsonArray& links, const QJsonArray& widgets, bool canManage,
                         std::optional<bool> canManageWidgets) {
    QJsonObject room{{"links", links}, {"widgets", widgets}, {"can_manage", canManage}};
    if (canManageWidgets) {
        room.insert("can_manage_widgets", *canManageWidgets);
    }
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

void Fixture::setRevision(std::optional<qint64> revision) {
    QJsonObject room =
        testspace::makeRoom(QStringLiteral("r1"), QStringLiteral("channel"), QStringLiteral("ops"));
    if (revision) {
        room.insert("content_revision", *revision);
    }
    store->upsertRooms({record<Room>(room)}, std::nullopt, false);
}

void Fixture::switchTo(const QString& userID) {
    testkit::run(accounts->client()->configure(space.baseUrl(), "token-" + userID.mid(2),
                                               "refresh-token-" + userID.mid(2)));
    accounts->setAccount(storedAccount(userID, space.baseUrl()));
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
