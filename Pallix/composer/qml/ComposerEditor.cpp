/*
 * Applies formats, links and plain insertions to a text document and tells the toolbar which
 * formats are active. The view's caret and selection are mirrored in members; each edit opens its
 * own QTextCursor from them and reports the resulting selection back through requestSelection.
 * With a selection, a toggle changes the text at once. At a bare caret it is stored in m_pending
 * with its position until onContentsChange or insertText uses it, or a caret move or selection
 * drops it. m_applying marks edits made here, so that onContentsChange ignores them.
 */
#include "ComposerEditor.h"

#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace pallix {

namespace {

bool hasFormat(const QTextCharFormat& format, ComposerEditor::Format which) {
    switch (which) {
    case ComposerEditor::Format::bold:
        return format.fontWeight() >= QFont::Bold;
    case ComposerEditor::Format::italic:
        return format.fontItalic();
    case ComposerEditor::Format::underline:
        return format.underlineStyle() != QTextCharFormat::NoUnderline;
    }
    return false;
}

// Only the one property, so merging it leaves every other attribute of a run alone.
QTextCharFormat formatWith(ComposerEditor::Format which, bool on) {
    // Switching off writes an explicit value instead of leaving the property out. A merge
    // overrides only properties that are present, and pendingHas relies on the same difference to
    // tell "switched off" from "not touched".
    QTextCharFormat format;
    switch (which) {
    case ComposerEditor::Format::bold:
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
        break;
    case ComposerEditor::Format::italic:
        format.setFontItalic(on);
        break;
    case ComposerEditor::Format::underline:
        format.setUnderlineStyle(on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
        break;
    }
    return format;
}

// Tests for presence, not value: a pending "not bold" counts as having bold, and hasFormat then
// reads it as off.
bool pendingHas(const QTextCharFormat& pending, ComposerEditor::Format which) {
    switch (which) {
    case ComposerEditor::Format::bold:
        return pending.hasProperty(QTextFormat::FontWeight);
    case ComposerEditor::Format::italic:
        return pending.hasProperty(QTextFormat::FontItalic);
    case ComposerEditor::Format::underline:
        return pending.hasProperty(QTextFormat::TextUnderlineStyle);
    }
    return false;
}

// Covers LF, VT, FF and CR (0x0A to 0x0D), NEL, and the U+2028 and U+2029 that Qt uses for line
// and block breaks.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

ComposerEditor::ComposerEditor(QObject* parent) : QObject(parent) {}

void ComposerEditor::setTextDocument(QQuickTextDocument* document) {
    if (m_quickDocument == document) {
        return;
    }
    m_quickDocument = document;
    setDocument(document ? document->textDocument() : nullptr);
    emit textDocumentChanged();
}

void ComposerEditor::setDocument(QTextDocument* document) {
    if (m_document == document) {
        return;
    }
    if (m_document) {
        disconnect(m_document, nullptr, this, nullptr);
    }
    m_document = document;
    // The pending format belongs to a position in the old document and means nothing in the new
    // one.
    m_pending.reset();
    if (m_document) {
        // contentsChange carries the position and counts that the pending format needs;
        // contentsChanged has no arguments and just refreshes the properties.
        connect(m_document, &QTextDocument::contentsChange, this, &ComposerEditor::onContentsChange);
        connect(m_document, &QTextDocument::contentsChanged, this, [this]() {
            emit textChanged();
            emit formatsChanged();
        });
    }
    emit textChanged();
    emit formatsChanged();
}

void ComposerEditor::setCursorPosition(int position) {
    if (m_cursor == position) {
        return;
    }
    m_cursor = position;
    dropPendingUnlessAt(position);
    emit selectionChanged();
    emit formatsChanged();
}

void ComposerEditor::setSelectionStart(int position) {
    if (m_selectionStart == position) {
        return;
    }
    m_selectionStart = position;
    // Once text is selected, toggles act on it directly, so a format waiting for the caret is
    // dropped.
    if (hasSelection()) {
        m_pending.reset();
    }
    emit selectionChanged();
    emit formatsChanged();
}

void ComposerEditor::setSelectionEnd(int position) {
    if (m_selectionEnd == position) {
        return;
    }
    m_selectionEnd = position;
    if (hasSelection()) {
        m_pending.reset();
    }
    emit selectionChanged();
    emit formatsChanged();
}

// The ends may come in either order: select(5, 2) gives the selection 2 to 5 with the caret at 2.
void ComposerEditor::select(int start, int end) {
    m_selectionStart = std::min(start, end);
    m_selectionEnd = std::max(start, end);
    m_cursor = end;
    if (hasSelection()) {
        m_pending.reset();
    } else {
        dropPendingUnlessAt(end);
    }
    emit selectionChanged();
    emit formatsChanged();
}

void ComposerEditor::dropPendingUnlessAt(int position) {
    if (m_pending && position != m_pendingPosition) {
        m_pending.reset();
    }
}

// QTextCursor::charFormat() reports the character before the caret, or the one after it at the
// start of a non-empty block. The pending format is merged on top, so what it doesn't mention is
// inherited.
QTextCharFormat ComposerEditor::typingFormat() const {
    if (!m_document) {
        return {};
    }
    QTextCursor cursor(m_document);
    // characterCount() includes the final block separator, so the last valid caret position is one
    // less.
    cursor.setPosition(std::clamp(m_cursor, 0, m_document->characterCount() - 1));
    QTextCharFormat format = cursor.charFormat();
    if (m_pending) {
        format.merge(*m_pending);
    }
    return format;
}

bool ComposerEditor::isActive(Format format) const {
    if (!m_document) {
        return false;
    }
    if (!hasSelection()) {
        // A pending value wins over the surrounding text, so the button changes as soon as it is
        // pressed, before anything is typed.
        if (m_pending && pendingHas(*m_pending, format)) {
            return hasFormat(*m_pending, format);
        }
        return hasFormat(typingFormat(), format);
    }
    // Over a range: every selected run must carry it, and there must be at least one run.
    const int start = m_selectionStart;
    const int end = std::min(m_selectionEnd, m_document->characterCount() - 1);
    // A selection holding nothing but paragraph breaks has no fragments; without this flag it
    // would count as carrying every format.
    bool sawRun = false;
    for (QTextBlock block = m_document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int fragmentStart = fragment.position();
            const int fragmentEnd = fragmentStart + fragment.length();
            // Fragments that merely touch the range don't count. With bold at 0 to 2 and plain
            // text at 2 to 4, selecting 1 to 2 is bold, while 1 to 3 is not.
            if (fragmentEnd <= start || fragmentStart >= end) {
                continue;
            }
            sawRun = true;
            if (!hasFormat(fragment.charFormat(), format)) {
                return false;
            }
        }
    }
    return sawRun;
}

bool ComposerEditor::boldActive() const { return isActive(Format::bold); }
bool ComposerEditor::italicActive() const { return isActive(Format::italic); }
bool ComposerEditor::underlineActive() const { return isActive(Format::underline); }

// A mixed selection counts as inactive, so the first toggle sets the format on all of it and the
// second removes it from all of it.
void ComposerEditor::toggle(Format format) {
    if (!m_document) {
        return;
    }
    const bool active = isActive(format);
    if (!hasSelection()) {
        // Toggles at one caret add up: bold followed by italic leaves both pending.
        QTextCharFormat pending = m_pending.value_or(QTextCharFormat());
        pending.merge(formatWith(format, !active));
        m_pending = pending;
        m_pendingPosition = m_cursor;
        emit formatsChanged();
        return;
    }
    QTextCursor cursor(m_document);
    cursor.setPosition(m_selectionStart);
    cursor.setPosition(std::min(m_selectionEnd, m_document->characterCount() - 1), QTextCursor::KeepAnchor);
    m_applying = true;
    cursor.mergeCharFormat(formatWith(format, !active));
    m_applying = false;
    requestSelection(m_selectionStart, m_selectionEnd);
    emit formatsChanged();
}

void ComposerEditor::toggleBold() { toggle(Format::bold); }
void ComposerEditor::toggleItalic() { toggle(Format::italic); }
void ComposerEditor::toggleUnderline() { toggle(Format::underline); }

// Gives freshly typed text the pending format. Deletions and pure format changes, where added does
// not exceed removed, leave it waiting. With the format pending at 5 and one character typed
// there, the range 5 to 6 is formatted.
void ComposerEditor::onContentsChange(int position, int removed, int added) {
    if (m_applying || !m_pending || position != m_pendingPosition || added <= removed) {
        return;
    }
    // The first characters typed at the caret take the pending format; later ones inherit it from them.
    const QTextCharFormat pending = *m_pending;
    // Used up before the merge, which itself raises contentsChange again.
    m_pending.reset();
    QTextCursor cursor(m_document);
    cursor.setPosition(position);
    cursor.setPosition(position + (added - removed), QTextCursor::KeepAnchor);
    m_applying = true;
    cursor.mergeCharFormat(pending);
    m_applying = false;
}

void ComposerEditor::insertText(const QString& text) {
    if (!m_document || text.isEmpty()) {
        return;
    }
    QTextCursor cursor(m_document);
    cursor.setPosition(m_selectionStart);
    cursor.setPosition(std::min(m_selectionEnd, m_document->characterCount() - 1), QTextCursor::KeepAnchor);
    const int start = cursor.selectionStart();
    if (cursor.hasSelection()) {
        // The text replacing a selection types like the selection's first character.
        QTextCursor first(m_document);
        // One past the start, because charFormat() looks at the character before the cursor.
        first.setPosition(start + 1);
        // Paints the whole selection, since the insertion below takes its format from the
        // selection's end.
        cursor.setCharFormat(first.charFormat());
    }
    if (m_pending && start == m_pendingPosition) {
        QTextCharFormat format = cursor.charFormat();
        format.merge(*m_pending);
        m_pending.reset();
        // The format has been merged already; the flag keeps onContentsChange out of this
        // insertion.
        m_applying = true;
        cursor.insertText(text, format);
        m_applying = false;
    } else {
        m_applying = true;
        cursor.insertText(text);
        m_applying = false;
    }
    // The cursor now stands behind the inserted text, so two characters inserted at 3 put the
    // caret at 5.
    const int end = cursor.position();
    requestSelection(end, end);
}

void ComposerEditor::pastePlainText() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return;
    }
    insertText(clipboard->text());
}

