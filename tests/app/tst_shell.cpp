/*
 * Drives the application object and the models behind its windows from C++, without loading any
 * QML. Tests that need the app build their own PallixApp, change its account store or room store,
 * and read the result from models constructed on the same app. Work that finishes later is run to
 * its end with testkit::run or awaited with testkit::waitUntil before anything is checked.
 * Settings are the one thing that could pass from test to test, so they are cleared before each.
 */
#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "app/qml/CodeRegistrationModel.h"
#include "app/qml/LoginModel.h"
#include "conversation/qml/ContentViewModel.h"
#include "store/Store.h"

#include "TestKit.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace pallix;

namespace {

// The nested structs are filled by position, so a change in the order of their members would put
// these values in the wrong fields, in places without a compile error.
Room unreadRoom(const QString& id, qint64 count, qint64 mentions, bool muted) {
    Room room;
    room.id = id;
    room.kind = QStringLiteral("channel");
    room.unread = RoomUnread{count, mentions, 0};
    room.my_membership = RoomMembership{std::nullopt, QStringLiteral("member"), {}, muted, {}, {}};
    return room;
}

// The id doubles as the server id, and displayName stays unset, which windowTitleAndBadgesAgree
// relies on.
StoredAccount storedAccount(const QString& id, const QString& server, const QString& hint) {
    StoredAccount account;
    account.id = id;
    account.serverURL = server;
    account.serverID = id;
    account.userID = QStringLiteral("u-") + id;
    account.hint = hint;
    return account;
}

} // namespace

class ShellTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the first init(), so the settings have been given the temporary
    // directory by the time init() clears them.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        testkit::useSettingsIn(m_dir.path());
    }

    // Runs before every test and every data row. Without it the server and login saved by
    // signInPrefillAndFocus could fill in the form of a later test.
    void init() { QSettings().clear(); }

    void startUpBuildsAndLinksBeforeAnyWindow() {
        PallixApp app;
        // The whole list is compared, so a missing, an additional or a swapped step fails.
        // "linked" comes last because the links checked below need the objects of the earlier
        // steps.
        QCOMPARE(app.startupSteps(), (QStringList{"appDelegate", "fonts", "accountStore", "callManager",
                                                  "pushService", "store", "linked"}));
        QCOMPARE(app.callManager().accounts(), &app.accounts());
        QCOMPARE(app.store().callManager(), &app.callManager());
        QCOMPARE(app.accounts().callManager(), app.callManager().accountLink());
        QVERIFY(app.callManager().roomName);
        // The callback was checked to be set first, as calling an empty std::function throws. An
        // id that no room has gives no name.
        QVERIFY(!app.callManager().roomName(QStringLiteral("nothing")));
        QVERIFY(app.push().onCallAction);
        QVERIFY(app.push().shouldPresentInForeground);
        QVERIFY(AppDelegate::remoteNotificationHandler);
        // The start-up task has not been run here, so the constructor alone must leave the store
        // in its restoring state.
        QVERIFY(app.accounts().isRestoring());
    }

    void startUpWithoutAccountRestoresAndStops() {
        // Set before the app is built, so that the value is there whenever start-up reads it.
        qputenv("PALLIX_PUSH_GATEWAY_URL", "");
        PallixApp app;
        QSignalSpy bootstrapping(&app.store(), &PallixStore::isBootstrappingChanged);
        // The length is passed because the bytes are binary data, not text. Each byte becomes two
        // hex digits, and 0x01 keeps its leading zero: "01ab". The token arrives before the
        // start-up task is run and must still be there afterwards.
        app.appDelegate().didRegisterForRemoteNotifications(QByteArray("\x01\xab", 2));
        testkit::run(app.startupTask());
        QVERIFY(!app.accounts().isRestoring());
        QVERIFY(!app.accounts().account());
        // The spy was attached before the task ran, so zero signals means that bootstrapping never
        // began without an account, not merely that it is over.
        QCOMPARE(bootstrapping.size(), 0);
        QCOMPARE(app.push().gatewayURL(), PushService::defaultGatewayURL()); // empty value: unchanged
        QCOMPARE(app.push().deviceTokenHex().value_or(QString()), QStringLiteral("01ab"));
        qunsetenv("PALLIX_PUSH_GATEWAY_URL");
    }

    // A notification is held back only if its room is the open one and its account hint is missing
    // or names the active account. The steps change one input at a time, so each check isolates a
    // single condition.
    void foregroundRule() {
        PallixApp app;
        PushDestination destination;
        QVERIFY(app.shouldPresentInForeground(destination)); // no room
        destination.roomID = QStringLiteral("R1");
        QVERIFY(app.shouldPresentInForeground(destination)); // no account
        app.accounts().setAccount(
            storedAccount(QStringLiteral("a"), QStringLiteral("https://a.example"), "aaaaaaaa"));
        QVERIFY(app.shouldPresentInForeground(destination)); // no open room
        app.store().selectRoom(QStringLiteral("R1"));
        QVERIFY(!app.shouldPresentInForeground(destination)); // the open room of the active account
        destination.accountHint = QStringLiteral("bbbbbbbb");
        QVERIFY(app.shouldPresentInForeground(destination)); // another account
        destination.accountHint = QStringLiteral("aaaaaaaa");
        QVERIFY(!app.shouldPresentInForeground(destination));
        destination.roomID = QStringLiteral("R2");
        QVERIFY(app.shouldPresentInForeground(destination));
    }

    // The window title, the window's badge and the notification badge count the same rooms, and the
    // Space is named as everywhere else: by its display name, an empty one too.
    void windowTitleAndBadgesAgree() {
        PallixApp app;
        StoredAccount account =
            storedAccount(QStringLiteral("a"), QStringLiteral("https://a.example"), "aaaaaaaa");
        app.accounts().setAccount(account);
        ContentViewModel window;
        window.setStore(&app.store());
        window.setAccounts(&app.accounts());
        // Only the unread count of the room that is not muted makes up the total, 2. Adding the
        // muted room would give 42, and counting mentions instead would give 5 or 6.
        app.store().upsertRooms({unreadRoom(QStringLiteral("muted"), 40, 1, true),
                                 unreadRoom(QStringLiteral("open"), 2, 5, false)},
                                std::nullopt, false);
        QCOMPARE(window.unreadTotal(), 2);
        QCOMPARE(app.push().badgeCount(), qint64(window.unreadTotal()));
        QCOMPARE(window.windowTitle(), QStringLiteral("(2) a - Pallix"));

        account.displayName = QString();
        app.accounts().setAccount(account);
        // Empty is not the same as unset. With no display name set the title above showed "a"; an
        // empty one leaves nothing between the count and the dash, hence the two spaces.
        QCOMPARE(window.windowTitle(), QStringLiteral("(2)  - Pallix"));
        QCOMPARE(window.signOutTitle(), QStringLiteral("Sign out of ?"));
        account.displayName = QStringLiteral("Acme");
        app.accounts().setAccount(account);
        QCOMPARE(window.signOutTitle(), QStringLiteral("Sign out of Acme?"));
    }

    // Walks through the states in order: splash while the store is restoring, sign-in once it has
    // finished without an account, main with one. Adding an account brings the sign-in back
    // although an account is active, and holds back the following of links.
    void rootContentFollowsTheAccountStore() {
        PallixApp app;
        RootModel root(app);
        QCOMPARE(root.content(), QStringLiteral("splash"));
        testkit::run(app.accounts().ensureRestored());
        QCOMPARE(root.content(), QStringLiteral("signIn"));
        app.accounts().setAccount(
            storedAccount(QStringLiteral("a"), QStringLiteral("https://a.example"), "aaaaaaaa"));
        QCOMPARE(root.content(), QStringLiteral("main"));
        QCOMPARE(root.contentKey(), QStringLiteral("a"));
        app.accounts().setIsAddingAccount(true);
        QCOMPARE(root.content(), QStringLiteral("signIn"));
        QVERIFY(!root.isReadyToFollow());
    }

    void linksOnlyPrefillTheSignInOnce() {
        PallixApp app;
        RootModel root(app);
        testkit::run(app.accounts().ensureRestored());

        // Let the follow that the end of the restore triggered run first.
        testkit::settle(50);
        // An address that is not a room link is dropped within the call, so there is nothing to
        // wait for.
        root.openURL(QStringLiteral("https://example.com/not/a/room"));
        QVERIFY(!root.pendingDestination());
        QVERIFY(!root.awaitingSignIn());

        root.openURL(QStringLiteral("pallix://open?server=https%3A%2F%2Fnew.example&room=R1"));
        // Both conditions are awaited, because the checks below need the state after the follow
        // has ended, not one in the middle of it. The destination stays pending while the sign-in
        // is awaited.
        QVERIFY(testkit::waitUntil([&] { return root.awaitingSignIn() && !root.isFollowingDestination(); }));
        QVERIFY(root.pendingDestination());
        QCOMPARE(app.accounts().signInServerURL().value_or(QUrl()),
                 QUrl(QStringLiteral("https://new.example")));
        QVERIFY(!app.accounts().account()); // nothing was sent: the form is only filled in

        // The next follow without that Space signed in drops the link silently.
        testkit::run(root.follow());
        QVERIFY(!root.pendingDestination());
        QVERIFY(!root.awaitingSignIn());
        QVERIFY(!app.store().lastError());
    }

    // With no account signed in, a link that names no server cannot be matched to a Space. It is
    // dropped and reported, unlike the link in the test above, which names its server and is
    // dropped without an error.
    void linkWithoutSpaceNeedsExactlyOneAccount() {
        PallixApp app;
        RootModel root(app);
        testkit::run(app.accounts().ensureRestored());
        root.openURL(QStringLiteral("pallix://open?room=R1"));
        QVERIFY(testkit::waitUntil([&] { return !root.pendingDestination(); }));
        QCOMPARE(app.store().lastError().value_or(QString()), RootModel::unidentifiedText);
    }

    void signInRules() {
        PallixApp app;
        LoginModel login(app);
        QCOMPARE(login.title(), QStringLiteral("Sign in to your Space"));
        QCOMPARE(login.primaryTitle(), QStringLiteral("Sign in"));
        QVERIFY(!login.canSubmit());
        login.setTexts(QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "));
        QVERIFY(login.canSubmit()); // nothing is trimmed
        login.setTexts(QStringLiteral("h"), QString(), QStringLiteral("p"));
        QVERIFY(!login.canSubmit());

        PendingMfa pending;
        pending.token = QStringLiteral("t");
        // The spy has to exist before the pending state is set, since the request is signalled
        // during that call.
        QSignalSpy codeRequests(&login, &LoginModel::codeRequested);
        app.accounts().setPendingMfa(pending);
        QCOMPARE(codeRequests.size(), 1);
        QCOMPARE(login.primaryTitle(), QStringLiteral("Continue"));
        // The code is judged differently from the three texts above: blanks alone do not count,
        // while blanks around and between digits are accepted.
        login.setMfaCode(QStringLiteral(" \t "));
        QVERIFY(!login.canSubmit());
        login.setMfaCode(QStringLiteral(" 123 456 "));
        QVERIFY(login.canSubmit());
        app.accounts().setLastError(QStringLiteral("wrong code"));
        // Leaving the step clears the error along with the pending sign-in, so "wrong code" does
        // not linger over the password form.
        login.leaveCodeStep();
        QVERIFY(!app.accounts().pendingMfa());
        QVERIFY(!app.accounts().lastError());

        app.accounts().setIsAddingAccount(true);
        QCOMPARE(login.title(), QStringLiteral("Add a Space"));
    }

    // The first empty field moves on as more is remembered: server, then login, then password,
    // which is not among the saved values. Each stage builds a new model, so nothing filled in by
    // the stage before can satisfy the check.
    void signInPrefillAndFocus() {
        PallixApp app;
        {
            LoginModel login(app);
            login.restoreLastSignIn();
            QCOMPARE(login.firstEmptyField(), QStringLiteral("server"));
        }
        app.settings().setValue(QStringLiteral("pallix.last_server"), QStringLiteral("space.example"));
        {
            LoginModel login(app);
            login.restoreLastSignIn();
            QCOMPARE(login.server(), QStringLiteral("space.example"));
            QCOMPARE(login.firstEmptyField(), QStringLiteral("login"));
        }
        app.settings().setValue(QStringLiteral("pallix.last_login"), QStringLiteral("ada"));
        LoginModel login(app);
        login.restoreLastSignIn();
        QCOMPARE(login.firstEmptyField(), QStringLiteral("password"));
        // An address handed in by the account store replaces what was typed.
        app.accounts().setSignInServerURL(QUrl(QStringLiteral("https://other.example")));
        QCOMPARE(login.server(), QStringLiteral("https://other.example"));
    }

    // Separators are dropped, letters are upper-cased, at most twelve characters are kept, and a
    // hyphen goes between groups of four, never at the end. Thus "ab-cd efgh" becomes "ABCDEFGH"
    // and then "ABCD-EFGH".
    void registrationCodeFormatting_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lower case with separators") << "ab-cd efgh"
                                                    << "ABCD-EFGH";
        QTest::newRow("twelve letters") << "abcd efgh jklm"
                                        << "ABCD-EFGH-JKLM";
        QTest::newRow("sixteen letters keep twelve") << "abcdefghjklmnpqr"
                                                     << "ABCD-EFGH-JKLM";
        QTest::newRow("five digits") << "12345"
                                     << "1234-5";
        QTest::newRow("hyphens alone") << "--"
                                       << "";
        // Formatting its own output changes nothing, so the function can be applied again after
        // each keystroke.
        QTest::newRow("already formatted") << "ABCD-EFGH-JKLM"
                                           << "ABCD-EFGH-JKLM";
        // Upper-casing comes before grouping: "ß" turns into "SS", so four typed characters become
        // the five of "ÄB1SS", and the last one starts a second group.
        QTest::newRow("letters beyond ASCII") << QString::fromUtf8("äb1ß") << QString::fromUtf8("ÄB1S-S");
    }

    void registrationCodeFormatting() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(CodeRegistrationModel::formattedCode(typed), shown);
    }

    void registrationRulesAndBody() {
        PallixApp app;
        CodeRegistrationModel sheet(app);
        QVERIFY(!sheet.canCheck());
        sheet.setProperty("server", QStringLiteral("   "));
        sheet.setCode(QStringLiteral("abcd"));
        QVERIFY(sheet.canCheck()); // an address of spaces enables the check

        // Sets all five fields on each call, so no case depends on what the previous one left. The
        // user name keeps its blanks throughout, for the trimming check on the body.
        const auto fill = [&](const QString& name, const QString& email, const QString& password,
                              const QString& confirm) {
            sheet.setProperty("displayName", name);
            sheet.setProperty("username", QStringLiteral(" ada "));
            sheet.setProperty("email", email);
            sheet.setProperty("password", password);
            sheet.setProperty("confirmation", confirm);
        };
        fill(QStringLiteral("Ada"), QStringLiteral("a@b"), QStringLiteral("12345678901"),
             QStringLiteral("12345678901"));
        QVERIFY(!sheet.canCreateAccount()); // 11 characters
        fill(QStringLiteral("Ada"), QStringLiteral("a@b"), QStringLiteral("123456789012"),
             QStringLiteral("123456789012"));
        QVERIFY(sheet.canCreateAccount());
        // A thumbs-up with a skin tone is two code points and four UTF-16 units but one visible
        // character. Counted as one, it still brings the password to the 12 that are enough.
        const QString emoji =
            QString::fromUtf8("12345678901\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // 11 + one cluster
        fill(QStringLiteral("Ada"), QStringLiteral("a@b"), emoji, emoji);
        QVERIFY(sheet.canCreateAccount());
        // The confirmation is compared exactly, so one trailing blank is a mismatch.
        fill(QStringLiteral("Ada"), QStringLiteral("a@b"), QStringLiteral("123456789012"),
             QStringLiteral("123456789012 "));
        QVERIFY(!sheet.canCreateAccount());
        // A name of blanks alone counts as empty, unlike the server address above.
        fill(QStringLiteral("   "), QStringLiteral("a@b"), QStringLiteral("123456789012"),
             QStringLiteral("123456789012"));
        QVERIFY(!sheet.canCreateAccount());
        // An "@" alone is enough of an email here. The password has 14 characters with its blanks,
        // and all of them must survive into the body.
        fill(QStringLiteral(" Ada "), QStringLiteral(" @ "), QStringLiteral(" pass word 12 "),
             QStringLiteral(" pass word 12 "));
        QVERIFY(sheet.canCreateAccount());

        // Name, user name and email arrive trimmed, while both passwords are sent as typed,
        // because blanks are part of a password. The size check catches any additional field; the
        // time zone depends on the machine, so it only has to be present and not empty.
        const nlohmann::json body = requests::registrationBody(sheet.registration());
        QCOMPARE(body.size(), size_t(6));
        QCOMPARE(body.at("display_name").get<std::string>(), std::string("Ada"));
        QCOMPARE(body.at("username").get<std::string>(), std::string("ada"));
        QCOMPARE(body.at("email").get<std::string>(), std::string("@"));
        QCOMPARE(body.at("password").get<std::string>(), std::string(" pass word 12 "));
        QCOMPARE(body.at("password_confirmation").get<std::string>(), std::string(" pass word 12 "));
        QVERIFY(!body.at("timezone").get<std::string>().empty());

        sheet.preview(QStringLiteral("Demo"));
        QCOMPARE(sheet.spaceName(), QStringLiteral("Demo"));
        // Going back drops the invitation and the password but keeps the rest. The name still has
        // its blanks, so trimming for the body did not alter the form, and "abcd" is held in its
        // formatted form.
        sheet.useAnotherCode();
        QVERIFY(!sheet.hasInvitation());
        QVERIFY(sheet.property("password").toString().isEmpty());
        QCOMPARE(sheet.property("displayName").toString(), QStringLiteral(" Ada "));
        QCOMPARE(sheet.code(), QStringLiteral("ABCD"));
    }

private:
    // The directory is deleted with this object, so as a member it lasts for all tests.
    QTemporaryDir m_dir;
};

QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
