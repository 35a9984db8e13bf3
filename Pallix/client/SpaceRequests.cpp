// None of these is a coroutine: each builds its request and hands back the client's own task, so
// nothing here outlives the call.
#include "client/SpaceRequests.h"

namespace pallix::requests {

QCoro::Task<SearchResults> feedPage(PallixClient& client, Feed feed, const FeedPage& page,
                                    CancelToken cancel) {
    // The limit is sent on each call; filter and cursor add their key only when set, so an unset
    // one differs from an empty one in the request.
    Query query;
    query.insert(QStringLiteral("limit"), QString::number(page.limit));
    if (page.filter) {
        query.insert(QStringLiteral("filter"), *page.filter);
    }
    if (page.cursor) {
        query.insert(QStringLiteral("cursor"), *page.cursor);
    }
    // Everything but activity falls through to "/overview", so a new Feed value needs its own case
    // here or it silently reads the wrong feed.
    const QString path = feed == Feed::activity ? QStringLiteral("/activity") : QStringLiteral("/overview");
    return client.get<SearchResults>(path, std::move(query), std::move(cancel));
}

QCoro::Task<UsersResponse> searchUsers(PallixClient& client, const std::optional<QString>& text,
                                       CancelToken cancel) {
    Query query;
    // Only an absent text leaves "q" out. An empty string is still sent, as an empty "q", so a
    // caller who wants no search text must pass none.
    if (text) {
        query.insert(QStringLiteral("q"), *text);
    }
    return client.get<UsersResponse>(QStringLiteral("/users"), std::move(query), std::move(cancel));
}

QCoro::Task<MembersResponse> addMember(PallixClient& client, const QString& roomID, const QString& userID,
                                       bool remote) {
    nlohmann::json body = nlohmann::json::object();
    // Exactly one of the two keys is sent, with a one-element array: a local "u1" gives
    // {"member_ids":["u1"]}. toStdString yields UTF-8, the encoding the JSON library requires of
    // its strings.
    body[remote ? "qualified_ids" : "member_ids"] = nlohmann::json::array({userID.toStdString()});
    return client.post<MembersResponse>(apiPath({QStringLiteral("rooms"), roomID, QStringLiteral("members")}),
                                        std::move(body));
}

QCoro::Task<MfaSetup> startMfaSetup(PallixClient& client) {
    // An explicit empty object, since a default-constructed json value would be null rather than
    // {}.
    return client.post<MfaSetup>(QStringLiteral("/auth/mfa/setup"), nlohmann::json::object());
}

QCoro::Task<MfaEnableResponse> enableMfa(PallixClient& client, const QString& code) {
    // The code as typed, blanks and all: the Space judges it.
    nlohmann::json body = nlohmann::json::object();
    body["code"] = code.toStdString();
    return client.send<MfaEnableResponse>("POST", QStringLiteral("/auth/mfa/enable"), std::move(body));
}

namespace {

// Shared by both sync requests so that they spell the cursor alike. QString::number writes plain
// digits without locale separators, so 12000 is sent as "12000".
Query since(qint64 cursor) {
    Query query;
    query.insert(QStringLiteral("since"), QString::number(cursor));
    return query;
}

} // namespace

QCoro::Task<SyncResponse> firstSync(PallixClient& client) {
    // Starts from cursor 0 and takes no cancel token, unlike syncPage.
    return client.get<SyncResponse>(QStringLiteral("/sync"), since(0));
}

QCoro::Task<SyncPageReply> syncPage(PallixClient& client, qint64 cursor, CancelToken cancel) {
    // Same path and query as firstSync; only the cursor, the reply type and the way of decoding
    // differ.
    return client.getDecodedAway<SyncPageReply>(QStringLiteral("/sync"), since(cursor), std::move(cancel));
}

QCoro::Task<SocketTokenResponse> socketToken(PallixClient& client) {
    return client.post<SocketTokenResponse>(QStringLiteral("/auth/socket-token"), nlohmann::json::object());
}

QCoro::Task<DeviceBindingResponse> bindDevice(PallixClient& client, const DeviceBinding& binding) {
    // The braces become a JSON object only because each entry is a pair that starts with a string;
    // one entry of another shape would turn the whole body into an array. The features list is
    // built with json::array so that it stays an array however many names it holds.
    nlohmann::json body = {
        {"device_id", binding.deviceID.toStdString()},
        {"push_device_id", binding.pushDeviceID.toStdString()},
        {"platform", "linux"},
        {"detail_level", binding.detailLevel.toStdString()},
        {"preview_key", binding.previewKey.toStdString()},
        {"features", nlohmann::json::array({"call_events"})},
    };
    return client.send<DeviceBindingResponse>("POST", QStringLiteral("/devices"), std::move(body));
}

QCoro::Task<void> removeDevice(PallixClient& client, const QString& deviceID, double timeoutSeconds) {
    // The caller sets the time limit, which is passed on unchanged in seconds.
    return client.del(apiPath({QStringLiteral("devices"), deviceID}), timeoutSeconds);
}

} // namespace pallix::requests
