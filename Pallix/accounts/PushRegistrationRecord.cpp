/*
 * Turns push registration records into JSON and back, compares them and builds the per-account key
 * names of their two tokens. Reading and writing share the same member names, so a new field has
 * to be added to both directions and to the comparison, or it is lost or goes unnoticed.
 */
#include "accounts/PushRegistrationRecord.h"

#include "accounts/ReferenceDate.h"

namespace pallix {

// Account a1 gives pushreg.a1 for alert and pushreg-voip.a1 for voip; after a change of prefix,
// tokens stored under the old name are no longer found.
QString PushRegistrationRecord::registrationKey(const QString& accountID, Kind kind) {
    return (kind == Kind::alert ? QStringLiteral("pushreg.") : QStringLiteral("pushreg-voip.")) + accountID;
}

QString PushRegistrationRecord::bindingKey(const QString& accountID, Kind kind) {
    return (kind == Kind::alert ? QStringLiteral("pushbinding.") : QStringLiteral("pushbinding-voip.")) +
           accountID;
}

template <> PushRegistrationRecord fromJson<PushRegistrationRecord>(const Json& value) {
    using namespace json;
    requireObject(value);
    PushRegistrationRecord record;
    record.tokenDigest = required<QString>(value, "tokenDigest");
    record.environment = required<QString>(value, "environment");
    record.target = required<QString>(value, "target");
    record.pushDeviceID = required<QString>(value, "pushDeviceID");
    record.registeredAt = dateFromReferenceSeconds(required<double>(value, "registeredAt"));
    // The conversion answers a number that is not finite with an invalid date, which ends the
    // decoding here.
    if (!record.registeredAt.isValid()) {
        throw DecodingError(QStringLiteral("registeredAt"), QStringLiteral("is not a date"));
    }
    record.serverBound = required<bool>(value, "serverBound");
    record.features = optional<QList<QString>>(value, "features");
    return record;
}

OrderedJson toJson(const PushRegistrationRecord& record) {
    using json::writeValue;
    OrderedJson out = OrderedJson::object();
    out["tokenDigest"] = writeValue(record.tokenDigest);
    out["environment"] = writeValue(record.environment);
    out["target"] = writeValue(record.target);
    out["pushDeviceID"] = writeValue(record.pushDeviceID);
    out["registeredAt"] = secondsSinceReferenceDate(record.registeredAt);
    out["serverBound"] = record.serverBound;
    // Unset features leave the member out, while an empty list is still written, which keeps the
    // two apart.
    if (record.features) {
        out["features"] = writeValue(*record.features);
    }
    return out;
}

bool operator==(const PushRegistrationRecord& a, const PushRegistrationRecord& b) {
    return a.tokenDigest == b.tokenDigest && a.environment == b.environment && a.target == b.target &&
           a.pushDeviceID == b.pushDeviceID && a.registeredAt == b.registeredAt &&
           a.serverBound == b.serverBound && a.features == b.features;
}

} // namespace pallix
