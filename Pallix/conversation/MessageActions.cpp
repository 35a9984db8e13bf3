/*
 * Works out what a user may do with a message and supplies the menus, button texts, links, load
 * keys and failure texts for it. messageRights is computed first; messageMenuEntries and
 * messageActionRow then turn those rights into lists, with a few further tests on the message. The
 * two guard classes keep a reaction from being sent twice while one is running. The failure
 * functions share a convention: nullopt means the action was cancelled and nothing should be
 * shown.
 */
#include "conversation/MessageActions.h"

#include "client/ErrorText.h"
#include "model/RoomRules.h"
#include "model/Timestamp.h"
#include "support/Cancellation.h"

#include <QUrlQuery>

namespace pallix {

MessageRights messageRights(const Message& message, const Room& room, bool isInThread,
                            const MessageRightsContext& context) {
    MessageRights rights;
    rights.isOwn = context.user && context.user->id == message.sender.id;
    rights.canModerate = mayModerate(room, context.user);
    const bool live = !message.deleted_at;
    // Stays true when there is no time limit or created_at cannot be parsed, so editing is then
    // not refused for age.
    bool withinWindow = true;
    if (context.editWindowSeconds) {
        if (const auto created = parseServerTimestamp(message.created_at)) {
            const double age = double(created->msecsTo(context.now)) / 1000.0;
            // The limit is inclusive: with a window of 900 seconds, an age of 900.0 passes and
            // 900.001 does not. A creation time ahead of context.now gives a negative age and
            // passes.
            withinWindow = age <= double(*context.editWindowSeconds);
        }
    }
    // Moderators get no right to edit another person's message.
    rights.canEdit = rights.isOwn && live && context.editingEnabled && withinWindow;
    // Deleting has no time window, and deletingEnabled restricts only authors, not moderators.
    rights.canDelete = live && (rights.canModerate || (rights.isOwn && context.deletingEnabled));
    // Does not ask whether the message is live, so the thread below a deleted message can still be
    // opened.
    rights.canOpenThread = !message.parent_id && !isInThread;
    return rights;
}

QList<MessageMenuEntry> messageMenuEntries(const Message& message, const MessageRights& rights,
                                           bool isInThread) {
    QList<MessageMenuEntry> entries;
    const bool live = !message.deleted_at;
    if (live) {
        entries.append(MessageMenuEntry::Save);
    }
    // Unlike canOpenThread, this needs a live message. With rights from messageRights, a deleted
    // message is left with CopyLink alone.
    if (live && !isInThread && !message.parent_id) {
        entries.append(MessageMenuEntry::ReplyInThread);
    }
    if (live && !message.text.isEmpty()) {
        entries.append(MessageMenuEntry::CopyText);
    }
    entries.append(MessageMenuEntry::CopyLink);
    if (rights.canEdit) {
        entries.append(MessageMenuEntry::Edit);
    }
    if (rights.canDelete) {
        entries.append(MessageMenuEntry::Delete);
    }
    return entries;
}

QString messageMenuTitle(MessageMenuEntry entry, bool isSaved) {
    // There is no default case, so a compiler can warn when a new entry lacks a title. Save takes
    // its words from saveButtonTitle, which keeps menu and button alike.
    switch (entry) {
    case MessageMenuEntry::Save:
        return saveButtonTitle(isSaved);
    case MessageMenuEntry::ReplyInThread:
        return QStringLiteral("Reply in thread");
    case MessageMenuEntry::CopyText:
        return QStringLiteral("Copy text");
    case MessageMenuEntry::CopyLink:
        return QStringLiteral("Copy link");
    case MessageMenuEntry::Edit:
        return QStringLiteral("Edit message");
    case MessageMenuEntry::Delete:
        return QStringLiteral("Delete message");
    }
    return {};
}

QString messageMenuSymbol(MessageMenuEntry entry, bool isSaved) {
    switch (entry) {
    case MessageMenuEntry::Save:
        return saveButtonSymbol(isSaved);
    case MessageMenuEntry::ReplyInThread:
        return QStringLiteral("arrowshape.turn.up.left");
    case MessageMenuEntry::CopyText:
        return QStringLiteral("doc.on.doc");
    case MessageMenuEntry::CopyLink:
        return QStringLiteral("link");
    case MessageMenuEntry::Edit:
        return QStringLiteral("pencil");
    case MessageMenuEntry::Delete:
        return QStringLiteral("trash");
    }
    return {};
}

QString messageLink(const std::optional<StoredAccount>& account, const Message& message) {
    if (!account) {
        return {};
    }
    const QUrl server = account->url();
    // The placeholder stands for "no usable address": a link must not name the local machine.
    if (server == placeholderServerURL() || !isAcceptableSpaceURL(server) || message.room_id.isEmpty()) {
        // An empty string means that no link can be offered; callers must test for it.
        return {};
    }
    QUrlQuery query;
    // ":" and "/" are legal in a query and stay readable ("server=https://host"); the app's link
    // parser reads both the literal and the encoded form.
    const auto encode = [](const QString& value) {
        // Escaping each value first keeps "&", "=" and "%" inside it from being read as query
        // syntax: "a&b" becomes "a%26b". The result is pure ASCII, so the Latin-1 conversion loses
        // nothing.
        return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral(":/")));
    };
    query.setQueryItems({{QStringLiteral("server"), encode(server.toString(QUrl::FullyEncoded))},
                         {QStringLiteral("room"), encode(message.room_id)},
                         {QStringLiteral("message"), encode(message.id)}});
    QUrl link;
    link.setScheme(QStringLiteral("pallix"));
    link.setHost(QStringLiteral("open"));
    // Strict mode makes the link invalid if the query has a forbidden character, and the next line
    // then returns an empty string.
    link.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return link.isValid() ? link.toString(QUrl::FullyEncoded) : QString();
}

