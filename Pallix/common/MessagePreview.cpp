/*
 * Builds the short strings that describe a message outside its room; each function depends only on
 * its arguments.
 */
#include "common/MessagePreview.h"

namespace pallix {

QString trimmedMessageText(const QString& text) {
    // White space and line breaks; QString::trimmed() covers both.
    return text.trimmed();
}

QString feedSenderName(const Message& message) {
    // The sender's display name is read only when no override is set.
    return message.sender_override.value_or(message.sender.display_name);
}

QString feedRoomLabel(const Room& room, const QString& title) {
    return room.kind == QLatin1String("channel") ? QStringLiteral("#") + title : title;
}

QString feedPreviewText(const Message& message) {
    const QString trimmed = trimmedMessageText(message.text);
    if (!trimmed.isEmpty()) {
        QString preview = trimmed;
        // Each line break becomes one space, so "a\n\nb" keeps two spaces.
        return preview.replace(u'\n', u' ');
    }
    if (message.attachments.size() == 1) {
        return QStringLiteral("Shared a file");
    }
    return QStringLiteral("Shared %1 files").arg(message.attachments.size());
}

} // namespace pallix
