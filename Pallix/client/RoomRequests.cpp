// None of these is a coroutine: each builds its request and hands back the client's own task, and
// the initializer lists of the paths stay out of coroutine frames (GCC 12 destroys them twice).
#include "client/RoomRequests.h"

namespace pallix::requests {

namespace {

// Each part goes to apiPath() as a segment of its own, as PallixClient::url() requires of the
// variable parts of a path.
QString roomPath(const QString& roomID) {
    return apiPath({QStringLiteral("rooms"), roomID});
}

// The tail counts as one segment. Deeper addresses, such as one member of a room, list their
// segments to apiPath() themselves.
QString roomPath(const QString& roomID, const QString& tail) {
    return apiPath({QStringLiteral("rooms"), roomID, tail});
}

QString webhookPath(const QString& webhookID) {
    return apiPath({QStringLiteral("webhooks"), webhookID});
}

// JSON text is UTF-8 while QString holds UTF-16, so text on its way into a body is converted here.
std::string utf8(const QString& text) {
    return text.toStdString();
}

// An absent value becomes an explicit JSON null, so its key stays in the body. Use it where the
// field must always be sent; where absence should leave the key out, the callers test the optional
// themselves. QString needs its own branch because it has to pass through utf8(), while other
// types convert to JSON directly.
template <class T> nlohmann::json orNull(const std::optional<T>& value) {
    if (!value) {
        return nullptr;
    }
    if constexpr (std::is_same_v<T, QString>) {
        return utf8(*value);
    } else {
        return *value;
    }
}

} // namespace

QCoro::Task<RoomsResponse> roomList(PallixClient& client, CancelToken cancel) {
    return client.get<RoomsResponse>(QStringLiteral("/rooms"), {}, std::move(cancel));
}

// The path is built before the client's coroutine is entered and is passed by value, so the
// caller's roomID need not outlive this call. The same holds for the other IDs and texts taken by
// reference here.
QCoro::Task<Room> room(PallixClient& client, const QString& roomID) {
    return client.get<Room>(roomPath(roomID));
}

QCoro::Task<Room> joinRoom(PallixClient& client, const QString& roomID) {
    // The body is an empty object, not an absent one: send() gets an engaged optional holding {}.
    return client.send<Room>("POST", roomPath(roomID, QStringLiteral("join")), nlohmann::json::object());
}

QCoro::Task<Room> createDirectConversation(PallixClient& client, const QString& userID, bool remote) {
    nlohmann::json body = nlohmann::json::object();
    body["kind"] = "direct";
    // One user is still sent as a list, and remote picks only the key. For "u1" with remote false
    // the body is {"kind":"direct","member_ids":["u1"]}.
    body[remote ? "qualified_ids" : "member_ids"] = nlohmann::json::array({utf8(userID)});
    return client.send<Room>("POST", QStringLiteral("/rooms"), std::move(body));
}

QCoro::Task<Room> createChannel(PallixClient& client, const QString& name,
                                const std::optional<QString>& topic, const QString& visibility) {
    nlohmann::json body = nlohmann::json::object();
    body["kind"] = "channel";
    body["name"] = utf8(name);
    body["visibility"] = utf8(visibility);
    // Without a topic the key is left out, whereas updateRoomSettings() sends null.
    if (topic) {
        body["topic"] = utf8(*topic);
    }
    return client.send<Room>("POST", QStringLiteral("/rooms"), std::move(body));
}

// All three settings go out on every call, so a caller changing one must pass the present values
// of the others. An absent topic is sent as null, not skipped.
QCoro::Task<Room> updateRoomSettings(PallixClient& client, const QString& roomID, const QString& name,
                                     const std::optional<QString>& topic, const QString& visibility) {
    nlohmann::json body = nlohmann::json::object();
    body["name"] = utf8(name);
    body["topic"] = orNull(topic);
    body["visibility"] = utf8(visibility);
    return client.send<Room>("PATCH", roomPath(roomID), std::move(body));
}

QCoro::Task<Room> setRoomArchived(PallixClient& client, const QString& roomID,
                                  const std::optional<QString>& archivedAt) {
    nlohmann::json body = nlohmann::json::object();
    // The text goes out as the caller gave it; nullopt yields {"archived_at":null}, so both
    // directions use the same request.
    body["archived_at"] = orNull(archivedAt);
    return client.send<Room>("PATCH", roomPath(roomID), std::move(body));
}

QCoro::Task<void> deleteRoom(PallixClient& client, const QString& roomID) {
    return client.del(roomPath(roomID));
}

QCoro::Task<void> postReadPosition(PallixClient& client, const QString& roomID, qint64 sequence) {
    nlohmann::json body = nlohmann::json::object();
    body["sequence"] = sequence;
    // Without a template argument this picks the post() that returns no value and leaves the reply
    // undecoded.
    return client.post(roomPath(roomID, QStringLiteral("read")), std::move(body));
}

QCoro::Task<MembersResponse> roomMembers(PallixClient& client, const QString& roomID) {
    return client.get<MembersResponse>(roomPath(roomID, QStringLiteral("members")));
}

QCoro::Task<void> removeMember(PallixClient& client, const QString& roomID, const QString& memberID) {
    return client.del(apiPath({QStringLiteral("rooms"), roomID, QStringLiteral("members"), memberID}));
}

QCoro::Task<RoomMember> setMembershipFlag(PallixClient& client, const QString& roomID,
                                          const QString& membershipID, MembershipFlag flag, bool value) {
    nlohmann::json body = nlohmann::json::object();
    // Only the flag being changed is in the body, for example {"starred":true}. Every flag other
    // than starred is written as "muted", so a new enumerator needs its own case here.
    body[flag == MembershipFlag::starred ? "starred" : "muted"] = value;
    return client.send<RoomMember>(
        "PATCH", apiPath({QStringLiteral("rooms"), roomID, QStringLiteral("members"), membershipID}),
        std::move(body));
}

QCoro::Task<RoomSharesResponse> roomShares(PallixClient& client, const QString& roomID) {
    return client.get<RoomSharesResponse>(roomPath(roomID, QStringLiteral("shares")));
}

QCoro::Task<WebhooksResponse> roomWebhooks(PallixClient& client, const QString& roomID) {
    return client.get<WebhooksResponse>(roomPath(roomID, QStringLiteral("webhooks")));
}

QCoro::Task<WebhookSecretResponse> createWebhook(PallixClient& client, const QString& roomID,
                                                 const QString& name, qint64 ratePerMinute) {
    nlohmann::json body = nlohmann::json::object();
    body["name"] = utf8(name);
    body["rate_limit_per_minute"] = ratePerMinute;
    return client.send<WebhookSecretResponse>("POST", roomPath(roomID, QStringLiteral("webhooks")),
                                              std::move(body));
}

QCoro::Task<WebhookSecretResponse> rotateWebhook(PallixClient& client, const QString& webhookID) {
    return client.send<WebhookSecretResponse>(
        "POST", apiPath({QStringLiteral("webhooks"), webhookID, QStringLiteral("rotate")}),
        nlohmann::json::object());
}

QCoro::Task<IncomingWebhook> updateWebhook(PallixClient& client, const QString& webhookID,
                                           std::optional<bool> enabled, std::optional<qint64> ratePerMinute) {
    nlohmann::json body = nlohmann::json::object();
    // This tests whether a value was given, not the value itself: enabled = false is sent as
    // {"enabled":false}, and nullopt leaves the key out. With neither argument given, the request
    // still goes out with {}.
    if (enabled) {
        body["enabled"] = *enabled;
    }
    if (ratePerMinute) {
        body["rate_limit_per_minute"] = *ratePerMinute;
    }
    return client.send<IncomingWebhook>("PATCH", webhookPath(webhookID), std::move(body));
}

QCoro::Task<void> deleteWebhook(PallixClient& client, const QString& webhookID) {
    return client.del(webhookPath(webhookID));
}

nlohmann::json linkBody(const LinkFields& link) {
    return nlohmann::json{
        {"title", utf8(link.title)},
        {"url", utf8(link.url)},
        {"description", utf8(link.description)},
        {"position", link.position},
    };
}

nlohmann::json widgetBody(const WidgetFields& widget) {
    nlohmann::json body{
        {"title", utf8(widget.title)},
        {"source_url", utf8(widget.sourceURL)},
        {"cache_seconds", widget.cacheSeconds},
        {"height", widget.height},
        {"lazy_load", widget.lazyLoad},
        {"enabled", widget.enabled},
        {"aspect_ratio", orNull(widget.aspectRatio)},
        {"max_height", orNull(widget.maxHeight)},
        {"max_width", orNull(widget.maxWidth)},
    };
    // Unlike the size limits above, a missing token leaves its key out instead of sending null, so
    // the body distinguishes "not given" from a value.
    if (widget.bearerToken) {
        body["bearer_token"] = utf8(*widget.bearerToken);
    }
    return body;
}

QString roomContentPath(const QString& roomID) {
    return roomPath(roomID, QStringLiteral("content"));
}

// Without an item this names the whole collection, with one the single entry: room "r1" and links
// give rooms, r1, links, and item "l7" adds l7 as the last segment. Any kind other than widgets
// falls to links.
QString contentItemPath(const QString& roomID, ContentKind kind, const std::optional<QString>& itemID) {
    QStringList segments{QStringLiteral("rooms"), roomID,
                         kind == ContentKind::widgets ? QStringLiteral("widgets") : QStringLiteral("links")};
    if (itemID) {
        segments << *itemID;
    }
    return apiPath(segments);
}

QString widgetContentPath(const QString& roomID, const QString& widgetID) {
    return apiPath(
        {QStringLiteral("rooms"), roomID, QStringLiteral("widgets"), widgetID, QStringLiteral("content")});
}

QCoro::Task<void> removeRoomContent(PallixClient& client, const QString& roomID, ContentKind kind,
                                    const QString& itemID) {
    // The plain string converts to an engaged optional, so the item segment is always appended.
    return client.del(contentItemPath(roomID, kind, itemID));
}

} // namespace pallix::requests
