#pragma once

// Requests about rooms: the list and one room, joining and creating, members and the own
// membership, settings, read positions, shares, webhooks and a channel's shared content. Each
// builds its path and body and hands back the client's own task.

#include "client/PallixClient.h"
#include "model/Member.h"
#include "model/Room.h"
#include "model/RoomShare.h"
#include "model/Webhook.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace pallix::requests {

QCoro::Task<RoomsResponse> roomList(PallixClient& client, CancelToken cancel = {});
QCoro::Task<Room> room(PallixClient& client, const QString& roomID);
QCoro::Task<Room> joinRoom(PallixClient& client, const QString& roomID);
// A direct conversation with one person: a user of this Space by id, or of another by qualified id.
QCoro::Task<Room> createDirectConversation(PallixClient& client, const QString& userID, bool remote);
// The name and visibility as given; the topic is left out when there is none.
QCoro::Task<Room> createChannel(PallixClient& client, const QString& name,
                                const std::optional<QString>& topic, const QString& visibility);
// Name, topic and visibility at once; no topic clears it.
QCoro::Task<Room> updateRoomSettings(PallixClient& client, const QString& roomID, const QString& name,
                                     const std::optional<QString>& topic, const QString& visibility);
// The time the room was archived at, or none to reopen it.
QCoro::Task<Room> setRoomArchived(PallixClient& client, const QString& roomID,
                                  const std::optional<QString>& archivedAt);
QCoro::Task<void> deleteRoom(PallixClient& client, const QString& roomID);
QCoro::Task<void> postReadPosition(PallixClient& client, const QString& roomID, qint64 sequence);

QCoro::Task<MembersResponse> roomMembers(PallixClient& client, const QString& roomID);
QCoro::Task<void> removeMember(PallixClient& client, const QString& roomID, const QString& memberID);
// One flag of the signed-in user's own membership record.
enum class MembershipFlag { starred, muted };
QCoro::Task<RoomMember> setMembershipFlag(PallixClient& client, const QString& roomID,
                                          const QString& membershipID, MembershipFlag flag, bool value);

QCoro::Task<RoomSharesResponse> roomShares(PallixClient& client, const QString& roomID);

QCoro::Task<WebhooksResponse> roomWebhooks(PallixClient& client, const QString& roomID);
QCoro::Task<WebhookSecretResponse> createWebhook(PallixClient& client, const QString& roomID,
                                                 const QString& name, qint64 ratePerMinute);
QCoro::Task<WebhookSecretResponse> rotateWebhook(PallixClient& client, const QString& webhookID);
// Sends only what is given.
QCoro::Task<IncomingWebhook> updateWebhook(PallixClient& client, const QString& webhookID,
                                           std::optional<bool> enabled, std::optional<qint64> ratePerMinute);
QCoro::Task<void> deleteWebhook(PallixClient& client, const QString& webhookID);

// A channel's shared links and web widgets. Their records belong to the feature that shows them,
// so the caller names the type the answer decodes into.
struct LinkFields {
    QString title;
    QString url;
    QString description;
    qint64 position = 0;
};
struct WidgetFields {
    QString title;
    QString sourceURL;
    qint64 cacheSeconds = -1;
    qint64 height = 0;
    bool lazyLoad = true;
    bool enabled = true;
    std::optional<QString> aspectRatio;
    std::optional<qint64> maxHeight;
    std::optional<qint64> maxWidth;
    // "" removes a stored token, a text sets one, none keeps whatever the Space holds.
    std::optional<QString> bearerToken;
};
nlohmann::json linkBody(const LinkFields& link);
nlohmann::json widgetBody(const WidgetFields& widget);

enum class ContentKind { links, widgets };
QString roomContentPath(const QString& roomID);
QString contentItemPath(const QString& roomID, ContentKind kind, const std::optional<QString>& itemID);
QString widgetContentPath(const QString& roomID, const QString& widgetID);

template <class Content>
QCoro::Task<Content> roomContent(PallixClient& client, const QString& roomID, CancelToken cancel = {}) {
    return client.get<Content>(roomContentPath(roomID), {}, std::move(cancel));
}
// Creates the link without an id, else changes that one.
template <class Link>
QCoro::Task<Link> saveLink(PallixClient& client, const QString& roomID, const std::optional<QString>& linkID,
                           const LinkFields& link) {
    return client.send<Link>(linkID ? "PATCH" : "POST", contentItemPath(roomID, ContentKind::links, linkID),
                             linkBody(link));
}
template <class Widget>
QCoro::Task<Widget> saveWidget(PallixClient& client, const QString& roomID,
                               const std::optional<QString>& widgetID, const WidgetFields& widget) {
    return client.send<Widget>(widgetID ? "PATCH" : "POST",
                               contentItemPath(roomID, ContentKind::widgets, widgetID), widgetBody(widget));
}
QCoro::Task<void> removeRoomContent(PallixClient& client, const QString& roomID, ContentKind kind,
                                    const QString& itemID);
template <class Page>
QCoro::Task<Page> widgetContent(PallixClient& client, const QString& roomID, const QString& widgetID,
                                CancelToken cancel = {}) {
    return client.get<Page>(widgetContentPath(roomID, widgetID), {}, std::move(cancel));
}

} // namespace pallix::requests
