// The settings window in an offscreen Qt Quick window over a store signed in to the test Space: it
// opens on General through the app's Settings command, the appearance tiles switch the palette at
// once and the choice is stored, and clearing the downloaded messages leaves neither the snapshot nor
// its key in the session's Secret Service, also after the store changes again.
#include "SettingsFixture.h"

#include "../testkit/AppKit.h"
#include "app/qml/Environment.h"
#include "controls/qml/Theme.h"

#include <QFile>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The QML modules are linked in as static plugins. Nothing else here refers to their plugin
// classes, so without these imports the linker may drop them and "import Pallix" would fail at run
// time.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using namespace settingstest;
using testkit::click;
using testkit::findItem;
using testkit::itemsWhere;
using testkit::waitForItem;
using testkit::waitUntil;

// Each test builds its own Fixture, but Theme::instance() and the stored settings are shared by
// them all. A test that depends on the appearance therefore writes the key and reloads the theme
// first, instead of relying on what an earlier test left.
class SettingsWindowTest : public QObject {
    Q_OBJECT
    testkit::TestApp m_app;

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QVERIFY(m_app.start());
    }
    void cleanupTestCase() { m_app.stop(); }

    // Leaves General for two other sections, closes the settings and opens them again: the second
    // view has to start on General too, with no trace of an earlier clearing.
    void opensOnGeneralEveryTime() {
        Fixture f;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\nContentView {}", QUrl());
        // The store and the accounts are passed as initial properties so that they are set before
        // the component's creation completes. The caller owns the created object, hence the
        // unique_ptr.
        std::unique_ptr<QQuickItem> content(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"store", QVariant::fromValue(f.store.get())},
                                                   {"accounts", QVariant::fromValue(f.accounts.get())}})));
        QVERIFY2(content, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(900, 640);
        content->setSize(QSizeF(900, 640));
        // This sets only the visual parent; the unique_ptr still owns the item.
        content->setParentItem(window.contentItem());
        window.show();

        // What the menus and Ctrl+, do.
        Environment::instance()->openSettings();
        QQuickItem* view = nullptr;
        // The assignment inside the condition is intended: the wait ends once the item is found,
        // and view then holds it.
        QVERIFY(waitUntil([&] { return (view = findItem(window.contentItem(), "settingsView")); }));
        auto* model = view->property("model").value<QObject*>();
        QCOMPARE(model->property("macSelection").toString(), QStringLiteral("general"));
        QVERIFY(waitUntil([&] { return findItem(view, "settingsGeneral"); }));
        QCOMPARE(model->property("pageSubtitle").toString(),
                 QStringLiteral("How Pallix looks on this computer."));

        click(&window, findItem(view, "settingsSection:security"));
        QVERIFY(waitUntil([&] { return findItem(view, "settingsSecurity"); }));
        QCOMPARE(model->property("macSelection").toString(), QStringLiteral("security"));
        click(&window, findItem(view, "settingsSection:notifications"));
        QVERIFY(waitUntil([&] { return findItem(view, "settingsNotifications"); }));

        click(&window, findItem(view, "settingsClose"));
        QVERIFY(waitUntil([&] { return !findItem(window.contentItem(), "settingsView"); }));
        QVERIFY(!content->property("showSettings").toBool());

        // The first view and its model went away with the closing, so both pointers are fetched
        // again before they are used.
        Environment::instance()->openSettings();
        QVERIFY(waitUntil([&] { return (view = findItem(window.contentItem(), "settingsView")); }));
        model = view->property("model").value<QObject*>();
        QCOMPARE(model->property("macSelection").toString(), QStringLiteral("general"));
        QVERIFY(waitUntil([&] { return findItem(view, "settingsGeneral"); }));
        QCOMPARE(model->property("cacheCleared").toBool(), false);
    }

    void storedAppearanceSelectsItsTile_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("selected");
        QTest::newRow("dark") << "dark"
                              << "dark";
        QTest::newRow("light") << "light"
                               << "light";
        QTest::newRow("missing") << ""
                                 << "system";
        // Stored names are matched with their case, so "Dark" counts as unknown and falls back to
        // "system", just as a missing key does.
        QTest::newRow("no such case") << "Dark"
                                      << "system";
    }
    void storedAppearanceSelectsItsTile() {
        QFETCH(QString, stored);
        QFETCH(QString, selected);
        QSettings settings;
        // The empty row stands for a key that does not exist, so the key is removed rather than
        // set to an empty string.
        if (stored.isEmpty()) {
            settings.remove(appearanceKey);
        } else {
            settings.setValue(appearanceKey, stored);
        }
        settings.sync();
        // The shared theme outlives a single row; without the reload it would still hold the
        // appearance of the row before.
        Theme::instance()->reloadAppearance();
        Fixture f;
        View v(f);
        QVERIFY(v.item);
        QQuickItem* picker = nullptr;
        QVERIFY(waitUntil([&] { return (picker = v.find("appearancePicker")); }));
        QCOMPARE(picker->property("selection").toString(), selected);
    }

    void appearanceTilesSwitchThePaletteLiveAndAreStored() {
        // Starting from light makes both rounds of the loop a real change: light to dark, then
        // dark back to light.
        QSettings().setValue(appearanceKey, QStringLiteral("light"));
        Theme::instance()->reloadAppearance();
        Fixture f;
        View v(f);
        QVERIFY(v.item);
        QQuickItem* title = nullptr;
        QVERIFY(waitUntil([&] { return (title = v.find("settingsPageTitle")); }));
        QCOMPARE(title->property("color").value<QColor>(), Theme::instance()->lightPalette()->text);

        for (const QString& choice : {QStringLiteral("dark"), QStringLiteral("light")}) {
            QQuickItem* tile = nullptr;
            const QString name = Theme::instance()->appearanceTitle(choice) + QStringLiteral(" appearance");
            QVERIFY(waitUntil([&] {
                const QList<QQuickItem*> tiles =
                    itemsWhere(v.find("appearancePicker"), [&](QQuickItem* candidate) {
                        // property() returns an invalid value for a property the item does not
                        // have, so the second condition keeps only items that declare "selected",
                        // whether it is true or false. An item that merely carries the same title
                        // is passed over.
                        return candidate->property("title").toString() + " appearance" == name &&
                               candidate->property("selected").isValid();
                    });
                tile = tiles.isEmpty() ? nullptr : tiles.last();
                return tile != nullptr;
            }));
            click(&v.window, tile);
            const bool dark = choice == QLatin1String("dark");
            // At once: the app's palette and the window's own texts follow.
            QCOMPARE(Theme::instance()->dark(), dark);
            QCOMPARE(Theme::instance()->appearance(), choice);
            QVERIFY(waitUntil([&] {
                return title->property("color").value<QColor>() == Theme::instance()->paletteFor(dark)->text;
            }));
            // Stored under the key the shell reads at start: a new start applies it.
            QCOMPARE(QSettings().value(appearanceKey).toString(), choice);
            // A second Theme gets nothing from the shared instance, so it can only know the choice
            // from the settings.
            Theme restarted(nullptr);
            QCOMPARE(restarted.appearance(), choice);
            QCOMPARE(restarted.dark(), dark);
        }
    }

    void clearingLeavesNoSnapshotAndNoKeyringItem() {
        // The cache key is kept in the Secret Service, which is reached over the session bus.
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs the test session's Secret Service");
        }
        Fixture f;
        testspace::addRoom(f.space, testspace::makeRoom("r1", "channel", "general"));
        testkit::run(f.store->bootstrap());
        const QString file = f.cache->filePath(f.account.id);
        const QString key = Keychain::messageCacheKey(f.account.id);
        // The debounced write of the synced state.
        f.store->scheduleCacheWrite();
        // Moves the fixture's clock 10 ms past the debounce delay, so the write falls due without
        // waiting in real time.
        f.clock.advance(PallixStore::cacheWriteDelayMs + 10);
        QVERIFY(waitUntil([&] { return QFile::exists(file); }));
        // The file and the key must both exist at this point, otherwise finding them gone after
        // the click would prove nothing.
        QVERIFY(Keychain::read(key).has_value());

        View v(f);
        QVERIFY(v.item);
        QObject* model = v.model();
        QQuickItem* button = nullptr;
        QVERIFY(waitUntil([&] { return (button = v.find("clearCacheButton")); }));
        QCOMPARE(button->property("text").toString(), QStringLiteral("Clear downloaded cache"));
        click(&v.window, button);
        QVERIFY(waitUntil([&] { return model->property("cacheCleared").toBool(); }));
        QCOMPARE(button->property("text").toString(), QStringLiteral("Downloaded cache cleared"));
        QVERIFY(!v.find("clearCacheError"));
        QVERIFY(!QFile::exists(file));
        QVERIFY(!Keychain::read(key).has_value());

        // Later changes of the store write nothing back for this account.
        testspace::addRoom(f.space, testspace::makeRoom("r2", "channel", "random"));
        // Brings the new room into the store, so the write scheduled next would have changed state
        // to save.
        testkit::run(f.store->bootstrap());
        f.store->scheduleCacheWrite();
        f.clock.advance(PallixStore::cacheWriteDelayMs + 10);
        // There is no event to wait for when nothing should happen, so a stray write gets 200 ms
        // to show up before the file and the key are checked.
        testkit::settle(200);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!Keychain::read(key).has_value());

        // Pressing again clears again; the title stays.
        click(&v.window, button);
        // cacheCleared is already true from the first press and cannot mark the end of the second,
        // so the wait watches cacheClearing instead.
        QVERIFY(waitUntil([&] { return !model->property("cacheClearing").toBool(); }));
        QCOMPARE(button->property("text").toString(), QStringLiteral("Downloaded cache cleared"));
    }

    // With no account there is no snapshot or key to name, yet the button must still finish and
    // report success. The account is taken away before the view is built, so the page never sees
    // one.
    void clearingWithoutAnActiveAccountStillReportsCleared() {
        Fixture f;
        f.accounts->setAccount(std::nullopt);
        View v(f);
        QVERIFY(v.item);
        click(&v.window, waitForItem(&v.window, "clearCacheButton"));
        QVERIFY(waitUntil([&] { return v.model()->property("cacheCleared").toBool(); }));
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "tst_window.moc"
