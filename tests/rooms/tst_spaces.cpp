/*
 * Exercises the panel that lists the signed-in Spaces and switches between, adds and removes them.
 * The fixture supplies the account store, the room store, a push service that records its calls,
 * and two test servers; Panel connects these to a SpacesPanel and counts its requests to close.
 * Switching and removing go on after the call has returned, so the tests check the busy state at
 * once and then wait for the end result in the stores and in the push calls. The last tests load
 * the QML overlay and the panel view on top of the same model.
 */
#include "SpacesFixture.h"

#include "app/PallixApp.h"
#include "rooms/SpacesPanel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace pallix;
using namespace roomstest;
using testspace::Reply;

namespace {

// The order of the rows is kept, so comparing the ids also checks how the Spaces are sorted.
QStringList spaceIDs(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& row : rows) {
        out << row.toMap().value("id").toString();
    }
    return out;
}

// Without an active Space the QVariant is invalid, its map is empty and the result is an empty
// string rather than an error.
QString activeID(const SpacesPanel& panel) {
    return panel.activeSpace().toMap().value("id").toString();
}

// The model gets plain pointers into the fixture, so the Fixture has to be declared before the
// Panel and thus outlive it. The spy is created last: a close request sent while the stores are
// being set would not be counted.
struct Panel {
    SpacesPanel model;
    std::unique_ptr<QSignalSpy> closed;
    explicit Panel(Fixture& f) {
        model.setAccounts(f.accounts.get());
        model.setStore(f.store.get());
        model.setPush(&f.push);
        closed = std::make_unique<QSignalSpy>(&model, &SpacesPanel::closeRequested);
    }
};

} // namespace

class TestSpaces : public QObject {
    Q_OBJECT
private slots:
    void listsAndNames() {
        Fixture f;
        Panel p(f);
        // One Space: only the active one.
        QCOMPARE(activeID(p.model), f.ada.id);
        QVERIFY(p.model.otherSpaces().isEmpty());
        // The other accounts sign in after the panel was built, so the lists have to follow the
        // account store and not a copy taken at the start.
        f.signInAll();
        QCOMPARE(spaceIDs(p.model.otherSpaces()), (QStringList{f.bea.id, f.cy.id}));
        const QVariantList others = p.model.otherSpaces();
        // No display name: the server id; an empty one stays empty.
        QCOMPARE(others[0].toMap().value("name").toString(), QString("harbour"));
        // An empty display name counts as a name; only a missing one is replaced by the server id.
        QCOMPARE(others[1].toMap().value("name").toString(), QString(""));
        QCOMPARE(p.model.activeSpace().toMap().value("name").toString(), QString("Harbour"));

        // Without an active account every Space is one of "Your Spaces".
        f.accounts->setAccount(std::nullopt);
        QVERIFY(!p.model.activeSpace().isValid());
        // With no active account the Space that was active moves into this list, in its place
        // before the other two.
        QCOMPARE(spaceIDs(p.model.otherSpaces()), (QStringList{f.ada.id, f.bea.id, f.cy.id}));

        // The removal texts name the Space, or "this Space" while none is asked about.
        QCOMPARE(p.model.removalTitle(), QString("Remove this Space?"));
        // Asking only notes which Space is meant. Nothing is removed until confirmRemoval(), and
        // cancelRemoval() clears the note.
        p.model.askRemoval(f.bea.id);
        QCOMPARE(p.model.removalTitle(), QString("Remove harbour?"));
        p.model.cancelRemoval();
        QVERIFY(!p.model.spaceToRemove());
    }

    void selectingTheActiveSpaceOnlyCloses() {
        Fixture f;
        f.signInAll();
        Panel p(f);
        // Signing in may have sent requests; dropping them here makes the empty list below speak
        // for select() alone.
        f.space.clearRequests();
        p.model.select(f.ada.id);
        QCOMPARE(p.closed->size(), 1);
        QCOMPARE(f.accounts->account()->id, f.ada.id);
        QVERIFY(f.space.requests().isEmpty());
    }

