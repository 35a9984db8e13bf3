#include "SpacesFixture.h"

#include "accounts/Keychain.h"

namespace roomstest {

namespace {

QJsonObject seedAccount(const QString& userID, const QString& name, const QString& serverID) {
    QJsonObject user = testspace::makeUser(userID, name);
    user.insert("username", userID.mid(2));
    user.insert("server_id", serverID);
    user.insert("qualified_id", userID.mid(2) + "@" + serverID);
    return QJsonObject{{"user", user},
                       {"login", userID.mid(2)},
                       {"password", "secret-password"},
                       {"access_token", "token-" + userID},
                       {"refresh_token", "refresh-" + userID}};
}

} // namespace

QJsonObject channel(const QString& id, const QString& name, const QString& visibility, const QString& role) {
    QJsonObject room = testspace::makeRoom(id, QStringLiteral("channel"), name);
    room.insert("slug", name.toLower());
    room.insert("visibility", visibility);
    if (!role.isEmpty()) {
        room.insert("my_membership", QJsonObject{{"id", "mem-" + id},
                                                 {"role", role},
                                                 {"joined_at", "2026-01-01T09:00:00Z"},
                                                 {"muted", false},
                                                 {"starred", false}});
    }
    return room;
}

StoredAccount storedAccount(const QString& userID, const testspace::TestSpace& space, const QString& serverID,
                            std::optional<QString> displayName) {
    StoredAccount account;
    account.id = userID.mid(2) + QLatin1Char('@') + serverID;
    account.serverURL = space.baseUrl().toString();
    account.serverID = serverID;
    account.displayName = std::move(displayName);
    account.username = userID.mid(2);
    account.userID = userID;
    account.hint = QStringLiteral("%1").arg(qHash(account.id) & 0xffffffff, 8, 16, QLatin1Char('0'));
    account.deviceID = QStringLiteral("device-1");
    return account;
}

Fixture::Fixture() {
    space.listen();
    other.listen();
    space.loadSeed(QJsonObject{{"server", QJsonObject{{"server_id", "harbour"}, {"display_name", "Harbour"}}},
                               {"accounts", QJsonArray{seedAccount("u-ada", "Ada Lovelace", "harbour"),
                                                       seedAccount("u-bea", "Bea", "harbour")}},
                               {"cursor", 0}});
    other.loadSeed(QJsonObject{{"server", QJsonObject{{"server_id", "lighthouse"}}},
                               {"accounts", QJsonArray{seedAccount("u-cy", "Cy", "lighthouse")}},
                               {"rooms", QJsonArray{channel("r-beacon", "beacon", "public", "member")}},
                               {"cursor", 0}});
    settings = std::make_unique<QSettings>(folder.path() + "/settings.ini", QSettings::IniFormat);
    CredentialStore memory = keychain.store();
    cache = std::make_unique<LocalMessageCache>(folder.path() + "/PallixConversations");
    accounts = std::make_unique<AccountStore>(settings.get(), memory, cache.get());
    ada = storedAccount("u-ada", space, "harbour", QStringLiteral("Harbour"));
    bea = storedAccount("u-bea", space, "harbour", std::nullopt);
    cy = storedAccount("u-cy", other, "lighthouse", QString());
    accounts->setSignedInAccounts({ada});
    accounts->setAccount(ada);
    accounts->setUser(record<User>(testspace::makeUser("u-ada", "Ada Lovelace")));
    keychain.insert(Keychain::accessKey(ada.id), "token-u-ada");
    keychain.insert(Keychain::refreshKey(ada.id), "refresh-u-ada");
    testkit::run(accounts->client()->configure(space.baseUrl(), QStringLiteral("token-u-ada"),
                                               QStringLiteral("refresh-u-ada")));
    link = std::make_unique<AccountStoreLink>(*accounts);
    store = std::make_unique<PallixStore>(*link, clock, cache.get(), memory);
}

Fixture::~Fixture() {
    store.reset();
    QCoreApplication::processEvents();
}

void Fixture::signInAll() {
    accounts->setSignedInAccounts({ada, bea, cy});
    for (const auto& [account, user] : {std::pair{ada, "u-ada"}, {bea, "u-bea"}, {cy, "u-cy"}}) {
        keychain.insert(Keychain::accessKey(account.id), QStringLiteral("token-") + user);
        keychain.insert(Keychain::refreshKey(account.id), QStringLiteral("refresh-") + user);
    }
}

Room Fixture::seedRoom(const QJsonObject& room) {
    testspace::addRoom(space, room);
    const Room stored = record<Room>(room);
    store->upsertRooms({stored}, std::nullopt, false);
    return stored;
}

} // namespace roomstest
