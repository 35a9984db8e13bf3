/*
 * Checks how the account store loads, migrates, changes and persists its list of accounts, and
 * what it answers about tokens, hints and enrolment. Most tests take one path: fill the settings
 * or the keychain as an earlier run would have left them, call makeStore(), then compare the
 * store's answers with the raw settings and keychain items. Loading and migration happen while the
 * store is made, so whatever they should find, and any keychain failure they should meet, must be
 * in place before that call.
 */
#include "accounts/AccountStore.h"

#include "StoreFixture.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

using namespace pallix;

namespace {

const QString space = QStringLiteral("https://space.test");

// Gives the raw bytes, empty when the key is absent. Tests use them to prove that nothing was
// rewritten, or that a piece of text is no longer in the settings.
QByteArray listBytes(const QSettings& settings) {
    return settings.value(QLatin1String(AccountStore::accountsKey)).toByteArray();
}

// Parses what was persisted, so that it can be checked apart from the list the store holds in
// memory. A list must have been written before.
Json storedList(const QSettings& settings) {
    return Json::parse(listBytes(settings).toStdString());
}

} // namespace

// Each _data slot fills the table for the slot it is named after, which then runs once per row.
// Tests that need a store make their own StoreWorld, so no settings or keychain items pass from
// one to the next.
class TestAccountList : public QObject {
    Q_OBJECT
private slots:
    void freshInstallation();
    void loadingAndMigratingTheList_data();
    void loadingAndMigratingTheList();
    void jsonFormOfAStoredAccount();
    void addressFallbacks_data();
    void addressFallbacks();
    void upsertReplacesInPlaceOrAppends();
    void gatewayTokensMoveToTheKeychain();
    void deviceIdentifier_data();
    void deviceIdentifier();
    void hintsAreUniqueAmongOtherAccounts();
    void enrolmentRule_data();
    void enrolmentRule();
    void tokensAndBindingQueries();
};

void TestAccountList::freshInstallation() {
    fixture::StoreWorld world;
    auto store = world.makeStore();
    QVERIFY(!store->account());
    QVERIFY(store->signedInAccounts().isEmpty());
    // Making a store with nothing to load must not write either key.
    QVERIFY(!world.settings->contains(AccountStore::activeAccountKey));
    QVERIFY(!world.settings->contains(AccountStore::accountsKey));
    // The client exists without an account too, and then points at the placeholder address.
    QCOMPARE(store->client()->baseURL(), placeholderServerURL());
    QVERIFY(!store->client()->accessToken());
    QVERIFY(store->isRestoring());
    // No server record has been handed to the store yet, so these are the values it starts with.
    QCOMPARE(store->messageMaxLength(), 16000);
    QVERIFY(store->messageEditingEnabled() && store->messageDeletingEnabled());
}

void TestAccountList::loadingAndMigratingTheList_data() {
    QTest::addColumn<QByteArray>("list");   // "pallix.accounts"; empty: absent
    QTest::addColumn<QByteArray>("legacy"); // "pallix.account"; empty: absent
    QTest::addColumn<QString>("storedActive");
    QTest::addColumn<QStringList>("expectedIDs");
    QTest::addColumn<QString>("expectedActive");

    const auto json = [](const QList<StoredAccount>& accounts) {
        return QByteArray::fromStdString(json::writeValue(accounts).dump());
    };
    const StoredAccount a = fixture::account("u1", space, "aaaaaaaa");
    const StoredAccount b = fixture::account("u2", space, "bbbbbbbb");
    // The older form is one bare record, not a list with one entry.
    const QByteArray legacy = QByteArray::fromStdString(toJson(b).dump());
    // Cutting the hint out makes the second record undecodable while the first stays whole. The
    // search text includes the comma after the value, so it depends on the compact output and on
    // another key following the hint.
    QByteArray secondLacksHint = json({a, b});
    secondLacksHint.replace("\"hint\":\"bbbbbbbb\",", "");

    // The stored active account is the second one, so simply taking the first would fail this row.
    QTest::newRow("list with stored active")
        << json({a, b}) << QByteArray() << b.id << QStringList{a.id, b.id} << b.id;
    QTest::newRow("only the older single record")
        << QByteArray() << legacy << "" << QStringList{b.id} << b.id;
    // One bad record fails the whole list: u1 is intact in it, yet only u2 from the older record
    // is expected.
    QTest::newRow("broken list falls back to the older record")
        << secondLacksHint << legacy << "" << QStringList{b.id} << b.id;
    QTest::newRow("broken list and nothing older")
        << secondLacksHint << QByteArray() << "" << QStringList{} << "";
    // A stored identifier that matches no account gives way to the first account in the list.
    QTest::newRow("active account was removed")
        << json({a, b}) << QByteArray() << "gone@testspace" << QStringList{a.id, b.id} << a.id;
    QTest::newRow("unreadable older record")
        << QByteArray() << QByteArray("{\"id\":1}") << "" << QStringList{} << "";
}