std::optional<QString> deleteFailureText(const std::exception_ptr& error) {
    if (isCancellation(error)) {
        return std::nullopt;
    }
    return errorMessage(error, QStringLiteral("The message could not be deleted."));
}

const QStringList& quickReactions() {
    // Built once and returned by reference for the life of the process. U+FE0F after U+2764 asks
    // for the emoji form of a character that also has a text form; it is part of the string, so
    // comparisons must include it.
    static const QStringList emojis{QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F"),
                                    QStringLiteral("\U0001F389"), QStringLiteral("\U0001F60A"),
                                    QStringLiteral("\U0001F440"), QStringLiteral("\u2705")};
    return emojis;
}

QString reactionAccessibilityLabel(const QString& emoji, qint64 count, bool includesMe) {
    // A temporary reaction is filled so that the wording comes from MessageReaction alone.
    MessageReaction reaction;
    reaction.emoji = emoji;
    reaction.count = count;
    reaction.me = includesMe;
    return reaction.accessibilityLabel();
}

bool ReactionPickerState::begin(const QString& emoji) {
    // One save at a time for the whole picker: while m_saving is set, every emoji is refused,
    // including the same one, and the stored one stays.
    if (m_saving) {
        return false;
    }
    m_saving = emoji;
    return true;
}

bool ReactionTapGuard::begin(const QString& messageID, const QString& emoji) {
    // The null character separates the parts, so "ab" with "c" and "a" with "bc" give different
    // keys. finish() and isRunning() must build the key in the same way.
    const QString key = messageID + QChar(0) + emoji;
    if (m_running.contains(key)) {
        return false;
    }
    // A caller that got true must call finish() on every way out, failures included, or this pair
    // stays blocked. Other emojis on the same message are not held up.
    m_running.insert(key);
    return true;
}

void ReactionTapGuard::finish(const QString& messageID, const QString& emoji) {
    // Only the caller whose begin() returned true should come here; otherwise a running request
    // loses its guard.
    m_running.remove(messageID + QChar(0) + emoji);
}

bool ReactionTapGuard::isRunning(const QString& messageID, const QString& emoji) const {
    return m_running.contains(messageID + QChar(0) + emoji);
}

QString saveButtonTitle(bool isSaved) {
    return isSaved ? QStringLiteral("Remove saved message") : QStringLiteral("Save message");
}

QString saveButtonSymbol(bool isSaved) {
    return isSaved ? QStringLiteral("bookmark.fill") : QStringLiteral("bookmark");
}

QString saveButtonIdentifier(const Message& message) {
    // The id makes the identifier different for each message in a list.
    return QStringLiteral("message.bookmark.") + message.id;
}

bool saveButtonEnabled(const Message& message, bool busy) {
    return !busy && !message.deleted_at;
}

