#pragma once

#include "accounts/PushRegistrationRecord.h"
#include "model/Json.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace pallix {

// One signed-in Space account as the account list keeps it. Its id is the user's identifier, "@"
// and the Space's server identifier: the suffix of its keychain keys and the name of its snapshot.
// JSON keys are the field names; absent optionals are left out.
struct StoredAccount {
    QString id;
    QString serverURL;
    QString serverID;
    std::optional<QString> displayName;
    QString username;
    QString userID;
    QString hint; // eight lower-case hex characters, unique among the signed-in accounts
    QString deviceID;
    std::optional<QString> pushDeviceID;
    std::optional<QString> gatewayRegistrationToken; // older place of the token; moved out at start
    std::optional<QString> logoURL;
    std::optional<PushRegistrationRecord> pushRegistration;
    std::optional<QString> voipPushDeviceID;
    std::optional<PushRegistrationRecord> voipPushRegistration;

    // The Space address: serverURL, else "https://" + serverID, else the placeholder address.
    QUrl url() const;
    // The Space's name wherever it is shown: the display name, even an empty one, else serverID.
    QString spaceName() const { return displayName.value_or(serverID); }
};

// The base URL of a client while no account is active; nothing is ever sent to it with tokens.
QUrl placeholderServerURL();

template <> StoredAccount fromJson<StoredAccount>(const Json& value);
OrderedJson toJson(const StoredAccount& account);
bool operator==(const StoredAccount& a, const StoredAccount& b);
size_t qHash(const StoredAccount& account, size_t seed = 0);

// A sign-in waiting for its second-factor code.
struct PendingMfa {
    QString serverURL;
    QString serverID;
    std::optional<QString> displayName;
    std::optional<QString> logoURL;
    QString token;

    friend bool operator==(const PendingMfa&, const PendingMfa&) = default;
};

} // namespace pallix
