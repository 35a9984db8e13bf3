#pragma once

#include "model/Json.h"
#include "model/User.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace pallix {

class Clock;

// One file uploaded into a room.
struct Attachment {
    QString id;
    QString room_id;
    std::optional<QString> message_id;
    QString filename;
    QString mime_type;
    qint64 byte_size = 0;
    std::optional<QString> checksum;
    QString status;
    QString created_at;
    std::optional<bool> preview_ready;

    // The file can be fetched ("ready").
    bool isReady() const;
    // Its media type, lowercased, starts with "image/".
    bool isImage() const;
    // The preview variant is asked for only when the Space says it has one.
    bool wantsPreview() const { return preview_ready.value_or(false); }
};

// The summary of one emoji reaction; identified by its emoji within its message.
struct MessageReaction {
    QString emoji;
    qint64 count = 0;
    bool me = false;

    // "<emoji>, 1 person including you. Remove yours." and the like, for the reaction chip.
    QString accessibilityLabel() const;
};

// One chat message of a room or thread.
struct Message {
    QString id;
    QString room_id;
    qint64 room_sequence = 0;
    QString text;
    User sender; // the deleted-account user when the Space sends none
    std::optional<QString> sender_override;
    std::optional<QString> client_message_id;
    std::optional<QString> parent_id;
    std::optional<qint64> reply_count;
    QList<QString> mentions;                         // empty when the Space sends none
    bool mentions_everyone = false;                  // false when the Space sends none
    QList<Attachment> attachments;                   // empty when the Space sends none
    std::optional<QList<MessageReaction>> reactions; // absent and empty are different values
    std::optional<QString> edited_at;
    std::optional<QString> deleted_at;
    QString created_at;

    bool isDeleted() const { return deleted_at.has_value(); }
    bool isEdited() const { return edited_at.has_value(); }
    // A "call:" key on a text that starts with the telephone receiver marks a call event row.
    bool isCallEvent() const;
    // Link previews are asked for only for live messages whose text holds a link.
    bool wantsLinkPreviews() const;
    // The reaction with this emoji, if any (an absent list counts as empty).
    std::optional<MessageReaction> reaction(const QString& emoji) const;
};

// The reply count shown under a message: the larger of reply_count and the live loaded replies;
// with no loaded messages of the room (nullptr), reply_count when above 0.
qint64 displayedReplyCount(const Message& message, const QList<Message>* roomMessages);
// "1 reply" or "<n> replies".
QString replyCountText(qint64 count);
// A copy marked deleted now, as the store keeps its own deletions.
Message markedDeleted(Message message, const Clock& clock);

// Where and how the bytes of an upload go.
struct UploadInstructions {
    QString method; // an empty text means "PUT"
    QString url;
    QMap<QString, QString> headers;
    QString expires_at;

    QString effectiveMethod() const;
};

struct AttachmentUploadSession {
    Attachment attachment;
    UploadInstructions upload;
};

struct ProfileImageUploadSession {
    QString profile_image_upload_id;
    UploadInstructions upload;
};

template <> Attachment fromJson<Attachment>(const Json& value);
template <> MessageReaction fromJson<MessageReaction>(const Json& value);
template <> Message fromJson<Message>(const Json& value);
template <> UploadInstructions fromJson<UploadInstructions>(const Json& value);
template <> AttachmentUploadSession fromJson<AttachmentUploadSession>(const Json& value);
template <> ProfileImageUploadSession fromJson<ProfileImageUploadSession>(const Json& value);

OrderedJson toJson(const Attachment& attachment);
OrderedJson toJson(const MessageReaction& reaction);
OrderedJson toJson(const Message& message);

bool operator==(const Attachment& a, const Attachment& b);
bool operator==(const MessageReaction& a, const MessageReaction& b);
bool operator==(const Message& a, const Message& b);
size_t qHash(const Attachment& attachment, size_t seed = 0);
size_t qHash(const MessageReaction& reaction, size_t seed = 0);
size_t qHash(const Message& message, size_t seed = 0);

} // namespace pallix

// A message holds no pointer into itself: lists of thousands grow and insert by moving bytes.
Q_DECLARE_TYPEINFO(pallix::Message, Q_RELOCATABLE_TYPE);
