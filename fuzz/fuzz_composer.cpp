// The composer's Markdown round trip. The input describes a draft: pieces separated by \x01, each a
// byte of marks (bold, italic, code, underline, one of three links) and its text. Written as a
// message and read by the timeline, the draft comes back with the same text and the same visible
// marks, also after a round as a stored draft. Any text read as a stored
// draft is stable after one round.

#include "FuzzSupport.h"

#include "common/InlineMarkdown.h"
#include "common/MarkdownBlocks.h"
#include "composer/ComposerMarkdown.h"

using namespace pallix;

namespace {

// One character with its marks. Marks on white space are invisible (and the writer moves them off
// the edges and line ends), so white space carries none.
struct Mark {
    QChar c;
    unsigned intents = InlinePlain;
    bool underline = false;
    QString link;
};

QList<Mark> visibleMarks(const RichRuns& value) {
    QList<Mark> out;
    for (const TextRun& r : value.runs()) {
        for (const QChar c : r.text) {
            const char16_t u = c.unicode();
            // Every newline character ends a line of a message on its own, and lines join with "\n".
            if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) {
                out.append(Mark{QChar(u'\n'), InlinePlain, false, {}});
            } else {
                out.append(c.isSpace() ? Mark{c, InlinePlain, false, {}}
                                       : Mark{c, r.intents, r.underline, r.link});
            }
        }
    }
    return out;
}

// The timeline links a bare address by itself: where the draft has no link, a link whose address
// is written out in the text is not a difference.
// Where the marks first differ, or nothing when they agree.
std::optional<QString> markDifference(const QList<Mark>& expected, const QList<Mark>& read,
                                      const QString& plain) {
    for (qsizetype i = 0; i < std::min(expected.size(), read.size()); ++i) {
        const Mark& e = expected[i];
        const Mark& r = read[i];
        const bool linkOk = e.link == r.link || (e.link.isEmpty() && plain.contains(r.link));
        if (e.c != r.c || e.intents != r.intents || e.underline != r.underline || !linkOk) {
            return QStringLiteral("at %1: expected U+%2 i%3 u%4 %5, read U+%6 i%7 u%8 %9")
                .arg(i)
                .arg(e.c.unicode(), 4, 16, QChar(u'0'))
                .arg(e.intents)
                .arg(e.underline)
                .arg(e.link)
                .arg(r.c.unicode(), 4, 16, QChar(u'0'))
                .arg(r.intents)
                .arg(r.underline)
                .arg(r.link);
        }
    }
    if (expected.size() != read.size()) {
        return QStringLiteral("lengths %1 and %2").arg(expected.size()).arg(read.size());
    }
    return std::nullopt;
}

// What the timeline shows for the text blocks of a message.
RichRuns timelineRuns(const QString& message) {
    RichRuns out;
    for (const PallixMarkdownBlock& block : parseMarkdownBlocks(message)) {
        if (block.isText()) {
            if (!out.isEmpty()) {
                TextRun gap;
                gap.text = QStringLiteral("\n\n");
                out.append(gap);
            }
            out.append(parseMessageInline(block.textValue()));
        }
    }
    return out;
}

QString describe(const RichRuns& value) {
    QStringList parts;
    for (const TextRun& r : value.runs()) {
        parts << QStringLiteral("[%1|i%2|u%3|%4]").arg(r.text).arg(r.intents).arg(r.underline).arg(r.link);
    }
    return parts.join(u' ');
}

RichRuns draftFrom(const QByteArray& bytes) {
    static const QString links[] = {QString(), QStringLiteral("https://example.org/a"),
                                    QStringLiteral("mailto:ann@example.org"),
                                    QStringLiteral("https://example.org/docs?a=1&b=(2)")};
    RichRuns draft;
    for (const QByteArray& piece : bytes.split('\x01')) {
        if (piece.isEmpty()) {
            continue;
        }
        const auto marks = quint8(piece[0]);
        TextRun run;
        run.text = QString::fromUtf8(piece.mid(1));
        if (marks & 1) {
            run.intents |= InlineStrong;
        }
        if (marks & 2) {
            run.intents |= InlineEmphasized;
        }
        if (marks & 4) {
            run.intents |= InlineCode;
        }
        run.underline = marks & 8;
        run.link = links[(marks >> 4) & 3];
        draft.append(run);
    }
    return draft;
}

