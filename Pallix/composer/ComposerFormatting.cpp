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
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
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
    QTextCursor cursor(document);
    cursor.setPosition(position);
    return cursor.charFormat();
}

bool ComposerController::isInlineFormatActive(int bit) const {
    if (!m_document) {
        return false;
    }
    if (!hasSelection()) {
        const QTextCharFormat format = m_typingFormat ? *m_typingFormat : caretFormat(m_document, m_cursorPosition);
        return (ct::intentsOf(format) & unsigned(bit)) != 0;
    }
    const QList<QTextCharFormat> formats = formatsIn(*m_document, m_selectionStart, m_selectionEnd);
    return !formats.isEmpty() && std::all_of(formats.begin(), formats.end(), [bit](const QTextCharFormat& format) {
        return (ct::intentsOf(format) & unsigned(bit)) != 0;
    });
}

bool ComposerController::isUnderlineActive() const {
    if (!m_document) {
        return false;
    }
    if (!hasSelection()) {
        const QTextCharFormat format = m_typingFormat ? *m_typingFormat : caretFormat(m_document, m_cursorPosition);
        return ct::underlineOf(format);
    }
    const QList<QTextCharFormat> formats = formatsIn(*m_document, m_selectionStart, m_selectionEnd);
    return !formats.isEmpty() &&
           std::all_of(formats.begin(), formats.end(), [](const QTextCharFormat& format) { return ct::underlineOf(format); });
}

void ComposerController::applySelectionFormat(const std::function<void(QTextCharFormat&)>& change) {
    if (!hasSelection()) {
        QTextCharFormat format = m_typingFormat ? *m_typingFormat : caretFormat(m_document, m_cursorPosition);
        change(format);
        m_typingFormat = format;
        m_typingPosition = m_cursorPosition;
        emit formatStateChanged();
        return;
    }
    // Fragment by fragment, so every run keeps its other attributes.
    struct Piece {
        int from;
        int to;
        QTextCharFormat format;
    };
    QList<Piece> pieces;
    for (QTextBlock block = m_document->findBlock(m_selectionStart); block.isValid() && block.position() < m_selectionEnd;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(fragment.position(), m_selectionStart);
            const int to = std::min(fragment.position() + fragment.length(), m_selectionEnd);
            if (from < to) {
                QTextCharFormat format = fragment.charFormat();
                change(format);
                pieces.append({from, to, format});
            }
        }
    }
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    for (const Piece& piece : pieces) {
        cursor.setPosition(piece.from);
        cursor.setPosition(piece.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(piece.format);
    }
    cursor.endEditBlock();
    emit formatStateChanged();
}

void ComposerController::toggleInlineFormat(int bit) {
    const bool active = isInlineFormatActive(bit);
    applySelectionFormat([active, bit](QTextCharFormat& format) {
        unsigned intents = ct::intentsOf(format);
        intents = active ? (intents & ~unsigned(bit)) : (intents | unsigned(bit));
        ct::applyFont(format, intents);
    });
    setFocused(true);
    emit focusRequested(true);
}

void ComposerController::toggleUnderline() {
    const bool active = isUnderlineActive();
    applySelectionFormat([active](QTextCharFormat& format) { format.setFontUnderline(!active); });
    setFocused(true);
    emit focusRequested(true);
}

void ComposerController::toggleFormatting() {
    setFormattingExpanded(!m_formattingExpanded);
}

void ComposerController::toggleEmojiPicker() {
    setShowTablePicker(false);
    setShowEmojiPicker(!m_showEmojiPicker);
}

void ComposerController::openTablePicker() {
    setShowEmojiPicker(false);
    setShowTablePicker(true);
}

void ComposerController::insertEmoji(const QString& emoji) {
    QTextCursor cursor(m_document);
    cursor.setPosition(m_selectionStart);
    cursor.setPosition(m_selectionEnd, QTextCursor::KeepAnchor);
    QTextCharFormat format = m_typingFormat ? *m_typingFormat : caretFormat(m_document, m_selectionStart);
    m_typingFormat.reset();
    cursor.insertText(emoji, format);
    const int caret = cursor.position();
    setSelection(caret, caret, caret);
    setShowEmojiPicker(false);
    setFocused(true);
    emit focusRequested(true);
}

