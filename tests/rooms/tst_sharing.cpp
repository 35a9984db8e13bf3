// The sharing pane against the test Space: its five states, which shares count, and the web link.
#include "DetailsFixture.h"

#include "rooms/SharingPaneModel.h"

#include <QTest>

using namespace pallix;
using namespace detailstest;

class SharingTest : public QObject {
    Q_OBJECT

private slots:
    void statesAndRequests() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        f.seedRoom(channel("remote", "owner", false));
        f.space.state().insert(
            "shares",
            QJsonObject{
                {"general", QJsonArray{testspace::makeShare("s1", "general", "a.example", "active"),
                                       testspace::makeShare("s2", "general", "b.example", "revoked"),
                                       testspace::makeShare("s3", "general", "c.example", "pending"),
                                       testspace::makeShare("s4", "general", "d.example", "rejected")}}});
        SharingPaneModel pane;
        pane.setStore(f.store.get());
        pane.setRoomID("remote");
        pane.setShowsWebLink(true);
        pane.setCanShare(true);
        QCOMPARE(pane.state(), QStringLiteral("elsewhere"));
        QCOMPARE(pane.text(), QStringLiteral("This channel belongs to testspace. Sharing is managed there."));
        QVERIFY(pane.webURL().isValid()); // administrators still reach the web page
        QVERIFY(f.api("GET", "/rooms/*/shares").isEmpty());

        SharingPaneModel local;
        local.setStore(f.store.get());
        local.setRoomID("general");
        local.load();
        QCOMPARE(local.state(), QStringLiteral("noRight"));
        QCOMPARE(local.title(), QStringLiteral("Sharing"));
        QVERIFY(f.api("GET", "/rooms/*/shares").isEmpty());
        local.setCanShare(true); // a right that arrives loads the shares
        QCOMPARE(local.state(), QStringLiteral("loading"));
        QVERIFY(testkit::waitUntil([&] { return local.state() == "summary"; }));
        QCOMPARE(local.title(), QStringLiteral("Shared with 2 servers"));
        const QVariantList shares = local.sharesValue();
        QCOMPARE(shares.size(), 2);
        QCOMPARE(shares[0].toMap().value("status").toString(), QStringLiteral("Active"));
        QCOMPARE(shares[1].toMap().value("status").toString(), QStringLiteral("Pending"));
        QCOMPARE(shares[0].toMap().value("permissions").toString(), QStringLiteral("Can read, post"));
        QVERIFY(!local.webURL().isValid()); // not an administrator

        f.space.scriptApi("GET", "/rooms/general/shares", testspace::Reply::raw(500, "", "text/plain"));
        local.load();
        QVERIFY(testkit::waitUntil([&] { return local.state() == "error"; }));
        QCOMPARE(local.errorText(), QStringLiteral("The Space returned 500."));
    }

    void webAddress_data() {
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "https://chat.example.org"
                               << "r1"
                               << "https://chat.example.org/rooms/r1";
        QTest::newRow("trailing slash") << "https://chat.example.org/"
                                        << "r1"
                                        << "https://chat.example.org/rooms/r1";
        QTest::newRow("sub path") << "https://example.org/chat"
                                  << "r1"
                                  << "https://example.org/chat/rooms/r1";
        QTest::newRow("id is one segment") << "https://x.org"
                                           << "../a?b#c"
                                           << "https://x.org/rooms/..%2Fa%3Fb%23c";
        QTest::newRow("not a web address") << "file:///etc"
                                           << "r1"
                                           << "";
        QTest::newRow("custom scheme") << "pallix://x"
                                       << "r1"
                                       << "";
    }

    void webAddress() {
        QFETCH(QString, space);
        QFETCH(QString, room);
        QFETCH(QString, expected);
        QCOMPARE(roomWebURL(QUrl(space), room).toString(QUrl::FullyEncoded), expected);
    }
};

QTEST_MAIN(SharingTest)
#include "tst_sharing.moc"
