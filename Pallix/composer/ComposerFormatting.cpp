/*
 * Reads and changes character formats in the composer's document, either over the selection or for
 * the text typed next at the caret, and runs the emoji insertion and the link prompt. Document,
 * selection and typing format belong to the composer, and this part reads them afresh on each
 * call. Toggles first ask whether the format is active, then hand a small change function to
 * applySelectionFormat, which linking selected text also uses. The link prompt works in two steps:
 * opening it saves the selection, and applying it checks the address, restores that selection and
 * then edits.
 */
#include "composer/ComposerFormatting.h"

#include "composer/ComposerController.h"

#include "composer/ComposerText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace pallix {

namespace ct = composertext;

namespace {

// The formats of the characters in [from, to), one per fragment piece.
QList<QTextCharFormat> formatsIn(const QTextDocument& document, int from, int to) {
    QList<QTextCharFormat> formats;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Half-open overlap test: a fragment covering 0 to 4 is left out for a range starting
            // at 4, and one starting at the range's end is left out too. Partly covered fragments
            // count in full, since only their format matters.
            if (fragment.position() + fragment.length() > from && fragment.position() < to) {
                formats.append(fragment.charFormat());
            }
        }
    }
    return formats;
}

} // namespace

// The attributes the editor gives the next typed character: the toggled ones, else its neighbour's.
static QTextCharFormat caretFormat(QTextDocument* document, int position) {
    // Without a selection, charFormat gives the format of the character before the position, or of
    // the one after it at the start of a non-empty paragraph.
    QTextCursor cursor(document);
    cursor.setPosition(position);
    return cursor.charFormat();
}

const QStringList& ComposerFormatting::emoji() {
    static const QStringList list{
        QStringLiteral("\U0001F600"), QStringLiteral("\U0001F604"), QStringLiteral("\U0001F602"),
        QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F60D"), QStringLiteral("\U0001F914"),
        QStringLiteral("\U0001F44D"), QStringLiteral("\U0001F44E"), QStringLiteral("\U0001F44F"),
        QStringLiteral("\U0001F64C"), QStringLiteral("\U0001F389"), QStringLiteral("\u2764\uFE0F"),
        QStringLiteral("\U0001F525"), QStringLiteral("\u2705"),     QStringLiteral("\U0001F440"),
        QStringLiteral("\U0001F680"), QStringLiteral("\U0001F4A1"), QStringLiteral("\U0001F64F"),
    };
    return list;
}

// The composer is both the QObject parent and the referenced object, so it owns this part. Content
// and selection changes are passed on as formatStateChanged, because both can alter which formats
// count as active.
ComposerFormatting::ComposerFormatting(ComposerController& composer)
    : QObject(&composer)
    , m_composer(composer)
    , m_blocks(new ComposerBlockListModel(this)) {
    for (auto signal : {&ComposerController::contentChanged, &ComposerController::selectionChanged}) {
        connect(&composer, signal, this, &ComposerFormatting::formatStateChanged);
    }
}

// The format of the next typed characters: the toggled one, else the neighbour's.
static QTextCharFormat nextFormat(const ComposerController& composer, int position) {
    const auto toggled = composer.typingFormat();
    return toggled ? *toggled : caretFormat(composer.document(), position);
}

// With a selection the format counts as active only if all the fragments it touches carry the bit,
// so a half-bold selection reads as not bold.
bool ComposerFormatting::isInlineFormatActive(int bit) const {
    const QTextDocument* document = m_composer.document();
    if (!document) {
        return false;
    }
    if (!m_composer.hasSelection()) {
        const QTextCharFormat format = nextFormat(m_composer, m_composer.cursorPosition());
        return (ct::intentsOf(format) & unsigned(bit)) != 0;
    }
    const QList<QTextCharFormat> formats =
        formatsIn(*document, m_composer.selectionStart(), m_composer.selectionEnd());
    // The empty check matters because all_of is true for an empty list: a selection holding just a
    // paragraph break has no fragments and must read as inactive.
    return !formats.isEmpty() &&
           std::all_of(formats.begin(), formats.end(), [bit](const QTextCharFormat& format) {
               return (ct::intentsOf(format) & unsigned(bit)) != 0;
           });
}

bool ComposerFormatting::isUnderlineActive() const {
    const QTextDocument* document = m_composer.document();
    if (!document) {
        return false;
    }
    if (!m_composer.hasSelection()) {
        return ct::underlineOf(nextFormat(m_composer, m_composer.cursorPosition()));
    }
    const QList<QTextCharFormat> formats =
        formatsIn(*document, m_composer.selectionStart(), m_composer.selectionEnd());
    return !formats.isEmpty() &&
           std::all_of(formats.begin(), formats.end(),
                       [](const QTextCharFormat& format) { return ct::underlineOf(format); });
}