// Out-of-range positions are clamped and the ends may be swapped. Unlike insertText, an empty text
// is not ignored here: it deletes the range.
void ComposerEditor::replaceRangePlain(int start, int end, const QString& text) {
    if (!m_document) {
        return;
    }
    const int last = m_document->characterCount() - 1;
    QTextCursor cursor(m_document);
    cursor.setPosition(std::clamp(start, 0, last));
    cursor.setPosition(std::clamp(end, 0, last), QTextCursor::KeepAnchor);
    m_pending.reset();
    m_applying = true;
    // The explicit empty format keeps the text from inheriting bold or a link from its neighbours.
    cursor.insertText(text, QTextCharFormat());
    m_applying = false;
    const int caret = cursor.position();
    requestSelection(caret, caret);
}

ComposerEditor::LinkCheck ComposerEditor::checkLinkAddress(const QString& typed) {
    const QString address = typed.trimmed();
    if (address.isEmpty()) {
        return {std::nullopt, QStringLiteral("Enter a web or email address.")};
    }
    QString candidate = address;
    if (!address.contains(QLatin1Char(':'))) {
        // A bare mail address would otherwise become a web link carrying it as user info.
        const bool looksLikeMail = address.count(QLatin1Char('@')) == 1 && !address.contains(QLatin1Char('/')) &&
                                   !address.startsWith(QLatin1Char('@')) && !address.endsWith(QLatin1Char('@'));
        candidate = (looksLikeMail ? QStringLiteral("mailto:") : QStringLiteral("https://")) + address;
    }
    const QUrl url(candidate, QUrl::StrictMode);
    const QString invalid = QStringLiteral("Enter a valid web or email address.");
    if (!url.isValid() || candidate.contains(QLatin1Char(' '))) {
        return {std::nullopt, invalid};
    }
    const QString scheme = url.scheme().toLower();
    // Only these three schemes pass, so an "ftp:" address gets the same refusal as a malformed
    // one.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
        return {std::nullopt, invalid};
    }
    return {url, QString()};
}

