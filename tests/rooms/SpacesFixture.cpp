/*
 * Sets up two test Spaces and the stored accounts that belong to them, so that tests can move
 * between accounts on one server and across servers. The constructor hands the first Space's
 * people to its base, then starts and seeds the second Space, and builds cy's record last because
 * it reads that Space's address. One naming scheme ties the parts together: an account id is the
 * user id without its two-character prefix, then "@" and the server id, and keychain entries are
 * keyed by that account id.
 */
#include "SpacesFixture.h"

#include "accounts/Keychain.h"

namespace roomstest {

namespace {

// mid(2) cuts two characters without looking at them, so ids need a prefix such as "u-": "u-ada"
// on "harbour" gives the username "ada" and the qualified id "ada@harbour".
QJsonObject spaceUser(const QString& userID, const QString& name, const QString& serverID) {
    QJsonObject user = testspace::makeUser(userID, name);
    user.insert("username", userID.mid(2));
    user.insert("server_id", serverID);
    user.insert("qualified_id", userID.mid(2) + "@" + serverID);
    return user;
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
    // The mask keeps the low 32 bits, so the result is exactly eight hex digits with leading
    // zeros: 0x2a becomes "0000002a".
    account.hint = QStringLiteral("%1").arg(qHash(account.id) & 0xffffffff, 8, 16, QLatin1Char('0'));
    account.deviceID = QStringLiteral("device-1");
    return account;
}

Fixture::Fixture()
    : SignedIn(
          {.people = {spaceUser("u-ada", "Ada Lovelace", "harbour"), spaceUser("u-bea", "Bea", "harbour")},
           .spaceName = QStringLiteral("Harbour"),
           .server = QJsonObject{{"server_id", "harbour"}, {"display_name", "Harbour"}}}) {
    other.listen();
    other.loadSeed(
        QJsonObject{{"server", QJsonObject{{"server_id", "lighthouse"}}},
                    {"accounts", QJsonArray{QJsonObject{{"user", spaceUser("u-cy", "Cy", "lighthouse")},
                                                        {"login", "cy"},
                                                        {"password", "secret-password"},
                                                        {"access_token", "token-u-cy"},
                                                        {"refresh_token", "refresh-u-cy"}}}},
                    {"rooms", QJsonArray{channel("r-beacon", "beacon", "public", "member")}},
                    {"cursor", 0}});
    ada = storedAccount("u-ada");
    bea = storedAccount("u-bea");
    // A missing display name here and an empty one for cy are separate cases; the directory
    // subtitle test expects different text for each.
    bea.displayName = std::nullopt;
    cy = roomstest::storedAccount("u-cy", other, "lighthouse", QString());
    accounts->setSignedInAccounts({ada});
    keychain.insert(Keychain::accessKey(ada.id), "token-ada");
    keychain.insert(Keychain::refreshKey(ada.id), "refresh-token-ada");
}

void Fixture::signInAll() {
    accounts->setSignedInAccounts({ada, bea, cy});
    keychain.insert(Keychain::accessKey(bea.id), "token-bea");
    keychain.insert(Keychain::refreshKey(bea.id), "refresh-token-bea");
    // Both tokens must equal those seeded for cy in the constructor, or the second Space would not
    // recognise the session.
    keychain.insert(Keychain::accessKey(cy.id), "token-u-cy");
    keychain.insert(Keychain::refreshKey(cy.id), "refresh-u-cy");
}

} // namespace roomstest
