#include "SignedIn.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace testkit {

using namespace pallix;

namespace {

QString nameOf(const QString& userID) {
    return userID.mid(2);
}

} // namespace

SignedIn::SignedIn(SignedInOptions options)
    : m_spaceName(std::move(options.spaceName)) {
    space.listen();
    QJsonArray people;
    for (const QJsonObject& user : options.people) {
        const QString id = user.value("id").toString();
        people.append(QJsonObject{{"user", user},
                                  {"login", id},
                                  {"password", "secret-password"},
                                  {"access_token", "token-" + nameOf(id)},
                                  {"refresh_token", "refresh-token-" + nameOf(id)}});
    }
    space.loadSeed(QJsonObject{{"accounts", people}, {"cursor", 0}});
    settings = std::make_unique<QSettings>(folder.path() + "/settings.ini", QSettings::IniFormat);
    const CredentialStore memory = keychain.store();
    cache = std::make_unique<LocalMessageCache>(folder.path() + "/PallixConversations");
    accounts = std::make_unique<AccountStore>(settings.get(), memory, cache.get());
    if (!options.people.isEmpty()) {
        const QJsonObject& first = options.people.first();
        accounts->setAccount(storedAccount(first.value("id").toString()));
        if (options.knowsUser) {
            accounts->setUser(record<User>(first));
        }
        const QString name = nameOf(first.value("id").toString());
        run(accounts->client()->configure(space.baseUrl(), "token-" + name, "refresh-token-" + name));
    }
    link = std::make_unique<AccountStoreLink>(*accounts);
    store = std::make_unique<PallixStore>(*link, clock, cache.get(), memory);
}

SignedIn::~SignedIn() {
    store.reset();
    QCoreApplication::processEvents();
}

StoredAccount SignedIn::storedAccount(const QString& userID) const {
    StoredAccount account;
    account.id = userID + QStringLiteral("@testspace");
    account.serverURL = space.baseUrl().toString();
    account.serverID = QStringLiteral("testspace");
    account.displayName = m_spaceName;
    account.username = nameOf(userID);
    account.userID = userID;
    account.hint = QStringLiteral("0123abcd");
    account.deviceID = QStringLiteral("device-1");
    return account;
}

void SignedIn::switchTo(const QString& userID) {
    run(accounts->client()->configure(space.baseUrl(), "token-" + nameOf(userID),
                                      "refresh-token-" + nameOf(userID)));
    accounts->setAccount(storedAccount(userID));
}

Room SignedIn::seedRoom(const QJsonObject& room) {
    testspace::addRoom(space, room);
    const Room stored = record<Room>(room);
    store->upsertRooms({stored}, std::nullopt, false);
    return stored;
}

} // namespace testkit
