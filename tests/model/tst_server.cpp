/*
 * Decodes server, sign-in and device replies from JSON and checks the values and decisions drawn
 * from them. The failure cases start from an object that decodes and drop or replace one key, so a
 * DecodingError can be tied to that key. The slots share no state, since the class has no fields,
 * and can run in any order. A slot whose name ends in _data only fills the table for its namesake,
 * which QtTest then runs once for each row.
 */
#include "Fixtures.h"

#include "model/Device.h"
#include "model/ServerInfo.h"

#include <QTest>

using namespace pallix;
using namespace fixtures;

namespace {

// Base for the cases that must succeed: taking product_version or websocket_url away from it is
// enough to make decoding fail, while other keys of the reply may stay out.
Json serverJson() {
    return Json{{"server_id", "demo"},
                {"base_url", "https://demo"},
                {"websocket_url", "wss://demo/socket"},
                {"product_version", "1.0.24"}};
}

} // namespace

class TestServer : public QObject {
    Q_OBJECT

private slots:
    void minimalServerInfoGivesTheDefaults() {
        // Null and an empty object must lead to the same policy, with commands and calls off.
        for (const Json& capabilities : {Json(nullptr), Json::object()}) {
            const ServerInfo info = fromJson<ServerInfo>(with(serverJson(), "capabilities", capabilities));
            const ServerPolicy policy = ServerPolicy::from(info);
            QVERIFY(!policy.requireMfa && !policy.supportsCommands && !policy.supportsCalls);
            // The reply names no limit, so this is the fallback; a reply with 500 yields 500 in
            // the next slot.
            QCOMPARE(policy.messageMaxLength, qint64(16000));
            QVERIFY(policy.messageEditingEnabled && policy.messageDeletingEnabled);
            // An absent window stays an empty optional and is not turned into zero seconds, even
            // though editing is on.
            QVERIFY(!policy.messageEditWindowSeconds);
            QCOMPARE(policy.serverProductVersion, std::optional<QString>("1.0.24"));
        }
        // A policy made without any server reply keeps the same message defaults but has no
        // product version, which tells it apart from one built from a minimal reply.
        const ServerPolicy failed;
        QCOMPARE(failed.messageMaxLength, qint64(16000));
        QVERIFY(!failed.serverProductVersion && failed.messageEditingEnabled && !failed.supportsCommands);
    }

