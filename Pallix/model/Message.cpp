/*
 * Reads and writes chat messages with their attachments and reactions, reads upload sessions, and
 * derives what the interface shows from them: labels, reply counts, call rows and the wish for
 * link previews. Constant field tables sit at the centre; the readers for both JSON parsers, the
 * writers, equality and hashing all walk the same table of a record. The derived values are
 * computed from the fields on each call and nothing is cached in the records, so a changed field
 * shows at once.
 */
#include "model/Message.h"

#include "model/FastJson.h"
#include "model/Timestamp.h"
#include "support/Clock.h"

#include <QRegularExpression>

namespace pallix {

namespace {

constexpr auto kAttachmentFields = std::tuple{
    json::field("id", &Attachment::id),
    json::field("room_id", &Attachment::room_id),
    json::field("message_id", &Attachment::message_id),
    json::field("filename", &Attachment::filename),
    json::field("mime_type", &Attachment::mime_type),
    json::field("byte_size", &Attachment::byte_size),
    json::field("checksum", &Attachment::checksum),
    json::field("status", &Attachment::status),
    json::field("created_at", &Attachment::created_at),
    json::field("preview_ready", &Attachment::preview_ready),
};

constexpr auto kReactionFields = std::tuple{
    json::field("emoji", &MessageReaction::emoji),
    json::field("count", &MessageReaction::count),
    json::field("me", &MessageReaction::me),
};

// A new member of Message needs an entry here, or it is lost on reading and ignored by writing,
// equality and hashing. The fallbacks cover keys the Space may leave out. reactions has none on
// purpose: an empty list as fallback would erase the difference between absent and empty.
constexpr auto kMessageFields = std::tuple{
    json::field("id", &Message::id),
    json::field("room_id", &Message::room_id),
    json::field("room_sequence", &Message::room_sequence),
    json::field("text", &Message::text),
    json::field("sender", &Message::sender, &User::deletedAccount),
    json::field("sender_override", &Message::sender_override),
    json::field("client_message_id", &Message::client_message_id),
    json::field("parent_id", &Message::parent_id),
    json::field("reply_count", &Message::reply_count),
    json::field("mentions", &Message::mentions, [] { return QList<QString>(); }),
    json::field("mentions_everyone", &Message::mentions_everyone, [] { return false; }),
    json::field("attachments", &Message::attachments, [] { return QList<Attachment>(); }),
    json::field("reactions", &Message::reactions),
    json::field("edited_at", &Message::edited_at),
    json::field("deleted_at", &Message::deleted_at),
    json::field("created_at", &Message::created_at),
};

constexpr auto kUploadFields = std::tuple{
    json::field("method", &UploadInstructions::method),
    json::field("url", &UploadInstructions::url),
    json::field("headers", &UploadInstructions::headers),
    json::field("expires_at", &UploadInstructions::expires_at),
};

constexpr auto kAttachmentSessionFields = std::tuple{
    json::field("attachment", &AttachmentUploadSession::attachment),
    json::field("upload", &AttachmentUploadSession::upload),
};

constexpr auto kProfileSessionFields = std::tuple{
    json::field("profile_image_upload_id", &ProfileImageUploadSession::profile_image_upload_id),
    json::field("upload", &ProfileImageUploadSession::upload),
};

} // namespace

template <> Attachment fromJson<Attachment>(const Json& value) {
    return json::decodeRecord<Attachment>(value, kAttachmentFields);
}
template <> MessageReaction fromJson<MessageReaction>(const Json& value) {
    return json::decodeRecord<MessageReaction>(value, kReactionFields);
}
template <> Message fromJson<Message>(const Json& value) {
    return json::decodeRecord<Message>(value, kMessageFields);
}
// The fast readers use the same tables as the Json readers above, so a message has the same fields
// and fallbacks whichever parser produced it.
template <> Attachment json::fromFast<Attachment>(const json::FastValue& value) {
    return json::decodeRecord<Attachment>(value, kAttachmentFields);
}
template <> MessageReaction json::fromFast<MessageReaction>(const json::FastValue& value) {
    return json::decodeRecord<MessageReaction>(value, kReactionFields);
}
template <> Message json::fromFast<Message>(const json::FastValue& value) {
    return json::decodeRecord<Message>(value, kMessageFields);
}
template <> UploadInstructions fromJson<UploadInstructions>(const Json& value) {
    return json::decodeRecord<UploadInstructions>(value, kUploadFields);
}
template <> AttachmentUploadSession fromJson<AttachmentUploadSession>(const Json& value) {
    return json::decodeRecord<AttachmentUploadSession>(value, kAttachmentSessionFields);
}
template <> ProfileImageUploadSession fromJson<ProfileImageUploadSession>(const Json& value) {
    return json::decodeRecord<ProfileImageUploadSession>(value, kProfileSessionFields);
}

OrderedJson toJson(const Attachment& attachment) {
    return json::encodeRecord(attachment, kAttachmentFields);
}
OrderedJson toJson(const MessageReaction& reaction) {
    return json::encodeRecord(reaction, kReactionFields);
}
OrderedJson toJson(const Message& message) {
    return json::encodeRecord(message, kMessageFields);
}

bool operator==(const Attachment& a, const Attachment& b) {
    return json::equalRecords(a, b, kAttachmentFields);
}
bool operator==(const MessageReaction& a, const MessageReaction& b) {
    return json::equalRecords(a, b, kReactionFields);
}
// Compares the full content, not just the id: two copies of one message that differ only in
// edited_at or reactions are unequal.
bool operator==(const Message& a, const Message& b) {
    return json::equalRecords(a, b, kMessageFields);
}

size_t qHash(const Attachment& attachment, size_t seed) {
    return json::hashRecord(attachment, seed, kAttachmentFields);
}
size_t qHash(const MessageReaction& reaction, size_t seed) {
    return json::hashRecord(reaction, seed, kReactionFields);
}
// Must stay on the table that == uses, since equal messages have to give equal hashes for QHash
// and QSet to find them.
size_t qHash(const Message& message, size_t seed) {
    return json::hashRecord(message, seed, kMessageFields);
}

bool Attachment::isReady() const {
    return status == QLatin1String("ready");
}

// Lowercasing first lets "IMAGE/PNG" count as an image too.
bool Attachment::isImage() const {
    return mime_type.toLower().startsWith(QLatin1String("image/"));
}

// The me flag only picks the ending and does not change the number. With count 1 and me set, the
// emoji is followed by ", 1 person including you. Remove yours."; with count 3 and me unset, by ",
// 3 people. React too."
QString MessageReaction::accessibilityLabel() const {
    QString label = emoji + QStringLiteral(", ");
    label += count == 1 ? QStringLiteral("1 person") : QString::number(count) + QStringLiteral(" people");
    label += me ? QStringLiteral(" including you. Remove yours.") : QStringLiteral(". React too.");
    return label;
}

bool Message::isCallEvent() const {
    // The receiver, U+1F4DE, lies beyond 16 bits and takes two QChars, so it is built from UTF-32
    // and compared as a string prefix. Being static, it is built once.
    static const QString receiver = QString::fromUcs4(U"\U0001F4DE");
    return client_message_id && client_message_id->startsWith(QLatin1String("call:")) &&
           text.startsWith(receiver);
}

bool Message::wantsLinkPreviews() const {
    static const QRegularExpression link(QStringLiteral("https?://|www\\."));
    return !deleted_at && link.match(text).hasMatch();
}

// Returns a copy of the first match, so changing the result leaves the message as it was.
std::optional<MessageReaction> Message::reaction(const QString& emoji) const {
    if (reactions) {
        for (const MessageReaction& reaction : *reactions) {
            if (textEqual(reaction.emoji, emoji)) {
                return reaction;
            }
        }
    }
    return std::nullopt;
}

// Takes the larger number because either side may lag: a reply_count of 2 with three live replies
// loaded gives 3, while 5 with only two loaded gives 5. An absent reply_count counts as 0, and the
// result is never negative.
qint64 displayedReplyCount(const Message& message, const QList<Message>* roomMessages) {
    const qint64 counted = message.reply_count.value_or(0);
    if (!roomMessages) {
        return counted > 0 ? counted : 0;
    }
    qint64 loaded = 0;
    for (const Message& other : *roomMessages) {
        // Deleted replies are skipped, but they lower the result only as far as reply_count, which
        // is taken as it stands.
        if (other.parent_id && textEqual(*other.parent_id, message.id) && !other.deleted_at) {
            ++loaded;
        }
    }
    return std::max(counted, loaded);
}

// Only exactly 1 is singular, so 0 gives "0 replies".
QString replyCountText(qint64 count) {
    return count == 1 ? QStringLiteral("1 reply") : QString::number(count) + QStringLiteral(" replies");
}

// Works on its by-value parameter, leaving the caller's message untouched. Text and attachments
// are kept; an earlier deleted_at is overwritten. From then on the copy asks for no link previews
// and is not counted as a loaded reply.
Message markedDeleted(Message message, const Clock& clock) {
    message.deleted_at = formatServerTimestamp(clock.now());
    return message;
}

// Callers that send the upload need this rather than the method field, which keeps the empty text
// as received.
QString UploadInstructions::effectiveMethod() const {
    return method.isEmpty() ? QStringLiteral("PUT") : method;
}

} // namespace pallix
