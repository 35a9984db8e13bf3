// The sharing pane against the test Space: its five states, which shares count, the web link, and
// a room change while an answer is on its way.
#include "DetailsFixture.h"
#include "ViewDriver.h"

#include "rooms/SharingPaneModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace pallix;
using namespace detailstest;

namespace {

// The texts the pane shows, in item order.
QStringList shownTexts(QQuickItem* item) {
    QStringList out;
    // isVisible() is false for an item whose parent is hidden, so texts inside hidden parts of the
    // pane are left out. The type is checked by name because QQuickText is a private Qt class
    // without a public header.
    const QList<QQuickItem*> texts =
        testkit::itemsWhere(item, [](QQuickItem* i) { return i->isVisible() && i->inherits("QQuickText"); });
    for (QQuickItem* text : texts) {
        out << text->property("text").toString();
    }
    return out;
}

} // namespace

class SharingTest : public QObject {
    Q_OBJECT

private slots:
    void statesAndRequests() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        f.seedRoom(channel("remote", "owner", false));
        // One share for each status. Only active and pending ones are listed, so these four become
        // "Shared with 2 servers".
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
        // The right to share is granted here, yet the state is "elsewhere": the room's home
        // decides before the right does. The pane is also active, so the missing request is not
        // due to a pane that is switched off.
        pane.setCanShare(true);
        pane.setActive(true);
        QCOMPARE(pane.state(), QStringLiteral("elsewhere"));
        QCOMPARE(pane.text(), QStringLiteral("This channel belongs to testspace. Sharing is managed there."));
        QVERIFY(pane.webURL().isValid()); // administrators still reach the web page
        QVERIFY(f.api("GET", "/rooms/*/shares").isEmpty());

        SharingPaneModel local;
        local.setStore(f.store.get());
        local.setRoomID("general");
        // An active pane of a local room still sends nothing while the right is missing.
        local.setActive(true);
        QCOMPARE(local.state(), QStringLiteral("noRight"));
        QCOMPARE(local.title(), QStringLiteral("Sharing"));
        QVERIFY(f.api("GET", "/rooms/*/shares").isEmpty());
        local.setCanShare(true); // a right that arrives loads the shares
        // The loading state is set within setCanShare(), before any reply can have come in.
        QCOMPARE(local.state(), QStringLiteral("loading"));
        QVERIFY(testkit::waitUntil([&] { return local.state() == "summary"; }));
        QCOMPARE(local.title(), QStringLiteral("Shared with 2 servers"));
        const QVariantList shares = local.sharesValue();
        QCOMPARE(shares.size(), 2);
        // The rows carry texts ready for display: the raw "active" arrives as "Active". Their
        // order follows the Space's list, with the revoked share between them dropped.
        QCOMPARE(shares[0].toMap().value("status").toString(), QStringLiteral("Active"));
        QCOMPARE(shares[1].toMap().value("status").toString(), QStringLiteral("Pending"));
        QCOMPARE(shares[0].toMap().value("permissions").toString(), QStringLiteral("Can read, post"));
        QVERIFY(!local.webURL().isValid()); // not an administrator

        f.space.scriptApi("GET", "/rooms/general/shares", testspace::Reply::raw(500, "", "text/plain"));
        // A failed reload replaces the summary already shown with the error state, and an empty
        // reply yields a text built from the status code.
        local.reload();
        QVERIFY(testkit::waitUntil([&] { return local.state() == "error"; }));
        QCOMPARE(local.errorText(), QStringLiteral("The Space returned 500."));
    }

    // The shown pane follows its room: the shares of the room it left are dropped even when they
    // answer first, and only the new room's show.
    void roomChangeBeforeTheReplyShowsTheNewRoomsShares() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        f.seedRoom(channel("random", "owner"));
        const QJsonObject generalShare = testspace::makeShare("s1", "general", "a.example", "active");
        const QJsonObject randomShare = testspace::makeShare("s9", "random", "z.example", "active");
        f.space.state().insert("shares", QJsonObject{{"general", QJsonArray{generalShare}},
                                                     {"random", QJsonArray{randomShare}}});
        // The delays force the awkward order. The answer for "general" comes after 300 ms, while
        // the one for "random" takes 900 ms and is still open. A model that accepted any answer
        // would reach its summary with a.example first.
        f.space.scriptApi(
            "GET", "/rooms/general/shares",
            testspace::Reply::json(QJsonObject{{"shares", QJsonArray{generalShare}}}).after(300));
        f.space.scriptApi(
            "GET", "/rooms/random/shares",
            testspace::Reply::json(QJsonObject{{"shares", QJsonArray{randomShare}}}).after(900));

        // The engine is declared before the component and the item made from it, so it is
        // destroyed after both.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\nRoomSharingPane {}", QUrl());
        // Initial properties are set before the component is completed, so the pane starts with
        // its store, room and right in place. If creation fails the pointer is null, and the next
        // check prints the QML errors.
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"store", QVariant::fromValue(f.store.get())}, {"roomID", "general"}, {"canShare", true}})));
        QVERIFY2(item, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(420, 400);
        item->setWidth(420);
        // This sets the visual parent only. The unique_ptr keeps ownership, and the window,
        // declared later, is destroyed before the item.
        item->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first request has to be with the Space before the room changes; otherwise no answer
        // would be on its way and the case would not be tested.
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/rooms/general/shares").size() == 1; }));
        QVERIFY(shownTexts(item.get()).contains("Loading sharing…"));

        item->setProperty("roomID", "random");
        auto* model = item->property("model").value<SharingPaneModel*>();
        // The first summary to appear must already be that of "random", since the texts are read
        // right after this wait.
        QVERIFY(testkit::waitUntil([&] { return model->state() == "summary"; }));
        const QStringList shown = shownTexts(item.get());
        QVERIFY2(shown.contains("z.example"), qPrintable(shown.join(" | ")));
        QVERIFY(!shown.contains("a.example"));
        QCOMPARE(model->title(), QStringLiteral("Shared with 1 server"));
        // The room change costs exactly one request; the dropped answer for "general" does not
        // start another.
        QCOMPARE(f.api("GET", "/rooms/random/shares").size(), 1);
    }

    void webAddress_data() {
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "https://chat.example.org"
                               << "r1"
                               << "https://chat.example.org/rooms/r1";
        // The slash at the end of the base must not be doubled in front of "rooms".
        QTest::newRow("trailing slash") << "https://chat.example.org/"
                                        << "r1"
                                        << "https://chat.example.org/rooms/r1";
        // The room path is appended to the base path, so a Space served below "/chat" keeps that
        // part.
        QTest::newRow("sub path") << "https://example.org/chat"
                                  << "r1"
                                  << "https://example.org/chat/rooms/r1";
        // The slash, question mark and hash of the id are percent-encoded. Left as they are, "../"
        // would climb out of "/rooms", and "?" or "#" would start a query or a fragment. The dots
        // may stay, since without a slash they are only part of a name.
        QTest::newRow("id is one segment") << "https://x.org"
                                           << "../a?b#c"
                                           << "https://x.org/rooms/..%2Fa%3Fb%23c";
        // An address that does not belong to the web gives an empty QUrl, whose text is "". The
        // pane's own checks ask webURL().isValid(), which is false for such a URL.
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
        // FullyEncoded compares the percent-encoded form, so the encoding itself is tested and not
        // a form meant for display.
        QCOMPARE(roomWebURL(QUrl(space), room).toString(QUrl::FullyEncoded), expected);
    }
};

QTEST_MAIN(SharingTest)
#include "tst_sharing.moc"
