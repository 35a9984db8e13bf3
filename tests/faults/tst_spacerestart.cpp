// The Space killed with SIGKILL in the middle of a sync and started again on the same port: the
// client shows the reconnect notice, comes back on its own retry schedule and ends with every
// message the Space holds, none twice.

#include "SpaceProcess.h"
#include "StoreFixture.h"

#include "support/Async.h"

#include <QSet>
#include <QtTest>

using namespace pallix;
using namespace storetest;

namespace {

QStringList spaceMessageIDs(const QJsonObject& state, const QString& roomID) {
    QStringList ids;
    for (const auto& value : state.value("messages").toObject().value(roomID).toArray()) {
        ids << value.toObject().value("id").toString();
    }
    return ids;
}

} // namespace

class SpaceRestartTest : public QObject {
    Q_OBJECT

private slots:
    void killedMidSyncAndRestarted() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString seedFile = folder.filePath("seed.json");
        {
            testspace::TestSpace seed;
            seed.loadSeed(QJsonObject{{"accounts", QJsonArray{seedAccount("u-ada", "token-ada"),
                                                              seedAccount("u-bob", "token-bob")}},
                                      {"cursor", 5}}); // a Space with a history: its feed is past its start
            testspace::addRoom(seed, testspace::makeRoom("r1", "channel", "r1"));
            testspace::setMembers(
                seed, "r1",
                QJsonArray{testspace::makeMember("m-ada", testspace::makeUser("u-ada", "Ada")),
                           testspace::makeMember("m-bob", testspace::makeUser("u-bob", "Bob"))});
            for (int i = 1; i <= 3; ++i) {
                testspace::addMessage(seed,
                                      testspace::makeMessage(QStringLiteral("seed-%1").arg(i), "r1", i,
                                                             QStringLiteral("Seed %1").arg(i), "u-bob"));
            }
            QVERIFY(faults::writeSeed(seedFile, seed.state()));
        }
        faults::SpaceProcess space(folder.filePath("state.json"), seedFile);
        QVERIFY2(space.start(), qPrintable(space.output()));
        const quint16 port = space.port();

        ManualClock clock;
        LocalMessageCache cache(folder.filePath("PallixConversations"));
        testkit::MemoryKeychain keychain;
        PallixClient client(space.baseUrl(), QStringLiteral("token-ada"),
                            QStringLiteral("refresh-token-ada"));
        client.setClock(clock);
        FakeAccounts accounts;
        accounts.activeClient = &client;
        accounts.account =
            ActiveAccount{"u-ada@testspace", space.baseUrl().toString(), "u-ada", space.baseUrl()};
        accounts.signedInUser = userRecord("u-ada");
        CredentialStore credentials = keychain.store();
        PallixStore store(accounts, clock, &cache, credentials);
        PallixClient bob(space.baseUrl(), QStringLiteral("token-bob"), QStringLiteral("refresh-token-bob"));
        int sent = 0;
        auto bobWrites = [&] {
            ++sent;
            testkit::run(bob.post(
                QStringLiteral("/rooms/r1/messages"),
                nlohmann::json{{"text", QStringLiteral("Bob %1").arg(sent).toStdString()},
                               {"client_message_id", QStringLiteral("bob-%1").arg(sent).toStdString()}}));
        };

        testkit::run(store.bootstrap());
        QVERIFY(testkit::waitUntil([&] { return store.isSocketConnected(); }));
        store.selectRoom(QStringLiteral("r1"));
        QVERIFY(testkit::waitUntil([&] { return store.loadedHistory().contains("r1"); }));
        bobWrites(); // live, over the socket
        QVERIFY(testkit::waitUntil([&] { return messageIDs(store, "r1").size() == 4; }));

        // The next sync reaches the Space, which dies before it answers.
        QVERIFY(space.injectFault("GET", "/api/client/v1/sync", "stall"));
        const int syncsBefore = space.requestCount("GET", "/api/client/v1/sync");
        detach(store.syncNow());
        QVERIFY(testkit::waitUntil(
            [&] { return space.requestCount("GET", "/api/client/v1/sync") > syncsBefore; }));
        space.kill();
        QVERIFY(testkit::waitUntil([&] { return !store.isSocketConnected() && !store.isSyncing(); }));
        QCOMPARE(store.syncErrorText(), PallixStore::syncFailedText);
        QCOMPARE(messageIDs(store, "r1").size(), 4); // nothing lost with the connection

        // Retries while the Space is down fail; the notice shows after its delay.
        QVERIFY(!store.showsReconnectNotice());
        clock.advance(PallixStore::reconnectNoticeDelayMs);
        QVERIFY(store.showsReconnectNotice());
        // The first retry (1 s) has been refused once the next one waits its 2 s.
        QVERIFY(testkit::waitUntil([&] { return clock.nextDue() > 0 && clock.nextDue() <= 2'000; }));

        // Back on the same port with the same data; Bob writes while Ada is still away.
        QVERIFY2(space.start(port), qPrintable(space.output()));
        QCOMPARE(space.port(), port);
        bobWrites();
        bobWrites();
        QVERIFY(!store.isSocketConnected()); // no retry before the back-off says so

        // The back-off's delays, on the test's clock, bring the socket back; the rejoin reports what
        // was missed and one sync fetches it.
        for (int step = 0; step < 120 && !store.isSocketConnected(); ++step) {
            clock.advance(1'000);
            testkit::waitUntil([&] { return store.isSocketConnected(); }, 2'000);
        }
        QVERIFY(store.isSocketConnected());
        QVERIFY(!store.showsReconnectNotice());
        const QStringList expected = spaceMessageIDs(space.savedState(), "r1");
        QCOMPARE(expected.size(), 6);
        QVERIFY(testkit::waitUntil([&] { return messageIDs(store, "r1") == expected; }));
        QVERIFY(testkit::waitUntil([&] { return !store.isSyncing(); }));
        const QStringList held = messageIDs(store, "r1");
        QCOMPARE(held, expected);
        QCOMPARE(QSet<QString>(held.cbegin(), held.cend()).size(), held.size());
        QVERIFY(!store.syncError());
    }
};

QTEST_GUILESS_MAIN(SpaceRestartTest)
#include "tst_spacerestart.moc"