    void serverInfoValues() {
        Json full = serverJson();
        // update adds these keys to the four basic ones. message_deleting_enabled is left out on
        // purpose of the check below, where it must still be true although editing was switched
        // off.
        full.update(Json{{"capabilities", {{"commands", true}, {"calls", false}}},
                         {"require_mfa", true},
                         {"message_max_length", 500},
                         {"message_editing_enabled", false},
                         {"message_edit_window_seconds", 900},
                         {"logo_url", "https://demo/logo.png"}});
        const ServerPolicy policy = ServerPolicy::from(fromJson<ServerInfo>(full));
        QVERIFY(policy.requireMfa && policy.supportsCommands && !policy.supportsCalls);
        QCOMPARE(policy.messageMaxLength, qint64(500));
        QVERIFY(!policy.messageEditingEnabled && policy.messageDeletingEnabled);
        QCOMPARE(policy.messageEditWindowSeconds, std::optional<qint64>(900));

        QVERIFY_THROWS_EXCEPTION(DecodingError,
                                 fromJson<ServerInfo>(without(serverJson(), "product_version")));
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<ServerInfo>(without(serverJson(), "websocket_url")));
        // Types are not converted: the text "yes" is no boolean, and neither is the number 1
        // inside capabilities in the next check.
        QVERIFY_THROWS_EXCEPTION(DecodingError,
                                 fromJson<ServerInfo>(with(serverJson(), "require_mfa", "yes")));
        QVERIFY_THROWS_EXCEPTION(DecodingError,
                                 fromJson<ServerInfo>(with(serverJson(), "capabilities", {{"calls", 1}})));
    }

    // The two optional values are compared with the logo and the name in the server reply, and the
    // rules for a missing value differ between them.
    void accountUpdates() {
        ServerInfo info = fromJson<ServerInfo>(serverJson());
        // The reply has no display name here, and that does not count as a change against "Demo".
        QVERIFY(!serverInfoChangesAccount(info, std::nullopt, QStringLiteral("Demo")));
        // A logo missing from the reply does count as a change when the second argument still
        // holds one.
        QVERIFY(serverInfoChangesAccount(info, QStringLiteral("https://demo/logo.png"), std::nullopt));
        info.logo_url = QStringLiteral("https://demo/logo.png");
        QVERIFY(
            !serverInfoChangesAccount(info, QStringLiteral("https://demo/logo.png"), QStringLiteral("Demo")));
        info.display_name = QStringLiteral("Demo Space");
        QVERIFY(
            serverInfoChangesAccount(info, QStringLiteral("https://demo/logo.png"), QStringLiteral("Demo")));
    }

    // The boundary is 1.0.24. Parts are compared as numbers from the left, so "1.1" passes on its
    // second part without needing a third.
    void productVersions_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("atLeast");
        QTest::newRow("equal") << "1.0.24" << true;
        QTest::newRow("newer patch") << "1.0.25" << true;
        QTest::newRow("older patch") << "1.0.23" << false;
        QTest::newRow("newer minor") << "1.1" << true;
        QTest::newRow("two parts, older") << "1.0" << false;
        // The suffix is ignored and the rest compares as 1.0.24, unlike semantic versioning, which
        // ranks a beta below its release.
        QTest::newRow("suffix") << "1.0.24-beta.1" << true;
        QTest::newRow("build metadata") << "2.0.0+sha.abc" << true;
        QTest::newRow("leading zeros") << "01.00.024" << true;
        // Only two or three parts are accepted. This row and "2" would be high enough by value but
        // are refused for their shape.
        QTest::newRow("four parts") << "1.0.24.1" << false;
        QTest::newRow("one part") << "2" << false;
        QTest::newRow("v prefix") << "v1.0.24" << false;
        QTest::newRow("empty part") << "1..24" << false;
        QTest::newRow("empty") << "" << false;
        // Twenty nines do not fit in 64 bits; such a part makes the version unsupported instead of
        // wrapping or being clamped.
        QTest::newRow("overflow") << "99999999999999999999.0" << false;
    }
    void productVersions() {
        QFETCH(QString, version);
        QFETCH(bool, atLeast);
        QCOMPARE(supportsCallNotificationBinding(version), atLeast);
        // An unknown version counts as too old.
        QVERIFY(!supportsCallNotificationBinding(std::nullopt));
    }

    void signInRecords() {
        // An empty object decodes because the login reply can take several forms, so callers must
        // test each member before use.
        const LoginResponse empty = decode<LoginResponse>("{}");
        QVERIFY(!empty.user && !empty.access_token && !empty.mfa_required && !empty.expires_in);
        const LoginResponse challenge =
            fromJson<LoginResponse>(Json{{"mfa_required", true}, {"mfa_token", "t"}, {"expires_in", 120}});
        QCOMPARE(challenge.expires_in, std::optional<qint64>(120));
        // An optional user may be absent, but once present it has to be complete; an empty object
        // is an error.
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<LoginResponse>(Json{{"user", Json::object()}}));

        const Json session{{"user", userJson()},
                           {"access_token", "a"},
                           {"refresh_token", "r"},
                           {"expires_at", "2026-01-01T00:00:00Z"}};
        QCOMPARE(fromJson<AuthSession>(session).user.id, QStringLiteral("u1"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<AuthSession>(without(session, "expires_at")));

        const Json invitation{{"kind", "email"},
                              {"role", "member"},
                              {"server_id", "demo"},
                              {"expires_at", "2026-01-01T00:00:00Z"}};
        QCOMPARE(fromJson<InvitationPreview>(invitation).kind, QStringLiteral("email"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<InvitationPreview>(without(invitation, "role")));

        // Here expires_in is required, whereas LoginResponse accepts a reply without it.
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<SocketTokenResponse>(R"({"token":"s"})"));
        QCOMPARE(decode<SocketTokenResponse>(R"({"token":"s","expires_in":60})").expires_in, qint64(60));

        const Json wellKnown{{"server_id", "demo"},
                             {"base_url", "https://demo"},
                             {"client_api_url", "x"},
                             {"websocket_url", "y"}};
        QVERIFY(!fromJson<WellKnown>(wellKnown).display_name);
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<WellKnown>(without(wellKnown, "client_api_url")));

        // The address is kept as plain text, so one that is no valid URL still decodes.
        const MfaSetup setup =
            decode<MfaSetup>(R"({"secret":"ABC","otpauth_url":"not a url","issuer":"Demo"})");
        QCOMPARE(setup.otpauth_url, QStringLiteral("not a url"));
        // Two plain strings in braces become a JSON array; an object would need key and value
        // pairs inside.
        const Json enabled{{"user", with(userJson(), "mfa_enabled", true)},
                           {"recovery_codes", {"a-1", "b-2"}}};
        QCOMPARE(fromJson<MfaEnableResponse>(enabled).recovery_codes, QList<QString>({"a-1", "b-2"}));
        // One code of the wrong type fails the whole reply, and the list is not shortened.
        QVERIFY_THROWS_EXCEPTION(DecodingError,
                                 fromJson<MfaEnableResponse>(with(enabled, "recovery_codes", {"a", 1})));
    }

    void deviceRecords() {
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<GatewayDeviceResponse>(R"({"push_device_id":"p"})"));
        QCOMPARE(decode<GatewayDeviceResponse>(R"({"push_device_id":"p","registration_token":"t","x":1})")
                     .registration_token,
                 QStringLiteral("t"));

        // A null device is as much an error as a missing one.
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<DeviceBindingResponse>(R"({"device":null})"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<DeviceBindingResponse>("{}"));
        const Json device{{"id", "b1"},          {"device_id", "d1"}, {"push_device_id", "p1"},
                          {"platform", "linux"}, {"enabled", true},   {"extra", "ignored"}};
        const DeviceBindingResponse plain = fromJson<DeviceBindingResponse>(Json{{"device", device}});
        QVERIFY(!plain.device.detail_level);
        // With no detail level in the reply nothing is confirmed; a level is confirmed only when
        // the reply names that same one.
        QVERIFY(!plain.confirmsDetailLevel("clean"));
        const DeviceBindingResponse informational =
            fromJson<DeviceBindingResponse>(Json{{"device", with(device, "detail_level", "informational")}});
        QVERIFY(informational.confirmsDetailLevel("informational"));
        QVERIFY(!informational.confirmsDetailLevel("clean"));
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, fromJson<DeviceBindingResponse>(Json{{"device", without(device, "enabled")}}));
    }
};

// Provides a main with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class lives in a source file.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
