/*
 * Turns the server's call records into typed values and answers questions about them. Each field
 * table pairs JSON keys with members, and the matching fromJson specialization hands it to
 * json::decodeRecord. The methods on the records then look up participants and names, while the
 * free functions work out ring deadlines and when to fetch ICE servers again. Time comes in
 * through a Clock argument, so those results depend only on what is passed in.
 */
#include "model/Call.h"

#include "model/Timestamp.h"
#include "support/Clock.h"

namespace pallix {

namespace {

// The strings are the keys in the server's JSON; renaming a member must leave them unchanged.
constexpr auto kParticipantFields = std::tuple{
    json::field("user", &CallParticipant::user),
    json::field("status", &CallParticipant::status),
    json::field("joined_at", &CallParticipant::joined_at),
    json::field("left_at", &CallParticipant::left_at),
    json::field("sharing", &CallParticipant::sharing),
    json::field("features", &CallParticipant::features),
    json::field("session_id", &CallParticipant::session_id),
    json::field("device_kind", &CallParticipant::device_kind),
    json::field("ring_until", &CallParticipant::ring_until),
};

constexpr auto kCallFields = std::tuple{
    json::field("id", &Call::id),
    json::field("room_id", &Call::room_id),
    json::field("media", &Call::media),
    json::field("status", &Call::status),
    json::field("initiator", &Call::initiator),
    json::field("participants", &Call::participants),
    json::field("started_at", &Call::started_at),
    json::field("ended_at", &Call::ended_at),
    json::field("sharing_user_id", &Call::sharing_user_id),
    json::field("sharing_source", &Call::sharing_source),
    json::field("sharing_stream_id", &Call::sharing_stream_id),
};

constexpr auto kEnvelopeFields = std::tuple{
    json::field("call", &CallEnvelope::call),
    json::field("session_id", &CallEnvelope::session_id),
};

// A table of its own for the envelope that is read without a session_id.
constexpr auto kOptionalEnvelopeFields = std::tuple{json::field("call", &OptionalCallEnvelope::call)};

constexpr auto kIceServerFields = std::tuple{
    json::field("urls", &IceServersResponse::IceServer::urls),
    json::field("username", &IceServersResponse::IceServer::username),
    json::field("credential", &IceServersResponse::IceServer::credential),
    json::field("credential_type", &IceServersResponse::IceServer::credential_type),
};

constexpr auto kIceServersFields = std::tuple{
    json::field("ice_servers", &IceServersResponse::ice_servers),
    json::field("expires_at", &IceServersResponse::expires_at),
};

// How long a ring lasts, counted from started_at, when the participant has no usable ring_until.
constexpr qint64 kRingSeconds = 60;
// ICE servers are renewed this long before they expire, but never sooner than the floor below,
// which keeps short or past expiries from causing a tight loop of requests.
constexpr qint64 kIceRefreshLeadMs = 30'000;
constexpr qint64 kIceRefreshFloorMs = 5'000;

} // namespace

template <> CallParticipant fromJson<CallParticipant>(const Json& value) {
    return json::decodeRecord<CallParticipant>(value, kParticipantFields);
}
template <> Call fromJson<Call>(const Json& value) {
    return json::decodeRecord<Call>(value, kCallFields);
}
template <> CallEnvelope fromJson<CallEnvelope>(const Json& value) {
    return json::decodeRecord<CallEnvelope>(value, kEnvelopeFields);
}
template <> OptionalCallEnvelope fromJson<OptionalCallEnvelope>(const Json& value) {
    return json::decodeRecord<OptionalCallEnvelope>(value, kOptionalEnvelopeFields);
}
template <> IceServersResponse::IceServer fromJson<IceServersResponse::IceServer>(const Json& value) {
    return json::decodeRecord<IceServersResponse::IceServer>(value, kIceServerFields);
}
template <> IceServersResponse fromJson<IceServersResponse>(const Json& value) {
    return json::decodeRecord<IceServersResponse>(value, kIceServersFields);
}

QString CallParticipant::id() const {
    // Without a user the status stands in, so the result names a person only when user is set.
    return user ? user->id : status;
}

bool CallParticipant::supportsScreenShare() const {
    return features && features->contains(QString(CallFeature::screenShare));
}

// Returns copies in the order of participants; changing them does not change the call.
QList<CallParticipant> Call::joinedParticipants() const {
    QList<CallParticipant> joined;
    for (const CallParticipant& participant : participants) {
        if (participant.status == ParticipantStatus::joined) {
            joined.append(participant);
        }
    }
    return joined;
}

std::optional<CallParticipant> Call::participant(const QString& userId) const {
    for (const CallParticipant& participant : participants) {
        // Entries without a user never match, which lets participantName() dereference found->user
        // unchecked.
        if (participant.user && textEqual(participant.user->id, userId)) {
            return participant;
        }
    }
    return std::nullopt;
}

std::optional<QString> Call::participantName(const std::optional<QString>& userId) const {
    if (!userId) {
        return std::nullopt;
    }
    const std::optional<CallParticipant> found = participant(*userId);
    if (!found) {
        return std::nullopt;
    }
    // The username stands in for an empty display name.
    return found->user->display_name.isEmpty() ? found->user->username : found->user->display_name;
}

// Any value but "window" or "tab", known or not, counts as "screen", so callers have three cases
// to handle.
QString Call::sharingSourceKind() const {
    if (sharing_source == QStringLiteral("window")) {
        return QStringLiteral("window");
    }
    if (sharing_source == QStringLiteral("tab")) {
        return QStringLiteral("tab");
    }
    return QStringLiteral("screen");
}

// A missing kind and an unknown one read the same, so a kind added by the server later still gives
// a usable phrase.
QString deviceKindPhrase(const std::optional<QString>& deviceKind) {
    if (!deviceKind) {
        return QStringLiteral("another device");
    }
    const QString& kind = *deviceKind;
    if (kind == DeviceKind::own) {
        return QStringLiteral("your Linux computer");
    }
    if (kind == QLatin1String("macos")) {
        return QStringLiteral("your Mac");
    }
    if (kind == QLatin1String("ios")) {
        return QStringLiteral("your iPhone or iPad");
    }
    if (kind == QLatin1String("android")) {
        return QStringLiteral("your Android phone");
    }
    if (kind == QLatin1String("web")) {
        return QStringLiteral("the browser");
    }
    return QStringLiteral("another device");
}

// The participant's own ring_until wins if it parses. Otherwise the call's start counts: started
// at 12:00:00, the ring ends at 12:01:00. With neither time readable there is no deadline.
std::optional<QDateTime> ringDeadline(const Call& call, const CallParticipant& participant) {
    if (participant.ring_until) {
        if (auto until = parseServerTimestamp(*participant.ring_until)) {
            return until;
        }
    }
    if (auto started = parseServerTimestamp(call.started_at)) {
        return started->addSecs(kRingSeconds);
    }
    return std::nullopt;
}

bool isPastRingDeadline(const Call& call, const CallParticipant& participant, const Clock& clock) {
    const std::optional<QDateTime> deadline = ringDeadline(call, participant);
    // The deadline itself already counts as past. A call without a readable deadline does too, so
    // it cannot ring forever.
    return !deadline || clock.now() >= *deadline;
}

// Gives no delay when the expiry cannot be parsed, so the caller must handle that case.
std::optional<qint64> iceRefreshDelayMs(const IceServersResponse& servers, const Clock& clock) {
    const std::optional<QDateTime> expires = parseServerTimestamp(servers.expires_at);
    if (!expires) {
        return std::nullopt;
    }
    const qint64 untilExpiry = clock.now().msecsTo(*expires);
    // With 600,000 ms left the delay is 570,000 ms. With 20,000 ms left the difference is -10,000,
    // so the floor of 5,000 applies, as it does for an expiry already past.
    return std::max(untilExpiry - kIceRefreshLeadMs, kIceRefreshFloorMs);
}

} // namespace pallix