void TestAccountList::loadingAndMigratingTheList() {
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, legacy);
    QFETCH(QString, storedActive);
    QFETCH(QStringList, expectedIDs);
    QFETCH(QString, expectedActive);
    fixture::StoreWorld world;
    // An empty column leaves its key out altogether, so the store meets an absent key and not an
    // empty value.
    if (!list.isEmpty()) {
        world.settings->setValue(AccountStore::accountsKey, list);
    }
    if (!legacy.isEmpty()) {
        world.settings->setValue(AccountStore::legacyAccountKey, legacy);
    }
    if (!storedActive.isEmpty()) {
        world.settings->setValue(AccountStore::activeAccountKey, storedActive);
    }

    auto store = world.makeStore();
    QStringList ids;
    for (const StoredAccount& account : store->signedInAccounts()) {
        ids << account.id;
    }
    QCOMPARE(ids, expectedIDs);
    QCOMPARE(store->account() ? store->account()->id : QString(), expectedActive);

    // These rows have either the broken list or none. An absent key reads as empty bytes, so the
    // one comparison covers both.
    if (expectedActive.isEmpty()) {
        // Nothing active: nothing is persisted, so an unreadable list stays until it is replaced.
        QCOMPARE(world.settings->value(AccountStore::accountsKey).toByteArray(), list);
        return;
    }
    // An active account persists at once: the list, the active identifier, the older key gone.
    QCOMPARE(int(storedList(*world.settings).size()), expectedIDs.size());
    // For the removed account this shows that the replacement is written back: "gone@testspace"
    // has become the identifier of u1.
    QCOMPARE(world.settings->value(AccountStore::activeAccountKey).toString(), expectedActive);
    QVERIFY(!world.settings->contains(AccountStore::legacyAccountKey));
    QCOMPARE(world.settings->value(AccountStore::lastServerKey).toString(), space);
    QCOMPARE(store->client()->baseURL(), QUrl(space));
}

void TestAccountList::jsonFormOfAStoredAccount() {
    StoredAccount a = fixture::account("u1", space, "aaaaaaaa");
    PushRegistrationRecord record;
    record.tokenDigest = "d1";
    record.environment = "production";
    record.target = "gateway";
    record.pushDeviceID = "pd1";
    // One day and 1.5 seconds after the start of 2001 in UTC. The JSON form counts seconds from
    // that start, so 86400 + 1.5 gives the 86401.5 expected below; the half second shows that
    // fractions are kept.
    record.registeredAt = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1, 500), QTimeZone::utc());
    record.serverBound = true;
    a.pushRegistration = record;

    // Going through text and back checks what would really be stored, not just the value in
    // memory.
    const Json written = Json::parse(toJson(a).dump());
    QVERIFY(!written.contains("displayName")); // left out, never null
    QVERIFY(!written.contains("logoURL"));
    QCOMPARE(written.at("pushRegistration").at("registeredAt").get<double>(), 86401.5);
    QVERIFY(!written.at("pushRegistration").contains("features"));
    QVERIFY(fromJson<StoredAccount>(written) == a);

    // Unknown keys are read past; null optionals are absent; a wrong type fails.
    Json extra = written;
    extra["futureField"] = 3;
    // The account has no display name, so a null that reads as absent must still compare equal to
    // it.
    extra["displayName"] = nullptr;
    QVERIFY(fromJson<StoredAccount>(extra) == a);
    Json wrongType = written;
    // Being optional does not excuse a wrong type: the whole record fails instead of losing only
    // its logo.
    wrongType["logoURL"] = 5;
    QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<StoredAccount>(wrongType));

    // The unknown key is dropped at the next persist.
    fixture::StoreWorld world;
    // No active identifier is stored, so the only account becomes active. That makes the store
    // persist at once, and no further call is needed to see the key go.
    QByteArray list = "[" + QByteArray::fromStdString(extra.dump()) + "]";
    world.settings->setValue(AccountStore::accountsKey, list);
    auto store = world.makeStore();
    QVERIFY(!listBytes(*world.settings).contains("futureField"));
}

