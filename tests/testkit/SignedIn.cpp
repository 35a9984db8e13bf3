/*
 * Brings up a listening test Space seeded with the given people, then the account store, the link
 * and the message store on top of it, with the first person's account active. The order matters:
 * the Space has to listen before its address goes into the accounts, and the message store needs
 * the link, which needs the account store. The account store shares the in-memory keychain with
 * the message store unless the system's credential store was asked for.
 */
#include "SignedIn.h"

#include "accounts/Keychain.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QUuid>

namespace testkit {

using namespace pallix;

namespace {

// Drops the two characters of the "u-" prefix: "u-ada" gives "ada".
QString nameOf(const QString& userID) {
    return userID.mid(2);
}

} // namespace

SignedIn::SignedIn(SignedInOptions options)
    : m_spaceName(std::move(options.spaceName))
    , m_serverID(options.server.value("server_id").toString(QStringLiteral("testspace")))
    , m_run(options.secretService ? QUuid::createUuid().toString(QUuid::WithoutBraces) : m_serverID)
    , m_secretService(options.secretService) {
    space.listen();
    QJsonArray people;
    for (const QJsonObject& user : options.people) {
        const QString id = user.value("id").toString();
        m_people << id;
        people.append(QJsonObject{{"user", user},
                                  {"login", id},
                                  {"password", "secret-password"},
                                  {"access_token", "token-" + nameOf(id)},
                                  {"refresh_token", "refresh-token-" + nameOf(id)}});
    }
    // The cursor starts at 0, so a fresh Space has no events behind it.
    QJsonObject seed{{"accounts", people}, {"cursor", 0}};
    if (!options.server.isEmpty()) {
        seed.insert("server", options.server);
    }
    space.loadSeed(seed);
    settings = std::make_unique<QSettings>(folder.path() + "/settings.ini", QSettings::IniFormat);
    const CredentialStore memory = keychain.store();
    cache = std::make_unique<LocalMessageCache>(folder.path() + "/PallixConversations");
    accounts = std::make_unique<AccountStore>(settings.get(), memory, cache.get());
    if (!options.people.isEmpty()) {
        const QJsonObject& first = options.people.first();
        StoredAccount account = storedAccount(first.value("id").toString());
        account.pushDeviceID = std::move(options.pushDeviceID);
        accounts->setAccount(account);
        if (options.knowsUser) {
            accounts->setUser(record<User>(first));
        }
        // These must be the same tokens as the seed above gave this person, or the Space would not
        // know the client.
        const QString name = nameOf(first.value("id").toString());
        run(accounts->client()->configure(space.baseUrl(), "token-" + name, "refresh-token-" + name));
    }
    link = std::make_unique<AccountStoreLink>(*accounts);
    store = std::make_unique<PallixStore>(*link, clock, cache.get(),
                                          m_secretService ? CredentialStore::system() : memory);
}

SignedIn::~SignedIn() {
    if (m_secretService) {
        // Nothing of this run stays in the session's keyring.
        for (const QString& userID : std::as_const(m_people)) {
            Keychain::remove(Keychain::messageCacheKey(storedAccount(userID).id));
        }
    }
    // The store goes first, and events still queued run while the link, the accounts and the Space
    // exist.
    store.reset();
    QCoreApplication::processEvents();
}

StoredAccount SignedIn::storedAccount(const QString& userID) const {
    StoredAccount account;
    // Without the Secret Service this reads like "u-ada@testspace"; with it, the part after the @
    // is this run's UUID.
    account.id = userID + QLatin1Char('@') + m_run;
    account.serverURL = space.baseUrl().toString();
    account.serverID = m_serverID;
    account.displayName = m_spaceName;
    account.username = nameOf(userID);
    account.userID = userID;
    // Unique among the accounts, and among runs where they name the Secret Service's items.
    account.hint = QString::fromLatin1(
        QCryptographicHash::hash(account.id.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    account.deviceID = QStringLiteral("device-1");
    return account;
}

void SignedIn::switchTo(const QString& userID) {
    // The client holds the new tokens before the account becomes active.
    run(accounts->client()->configure(space.baseUrl(), "token-" + nameOf(userID),
                                      "refresh-token-" + nameOf(userID)));
    accounts->setAccount(storedAccount(userID));
}

Room SignedIn::seedRoom(const QJsonObject& room) {
    // The Space and the store get the room from the same JSON, so both sides agree on it.
    testspace::addRoom(space, room);
    const Room stored = record<Room>(room);
    store->upsertRooms({stored}, std::nullopt, false);
    return stored;
}

} // namespace testkit
