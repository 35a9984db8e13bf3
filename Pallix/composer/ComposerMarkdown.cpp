#include "composer/ComposerMarkdown.h"

#include "common/InlineMarkdown.h"
#include "common/MarkdownBlocks.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace pallix {

namespace {

constexpr unsigned kWrittenIntents = InlineEmphasized | InlineStrong | InlineCode;

// Characters the message reader would take as markup; "+" because "++" pairs are cut before
// anything else is read.
bool needsEscape(QChar c) {
    switch (c.unicode()) {
    case u'\\':
    case u'`':
    case u'*':
    case u'_':
    case u'~':
    case u'[':
    case u']':
    case u'<':
    case u'&':
    case u'|':
    case u'+':
        return true;
    default:
        return false;
    }
}

// The length of the web address the reader would link at i, or 0. The reader cuts "++" pairs
// before it looks for addresses, so one holding "++" would not come back whole.
qsizetype composerBareLinkLength(const QString& s, qsizetype i) {
    const qsizetype length = bareLinkLength(s, i);
    return length > 0 && s.mid(i, length).contains(QLatin1String("++")) ? 0 : length;
}

// How a line is written. The plain form is tried first; where the reader would not read it back as
// drafted, the other forms are tried in turn.
struct Context {
    bool escape = true;
    // A typed address is kept from linking itself ("http\://"), for an address the reader would run
    // on into the markers and text after it.
    bool plainAddresses = false;
    // Emphasis opened right where other emphasis closes is written with the other marker character,
    // so the two do not merge into one ambiguous run ("**a**_b_" rather than "**a***b*").
    bool alternateMarkers = false;
    // Where the marks change, every open marker closes and the wanted ones open again, so that the
    // alternate markers can be used.
    bool reopenAll = false;
};

QString escapeText(const QString& text, bool allowBareLinks, const Context& context) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (allowBareLinks && text[i] == u'h') {
            if (context.plainAddresses) {
                // The scheme's colon escaped: the reader then sees no address here, also where
                // escaping what follows would have made one.
                const qsizetype colon = i + (text.mid(i, 7) == QLatin1String("http://") ? 4 : 5);
                if (text.mid(i, 7) == QLatin1String("http://") ||
                    text.mid(i, 8) == QLatin1String("https://")) {
                    for (; i < colon; ++i) {
                        out += text[i];
                    }
                    out += QStringLiteral("\\:");
                    continue;
                }
            } else if (const qsizetype length = composerBareLinkLength(text, i); length > 0) {
                // A typed address is written as typed: the reader links it, and a backslash inside
                // it would become part of the address.
                out += text.mid(i, length);
                i += length - 1;
                continue;
            }
        }
        if (needsEscape(text[i])) {
            out += u'\\';
        }
        out += text[i];
    }
    return out;
}

// The shortest delimiter no backtick run inside the code has: a span only closes at a run of its
// own length, and a delimiter of three or more at a line start would be read as a code fence.
QString codeSpan(const QString& code) {
    QList<qsizetype> lengths;
    qsizetype run = 0;
    for (qsizetype i = 0; i <= code.size(); ++i) {
        if (i < code.size() && code[i] == u'`') {
            ++run;
        } else if (run > 0) {
            lengths.append(run);
            run = 0;
        }
    }
    qsizetype length = 1;
    while (lengths.contains(length)) {
        ++length;
    }
    const QString fence(length, u'`');
    const bool pad = code.startsWith(u'`') || code.endsWith(u'`');
    return pad ? fence + u' ' + code + u' ' + fence : fence + code + fence;
}