// Works on the saved positions, not the current selection. They are put in order and clamped, as
// the document may have become shorter in the meantime.
QString ComposerEditor::applyLink(const QString& typed, int savedStart, int savedEnd) {
    const LinkCheck check = checkLinkAddress(typed);
    if (!check.url) {
        return check.error;
    }
    if (!m_document) {
        return QString();
    }
    const int last = m_document->characterCount() - 1;
    const int start = std::clamp(std::min(savedStart, savedEnd), 0, last);
    const int end = std::clamp(std::max(savedStart, savedEnd), 0, last);
    QTextCharFormat link;
    link.setAnchor(true);
    // The stored address is percent-encoded, while the visible text of a link inserted at a caret
    // stays as typed.
    link.setAnchorHref(check.url->toString(QUrl::FullyEncoded));
    link.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    QTextCursor cursor(m_document);
    cursor.setPosition(start);
    m_pending.reset();
    m_applying = true;
    if (start == end) {
        // The address as typed becomes the link's text, without the formats around it.
        cursor.insertText(typed.trimmed(), link);
    } else {
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        // Merging adds the link and its underline and keeps bold or italic in the label.
        cursor.mergeCharFormat(link);
    }
    m_applying = false;
    if (start == end) {
        requestSelection(cursor.position(), cursor.position());
    } else {
        requestSelection(start, end);
    }
    emit formatsChanged();
    return QString();
}

// Reads the raw text, where each block break is still a single U+2029. A text with two breaks
// gives 3, even if its last lines are empty.
int ComposerEditor::textLineCount() const {
    if (!m_document) {
        return 1;
    }
    const QString text = m_document->toRawText();
    int count = 1;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            ++count;
        }
    }
    return count;
}

// An empty document still counts its final block separator, hence 1 and not 0.
bool ComposerEditor::isEmpty() const { return !m_document || m_document->characterCount() <= 1; }

QString ComposerEditor::plainText() const { return m_document ? m_document->toPlainText() : QString(); }

// The members are set before the signal goes out, so when the view writes the same values back,
// the setters find nothing changed and return early.
void ComposerEditor::requestSelection(int start, int end) {
    m_selectionStart = start;
    m_selectionEnd = end;
    m_cursor = end;
    emit selectionRequested(start, end);
    emit selectionChanged();
}

} // namespace pallix
