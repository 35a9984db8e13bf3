/*
 * Lays one character format over the parts of a text document that fall inside a list of ranges.
 * The setters store a changed value and have the whole document highlighted again; Qt then calls
 * highlightBlock for each text block, which reads the stored ranges and colours afresh.
 */
#include "HitHighlighter.h"

#include <QTextDocument>

namespace pallix {

HitHighlighter::HitHighlighter(QObject* parent)
    : QSyntaxHighlighter(parent) {}

void HitHighlighter::setTextDocument(QQuickTextDocument* document) {
    if (document == m_textDocument) {
        return;
    }
    m_textDocument = document;
    // Null detaches the highlighter from its former document, and Qt clears the formats it laid
    // there.
    setDocument(document ? document->textDocument() : nullptr);
    emit textDocumentChanged();
}

void HitHighlighter::setRanges(const QVariantList& ranges) {
    if (ranges == m_ranges) {
        return;
    }
    m_ranges = ranges;
    rehighlight();
    emit rangesChanged();
}

void HitHighlighter::setBackground(const QColor& color) {
    if (color != m_background) {
        m_background = color;
        rehighlight();
        emit styleChanged();
    }
}

void HitHighlighter::setForeground(const QColor& color) {
    if (color != m_foreground) {
        m_foreground = color;
        rehighlight();
        emit styleChanged();
    }
}

void HitHighlighter::highlightBlock(const QString& text) {
    const int blockStart = currentBlock().position();
    const int blockEnd = blockStart + int(text.size());
    QTextCharFormat format;
    format.setBackground(m_background);
    // An unset foreground is an invalid colour, so the text keeps its own.
    if (m_foreground.isValid()) {
        format.setForeground(m_foreground);
    }
    for (const QVariant& value : std::as_const(m_ranges)) {
        const QVariantMap range = value.toMap();
        const int start = range.value(QStringLiteral("start")).toInt();
        const int end = start + range.value(QStringLiteral("length")).toInt();
        // Ranges count from the document's start, setFormat from the block's. For a block at 10
        // with 5 characters, start 8 and length 4 clip to 10..12, giving setFormat(0, 2). Empty
        // ranges and those outside the block fail the test below.
        const int from = std::max(start, blockStart);
        const int to = std::min(end, blockEnd);
        if (from < to) {
            setFormat(from - blockStart, to - from, format);
        }
    }
}

} // namespace pallix