std::optional<QString> saveFailureText(const std::exception_ptr& error) {
    if (isCancellation(error)) {
        return std::nullopt;
    }
    return errorMessage(error, QStringLiteral("Could not update saved message."));
}

QList<MessageAction> messageActionRow(const MessageRights& rights) {
    // React, Save and CopyText are placed whatever the message's state; messageActionEnabled
    // decides whether they can be used. The menu instead leaves out what does not apply.
    QList<MessageAction> row{MessageAction::React};
    if (rights.canOpenThread) {
        row.append(MessageAction::ReplyInThread);
    }
    row.append(MessageAction::Save);
    row.append(MessageAction::CopyText);
    if (rights.canEdit) {
        row.append(MessageAction::Edit);
    }
    if (rights.canDelete) {
        row.append(MessageAction::Delete);
    }
    return row;
}

bool messageActionEnabled(MessageAction action, const Message& message) {
    switch (action) {
    case MessageAction::CopyText:
        return !message.text.isEmpty();
    case MessageAction::Save:
        return !message.deleted_at;
    default:
        // Edit, Delete and ReplyInThread were already filtered by rights when the row was built,
        // so they need no second test here.
        return true;
    }
}

bool editCanSave(const QString& text, const Message& message, bool saving) {
    const QString trimmed = trimmedMessageText(text);
    // Both texts are trimmed alike, so a difference that trimming removes is no change. Clearing
    // the text of a message with a file may be saved; without attachments an empty text may not.
    return !saving && trimmed != trimmedMessageText(message.text) &&
           (!trimmed.isEmpty() || !message.attachments.isEmpty());
}

QString editHint(const Message& message) {
    return message.attachments.isEmpty()
               ? QStringLiteral("An edited message keeps its place in the room and is marked as edited.")
               : QStringLiteral("The files stay attached. Only the text changes.");
}

std::optional<QString> editFailureText(const std::exception_ptr& error) {
    try {
        // The error must not be null, since rethrowing a null pointer is undefined. Cancellation
        // is recognised here by the exception's type; anything else falls through to the message
        // below.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return std::nullopt;
    } catch (...) {
    }
    return errorMessage(error, QStringLiteral("The message could not be saved."));
}

MenuLabel roomMuteLabel(const Room& room) {
    // The label names what the tap will do, so a muted room offers "Unmute". Without a membership
    // the room counts as not muted.
    if (room.my_membership && room.my_membership->muted) {
        return {QStringLiteral("Unmute"), QStringLiteral("speaker.wave.2")};
    }
    return {QStringLiteral("Mute"), QStringLiteral("speaker.slash")};
}

QString attachmentRowLabel(const Attachment& attachment) {
    return QStringLiteral("Attachment ") + attachment.filename;
}

QString imageLoadKey(const std::optional<QString>& accountID, const Attachment& attachment, int attempt) {
    // Any change of account, status, preview readiness or attempt gives a new key:
    // "a:f1:ready:false:0" becomes "a:f1:ready:true:0" once the preview is made, and a retry
    // raises the last number. An absent preview_ready reads as false.
    return QStringList{accountID.value_or(QString()), attachment.id, attachment.status,
                       attachment.preview_ready.value_or(false) ? QStringLiteral("true")
                                                                : QStringLiteral("false"),
                       QString::number(attempt)}
        .join(u':');
}

InlineImageState inlineImageState(bool hasImage, const Attachment& attachment, bool hasError) {
    // The order sets the priority: an image already loaded stays visible whatever the status or a
    // later error, and an attachment that is not ready shows as unavailable even if a load has
    // failed.
    if (hasImage) {
        return InlineImageState::Image;
    }
    if (attachment.status != QLatin1String("ready")) {
        return InlineImageState::Unavailable;
    }
    return hasError ? InlineImageState::Error : InlineImageState::Loading;
}

QString unavailableImageText(const Attachment& attachment) {
    return QStringLiteral("Image unavailable (%1)").arg(attachment.status);
}

QString openImageLabel(const Attachment& attachment) {
    return QStringLiteral("Open %1 at full size").arg(attachment.filename);
}

std::optional<QString> imageLoadFailureText(const std::exception_ptr& error) {
    if (isCancellation(error)) {
        return std::nullopt;
    }
    return errorMessage(error, QStringLiteral("The image could not be loaded."));
}

} // namespace pallix
