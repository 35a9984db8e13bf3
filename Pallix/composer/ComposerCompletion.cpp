#include "composer/ComposerController.h"

#include "accounts/AccountStore.h"
#include "composer/ComposerText.h"
#include "store/Store.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

namespace pallix {

namespace ct = composertext;

namespace {

RichRuns plainRuns(const QString& text) {
    RichRuns runs;
    TextRun run;
    run.text = text;
    runs.append(run);
    return runs;
}

constexpr qsizetype kMaxChannelSuggestions = 8;

QString roomTitle(const PallixStore* store, const Room& room) {
    return store ? store->title(room) : room.displayTitle();
}

} // namespace

std::optional<QString> ComposerController::textBeforeCaret() const {
    if (hasSelection() || !m_document) {
        return std::nullopt;
    }
    QString text = m_document->toRawText().left(m_cursorPosition);
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = u'\n';
        }
    }
    return text;
}

std::optional<QString> ComposerController::channelQuery() const {
    const auto before = textBeforeCaret();
    if (!before) {
        return std::nullopt;
    }
    static const QRegularExpression pattern(QStringLiteral("(?:^|\\s)#([a-z0-9-]*)$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    const auto match = pattern.match(*before);
    if (!match.hasMatch() || match.capturedStart() < 0 || match.capturedEnd() != before->size()) {
        return std::nullopt;
    }
    return match.captured(1).toLower();
}

QList<Room> ComposerController::channelSuggestions() const {
    const auto query = channelQuery();
    if (!query || !m_store) {
        return {};
    }
    QList<Room> found;
    for (const Room& room : m_store->rooms()) {
        if (room.kind != QLatin1String("channel") || !room.my_membership || room.archived_at) {
            continue;
        }
        const QString title = roomTitle(m_store, room).toLower();
        const QString slug = room.slug.value_or(QString()).toLower();
        if (query->isEmpty() || title.startsWith(*query) || slug.startsWith(*query) || title.contains(*query)) {
            found.append(room);
            if (found.size() == kMaxChannelSuggestions) {
                break;
            }
        }
    }
    return found;
}

QVariantList ComposerController::channelSuggestionsValue() const {
    QVariantList list;
    for (const Room& room : channelSuggestions()) {
        list.append(QVariantMap{{QStringLiteral("id"), room.id},
                                {QStringLiteral("title"), roomTitle(m_store, room)},
                                {QStringLiteral("slug"), room.slug.value_or(QString())},
                                {QStringLiteral("isPublic"), room.visibility == QLatin1String("public")}});
    }
    return list;
}

void ComposerController::insertChannel(const QString& roomID) {
    if (!m_store) {
        return;
    }
    for (const Room& room : m_store->rooms()) {
        if (room.id == roomID) {
            insertChannel(room);
            return;
        }
    }
}

void ComposerController::insertChannel(const Room& room) {
    const auto before = textBeforeCaret();
    if (!before) {
        return;
    }
    static const QRegularExpression pattern(QStringLiteral("#[a-z0-9-]*$"), QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(*before);
    if (!match.hasMatch() || match.capturedEnd() != before->size()) {
        return;
    }
    const int length = int(match.capturedLength());
    if (length > m_cursorPosition) {
        return;
    }
    // An empty slug would insert a bare "#": the title names the channel then.
    const QString slug = room.slug.value_or(QString());
    const QString reference = u'#' + (slug.isEmpty() ? roomTitle(m_store, room) : slug) + u' ';
    QTextCursor cursor(m_document);
    cursor.setPosition(m_cursorPosition - length);
    cursor.setPosition(m_cursorPosition, QTextCursor::KeepAnchor);
    m_typingFormat.reset();
    ct::insertRuns(cursor, plainRuns(reference));
    const int caret = cursor.position();
    setSelection(caret, caret, caret);
    setFocused(true);
    emit focusRequested(true);
}

std::optional<QList<SlashCommand>> ComposerController::slashCommandHints() const {
    if (!m_accounts || !m_accounts->supportsCommands()) {
        return std::nullopt;
    }
    static const QRegularExpression pattern(QStringLiteral("^/[a-z]*$"));
    const QString text = composedText();
    if (!pattern.match(text).hasMatch() || text.contains(u'\n')) {
        return std::nullopt;
    }
    const QString typed = text.mid(1);
    QList<SlashCommand> hints;
    for (const SlashCommand& command : m_accounts->commands()) {
        if (command.name.startsWith(typed)) {
            hints.append(command);
        }
    }
    return hints;
}

QVariantList ComposerController::slashCommandHintsValue() const {
    QVariantList list;
    for (const SlashCommand& command : slashCommandHints().value_or(QList<SlashCommand>())) {
        list.append(QVariantMap{{QStringLiteral("name"), command.name},
                                {QStringLiteral("description"), command.description}});
    }
    return list;
}

void ComposerController::applySlashCommand(const QString& name) {
    m_typingFormat.reset();
    ct::setRuns(*m_document, plainRuns(u'/' + name + u' '));
    const int caret = m_document->characterCount() - 1;
    setSelection(caret, caret, caret);
    setFocused(true);
    emit focusRequested(true);
}

bool ComposerController::handleReturnKey(int modifiers) {
    if (modifiers & Qt::ShiftModifier) {
        return false;
    }
    const QList<Room> suggestions = channelSuggestions();
    if (suggestions.isEmpty()) {
        send();
    } else {
        insertChannel(suggestions.first());
    }
    return true;
}

} // namespace pallix