bool isBlank(const QString& text) {
    for (const QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

// Runs of one line that share underline and link: emphasis nests across them, so neighbouring runs
// that differ in one mark keep one marker pair for the mark they share.
QString writeEmphasis(const QList<TextRun>& runs, const Context& context, bool inLink) {
    QString out;
    QStringList stack; // open markers as written, outermost first
    QString pendingSpace;
    const auto wanted = [](unsigned intents) {
        QStringList markers;
        if (intents & InlineEmphasized) {
            markers.append(QStringLiteral("*"));
        }
        if (intents & InlineStrong) {
            markers.append(QStringLiteral("**"));
        }
        return markers;
    };
    // "_" and "__" mean what "*" and "**" mean.
    const auto meaning = [](const QString& marker) {
        return marker.size() == 1 ? QStringLiteral("*") : QStringLiteral("**");
    };
    const auto isOpen = [&](const QString& marker) {
        return std::any_of(stack.cbegin(), stack.cend(),
                           [&](const QString& open) { return meaning(open) == marker; });
    };
    // Where a marker's stretch of runs ends, counted from run k.
    const auto reach = [&](const QString& marker, qsizetype k) {
        while (k < runs.size() && (isBlank(runs[k].text) || wanted(runs[k].intents).contains(marker))) {
            ++k;
        }
        return k;
    };
    for (qsizetype k = 0; k < runs.size(); ++k) {
        const TextRun& run = runs[k];
        if (isBlank(run.text)) {
            pendingSpace += run.text; // marks on spaces alone cannot be written
            continue;
        }
        qsizetype lead = 0;
        while (run.text[lead].isSpace()) {
            ++lead;
        }
        qsizetype tail = run.text.size();
        while (run.text[tail - 1].isSpace()) {
            --tail;
        }
        const QString core = run.text.mid(lead, tail - lead);
        const QStringList want = context.escape ? wanted(run.intents) : QStringList();
        qsizetype keep = 0;
        while (keep < stack.size() && want.contains(meaning(stack[keep]))) {
            ++keep;
        }
        if (context.reopenAll && (keep < stack.size() || want.size() > stack.size())) {
            keep = 0;
        }
        QChar closed;
        while (stack.size() > keep) {
            const QString marker = stack.takeLast();
            closed = marker.front();
            out += marker;
        }
        out += pendingSpace + run.text.left(lead);
        const bool junction = !closed.isNull() && pendingSpace.isEmpty() && lead == 0;
        pendingSpace = run.text.mid(tail);
        // Of the markers opened together, the one wanted longest goes outermost: it then outlasts
        // the others without being closed and opened again.
        QStringList opening;
        for (const QString& marker : want) {
            if (!isOpen(marker)) {
                opening.append(marker);
            }
        }
        std::stable_sort(opening.begin(), opening.end(),
                         [&](const QString& a, const QString& b) { return reach(a, k) > reach(b, k); });
        for (QString written : opening) {
            if (context.alternateMarkers && junction && closed == u'*') {
                written.fill(u'_');
            }
            stack.append(written);
            out += written;
        }
        if ((run.intents & InlineCode) && context.escape) {
            out += codeSpan(core);
        } else {
            out += context.escape ? escapeText(core, !inLink, context) : core;
        }
    }
    while (!stack.isEmpty()) {
        out += stack.takeLast();
    }
    return out + pendingSpace;
}

QString linkDestination(const QString& link) {
    QString out;
    for (const QChar c : link) {
        if (c == u'(' || c == u')' || c == u'\\' || c == u'<' || c == u'>') {
            out += u'\\';
        }
        if (c.isSpace()) {
            out += QStringLiteral("%20");
        } else {
            out += c;
        }
    }
    return out;
}

QString writeLinks(const QList<TextRun>& runs, const Context& context) {
    QString out;
    qsizetype i = 0;
    while (i < runs.size()) {
        qsizetype j = i + 1;
        while (j < runs.size() && runs[j].link == runs[i].link) {
            ++j;
        }
        const QList<TextRun> group = runs.mid(i, j - i);
        // An address that links itself is written bare, as it was typed, so a draft read back and
        // written again stays the same text.
        const bool bare = context.escape && group.size() == 1 && group[0].intents == InlinePlain &&
                          group[0].text == group[0].link &&
                          composerBareLinkLength(group[0].text, 0) == group[0].text.size() &&
                          (out.isEmpty() || !(out.back().isLetterOrNumber() || out.back() == u'/')) &&
                          (j == runs.size() || runs[j].text.isEmpty() || runs[j].text.front().isSpace());
        if (bare) {
            out += group[0].text;
        } else if (runs[i].link.isEmpty() || !context.escape) {
            out += writeEmphasis(group, context, false);
        } else {
            out += u'[' + writeEmphasis(group, context, true) + QStringLiteral("](") +
                   linkDestination(runs[i].link) + u')';
        }
        i = j;
    }
    return out;
}

QString writeLineAs(const QList<TextRun>& runs, const Context& context) {
    QString out;
    qsizetype i = 0;
    while (i < runs.size()) {
        qsizetype j = i + 1;
        while (j < runs.size() && runs[j].underline == runs[i].underline) {
            ++j;
        }
        QString inner = writeLinks(runs.mid(i, j - i), context);
        // Underline is outermost: the reader cuts "++" pairs before it reads links or emphasis, so
        // an escaped "+" just before an underline marker would pair with it; an entity does not.
        if (context.escape && (runs[i].underline || j < runs.size()) &&
            inner.endsWith(QLatin1String("\\+"))) {
            inner.chop(2);
            inner += QStringLiteral("&#43;");
        }
        out += (runs[i].underline && context.escape) ? QStringLiteral("++") + inner + QStringLiteral("++")
                                                     : inner;
        i = j;
    }
    return out;
}

// Whether the reader shows the written line as the runs it was written from: the same characters,
// and on each visible one the same marks. A typed address the reader links by itself is no
// difference.
bool readsBackAs(const QString& written, const QList<TextRun>& runs) {
    struct Mark {
        QChar c;
        unsigned intents;
        bool underline;
        QString link;
        bool selfLink;
    };
    const auto marks = [](const QList<TextRun>& list) {
        QList<Mark> out;
        for (const TextRun& r : list) {
            for (const QChar c : r.text) {
                if (c.isSpace()) {
                    out.append(Mark{c, InlinePlain, false, {}, false});
                } else {
                    out.append(Mark{c, r.intents & kWrittenIntents, r.underline, r.link,
                                    !r.link.isEmpty() && r.link == r.text});
                }
            }
        }
        return out;
    };
    const QList<Mark> expected = marks(runs);
    const QList<Mark> read = marks(parseMessageInline(written).runs());
    if (expected.size() != read.size()) {
        return false;
    }
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Mark& e = expected[i];
        const Mark& r = read[i];
        const bool linkSame = e.link == r.link || (e.link.isEmpty() && r.selfLink);
        if (e.c != r.c || e.intents != r.intents || e.underline != r.underline || !linkSame) {
            return false;
        }
    }
    return true;
}

QString writeLine(const QList<TextRun>& runs, const Context& context) {
    const QString plain = writeLineAs(runs, context);
    if (!context.escape || readsBackAs(plain, runs)) {
        return plain;
    }
    for (const Context& other : {Context{true, false, true, false}, Context{true, true, false, false},
                                 Context{true, true, true, false}, Context{true, false, true, true},
                                 Context{true, true, true, true}}) {
        const QString written = writeLineAs(runs, other);
        if (readsBackAs(written, runs)) {
            return written;
        }
    }
    return plain; // as near as the message format gets
}

} // namespace

