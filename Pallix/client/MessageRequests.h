#pragma once

// Requests about messages: pages of a room's history, sending, editing, deleting, reactions,
// saving, search, attachment uploads and link previews. Each builds its path and body and hands
// back the client's own task.

#include "client/FastReplies.h"
#include "client/PallixClient.h"
#include "model/Message.h"
#include "model/MessagePage.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pallix::requests {

// The newest page of a room, read into the reply type the caller names (the store reads a large
// page's newest part first); prepare runs where it is decoded.
QString roomMessagesPath(const QString& roomID);
template <class Page>
QCoro::Task<Page> newestMessagesAs(PallixClient& client, const QString& roomID, CancelToken cancel = {},
                                   std::function<void(Page&)> prepare = {}) {
    return client.getDecodedAway<Page>(roomMessagesPath(roomID), {}, std::move(cancel), std::move(prepare));
}
// The page before a room sequence, read by the fast parser away from the GUI thread.
QCoro::Task<MessagePageReply> messagesBefore(PallixClient& client, const QString& roomID, qint64 sequence,
                                             CancelToken cancel = {});
// The messages of a thread.
QCoro::Task<MessagePage> threadMessages(PallixClient& client, const QString& roomID, const QString& rootID);
// The page around one message; nothing when the Space has no such page.
QCoro::Task<std::optional<MessagePage>> messagesAround(PallixClient& client, const QString& roomID,
                                                       const QString& messageID, CancelToken cancel = {});
// The newest messages of a room as the Space pages them, at most limit of them.
QCoro::Task<MessagePage> latestMessages(PallixClient& client, const QString& roomID, int limit,
                                        CancelToken cancel = {});

struct OutgoingMessage {
    QString text;
    QString clientMessageID;
    std::optional<QString> parentID;
    QStringList attachmentIDs; // left out when empty
};
QCoro::Task<Message> sendMessage(PallixClient& client, const QString& roomID, const OutgoingMessage& message);
// The same body to the room's commands, for text in the form of a command.
QCoro::Task<CommandResponse> runCommand(PallixClient& client, const QString& roomID,
                                        const OutgoingMessage& message);
QCoro::Task<Message> editMessage(PallixClient& client, const QString& messageID, const QString& text);
QCoro::Task<void> deleteMessage(PallixClient& client, const QString& messageID);
QCoro::Task<Message> addReaction(PallixClient& client, const QString& messageID, const QString& emoji);
QCoro::Task<Message> removeReaction(PallixClient& client, const QString& messageID, const QString& emoji);

QCoro::Task<void> saveMessage(PallixClient& client, const QString& messageID);
QCoro::Task<void> unsaveMessage(PallixClient& client, const QString& messageID);
QCoro::Task<SavedMessagePage> savedMessages(PallixClient& client, const std::optional<QString>& cursor,
                                            CancelToken cancel = {});
QCoro::Task<SearchResults> searchMessages(PallixClient& client, const QString& text, CancelToken cancel = {});

// An attachment is announced to its room, transferred to the target the answer names, then
// finalized.
struct UploadAnnouncement {
    QString filename;
    QString mimeType;
    qint64 byteSize = 0;
};
QCoro::Task<AttachmentUploadSession> startUpload(PallixClient& client, const QString& roomID,
                                                 const UploadAnnouncement& file);
QCoro::Task<Attachment> finalizeUpload(PallixClient& client, const QString& attachmentID);

// A message's link previews; the caller names the type the answer decodes into.
QString linkPreviewsPath(const QString& messageID);
template <class Previews>
QCoro::Task<Previews> linkPreviews(PallixClient& client, const QString& messageID, CancelToken cancel = {}) {
    return client.get<Previews>(linkPreviewsPath(messageID), {}, std::move(cancel));
}

} // namespace pallix::requests
