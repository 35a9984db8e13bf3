// Turning on two-factor sign-in from the settings against the test Space: the exact requests, the
// code as typed, the Space's messages and the fallbacks, the authenticator address, the clipboard,
// and a reply that comes back after the active account changed.
#include "TwoFactorFixture.h"

#include "settings/MfaAuthenticatorLink.h"
#include "settings/qml/MfaSetupModel.h"

#include "TestKit.h"
#include "TestSpace.h"

#include "accounts/AccountStore.h"
#include "app/AccountActions.h"
#include "app/qml/Environment.h"
#include "support/Clock.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace pallix;
using testspace::Reply;
using twofactortest::Fixture;

namespace {

QJsonObject bodyOf(const testspace::Request& request) {
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class SetupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        testkit::useSettingsIn(m_dir.path());
        MfaAuthenticatorLink::setLookupForTesting([](const QString& scheme) { return scheme == "otpauth"; });
    }

    // The whole way: an empty object for the setup, the code exactly as typed for the confirmation
    // (a wrong one keeps the key and the code), then the codes and the user record of the reply.
    void setupAndConfirmSendTheExactBodies() {
        Fixture world;
        QVERIFY(world.signIn("demo"));
        Environment shell(*world.app);
        MfaSetupModel model(shell);
        QVERIFY(!model.isMfaEnabled());
        QVERIFY(model.canStart());

        testkit::run(model.runSetup());
        const auto setups = world.api("POST", "/auth/mfa/setup");
        QCOMPARE(setups.size(), 1);
        QCOMPARE(setups[0].body, QByteArray("{}"));
        QCOMPARE(setups[0].header("content-type"), QByteArray("application/json"));
        QVERIFY(!setups[0].bearerToken().isEmpty());
        QCOMPARE(model.secret(), QString("JBSWY3DPEHPK3PXPKZXW6YTBOI4DEMRT"));
        QCOMPARE(model.otpauthURL().scheme(), QString("otpauth"));
        QVERIFY(model.canOpenAuthenticator());
        QVERIFY(!model.canConfirm());

        // Blanks are a code too: they enable the button and go out untouched.
        model.setCode(" 123456 ");
        QVERIFY(model.canConfirm());
        testkit::run(model.runEnable());
        auto enables = world.api("POST", "/auth/mfa/enable");
        QCOMPARE(enables.size(), 1);
        QCOMPARE(enables[0].body, QByteArray(R"({"code":" 123456 "})"));
        QCOMPARE(model.error(), QString("That code is not valid. Try the current code from your app."));
        QCOMPARE(model.secret(), QString("JBSWY3DPEHPK3PXPKZXW6YTBOI4DEMRT"));
        QCOMPARE(model.code(), QString(" 123456 "));
        QVERIFY(!model.isMfaEnabled());
        QVERIFY(!model.hasRecoveryCodes());

        model.setCode("123456");
        testkit::run(model.runEnable());
        enables = world.api("POST", "/auth/mfa/enable");
        QCOMPARE(enables.size(), 2);
        QCOMPARE(bodyOf(enables[1]), QJsonObject({{"code", "123456"}}));
        QCOMPARE(model.error(), QString());
        QVERIFY(!model.hasSecret());
        QCOMPARE(model.code(), QString());
        QVERIFY(model.isMfaEnabled());
        QCOMPARE(world.app->accounts().user()->mfa_enabled, std::optional<bool>(true));
        QCOMPARE(model.recoveryCodes().size(), 8);
        QCOMPARE(model.recoveryText().count('\n'), 7);
        QVERIFY(!model.isBusy());
        // The settings never load the Space for this.
        QCOMPARE(world.api("GET", "/sync").size(), 0);
    }

