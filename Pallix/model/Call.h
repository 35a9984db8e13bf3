#pragma once

#include "model/Json.h"
#include "model/User.h"

#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <optional>

namespace pallix {

class Clock;

// Texts of calls that the program tests; every other text is kept as it is.
namespace CallStatus {
inline constexpr QLatin1String ended("ended");
}
namespace ParticipantStatus {
inline constexpr QLatin1String invited("invited");
inline constexpr QLatin1String joined("joined");
inline constexpr QLatin1String left("left");
inline constexpr QLatin1String declined("declined");
} // namespace ParticipantStatus
namespace CallMedia {
inline constexpr QLatin1String video("video");
}
namespace CallFeature {
inline constexpr QLatin1String screenShare("screen_share");
}
namespace DeviceKind {
// What this client reports for itself when it starts or joins a call.
inline constexpr QLatin1String own("linux");
} // namespace DeviceKind

// One person's part in a call. A participant without a user stays without one.
struct CallParticipant {
    std::optional<User> user;
    QString status;
    std::optional<QString> joined_at;
    std::optional<QString> left_at;
    std::optional<bool> sharing;
    std::optional<QList<QString>> features;
    std::optional<QString> session_id;
    std::optional<QString> device_kind;
    std::optional<QString> ring_until;

    // The user's id, else the status text (so such participants may share one identity).
    QString id() const;
    bool supportsScreenShare() const;
};

// One meeting of a room.
struct Call {
    QString id;
    QString room_id;
    QString media;
    QString status;
    std::optional<User> initiator;
    QList<CallParticipant> participants;
    QString started_at;
    std::optional<QString> ended_at;
    std::optional<QString> sharing_user_id;
    std::optional<QString> sharing_source;
    std::optional<QString> sharing_stream_id;

    bool isEnded() const { return status == CallStatus::ended; }
    bool isVideo() const { return media == CallMedia::video; }
    // The participants whose status is exactly "joined", in list order.
    QList<CallParticipant> joinedParticipants() const;
    // The first participant whose user has this id; participants without a user never match.
    std::optional<CallParticipant> participant(const QString& userId) const;
    // That participant's display name as sent (untrimmed), else its username.
    std::optional<QString> participantName(const std::optional<QString>& userId) const;
    // "window", "tab" or "screen".
    QString sharingSourceKind() const;
};

struct CallEnvelope {
    Call call;
    std::optional<QString> session_id;
};

struct OptionalCallEnvelope {
    std::optional<Call> call;
};

// The result of looking a call up by its id.
struct CallLookup {
    enum class Kind { found, gone, unknown };
    Kind kind = Kind::unknown;
    std::optional<Call> call; // present for found only

    static CallLookup found(Call call) { return {Kind::found, std::move(call)}; }
    static CallLookup gone() { return {Kind::gone, std::nullopt}; }
    static CallLookup unknown() { return {Kind::unknown, std::nullopt}; }
};

struct IceServersResponse {
    struct IceServer {
        QList<QString> urls;
        std::optional<QString> username;
        std::optional<QString> credential;
        std::optional<QString> credential_type;
    };

    QList<IceServer> ice_servers;
    QString expires_at;
};

template <> CallParticipant fromJson<CallParticipant>(const Json& value);
template <> Call fromJson<Call>(const Json& value);
template <> CallEnvelope fromJson<CallEnvelope>(const Json& value);
template <> OptionalCallEnvelope fromJson<OptionalCallEnvelope>(const Json& value);
template <> IceServersResponse::IceServer fromJson<IceServersResponse::IceServer>(const Json& value);
template <> IceServersResponse fromJson<IceServersResponse>(const Json& value);

// The phrase by which the meeting views name a device kind ("another device" for the rest).
QString deviceKindPhrase(const std::optional<QString>& deviceKind);

// Until when an invitation rings: ring_until, else the call's start plus 60 s; nothing when neither
// reads, which counts as past the deadline.
std::optional<QDateTime> ringDeadline(const Call& call, const CallParticipant& participant);
bool isPastRingDeadline(const Call& call, const CallParticipant& participant, const Clock& clock);

// Milliseconds from now until the ICE servers are fetched again: 30 s before they expire, but no
// sooner than 5 s from now; nothing when expires_at does not read.
std::optional<qint64> iceRefreshDelayMs(const IceServersResponse& servers, const Clock& clock);

} // namespace pallix