// The rows walk down the order of choice: the stored address, then https with the server id as
// host, then the placeholder. The first row's server id "x" must not show up, and its address
// keeps its path.
void TestAccountList::addressFallbacks_data() {
    QTest::addColumn<QString>("serverURL");
    QTest::addColumn<QString>("serverID");
    QTest::addColumn<QUrl>("expected");
    QTest::newRow("address as stored") << "https://chat.example.org/team"
                                       << "x" << QUrl("https://chat.example.org/team");
    QTest::newRow("unparseable address, server id") << "ht tp://bad host"
                                                    << "chat.example.org" << QUrl("https://chat.example.org");
    QTest::newRow("neither parses") << ""
                                    << "bad host/%%" << placeholderServerURL();
}

void TestAccountList::addressFallbacks() {
    QFETCH(QString, serverURL);
    QFETCH(QString, serverID);
    QFETCH(QUrl, expected);
    StoredAccount a = fixture::account("u1", serverURL);
    // The fixture sets "testspace", which would hide the row's own server id.
    a.serverID = serverID;
    QCOMPARE(a.url(), expected);
}

void TestAccountList::upsertReplacesInPlaceOrAppends() {
    fixture::StoreWorld world;
    const StoredAccount a = fixture::account("u1", space, "aaaaaaaa");
    const StoredAccount b = fixture::account("u2", space, "bbbbbbbb");
    world.remember({a, b}, a.id);
    auto store = world.makeStore();

    // The copy keeps its identifier, and the upsert goes by that: the list stays at two entries
    // with the renamed one still first, in memory and in the settings.
    StoredAccount renamed = *store->account();
    renamed.displayName = "Team";
    store->setAccount(renamed);
    store->upsertAccount();
    QCOMPARE(store->signedInAccounts().size(), 2);
    QCOMPARE(store->signedInAccounts().first().displayName, std::optional<QString>("Team"));
    QCOMPARE(QString::fromStdString(storedList(*world.settings)[0].at("displayName").get<std::string>()),
             QStringLiteral("Team"));

    // An identifier the list does not have yet is added at the end.
    store->setAccount(fixture::account("u3", space, "cccccccc"));
    store->upsertAccount();
    QCOMPARE(store->signedInAccounts().last().id, QStringLiteral("u3@testspace"));

    // No active account: nothing changes, and persisting alone removes the active identifier.
    const QByteArray before = listBytes(*world.settings);
    store->setAccount(std::nullopt);
    store->upsertAccount();
    QCOMPARE(listBytes(*world.settings), before);
    // Having no active account does not empty the list: all three accounts are still written, and
    // only the active identifier goes.
    store->persistAccounts();
    QVERIFY(!world.settings->contains(AccountStore::activeAccountKey));
    QCOMPARE(int(storedList(*world.settings).size()), 3);
}

// Runs the start-up move twice, with a keychain that takes writes and with one that refuses them.
// A token may leave the settings only once the keychain has it, or it would be lost.
void TestAccountList::gatewayTokensMoveToTheKeychain() {
    for (const bool keychainRefuses : {false, true}) {
        fixture::StoreWorld world;
        StoredAccount a = fixture::account("u1", space, "aaaaaaaa");
        StoredAccount b = fixture::account("u2", space, "bbbbbbbb");
        StoredAccount c = fixture::account("u3", space, "cccccccc");
        a.gatewayRegistrationToken = "gw-a";
        b.gatewayRegistrationToken = "gw-b";
        // Empty is not the same as unset: there is nothing to move, and the value must come
        // through both passes as it is.
        c.gatewayRegistrationToken = "";
        // With the second account active, the test covers a token of an account that is only
        // listed and one of the active account, which account() must also give without its token.
        world.remember({a, b, c}, b.id);
        world.keychain.writeFails = keychainRefuses;
        auto store = world.makeStore();

        if (!keychainRefuses) {
            QCOMPARE(world.keychain.items.value("pushreg.u1@testspace"), QStringLiteral("gw-a"));
            QCOMPARE(world.keychain.items.value("pushreg.u2@testspace"), QStringLiteral("gw-b"));
            QVERIFY(!store->signedInAccounts()[0].gatewayRegistrationToken);
            QVERIFY(!store->account()->gatewayRegistrationToken);
            QVERIFY(!listBytes(*world.settings).contains("gw-a"));
        } else {
            // A token the keychain would not take stays where it was, to be moved at a later start.
            QCOMPARE(store->signedInAccounts()[0].gatewayRegistrationToken, std::optional<QString>("gw-a"));
            QVERIFY(listBytes(*world.settings).contains("gw-b"));
        }
        QCOMPARE(store->signedInAccounts()[2].gatewayRegistrationToken, std::optional<QString>(""));
    }
}

