/*
 * Turns a call record and the live state of a media session into the tiles a meeting view draws,
 * and a tile into its short texts. The session is first copied into plain inputs, so ordering and
 * labelling work on values alone. Without a session there are no tiles; with one, the remote users
 * come in a repeatable order and the own tile closes the list. The status text and the spoken
 * label both take the connection's trouble from the same chip function.
 */
#include "meetings/CallTiles.h"

#include "meetings/CallWebRTCSession.h"

#include <algorithm>

namespace pallix {

using State = PeerConnection::ConnectionState;

CallTileInputs CallTileInputs::of(const CallWebRTCSession& session) {
    CallTileInputs in;
    in.remoteVideo = session.remoteVideo();
    in.peerStates = session.peerStates();
    const auto media = session.remoteMedia();
    for (auto it = media.cbegin(); it != media.cend(); ++it) {
        // Just the two flags a tile shows are copied; for a user without an entry callTiles picks
        // the defaults.
        in.remoteMedia.insert(it.key(), Media{it->audioMuted, it->videoEnabled});
    }
    in.speaking = session.speaking();
    if (const auto share = session.share()) {
        in.sharingUserID = share->userID;
    }
    in.unreachable = session.unreachable();
    in.localVideo = session.localVideo();
    in.cameraEnabled = session.cameraEnabled();
    in.micEnabled = session.micEnabled();
    in.sessionUserID = session.userID();
    return in;
}

namespace {

QString nameOf(const std::optional<User>& user) {
    if (!user) {
        return QStringLiteral("In the call");
    }
    return user->display_name.isEmpty() ? user->username : user->display_name;
}

std::optional<User> userOf(const std::optional<Call>& call, const QString& id) {
    if (!call) {
        return std::nullopt;
    }
    const auto participant = call->participant(id);
    return participant ? participant->user : std::nullopt;
}

} // namespace

QList<CallTile> callTiles(const std::optional<Call>& call, const std::optional<CallTileInputs>& session,
                          const std::optional<QString>& userID) {
    QList<CallTile> tiles;
    if (!session) {
        return tiles;
    }
    // The sort key of a remote tile: the join time from the record, with the id to break ties.
    struct Seat {
        QString id;
        std::optional<QString> joinedAt;
    };
    QList<Seat> seats;
    if (call) {
        for (const CallParticipant& p : call->participants) {
            // The own user is left out here and among the extra ids below, because their tile is
            // appended at the end. With no userID given, nobody is left out.
            if (p.status == QLatin1String("joined") && p.user && (!userID || p.user->id != *userID)) {
                seats.append({p.user->id, p.joined_at});
            }
        }
    }
    // Seats with a join time go first, ordered by comparing the timestamps as text; equal or
    // missing times fall back to the id. With b at 10:00, a at 10:05 and c without a time, the
    // order is b, a, c.
    std::stable_sort(seats.begin(), seats.end(), [](const Seat& a, const Seat& b) {
        if (a.joinedAt.has_value() != b.joinedAt.has_value()) {
            return a.joinedAt.has_value();
        }
        if (a.joinedAt && *a.joinedAt != *b.joinedAt) {
            return *a.joinedAt < *b.joinedAt;
        }
        return a.id < b.id;
    });
    QStringList order;
    for (const Seat& s : seats) {
        order.append(s.id);
    }
    // People the session has video or a connection for get a tile even if the record does not list
    // them as joined. Sorting is needed because QHash returns its keys in no fixed order, and the
    // contains check below drops an id found in both key lists.
    QStringList extra = session->remoteVideo.keys() + session->peerStates.keys();
    std::sort(extra.begin(), extra.end());
    for (const QString& id : extra) {
        if (!order.contains(id) && (!userID || id != *userID)) {
            order.append(id);
        }
    }

    for (const QString& id : order) {
        CallTile t;
        t.id = QStringLiteral("remote-") + id;
        t.user = userOf(call, id);
        t.name = nameOf(t.user);
        t.track = session->remoteVideo.value(id);
        const auto media = session->remoteMedia.constFind(id);
        // Without a media entry the user counts as unmuted with video on, so a tile does not claim
        // otherwise before anything is known.
        t.showsVideo = media == session->remoteMedia.cend() || media->videoEnabled;
        t.muted = media != session->remoteMedia.cend() && media->audioMuted;
        // Stays empty for an id without a peer state, which tileConnectionChip treats like a
        // connected one.
        if (session->peerStates.contains(id)) {
            t.state = session->peerStates.value(id);
        }
        t.speaking = session->speaking.contains(id);
        t.sharing = session->sharingUserID == id;
        t.remoteUserID = id;
        t.unreachable = session->unreachable.contains(id);
        tiles.append(t);
    }

    CallTile own;
    own.id = QStringLiteral("self");
    own.name = QStringLiteral("You");
    own.user = userID ? userOf(call, *userID) : std::nullopt;
    own.track = session->localVideo;
    own.showsVideo = session->cameraEnabled;
    own.isSelf = true;
    own.muted = !session->micEnabled;
    // Both ids must be set: comparing the optionals directly would find two empty ones equal and
    // mark the own tile as sharing.
    own.sharing = session->sharingUserID && session->sessionUserID &&
                  *session->sharingUserID == *session->sessionUserID;
    tiles.append(own);
    return tiles;
}

QList<CallTile> callTiles(const std::optional<Call>& call, const CallWebRTCSession* session,
                          const std::optional<QString>& userID) {
    return callTiles(call, session ? std::optional(CallTileInputs::of(*session)) : std::nullopt, userID);
}

std::optional<QString> tileConnectionChip(const CallTile& tile) {
    if (!tile.state || *tile.state == State::Connected) {
        return std::nullopt;
    }
    switch (*tile.state) {
    case State::Failed:
    case State::Closed:
        return QStringLiteral("Could not connect");
    case State::Disconnected:
        return QStringLiteral("Reconnecting\u2026");
    default:
        return QStringLiteral("Connecting\u2026");
    }
}

// Gives one text at a time: sharing hides speaking, and both hide the connection's trouble.
std::optional<QString> tileStatusText(const CallTile& tile) {
    if (tile.sharing) {
        return QStringLiteral("Sharing");
    }
    if (tile.speaking) {
        return QStringLiteral("Speaking");
    }
    return tileConnectionChip(tile);
}

// An unreachable person gets that sentence alone. Otherwise the parts add up, and trouble wins
// over speaking, the reverse of tileStatusText: a muted Ana without a track on a failed connection
// reads "Ana, muted, camera off, could not connect".
QString tileAccessibilityLabel(const CallTile& tile) {
    if (tile.unreachable) {
        return QStringLiteral("Can't reach ") + tile.name;
    }
    QStringList parts{tile.name};
    if (tile.sharing) {
        parts << QStringLiteral("sharing a screen");
    }
    if (tile.muted) {
        parts << QStringLiteral("muted");
    }
    if (!tile.track || !tile.showsVideo) {
        parts << QStringLiteral("camera off");
    }
    if (const auto chip = tileConnectionChip(tile)) {
        parts << chip->toLower();
    } else if (tile.speaking) {
        parts << QStringLiteral("speaking");
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace pallix
