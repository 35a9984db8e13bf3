#include "HomeFixture.h"

namespace hometest {

QJsonObject memberRoom(const QString& id, const QString& kind, qint64 lastSequence, bool starred,
                       bool muted) {
    QJsonObject room =
        testspace::makeRoom(id, kind, kind == QLatin1String("channel") ? id : QString(), lastSequence);
    room.insert("my_membership", QJsonObject{{"id", "mem-" + id},
                                             {"role", "member"},
                                             {"joined_at", "2026-01-01T09:00:00Z"},
                                             {"muted", muted},
                                             {"starred", starred}});
    return room;
}

QJsonObject withUnread(QJsonObject room, qint64 count, qint64 mentions) {
    room.insert("unread", QJsonObject{{"count", count}, {"mentions", mentions}, {"last_read_sequence", 0}});
    return room;
}

QJsonObject messageAt(const QString& id, const QString& roomID, qint64 sequence, const QString& createdAt,
                      const QString& text) {
    QJsonObject message = testspace::makeMessage(id, roomID, sequence, text, QStringLiteral("u-bob"));
    message.insert("created_at", createdAt);
    return message;
}

QJsonObject hit(const QJsonObject& message, const QJsonObject& room) {
    return QJsonObject{{"message", message}, {"room", room}};
}

StoredAccount storedAccount(const QString& userID, const QUrl& server, std::optional<QString> displayName) {
    StoredAccount account;
    account.id = userID + QStringLiteral("@testspace");
    account.serverURL = server.toString();
    account.serverID = QStringLiteral("testspace");
    account.displayName = std::move(displayName);
    account.username = userID.mid(2);
    account.userID = userID;
    account.hint = QStringLiteral("0123abcd");
    account.deviceID = QStringLiteral("device-1");
    return account;
}

Fixture::Fixture()
    : SignedIn({.people = {testspace::makeUser("u-ada", "Ada Lovelace"), testspace::makeUser("u-bea", "Bea")},
                .spaceName = QStringLiteral("Test Space")}) {
    dashboard = std::make_unique<SpaceDashboard>();
    dashboard->setStore(store.get());
    dashboard->setAccounts(accounts.get());
}

Fixture::~Fixture() {
    dashboard.reset();
}

void Fixture::addMessages(const QList<QJsonObject>& messages) {
    for (const QJsonObject& message : messages) {
        testspace::addMessage(space, message);
    }
}

QStringList Fixture::dashboardRequests() const {
    QStringList paths;
    const QString prefix = QString::fromLatin1(testspace::TestSpace::apiPrefix);
    for (const testspace::Request& request : space.requests()) {
        QString path = request.path();
        if (request.method != "GET" || !path.startsWith(prefix)) {
            continue;
        }
        path = path.mid(prefix.size());
        if (path == QLatin1String("/overview") || path.endsWith(QLatin1String("/messages"))) {
            paths << path + QLatin1Char('?') + request.query.toString();
        }
    }
    return paths;
}

QStringList Fixture::entryRooms() const {
    QStringList ids;
    for (const SearchHit& entry : dashboard->entries()) {
        ids << entry.room.id;
    }
    return ids;
}

QStringList Fixture::entryMessages() const {
    QStringList ids;
    for (const SearchHit& entry : dashboard->entries()) {
        ids << entry.message.id;
    }
    return ids;
}

} // namespace hometest
