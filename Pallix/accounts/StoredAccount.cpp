/*
 * Reads and writes an account as JSON, derives its server URL, and lets accounts be compared and
 * hashed. Both JSON directions use the same member names, and the nested push registrations go
 * through their own conversions. Equality looks at the whole record, the hash at a part of it, so
 * a new field belongs in both conversions and in the equality.
 */
#include "accounts/StoredAccount.h"

namespace pallix {

namespace {

// Demands a scheme besides strict parsing, because bare text such as chat.example.org is a valid
// relative URL and would otherwise pass.
std::optional<QUrl> parsedURL(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

} // namespace

// The last resort of url(), on the loopback host, so that callers get a valid URL even from an
// account with unusable server fields.
QUrl placeholderServerURL() {
    return QUrl(QStringLiteral("https://127.0.0.1"));
}

QUrl StoredAccount::url() const {
    if (auto url = parsedURL(serverURL)) {
        return *url;
    }
    // Without a usable serverURL the identifier is taken as a host under https. An empty serverID
    // leaves no host, hence the extra check before the placeholder.
    if (auto url = parsedURL(QStringLiteral("https://") + serverID); url && !url->host().isEmpty()) {
        return *url;
    }
    return placeholderServerURL();
}

template <> StoredAccount fromJson<StoredAccount>(const Json& value) {
    using namespace json;
    requireObject(value);
    StoredAccount a;
    a.id = required<QString>(value, "id");
    a.serverURL = required<QString>(value, "serverURL");
    a.serverID = required<QString>(value, "serverID");
    a.displayName = optional<QString>(value, "displayName");
    a.username = required<QString>(value, "username");
    a.userID = required<QString>(value, "userID");
    a.hint = required<QString>(value, "hint");
    a.deviceID = required<QString>(value, "deviceID");
    a.pushDeviceID = optional<QString>(value, "pushDeviceID");
    a.gatewayRegistrationToken = optional<QString>(value, "gatewayRegistrationToken");
    a.logoURL = optional<QString>(value, "logoURL");
    a.pushRegistration = optional<PushRegistrationRecord>(value, "pushRegistration");
    a.voipPushDeviceID = optional<QString>(value, "voipPushDeviceID");
    a.voipPushRegistration = optional<PushRegistrationRecord>(value, "voipPushRegistration");
    return a;
}

OrderedJson toJson(const StoredAccount& a) {
    using json::writeValue;
    OrderedJson out = OrderedJson::object();
    auto put = [&out](const char* key, const auto& value) { out[key] = writeValue(value); };
    // An unset optional leaves its member out of the object instead of writing a null.
    auto putOptional = [&out](const char* key, const auto& value) {
        if (value) {
            out[key] = writeValue(*value);
        }
    };
    put("id", a.id);
    put("serverURL", a.serverURL);
    put("serverID", a.serverID);
    putOptional("displayName", a.displayName);
    put("username", a.username);
    put("userID", a.userID);
    put("hint", a.hint);
    put("deviceID", a.deviceID);
    putOptional("pushDeviceID", a.pushDeviceID);
    putOptional("gatewayRegistrationToken", a.gatewayRegistrationToken);
    putOptional("logoURL", a.logoURL);
    putOptional("pushRegistration", a.pushRegistration);
    putOptional("voipPushDeviceID", a.voipPushDeviceID);
    putOptional("voipPushRegistration", a.voipPushRegistration);
    return out;
}

bool operator==(const StoredAccount& a, const StoredAccount& b) {
    return a.id == b.id && a.serverURL == b.serverURL && a.serverID == b.serverID &&
           a.displayName == b.displayName && a.username == b.username && a.userID == b.userID &&
           a.hint == b.hint && a.deviceID == b.deviceID && a.pushDeviceID == b.pushDeviceID &&
           a.gatewayRegistrationToken == b.gatewayRegistrationToken && a.logoURL == b.logoURL &&
           a.pushRegistration == b.pushRegistration && a.voipPushDeviceID == b.voipPushDeviceID &&
           a.voipPushRegistration == b.voipPushRegistration;
}

// Leaves out the push fields and the gateway token: accounts differing only there share a hash and
// are told apart by the equality. An unset name or logo hashes like an empty one, which is equally
// harmless. Each field hashed here must also be compared there, or equal accounts could hash
// differently.
size_t qHash(const StoredAccount& a, size_t seed) {
    return qHashMulti(seed, a.id, a.serverURL, a.serverID, a.displayName.value_or(QString()), a.username,
                      a.userID, a.hint, a.deviceID, a.logoURL.value_or(QString()));
}

} // namespace pallix
