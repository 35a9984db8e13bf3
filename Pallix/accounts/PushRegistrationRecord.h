#pragma once

#include "model/Json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace pallix {

// One registration of an account at the push gateway, kept inside its stored account. The push
// service fills it; the account store only stores, replaces and clears whole records.
struct PushRegistrationRecord {
    enum class Kind { alert, voip };

    QString tokenDigest;
    QString environment;
    QString target;
    QString pushDeviceID;
    QDateTime registeredAt; // seconds since 2001-01-01 UTC in JSON
    bool serverBound = false;
    std::optional<QList<QString>> features;

    // Keychain keys of the gateway registration token and of the device-binding token.
    static QString registrationKey(const QString& accountID, Kind kind);
    static QString bindingKey(const QString& accountID, Kind kind);
};

template <> PushRegistrationRecord fromJson<PushRegistrationRecord>(const Json& value);
OrderedJson toJson(const PushRegistrationRecord& record);
bool operator==(const PushRegistrationRecord& a, const PushRegistrationRecord& b);

} // namespace pallix