// An empty identifier column means that place holds nothing. The settings key may remain only
// where the identifier came from there and the keychain could not take it over.
void TestAccountList::deviceIdentifier_data() {
    QTest::addColumn<QString>("inKeychain");
    QTest::addColumn<QString>("inSettings");
    QTest::addColumn<QString>("keychainState"); // "ok", "refuses writes", "locked"
    QTest::addColumn<QString>("expected");      // "new" for a fresh identifier
    QTest::addColumn<bool>("settingsKeyRemains");
    QTest::addColumn<bool>("sentAway"); // the keychain also writes off the caller's thread
    // The settings copy loses and is also removed, so that only one identifier is left.
    QTest::newRow("keychain value wins over settings") << "k-id"
                                                       << "s-id"
                                                       << "ok"
                                                       << "k-id" << false << false;
    QTest::newRow("settings value moves to the keychain") << ""
                                                          << "s-id"
                                                          << "ok"
                                                          << "s-id" << false << false;
    QTest::newRow("nothing anywhere") << ""
                                      << ""
                                      << "ok"
                                      << "new" << false << false;
    QTest::newRow("keychain refuses a new one") << ""
                                                << ""
                                                << "refuses writes"
                                                << "new" << false << false;
    // The settings hold the only lasting copy here, so it has to stay when the move fails.
    QTest::newRow("keychain refuses the move") << ""
                                               << "s-id"
                                               << "refuses writes"
                                               << "s-id" << true << false;
    QTest::newRow("locked keychain keeps the older place") << ""
                                                           << "s-id"
                                                           << "locked"
                                                           << "s-id" << true << false;
    // The fresh identifier serves this run only: it reaches neither the keychain nor the settings.
    QTest::newRow("locked keychain, nothing anywhere") << ""
                                                       << ""
                                                       << "locked"
                                                       << "new" << false << false;
    QTest::newRow("nothing anywhere, written away") << ""
                                                    << ""
                                                    << "ok"
                                                    << "new" << false << true;
    QTest::newRow("keychain refuses a new one written away") << ""
                                                             << ""
                                                             << "refuses writes"
                                                             << "new" << false << true;
}

void TestAccountList::deviceIdentifier() {
    QFETCH(QString, inKeychain);
    QFETCH(QString, inSettings);
    QFETCH(QString, keychainState);
    QFETCH(QString, expected);
    QFETCH(bool, settingsKeyRemains);
    QFETCH(bool, sentAway);
    fixture::StoreWorld world;
    world.keychain.sendsAway = sentAway;
    if (!inKeychain.isEmpty()) {
        world.keychain.items.insert("pallix.device_id", inKeychain);
    }
    if (!inSettings.isEmpty()) {
        world.settings->setValue(AccountStore::deviceIDKey, inSettings);
    }
    // Set before the store is made, because the start-up migration already reads and writes the
    // identifier.
    world.keychain.writeFails = keychainState == "refuses writes";
    world.keychain.readFails = keychainState == "locked";

    auto store = world.makeStore(); // runs the start-up migration
    const QString first = store->deviceID();
    if (expected == "new") {
        // 36 characters is the length of a UUID with hyphens and without braces; it must be in
        // lower case.
        QCOMPARE(first.size(), 36);
        QCOMPARE(first, first.toLower());
    } else {
        QCOMPARE(first, expected);
    }
    // Stable for the run, wherever it could be kept.
    QCOMPARE(store->deviceID(), first);
    if (sentAway) {
        // The identifier has been asked for twice by now, yet only one write is waiting: the
        // second call must not make or send another.
        QCOMPARE(world.keychain.heldWrites.size(), 1);
        world.keychain.releaseWrites();
        // The outcome reaches the store as a posted event. No event loop runs here, so it is
        // delivered by hand.
        QCoreApplication::sendPostedEvents(); // the store learns how the write went
        // Even a refused write must not change the identifier during the run.
        QCOMPARE(store->deviceID(), first);
    }
    QCOMPARE(world.settings->contains(AccountStore::deviceIDKey), settingsKeyRemains);
    if (keychainState == "ok") {
        QCOMPARE(world.keychain.items.value("pallix.device_id"), first);
    } else if (!settingsKeyRemains) {
        // Never written to a file in clear.
        QVERIFY(!world.settings->contains(AccountStore::deviceIDKey));
    }
    if (keychainState == "locked") {
        // A failed read does not prove that there is no identifier, and a write could replace one
        // that is merely locked.
        QCOMPARE(world.keychain.writes, 0);
    }
}