    // What the error row says: the Space's message, else the fallback of the step; it goes the
    // moment the next attempt starts.
    void errorTexts_data() {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        const QByteArray envelope = R"({"error":{"code":"rate_limited","message":"Slow down a little."}})";
        QTest::newRow("setup refused") << false << 429 << envelope << "Slow down a little.";
        QTest::newRow("setup reply missing fields")
            << false << 200 << QByteArray(R"({"secret":"K"})") << "Could not start two-factor setup.";
        QTest::newRow("setup answer not JSON")
            << false << 502 << QByteArray("<html>bad gateway</html>") << QString();
        QTest::newRow("enable refused") << true << 422 << envelope << "Slow down a little.";
        QTest::newRow("enable reply without codes")
            << true << 200 << QByteArray(R"({"user":{"id":"u-demo"}})") << "That code was not accepted.";
    }
    void errorTexts() {
        QFETCH(bool, enable);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        Fixture world;
        QVERIFY(world.signIn("demo"));
        Environment shell(*world.app);
        MfaSetupModel model(shell);
        if (enable) {
            testkit::run(model.runSetup());
            model.setCode("123456");
        }
        const QString path = enable ? "/auth/mfa/enable" : "/auth/mfa/setup";
        world.space.scriptApi("POST", path, Reply::raw(status, body, "application/json"));
        testkit::run(enable ? model.runEnable() : model.runSetup());
        if (shown.isEmpty()) {
            // Not the Space's envelope: the client's own sentence for the status.
            QVERIFY(!model.error().isEmpty());
        } else {
            QCOMPARE(model.error(), shown);
        }
        QVERIFY(!model.isBusy());
        QCOMPARE(model.hasSecret(), enable);
        QVERIFY(!model.isMfaEnabled());

        // The next attempt clears the message when it starts, before any answer.
        world.space.scriptApi("POST", path, Reply::json(QJsonObject{}).after(200));
        bool clearedAtStart = false;
        connect(&model, &MfaSetupModel::busyChanged, &model, [&]() {
            if (model.isBusy()) {
                clearedAtStart = model.error().isEmpty();
            }
        });
        testkit::run(enable ? model.runEnable() : model.runSetup());
        QVERIFY(clearedAtStart);
    }

