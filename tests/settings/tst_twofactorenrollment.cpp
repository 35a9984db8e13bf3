// The enrolment screen in the real main window, against a test Space that requires a second factor:
// nothing of the Space loads and no notification permission is asked for until "Turn on" succeeds;
// the recovery codes stay until the user says they are saved; "Sign out" works in every phase.
#include "TwoFactorFixture.h"

#include "TestKit.h"
#include "TestSpace.h"
#include "ViewDriver.h"

#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "app/qml/Environment.h"
#include "app/qml/LoginModel.h"
#include "settings/MfaAuthenticatorLink.h"
#include "settings/qml/MfaSetupModel.h"

#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtTest>

using namespace pallix;
using namespace twofactortest;
using namespace testkit;
using testspace::Reply;

namespace {

// The main window, signed in through the sign-in form's model to the demo account.
// `shown` collects every content the root shows from the sign-in on.
QQuickWindow* signInToWindow(Fixture& world, QQmlApplicationEngine& engine, QStringList* shown = nullptr) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Pallix/Main.qml")));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
        return nullptr;
    }
    if (shown) {
        RootModel* root = Environment::instance()->root();
        shown->append(root->content());
        QObject::connect(root, &RootModel::contentChanged, window, [root, shown]() {
            if (shown->constLast() != root->content()) {
                shown->append(root->content());
            }
        });
    }
    LoginModel login(*world.app);
    login.setTexts(world.space.baseUrl().toString(), QStringLiteral("demo"), QStringLiteral("pallix-demo"));
    login.submit();
    // The sign-in ends once the Space's own rules are known.
    if (!testkit::waitUntil([&] { return world.app->accounts().account().has_value() && !login.busy(); },
                            20000)) {
        return nullptr;
    }
    return window;
}

} // namespace

class EnrollmentTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        testkit::useSettingsIn(m_dir.path());
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        MfaAuthenticatorLink::setLookupForTesting([](const QString&) { return false; });
    }

    void theSpaceLoadsOnlyAfterTurningOn() {
        Fixture world(true);
        QQmlApplicationEngine engine;
        QStringList shown;
        QQuickWindow* window = signInToWindow(world, engine, &shown);
        QVERIFY(window);
        RootModel* root = Environment::instance()->root();
        QCOMPARE(root->content(), QString("enrollment"));
        // The Space's demand is learnt while the account switches in: the main content never
        // shows before the enrolment.
        QCOMPARE(shown, QStringList({"signIn", "enrollment"}));
        QVERIFY(waitForItem(window, "mfaEnrollmentView"));
        // Whatever the sign-in and the window would start, none of it reaches the Space.
        testkit::settle(300);
        QCOMPARE(world.api("GET", "/sync").size(), 0);
        QVERIFY(!findItem(window->contentItem(), "roomView"));

        click(window, waitForItem(window, "mfaSetUp"));
        QQuickItem* field = waitForItem(window, "mfaCodeField");
        QVERIFY(field);
        QVERIFY(!findItem(window->contentItem(), "mfaOpenLink")); // no authenticator app here
        QVERIFY(findItem(window->contentItem(), "mfaKeyText"));
        QQuickItem* turnOn = findItem(window->contentItem(), "mfaTurnOn");
        QVERIFY(!turnOn->isEnabled());

        // A wrong code: the Space's message in red, the key and the code stay.
        typeInto(window, field, "111111");
        QVERIFY(turnOn->isEnabled());
        click(window, turnOn);
        QQuickItem* error = waitForItem(window, "mfaError");
        QVERIFY(error);
        QCOMPARE(error->property("text").toString(),
                 QString("That code is not valid. Try the current code from your app."));
        QCOMPARE(field->property("text").toString(), QString("111111"));
        QCOMPARE(world.api("GET", "/sync").size(), 0);

        field->setProperty("text", QString());
        typeInto(window, field, "123456");
        click(window, turnOn);
        QQuickItem* codes = waitForItem(window, "mfaRecoveryCodes");
        QVERIFY(codes);
        QVERIFY(testkit::waitUntil([&] { return world.api("GET", "/sync").size() > 0; }, 20000));
        QVERIFY(world.firstIndexOf("POST", "/auth/mfa/enable") < world.firstIndexOf("GET", "/sync"));
        auto* model =
            qvariant_cast<MfaSetupModel*>(waitForItem(window, "mfaEnrollmentView")->property("model"));
        QVERIFY(model);
        QVERIFY(testkit::waitUntil([&] { return !model->isBusy(); }, 20000));
        QCOMPARE(world.app->accounts().user()->mfa_enabled, std::optional<bool>(true));
        QVERIFY(!world.app->accounts().needsMfaEnrollment());

        // Two-factor is on, yet the codes stay readable until the user says they are saved.
        testkit::settle(200);
        QCOMPARE(root->content(), QString("enrollment"));
        QCOMPARE(codes->property("text").toString().split('\n').size(), 8);
        QVERIFY(findItem(window->contentItem(), "mfaRecoverySection"));
        QVERIFY(findItem(window->contentItem(), "mfaRecoveryNote")
                    ->property("text")
                    .toString()
                    .contains(" Pallix "));
        click(window, waitForItem(window, "mfaAcknowledge"));
        QCOMPARE(root->content(), QString("main"));
    }

    // "Sign out" in every phase, also while "Turn on" waits for its answer; an answer that comes
    // after the sign-out changes nothing and loads nothing.
    void signOutInEveryPhase_data() {
        QTest::addColumn<QString>("phase");
        QTest::newRow("not started") << "not started";
        QTest::newRow("setup started") << "setup started";
        QTest::newRow("turning on") << "turning on";
        QTest::newRow("codes shown") << "codes shown";
    }
    void signOutInEveryPhase() {
        QFETCH(QString, phase);
        Fixture world(true);
        QQmlApplicationEngine engine;
        QQuickWindow* window = signInToWindow(world, engine);
        QVERIFY(window);
        RootModel* root = Environment::instance()->root();
        QVERIFY(waitForItem(window, "mfaEnrollmentView"));
        if (phase != "not started") {
            click(window, waitForItem(window, "mfaSetUp"));
            QQuickItem* field = waitForItem(window, "mfaCodeField");
            QVERIFY(field);
            typeInto(window, field, "123456");
        }
        if (phase == "turning on") {
            world.space.scriptApi("POST", "/auth/mfa/enable",
                                  Reply::error(500, "slow", "Not this time.").after(500));
        }
        if (phase == "turning on" || phase == "codes shown") {
            click(window, findItem(window->contentItem(), "mfaTurnOn"));
        }
        if (phase == "codes shown") {
            QVERIFY(waitForItem(window, "mfaAcknowledge"));
        }
        const qsizetype syncsBefore = world.api("GET", "/sync").size();
        click(window, waitForItem(window, "mfaSignOut"));
        QVERIFY(testkit::waitUntil([&] { return !world.app->accounts().account(); }, 20000));
        QVERIFY(testkit::waitUntil([&] { return root->content() == QString("signIn"); }, 5000));
        if (phase == "turning on") {
            QVERIFY(
                testkit::waitUntil([&] { return world.api("POST", "/auth/mfa/enable").size() == 1; }, 5000));
            testkit::settle(800);
            QCOMPARE(root->content(), QString("signIn"));
            QVERIFY(!world.app->accounts().user());
            QCOMPARE(world.api("GET", "/sync").size(), syncsBefore);
        }
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(EnrollmentTest)
#include "tst_twofactorenrollment.moc"
