// None of these is a coroutine: each builds its request and hands back the client's own task, and
// the initializer lists of the paths stay out of coroutine frames (GCC 12 destroys them twice).
#include "client/MessageRequests.h"

namespace pallix::requests {

namespace {

// The id is handed to apiPath as an element of its own, so a slash inside it can still be told
// from a separator.
QString underRoom(const QString& roomID, const QString& tail) {
    return apiPath({QStringLiteral("rooms"), roomID, tail});
}

QString messagePath(const QString& messageID) {
    return apiPath({QStringLiteral("messages"), messageID});
}

QString messagePath(const QString& messageID, const QString& tail) {
    return apiPath({QStringLiteral("messages"), messageID, tail});
}

// A query of one pair. The value stays raw: PallixClient::buildApiRequest percent-encodes it, and
// encoding it here too would turn a space into %2520.
Query item(const QString& name, const QString& value) {
    Query query;
    query.insert(name, value);
    return query;
}

// The body shared by sendMessage and runCommand. Text and client_message_id are always present,
// even when empty. A missing parent or an empty attachment list leaves its key out instead of
// sending null or []; a parent that is set but empty is still sent.
nlohmann::json messageBody(const OutgoingMessage& message) {
    nlohmann::json body = nlohmann::json::object();
    body["text"] = message.text.toStdString();
    body["client_message_id"] = message.clientMessageID.toStdString();
    if (message.parentID) {
        body["parent_id"] = message.parentID->toStdString();
    }
    if (!message.attachmentIDs.isEmpty()) {
        nlohmann::json ids = nlohmann::json::array();
        for (const QString& id : message.attachmentIDs) {
            ids.push_back(id.toStdString());
        }
        body["attachment_ids"] = std::move(ids);
    }
    return body;
}

} // namespace

// Public because the newestMessagesAs template in the header needs it and cannot reach the helpers
// of the unnamed namespace.
QString roomMessagesPath(const QString& roomID) {
    return underRoom(roomID, QStringLiteral("messages"));
}

QCoro::Task<MessagePageReply> messagesBefore(PallixClient& client, const QString& roomID, qint64 sequence,
                                             CancelToken cancel) {
    // The number is written as plain digits whatever the locale, so sequence 1200 gives
    // before=1200.
    return client.getDecodedAway<MessagePageReply>(roomMessagesPath(roomID),
                                                   item(QStringLiteral("before"), QString::number(sequence)),
                                                   std::move(cancel));
}

// A thread is read from the same path as the room's pages; the thread parameter alone selects it.
// This call takes no cancel token.
QCoro::Task<MessagePage> threadMessages(PallixClient& client, const QString& roomID, const QString& rootID) {
    return client.get<MessagePage>(underRoom(roomID, QStringLiteral("messages")),
                                   item(QStringLiteral("thread"), rootID));
}

QCoro::Task<std::optional<MessagePage>> messagesAround(PallixClient& client, const QString& roomID,
                                                       const QString& messageID, CancelToken cancel) {
    // The optional type picks the decoder that reads a literal null body as no page.
    return client.get<std::optional<MessagePage>>(underRoom(roomID, QStringLiteral("messages")),
                                                  item(QStringLiteral("message"), messageID),
                                                  std::move(cancel));
}

// The limit is passed on as given, with no range check here.
QCoro::Task<MessagePage> latestMessages(PallixClient& client, const QString& roomID, int limit,
                                        CancelToken cancel) {
    return client.get<MessagePage>(underRoom(roomID, QStringLiteral("messages")),
                                   item(QStringLiteral("limit"), QString::number(limit)), std::move(cancel));
}

// The client message id is the caller's and none is made here, so sending the same OutgoingMessage
// again repeats the same id.
QCoro::Task<Message> sendMessage(PallixClient& client, const QString& roomID,
                                 const OutgoingMessage& message) {
    return client.send<Message>("POST", underRoom(roomID, QStringLiteral("messages")), messageBody(message));
}

// Differs from sendMessage only in the path and in the type the answer decodes into.
QCoro::Task<CommandResponse> runCommand(PallixClient& client, const QString& roomID,
                                        const OutgoingMessage& message) {
    return client.send<CommandResponse>("POST", underRoom(roomID, QStringLiteral("commands")),
                                        messageBody(message));
}

// Only the text is sent; a parent or attachments cannot be changed through this call.
QCoro::Task<Message> editMessage(PallixClient& client, const QString& messageID, const QString& text) {
    nlohmann::json body = nlohmann::json::object();
    body["text"] = text.toStdString();
    return client.send<Message>("PATCH", messagePath(messageID), std::move(body));
}

QCoro::Task<void> deleteMessage(PallixClient& client, const QString& messageID) {
    return client.del(messagePath(messageID));
}

// The emoji travels in the JSON body here, but in the path when it is removed.
QCoro::Task<Message> addReaction(PallixClient& client, const QString& messageID, const QString& emoji) {
    nlohmann::json body = nlohmann::json::object();
    body["emoji"] = emoji.toStdString();
    return client.send<Message>("POST", messagePath(messageID, QStringLiteral("reactions")), std::move(body));
}

// The request has no body, so the emoji is the last path element, given to apiPath separately like
// the ids.
QCoro::Task<Message> removeReaction(PallixClient& client, const QString& messageID, const QString& emoji) {
    return client.send<Message>(
        "DELETE", apiPath({QStringLiteral("messages"), messageID, QStringLiteral("reactions"), emoji}));
}

// There is nothing to say beyond the path, but post takes a body, so an empty object is sent.
// unsaveMessage undoes this with a DELETE on the same path.
QCoro::Task<void> saveMessage(PallixClient& client, const QString& messageID) {
    return client.post(messagePath(messageID, QStringLiteral("saved")), nlohmann::json::object());
}

QCoro::Task<void> unsaveMessage(PallixClient& client, const QString& messageID) {
    return client.del(messagePath(messageID, QStringLiteral("saved")));
}

QCoro::Task<SavedMessagePage> savedMessages(PallixClient& client, const std::optional<QString>& cursor,
                                            CancelToken cancel) {
    // Without a cursor the query is empty and the URL gets no query string, which asks for the
    // first page. A cursor that is set but empty is still sent, as cursor=.
    const Query query = cursor ? item(QStringLiteral("cursor"), *cursor) : Query();
    return client.get<SavedMessagePage>(QStringLiteral("/saved"), query, std::move(cancel));
}

// The text is neither trimmed nor tested for being empty here; that is left to the caller.
QCoro::Task<SearchResults> searchMessages(PallixClient& client, const QString& text, CancelToken cancel) {
    return client.get<SearchResults>(QStringLiteral("/search"), item(QStringLiteral("q"), text),
                                     std::move(cancel));
}

// First step of an attachment: this sends only its name, type and size, the size as a JSON number.
// The bytes follow through PallixClient::upload or uploadFile, using the target from the answer.
QCoro::Task<AttachmentUploadSession> startUpload(PallixClient& client, const QString& roomID,
                                                 const UploadAnnouncement& file) {
    nlohmann::json body = nlohmann::json::object();
    body["filename"] = file.filename.toStdString();
    body["mime_type"] = file.mimeType.toStdString();
    body["byte_size"] = file.byteSize;
    return client.send<AttachmentUploadSession>("POST", underRoom(roomID, QStringLiteral("uploads")),
                                                std::move(body));
}

// Last step, after the transfer has succeeded. The path needs only the attachment's id, not the
// room's.
QCoro::Task<Attachment> finalizeUpload(PallixClient& client, const QString& attachmentID) {
    return client.send<Attachment>(
        "POST", apiPath({QStringLiteral("uploads"), attachmentID, QStringLiteral("finalize")}),
        nlohmann::json::object());
}

// Public for the linkPreviews template in the header, as roomMessagesPath is for its own.
QString linkPreviewsPath(const QString& messageID) {
    return messagePath(messageID, QStringLiteral("link-previews"));
}

} // namespace pallix::requests
