/*
 * Checks how light or dark is chosen: from the saved setting, from the desktop portal over D-Bus,
 * and from both together in a Theme. The portal tests skip where there is no session bus, and the
 * last two use a Theme with no desktop source. Portal changes arrive through the event loop, so
 * the tests wait for them, while changes made on the Theme itself are checked at once. The saved
 * setting is shared through QSettings and cleared before each test.
 */
#include "FakePortal.h"

#include "common/Appearance.h"
#include "controls/qml/Theme.h"

#include "TestKit.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace pallix;

class AppearanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_settingsDir.isValid());
        testkit::useSettingsIn(m_settingsDir.path());
    }

    // QtTest runs this before every test function and every data row.
    // settingOverridesTheDesktopAndAppliesAtOnce() relies on it when it expects "system" from a
    // new Theme.
    void init() { QSettings().clear(); }

    void rawValues_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("setting");
        // An invalid QVariant means that rawValues() writes nothing, so the key is absent.
        // Matching is exact, so "Dark" and the number 3 end as system in the same way.
        QTest::newRow("missing") << QVariant() << int(AppearanceSetting::system);
        QTest::newRow("light") << QVariant("light") << int(AppearanceSetting::light);
        QTest::newRow("dark") << QVariant("dark") << int(AppearanceSetting::dark);
        QTest::newRow("capital D is no case") << QVariant("Dark") << int(AppearanceSetting::system);
        QTest::newRow("not text") << QVariant(3) << int(AppearanceSetting::system);
    }

    void rawValues() {
        QFETCH(QVariant, stored);
        QFETCH(int, setting);
        QSettings settings;
        if (stored.isValid()) {
            settings.setValue(QLatin1String(appearanceKey), stored);
        }
        QCOMPARE(int(readAppearance(settings)), setting);
    }

    void systemSchemeFollowsThePortal() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("no session bus");
        }
        // The portal has to be on the bus before the scheme is made, so that the scheme's first
        // question finds it. Here 1 means dark and 2 light.
        FakePortal portal(1);
        QVERIFY(portal.registered());
        SystemColorScheme scheme;
        QVERIFY(testkit::waitUntil([&] { return scheme.settled(); }));
        QVERIFY(scheme.dark());

        // Made after the scheme has settled, so the spy counts only the switches below.
        QSignalSpy changes(&scheme, &SystemColorScheme::darkChanged);
        portal.setScheme(2);
        QVERIFY(testkit::waitUntil([&] { return !scheme.dark(); }));
        portal.setScheme(0); // no preference reads as light: no change
        portal.setScheme(1);
        // D-Bus keeps the order of one sender's messages, so once dark is back the 0 before it has
        // been handled too. Two changes, to light and back to dark, show that the 0 caused none.
        QVERIFY(testkit::waitUntil([&] { return scheme.dark(); }));
        QCOMPARE(changes.size(), 2);
    }

    void noPortalMeansLight() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("no session bus");
        }
        SystemColorScheme scheme;
        QVERIFY(testkit::waitUntil([&] { return scheme.settled(); }));
        QVERIFY(!scheme.dark());
        // A connection name that was never opened gives a disconnected connection. There is no
        // reply to wait for, so the scheme must be settled as soon as it is built.
        SystemColorScheme withoutBus(QDBusConnection(QStringLiteral("nothing")));
        QVERIFY(withoutBus.settled());
        QVERIFY(!withoutBus.dark());
    }

    void settingOverridesTheDesktopAndAppliesAtOnce() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("no session bus");
        }
        FakePortal portal(1);
        SystemColorScheme scheme;
        QVERIFY(testkit::waitUntil([&] { return scheme.settled(); }));
        Theme theme(&scheme);
        QCOMPARE(theme.appearance(), QStringLiteral("system"));
        QVERIFY(theme.dark());
        QCOMPARE(theme.palette(), theme.darkPalette());
        QCOMPARE(theme.palette()->canvas, QColor(0x07, 0x11, 0x1F));

        QSignalSpy darkChanges(&theme, &Theme::darkChanged);
        theme.setAppearance(QStringLiteral("light"));
        QVERIFY(!theme.dark());
        QCOMPARE(theme.palette()->text, QColor(0x1F, 0x1F, 0x1F));
        // Read through a new QSettings to show that setAppearance() saved the choice as well as
        // applying it.
        QCOMPARE(QSettings().value(QLatin1String(appearanceKey)).toString(), QStringLiteral("light"));
        QCOMPARE(darkChanges.size(), 1);

        // A forced appearance ignores the desktop switching.
        portal.setScheme(2);
        // The scheme itself must have turned light first; a check of the theme before that would
        // prove nothing about the switch.
        QVERIFY(testkit::waitUntil([&] { return !scheme.dark(); }));
        QVERIFY(!theme.dark());
        theme.setAppearance(QStringLiteral("Dark")); // not a case: ignored
        QCOMPARE(theme.appearance(), QStringLiteral("light"));
        theme.setAppearance(QStringLiteral("dark"));
        QVERIFY(theme.dark());

        // System follows the desktop live.
        theme.setAppearance(QStringLiteral("system"));
        // The desktop was left at light, so giving up the forced dark turns the theme light
        // without a wait.
        QVERIFY(!theme.dark());
        portal.setScheme(1);
        QVERIFY(testkit::waitUntil([&] { return theme.dark(); }));
    }

    // The appearance a screenshot asks for holds for that run and is never saved.
    void appearanceForOneRunIsNotSaved() {
        QSettings().setValue(QLatin1String(appearanceKey), QStringLiteral("light"));
        Theme theme(nullptr);
        theme.useAppearanceForThisRun(QStringLiteral("dark"));
        QVERIFY(theme.dark());
        QCOMPARE(theme.appearance(), QStringLiteral("dark"));
        theme.useAppearanceForThisRun(QStringLiteral("Dark")); // not a case: ignored
        QCOMPARE(theme.appearance(), QStringLiteral("dark"));
        QCOMPARE(QSettings().value(QLatin1String(appearanceKey)).toString(), QStringLiteral("light"));
        // A second Theme knows only what was saved, as at the next start of the app.
        Theme nextRun(nullptr);
        QCOMPARE(nextRun.appearance(), QStringLiteral("light"));
        QSettings().remove(QLatin1String(appearanceKey));
    }

    void paletteRelations() {
        Theme theme(nullptr);
        for (PaletteColors* palette : {theme.lightPalette(), theme.darkPalette()}) {
            QCOMPARE(palette->mutedText, palette->secondaryText);
            QCOMPARE(palette->well, palette->canvas);
            QCOMPARE(palette->timelineBackground, palette->canvas);
            QCOMPARE(palette->sheetBackground, palette->canvas);
            // These two are fixed colours that both palettes must share; the lines above tie
            // colours to each other within one palette.
            QCOMPARE(palette->online, QColor(0x77, 0xEA, 0xA9));
            QCOMPARE(palette->codeBackground, QColor(0x0B, 0x1A, 0x2E));
        }
    }

private:
    QTemporaryDir m_settingsDir;
};

QTEST_GUILESS_MAIN(AppearanceTest)
#include "tst_appearance.moc"
