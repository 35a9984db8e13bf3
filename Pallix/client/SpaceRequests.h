#pragma once

// Requests of the client API that views ask for, typed: the path, query and body of each are built
// here, so the view models only say what they want.

#include "client/PallixClient.h"
#include "model/Member.h"
#include "model/MessagePage.h"
#include "model/ServerInfo.h"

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
// The newest messages of a room as the Space pages them; nothing is merged anywhere.
QCoro::Task<MessagePage> latestMessages(PallixClient& client, const QString& roomID, int limit,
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

} // namespace pallix::requests
