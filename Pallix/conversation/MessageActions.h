#pragma once

#include "accounts/StoredAccount.h"
#include "common/AppLink.h"
#include "common/MessagePreview.h"
#include "model/Message.h"
#include "model/Room.h"
#include "model/User.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace pallix {

// ---- Rights ----

// What the rights of a message are decided on besides the message itself.
struct MessageRightsContext {
    std::optional<User> user;                // the signed-in user
    bool editingEnabled = true;              // the Space's message_editing_enabled
    bool deletingEnabled = true;             // the Space's message_deleting_enabled
    std::optional<qint64> editWindowSeconds; // absent: no limit
    QDateTime now = QDateTime::currentDateTimeUtc();
};

struct MessageRights {
    bool isOwn = false;
    bool canModerate = false;
    bool canEdit = false;
    bool canDelete = false;
    bool canOpenThread = false;
    friend bool operator==(const MessageRights&, const MessageRights&) = default;
};

// Only the Space enforces rights; these decide which actions are offered.
MessageRights messageRights(const Message& message, const Room& room, bool isInThread,
                            const MessageRightsContext& context);

// The entries of a message's context menu, in their order.
enum class MessageMenuEntry { Save, ReplyInThread, CopyText, CopyLink, Edit, Delete };
QList<MessageMenuEntry> messageMenuEntries(const Message& message, const MessageRights& rights,
                                           bool isInThread);
QString messageMenuTitle(MessageMenuEntry entry, bool isSaved);
QString messageMenuSymbol(MessageMenuEntry entry, bool isSaved);

// "pallix://open?server=…&room=…&message=…"; empty without an account, with an unusable Space
// address (also the placeholder used when the stored one does not parse) or without a room.
QString messageLink(const std::optional<StoredAccount>& account, const Message& message);

// The alert text of a failed deletion, or nothing for a cancellation.
std::optional<QString> deleteFailureText(const std::exception_ptr& error);

// ---- Reactions ----

// The picker's six emojis, exactly as sent (the heart carries its variation selector).
const QStringList& quickReactions();
QString reactionAccessibilityLabel(const QString& emoji, qint64 count, bool includesMe);

// The picker's one-request-at-a-time state.
class ReactionPickerState {
public:
    // False (and nothing changes) while another request of this picker runs.
    bool begin(const QString& emoji);
    void finish() { m_saving.reset(); }
    const std::optional<QString>& saving() const { return m_saving; }
    bool isEnabled() const { return !m_saving; }
    bool isDimmed(const QString& emoji) const { return m_saving && *m_saving == emoji; }
    static QString accessibleName(const QString& emoji) { return QStringLiteral("React with ") + emoji; }

private:
    std::optional<QString> m_saving;
};

// Chip taps in flight, so that a double click sends one request, not an add and a failing repeat.
class ReactionTapGuard {
public:
    bool begin(const QString& messageID, const QString& emoji);
    void finish(const QString& messageID, const QString& emoji);
    bool isRunning(const QString& messageID, const QString& emoji) const;

private:
    QSet<QString> m_running;
};

// ---- Save and edit ----

QString saveButtonTitle(bool isSaved);  // "Save message" / "Remove saved message"
QString saveButtonSymbol(bool isSaved); // "bookmark" / "bookmark.fill"
QString saveButtonIdentifier(const Message& message);
bool saveButtonEnabled(const Message& message, bool busy);
// The failure text of a save or unsave for the store's lastError, or nothing for a cancellation.
std::optional<QString> saveFailureText(const std::exception_ptr& error);

// The action row of the hover toolbar, in its order.
enum class MessageAction { React, ReplyInThread, Save, CopyText, Edit, Delete };
QList<MessageAction> messageActionRow(const MessageRights& rights);
bool messageActionEnabled(MessageAction action, const Message& message);

// The edit sheet compares and sends the text trimmed (trimmedMessageText).
bool editCanSave(const QString& text, const Message& message, bool saving);
QString editHint(const Message& message);
// The failure line of the edit sheet, or nothing for a task cancellation (the sheet stays as it is).
std::optional<QString> editFailureText(const std::exception_ptr& error);

// ---- Feed row (its texts: common/MessagePreview.h) ----

struct MenuLabel {
    QString text;
    QString symbol;
};
MenuLabel roomMuteLabel(const Room& room);

// ---- Attachments ----

QString attachmentRowLabel(const Attachment& attachment); // "Attachment <file name>"
QString imageLoadKey(const std::optional<QString>& accountID, const Attachment& attachment, int attempt);
enum class InlineImageState { Image, Unavailable, Error, Loading };
InlineImageState inlineImageState(bool hasImage, const Attachment& attachment, bool hasError);
QString unavailableImageText(const Attachment& attachment); // "Image unavailable (<status>)"
QString openImageLabel(const Attachment& attachment);       // "Open <file name> at full size"
// The error text of a failed image load, or nothing when the load was cancelled.
std::optional<QString> imageLoadFailureText(const std::exception_ptr& error);

} // namespace pallix
