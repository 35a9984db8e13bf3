#pragma once

#include "common/InlineMarkdown.h"

#include <QString>
#include <QTextCharFormat>
#include <QTextFormat>

class QTextCursor;
class QTextDocument;

namespace pallix::composertext {

// How the composer's editor document carries its formats. Every piece of code that reads or writes
// the editor's QTextDocument goes through these helpers so the Markdown writer sees what the
// toolbar and the draft restore wrote:
//   bold        = font weight QFont::Bold (any weight >= DemiBold reads as bold)
//   italic      = fontItalic
//   underline   = fontUnderline (single line)
//   link        = anchor href (isAnchor set as well)
//   inline code = CodeProperty set to true, plus the monospaced family
// The point size is not set per run: the editor's own font gives it.
inline constexpr int CodeProperty = QTextFormat::UserProperty + 0x70;

// The complete character format of a run with these attributes (weight, italic and family always
// set explicitly, so a run never inherits bold or code from its neighbour).
QTextCharFormat charFormat(unsigned intents, bool underline, const QString& link);
// Only the font part (weight, italic, family) for the given intents.
void applyFont(QTextCharFormat& format, unsigned intents);

unsigned intentsOf(const QTextCharFormat& format); // InlineEmphasized | InlineStrong | InlineCode
bool underlineOf(const QTextCharFormat& format);
QString linkOf(const QTextCharFormat& format);
// The run with the format's attributes and the given text.
TextRun runOf(const QString& text, const QTextCharFormat& format);

// The document's text with its runs, in order; paragraph breaks (and line separators) as "\n",
// object replacement characters dropped. from/to are document positions; to < 0 means the end.
RichRuns readRuns(const QTextDocument& document, int from = 0, int to = -1);
// The plain characters of the document, line breaks as "\n".
QString plainText(const QTextDocument& document);

// Inserts formatted text at the cursor (replacing its selection), in one edit block.
void insertRuns(QTextCursor& cursor, const RichRuns& runs);
// Replaces the whole document with the runs.
void setRuns(QTextDocument& document, const RichRuns& runs);
// Sets the composer font on every run from its own intents (the rule the toolbar uses too).
void applyComposerFonts(QTextDocument& document);

} // namespace pallix::composertext