QString composerInlineMarkdown(const RichRuns& runs, bool escapeText) {
    const Context context{escapeText, false, false, false};
    QList<QList<TextRun>> lines{{}};
    for (TextRun run : runs.runs()) {
        run.intents &= kWrittenIntents;
        const QStringList pieces = splitMarkdownLines(run.text);
        for (qsizetype k = 0; k < pieces.size(); ++k) {
            if (k > 0) {
                lines.append(QList<TextRun>());
            }
            if (!pieces[k].isEmpty()) {
                TextRun piece = run;
                piece.text = pieces[k];
                if (!lines.last().isEmpty() && lines.last().last().sameAttributes(piece)) {
                    lines.last().last().text += piece.text;
                } else {
                    lines.last().append(piece);
                }
            }
        }
    }
    QStringList out;
    for (const QList<TextRun>& line : lines) {
        out.append(writeLine(line, context));
    }
    return out.join(u'\n');
}

QString codeBlockMarkdown(const ComposerCodeBlock& block) {
    return markdownCodeBlock(block.language, block.source);
}

QString embeddedBlockMarkdown(const ComposerEmbeddedBlock& block) {
    return block.isCode() ? codeBlockMarkdown(block.code()) : block.table().markdown();
}

QString markdownForComposer(const RichRuns& draft, const QList<ComposerEmbeddedBlock>& blocks,
                            bool escapeText) {
    QStringList parts;
    const QString inlineText = composerInlineMarkdown(draft, escapeText).trimmed();
    if (!inlineText.isEmpty()) {
        parts.append(inlineText);
    }
    for (const ComposerEmbeddedBlock& block : blocks) {
        const QString text = embeddedBlockMarkdown(block);
        if (!text.isEmpty()) {
            parts.append(text);
        }
    }
    return parts.join(QStringLiteral("\n\n"));
}

ComposerContent composerContent(const QString& storedDraft) {
    ComposerContent content;
    QStringList texts;
    for (const PallixMarkdownBlock& block : parseMarkdownBlocks(storedDraft)) {
        switch (block.kind()) {
        case PallixMarkdownBlock::Kind::Text: {
            // The reader keeps the blank lines that separate blocks; they are not part of the text.
            QStringList lines = block.textValue().split(u'\n');
            while (!lines.isEmpty() && lines.first().trimmed().isEmpty()) {
                lines.removeFirst();
            }
            while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) {
                lines.removeLast();
            }
            if (!lines.isEmpty()) {
                texts.append(lines.join(u'\n'));
            }
            break;
        }
        case PallixMarkdownBlock::Kind::Code: {
            const QString language = block.language() == QLatin1String("code") ? QString() : block.language();
            content.blocks.append(ComposerCodeBlock{QUuid::createUuid(), language, block.source()});
            break;
        }
        case PallixMarkdownBlock::Kind::Table:
            content.blocks.append(ComposerTable{QUuid::createUuid(), block.rows()});
            break;
        }
    }
    content.draft = composerDraft(texts.join(QStringLiteral("\n\n")));
    return content;
}

RichRuns composerDraft(const QString& markdown) {
    RichRuns out;
    const RichRuns read = parseMessageInline(markdown);
    for (const TextRun& run : read.runs()) {
        TextRun kept;
        kept.text = run.text;
        kept.intents = run.intents & kWrittenIntents;
        kept.underline = run.underline;
        kept.link = run.link;
        out.append(kept);
    }
    return out;
}

qsizetype characterCount(const QString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        return text.size();
    }
    const icu::UnicodeString string(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    breaks->setText(string);
    qsizetype count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

} // namespace pallix
