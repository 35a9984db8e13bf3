/*
 * Checks the push data an account store keeps for each signed-in account, and how an account is
 * found by hint or by server address. Device identifiers and registration records live in the
 * account's entry, which is saved in the settings; gateway and binding tokens live in the
 * keychain, under a prefix followed by the account id. No server runs here: a test prepares
 * settings and keychain, makes a store from them, calls it and compares its list, the active
 * account, the saved list and the keychain items. The preparation has to come first, because the
 * store reads its accounts when it is made.
 */
#include "accounts/AccountStore.h"

#include "StoreFixture.h"

#include <QRegularExpression>
#include <QTest>

using namespace pallix;

namespace {

PushRegistrationRecord record(const QString& device) {
    PushRegistrationRecord r;
    r.tokenDigest = "digest-" + device;
    r.environment = "production";
    r.target = "linux";
    r.pushDeviceID = device;
    // A fixed time, so records built by separate calls for the same device are equal, also to one
    // that was saved and read back. Tests rely on this when they compare whole records.
    r.registeredAt = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    r.serverBound = true;
    return r;
}

} // namespace

// The bool given to the store's push methods picks the kind: false for alert pushes, true for VoIP
// pushes. The keychain prefixes follow it, "pushreg." against "pushreg-voip." and "pushbinding."
// against "pushbinding-voip.".
class TestPushRecords : public QObject {
    Q_OBJECT
private slots:
    void init();
    void storingAGatewayAnswer_data();
    void storingAGatewayAnswer();
    void aVoipAnswerLeavesTheAlertFields();
    void updateAndClear();
    void anUnknownAccountChangesNothing();
    void bindingToken_data();
    void bindingToken();
    void lookupByHint_data();
    void lookupByHint();
    void lookupBySpaceAddress_data();
    void lookupBySpaceAddress();

private:
    std::unique_ptr<fixture::StoreWorld> m_world;
    // Tests edit these two before passing them to remember(); init() sets them afresh for each
    // row.
    StoredAccount m_ann;
    StoredAccount m_bo;

    // The list as the next start reads it.
    QList<StoredAccount> persisted() const {
        // Reads the settings themselves and parses the JSON again, so a change that reached just
        // the store's memory would not show here.
        const QByteArray data = m_world->settings->value(AccountStore::accountsKey).toByteArray();
        return json::readValue<QList<StoredAccount>>(parseJson(data));
    }
};

void TestPushRecords::init() {
    // No store is made here, because most tests first alter the accounts or the keychain it will
    // read.
    m_world = std::make_unique<fixture::StoreWorld>();
    m_ann = fixture::account("u1", "https://one.example", "aaaaaaaa");
    m_bo = fixture::account("u2", "https://two.example", "bbbbbbbb");
}

void TestPushRecords::storingAGatewayAnswer_data() {
    QTest::addColumn<QString>("before"); // the alert device identifier stored before; "" for none
    QTest::addColumn<bool>("recordKept");
    QTest::newRow("same device") << "device-1" << true;
    // What decides is the account's pushDeviceID, not the identifier inside the record. The record
    // names device-1 in all rows, yet with device-0 stored and device-1 answered it is dropped.
    QTest::newRow("other device") << "device-0" << false;
    QTest::newRow("none before") << "" << false;
}

