/*
 * Decodes what a Space says about itself and the replies for login, sessions, invitations, socket
 * tokens and MFA, then draws conclusions from the server information. Each record is read through
 * its own field table. ServerPolicy::from fills in defaults, so that its users need not deal with
 * settings a server leaves out. The version functions decide by number whether a server is recent
 * enough for a feature, and treat a version they cannot read as too old.
 */
#include "model/ServerInfo.h"

#include <QStringList>

namespace pallix {

namespace {

// These keys are looked up inside the "capabilities" object of the server information, not at its
// top level.
constexpr auto kCapabilityFields = std::tuple{
    json::field("commands", &ServerInfo::Capabilities::commands),
    json::field("calls", &ServerInfo::Capabilities::calls),
};

constexpr auto kServerInfoFields = std::tuple{
    json::field("capabilities", &ServerInfo::capabilities),
    json::field("server_id", &ServerInfo::server_id),
    json::field("base_url", &ServerInfo::base_url),
    json::field("display_name", &ServerInfo::display_name),
    json::field("description", &ServerInfo::description),
    json::field("logo_url", &ServerInfo::logo_url),
    json::field("websocket_url", &ServerInfo::websocket_url),
    json::field("product_version", &ServerInfo::product_version),
    json::field("require_mfa", &ServerInfo::require_mfa),
    json::field("message_max_length", &ServerInfo::message_max_length),
    json::field("message_editing_enabled", &ServerInfo::message_editing_enabled),
    json::field("message_deleting_enabled", &ServerInfo::message_deleting_enabled),
    json::field("message_edit_window_seconds", &ServerInfo::message_edit_window_seconds),
};

constexpr auto kWellKnownFields = std::tuple{
    json::field("server_id", &WellKnown::server_id),
    json::field("base_url", &WellKnown::base_url),
    json::field("display_name", &WellKnown::display_name),
    json::field("logo_url", &WellKnown::logo_url),
    json::field("client_api_url", &WellKnown::client_api_url),
    json::field("websocket_url", &WellKnown::websocket_url),
};

// The first four keys are the same as in the session table below; the MFA keys and expires_in
// belong to the login reply alone.
constexpr auto kLoginFields = std::tuple{
    json::field("user", &LoginResponse::user),
    json::field("access_token", &LoginResponse::access_token),
    json::field("refresh_token", &LoginResponse::refresh_token),
    json::field("expires_at", &LoginResponse::expires_at),
    json::field("mfa_required", &LoginResponse::mfa_required),
    json::field("mfa_token", &LoginResponse::mfa_token),
    json::field("expires_in", &LoginResponse::expires_in),
};

constexpr auto kSessionFields = std::tuple{
    json::field("user", &AuthSession::user),
    json::field("access_token", &AuthSession::access_token),
    json::field("refresh_token", &AuthSession::refresh_token),
    json::field("expires_at", &AuthSession::expires_at),
};

constexpr auto kInvitationFields = std::tuple{
    json::field("email", &InvitationPreview::email),
    json::field("kind", &InvitationPreview::kind),
    json::field("role", &InvitationPreview::role),
    json::field("server_id", &InvitationPreview::server_id),
    json::field("server_display_name", &InvitationPreview::server_display_name),
    json::field("server_logo_url", &InvitationPreview::server_logo_url),
    json::field("invited_by", &InvitationPreview::invited_by),
    json::field("expires_at", &InvitationPreview::expires_at),
};

constexpr auto kSocketTokenFields = std::tuple{
    json::field("token", &SocketTokenResponse::token),
    json::field("expires_in", &SocketTokenResponse::expires_in),
};

constexpr auto kMfaSetupFields = std::tuple{
    json::field("secret", &MfaSetup::secret),
    json::field("otpauth_url", &MfaSetup::otpauth_url),
    json::field("issuer", &MfaSetup::issuer),
};

constexpr auto kMfaEnableFields = std::tuple{
    json::field("user", &MfaEnableResponse::user),
    json::field("recovery_codes", &MfaEnableResponse::recovery_codes),
};

// A non-empty run of ASCII digits that fits 64 bits.
std::optional<qint64> parseVersionPart(const QString& part) {
    // An empty part comes from a stray dot: "1..2" splits into "1", "" and "2", and the whole
    // version is then refused.
    if (part.isEmpty()) {
        return std::nullopt;
    }
    // The digits are checked by hand because toLongLong() also accepts signs and surrounding white
    // space, so " 1" would pass.
    for (const QChar c : part) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    // With only digits left, this fails just for a number too large for 64 bits.
    const qint64 value = part.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

template <> ServerInfo::Capabilities fromJson<ServerInfo::Capabilities>(const Json& value) {
    return json::decodeRecord<ServerInfo::Capabilities>(value, kCapabilityFields);
}
template <> ServerInfo fromJson<ServerInfo>(const Json& value) {
    return json::decodeRecord<ServerInfo>(value, kServerInfoFields);
}
template <> WellKnown fromJson<WellKnown>(const Json& value) {
    return json::decodeRecord<WellKnown>(value, kWellKnownFields);
}
template <> LoginResponse fromJson<LoginResponse>(const Json& value) {
    return json::decodeRecord<LoginResponse>(value, kLoginFields);
}
template <> AuthSession fromJson<AuthSession>(const Json& value) {
    return json::decodeRecord<AuthSession>(value, kSessionFields);
}
template <> InvitationPreview fromJson<InvitationPreview>(const Json& value) {
    return json::decodeRecord<InvitationPreview>(value, kInvitationFields);
}
template <> SocketTokenResponse fromJson<SocketTokenResponse>(const Json& value) {
    return json::decodeRecord<SocketTokenResponse>(value, kSocketTokenFields);
}
template <> MfaSetup fromJson<MfaSetup>(const Json& value) {
    return json::decodeRecord<MfaSetup>(value, kMfaSetupFields);
}
template <> MfaEnableResponse fromJson<MfaEnableResponse>(const Json& value) {
    return json::decodeRecord<MfaEnableResponse>(value, kMfaEnableFields);
}

// A setting that the server does not send gets a default: MFA is not required, the length limit is
// defaultMessageMaxLength, and editing and deleting are allowed. A value that is sent wins, even
// when it is false.
ServerPolicy ServerPolicy::from(const ServerInfo& info) {
    ServerPolicy policy;
    policy.requireMfa = info.require_mfa.value_or(false);
    policy.messageMaxLength = info.message_max_length.value_or(defaultMessageMaxLength);
    policy.messageEditingEnabled = info.message_editing_enabled.value_or(true);
    policy.messageDeletingEnabled = info.message_deleting_enabled.value_or(true);
    // Copied as it is, with no default put in for a missing window.
    policy.messageEditWindowSeconds = info.message_edit_window_seconds;
    policy.supportsCommands = info.supportsCommands();
    policy.supportsCalls = info.supportsCalls();
    policy.serverProductVersion = info.product_version;
    return policy;
}

// Compares fresh server information with the logo and name passed in. The two are treated
// differently: a logo that only one side has counts as a change, while a missing display name does
// not.
bool serverInfoChangesAccount(const ServerInfo& info, const std::optional<QString>& logoURL,
                              const std::optional<QString>& displayName) {
    if (info.logo_url != logoURL) {
        return true;
    }
    // A server that sends no name leaves the known one standing. A name that is sent counts as a
    // change when displayName is absent.
    return info.display_name && info.display_name != displayName;
}

// Compares number by number, as a text comparison would put "1.10.0" before "1.9.0". Anything that
// is not two or three plain numbers gives false, whatever minimum is asked for.
bool isProductVersionAtLeast(const QString& version, qint64 major, qint64 minor, qint64 patch) {
    // The text is cut at the first '-' or '+', so a suffix has no influence: "1.0.24-beta" counts
    // as 1.0.24. This comes before the split, since a suffix may contain dots itself.
    qsizetype end = version.size();
    for (qsizetype i = 0; i < version.size(); ++i) {
        if (version.at(i) == u'-' || version.at(i) == u'+') {
            end = i;
            break;
        }
    }
    const QStringList parts = version.left(end).split(u'.');
    if (parts.size() < 2 || parts.size() > 3) {
        return false;
    }
    // Starts at zero so that a version without a patch number is complete: "1.2" is compared as
    // 1.2.0.
    qint64 numbers[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<qint64> number = parseVersionPart(parts.at(i));
        if (!number) {
            return false;
        }
        numbers[i] = *number;
    }
    // The first number that differs decides, and the later ones no longer matter: against a
    // minimum of 1.0.24, 2.0.0 passes although its patch number is lower.
    if (numbers[0] != major) {
        return numbers[0] > major;
    }
    if (numbers[1] != minor) {
        return numbers[1] > minor;
    }
    // Reached only with equal major and minor numbers; an equal patch number is enough.
    return numbers[2] >= patch;
}

// An unknown version counts as no support. 1.0.23 is refused, while 1.0.24 and "1.1" pass.
bool supportsCallNotificationBinding(const std::optional<QString>& productVersion) {
    return productVersion && isProductVersionAtLeast(*productVersion, 1, 0, 24);
}

} // namespace pallix
