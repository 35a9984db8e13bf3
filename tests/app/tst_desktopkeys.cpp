// The keys a Linux desktop gives every app, pressed on the real window signed in to the local test
// Space: Ctrl+Q quits, Ctrl+W closes the settings and the call window, Escape closes popups, menus,
// pickers and sheets, and Tab shows the accent focus ring on the control it reaches.
#include "accounts/AccountStore.h"
#include "app/AccountActions.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "app/qml/AppWindow.h"
#include "app/qml/Environment.h"
#include "controls/qml/Theme.h"
#include "store/Store.h"
#include "support/Async.h"

#include "NamedObjects.h"
#include "TestKit.h"
#include "TestSpace.h"
#include "ViewDriver.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

using namespace pallix;
using testkit::click;
using testkit::findNamed;

namespace {

// A popup that cannot be found counts as closed, so waiting for !isOpen() also ends when the popup
// has been destroyed. Qt Quick Controls reports opened only once the enter transition has
// finished.
bool isOpen(QQuickWindow* window, const QString& name) {
    const QObject* popup = findNamed(window, name);
    return popup && popup->property("opened").toBool();
}

// The item may not exist until its view or menu has been built, so the lookup is repeated and
// leaves what it found in item for the click.
void clickNamed(QQuickWindow* window, const QString& name) {
    QQuickItem* item = nullptr;
    testkit::waitUntil(
        [&] { return (item = qobject_cast<QQuickItem*>(findNamed(window, name))) != nullptr; });
    click(window, item);
}

} // namespace