#define PALLIX_PANEL_SETTER(name, member)                                                                              \
    void ComposerController::name(bool value) {                                                                        \
        if (member != value) {                                                                                         \
            member = value;                                                                                            \
            emit panelsChanged();                                                                                      \
        }                                                                                                              \
    }
PALLIX_PANEL_SETTER(setFormattingExpanded, m_formattingExpanded)
PALLIX_PANEL_SETTER(setShowTablePicker, m_showTablePicker)
PALLIX_PANEL_SETTER(setShowLinkPrompt, m_showLinkPrompt)
PALLIX_PANEL_SETTER(setShowEmojiPicker, m_showEmojiPicker)
PALLIX_PANEL_SETTER(setShowFileImporter, m_showFileImporter)
PALLIX_PANEL_SETTER(setShowPhotoPicker, m_showPhotoPicker)
#undef PALLIX_PANEL_SETTER

// ---- Link prompt ----

void ComposerController::setLinkURL(const QString& url) {
    if (m_linkURL != url) {
        m_linkURL = url;
        emit linkChanged();
    }
}

void ComposerController::setLinkError(std::optional<QString> error) {
    if (m_linkError != error) {
        m_linkError = std::move(error);
        emit linkChanged();
    }
}

void ComposerController::openLinkPrompt() {
    m_linkSelectionStart = m_selectionStart;
    m_linkSelectionEnd = m_selectionEnd;
    setLinkURL(QStringLiteral("https://"));
    setLinkError(std::nullopt);
    setShowLinkPrompt(true);
}

void ComposerController::cancelLinkPrompt() {
    setShowLinkPrompt(false);
}

ComposerController::LinkCheck ComposerController::checkLinkAddress(const QString& typed) {
    const QString address = typed.trimmed();
    if (address.isEmpty()) {
        return {std::nullopt, QStringLiteral("Enter a web or email address.")};
    }
    QString candidate = address;
    if (!address.contains(u':')) {
        // A bare e-mail address is a mail link, never a web address with user info in it.
        const bool looksLikeMail = address.count(u'@') == 1 && !address.contains(u'/') && !address.startsWith(u'@') &&
                                   !address.endsWith(u'@');
        candidate = (looksLikeMail ? QStringLiteral("mailto:") : QStringLiteral("https://")) + address;
    }
    const QUrl url(candidate, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() ||
        !(scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))) {
        return {std::nullopt, QStringLiteral("Enter a valid web or email address.")};
    }
    return {url, QString()};
}

void ComposerController::applyLink() {
    const LinkCheck check = checkLinkAddress(m_linkURL);
    if (!check.url) {
        setLinkError(check.error);
        return;
    }
    const QString address = m_linkURL.trimmed();
    const QString href = check.url->toString(QUrl::FullyEncoded);
    const int length = m_document->characterCount() - 1;
    const int from = std::clamp(m_linkSelectionStart, 0, length);
    const int to = std::clamp(m_linkSelectionEnd, 0, length);
    setSelection(from, to, to);
    if (from == to) {
        QTextCursor cursor(m_document);
        cursor.setPosition(from);
        m_typingFormat.reset();
        RichRuns runs;
        TextRun run;
        run.text = address;
        run.underline = true;
        run.link = href;
        runs.append(run);
        ct::insertRuns(cursor, runs);
        const int caret = cursor.position();
        setSelection(caret, caret, caret);
    } else {
        applySelectionFormat([href](QTextCharFormat& format) {
            format.setAnchor(true);
            format.setAnchorHref(href);
            format.setFontUnderline(true);
        });
    }
    setLinkError(std::nullopt);
    setShowLinkPrompt(false);
    setFocused(true);
    emit focusRequested(true);
}

} // namespace pallix