    void switchingToASpaceOfAnotherServer() {
        Fixture f;
        f.signInAll();
        // This room of the first server is there to be lost: it has to be gone at once when the
        // switch starts, and must not return with the new Space's rooms.
        f.seedRoom(channel("r-harbour", "docks", "public", "member"));
        Panel p(f);
        // Holding the answer back for 150 ms keeps the switch open long enough to check the state
        // in between. The script is set on f.other because the chosen Space lives on the second
        // server.
        f.other.scriptApi("GET", "/auth/me", Reply::json(f.other.userForToken("token-u-cy")).after(150));
        p.model.select(f.cy.id);
        // At once: the store is emptied, the chosen Space is the active one with a spinner, and
        // every row and "Add space" are off.
        QVERIFY(f.store->rooms().isEmpty());
        // The chosen Space is reported as active while its session is still being checked, and the
        // one just left is back among the others.
        QCOMPARE(activeID(p.model), f.cy.id);
        QVERIFY(p.model.switching());
        QVERIFY(p.model.busy());
        QCOMPARE(spaceIDs(p.model.otherSpaces()), (QStringList{f.ada.id, f.bea.id}));
        // Taps meanwhile do nothing.
        p.model.select(f.bea.id);
        p.model.askRemoval(f.bea.id);
        QVERIFY(!p.model.spaceToRemove());

        QVERIFY(testkit::waitUntil([&] { return p.closed->size() == 1; }));
        // Closed before the Space is loaded; then loaded, then notifications are asked for.
        QVERIFY(testkit::waitUntil([&] { return f.push.calls.contains("requestAuthorization"); }));
        // Switching asks for authorization once and unregisters nothing, because the Space left
        // behind stays signed in.
        QCOMPARE(f.push.calls, QStringList{"requestAuthorization"});
        QVERIFY(f.store->room("r-beacon"));
        QVERIFY(!f.store->room("r-harbour"));
        // The busy state has ended, and the tap on another Space made meanwhile was not queued:
        // the account is still the one chosen first.
        QVERIFY(!p.model.busy());
        QCOMPARE(f.accounts->account()->id, f.cy.id);
    }

