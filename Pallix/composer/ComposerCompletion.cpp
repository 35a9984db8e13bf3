/*
 * Works out completions from the text before the caret and writes the chosen one into the
 * document. Nothing is cached: queries and lists are computed on each read, and suggestionsChanged
 * only tells bindings to read again. Channel completion looks at the word before the caret, while
 * slash hints look at the whole composed text. handleReturnKey joins the two uses of Return by
 * taking the first channel suggestion if there is one and sending otherwise.
 */
#include "composer/ComposerCompletion.h"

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

// A single run with default attributes, so text inserted by a completion carries no formatting.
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

ComposerCompletion::ComposerCompletion(ComposerController& composer)
    : QObject(&composer)
    , m_composer(composer) {
    // Text, caret, store and accounts are the inputs of the suggestions. Changes to the room list
    // arrive through a connection that ComposerController::setStore makes.
    for (auto signal : {&ComposerController::contentChanged, &ComposerController::selectionChanged,
                        &ComposerController::storeChanged, &ComposerController::accountsChanged}) {
        connect(&composer, signal, this, &ComposerCompletion::suggestionsChanged);
    }
}

std::optional<QString> ComposerCompletion::textBeforeCaret() const {
    QTextDocument* document = m_composer.document();
    if (m_composer.hasSelection() || !document) {
        return std::nullopt;
    }
    // Raw text has one character per document position, so cutting it at the caret is exact. The
    // separators are replaced one for one below, which keeps offsets in the result equal to
    // document positions.
    QString text = document->toRawText().left(m_composer.cursorPosition());
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = u'\n';
        }
    }
    return text;
}

