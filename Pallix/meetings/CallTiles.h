#pragma once

// The participants of a meeting as the meeting views show them: one tile per remote participant in
// the order the call record gives, the own tile last. Built afresh from the call record and the
// media session whenever either changes; nothing here is stored.

#include "media/PeerConnection.h"
#include "model/Call.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

namespace pallix {

class CallWebRTCSession;
class MediaTrack;

struct CallTile {
    QString id; // "self", or "remote-" + the user's id
    QString name;
    std::optional<User> user;
    QPointer<MediaTrack> track; // not owned: the session keeps the track alive
    bool showsVideo = true;
    bool isSelf = false;
    std::optional<PeerConnection::ConnectionState> state;
    bool muted = false;
    bool speaking = false;
    bool sharing = false;
    std::optional<QString> remoteUserID;
    bool unreachable = false;

    bool operator==(const CallTile&) const = default;
};

// The state of a session as the tiles read it; split out so the ordering rules can be checked
// without a live session.
struct CallTileInputs {
    QHash<QString, MediaTrack*> remoteVideo;
    QHash<QString, PeerConnection::ConnectionState> peerStates;
    struct Media {
        bool audioMuted = false;
        bool videoEnabled = true;
    };
    QHash<QString, Media> remoteMedia;
    QSet<QString> speaking;
    std::optional<QString> sharingUserID;
    QSet<QString> unreachable;
    MediaTrack* localVideo = nullptr;
    bool cameraEnabled = true;
    bool micEnabled = true;
    std::optional<QString> sessionUserID;

    static CallTileInputs of(const CallWebRTCSession& session);
};

QList<CallTile> callTiles(const std::optional<Call>& call, const std::optional<CallTileInputs>& session,
                          const std::optional<QString>& userID);
QList<CallTile> callTiles(const std::optional<Call>& call, const CallWebRTCSession* session,
                          const std::optional<QString>& userID);

// "Sharing", "Speaking", or the connection's trouble; nothing for a quiet, connected tile.
std::optional<QString> tileStatusText(const CallTile& tile);
// The chip of a connection that is not up: "Could not connect", "Reconnecting…", "Connecting…".
std::optional<QString> tileConnectionChip(const CallTile& tile);
// What a screen reader says for the tile.
QString tileAccessibilityLabel(const CallTile& tile);

} // namespace pallix
