// The composer's Markdown round trip. The input describes a draft: pieces separated by \x01, each a
// byte of marks (bold, italic, code, underline, one of three links) and its text. Written as a
// message and read by the timeline, the draft comes back with the same text and the same visible
// marks; read back as a stored draft, it writes the same message again. Any text read as a stored
// draft is stable after one round.

#include "FuzzSupport.h"

#include "composer/ComposerMarkdown.h"
#include "conversation/InlineMarkdown.h"
#include "conversation/MarkdownBlocks.h"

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
            out.append(c.isSpace() ? Mark{c} : Mark{c, r.intents, r.underline, r.link});
        }
    }
    return out;
}

// The timeline links a bare address by itself: where the draft has no link, a link whose address
// is written out in the text is not a difference.
bool sameMarks(const QList<Mark>& expected, const QList<Mark>& read, const QString& plain) {
    if (expected.size() != read.size()) {
        return false;
    }
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Mark& e = expected[i];
        const Mark& r = read[i];
        const bool linkOk = e.link == r.link || (e.link.isEmpty() && plain.contains(r.link));
        if (e.c != r.c || e.intents != r.intents || e.underline != r.underline || !linkOk) {
            return false;
        }
    }
    return true;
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);

    // Any text as a stored draft: one round settles it.
    {
        const ComposerContent first = composerContent(QString::fromUtf8(bytes));
        const QString written = markdownForComposer(first.draft, first.blocks);
        const ComposerContent second = composerContent(written);
        fuzz::check(markdownForComposer(second.draft, second.blocks) == written,
                    "a stored draft does not settle", written);
        characterCount(written);
    }

    // A draft the composer holds: written, then read by the timeline.
    const RichRuns draft = draftFrom(bytes);
    const QString plain = draft.plainText();
    if (plain.isEmpty() || plain.trimmed() != plain) {
        return 0; // the writer trims the draft; only trimmed drafts compare directly
    }
    const QString message = markdownForComposer(draft, {});
    const RichRuns read = timelineRuns(message);
    fuzz::check(sameMarks(visibleMarks(draft), visibleMarks(read), plain),
                "the timeline reads a written draft differently",
                message + QStringLiteral("\nexpected ") + describe(draft) + QStringLiteral("\nread     ") +
                    describe(read));
    const ComposerContent content = composerContent(message);
    fuzz::check(markdownForComposer(content.draft, content.blocks) == message,
                "a written draft read back writes another message", message);
    return 0;
}
