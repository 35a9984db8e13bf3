/*
 * Builds what the account store tests start from. The seed functions give the Space's side as JSON
 * and account() gives the client's record; both use the same name pattern and the id "testspace",
 * so they match. StoreWorld owns settings, keychain and cache; fill them through remember() and
 * giveTokens() before makeStore(), and let the store go before the world, whose settings and cache
 * it is handed as plain pointers.
 */
#include "StoreFixture.h"

using namespace pallix;

#include "ClientRoutes.h"

#include <QJsonArray>

namespace fixture {

QJsonObject seedAccount(const QString& userID, const QString& access, const QString& refresh) {
    return QJsonObject{{"user", testspace::userRecord(userID, userID + "-name")},
                       {"access_token", access},
                       {"refresh_token", refresh}};
}

QJsonArray seedAccounts(int count) {
    QJsonArray accounts;
    for (int n = 1; n <= count; ++n) {
        const QString number = QString::number(n);
        accounts.append(seedAccount("u" + number, "a" + number, "r" + number));
    }
    return accounts;
}

QJsonObject spaceSeed(int count, QJsonObject server, const QJsonObject& more) {
    if (server.isEmpty()) {
        server.insert("server_id", "testspace");
    }
    // The extra keys go in first, so a "server" or "accounts" among them is replaced by the ones
    // made here.
    QJsonObject seed = more;
    seed.insert("server", server);
    seed.insert("accounts", seedAccounts(count));
    return seed;
}

StoredAccount account(const QString& userID, const QString& serverURL, const QString& hint) {
    StoredAccount a;
    a.id = userID + QStringLiteral("@testspace");
    a.serverURL = serverURL;
    a.serverID = QStringLiteral("testspace");
    a.username = userID + QStringLiteral("-name");
    a.userID = userID;
    // Without a hint, the last four characters of the user id are padded to four with zeros: "u1"
    // gives "00u1" and so "000000u1", always eight characters.
    a.hint = hint.isEmpty() ? QStringLiteral("0000%1").arg(userID.right(4), 4, QLatin1Char('0')) : hint;
    a.deviceID = QStringLiteral("5b8f3c1e-0000-4000-8000-000000000001");
    return a;
}

StoreWorld::StoreWorld() {
    settings =
        std::make_unique<QSettings>(dir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    cache = std::make_unique<LocalMessageCache>(dir.path() + QStringLiteral("/PallixConversations"));
}

void StoreWorld::remember(const QList<StoredAccount>& accounts, const QString& activeID) {
    const std::string text = json::writeValue(accounts).dump();
    settings->setValue(QLatin1String(AccountStore::accountsKey), QByteArray::fromStdString(text));
    // An empty identifier leaves the key as it is; it does not clear it.
    if (!activeID.isEmpty()) {
        settings->setValue(QLatin1String(AccountStore::activeAccountKey), activeID);
    }
}

void StoreWorld::giveTokens(const QString& accountID, const QString& access, const QString& refresh) {
    keychain.items.insert(Keychain::accessKey(accountID), access);
    keychain.items.insert(Keychain::refreshKey(accountID), refresh);
}

std::unique_ptr<AccountStore> StoreWorld::makeStore() {
    return std::make_unique<AccountStore>(settings.get(), keychain.store(), cache.get());
}

} // namespace fixture
