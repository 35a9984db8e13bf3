// The search query language: filter tokens, free text, highlight terms and ranges, token removal.

#include "FuzzSupport.h"

#include "home/SearchQuery.h"

using namespace pallix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString query = fuzz::text(data, size);
    const ParsedSearchQuery parsed = ParsedSearchQuery::parse(query);
    int previousEnd = 0;
    for (const ParsedSearchQuery::Filter& filter : parsed.filters) {
        fuzz::check(filter.start >= previousEnd && filter.start < filter.end && filter.end <= query.size(),
                    "a filter token outside the query or overlapping another", query);
        previousEnd = filter.end;
        filter.label();
        const QString rest = removingFilterToken(filter.start, filter.end, query);
        fuzz::check(rest.size() < query.size(), "removing a token did not shorten the query", query);
    }
    parsed.hasIncompleteFilter();
    fuzz::check(parsed.text == parsed.text.simplified(), "free text not collapsed", parsed.text);

    const QStringList terms = highlightTerms(parsed.text);
    for (const QString& term : terms) {
        fuzz::check(!term.isEmpty(), "an empty highlight term");
    }
    // The ranges are looked for in the query itself, as in a hit's text.
    for (const HighlightRange& range : highlightRanges(query, terms)) {
        fuzz::check(range.start >= 0 && range.length > 0 && range.start + range.length <= query.size(),
                    "a highlight range outside the text", query);
    }
    // Out-of-range token bounds must not break removal.
    removingFilterToken(-3, int(query.size()) + 5, query);
    removingFilterToken(int(query.size()), 0, query);
    return 0;
}
