#pragma once

#include <QString>

namespace testspace {

class TestSpace;

// Two-factor sign-in with an authenticator app for the signed-in user:
//   POST "/auth/mfa/setup"   {}              -> {"secret", "otpauth_url", "issuer"}
//   POST "/auth/mfa/enable"  {"code": text}  -> {"user", "recovery_codes"}
//   POST "/auth/mfa/disable" {"code": text}  -> {"user"}
// A code counts only when it equals the accepted one exactly (no trimming). State they read (all
// optional): "mfa": {"secret", "otpauth_url", "issuer", "code" (default "123456"),
// "recovery_codes", "enable_turns_on" (default true: the returned user reports mfa_enabled)};
// "mfa_started": {"<user id>": secret} holds the setups that were started.
void installMfaRoutes(TestSpace& space);

// Makes the Space one that requires a second factor: the server information says so and no user has
// turned it on yet.
void requireSecondFactor(TestSpace& space);

// The code the Space accepts for enabling and disabling.
QString acceptedMfaCode(const TestSpace& space);

} // namespace testspace
