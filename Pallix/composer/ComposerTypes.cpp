/*
 * Renders composer tables as Markdown pipe tables and makes client identifiers. The first row
 * fixes the column count for the separator and the body rows.
 */
#include "composer/ComposerTypes.h"

namespace pallix {

namespace {

// An unescaped pipe would end the cell early, so "a|b" becomes "a\|b".
QString tableCell(QString cell) {
    return cell.replace(u'|', QStringLiteral("\\|")).trimmed();
}

QString tableLine(const QStringList& cells) {
    return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

} // namespace

QString ComposerTable::markdown() const {
    if (cells.isEmpty() || cells.first().isEmpty()) {
        return {};
    }
    const qsizetype columns = cells.first().size();
    QStringList header;
    for (const QString& cell : cells.first()) {
        header.append(tableCell(cell));
    }
    QStringList lines{tableLine(header), tableLine(QStringList(columns, QStringLiteral("---")))};
    for (qsizetype r = 1; r < cells.size(); ++r) {
        lines.append(rowMarkdown(cells[r], columns));
    }
    return lines.join(u'\n');
}

// Under a two-column header the row ["1"] becomes "| 1 |  |"; a third cell would be dropped.
QString ComposerTable::rowMarkdown(const QStringList& row, qsizetype columnCount) {
    QStringList out;
    for (qsizetype c = 0; c < columnCount; ++c) {
        out.append(c < row.size() ? tableCell(row[c]) : QString());
    }
    return tableLine(out);
}

QString newClientIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace pallix