// The hint asked for is u1's, so the one it must avoid is u2's "bbbbbbbb". Whether u1 gets its own
// old hint again is not checked.
void TestAccountList::hintsAreUniqueAmongOtherAccounts() {
    fixture::StoreWorld world;
    world.remember({fixture::account("u1", space, "aaaaaaaa"), fixture::account("u2", space, "bbbbbbbb")});
    auto store = world.makeStore();
    for (int i = 0; i < 200; ++i) {
        const QString hint = store->makeAccountHint("u1@testspace");
        QCOMPARE(hint.size(), 8);
        QVERIFY(QRegularExpression("^[0-9a-f]{8}$").match(hint).hasMatch());
        QVERIFY(hint != "bbbbbbbb");
    }
}

// Enrolment is needed when the server requires a second factor and the user is not known to have
// one. No user, no value and false all count as not having it; only true lifts the need.
void TestAccountList::enrolmentRule_data() {
    QTest::addColumn<bool>("requireMfa");
    QTest::addColumn<int>("userMfa"); // -1 no user, 0 absent, 1 false, 2 true
    QTest::addColumn<bool>("needed");
    QTest::newRow("not required") << false << -1 << false;
    QTest::newRow("required, no user") << true << -1 << true;
    QTest::newRow("required, unknown") << true << 0 << true;
    QTest::newRow("required, off") << true << 1 << true;
    QTest::newRow("required, on") << true << 2 << false;
}

void TestAccountList::enrolmentRule() {
    QFETCH(bool, requireMfa);
    QFETCH(int, userMfa);
    QFETCH(bool, needed);
    fixture::StoreWorld world;
    auto store = world.makeStore();
    // At -1 the store keeps having no user. Otherwise 0 leaves the field unset, 1 makes it false
    // and 2 makes it true.
    if (userMfa >= 0) {
        User user = fixture::user("u1");
        user.mfa_enabled = userMfa == 0 ? std::nullopt : std::optional<bool>(userMfa == 2);
        store->setUser(user);
    }
    store->setRequireMfa(requireMfa);
    QCOMPARE(store->needsMfaEnrollment(), needed);
}

void TestAccountList::tokensAndBindingQueries() {
    fixture::StoreWorld world;
    const StoredAccount a = fixture::account("u1", space, "aaaaaaaa");
    world.remember({a}, a.id);
    world.giveTokens(a.id, "acc", "ref");
    // The refresh token is in the keychain, but reading it fails. The access token must still come
    // through, and the failure must show as no value, not as an exception.
    world.keychain.failingKeys.insert(Keychain::refreshKey(a.id));
    auto store = world.makeStore();
    // A failed read at start gives that token only; the client starts without it.
    QCOMPARE(store->client()->accessToken(), std::optional<QString>("acc"));
    QVERIFY(!store->client()->refreshToken());
    const auto tokens = store->storedTokens(a.id);
    QCOMPARE(tokens.first, std::optional<QString>("acc"));
    QVERIFY(!tokens.second);

    // Four states in turn: no item, an empty one, a token under the voip key only, and a real one.
    // Only the last counts. The items are added after the store was made, so the answer has to
    // follow the keychain as it is now.
    QVERIFY(!store->hasBindingToken(a.id));
    world.keychain.items.insert("pushbinding.u1@testspace", "");
    QVERIFY(!store->hasBindingToken(a.id));
    world.keychain.items.insert("pushbinding-voip.u1@testspace", "voip");
    QVERIFY(!store->hasBindingToken(a.id));
    world.keychain.items.insert("pushbinding.u1@testspace", "bound");
    QVERIFY(store->hasBindingToken(a.id));
}

// Runs the tests with a QCoreApplication and no GUI; deviceIdentifier() needs that application
// object to deliver posted events.
QTEST_GUILESS_MAIN(TestAccountList)
#include "tst_accountlist.moc"