    // The link row only for an otpauth address that parses, and only when the desktop has an app.
    void authenticatorAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("handler");
        QTest::addColumn<bool>("offered");
        const QString good = "otpauth://totp/Demo:demo?secret=ABC&issuer=Demo";
        QTest::newRow("otpauth with an app") << good << true << true;
        QTest::newRow("otpauth without an app") << good << false << false;
        QTest::newRow("upper-case scheme") << "OTPAUTH://totp/Demo:demo?secret=ABC" << true << true;
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("web page") << "https://phish.example/otp" << true << false;
        QTest::newRow("local file") << "file:///etc/passwd" << true << false;
        QTest::newRow("does not parse") << "otpauth://totp/Demo demo?secret=ABC" << true << false;
    }
    void authenticatorAddress() {
        QFETCH(QString, address);
        QFETCH(bool, handler);
        QFETCH(bool, offered);
        MfaAuthenticatorLink::setLookupForTesting([handler](const QString&) { return handler; });
        Fixture world;
        QVERIFY(world.signIn("demo"));
        world.space.state().insert("mfa", QJsonObject{{"otpauth_url", address}});
        Environment shell(*world.app);
        MfaSetupModel model(shell);
        testkit::run(model.runSetup());
        QVERIFY(model.hasSecret());
        QCOMPARE(model.canOpenAuthenticator(), offered);
        if (!offered) {
            QVERIFY(!model.openAuthenticator());
        }
        MfaAuthenticatorLink::setLookupForTesting([](const QString& scheme) { return scheme == "otpauth"; });
    }

    // The desktop's answer comes from gio and may come late: the answer for a setup that a newer
    // one replaced is dropped, whatever order the two answers come in.
    void aLateHandlerAnswerForAnEarlierSetupIsDropped() {
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        // Each call is numbered and answers, once released, with the text the test left for it (or
        // gives up after half a minute, so no call outlives a failed test for long).
        QFile gio(bin.filePath("gio"));
        QVERIFY(gio.open(QIODevice::WriteOnly));
        gio.write("#!/bin/sh\n"
                  "dir=$(dirname \"$0\")\n"
                  "n=$(($(ls \"$dir\" | grep -c '^call-') + 1))\n"
                  "touch \"$dir/call-$n\"\n"
                  "i=0\n"
                  "while [ ! -e \"$dir/release-$n\" ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i + 1)); done\n"
                  "cat \"$dir/release-$n\"\n"
                  "touch \"$dir/done-$n\"\n");
        gio.close();
        QVERIFY(gio.setPermissions(gio.permissions() | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + path);
        MfaAuthenticatorLink::setLookupForTesting({});
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            MfaAuthenticatorLink::setLookupForTesting(
                [](const QString& scheme) { return scheme == "otpauth"; });
        });
        const auto answer = [&](int call, const QByteArray& text) {
            // Whole at once: the call reads it the moment the name exists.
            QSaveFile release(bin.filePath(QString("release-%1").arg(call)));
            QVERIFY(release.open(QIODevice::WriteOnly));
            release.write(text);
            QVERIFY(release.commit());
        };
        const auto called = [&](int call) {
            return QFile::exists(bin.filePath(QString("call-%1").arg(call)));
        };

        Fixture world;
        QVERIFY(world.signIn("demo"));
        Environment shell(*world.app);
        MfaSetupModel model(shell);
        testkit::run(model.runSetup());
        QVERIFY(testkit::waitUntil([&] { return called(1); }));
        QVERIFY(!model.canOpenAuthenticator());
        world.space.state().insert("mfa",
                                   QJsonObject{{"otpauth_url", "otpauth://totp/Other:demo?secret=XYZ"}});
        testkit::run(model.runSetup());
        QVERIFY(testkit::waitUntil([&] { return called(2); }));

        answer(2, "Default application for \u201cx-scheme-handler/otpauth\u201d: authenticator.desktop\n");
        QVERIFY(testkit::waitUntil([&] { return model.canOpenAuthenticator(); }));
        answer(1, "No default applications for \u201cx-scheme-handler/otpauth\u201d\n");
        QVERIFY(testkit::waitUntil([&] { return QFile::exists(bin.filePath("done-1")); }));
        testkit::settle(300);
        QVERIFY(model.canOpenAuthenticator());
        QVERIFY(model.otpauthURL().toString().contains("Other"));
    }

    // "Copy key" leaves only the key, marked secret for clipboard managers, and takes it off again
    // after a minute unless something else was copied.
    void copyKeyPutsOnlyTheKeyOnTheClipboard() {
        Fixture world;
        QVERIFY(world.signIn("demo"));
        ManualClock clock;
        Environment shell(*world.app);
        MfaSetupModel model(shell);
        model.setClock(clock);
        testkit::run(model.runSetup());
        QClipboard* clipboard = QGuiApplication::clipboard();
        auto* before = new QMimeData;
        before->setHtml("<b>old</b>");
        clipboard->setMimeData(before);

        model.copyKey();
        const QMimeData* data = clipboard->mimeData();
        QCOMPARE(data->text(), model.secret());
        QVERIFY(!data->hasHtml());
        QCOMPARE(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));
        clock.advance(MfaSetupModel::clipboardLifetimeMs - 1);
        QCOMPARE(clipboard->text(), model.secret());
        clock.advance(1);
        QCOMPARE(clipboard->text(), QString());

        model.copyKey();
        clipboard->setText("something else");
        clock.advance(MfaSetupModel::clipboardLifetimeMs);
        QCOMPARE(clipboard->text(), QString("something else"));
    }

    // A confirmation whose answer arrives after another account became active changes nothing of
    // that account and shows nothing.
    void aReplyIsAppliedOnlyToTheAccountThatAsked() {
        Fixture world;
        QVERIFY(world.signIn("mira"));
        QVERIFY(world.signIn("demo"));
        Environment shell(*world.app);
        MfaSetupModel model(shell);
        testkit::run(model.runSetup());
        model.setCode("123456");
        QJsonObject demo =
            world.space.state().value("accounts").toArray()[0].toObject().value("user").toObject();
        demo.insert("mfa_enabled", true);
        world.space.scriptApi(
            "POST", "/auth/mfa/enable",
            Reply::json(QJsonObject{{"user", demo}, {"recovery_codes", QJsonArray{"a-1", "b-2"}}})
                .after(2500));
        // Held back long enough for the switch to end first, even on a busy machine.
        auto enabling = model.runEnable();
        QVERIFY(testkit::waitUntil([&] { return world.api("POST", "/auth/mfa/enable").size() == 1; }));
        QVERIFY(testkit::run(world.app->accountActions().switchAccount(world.accountID("mira"))));
        testkit::run(std::move(enabling));

        QCOMPARE(world.app->accounts().account()->username, QString("mira"));
        QCOMPARE(world.app->accounts().user()->id, QString("u-mira"));
        QVERIFY(world.app->accounts().user()->mfa_enabled != true);
        QVERIFY(!model.hasRecoveryCodes());
        QVERIFY(!model.hasSecret());
        QCOMPARE(model.error(), QString());
        QVERIFY(!model.isBusy());
    }

    // A Space that answers with a user who still has it off: "Off" again, and the codes stay.
    void aReplyWithTheSecondFactorStillOffKeepsTheCodes() {
        Fixture world;
        QVERIFY(world.signIn("demo"));
        world.space.state().insert("mfa", QJsonObject{{"enable_turns_on", false}});
        Environment shell(*world.app);
        MfaSetupModel model(shell);
        testkit::run(model.runSetup());
        model.setCode("123456");
        testkit::run(model.runEnable());
        QVERIFY(!model.isMfaEnabled());
        QVERIFY(!model.hasSecret());
        QVERIFY(model.canStart());
        QCOMPARE(model.recoveryCodes().size(), 8);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(SetupTest)
#include "tst_twofactorsetup.moc"
