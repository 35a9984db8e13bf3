#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace testspace {

class TestSpace;

// Two-factor sign-in with an authenticator app for the signed-in user:
//   POST "/auth/mfa/setup"   {}              -> {"secret", "otpauth_url", "issuer"}
//   POST "/auth/mfa/enable"  {"code": text}  -> {"user", "recovery_codes"}
//   POST "/auth/mfa/disable" {"code": text}  -> {"user"}
// A code counts when it is the time-based code (six digits, 30-second steps, HMAC-SHA1, one step of
// drift either way) of the key handed out in the setup, or of the account's key once it is on, or when
// it equals the fixed code that tests type in place of an authenticator's; both exactly, no trimming.
// Once it is on, a sign-in of the account asks for a code ("mfa_secret" on the account). State they
// read (all optional): "mfa": {"secret" (the key, base32), "otpauth_url", "issuer", "code" (the fixed
// code, default "123456"; null for none), "recovery_codes", "enable_turns_on" (default true: the
// returned user reports mfa_enabled)}; "mfa_started": {"<user id>": secret} holds the setups that
// were started.
void installMfaRoutes(TestSpace& space);

// Whether a code proves the key (base32), at the Space's clock.
bool acceptsMfaCode(const TestSpace& space, const QString& secret, const QJsonValue& code);

// Only codes of an authenticator app count from now on: the fixed code of tests is refused.
void acceptOnlyAuthenticatorCodes(TestSpace& space);

// The key (base32) a setup hands out.
QString setupKey(const QJsonObject& state);

// Makes the Space one that requires a second factor: the server information says so and no user has
// turned it on yet.
void requireSecondFactor(TestSpace& space);

} // namespace testspace
