/*
 * Converts between the editor's QTextDocument and the RichRuns form of a message. Writing goes
 * from setRuns through insertRuns to charFormat and applyFont; reading goes from readRuns through
 * runOf to intentsOf, underlineOf and linkOf. The two directions mirror each other, so a change in
 * how an attribute is stored has to be made on both sides. Paragraphs are text blocks in the
 * document and "\n" characters in the runs.
 */
#include "composer/ComposerText.h"

#include <QFont>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace pallix::composertext {

namespace {

// The list is built on the first call and then reused. The system's fixed font comes first, with
// the generic "monospace" as fallback, added only if it isn't that font already.
QStringList monospaceFamilies() {
    static const QStringList families = [] {
        QStringList list{QFontDatabase::systemFont(QFontDatabase::FixedFont).family()};
        if (!list.contains(QStringLiteral("monospace"))) {
            list.append(QStringLiteral("monospace"));
        }
        return list;
    }();
    return families;
}

// Qt keeps breaks inside a document as U+2029 and U+2028 rather than "\n". Dropped object
// characters can make the result shorter than the input, so offsets into the input don't carry
// over.
QString normalizedText(QString text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            out.append(u'\n');
        } else if (c != QChar::ObjectReplacementCharacter) {
            out.append(c);
        }
    }
    return out;
}

} // namespace

// Changes a format in place and leaves underline and link as they were, so it can also refresh a
// format taken from existing text.
void applyFont(QTextCharFormat& format, unsigned intents) {
    format.setFontWeight((intents & InlineStrong) ? QFont::Bold : QFont::Normal);
    format.setFontItalic((intents & InlineEmphasized) != 0);
    if (intents & InlineCode) {
        format.setProperty(CodeProperty, true);
        format.setFontFamilies(monospaceFamilies());
        format.setFontFixedPitch(true);
    } else {
        // Clearing, rather than setting other values, lets the run fall back to the document's own
        // font.
        format.clearProperty(CodeProperty);
        format.clearProperty(QTextFormat::FontFamilies);
        format.clearProperty(QTextFormat::FontFixedPitch);
    }
}

QTextCharFormat charFormat(unsigned intents, bool underline, const QString& link) {
    QTextCharFormat format;
    applyFont(format, intents);
    format.setFontUnderline(underline);
    if (!link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(link);
    }
    return format;
}

unsigned intentsOf(const QTextCharFormat& format) {
    unsigned intents = InlinePlain;
    // Weight 600 (DemiBold) already counts as strong; applyFont then writes it back as Bold.
    if (format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= QFont::DemiBold) {
        intents |= InlineStrong;
    }
    if (format.fontItalic()) {
        intents |= InlineEmphasized;
    }
    // The property alone decides: a monospaced family without it isn't read as code.
    if (format.boolProperty(CodeProperty)) {
        intents |= InlineCode;
    }
    return intents;
}

bool underlineOf(const QTextCharFormat& format) {
    return format.fontUnderline();
}

QString linkOf(const QTextCharFormat& format) {
    return format.isAnchor() ? format.anchorHref() : QString();
}

TextRun runOf(const QString& text, const QTextCharFormat& format) {
    TextRun run;
    run.text = text;
    run.intents = intentsOf(format);
    run.underline = underlineOf(format);
    run.link = linkOf(format);
    return run;
}

// Works on half-open document positions. With the blocks "ab" and "cd", the separator sits at 2,
// the second block starts at 3 and characterCount() is 6, so the default end is 5. Reading from 1
// to 4 gives "b", "\n", "c".
RichRuns readRuns(const QTextDocument& document, int from, int to) {
    RichRuns runs;
    if (to < 0) {
        to = document.characterCount() - 1; // without the document's final paragraph separator
    }
    bool first = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int blockStart = block.position();
        const int blockEnd = blockStart + block.length() - 1; // position of the block's separator
        if (!first && blockStart - 1 >= from && blockStart - 1 < to) {
            // The separator before this block belongs to the previous block's last format; it carries
            // no formatting of its own in the message.
            TextRun newline;
            newline.text = QStringLiteral("\n");
            runs.append(newline);
        }
        first = false;
        if (blockStart > to) {
            break;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            // A fragment may reach past either end of the range, so it is clipped to the part
            // inside; an empty part adds no run.
            const int start = qMax(fragment.position(), from);
            const int end = qMin(fragment.position() + fragment.length(), qMin(to, blockEnd));
            if (start >= end) {
                continue;
            }
            // Cut first, normalize second: dropping object characters beforehand would shift the
            // offsets, which count document positions.
            const QString text = fragment.text().mid(start - fragment.position(), end - start);
            runs.append(runOf(normalizedText(text), fragment.charFormat()));
        }
    }
    return runs;
}

QString plainText(const QTextDocument& document) {
    return normalizedText(document.toRawText());
}

// A run "a\n\nb" splits into "a", "" and "b": two new blocks and two insertions. The cursor ends
// up behind the inserted text.
void insertRuns(QTextCursor& cursor, const RichRuns& runs) {
    cursor.beginEditBlock();
    if (cursor.hasSelection()) {
        cursor.removeSelectedText();
    }
    for (const TextRun& run : runs.runs()) {
        const QTextCharFormat format = charFormat(run.intents, run.underline, run.link);
        const QStringList lines = run.text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                // A fresh block format keeps the new paragraph from taking over the indent or
                // alignment of the one before.
                cursor.insertBlock(QTextBlockFormat(), format);
            }
            if (!lines[i].isEmpty()) {
                cursor.insertText(lines[i], format);
            }
        }
    }
    cursor.endEditBlock();
}

// Edit blocks nest, so clearing and the insertion inside insertRuns undo as one step.
void setRuns(QTextDocument& document, const RichRuns& runs) {
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // An emptied document still has one block with a character format of its own. Resetting both
    // formats keeps old styling from reaching text typed later, also when there are no runs to
    // insert.
    cursor.setCharFormat(QTextCharFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    insertRuns(cursor, runs);
    cursor.endEditBlock();
}

void applyComposerFonts(QTextDocument& document) {
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            applyFont(format, intentsOf(format));
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // This replaces the fragment's whole format, which is why it started as a copy:
            // underline and link survive.
            cursor.setCharFormat(format);
        }
    }
    cursor.endEditBlock();
}

} // namespace pallix::composertext
