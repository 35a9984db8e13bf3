// The search query language: filter tokens with their UTF-16 ranges, free text, chip labels,
// highlight terms, token removal and the highlighted runs of a hit's text.
#include "home/SearchQuery.h"

#include <QTest>

using namespace pallix;

using Filter = ParsedSearchQuery::Filter;

namespace {

// Builds one expected token. The offsets count UTF-16 units in the query as typed, with end one
// past the last unit, so end minus start is the length of the whole token, kind, colon and quotes
// included.
Filter filter(const char* kind, const QString& value, int start, int end) {
    return Filter{QString::fromLatin1(kind), value, start, end};
}

// Being a QString, it lets the rows join string literals with +, which two plain literals cannot
// do.
const QString quote = QStringLiteral("\"");

} // namespace

// The data tables keep their cells by meta type, so a list type needs one before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(QList<Filter>)
Q_DECLARE_METATYPE(QList<HighlightRange>)

class SearchQueryTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs parse() once for each row here, pairing the two by the _data suffix. Cells must
    // follow the order and types of the columns. An empty list is spelled QList<Filter>{} because
    // there is no element to deduce the type from.
    void parse_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<Filter>>("filters");
        QTest::addColumn<QString>("text");

        // Cutting units 6 to 14 leaves a blank on each side of the gap; the free text keeps just
        // one of them.
        QTest::newRow("token between words")
            << "hello from:dana world" << QList{filter("from", "dana", 6, 15)} << "hello world";
        QTest::newRow("token first") << "from:dana hello" << QList{filter("from", "dana", 0, 9)} << "hello";
        // Kinds match in either case and are reported in lower case.
        QTest::newRow("kind in capitals keeps the value's case")
            << "FROM:Dana" << QList{filter("from", "Dana", 0, 9)} << "";
        QTest::newRow("two tokens") << "from:a in:b"
                                    << QList{filter("from", "a", 0, 6), filter("in", "b", 7, 11)} << "";
        QTest::newRow("room hash dropped") << "in:#general" << QList{filter("in", "general", 0, 11)} << "";
        QTest::newRow("room kind in capitals")
            << "IN:#general" << QList{filter("in", "general", 0, 11)} << "";
        QTest::newRow("only one hash dropped")
            << "in:##general" << QList{filter("in", "#general", 0, 12)} << "";
        QTest::newRow("hash kept for a person") << "from:#x" << QList{filter("from", "#x", 0, 7)} << "";
        // The order matters: while the quotes are still on, the value starts with a quote and its
        // hash would be missed. The range counts both quotes: 3 for the kind and colon plus 11 for
        // the quoted part gives 14.
        QTest::newRow("quoted room: quotes first, then the hash")
            << "in:" + quote + "#dev team" + quote << QList{filter("in", "dev team", 0, 14)} << "";
        QTest::newRow("quoted value then free text") << "from:" + quote + "team lead" + quote + " notes"
                                                     << QList{filter("from", "team lead", 0, 16)} << "notes";
        // A closing quote ends the token even without white space after it, so the range stops at
        // 11 and the rest becomes free text.
        QTest::newRow("text glued to a closing quote")
            << "from:" + quote + "dana" + quote + "notes" << QList{filter("from", "dana", 0, 11)} << "notes";
        // Without a closing quote the value follows the unquoted rule: it stops at the blank and
        // keeps the opening quote as its first character.
        QTest::newRow("unclosed quote is part of the value")
            << "from:" + quote + "dana lee" << QList{filter("from", quote + "dana", 0, 10)} << "lee";
        QTest::newRow("incomplete alone") << "from:" << QList{filter("from", "", 0, 5)} << "";
        // A value must touch the colon. The token ends at 5 and the word after the blank is free
        // text, not its value.
        QTest::newRow("incomplete before a word")
            << "from: dana" << QList{filter("from", "", 0, 5)} << "dana";
        QTest::newRow("empty quotes") << "from:" + quote + quote << QList{filter("from", "", 0, 7)} << "";
        // A lone quote is both the first and the last character of the value, so stripping has to
        // require two characters, not just test both ends.
        QTest::newRow("one quote is never stripped")
            << "from:" + quote << QList{filter("from", quote, 0, 6)} << "";
        QTest::newRow("has file") << "has:file" << QList{filter("has", "file", 0, 8)} << "";
        QTest::newRow("dates") << "before:2024-01-31 after:2023-12-01 report"
                               << QList{filter("before", "2024-01-31", 0, 17),
                                        filter("after", "2023-12-01", 18, 34)}
                               << "report";
        QTest::newRow("no tokens, white space collapsed")
            << "  quick\t\nfox " << QList<Filter>{} << "quick fox";
        // The emoji takes units 0 and 1 and the blank unit 2, so the token starts at 3. Counting
        // characters instead would give 2.
        QTest::newRow("emoji counts two offsets")
            << QString::fromUtf8("\xF0\x9F\x98\x80 from:x") << QList{filter("from", "x", 3, 9)}
            << QString::fromUtf8("\xF0\x9F\x98\x80");
        // A token starts only at the beginning of the query or after white space; a letter or a
        // parenthesis before the kind leaves the whole word as free text.
        QTest::newRow("glued kind is free text") << "xfrom:dana" << QList<Filter>{} << "xfrom:dana";
        QTest::newRow("parenthesis before a kind") << "(from:dana)" << QList<Filter>{} << "(from:dana)";
        QTest::newRow("unquoted value runs to white space")
            << "from:dana,lee" << QList{filter("from", "dana,lee", 0, 13)} << "";
        QTest::newRow("nested kind is the value") << "from:in:x" << QList{filter("from", "in:x", 0, 9)} << "";
        // A no-break space and an ideographic space separate tokens like a blank does.
        QTest::newRow("no-break space before a token") << QString::fromUtf8("hello\xC2\xA0"
                                                                            "from:dana")
                                                       << QList{filter("from", "dana", 6, 15)} << "hello";
        QTest::newRow("ideographic space ends a value") << QString::fromUtf8("from:dana\xE3\x80\x80world")
                                                        << QList{filter("from", "dana", 0, 9)} << "world";
        QTest::newRow("after a line break") << "hi\nin:dev" << QList{filter("in", "dev", 3, 9)} << "hi";
        QTest::newRow("caret is not a line start") << "x\nfrom:a" << QList{filter("from", "a", 2, 8)} << "x";
    }

    void parse() {
        QFETCH(QString, query);
        QFETCH(QList<Filter>, filters);
        QFETCH(QString, text);
        const ParsedSearchQuery parsed = ParsedSearchQuery::parse(query);
        // A failed QCOMPARE leaves the function, so checking the sizes first keeps the loop below
        // within parsed.filters.
        QCOMPARE(parsed.filters.size(), filters.size());
        for (int i = 0; i < filters.size(); ++i) {
            QCOMPARE(parsed.filters[i].kind, filters[i].kind);
            QCOMPARE(parsed.filters[i].value, filters[i].value);
            QCOMPARE(parsed.filters[i].start, filters[i].start);
            QCOMPARE(parsed.filters[i].end, filters[i].end);
        }
        QCOMPARE(parsed.text, text);
    }

    void identitiesLabelsAndCompleteness() {
        // The tokens start at 0, 10, 21 and 29. The start offset in the id is what tells the two
        // equal from:dana tokens apart.
        const ParsedSearchQuery parsed = ParsedSearchQuery::parse("from:dana in:general before: from:dana");
        QCOMPARE(parsed.filters.size(), 4);
        QCOMPARE(parsed.filters[0].id(), QString("from:dana:0"));
        QCOMPARE(parsed.filters[3].id(), QString("from:dana:29"));
        QCOMPARE(parsed.filters[0].label(), QString("from:dana"));
        // The label puts back the hash that parsing takes off a room's value, whether or not the
        // user typed one.
        QCOMPARE(parsed.filters[1].label(), QString("in:#general"));
        QCOMPARE(parsed.filters[2].label(), QString("before:"));
        QVERIFY(parsed.hasIncompleteFilter());
        QVERIFY(!ParsedSearchQuery::parse("hello from:dana").hasIncompleteFilter());
        QVERIFY(ParsedSearchQuery::parse("hello from:").hasIncompleteFilter());
        QVERIFY(!ParsedSearchQuery::parse("hello").hasIncompleteFilter());
    }

    // Terms come out in lower case and in the order of the text, without quotes and without words
    // of a single character.
    void terms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("quotes, case and single letters")
            << quote + "Quick" + quote + " Fox a b2" << QStringList{"quick", "fox", "b2"};
        QTest::newRow("quoted phrase word by word")
            << quote + "dev team" + quote << QStringList{"dev", "team"};
        QTest::newRow("duplicates stay") << "fox FOX" << QStringList{"fox", "fox"};
        // The literal is split after \xA0 because the letters e and f are hex digits and would
        // otherwise be read as part of the escape.
        QTest::newRow("line breaks and no-break spaces split") << QString::fromUtf8("ab\ncd\xC2\xA0"
                                                                                    "ef")
                                                               << QStringList{"ab", "cd", "ef"};
        // Length is counted in code points: a single emoji is two UTF-16 units but still too
        // short, while two in a row make a term.
        QTest::newRow("one emoji is one character")
            << QString::fromUtf8("\xF0\x9F\x98\x80 \xF0\x9F\x98\x80\xF0\x9F\x98\x80")
            << QStringList{QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80")};
        QTest::newRow("only quotes") << quote + quote + " x" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void terms() {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QCOMPARE(highlightTerms(text), terms);
    }

    void removal_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("result");
        QTest::newRow("between words") << "hello from:dana world" << 0 << "hello world";
        QTest::newRow("only token") << "from:dana" << 0 << "";
        // Runs of blanks far from the removed token shrink too, and the ends are trimmed.
        QTest::newRow("collapses the whole query")
            << "from:dana  wide   open  space" << 0 << "wide open space";
        QTest::newRow("quoted token with its quotes")
            << "a from:" + quote + "x y" + quote + " b" << 0 << "a b";
        // The token is cut by its offsets, 9 to 15. Looking for its text instead would hit the
        // first one and leave "x from:a".
        QTest::newRow("second of two equal tokens") << "from:a x from:a" << 1 << "from:a x";
        QTest::newRow("after an emoji")
            << QString::fromUtf8("\xF0\x9F\x98\x80 from:x y") << 0 << QString::fromUtf8("\xF0\x9F\x98\x80 y");
    }

    void removal() {
        QFETCH(QString, query);
        QFETCH(int, index);
        QFETCH(QString, result);
        // The filter is copied because the parse result is a temporary that is gone after this
        // statement. Its offsets fit only the string that was parsed, so the same query goes into
        // the removal.
        const Filter f = ParsedSearchQuery::parse(query).filters.at(index);
        QCOMPARE(removingFilterToken(f.start, f.end, query), result);
    }

    // A highlight range is a start and a length, unlike a filter's start and end. The terms are
    // given in lower case, as highlightTerms returns them.
    void highlights_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QList<HighlightRange>>("ranges");
        QTest::newRow("no terms") << "The Quick brown fox" << QStringList{} << QList<HighlightRange>{};
        // Ranges are grouped by term, in the order of the terms, and not sorted by position: both
        // hits of "quick" at 4 and 21 come before "fox" at 16.
        QTest::newRow("case-insensitive, every occurrence")
            << "The Quick brown fox, QUICK!" << QStringList{"quick", "fox"}
            << QList<HighlightRange>{{4, 5}, {21, 5}, {16, 3}};
        // The search goes on after the end of a match: after units 0 and 1 a single "a" is left,
        // too short for another.
        QTest::newRow("occurrences of one term never overlap")
            << "aaa" << QStringList{"aa"} << QList<HighlightRange>{{0, 2}};
        QTest::newRow("no word boundaries")
            << "more Ready" << QStringList{"re"} << QList<HighlightRange>{{2, 2}, {5, 2}};
        // Each term is searched on its own, so both ranges cover units 2 and 3 and neither is
        // merged or dropped.
        QTest::newRow("different terms may overlap")
            << "forest" << QStringList{"fore", "rest"} << QList<HighlightRange>{{0, 4}, {2, 4}};
        // "İ" lower-cases to two UTF-16 units; the runs after it stay on the right letters.
        QTest::newRow("lower-casing longer than the text")
            << QString::fromUtf8("\xC4\xB0stanbul fox") << QStringList{"fox"}
            << QList<HighlightRange>{{9, 3}};
        QTest::newRow("emoji before a match") << QString::fromUtf8("\xF0\x9F\x98\x80 Fox")
                                              << QStringList{"fox"} << QList<HighlightRange>{{3, 3}};
        QTest::newRow("markup is just text") << "<b>bold</b> & <img src=x>" << QStringList{"<img", "bold"}
                                             << QList<HighlightRange>{{14, 4}, {3, 4}};
    }

    void highlights() {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QFETCH(QList<HighlightRange>, ranges);
        // The lists are compared in order, so returning the same ranges sorted by position would
        // fail the rows with several terms.
        QCOMPARE(highlightRanges(text, terms), ranges);
    }
};

QTEST_GUILESS_MAIN(SearchQueryTest)
#include "tst_searchquery.moc"