// Each test gets a new local Space and a new app. init() stops at an active window with nobody
// signed in, and tests that need the home view go on with signIn().
class DesktopKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        testkit::useSettingsIn(m_dir.path());
        // The style has to be chosen before any QML that uses Qt Quick Controls is loaded, which
        // happens in init().
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }

    void init() {
        QSettings().clear();
        m_space = std::make_unique<testspace::TestSpace>();
        // Loaded before the server listens, so the first request already finds the data. signIn()
        // counts on the user and the rooms in it.
        QVERIFY(
            m_space->loadSeedFile(testkit::sourceDir() + QStringLiteral("/tools/testspace/seed/demo.json")));
        QVERIFY(m_space->listen());
        m_start = std::make_unique<AppStart>();
        QVERIFY(m_start->run());
        // Start-up is let go here instead of being awaited; the waits below run the event loop and
        // watch for its results.
        detach(m_start->app().startupTask(), "start-up");
        m_window = m_start->window();
        QVERIFY(m_window);
        const QObject* content = m_window->findChild<QObject*>(QStringLiteral("windowContent"));
        QVERIFY(content);
        // The item property stays null until the content of the window has been loaded.
        QVERIFY(testkit::waitUntil([&] { return content->property("item").value<QObject*>() != nullptr; }));
        // Restoring accounts has to end first, so that signIn() does not run alongside it.
        QVERIFY(testkit::waitUntil([&] { return !m_start->app().accounts().isRestoring(); }));
        // Shortcuts and keyboard focus belong to the active window, so keys sent before this point
        // could have no effect.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void cleanup() {
        // QtTest calls cleanup() after a failed test too. tabShowsTheAccentFocusRing() ends in
        // dark, and the next test must not start there.
        Theme::instance()->useAppearanceForThisRun(QStringLiteral("light"));
        // The app goes before the Space, and events posted meanwhile are delivered in between, so
        // the app is torn down while its server still exists.
        m_start.reset();
        QCoreApplication::sendPostedEvents();
        m_space.reset();
    }

    // Ctrl+Q from the window, also over a sheet, and the Quit item of the account menu.
    void ctrlQAndTheQuitItemQuit() {
        signIn();
        // Qt.quit() in QML emits this signal on the engine. One spy counts through the whole test:
        // the key, the key over a sheet, and the menu item.
        QSignalSpy quit(qmlEngine(m_window), &QQmlEngine::quit);
        QTest::keyClick(m_window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.size(), 1);

        // The settings sheet now lies over the window, and the second count shows that it does not
        // swallow Ctrl+Q.
        QTest::keyClick(m_window, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(testkit::waitUntil([&] { return isOpen(m_window, QStringLiteral("settingsPresentation")); }));
        QTest::keyClick(m_window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.size(), 2);
        // The sheet has to close before the profile button under it can be clicked.
        QTest::keyClick(m_window, Qt::Key_Escape);
        QVERIFY(
            testkit::waitUntil([&] { return !isOpen(m_window, QStringLiteral("settingsPresentation")); }));

        clickNamed(m_window, QStringLiteral("home.profile"));
        QVERIFY(testkit::waitUntil([&] { return isOpen(m_window, QStringLiteral("accountMenu")); }));
        clickNamed(m_window, QStringLiteral("quitItem"));
        QVERIFY(testkit::waitUntil([&] { return quit.size() == 3; }));
    }

    void ctrlWClosesTheSettingsAndTheCallWindow() {
        signIn();
        QTest::keyClick(m_window, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(testkit::waitUntil([&] { return isOpen(m_window, QStringLiteral("settingsPresentation")); }));
        QTest::keyClick(m_window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(
            testkit::waitUntil([&] { return !isOpen(m_window, QStringLiteral("settingsPresentation")); }));
        QVERIFY(m_window->isVisible()); // the main window stays

        Environment* environment = Environment::instance();
        environment->openWindow(Environment::callWindowIdentifier);
        // The QPointer turns null if closing deletes the window, so the wait below accepts a
        // deleted window as well as a hidden one.
        QPointer<QQuickWindow> call = environment->openedWindow(Environment::callWindowIdentifier);
        QVERIFY(call);
        // Ctrl+W acts on the active window, so the call window must have taken over from the main
        // one.
        call->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(call));
        QTest::keyClick(call, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(testkit::waitUntil([&] { return !call || !call->isVisible(); }));
        QVERIFY(m_window->isVisible());
    }

    // Each one opened as a person opens it, then Escape; a menu over a sheet goes first.
    void escapeClosesPopupsMenusPickersAndSheets() {
        signIn();
        // The popup's name is kept as a C string because QVERIFY2 also prints it, which tells the
        // failing case.
        struct Case {
            const char* popup;
            std::function<void()> open;
        };
        // Every case must end closed, since the next one starts from the bare home view.
        const QList<Case> cases{
            {"settingsPresentation", [&] { QTest::keyClick(m_window, Qt::Key_Comma, Qt::ControlModifier); }},
            {"searchSheet", [&] { QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier); }},
            {"accountMenu", [&] { clickNamed(m_window, QStringLiteral("home.profile")); }},
            {"newConversationMenu", [&] { clickNamed(m_window, QStringLiteral("home.new")); }},
        };
        for (const Case& c : cases) {
            const QString name = QString::fromLatin1(c.popup);
            c.open();
            QVERIFY2(testkit::waitUntil([&] { return isOpen(m_window, name); }), c.popup);
            testkit::settle(50);
            QTest::keyClick(m_window, Qt::Key_Escape);
            QVERIFY2(testkit::waitUntil([&] { return !isOpen(m_window, name); }, 3000), c.popup);
        }

        // The notification picker of the settings, then the settings under it.
        QTest::keyClick(m_window, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(testkit::waitUntil([&] { return isOpen(m_window, QStringLiteral("settingsPresentation")); }));
        QObject* settings = nullptr;
        QVERIFY(testkit::waitUntil(
            [&] { return (settings = findNamed(m_window, QStringLiteral("settingsView"))); }));
        // Selects the page on the model itself, which brings up the picker without a click through
        // the settings.
        settings->property("model").value<QObject*>()->setProperty("macSelection",
                                                                   QStringLiteral("notifications"));
        clickNamed(m_window, QStringLiteral("preferencePicker"));
        QVERIFY(testkit::waitUntil([&] { return isOpen(m_window, QStringLiteral("settingsPickerMenu")); }));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QVERIFY(testkit::waitUntil([&] { return !isOpen(m_window, QStringLiteral("settingsPickerMenu")); },
                                   3000));
        // The first Escape must take only the menu; the sheet below it waits for the second.
        QVERIFY(isOpen(m_window, QStringLiteral("settingsPresentation")));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QVERIFY(testkit::waitUntil([&] { return !isOpen(m_window, QStringLiteral("settingsPresentation")); },
                                   3000));
    }

    // Tab puts the ring on the control it reaches, in the accent of either appearance; a click takes it away.
    void tabShowsTheAccentFocusRing() {
        // There is no signIn() here: the sign-in form has the controls that Tab walks through.
        QVERIFY(testkit::waitUntil(
            [&] { return Environment::instance()->root()->content() == QStringLiteral("signIn"); }));
        testkit::settle(100);
        auto* ring = qobject_cast<QQuickItem*>(findNamed(m_window, QStringLiteral("focusRing")));
        QVERIFY(ring);
        QVERIFY(!ring->isVisible()); // the sign-in form's first focus is not the keyboard's
        for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
            Theme::instance()->useAppearanceForThisRun(appearance);
            for (int step = 0; step < 3; ++step) {
                QTest::keyClick(m_window, Qt::Key_Tab);
                QQuickItem* focused = m_window->activeFocusItem();
                QVERIFY(focused);
                QVERIFY(testkit::waitUntil([&] { return ring->isVisible(); }, 3000));
                // Control and ring may have different parents, so both rectangles are turned into
                // scene coordinates before they are compared.
                const QRectF bounds =
                    focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
                QVERIFY(testkit::waitUntil(
                    [&] {
                        // The ring must enclose the control and be less than 8 units wider in all.
                        // A control 100 wide allows a ring from 100 to just under 108. It is
                        // measured anew on each try, as it may still be on its way.
                        const QRectF drawn =
                            ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
                        return drawn.contains(bounds) &&
                               drawn.adjusted(4, 4, -4, -4).width() < bounds.width();
                    },
                    3000));
                // The border is a grouped property, reached as an object of its own. The expected
                // colour is read from the theme on each step, so it follows the appearance of the
                // round.
                QCOMPARE(ring->property("border").value<QObject*>()->property("color").value<QColor>(),
                         Theme::instance()->palette()->action);
            }
            // The click hides the ring, so the dark round starts without one as well.
            QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(5, 5));
            QVERIFY(testkit::waitUntil([&] { return !ring->isVisible(); }, 3000));
        }
    }

private:
    // Signs in through the app's actions and not through the form, so it also has to fill the
    // store, which the form would otherwise do.
    void signIn() {
        PallixApp& app = m_start->app();
        testkit::run(app.accountActions().signIn(m_space->baseUrl().toString(), QStringLiteral("demo"),
                                                 QStringLiteral("pallix-demo")));
        QVERIFY(app.accounts().account());
        // As the sign-in form does after a sign-in.
        testkit::run(app.store().bootstrap());
        QVERIFY(!app.store().rooms().isEmpty());
        // The profile button is the sign that the home view has replaced the sign-in form.
        QVERIFY(testkit::waitUntil(
            [&] { return findNamed(m_window, QStringLiteral("home.profile")) != nullptr; }));
        testkit::settle(200);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<testspace::TestSpace> m_space;
    std::unique_ptr<AppStart> m_start;
    // Comes from m_start and is good only until cleanup(); init() sets it anew for each test.
    QQuickWindow* m_window = nullptr;
};

// Windows and key events need a GUI application, which this macro creates.
QTEST_MAIN(DesktopKeysTest)
#include "tst_desktopkeys.moc"