// Runs the change on a copy of each existing format, so the callback must alter only its own
// attributes and leave the rest as it finds them.
void ComposerFormatting::applySelectionFormat(const std::function<void(QTextCharFormat&)>& change) {
    QTextDocument* document = m_composer.document();
    const int start = m_composer.selectionStart();
    const int end = m_composer.selectionEnd();
    if (!m_composer.hasSelection()) {
        // At a bare caret there is no text to reformat. The changed format is stored for the next
        // typed characters, and since the document is not edited, the new state is announced here.
        QTextCharFormat format = nextFormat(m_composer, m_composer.cursorPosition());
        change(format);
        m_composer.setTypingFormat(format, m_composer.cursorPosition());
        emit formatStateChanged();
        return;
    }
    // Fragment by fragment, so every run keeps its other attributes.
    struct Piece {
        int from;
        int to;
        QTextCharFormat format;
    };
    // The pieces are collected before any edit, because setting formats splits and merges
    // fragments and would disturb the iteration. Positions stay valid throughout, as a format
    // change neither adds nor removes characters.
    QList<Piece> pieces;
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Cuts the fragment to the selection: a fragment from 0 to 10 with a selection from 4
            // to 7 gives the piece 4 to 7, and one outside gives an empty range that is skipped.
            const int from = std::max(fragment.position(), start);
            const int to = std::min(fragment.position() + fragment.length(), end);
            if (from < to) {
                QTextCharFormat format = fragment.charFormat();
                change(format);
                pieces.append({from, to, format});
            }
        }
    }
    QTextCursor cursor(document);
    // The edit block groups all pieces into a single undo step.
    cursor.beginEditBlock();
    for (const Piece& piece : pieces) {
        cursor.setPosition(piece.from);
        cursor.setPosition(piece.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(piece.format);
    }
    cursor.endEditBlock();
    emit formatStateChanged();
}

// The state is read once, before the change, so a mixed selection gets one result: the first
// toggle sets the bit everywhere, and the next one clears it everywhere.
void ComposerFormatting::toggleInlineFormat(int bit) {
    const bool active = isInlineFormatActive(bit);
    applySelectionFormat([active, bit](QTextCharFormat& format) {
        unsigned intents = ct::intentsOf(format);
        // Other bits survive: intents 1 with bit 2 become 3 when switched on, and 3 goes back to 1
        // when switched off.
        intents = active ? (intents & ~unsigned(bit)) : (intents | unsigned(bit));
        ct::applyFont(format, intents);
    });
    m_composer.requestFocus(true);
}

void ComposerFormatting::toggleUnderline() {
    const bool active = isUnderlineActive();
    applySelectionFormat([active](QTextCharFormat& format) { format.setFontUnderline(!active); });
    m_composer.requestFocus(true);
}

void ComposerFormatting::toggleFormatting() {
    setFormattingExpanded(!m_formattingExpanded);
}

// The table picker is closed first, so the two pickers are not open together; openTablePicker does
// the same the other way round.
void ComposerFormatting::toggleEmojiPicker() {
    setShowTablePicker(false);
    setShowEmojiPicker(!m_showEmojiPicker);
}

void ComposerFormatting::openTablePicker() {
    setShowEmojiPicker(false);
    setShowTablePicker(true);
}

void ComposerFormatting::insertEmoji(const QString& emoji) {
    QTextCursor cursor(m_composer.document());
    cursor.setPosition(m_composer.selectionStart());
    cursor.setPosition(m_composer.selectionEnd(), QTextCursor::KeepAnchor);
    // Must be read before clearTypingFormat, or a format toggled at the caret would be lost for
    // the emoji. The insertion then replaces any selected text.
    QTextCharFormat format = nextFormat(m_composer, m_composer.selectionStart());
    m_composer.clearTypingFormat();
    cursor.insertText(emoji, format);
    // The caret is taken from the cursor because emoji differ in length: inserted at 5, one of two
    // UTF-16 units leaves it at 7, one of a single unit at 6.
    const int caret = cursor.position();
    m_composer.setSelection(caret, caret, caret);
    setShowEmojiPicker(false);
    m_composer.requestFocus(true);
}

