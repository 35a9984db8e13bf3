#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace pallix {

// One block of a message text: a run of ordinary lines, a fenced code block or a pipe table.
// A plain value: equal when the kind and the payload are equal; blocks have no identity.
class PallixMarkdownBlock {
public:
    enum class Kind { Text, Code, Table };

    static PallixMarkdownBlock text(QString text);
    // An empty language is read as "code".
    static PallixMarkdownBlock code(QString language, QString source);
    // The first row is the header; callers keep every row as wide as the header.
    static PallixMarkdownBlock table(QList<QStringList> rows);

    Kind kind() const { return m_kind; }
    bool isText() const { return m_kind == Kind::Text; }
    bool isCode() const { return m_kind == Kind::Code; }
    bool isTable() const { return m_kind == Kind::Table; }

    // Text blocks: the lines joined with "\n", exactly as typed.
    const QString& textValue() const { return m_text; }
    // Code blocks.
    const QString& language() const { return m_language; }
    const QString& source() const { return m_text; }
    // Tables.
    const QList<QStringList>& rows() const { return m_rows; }

    friend bool operator==(const PallixMarkdownBlock& a, const PallixMarkdownBlock& b) {
        return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_language == b.m_language &&
               a.m_rows == b.m_rows;
    }
    friend bool operator!=(const PallixMarkdownBlock& a, const PallixMarkdownBlock& b) { return !(a == b); }

private:
    Kind m_kind = Kind::Text;
    QString m_text;     // text, or code source
    QString m_language; // code only
    QList<QStringList> m_rows;
};

// Space separators (category Zs) and tab: what "trimmed" means for message lines.
bool isMarkdownSpace(QChar c);
// A line ends at every newline character, not only at "\n"; the composer's writer cuts lines where
// the reader does.
bool isMarkdownNewline(QChar c);
QStringList splitMarkdownLines(const QString& text);
QString trimMarkdownSpaces(const QString& text);
// A fenced code block whose fence no line of the source can close early, and whose language
// reads back as written.
QString markdownCodeBlock(const QString& language, const QString& source);

// (fence, language) of an opening fence line: three or more backticks or tildes.
std::optional<std::pair<QString, QString>> parseFenceLine(const QString& line);
// The cells of a table row line, or nothing when the line holds no "|".
std::optional<QStringList> parseTableRow(const QString& line);
// A message text cut into text, code and table blocks, in order.
QList<PallixMarkdownBlock> parseMarkdownBlocks(const QString& text);

// Writes a formatted text followed by its embedded blocks the way the reader takes them back.
// A code fence is made longer than any backtick run at the start of a source line, so a source
// that itself holds "```" survives the round trip.
QString writeMarkdownBlocks(const QString& formattedText, const QList<PallixMarkdownBlock>& blocks);

} // namespace pallix