void TestPushRecords::storingAGatewayAnswer() {
    QFETCH(QString, before);
    QFETCH(bool, recordKept);
    if (!before.isEmpty()) {
        m_ann.pushDeviceID = before;
    }
    m_ann.pushRegistration = record("device-1");
    for (const bool active : {true, false}) {
        // The first pass has already changed its world, so the second needs a new one. The store
        // is local to the pass and therefore gone before its world is replaced.
        m_world = std::make_unique<fixture::StoreWorld>();
        m_world->remember({m_ann, m_bo}, active ? m_ann.id : m_bo.id);
        auto store = m_world->makeStore();
        // A copy of the active account from before the call. With Bo active, storing Ann's answer
        // must leave it equal.
        const StoredAccount activeBefore = *store->account();

        store->storePushRegistration(m_ann.id, false, "device-1", "gateway-token");
        const StoredAccount entry = store->signedInAccounts().first();
        QCOMPARE(entry.pushDeviceID, std::optional<QString>("device-1"));
        QCOMPARE(entry.pushRegistration.has_value(), recordKept);
        // The keychain took the token, so the entry must not carry it as well; otherwise it would
        // be saved in the settings.
        QCOMPARE(entry.gatewayRegistrationToken, std::nullopt);
        QCOMPARE(m_world->keychain.items.value("pushreg." + m_ann.id), QString("gateway-token"));
        // With Ann active, account() and her entry in the list have to show the same change.
        QCOMPARE(*store->account(), active ? entry : activeBefore);
        QCOMPARE(persisted().first(), entry);
    }
}

void TestPushRecords::aVoipAnswerLeavesTheAlertFields() {
    m_ann.pushDeviceID = "device-1";
    m_ann.pushRegistration = record("device-1");
    m_ann.gatewayRegistrationToken = "older-token";
    m_ann.voipPushDeviceID = "voip-0";
    m_ann.voipPushRegistration = record("voip-0");
    m_world->remember({m_ann}, m_ann.id);
    m_world->keychain.writeFails = true; // keeps the older token in the record at start
    // Making the store tries to move a token found in an entry to the keychain. The refused write
    // leaves "older-token" where it is, and writing is allowed again afterwards so that the VoIP
    // token can be stored.
    auto store = m_world->makeStore();
    m_world->keychain.writeFails = false;

    store->storePushRegistration(m_ann.id, true, "voip-1", "voip-token");
    const StoredAccount entry = store->signedInAccounts().first();
    QCOMPARE(entry.voipPushDeviceID, std::optional<QString>("voip-1"));
    // The identifier went from voip-0 to voip-1, so the VoIP record is dropped by the same rule as
    // an alert record.
    QCOMPARE(entry.voipPushRegistration, std::nullopt);
    QCOMPARE(entry.pushDeviceID, m_ann.pushDeviceID);
    QCOMPARE(entry.pushRegistration, m_ann.pushRegistration);
    QCOMPARE(entry.gatewayRegistrationToken, std::optional<QString>("older-token"));
    QCOMPARE(m_world->keychain.items.value("pushreg-voip." + m_ann.id), QString("voip-token"));
    // The alert token is not moved as a side effect, although the keychain would accept it by now.
    QVERIFY(!m_world->keychain.items.contains("pushreg." + m_ann.id));
    QCOMPARE(*store->account(), entry);
}

void TestPushRecords::updateAndClear() {
    m_ann.pushDeviceID = "device-1";
    m_ann.voipPushDeviceID = "voip-1";
    m_ann.voipPushRegistration = record("voip-1");
    m_world->remember({m_ann, m_bo}, m_ann.id);
    // One item that clearing has to remove and one that it has to keep.
    m_world->keychain.items.insert("pushreg." + m_ann.id, "gateway-token");
    m_world->keychain.items.insert("pushbinding." + m_ann.id, "binding");
    auto store = m_world->makeStore();

    store->updatePushRegistration(m_ann.id, false, record("device-1"));
    QCOMPARE(store->account()->pushRegistration, std::optional<PushRegistrationRecord>(record("device-1")));
    QCOMPARE(persisted().first().pushRegistration, std::optional<PushRegistrationRecord>(record("device-1")));

    // Updating with nothing drops only that kind's record.
    store->updatePushRegistration(m_ann.id, true, std::nullopt);
    QCOMPARE(store->account()->voipPushRegistration, std::nullopt);
    QCOMPARE(store->account()->voipPushDeviceID, std::optional<QString>("voip-1"));
    QVERIFY(store->account()->pushRegistration);

    // Clearing goes further than updating with nothing: the identifier and the gateway token go
    // along with the record. The binding token stays, and so do the VoIP fields.
    store->clearPushRegistration(m_ann.id, false);
    const StoredAccount entry = store->signedInAccounts().first();
    QCOMPARE(entry.pushDeviceID, std::nullopt);
    QCOMPARE(entry.pushRegistration, std::nullopt);
    QCOMPARE(entry.gatewayRegistrationToken, std::nullopt);
    QCOMPARE(entry.voipPushDeviceID, std::optional<QString>("voip-1"));
    QVERIFY(!m_world->keychain.items.contains("pushreg." + m_ann.id));
    QCOMPARE(m_world->keychain.items.value("pushbinding." + m_ann.id), QString("binding"));
    QCOMPARE(*store->account(), entry);
    QCOMPARE(persisted().first(), entry);
}

