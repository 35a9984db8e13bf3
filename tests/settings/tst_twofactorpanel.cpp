// The settings panel's content in a window of its own, as the settings window's loader shows it:
// its three phases, the buttons' rules and what stays on screen after turning two-factor on.
#include "TwoFactorFixture.h"

#include "TestKit.h"
#include "TestSpace.h"
#include "ViewDriver.h"

#include "accounts/AccountStore.h"
#include "app/qml/Environment.h"
#include "settings/MfaAuthenticatorLink.h"

#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtTest>

using namespace pallix;
using namespace twofactortest;
using namespace testkit;

namespace {

// Loads the inline QML under a URL inside qrc:/qt/qml/Pallix/, because the Loader's relative
// source is resolved against that URL; under another base, TwoFactorSettingsContent.qml would be
// looked for elsewhere. The engine owns the window returned here, so a test has to keep its engine
// alive for as long as it uses the pointer.
QQuickWindow* host(QQmlApplicationEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Window
        import Pallix
        Window {
            width: 520; height: 700; visible: true
            Item {
                x: 20; y: 20; width: 480; height: 660
                Loader { width: parent.width; source: "TwoFactorSettingsContent.qml" }
            }
        })",
                    QUrl(QStringLiteral("qrc:/qt/qml/Pallix/TwoFactorHost.qml")));
    // value(0) gives null for an empty list, so QML that fails to load ends in the caller's
    // QVERIFY(window) instead of an out-of-range read.
    return qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
}

} // namespace

class PanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        testkit::useSettingsIn(m_dir.path());
        // Qt Quick Controls settles its style when it is first loaded, so this has to run before a
        // test creates an engine.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }

    void withoutAnAccountNothingStarts() {
        Fixture world;
        QQmlApplicationEngine engine;
        QQuickWindow* window = host(engine);
        QVERIFY(window);
        QVERIFY(waitForItem(window, "mfaStatusOff"));
        QQuickItem* turnOn = waitForItem(window, "mfaTurnOn");
        QVERIFY(turnOn);
        QVERIFY(!turnOn->isEnabled());
    }

    // Off, then the key with the code field, then On with the codes below: the phases follow the
    // model, and a code of blanks is enough to press "Confirm".
    void thePhasesOfTurningItOn_data() {
        QTest::addColumn<bool>("turnsOn");
        QTest::addColumn<bool>("handler");
        QTest::newRow("the Space turns it on") << true << true;
        QTest::newRow("the Space leaves it off") << false << false;
    }
    void thePhasesOfTurningItOn() {
        QFETCH(bool, turnsOn);
        QFETCH(bool, handler);
        // The lookup stays installed after this test returns, so the lambda holds its own copy of
        // handler rather than a reference to a local.
        MfaAuthenticatorLink::setLookupForTesting([handler](const QString&) { return handler; });
        Fixture world;
        QVERIFY(world.signIn("demo"));
        // Makes three blanks the code the Space accepts, so what is typed below gets as far as the
        // recovery codes; enable_turns_on decides whether the panel ends on "On" or "Off".
        world.space.state().insert("mfa", QJsonObject{{"enable_turns_on", turnsOn}, {"code", "   "}});
        QQmlApplicationEngine engine;
        QQuickWindow* window = host(engine);
        QVERIFY(window);
        QVERIFY(waitForItem(window, "mfaStatusOff"));
        QQuickItem* turnOn = waitForItem(window, "mfaTurnOn");
        QVERIFY(turnOn->isEnabled());
        click(window, turnOn);

        QQuickItem* field = waitForItem(window, "mfaCodeField");
        QVERIFY(field);
        QVERIFY(field->width() <= 280);
        QVERIFY(!findItem(window->contentItem(), "mfaTurnOn"));
        QCOMPARE(findItem(window->contentItem(), "mfaKeyText")->property("text").toString(),
                 QString("JBSWY3DPEHPK3PXPKZXW6YTBOI4DEMRT"));
        QVERIFY(findItem(window->contentItem(), "mfaCopyKey"));
        // Without an app the wait has to run out before null comes back, so that row gets only 300
        // ms, while the row that expects the link can wait up to 5000.
        QCOMPARE(waitForItem(window, "mfaOpenLink", handler ? 5000 : 300) != nullptr, handler);
        QQuickItem* confirm = findItem(window->contentItem(), "mfaConfirm");
        QVERIFY(!confirm->isEnabled());
        typeInto(window, field, "   ");
        QVERIFY(confirm->isEnabled());
        click(window, confirm);

        QQuickItem* codes = waitForItem(window, "mfaRecoveryCodes");
        QVERIFY(codes);
        // Eight codes, one to a line, have seven line breaks between them; a trailing break would
        // make split return nine parts.
        QCOMPARE(codes->property("text").toString().split('\n').size(), 8);
        QCOMPARE(findItem(window->contentItem(), "mfaRecoveryNote")->property("text").toString(),
                 QString("Save these recovery codes now. Pallix will not show them again."));
        QVERIFY(!findItem(window->contentItem(), "mfaCodeField"));
        QCOMPARE(findItem(window->contentItem(), "mfaStatusOn") != nullptr, turnsOn);
        QCOMPARE(findItem(window->contentItem(), "mfaStatusOff") != nullptr, !turnsOn);
        // Left off: the way to turn it on is offered again, above the codes.
        QCOMPARE(findItem(window->contentItem(), "mfaTurnOn") != nullptr, !turnsOn);
        // On an empty list value(0) gives a default request, so a confirmation that was never sent
        // fails this comparison rather than crashing.
        QCOMPARE(world.api("POST", "/auth/mfa/enable").value(0).body, QByteArray(R"({"code":"   "})"));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(PanelTest)
#include "tst_twofactorpanel.moc"