    void aFailedSwitchShowsTheRootAlert_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("alert");
        QTest::newRow("Space error") << 500 << "The lighthouse is dark.";
        // A refused session leaves no text of the account store: the panel says the switch failed.
        QTest::newRow("refused") << 403 << "The lighthouse is dark.";
    }
    void aFailedSwitchShowsTheRootAlert() {
        QFETCH(int, status);
        QFETCH(QString, alert);
        Fixture f;
        f.signInAll();
        Panel p(f);
        f.other.scriptApi("GET", "/auth/me", Reply::error(status, "closed", "The lighthouse is dark."), -1);
        p.model.select(f.cy.id);
        QVERIFY(testkit::waitUntil([&] { return !p.model.switching(); }));
        QVERIFY(testkit::waitUntil([&] { return f.store->lastError().has_value(); }));
        QCOMPARE(f.store->lastError(), alert);
        // A failed switch leaves the panel open, so another Space can be chosen, and does not ask
        // for notifications. In a successful switch both follow.
        QCOMPARE(p.closed->size(), 0);
        QVERIFY(!f.push.calls.contains("requestAuthorization"));
    }

    void removingAnotherSpaceKeepsTheActiveOne() {
        Fixture f;
        f.signInAll();
        f.seedRoom(channel("r-harbour", "docks", "public", "member"));
        Panel p(f);
        // The fake push service now waits on the test clock, so unregistering stays unfinished
        // until the clock is advanced. Without this the removal might be over before its busy
        // state could be checked.
        f.push.slowOn = &f.clock;
        p.model.askRemoval(f.bea.id);
        QCOMPARE(p.model.spaceToRemove()->id, f.bea.id);
        p.model.confirmRemoval();
        // The question is cleared as soon as it is confirmed, and removingSpaceID() takes over for
        // as long as the work lasts.
        QVERIFY(!p.model.spaceToRemove());
        QCOMPARE(p.model.removingSpaceID(), f.bea.id);
        QVERIFY(p.model.busy());
        f.clock.advance(100);
        QVERIFY(testkit::waitUntil([&] { return !p.model.removingSpaceID(); }));
        QCOMPARE(f.push.calls, QStringList{"unregister " + f.bea.id});
        QCOMPARE(spaceIDs(p.model.otherSpaces()), QStringList{f.cy.id});
        QCOMPARE(activeID(p.model), f.ada.id);
        QVERIFY(f.store->room("r-harbour")); // the active Space kept running
        // Removal also has to delete the stored access entry of that Space, not just its row in
        // the list.
        QVERIFY(!f.keychain.contains("access." + f.bea.id));
        QCOMPARE(p.closed->size(), 0);
    }

    void removingTheActiveSpaceSwitchesToTheFirstLeft() {
        Fixture f;
        f.signInAll();
        Panel p(f);
        p.model.askRemoval(f.ada.id);
        p.model.confirmRemoval();
        QVERIFY(testkit::waitUntil([&] { return !p.model.removingSpaceID(); }));
        // The Space taken over is the next in account order: after the first of the three is
        // removed, the second becomes active and only the third is left among the others.
        QCOMPARE(activeID(p.model), f.bea.id);
        QCOMPARE(spaceIDs(p.model.otherSpaces()), QStringList{f.cy.id});
        // The order matters here: the removed Space is unregistered first, and only then are
        // notifications asked for on behalf of its successor.
        QCOMPARE(f.push.calls, (QStringList{"unregister " + f.ada.id, "requestAuthorization"}));
        QVERIFY(f.store->accountGeneration() > 0);
        // The successor's own user has been loaded; the switch did not stop at choosing another
        // account.
        QCOMPARE(f.accounts->user()->id, QString("u-bea"));
        QCOMPARE(p.closed->size(), 0); // the panel stays open
    }

    void removingTheLastSpaceLeavesNone() {
        // Without signInAll() there is just the one Space, so its removal leaves nothing to switch
        // to.
        Fixture f;
        Panel p(f);
        p.model.askRemoval(f.ada.id);
        p.model.confirmRemoval();
        QVERIFY(testkit::waitUntil([&] { return !p.model.removingSpaceID(); }));
        QVERIFY(!f.accounts->account());
        QVERIFY(f.accounts->signedInAccounts().isEmpty());
        QVERIFY(!p.model.activeSpace().isValid());
        // With no Space to take over there is no request for authorization, unlike when others
        // remain.
        QCOMPARE(f.push.calls, QStringList{"unregister " + f.ada.id});
    }

    void addingASpaceKeepsTheOthersSignedIn() {
        Fixture f;
        f.signInAll();
        f.seedRoom(channel("r-harbour", "docks", "public", "member"));
        Panel p(f);
        // An earlier error is planted so that the check below can show that adding a Space starts
        // with a clean sign-in form.
        f.accounts->setLastError(QStringLiteral("old"));
        p.model.addSpace();
        QCOMPARE(p.closed->size(), 1);
        // The rooms leave the store although all three accounts remain signed in; what is put
        // aside is the open Space, not its account.
        QVERIFY(f.store->rooms().isEmpty());
        QVERIFY(f.accounts->isAddingAccount());
        QVERIFY(!f.accounts->lastError());
        QVERIFY(!f.accounts->pendingMfa());
        QCOMPARE(f.accounts->signedInAccounts().size(), 3);
    }

    // A negative dx is a movement to the leading side. Of these rows only 80 across with 20 down
    // closes. 60 across is too short, and 80 across with 60 down is refused as well, so being
    // wider than it is high does not suffice.
    void swipeRule_data() {
        QTest::addColumn<qreal>("dx");
        QTest::addColumn<qreal>("dy");
        QTest::addColumn<bool>("closes");
        QTest::newRow("80 leading, 20 down") << -80.0 << 20.0 << true;
        QTest::newRow("80 trailing") << 80.0 << 0.0 << false;
        QTest::newRow("60 leading") << -60.0 << 0.0 << false;
        QTest::newRow("mostly vertical") << -80.0 << 60.0 << false;
    }
    void swipeRule() {
        QFETCH(qreal, dx);
        QFETCH(qreal, dy);
        QFETCH(bool, closes);
        QCOMPARE(SpacesPanel::swipeCloses(dx, dy), closes);
    }

    // The overlay makes its panel only while it is open or sliding: laying out the hidden overlay
    // (its first width, a resize) makes none, and closing lets the panel go once it is out.
    void overlayMakesThePanelOnlyWhileItShows() {
        QTemporaryDir settings;
        // The settings folder has to be redirected before PallixApp is constructed, so that the
        // app works with the temporary folder and not with the settings of whoever runs the test.
        testkit::useSettingsIn(settings.path());
        // Declared before the engine, the app outlives the QML objects that read its stores.
        PallixApp app; // the panel reads the app's stores
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\nSpacesOverlay {}", QUrl());
        std::unique_ptr<QQuickItem> overlay(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(overlay, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(1000, 700);
        overlay->setParentItem(window.contentItem());
        overlay->setSize({1000, 700});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* loader = overlay->property("panelLoader").value<QObject*>();
        QVERIFY(loader);
        // A QML Loader has a null item as long as nothing is loaded, which makes this a direct
        // test of whether the panel exists.
        const auto panelMade = [loader] { return loader->property("item").value<QObject*>() != nullptr; };
        QVERIFY(!panelMade());
        QVERIFY(!overlay->isVisible());
        overlay->setSize({380, 700}); // narrower than the panel
        QVERIFY(!panelMade());

        overlay->setProperty("shown", true);
        // The panel exists as soon as shown is set, without a wait; only the sliding takes time.
        QVERIFY(panelMade());
        QVERIFY(overlay->isVisible());
        // Waiting for full openness lets the closing slide start from the far end, so the panel is
        // sure to be still there right after shown turns false.
        QVERIFY(testkit::waitUntil([&] { return overlay->property("openness").toReal() == 1.0; }));
        overlay->setProperty("shown", false);
        QVERIFY(panelMade()); // it slides out first
        QVERIFY(testkit::waitUntil([&] { return !panelMade(); }));
        QVERIFY(!overlay->isVisible());
    }

    // The panel view over the model: sections, rows, the marks and the confirmation.
    void panelView() {
        Fixture f;
        f.signInAll();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\nSpacesPanelView {}", QUrl());
        // The push service is cast to its interface because a QVariant records the exact pointer
        // type it is given; the view's property is meant for StorePushService and not for the
        // fixture's fake.
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"store", QVariant::fromValue(f.store.get())},
             {"accounts", QVariant::fromValue(f.accounts.get())},
             {"push", QVariant::fromValue(static_cast<StorePushService*>(&f.push))}})));
        QVERIFY2(item, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(420, 700);
        item->setSize({420, 700});
        item->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* active = findAnyItem(item.get(), "activeSpaceSection");
        auto* others = findAnyItem(item.get(), "otherSpacesSection");
        QVERIFY(active && others);
        QVERIFY(active->isVisible() && others->isVisible());
        // The rows are made by the view and may come after the window is exposed, so the last one
        // is waited for before a button in another row is looked up.
        QVERIFY(
            testkit::waitUntil([&] { return findAnyItem(item.get(), "spaceRow." + f.cy.id) != nullptr; }));
        auto* remove = findAnyItem(item.get(), "spaceRemove." + f.bea.id);
        QVERIFY(remove);
        // This emits the button's signal directly, so the test needs no mouse position and does
        // not depend on the layout.
        QMetaObject::invokeMethod(remove, "clicked");
        // The dialog is looked up in the tree of QObjects and not among the visual items, where a
        // popup does not have to be a child of the view.
        auto* dialog = item->findChild<QObject*>("spaceRemovalDialog");
        QVERIFY(testkit::waitUntil([&] { return dialog->property("opened").toBool(); }));
        QCOMPARE(dialog->property("title").toString(), QString("Remove harbour?"));
        // Triggering the action confirms the removal. One account fewer proves that the view
        // passed it on to the model, and the vanished row proves that the list followed.
        QMetaObject::invokeMethod(dialog, "actionTriggered");
        QVERIFY(testkit::waitUntil([&] { return f.accounts->signedInAccounts().size() == 2; }));
        QVERIFY(
            testkit::waitUntil([&] { return findAnyItem(item.get(), "spaceRow." + f.bea.id) == nullptr; }));
    }
};

QTEST_MAIN(TestSpaces)
#include "tst_spaces.moc"