// Generates the panel setters. They share one signal and stay silent when the value is unchanged.
#define PALLIX_PANEL_SETTER(name, member)                                                                    \
    void ComposerFormatting::name(bool value) {                                                              \
        if (member != value) {                                                                               \
            member = value;                                                                                  \
            emit panelsChanged();                                                                            \
        }                                                                                                    \
    }
PALLIX_PANEL_SETTER(setFormattingExpanded, m_formattingExpanded)
PALLIX_PANEL_SETTER(setShowTablePicker, m_showTablePicker)
PALLIX_PANEL_SETTER(setShowLinkPrompt, m_showLinkPrompt)
PALLIX_PANEL_SETTER(setShowEmojiPicker, m_showEmojiPicker)
#undef PALLIX_PANEL_SETTER

// ---- Link prompt ----

void ComposerFormatting::setLinkURL(const QString& url) {
    if (m_linkURL != url) {
        m_linkURL = url;
        emit linkChanged();
    }
}

void ComposerFormatting::setLinkError(std::optional<QString> error) {
    if (m_linkError != error) {
        m_linkError = std::move(error);
        emit linkChanged();
    }
}

// The selection is saved now because the editor may report a different one while the prompt is in
// use; applyLink works on the saved range.
void ComposerFormatting::openLinkPrompt() {
    m_linkSelectionStart = m_composer.selectionStart();
    m_linkSelectionEnd = m_composer.selectionEnd();
    setLinkURL(QStringLiteral("https://"));
    setLinkError(std::nullopt);
    setShowLinkPrompt(true);
}

void ComposerFormatting::cancelLinkPrompt() {
    setShowLinkPrompt(false);
}

// Returns either a URL with an empty error, or no URL with the text to show. Input containing a
// colon is taken to bring its own scheme, so ftp:x is kept as typed and then refused by the scheme
// list.
ComposerFormatting::LinkCheck ComposerFormatting::checkLinkAddress(const QString& typed) {
    const QString address = typed.trimmed();
    if (address.isEmpty()) {
        return {std::nullopt, QStringLiteral("Enter a web or email address.")};
    }
    QString candidate = address;
    if (!address.contains(u':')) {
        // A bare e-mail address is a mail link, never a web address with user info in it.
        const bool looksLikeMail = address.count(u'@') == 1 && !address.contains(u'/') &&
                                   !address.startsWith(u'@') && !address.endsWith(u'@');
        candidate = (looksLikeMail ? QStringLiteral("mailto:") : QStringLiteral("https://")) + address;
    }
    // Strict mode rejects malformed input, where the default tolerant mode would try to repair it.
    const QUrl url(candidate, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !(scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                            scheme == QLatin1String("mailto"))) {
        return {std::nullopt, QStringLiteral("Enter a valid web or email address.")};
    }
    return {url, QString()};
}

// A refused address leaves the prompt open with its error and the document untouched.
void ComposerFormatting::applyLink() {
    const LinkCheck check = checkLinkAddress(m_linkURL);
    if (!check.url) {
        setLinkError(check.error);
        return;
    }
    const QString address = m_linkURL.trimmed();
    // The target is the checked URL in encoded form, including an added scheme, while text
    // inserted at a bare caret shows the address as typed.
    const QString href = check.url->toString(QUrl::FullyEncoded);
    QTextDocument* document = m_composer.document();
    // characterCount includes the final paragraph separator, so an empty document gives 1 and a
    // length of 0. Clamping guards against text that shrank meanwhile: with length 5, a saved
    // position of 8 becomes 5.
    const int length = document->characterCount() - 1;
    const int from = std::clamp(m_linkSelectionStart, 0, length);
    const int to = std::clamp(m_linkSelectionEnd, 0, length);
    // Has to come before the formatting below, since applySelectionFormat takes its range from the
    // composer and not from these local values.
    m_composer.setSelection(from, to, to);
    if (from == to) {
        QTextCursor cursor(document);
        cursor.setPosition(from);
        m_composer.clearTypingFormat();
        RichRuns runs;
        TextRun run;
        run.text = address;
        run.underline = true;
        run.link = href;
        runs.append(run);
        ct::insertRuns(cursor, runs);
        const int caret = cursor.position();
        m_composer.setSelection(caret, caret, caret);
    } else {
        // Selected text keeps its wording and its other formats; only the anchor, its target and
        // the underline are set.
        applySelectionFormat([href](QTextCharFormat& format) {
            format.setAnchor(true);
            format.setAnchorHref(href);
            format.setFontUnderline(true);
        });
    }
    setLinkError(std::nullopt);
    setShowLinkPrompt(false);
    m_composer.requestFocus(true);
}

} // namespace pallix
