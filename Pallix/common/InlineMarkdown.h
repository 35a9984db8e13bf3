#pragma once

#include <QList>
#include <QString>

namespace pallix {

// Inline presentation of a run, as a set.
enum InlineIntent : unsigned {
    InlinePlain = 0,
    InlineEmphasized = 1u << 0,
    InlineStrong = 1u << 1,
    InlineCode = 1u << 2,
    InlineStrikethrough = 1u << 3,
};

// Colours the display picks from its palette; runs name them, never carry values.
enum class TextColorRole { None, Action, CodeText };
enum class TextBackgroundRole { None, CodeBackground };

// One stretch of message text with its attributes.
struct TextRun {
    QString text;
    unsigned intents = InlinePlain;
    QString link;           // the address as written, empty for none
    bool underline = false; // "++" segments and styled links
    // Set by styling (after reading): colours, and the monospaced code font.
    TextColorRole foreground = TextColorRole::None;
    TextBackgroundRole background = TextBackgroundRole::None;
    bool monospace = false;

    bool sameAttributes(const TextRun& other) const {
        return intents == other.intents && link == other.link && underline == other.underline &&
               foreground == other.foreground && background == other.background &&
               monospace == other.monospace;
    }
    friend bool operator==(const TextRun& a, const TextRun& b) {
        return a.text == b.text && a.sameAttributes(b);
    }
};

// A string with attribute runs; adjacent runs with equal attributes are merged.
class RichRuns {
public:
    void append(const TextRun& run);
    void append(const RichRuns& other);
    const QList<TextRun>& runs() const { return m_runs; }
    QList<TextRun>& runs() { return m_runs; }
    QString plainText() const;
    bool isEmpty() const { return m_runs.isEmpty(); }
    void normalize();

private:
    QList<TextRun> m_runs;
};

// Inline Markdown (code spans, emphasis with * and _, strong, ~~strikethrough~~, links, autolinks,
// backslash escapes) with every space and line break kept as typed. Never fails.
RichRuns parseInlineMarkdown(const QString& text);
// The length of the bare web address the reader links at `i` of `s`, or 0.
qsizetype bareLinkLength(const QString& s, qsizetype i);
// The inline dialect of one text block or table cell: "++underline++" segments, each piece read
// with parseInlineMarkdown.
RichRuns parseMessageInline(const QString& text);

} // namespace pallix
