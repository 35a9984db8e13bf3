#pragma once

// Requests of the client API, typed: the path, query and body of each are built here, so the view
// models, the store and the calls only say what they want. Rooms, messages and calls have their own
// files (RoomRequests.h, MessageRequests.h, CallRequests.h); this one holds the Space-wide rest.

#include "client/FastReplies.h"
#include "client/PallixClient.h"
#include "model/Device.h"
#include "model/Member.h"
#include "model/MessagePage.h"
#include "model/ServerInfo.h"
#include "model/SyncEvent.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace pallix::requests {

// The Space's feeds of messages across rooms.
enum class Feed { overview, activity };

struct FeedPage {
    int limit = 50;
    std::optional<QString> filter; // sent as it is, even when empty
    std::optional<QString> cursor;
};

// One page of a feed ("/overview" or "/activity").
QCoro::Task<SearchResults> feedPage(PallixClient& client, Feed feed, const FeedPage& page,
                                    CancelToken cancel = {});
// The Space's people matching the text; without text the Space's own choice of people.
QCoro::Task<UsersResponse> searchUsers(PallixClient& client, const std::optional<QString>& text,
                                       CancelToken cancel = {});
// Adds one person to a room: a user of this Space by id, or someone of another Space by qualified id.
QCoro::Task<MembersResponse> addMember(PallixClient& client, const QString& roomID, const QString& userID,
                                       bool remote);

// Two-factor enrolment of the signed-in user: a new secret, then turning it on with a code from it.
QCoro::Task<MfaSetup> startMfaSetup(PallixClient& client);
QCoro::Task<MfaEnableResponse> enableMfa(PallixClient& client, const QString& code);

// The events since a cursor, all at once for a first sync; a page of the sync loop is decoded
// away from the GUI thread when large.
QCoro::Task<SyncResponse> firstSync(PallixClient& client);
QCoro::Task<SyncPageReply> syncPage(PallixClient& client, qint64 since, CancelToken cancel = {});
// The short-lived token that opens a realtime socket.
QCoro::Task<SocketTokenResponse> socketToken(PallixClient& client);

// Binds this device to the push service under the given detail level and notification preview key.
struct DeviceBinding {
    QString deviceID;
    QString pushDeviceID;
    QString detailLevel;
    QString previewKey;
};
QCoro::Task<DeviceBindingResponse> bindDevice(PallixClient& client, const DeviceBinding& binding);
QCoro::Task<void> removeDevice(PallixClient& client, const QString& deviceID, double timeoutSeconds);

} // namespace pallix::requests