// Emphasis markers only close or open against punctuation when white space or punctuation is on
// their other side ("*`a`*b" is not emphasis). Such drafts cannot be written in the dialect and
// are left out of the comparison.
// Code spans cannot escape "+", and the reader cuts "++" pairs before it reads code: inline code
// holding "++" is left out too (a known limit of the dialect).
bool hasUnwritableEdge(const RichRuns& draft) {
    const QList<TextRun>& runs = draft.runs();
    for (const TextRun& run : runs) {
        if ((run.intents & InlineCode) && run.text.contains(QLatin1String("++"))) {
            return true;
        }
    }
    for (qsizetype i = 0; i + 1 < runs.size(); ++i) {
        const TextRun& left = runs[i];
        const TextRun& right = runs[i + 1];
        if (left.text.isEmpty() || right.text.isEmpty() || left.intents == right.intents) {
            continue;
        }
        const QChar a = left.text.back();
        const QChar b = right.text.front();
        if (a.isSpace() || b.isSpace()) {
            continue;
        }
        const bool aPunct = (left.intents & InlineCode) || a.isPunct() || a.isSymbol();
        const bool bPunct = (right.intents & InlineCode) || b.isPunct() || b.isSymbol();
        if (aPunct != bPunct) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);

    // Any text as a stored draft: one round settles it.
    {
        const ComposerContent first = composerContent(QString::fromUtf8(bytes));
        const QString written = markdownForComposer(first.draft, first.blocks);
        const ComposerContent second = composerContent(written);
        const QString rewritten = markdownForComposer(second.draft, second.blocks);
        fuzz::check(rewritten == written, "a stored draft does not settle",
                    written + QStringLiteral("\nagain:\n") + rewritten);
        characterCount(written);
    }

    // A draft the composer holds: written, then read by the timeline.
    const RichRuns draft = draftFrom(bytes);
    const QString plain = draft.plainText();
    if (plain.isEmpty() || plain.trimmed() != plain || hasUnwritableEdge(draft)) {
        return 0; // the writer trims the draft; only trimmed drafts compare directly
    }
    const QString message = markdownForComposer(draft, {});
    // Code holding runs of one and two backticks needs a delimiter of three, which at a line start
    // the reader takes for a code fence: no writing of such a line exists in the dialect.
    for (const QString& line : splitMarkdownLines(message)) {
        if (trimMarkdownSpaces(line).startsWith(QLatin1String("```"))) {
            return 0;
        }
    }
    const RichRuns read = timelineRuns(message);
    if (const auto difference = markDifference(visibleMarks(draft), visibleMarks(read), plain)) {
        fuzz::fail("the timeline reads a written draft differently",
                   *difference + u'\n' + message + QStringLiteral("\nexpected ") + describe(draft) +
                       QStringLiteral("\nread     ") + describe(read));
    }
    // Read back as a stored draft: the same marks, and written again the timeline still reads the
    // same. (The text itself may change once: a typed address inside other marks comes back as a
    // link and is then written as one.)
    const ComposerContent content = composerContent(message);
    if (const auto difference = markDifference(visibleMarks(draft), visibleMarks(content.draft), plain)) {
        fuzz::fail("a written draft reads back as another draft",
                   *difference + u'\n' + message + QStringLiteral("\nexpected ") + describe(draft) +
                       QStringLiteral("\nread     ") + describe(content.draft));
    }
    const QString again = markdownForComposer(content.draft, content.blocks);
    if (const auto difference =
            markDifference(visibleMarks(draft), visibleMarks(timelineRuns(again)), plain)) {
        fuzz::fail("a draft written a second time reads differently",
                   *difference + u'\n' + message + QStringLiteral("\nagain:\n") + again);
    }
    return 0;
}
