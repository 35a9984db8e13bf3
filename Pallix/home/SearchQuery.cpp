/*
 * Splits a typed search query into filter tokens and free text, and finds the words to highlight
 * in a message. One regular expression finds the tokens; what lies between them is joined to the
 * free text, from which highlightTerms takes its words and highlightRanges their places. Token
 * offsets refer to the exact string that was parsed, so removingFilterToken needs that same
 * string. The functions keep no state besides the two compiled patterns.
 */
#include "home/SearchQuery.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace pallix {

namespace {

// \s and case folding over all of Unicode, not just ASCII; "^" only at the very start.
const QRegularExpression& tokenPattern() {
    // The quoted form is tried first, so a value in quotes may hold spaces. Without a closing
    // quote the value ends at the next white space: from:"dana sc gives "dana with its quote, and
    // sc stays free text.
    static const QRegularExpression pattern(
        QStringLiteral(R"((^|\s)(from|in|before|after|has):("[^"]*"|\S*))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& whiteSpaceRun() {
    static const QRegularExpression pattern(QStringLiteral(R"(\s+)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QString collapsed(QString text) {
    return text.replace(whiteSpaceRun(), QStringLiteral(" ")).trimmed();
}

// User-perceived characters, so that one emoji or one accented letter counts once.
int characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // At the end toNextBoundary gives -1, so empty text counts 0.
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

QString trimmedQuotes(const QString& piece) {
    qsizetype first = 0;
    qsizetype last = piece.size();
    while (first < last && piece.at(first) == u'"') {
        ++first;
    }
    while (last > first && piece.at(last - 1) == u'"') {
        --last;
    }
    return piece.mid(first, last - first);
}

} // namespace

QString ParsedSearchQuery::Filter::label() const {
    if (kind == QLatin1String("in")) {
        return kind + QStringLiteral(":#") + value;
    }
    return kind + u':' + value;
}

ParsedSearchQuery ParsedSearchQuery::parse(const QString& query) {
    ParsedSearchQuery parsed;
    QRegularExpressionMatchIterator matches = tokenPattern().globalMatch(query);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        Filter filter;
        filter.kind = match.captured(2).toLower();
        QString value = match.captured(3);
        // The length check spares a lone quote, which is both first and last character. An empty
        // pair of quotes leaves an empty value, hence an incomplete filter.
        if (characterCount(value) >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
            value = value.mid(1, value.size() - 2);
        }
        // Runs after the quotes are gone, so in:"#dev" and in:#dev both give dev.
        if (filter.kind == QLatin1String("in") && value.startsWith(u'#')) {
            value.remove(0, 1);
        }
        filter.value = value;
        // The match includes the white space before the token, which is skipped here: in "hi
        // in:#dev" the match starts at 2, the token at 3, and it ends at 10.
        filter.start = int(match.capturedStart(0) + match.capturedLength(1));
        filter.end = int(match.capturedEnd(0));
        parsed.filters.append(filter);
    }
    QString rest;
    int cursor = 0;
    for (const Filter& filter : std::as_const(parsed.filters)) {
        if (filter.start > cursor) {
            rest += query.mid(cursor, filter.start - cursor);
        }
        cursor = filter.end;
    }
    rest += query.mid(cursor);
    parsed.text = collapsed(rest);
    return parsed;
}

bool ParsedSearchQuery::hasIncompleteFilter() const {
    return std::any_of(filters.begin(), filters.end(), [](const Filter& f) { return f.isIncomplete(); });
}

QStringList highlightTerms(const QString& freeText) {
    QStringList terms;
    for (const QString& piece : freeText.split(whiteSpaceRun(), Qt::SkipEmptyParts)) {
        const QString term = trimmedQuotes(piece).toLower();
        if (characterCount(term) >= 2) {
            terms.append(term);
        }
    }
    return terms;
}

QString removingFilterToken(int start, int end, const QString& query) {
    // Clamping keeps offsets from outside within the query, and the end never before the start.
    const int from = std::clamp(start, 0, int(query.size()));
    const int to = std::clamp(end, from, int(query.size()));
    // The added space keeps the words on both sides apart; collapsed removes any surplus.
    return collapsed(query.left(from) + u' ' + query.mid(to));
}

QList<HighlightRange> highlightRanges(const QString& text, const QStringList& terms) {
    QList<HighlightRange> ranges;
    for (const QString& term : terms) {
        if (term.isEmpty()) {
            continue;
        }
        qsizetype position = 0;
        while (position < text.size()) {
            const qsizetype found = text.indexOf(term, position, Qt::CaseInsensitive);
            if (found < 0) {
                break;
            }
            ranges.append({int(found), int(term.size())});
            // Going on behind the match keeps runs of one term apart: "ana" in "Banana" gives only
            // start 1, length 3. Runs of different terms may overlap, and the list is ordered by
            // term, not by position.
            position = found + term.size();
        }
    }
    return ranges;
}

} // namespace pallix
