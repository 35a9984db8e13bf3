#pragma once

#include "model/Json.h"
#include "model/User.h"

#include <QList>
#include <QString>

#include <optional>

namespace pallix {

// What a Space is and allows (GET /server).
struct ServerInfo {
    struct Capabilities {
        std::optional<bool> commands;
        std::optional<bool> calls;
    };

    std::optional<Capabilities> capabilities;
    QString server_id;
    QString base_url;
    std::optional<QString> display_name;
    std::optional<QString> description;
    std::optional<QString> logo_url;
    QString websocket_url;
    QString product_version;
    std::optional<bool> require_mfa;
    std::optional<qint64> message_max_length;
    std::optional<bool> message_editing_enabled;
    std::optional<bool> message_deleting_enabled;
    std::optional<qint64> message_edit_window_seconds;

    bool supportsCommands() const { return capabilities && capabilities->commands.value_or(false); }
    bool supportsCalls() const { return capabilities && capabilities->calls.value_or(false); }
};

// The limits and switches the program holds from a ServerInfo. A default-constructed policy is
// the one held before the first reply and after a failed request.
struct ServerPolicy {
    static constexpr qint64 defaultMessageMaxLength = 16000;

    bool requireMfa = false;
    qint64 messageMaxLength = defaultMessageMaxLength;
    bool messageEditingEnabled = true;
    bool messageDeletingEnabled = true;
    std::optional<qint64> messageEditWindowSeconds; // absent: no limit
    bool supportsCommands = false;
    bool supportsCalls = false;
    std::optional<QString> serverProductVersion;

    static ServerPolicy from(const ServerInfo& info);
};

// Whether a stored account's logo or name must change for this reply: a different logo (absent
// counts as a value) or a present, different display name.
bool serverInfoChangesAccount(const ServerInfo& info, const std::optional<QString>& logoURL,
                              const std::optional<QString>& displayName);

// The Space's version is at least major.minor.patch: the text before the first "-" or "+" must
// be two or three dot-separated integers (a missing third counts as 0); anything else is older.
bool isProductVersionAtLeast(const QString& version, qint64 major, qint64 minor, qint64 patch);
// Call-notification tokens are bound only to Spaces of 1.0.24 or later.
bool supportsCallNotificationBinding(const std::optional<QString>& productVersion);

// The Space's discovery document.
struct WellKnown {
    QString server_id;
    QString base_url;
    std::optional<QString> display_name;
    std::optional<QString> logo_url;
    QString client_api_url;
    QString websocket_url;
};

// The reply to a password sign-in: a session, a second-factor challenge, or neither.
struct LoginResponse {
    std::optional<User> user;
    std::optional<QString> access_token;
    std::optional<QString> refresh_token;
    std::optional<QString> expires_at;
    std::optional<bool> mfa_required;
    std::optional<QString> mfa_token;
    std::optional<qint64> expires_in;
};

// A signed-in session.
struct AuthSession {
    User user;
    QString access_token;
    QString refresh_token;
    QString expires_at;
};

// What an invitation or registration code offers.
struct InvitationPreview {
    std::optional<QString> email;
    QString kind;
    QString role;
    QString server_id;
    std::optional<QString> server_display_name;
    std::optional<QString> server_logo_url;
    std::optional<QString> invited_by;
    QString expires_at;
};

struct SocketTokenResponse {
    QString token;
    qint64 expires_in = 0;
};

struct MfaSetup {
    QString secret;
    QString otpauth_url;
    QString issuer;
};

struct MfaEnableResponse {
    User user;
    QList<QString> recovery_codes;
};

template <> ServerInfo::Capabilities fromJson<ServerInfo::Capabilities>(const Json& value);
template <> ServerInfo fromJson<ServerInfo>(const Json& value);
template <> WellKnown fromJson<WellKnown>(const Json& value);
template <> LoginResponse fromJson<LoginResponse>(const Json& value);
template <> AuthSession fromJson<AuthSession>(const Json& value);
template <> InvitationPreview fromJson<InvitationPreview>(const Json& value);
template <> SocketTokenResponse fromJson<SocketTokenResponse>(const Json& value);
template <> MfaSetup fromJson<MfaSetup>(const Json& value);
template <> MfaEnableResponse fromJson<MfaEnableResponse>(const Json& value);

} // namespace pallix
