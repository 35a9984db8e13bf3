/*
 * Splits a message into text, code and table blocks, and writes such blocks back as Markdown.
 * Reading goes line by line: a fence is tried first, then a table, and any other line waits in a
 * list that becomes one text block as soon as something else starts, which keeps the blocks in
 * order. The writer follows the reader's rules: it picks a fence the source cannot close and
 * escapes the pipes in cells. A change to how fences or rows are recognized therefore has to be
 * made on both sides.
 */
#include "common/MarkdownBlocks.h"

namespace pallix {

PallixMarkdownBlock PallixMarkdownBlock::text(QString text) {
    PallixMarkdownBlock block;
    block.m_kind = Kind::Text;
    block.m_text = std::move(text);
    return block;
}

PallixMarkdownBlock PallixMarkdownBlock::code(QString language, QString source) {
    PallixMarkdownBlock block;
    block.m_kind = Kind::Code;
    // A fence without a language is stored under the name "code", so a reader of the block cannot
    // tell it from one that was labelled that way.
    block.m_language = language.isEmpty() ? QStringLiteral("code") : std::move(language);
    block.m_text = std::move(source);
    return block;
}

PallixMarkdownBlock PallixMarkdownBlock::table(QList<QStringList> rows) {
    PallixMarkdownBlock block;
    block.m_kind = Kind::Table;
    block.m_rows = std::move(rows);
    return block;
}

// Covers the tab and the Unicode space separators, the no-break space among them, but no line
// breaks, so trimming never removes one.
bool isMarkdownSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimMarkdownSpaces(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isMarkdownSpace(text[start])) {
        ++start;
    }
    while (end > start && isMarkdownSpace(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

bool isMarkdownNewline(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringList splitMarkdownLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isMarkdownNewline(text[i])) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last break is a line even when empty: "a\n" gives "a" and "", and an
    // empty text gives one empty line.
    lines.append(text.mid(start));
    return lines;
}

namespace {

// At least three dashes, with optional colons at either end: ":---:" passes, ":--" does not. The
// colons are only skipped here, and no alignment is kept.
bool isDelimiterCell(const QString& cell) {
    qsizetype start = 0;
    qsizetype end = cell.size();
    while (start < end && cell[start] == u':') {
        ++start;
    }
    while (end > start && cell[end - 1] == u':') {
        --end;
    }
    if (end - start < 3) {
        return false;
    }
    for (qsizetype i = start; i < end; ++i) {
        if (cell[i] != u'-') {
            return false;
        }
    }
    return true;
}

bool isDelimiterRow(const QStringList& cells) {
    for (const QString& cell : cells) {
        if (!isDelimiterCell(cell)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Returns the run of fence characters and the trimmed text behind it, for a line that starts with
// at least three backticks or tildes after any indentation. The run is returned whole because the
// closing line is compared with it.
std::optional<std::pair<QString, QString>> parseFenceLine(const QString& line) {
    const QString trimmed = trimMarkdownSpaces(line);
    if (trimmed.isEmpty() || (trimmed[0] != u'`' && trimmed[0] != u'~')) {
        return std::nullopt;
    }
    const QChar fenceChar = trimmed[0];
    qsizetype run = 1;
    while (run < trimmed.size() && trimmed[run] == fenceChar) {
        ++run;
    }
    if (run < 3) {
        return std::nullopt;
    }
    return std::make_pair(trimmed.left(run), trimMarkdownSpaces(trimmed.mid(run)));
}

std::optional<QStringList> parseTableRow(const QString& line) {
    if (!line.contains(u'|')) {
        return std::nullopt;
    }
    QString row = trimMarkdownSpaces(line);
    if (row.startsWith(u'|')) {
        row.remove(0, 1);
    }
    // A last pipe behind a backslash belongs to the cell's text and must stay. The outer pipes are
    // optional: "| a | b |" and "a | b" give the same two cells.
    if (row.endsWith(u'|') && !(row.size() >= 2 && row[row.size() - 2] == u'\\')) {
        row.chop(1);
    }
    QStringList cells;
    QString current;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (row[i] == u'|' && !(i > 0 && row[i - 1] == u'\\')) {
            cells.append(current);
            current.clear();
        } else {
            current.append(row[i]);
        }
    }
    cells.append(current);
    for (QString& cell : cells) {
        // The escape is undone only after the split, since the backslash is what kept the pipe
        // from dividing the cell: "a \| b | c" gives "a | b" and "c".
        cell = trimMarkdownSpaces(cell.replace(QStringLiteral("\\|"), QStringLiteral("|")));
    }
    return cells;
}

QList<PallixMarkdownBlock> parseMarkdownBlocks(const QString& text) {
    QList<PallixMarkdownBlock> blocks;
    if (text.isEmpty()) {
        return blocks;
    }
    const QStringList lines = splitMarkdownLines(text);
    QStringList pending;
    const auto flushText = [&] {
        if (!pending.isEmpty()) {
            blocks.append(PallixMarkdownBlock::text(pending.join(u'\n')));
            pending.clear();
        }
    };

    qsizetype i = 0;
    while (i < lines.size()) {
        if (const auto fence = parseFenceLine(lines[i])) {
            flushText();
            QStringList source;
            qsizetype j = i + 1;
            for (; j < lines.size(); ++j) {
                // Only a line equal to the opening fence closes it: four backticks do not end a
                // block opened with three. Without such a line the block runs to the end of the
                // text.
                if (trimMarkdownSpaces(lines[j]) == fence->first) {
                    break;
                }
                source.append(lines[j]);
            }
            blocks.append(PallixMarkdownBlock::code(fence->second, source.join(u'\n')));
            i = j + 1; // past the closing line, or past the end
            continue;
        }
        if (i + 1 < lines.size()) {
            const auto header = parseTableRow(lines[i]);
            const auto delimiter = header ? parseTableRow(lines[i + 1]) : std::nullopt;
            // A line with pipes is a header only when the next line is a delimiter row with as
            // many cells; otherwise it stays text.
            if (header && delimiter && delimiter->size() == header->size() && isDelimiterRow(*delimiter)) {
                flushText();
                QList<QStringList> rows{*header};
                qsizetype j = i + 2;
                for (; j < lines.size(); ++j) {
                    if (trimMarkdownSpaces(lines[j]).isEmpty()) {
                        break;
                    }
                    const auto row = parseTableRow(lines[j]);
                    // A row with another number of cells ends the table. The line is not consumed,
                    // so the outer loop reads it again as the start of whatever follows.
                    if (!row || row->size() != header->size()) {
                        break;
                    }
                    rows.append(*row);
                }
                // A table with only a header gets one row of empty cells, so a table read here has
                // at least two rows.
                if (rows.size() == 1) {
                    QStringList empty;
                    for (qsizetype k = 0; k < header->size(); ++k) {
                        empty.append(QString());
                    }
                    rows.append(empty);
                }
                blocks.append(PallixMarkdownBlock::table(rows));
                i = j;
                continue;
            }
        }
        pending.append(lines[i]);
        ++i;
    }
    flushText();
    return blocks;
}

namespace {

// A row has to fit on one line, so line breaks in the cell become spaces. Pipes are escaped in the
// form parseTableRow() undoes.
QString writeCell(QString cell) {
    for (QChar& c : cell) {
        if (isMarkdownNewline(c)) {
            c = u' ';
        }
    }
    return cell.trimmed().replace(QStringLiteral("|"), QStringLiteral("\\|"));
}

QString writeRow(const QStringList& cells) {
    QStringList written;
    for (const QString& cell : cells) {
        written.append(writeCell(cell));
    }
    return QStringLiteral("| ") + written.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

// One backtick more than the longest run that starts a line of the source, and at least three: a
// source with a line of three gets a fence of four. Runs further inside a line do not matter,
// because the reader compares the whole trimmed line.
QString fenceFor(const QString& source) {
    qsizetype longest = 0;
    for (const QString& line : splitMarkdownLines(source)) {
        const QString trimmed = trimMarkdownSpaces(line);
        qsizetype run = 0;
        while (run < trimmed.size() && trimmed[run] == u'`') {
            ++run;
        }
        longest = std::max(longest, run);
    }
    return QString(std::max<qsizetype>(3, longest + 1), u'`');
}

} // namespace

QString markdownCodeBlock(const QString& language, const QString& source) {
    const QString fence = fenceFor(source);
    // A language starting with the fence's own character would lengthen the fence instead; the
    // reader drops the space between them.
    const QString opening = language.startsWith(u'`') ? fence + u' ' + language : fence + language;
    return opening + u'\n' + source + u'\n' + fence;
}

// The formatted text comes first, then the blocks in order. Empty texts and tables without rows
// are left out, so they add no extra blank lines.
QString writeMarkdownBlocks(const QString& formattedText, const QList<PallixMarkdownBlock>& blocks) {
    QStringList parts;
    if (!formattedText.isEmpty()) {
        parts.append(formattedText);
    }
    for (const PallixMarkdownBlock& block : blocks) {
        switch (block.kind()) {
        case PallixMarkdownBlock::Kind::Text:
            if (!block.textValue().isEmpty()) {
                parts.append(block.textValue());
            }
            break;
        case PallixMarkdownBlock::Kind::Code: {
            parts.append(markdownCodeBlock(block.language(), block.source()));
            break;
        }
        case PallixMarkdownBlock::Kind::Table: {
            if (block.rows().isEmpty()) {
                break;
            }
            QStringList lines{writeRow(block.rows().first())};
            QStringList delimiter;
            // The delimiter row takes its width from the first row, as the reader demands equal
            // counts there.
            for (qsizetype k = 0; k < block.rows().first().size(); ++k) {
                delimiter.append(QStringLiteral("---"));
            }
            lines.append(writeRow(delimiter));
            for (qsizetype r = 1; r < block.rows().size(); ++r) {
                lines.append(writeRow(block.rows()[r]));
            }
            parts.append(lines.join(u'\n'));
            break;
        }
        }
    }
    // The blank line also ends a table for the reader; without it, a following text line with
    // pipes could be taken for another row.
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace pallix
