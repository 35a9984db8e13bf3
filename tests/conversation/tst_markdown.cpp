/*
 * Checks message Markdown in two layers: the split of a message into text, code and table blocks,
 * and the inline parsing, channel linking and HTML output inside them. Each slot whose name ends
 * in _data fills a table, and QTest runs the slot without that ending once per row, fetching the
 * columns by name. Parser results pass through the describe overloads, which flatten blocks and
 * runs into short strings that the tables can spell out. Channel names are resolved by one fixed
 * lookup function, so neither a store nor a server takes part, and the slots share no state.
 */
#include "common/InlineMarkdown.h"
#include "common/MarkdownBlocks.h"
#include "conversation/MessageText.h"

#include <QTest>

using namespace pallix;

// addColumn and QFETCH carry the expected blocks through Qt's meta-type system. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(QList<PallixMarkdownBlock>)

namespace {

using Rows = QList<QStringList>;

// One-letter builders keep the tables of expected blocks readable, one block per line.
// NOLINTBEGIN(readability-identifier-naming)
PallixMarkdownBlock T(const QString& text) {
    return PallixMarkdownBlock::text(text);
}
PallixMarkdownBlock C(const QString& language, const QString& source) {
    return PallixMarkdownBlock::code(language, source);
}
PallixMarkdownBlock Tab(const Rows& rows) {
    return PallixMarkdownBlock::table(rows);
}
// NOLINTEND(readability-identifier-naming)

QString describe(const PallixMarkdownBlock& block) {
    // There is no default label, so a compiler that checks enum switches can point out a kind that
    // was added but not handled here.
    switch (block.kind()) {
    case PallixMarkdownBlock::Kind::Text:
        return QStringLiteral("text(%1)").arg(block.textValue());
    case PallixMarkdownBlock::Kind::Code:
        return QStringLiteral("code[%1](%2)").arg(block.language(), block.source());
    case PallixMarkdownBlock::Kind::Table: {
        // Cells are joined by commas and rows by semicolons: {{"a", "b"}, {"1", "2"}} reads
        // table(a,b;1,2). Nothing is escaped, so one cell "a,b" and two cells "a" and "b" look the
        // same here.
        QStringList rows;
        for (const QStringList& row : block.rows()) {
            rows.append(row.join(u','));
        }
        return QStringLiteral("table(%1)").arg(rows.join(u';'));
    }
    }
    return {};
}

// An empty list gives an empty string, while a list holding one empty text block gives text(), so
// the two stay distinguishable.
QString describe(const QList<PallixMarkdownBlock>& blocks) {
    QStringList parts;
    for (const auto& block : blocks) {
        parts.append(describe(block));
    }
    return parts.join(QStringLiteral(" + "));
}

// Plain runs as they are; attributed runs as <text|flags@link>.
QString describe(const RichRuns& runs) {
    // The flags are added in the fixed order e, s, c, x, u, then the link. Expected strings must
    // use that order: emphasis with strong is "es", a strong link is "s@u".
    QString out;
    for (const TextRun& run : runs.runs()) {
        QString flags;
        if (run.intents & InlineEmphasized)
            flags += u'e';
        if (run.intents & InlineStrong)
            flags += u's';
        if (run.intents & InlineCode)
            flags += u'c';
        if (run.intents & InlineStrikethrough)
            flags += u'x';
        if (run.underline)
            flags += u'u';
        // The address goes last because it can hold any character; what follows the @ up to the
        // closing > is the link.
        if (!run.link.isEmpty())
            flags += u'@' + run.link;
        // Two neighbouring plain runs read like one here, and colours, background and monospace
        // are left out. The styling slot looks at those fields directly.
        out += flags.isEmpty() ? run.text : QStringLiteral("<%1|%2>").arg(run.text, flags);
    }
    return out;
}

// Stands in for the room directory: takes the name without its # and returns a room id, or nullopt
// for a name it does not know.
std::optional<QString> knownChannels(const QString& name) {
    // Lower-casing here is what lets "#General" find "r-gen" while the message keeps the spelling
    // that was typed.
    const QString lower = name.toLower();
    if (lower == QLatin1String("general"))
        return QStringLiteral("r-gen");
    if (lower == QLatin1String("a"))
        return QStringLiteral("r-a");
    // The id holds a slash and a space so that the tests can see how an id is written into an
    // address: the slash stays, the space becomes %20.
    if (lower == QLatin1String("design-team"))
        return QStringLiteral("room/7 x");
    // Matches exactly 64 characters. A name of 70 handed over whole would find nothing, so a hit
    // proves that the parser cut it at 64.
    if (lower == QString(64, u'x'))
        return QStringLiteral("r-long");
    return std::nullopt;
}

} // namespace