void TestPushRecords::anUnknownAccountChangesNothing() {
    m_world->remember({m_ann}, m_ann.id);
    auto store = m_world->makeStore();
    m_world->settings->remove(AccountStore::accountsKey); // any write would show
    // An item under the unknown id. Storing would replace it with "t" and clearing would remove it
    // if either touched the keychain without finding the account first.
    m_world->keychain.items.insert("pushreg.nobody@x", "kept");

    store->storePushRegistration("nobody@x", false, "d", "t");
    store->updatePushRegistration("nobody@x", true, record("d"));
    store->clearPushRegistration("nobody@x", false);
    QVERIFY(!m_world->settings->contains(AccountStore::accountsKey));
    QCOMPARE(m_world->keychain.items.value("pushreg.nobody@x"), QString("kept"));
    // The store's own list was read before the settings key was removed, so it still has to hold
    // Ann unchanged.
    QCOMPARE(store->signedInAccounts().first(), m_ann);
}

void TestPushRecords::bindingToken_data() {
    QTest::addColumn<QString>("stored");   // "-" for no item
    QTest::addColumn<QString>("trouble");  // "", "read fails", "write fails", "other writer"
    QTest::addColumn<QString>("expected"); // "new" for a fresh token, "-" for nothing
    // A stored token is returned as it is, without a check of its form: "odd" does not have the
    // shape a fresh token has.
    QTest::newRow("stored, any form") << "odd"
                                      << ""
                                      << "odd";
    QTest::newRow("none stored") << "-"
                                 << ""
                                 << "new";
    // An empty item counts as none, so a fresh token takes its place.
    QTest::newRow("empty stored") << ""
                                  << ""
                                  << "new";
    QTest::newRow("unreadable keychain") << "existing"
                                         << "read fails"
                                         << "-";
    QTest::newRow("refused write") << "-"
                                   << "write fails"
                                   << "-";
    QTest::newRow("another writer won") << "-"
                                        << "other writer"
                                        << "-";
}

void TestPushRecords::bindingToken() {
    QFETCH(QString, stored);
    QFETCH(QString, trouble);
    QFETCH(QString, expected);
    auto store = m_world->makeStore();
    const QString key = "pushbinding-voip." + m_ann.id; // the account need not be signed in
    if (stored != "-") {
        m_world->keychain.items.insert(key, stored);
    }
    // The faults are switched on after the store is made and the item is inserted, so they act on
    // the call under test alone.
    m_world->keychain.readFails = trouble == "read fails";
    m_world->keychain.writeFails = trouble == "write fails";
    if (trouble == "other writer") {
        // Makes the read after the write return a different value, as if someone else had written
        // in between. The store then gives no token at all rather than one that the keychain does
        // not hold.
        m_world->keychain.readBackOverride = QString("theirs");
    }
    const int writesBefore = m_world->keychain.writes;

    const std::optional<QString> token = store->bindingToken(m_ann.id, true);
    if (expected == "-") {
        QCOMPARE(token, std::nullopt);
        if (trouble == "read fails") {
            // An existing binding is never overwritten on a guess.
            QCOMPARE(m_world->keychain.writes, writesBefore);
            QCOMPARE(m_world->keychain.items.value(key), stored);
        }
        return;
    }
    if (expected != "new") {
        QCOMPARE(token, std::optional<QString>(expected));
        return;
    }
    QVERIFY(token);
    // 43 characters are what 32 bytes take in unpadded base64url: 256 bits fill 42 characters of 6
    // bits, and the last 4 bits need one more.
    QVERIFY(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(*token).hasMatch());
    QCOMPARE(m_world->keychain.items.value(key), *token);
    // The second call has to find the item the first one wrote instead of making another token.
    QCOMPARE(store->bindingToken(m_ann.id, true), token);
    QVERIFY(store->bindingToken(m_ann.id, false) != token); // each kind has its own
}

