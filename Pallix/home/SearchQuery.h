#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pallix {

// A search query split into filter tokens ("from:dana", "in:#dev", "before:2024-01-31",
// "after:...", "has:file") and the free text around them. The Space interprets the filters; the
// client parses only to draw chips, hold back incomplete queries and highlight words.
struct ParsedSearchQuery {
    struct Filter {
        QString kind;  // lower-case: "from", "in", "before", "after" or "has"
        QString value; // as typed, less enclosing quotes and, for "in", one leading "#"
        int start = 0; // UTF-16 offset of the token's first character
        int end = 0;   // UTF-16 offset just past the token

        QString id() const { return kind + u':' + value + u':' + QString::number(start); }
        // The chip's text: the "#" of a room shows again.
        QString label() const;
        bool isIncomplete() const { return value.isEmpty(); }
        friend bool operator==(const Filter&, const Filter&) = default;
    };

    QList<Filter> filters;
    QString text; // free text, white space collapsed and trimmed

    static ParsedSearchQuery parse(const QString& query);
    bool hasIncompleteFilter() const;
};

// The lower-case words of a free text to highlight: quotes trimmed, single letters left out.
QStringList highlightTerms(const QString& freeText);

// The query without the token between start and end, white space collapsed and trimmed.
QString removingFilterToken(int start, int end, const QString& query);

// One highlighted run of a text, in UTF-16 units of the text as shown.
struct HighlightRange {
    int start = 0;
    int length = 0;
    friend bool operator==(const HighlightRange&, const HighlightRange&) = default;
};

// Every occurrence of each term, matched case-insensitively and ignoring word boundaries; the
// occurrences of one term never overlap each other. Offsets point into the original text, so a
// character whose lower case is longer or shorter never shifts the runs after it.
QList<HighlightRange> highlightRanges(const QString& text, const QStringList& terms);

} // namespace pallix
