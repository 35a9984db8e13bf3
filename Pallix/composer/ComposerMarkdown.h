#pragma once

#include "common/InlineMarkdown.h"
#include "composer/ComposerTypes.h"

#include <QList>
#include <QString>

namespace pallix {

// The inline part of a message written from the editor's runs. Underline ("++") is outermost, then
// links, then italic and bold, then inline code. Characters the reader would take as markup are
// escaped, markers never sit inside the spaces at a run's edge, and markers close at each line end,
// so the timeline reads back the same text with the same marks.
// escapeText false writes the characters as typed (a slash command's arguments reach the Space raw).
QString composerInlineMarkdown(const RichRuns& runs, bool escapeText = true);

// The fenced code block (fence longer than any backtick run at a line start of the source).
QString codeBlockMarkdown(const ComposerCodeBlock& block);
QString embeddedBlockMarkdown(const ComposerEmbeddedBlock& block);

// The whole message: the trimmed inline text, then every non-empty block, joined by blank lines.
QString markdownForComposer(const RichRuns& draft, const QList<ComposerEmbeddedBlock>& blocks,
                            bool escapeText = true);

struct ComposerContent {
    RichRuns draft;
    QList<ComposerEmbeddedBlock> blocks;
};

// A stored draft read back: all text first (text blocks joined by blank lines), then the blocks,
// each with a new id; a fence's default language "code" becomes "".
ComposerContent composerContent(const QString& storedDraft);
// Inline text to runs (underline pairs, emphasis, code, links); strikethrough is dropped.
RichRuns composerDraft(const QString& markdown);

// The length of a text in user-perceived characters (extended grapheme clusters).
qsizetype characterCount(const QString& text);

} // namespace pallix