void TestPushRecords::lookupByHint_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("found"); // user id, "" for none
    QTest::newRow("first") << "aaaaaaaa"
                           << "u1";
    QTest::newRow("second, not active") << "bbbbbbbb"
                                        << "u2";
    // Hints are compared exactly; the same letters in capitals find nothing.
    QTest::newRow("other case") << "AAAAAAAA"
                                << "";
    QTest::newRow("unknown") << "cccccccc"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPushRecords::lookupByHint() {
    QFETCH(QString, hint);
    QFETCH(QString, found);
    m_world->remember({m_ann, m_bo}, m_ann.id);
    auto store = m_world->makeStore();
    const std::optional<StoredAccount> account = store->accountForHint(hint);
    // No match becomes an empty string, so one comparison serves the rows with and without a
    // result.
    QCOMPARE(account ? account->userID : QString(), found);
}

void TestPushRecords::lookupBySpaceAddress_data() {
    QTest::addColumn<QString>("active"); // user id of the active account
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("found"); // user id, "" for none
    // Ann and Cy share one Space; Bo has another with a path.
    QTest::newRow("active preferred") << "u3"
                                      << "https://one.example"
                                      << "u3";
    QTest::newRow("else list order") << "u2"
                                     << "https://one.example"
                                     << "u1";
    // Scheme and host of a URL do not depend on letter case, and a lone slash adds no path.
    QTest::newRow("letter case") << "u2"
                                 << "HTTPS://ONE.Example/"
                                 << "u1";
    // 443 is the default port of https, so naming it gives the same address; 8443 in the next row
    // does not.
    QTest::newRow("explicit port 443") << "u2"
                                       << "https://one.example:443"
                                       << "u1";
    QTest::newRow("other port") << "u2"
                                << "https://one.example:8443"
                                << "";
    QTest::newRow("other scheme") << "u2"
                                  << "http://one.example"
                                  << "";
    QTest::newRow("path with slashes") << "u1"
                                       << "https://two.example/team/"
                                       << "u2";
    // The path is part of the address: Bo's Space is found with "/team/" but not by its host
    // alone.
    QTest::newRow("without the path") << "u1"
                                      << "https://two.example"
                                      << "";
    QTest::newRow("unknown") << "u1"
                             << "https://three.example"
                             << "";
    // The same rule as links: the path is compared decoded and in one Unicode form.
    QTest::newRow("path in another Unicode form") << "u1"
                                                  << "https://four.example/cafe%CC%81/"
                                                  << "u4";
}

void TestPushRecords::lookupBySpaceAddress() {
    QFETCH(QString, active);
    QFETCH(QString, url);
    QFETCH(QString, found);
    m_bo.serverURL = "https://two.example/team";
    const StoredAccount cy = fixture::account("u3", "https://one.example", "cccccccc");
    // Stored with %C3%A9, the single code point for an accented e. The last row asks with a plain
    // e followed by %CC%81, the combining accent. The bytes differ, but decoded and brought to one
    // form the paths are equal, so u4 is found.
    const StoredAccount dee = fixture::account("u4", "https://four.example/caf%C3%A9", "dddddddd");
    // The order matters: Ann stands before Cy, so with Bo active their shared address gives u1.
    // With Cy active it gives u3.
    m_world->remember({m_ann, m_bo, cy, dee}, active + "@testspace");
    auto store = m_world->makeStore();
    const std::optional<StoredAccount> account = store->accountForServerURL(QUrl(url));
    QCOMPARE(account ? account->userID : QString(), found);
}

QTEST_GUILESS_MAIN(TestPushRecords)
#include "tst_pushrecords.moc"