std::optional<QString> ComposerCompletion::channelQuery() const {
    const auto before = textBeforeCaret();
    if (!before) {
        return std::nullopt;
    }
    // The "#" must start the text or follow white space: "see #Gen" gives "gen" and "a#b" gives
    // nothing. A lone "#" gives an empty query, which is not the same as no query and lists
    // channels without filtering by name.
    static const QRegularExpression pattern(QStringLiteral("(?:^|\\s)#([a-z0-9-]*)$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    const auto match = pattern.match(*before);
    // "$" also matches before a final line break. For "#gen\n" the match ends at 4 but the text
    // has 5 characters, so a caret on the next line gets no suggestions.
    if (!match.hasMatch() || match.capturedStart() < 0 || match.capturedEnd() != before->size()) {
        return std::nullopt;
    }
    return match.captured(1).toLower();
}

QList<Room> ComposerCompletion::channelSuggestions() const {
    const auto query = channelQuery();
    const PallixStore* store = m_composer.store();
    if (!query || !store) {
        return {};
    }
    QList<Room> found;
    for (const Room& room : store->rooms()) {
        if (room.kind != QLatin1String("channel") || !room.my_membership || room.archived_at) {
            continue;
        }
        const QString title = roomTitle(store, room).toLower();
        const QString slug = room.slug.value_or(QString()).toLower();
        // A title may match anywhere, a slug only at its start: "ops" finds the title "Dev ops"
        // but not the slug "dev-ops" alone. Results keep the store's order, so the limit keeps the
        // first matches, not the best ones.
        if (query->isEmpty() || title.startsWith(*query) || slug.startsWith(*query) ||
            title.contains(*query)) {
            found.append(room);
            if (found.size() == kMaxChannelSuggestions) {
                break;
            }
        }
    }
    return found;
}

QVariantList ComposerCompletion::channelSuggestionsValue() const {
    QVariantList list;
    for (const Room& room : channelSuggestions()) {
        list.append(QVariantMap{{QStringLiteral("id"), room.id},
                                {QStringLiteral("title"), roomTitle(m_composer.store(), room)},
                                {QStringLiteral("slug"), room.slug.value_or(QString())},
                                {QStringLiteral("isPublic"), room.visibility == QLatin1String("public")}});
    }
    return list;
}

void ComposerCompletion::insertChannel(const QString& roomID) {
    if (!m_composer.store()) {
        return;
    }
    for (const Room& room : m_composer.store()->rooms()) {
        if (room.id == roomID) {
            insertChannel(room);
            return;
        }
    }
}

void ComposerCompletion::insertChannel(const Room& room) {
    const auto before = textBeforeCaret();
    if (!before) {
        return;
    }
    // Unlike the pattern in channelQuery, this one leaves out the white space before "#", so the
    // match length is exactly the stretch to replace.
    static const QRegularExpression pattern(QStringLiteral("#[a-z0-9-]*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(*before);
    if (!match.hasMatch() || match.capturedEnd() != before->size()) {
        return;
    }
    const int length = int(match.capturedLength());
    const int caretBefore = m_composer.cursorPosition();
    if (length > caretBefore) {
        return;
    }
    // An empty slug would insert a bare "#": the title names the channel then.
    const QString slug = room.slug.value_or(QString());
    const QString reference = u'#' + (slug.isEmpty() ? roomTitle(m_composer.store(), room) : slug) + u' ';
    QTextCursor cursor(m_composer.document());
    // With "see #gen" and the caret at 8, the match is 4 long and 4 to 8 is selected. Inserting
    // "#general " then leaves the caret at 13.
    cursor.setPosition(caretBefore - length);
    cursor.setPosition(caretBefore, QTextCursor::KeepAnchor);
    // Done before the insertion, so that a pending format toggle is not applied to the inserted
    // reference.
    m_composer.clearTypingFormat();
    ct::insertRuns(cursor, plainRuns(reference));
    const int caret = cursor.position();
    m_composer.setSelection(caret, caret, caret);
    m_composer.requestFocus(true);
}

// No value means the hints are hidden; an empty list means they are shown but no command fits. "/"
// alone offers all commands, since each name starts with an empty string.
std::optional<QList<SlashCommand>> ComposerCompletion::slashCommandHints() const {
    const AccountStore* accounts = m_composer.accounts();
    if (!accounts || !accounts->supportsCommands()) {
        return std::nullopt;
    }
    static const QRegularExpression pattern(QStringLiteral("^/[a-z]*$"));
    const QString text = m_composer.composedText();
    // The extra line break test is needed because "$" would accept "/help\n".
    if (!pattern.match(text).hasMatch() || text.contains(u'\n')) {
        return std::nullopt;
    }
    const QString typed = text.mid(1);
    QList<SlashCommand> hints;
    for (const SlashCommand& command : accounts->commands()) {
        if (command.name.startsWith(typed)) {
            hints.append(command);
        }
    }
    return hints;
}

QVariantList ComposerCompletion::slashCommandHintsValue() const {
    QVariantList list;
    for (const SlashCommand& command : slashCommandHints().value_or(QList<SlashCommand>())) {
        list.append(QVariantMap{{QStringLiteral("name"), command.name},
                                {QStringLiteral("description"), command.description}});
    }
    return list;
}

void ComposerCompletion::applySlashCommand(const QString& name) {
    QTextDocument* document = m_composer.document();
    m_composer.clearTypingFormat();
    ct::setRuns(*document, plainRuns(u'/' + name + u' '));
    // characterCount includes the document's final paragraph separator. "/help " has 6 characters
    // and a count of 7, so the caret goes to 6.
    const int caret = document->characterCount() - 1;
    m_composer.setSelection(caret, caret, caret);
    m_composer.requestFocus(true);
}

bool ComposerCompletion::handleReturnKey(int modifiers) {
    if (modifiers & Qt::ShiftModifier) {
        return false;
    }
    // Computed afresh, so the key acts on the current text and caret.
    const QList<Room> suggestions = channelSuggestions();
    if (suggestions.isEmpty()) {
        m_composer.send();
    } else {
        insertChannel(suggestions.first());
    }
    return true;
}

} // namespace pallix