class TestMarkdown : public QObject {
    Q_OBJECT
private slots:
    void blocks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<PallixMarkdownBlock>>("expected");
        using L = QList<PallixMarkdownBlock>;
        QTest::newRow("empty") << "" << L{};
        QTest::newRow("spaces only") << "   " << L{T("   ")};
        // Carriage return and line feed each end a line, so "a\r\nb" is read as the three lines
        // "a", "" and "b".
        QTest::newRow("crlf yields an empty line") << "a\r\nb" << L{T("a\n\nb")};
        // U+2028 and U+0085 break lines too, and the text comes back joined with plain line feeds.
        QTest::newRow("unicode line separators") << QString("a\u2028b\u0085c") << L{T("a\nb\nc")};
        // Blank lines next to a fence stay with the text. "Hello" and the empty line join to
        // "Hello\n", and the empty line before "Bye" gives "\nBye".
        QTest::newRow("text code text")
            << "Hello\n\n~~~json\n[1, 2]\n~~~\n\nBye" << L{T("Hello\n"), C("json", "[1, 2]"), T("\nBye")};
        // The single blank line between the fences is a text block with one empty line, unlike the
        // next row, where nothing lies between the blocks.
        QTest::newRow("blank line between code blocks")
            << "```a\n1\n```\n\n```b\n2\n```" << L{C("a", "1"), T(""), C("b", "2")};
        QTest::newRow("adjacent code blocks") << "```a\n1\n```\n```b\n2\n```" << L{C("a", "1"), C("b", "2")};
        // A fence without a language gets the language "code". With no closing fence the block
        // runs to the end of the text, here with an empty source.
        QTest::newRow("lone fence") << "```" << L{C("code", "")};
        QTest::newRow("unclosed fence") << "~~~yaml\na\nb" << L{C("yaml", "a\nb")};
        // A closing fence must be at least as long as the opening one, so three tildes inside four
        // are source.
        QTest::newRow("shorter fence inside longer") << "~~~~\n~~~\n~~~~" << L{C("code", "~~~")};
        // It must also use the same character, so backticks cannot close a block opened by tildes.
        QTest::newRow("backticks inside tildes") << "~~~\n```\nx\n~~~" << L{C("code", "```\nx")};
        QTest::newRow("indented closing fence") << "~~~\n  ~~~  " << L{C("code", "")};
        // The second line has text after its tildes, so it is source, and the block then ends with
        // the input.
        QTest::newRow("fence followed by text never closes") << "~~~\n~~~ x" << L{C("code", "~~~ x")};
        // The language is the whole rest of the fence line with its outer spaces removed, not just
        // the first word.
        QTest::newRow("language with spaces") << "~~~ json extra\n{}" << L{C("json extra", "{}")};
        QTest::newRow("two tildes are text") << "~~" << L{T("~~")};
        QTest::newRow("code keeps indentation and trailing spaces")
            << "```py\n  if x:  \n\treturn\n```" << L{C("py", "  if x:  \n\treturn")};
        // A pipe in the opening line does not make it a table header, and the table-like lines
        // inside stay source.
        QTest::newRow("fence line with pipe is a fence")
            << "```a|b\n|x|\n|---|\n```" << L{C("a|b", "|x|\n|---|")};
        // The delimiter line is dropped from the result and its alignment colons leave no trace.
        // Row 0 is the header.
        QTest::newRow("table") << "| a | b |\n|---|:---:|\n| 1 | 2 |" << L{Tab({{"a", "b"}, {"1", "2"}})};
        // A table without body rows gets one row of empty cells, as many as the header has.
        QTest::newRow("header only table") << "| a | b |\n| --- | --- |" << L{Tab({{"a", "b"}, {"", ""}})};
        QTest::newRow("no outer pipes") << "a | b\n---|---" << L{Tab({{"a", "b"}, {"", ""}})};
        QTest::newRow("two dashes are no delimiter") << "| a |\n|--|" << L{T("| a |\n|--|")};
        // Three characters are not enough: ":-:" has one dash, and a delimiter cell needs three.
        QTest::newRow("colons do not count as dashes") << "| a |\n|:-:|" << L{T("| a |\n|:-:|")};
        // Header and delimiter must have the same number of cells. Two against one leaves both
        // lines as text.
        QTest::newRow("cell counts differ") << "| a | b |\n|---|" << L{T("| a | b |\n|---|")};
        // The literal's double backslash is one backslash in the message. The escaped pipe belongs
        // to the cell, so the header has two cells, not three.
        QTest::newRow("escaped pipe in cell")
            << "| a \\| b | c |\n|---|---|" << L{Tab({{"a | b", "c"}, {"", ""}})};
        QTest::newRow("text before table") << "Intro\n| a |\n| --- |" << L{T("Intro"), Tab({{"a"}, {""}})};
        // The row with three cells does not fit the two columns, so it ends the table and starts a
        // text block that also takes the line after it.
        QTest::newRow("wider row ends table") << "|a|b|\n|---|---|\n|1|2|\n|1|2|3|\nafter"
                                              << L{Tab({{"a", "b"}, {"1", "2"}}), T("|1|2|3|\nafter")};
        // The blank line goes to the text after the table. "|2|" has no delimiter line below it
        // and so starts no table of its own.
        QTest::newRow("blank line ends table")
            << "|a|\n|---|\n|1|\n\n|2|" << L{Tab({{"a"}, {"1"}}), T("\n|2|")};
        QTest::newRow("table then fence")
            << "|a|\n|---|\n```\nx\n```" << L{Tab({{"a"}, {""}}), C("code", "x")};
        QTest::newRow("block syntax is text")
            << "# Title\n- item\n> quote" << L{T("# Title\n- item\n> quote")};
        // One line of 20000 characters has to come through whole, neither split nor cut.
        const QString longLine(20000, u'x');
        QTest::newRow("very long line") << longLine << L{T(longLine)};
    }
    void blocks() {
        QFETCH(QString, text);
        QFETCH(QList<PallixMarkdownBlock>, expected);
        // The strings are compared first because their mismatch is readable in the log. The second
        // comparison then works on the blocks themselves and catches what the flattened form
        // hides.
        QCOMPARE(describe(parseMarkdownBlocks(text)), describe(expected));
        QCOMPARE(parseMarkdownBlocks(text), expected);
    }

    void lineReaders() {
        // The result pairs the fence characters with the trimmed language, whose case is kept at
        // this level.
        QCOMPARE(parseFenceLine("  ```Swift  "),
                 std::make_optional(std::make_pair(QString("```"), QString("Swift"))));
        QCOMPARE(parseFenceLine("````` `x`"),
                 std::make_optional(std::make_pair(QString("`````"), QString("`x`"))));
        QCOMPARE(parseFenceLine("``"), std::nullopt);
        QCOMPARE(parseFenceLine("x```"), std::nullopt);
        QCOMPARE(parseTableRow("no pipes"), std::nullopt);
        // A lone pipe is a row with one empty cell, whereas a line without any pipe is no row at
        // all.
        QCOMPARE(parseTableRow("|"), std::make_optional(QStringList{""}));
        // An escaped pipe is enough to make the line a row, but it does not divide it: one cell
        // comes back.
        QCOMPARE(parseTableRow("a \\| b"), std::make_optional(QStringList{"a | b"}));
        // The leading no-break space is trimmed before the outer pipe is taken off. The last pipe
        // is escaped, so it is content of the second cell and not the row's closing pipe.
        QCOMPARE(parseTableRow("\u00a0| x |y\\|"), std::make_optional(QStringList{"x", "y|"}));
    }

    void blockValueSemantics() {
        // An empty language is turned into "code" when the block is made, so both blocks hold the
        // same values.
        QCOMPARE(PallixMarkdownBlock::code("", "x"), PallixMarkdownBlock::code("code", "x"));
        QVERIFY(PallixMarkdownBlock::text("x") != PallixMarkdownBlock::code("code", "x"));
        QVERIFY(PallixMarkdownBlock::table({{"a"}, {"1"}}) != PallixMarkdownBlock::table({{"a"}, {"2"}}));
    }

    void writerRoundTrip() {
        // These values strain the writer: the source holds a fence line of its own, one cell holds
        // a pipe and another a line break.
        const QList<PallixMarkdownBlock> blocks{C("md", "before\n```\nafter"),
                                                Tab({{"a|b", "c"}, {"1", "2\n3"}})};
        const QString written = writeMarkdownBlocks("Hello **there**", blocks);
        const QList<PallixMarkdownBlock> read = parseMarkdownBlocks(written);
        // The writer puts a blank line between parts, which is read back as the extra "\n" and the
        // empty text block. A table row must fit on one line, so "2\n3" returns as "2 3".
        QCOMPARE(describe(read), describe(QList<PallixMarkdownBlock>{T("Hello **there**\n"), blocks[0], T(""),
                                                                     Tab({{"a|b", "c"}, {"1", "2 3"}})}));
    }

    void inlineForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain keeps spaces") << "a  b\n c"
                                            << "a  b\n c";
        QTest::newRow("strong and emphasis") << "**b** *i* _u_ __s__"
                                             << "<b|s> <i|e> <u|e> <s|s>";
        QTest::newRow("nested") << "***both***"
                                << "<both|es>";
        // Runs do not nest. The inner emphasis cuts the strong text into three runs, and the
        // middle one carries both flags.
        QTest::newRow("emphasis inside strong") << "**a *b* c**"
                                                << "<a |s><b|es>< c|s>";
        // Underscores between letters are plain characters, while stars in the same place, in the
        // next row, do mark emphasis.
        QTest::newRow("intraword underscore") << "snake_case_name"
                                              << "snake_case_name";
        QTest::newRow("intraword star") << "a*b*c"
                                        << "a<b|e>c";
        QTest::newRow("unmatched") << "**open"
                                   << "**open";
        QTest::newRow("spaced stars") << "a * b * c"
                                      << "a * b * c";
        // Strikethrough takes exactly two tildes on each side; three leave the text as it was.
        QTest::newRow("strike") << "~~gone~~ ~~~x~~~"
                                << "<gone|x> ~~~x~~~";
        QTest::newRow("code span") << "use `a*b*` now"
                                   << "use <a*b*|c> now";
        // A span opened by two backticks can hold a single one, and the one space inside each end
        // is dropped.
        QTest::newRow("double backtick code") << "`` a`b ``"
                                              << "<a`b|c>";
        QTest::newRow("unclosed backtick") << "`x"
                                           << "`x";
        QTest::newRow("escapes") << "\\*no\\* \\_x\\_ \\\\"
                                 << "*no* _x_ \\";
        // Parentheses are matched in pairs inside the address, so the first closing one belongs to
        // it and the second ends the link.
        QTest::newRow("link") << "[label](https://x.org/a_(b))"
                              << "<label|@https://x.org/a_(b)>";
        // Angle brackets let the address contain a space. The title is read and dropped.
        QTest::newRow("link with title") << "[a](<b c> \"t\")"
                                         << "<a|@b c>";
        QTest::newRow("emphasis in link") << "[**a**](u)"
                                          << "<a|s@u>";
        // The code span is taken first, so the bracket inside it does not end the label.
        QTest::newRow("code in link label") << "[`]`](u)"
                                            << "<]|c@u>";
        QTest::newRow("no link without parens") << "[a] (b)"
                                                << "[a] (b)";
        // A mail address gets "mailto:" in its link but not in the text that is shown.
        QTest::newRow("autolink") << "<https://x.org> <me@x.org>"
                                  << "<https://x.org|@https://x.org> <me@x.org|@mailto:me@x.org>";
        // The full stop ends the sentence and stays outside the link, while the question mark
        // inside the address is kept.
        QTest::newRow("bare web address") << "see https://x.org/p?q=1."
                                          << "see <https://x.org/p?q=1|@https://x.org/p?q=1>.";
        // A hex escape takes in every hex digit after it, so "\x01b" is the single character 0x1B.
        // It ends the address and remains as plain text.
        QTest::newRow("bare address ends at a control character")
            << "https://x.org/a\x01b"
            << "<https://x.org/a|@https://x.org/a>\x01b";
        QTest::newRow("html stays text") << "<b>x</b> <img src=y>"
                                         << "<b>x</b> <img src=y>";
        // Named and numeric entities are decoded, with 65 giving "A"; an unknown name is left as
        // typed.
        QTest::newRow("entities") << "&amp; &#65; &bogus;"
                                  << "& A &bogus;";
    }
    void inlineForms() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(parseInlineMarkdown(text)), expected);
    }

    void underline_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("middle") << "a ++b++ c"
                                << "a <b|u> c";
        QTest::newRow("unpaired") << "++a"
                                  << "++a";
        QTest::newRow("inside word") << "a++b"
                                     << "a++b";
        // A pair with nothing between its markers vanishes, markers included.
        QTest::newRow("empty pair") << "++++"
                                    << "";
        // Markers pair up from the left, so the third one has no partner and stays visible.
        QTest::newRow("pairs left to right") << "++a++ b ++c"
                                             << "<a|u> b ++c";
        // The markers cut the text into pieces that are parsed separately. "**bold " and " bold**"
        // each hold an unmatched pair of stars, so no strong text results.
        QTest::newRow("markers cut strong") << "**bold ++x++ bold**"
                                            << "**bold <x|u> bold**";
        QTest::newRow("markers cut link") << "[++label++](address)"
                                          << "[<label|u>](address)";
        // Here the whole link lies within one piece, so it survives and the underline is added to
        // it.
        QTest::newRow("underlined link") << "++[label](address)++"
                                         << "<label|u@address>";
    }
    void underline() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(parseMessageInline(text)), expected);
    }

    void channelReferences_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slug") << "see #general"
                              << "see <#general|@pallix://channel/r-gen>";
        QTest::newRow("any case") << "#General"
                                  << "<#General|@pallix://channel/r-gen>";
        QTest::newRow("unknown stays plain") << "#nope"
                                             << "#nope";
        QTest::newRow("id is path-encoded") << "#design-team"
                                            << "<#design-team|@pallix://channel/room/7%20x>";
        // A name cannot end in a dash, so "#a" is the reference and the dash follows as plain
        // text.
        QTest::newRow("trailing dash") << "#a-"
                                       << "<#a|@pallix://channel/r-a>-";
        QTest::newRow("leading dash") << "#-a"
                                      << "#-a";
        // The name stops after 64 of the 70 characters; the other six follow as plain text.
        QTest::newRow("64 characters")
            << "#" + QString(70, u'x')
            << "<#" + QString(64, u'x') + "|@pallix://channel/r-long>" + QString(6, u'x');
        QTest::newRow("punctuation before")
            << "(#general) /#general"
            << "(<#general|@pallix://channel/r-gen>) /<#general|@pallix://channel/r-gen>";
        // A letter, an underscore or another # directly before the sign prevents a reference, and
        // the letter need not be ASCII.
        QTest::newRow("boundary before") << "C#general _#general ##general é#general"
                                         << "C#general _#general ##general é#general";
        // U+1D400 takes two UTF-16 units in a QString, so the check before the # has to join them
        // to see a letter. The emoji in the next row is also two units but no letter.
        QTest::newRow("letter outside the BMP before")
            << QString("\U0001D400#general") << QString("\U0001D400#general");
        QTest::newRow("emoji before links")
            << QString("\U0001F600#general") << QString("\U0001F600<#general|@pallix://channel/r-gen>");
        QTest::newRow("inside code span") << "`#general`"
                                          << "<#general|c>";
        // A reference that begins outside the code span runs on into it, so both runs carry the
        // same link.
        QTest::newRow("partly code") << "#gen`eral`"
                                     << "<#gen|@pallix://channel/r-gen><eral|c@pallix://channel/r-gen>";
        // The label keeps the link it was given. The u flag appears because web links are
        // underlined, which channel links are not.
        QTest::newRow("link label keeps its link") << "[#general](https://x.org)"
                                                   << "<#general|u@https://x.org>";
        QTest::newRow("in strong text") << "**#general**"
                                        << "<#general|s@pallix://channel/r-gen>";
    }
    void channelReferences() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(attributedMessageText(text, &knownChannels)), expected);
    }

    void styling() {
        RichRuns runs =
            attributedMessageText("#general [w](https://x.org) [`c`](https://x.org)", &knownChannels);
        const QList<TextRun>& list = runs.runs();
        // The five runs are the channel, a space, "w", a space and "c". A failed comparison leaves
        // the slot, so the indexes below stay in range.
        QCOMPARE(list.size(), 5);
        QCOMPARE(list[0].foreground, TextColorRole::Action);
        QVERIFY(!list[0].underline);
        QCOMPARE(list[2].foreground, TextColorRole::Action);
        QVERIFY(list[2].underline);
        // Code colours win over the link colour and the underline is left off, yet the run still
        // leads to its address.
        QCOMPARE(list[4].foreground, TextColorRole::CodeText);
        QCOMPARE(list[4].background, TextBackgroundRole::CodeBackground);
        QVERIFY(list[4].monospace);
        QVERIFY(!list[4].underline);
        QCOMPARE(list[4].link, QString("https://x.org"));

        RichRuns unsafe = attributedMessageText("[a](javascript:x) [b](../x)", &knownChannels);
        // Labels whose address has a refused scheme, or none at all, must look like plain text,
        // with neither underline nor link colour.
        for (const TextRun& run : unsafe.runs()) {
            QVERIFY(!run.underline);
            QCOMPARE(run.foreground, TextColorRole::None);
        }
    }

    void renderEscapes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("mustContain");
        QTest::addColumn<QStringList>("mustNotContain");
        QTest::newRow("html is escaped")
            << "<script>alert(1)</script> <img src=x onerror=y> a & b"
            << QStringList{"&lt;script&gt;", "&lt;img src=x onerror=y&gt;", "a &amp; b"}
            << QStringList{"<script", "<img"};
        QTest::newRow("javascript link is no anchor")
            << "[click](javascript:alert(1))" << QStringList{"click"} << QStringList{"<a ", "javascript"};
        QTest::newRow("file link is no anchor") << "[f](file:///etc/passwd) <file:///etc>"
                                                << QStringList{"f", "file:///etc"} << QStringList{"<a "};
        QTest::newRow("relative link is no anchor") << "[r](../x)" << QStringList{"r"} << QStringList{"<a "};
        // The quotes become %22, so the address cannot end the attribute and begin another one.
        QTest::newRow("quote in address stays in the attribute")
            << "[q](https://x.org/\"onmouseover=\"x)"
            << QStringList{"href=\"https://x.org/%22onmouseover=%22x\""} << QStringList{"\"onmouseover"};
        QTest::newRow("web link") << "[w](https://x.org)"
                                  << QStringList{"<a href=\"https://x.org\">", "underline"} << QStringList{};
        QTest::newRow("mail link") << "<me@x.org>" << QStringList{"<a href=\"mailto:me@x.org\">"}
                                   << QStringList{};
        QTest::newRow("channel link not underlined")
            << "#general" << QStringList{"<a href=\"pallix://channel/r-gen\">", "text-decoration:none"}
            << QStringList{"underline"};
        // HTML collapses repeated spaces, so one of the two becomes a no-break space, as does the
        // space that opens the second line.
        QTest::newRow("spaces and breaks kept")
            << "a  b\n c" << QStringList{"a &nbsp;b<br/>&nbsp;c"} << QStringList{};
        QTest::newRow("formatting tags")
            << "**b** *i* ~~s~~ ++u++"
            << QStringList{"<b>b</b>", "<i>i</i>", "<s>s</s>", "text-decoration:underline"} << QStringList{};
    }
    void renderEscapes() {
        QFETCH(QString, text);
        QFETCH(QStringList, mustContain);
        QFETCH(QStringList, mustNotContain);
        const QString html = renderMessageHtml(text, &knownChannels);
        for (const QString& part : mustContain) {
            QVERIFY2(html.contains(part), qPrintable(html));
        }
        for (const QString& part : mustNotContain) {
            QVERIFY2(!html.contains(part), qPrintable(html));
        }
    }

    void renderBlocks() {
        const QString text =
            "Intro <b>\n```JSON\n{\"a\": \"<x>\"}\n```\n| h **1** | h2 |\n|---|---|\n| #general | `c` |";
        const QList<RenderedMarkdownBlock> blocks =
            renderMarkdownBlocks(parseMarkdownBlocks(text), &knownChannels);
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(blocks[0].html, QString("Intro &lt;b&gt;"));
        QCOMPARE(blocks[1].language, QString("json"));
        // A code block keeps its source unescaped here; in the single HTML text further down the
        // same characters appear as entities.
        QCOMPARE(blocks[1].source, QString("{\"a\": \"<x>\"}"));
        QCOMPARE(blocks[2].cellsHtml.size(), 2);
        // Cells are indexed by row and then column, with the header as row 0, and inline Markdown
        // works in header cells too.
        QCOMPARE(blocks[2].cellsHtml[0][0], QString("h <b>1</b>"));
        QVERIFY(blocks[2].cellsHtml[1][0].contains("pallix://channel/r-gen"));
        QVERIFY(blocks[2].cellsHtml[1][1].contains("font-family:monospace"));

        const QString html = renderMessageHtml(text, &knownChannels);
        QVERIFY(html.contains("<pre"));
        QVERIFY(html.contains("{&quot;a&quot;: &quot;&lt;x&gt;&quot;}"));
        QVERIFY(html.contains("<th"));
    }

    void linkRoutes_data() {
        QTest::addColumn<QString>("address");
        // The enum travels as an int, which QTest can already store and print without registering
        // the enum.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("roomID");
        using K = MessageLinkRoute::Kind;
        // The encoded slash is decoded as part of the id, while the slash at the end is dropped:
        // "r%2F1/" gives "r/1".
        QTest::newRow("channel") << "pallix://channel/r%2F1/" << int(K::Channel) << "r/1";
        // With no id left after the slashes the link is still the app's own, but it names no
        // channel.
        QTest::newRow("channel without room") << "pallix://channel//" << int(K::App) << "";
        QTest::newRow("open link stays in app")
            << "pallix://open?server=https://x&room=r&message=m" << int(K::App) << "";
        QTest::newRow("https") << "https://x.org/a" << int(K::External) << "";
        QTest::newRow("http") << "HTTP://x.org" << int(K::External) << "";
        QTest::newRow("mailto") << "mailto:a@b.org" << int(K::External) << "";
        QTest::newRow("file") << "file:///etc/passwd" << int(K::Ignore) << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << int(K::Ignore) << "";
        QTest::newRow("relative") << "../x" << int(K::Ignore) << "";
        // A web scheme alone is not enough: an address without a host is ignored.
        QTest::newRow("no host") << "https:///x" << int(K::Ignore) << "";
        QTest::newRow("unparsable port") << "http://192.168http:pa/" << int(K::Ignore) << "";
    }
    void linkRoutes() {
        QFETCH(QString, address);
        QFETCH(int, kind);
        QFETCH(QString, roomID);
        const MessageLinkRoute route = routeMessageLink(QUrl(address));
        QCOMPARE(int(route.kind), kind);
        QCOMPARE(route.roomID, roomID);
    }
};

// Runs the slots on a QCoreApplication, as nothing here needs a window or a display.
QTEST_GUILESS_MAIN(TestMarkdown)
#include "tst_markdown.moc"
