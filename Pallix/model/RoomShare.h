#pragma once

#include "model/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace pallix {

// What a peer Space may do in a shared channel.
struct RoomSharePermissions {
    bool read = false;
    bool post = false;
    bool upload = false;
    bool invite_users = false;
    bool share_further = false;

    // "Can read, post, ..." in field order, or "No permissions".
    QString summary() const;
};

// The share of a channel with one peer Space.
struct RoomShare {
    QString id;
    QString room_id;
    QString peer_server_id;
    RoomSharePermissions permissions;
    QString status;
    std::optional<QString> responded_at;
    QString created_at;

    // "Invitation sent", "Active", "Declined", "Revoked", else the status with each word capitalised.
    QString statusLabel() const;
    // Rejected and revoked shares are kept in the reply but not listed.
    bool isListed() const;
};

struct RoomSharesResponse {
    QList<RoomShare> shares;
};

template <> RoomSharePermissions fromJson<RoomSharePermissions>(const Json& value);
template <> RoomShare fromJson<RoomShare>(const Json& value);
template <> RoomSharesResponse fromJson<RoomSharesResponse>(const Json& value);

bool operator==(const RoomSharePermissions& a, const RoomSharePermissions& b);
bool operator==(const RoomShare& a, const RoomShare& b);
size_t qHash(const RoomSharePermissions& permissions, size_t seed = 0);
size_t qHash(const RoomShare& share, size_t seed = 0);

} // namespace pallix
