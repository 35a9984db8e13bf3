// The composer's Markdown writer and draft reader, checked through the timeline's own reader.
#include "common/MarkdownBlocks.h"
#include "composer/ComposerMarkdown.h"
#include "composer/ComposerText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace pallix;

// Test data columns hold their values as QVariant, which needs the type to be known to the
// meta-type system. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(pallix::RichRuns)

namespace {

TextRun run(const QString& text, unsigned intents = InlinePlain, bool underline = false,
            const QString& link = {}) {
    TextRun r;
    r.text = text;
    r.intents = intents;
    r.underline = underline;
    r.link = link;
    return r;
}

RichRuns runs(std::initializer_list<TextRun> list) {
    RichRuns out;
    for (const TextRun& r : list) {
        out.append(r);
    }
    return out;
}

// Turning the runs into text lets a failed comparison print both sides with every mark. The
// brackets show where one run ends and the next begins.
QString describe(const RichRuns& value) {
    QStringList parts;
    for (const TextRun& r : value.runs()) {
        parts << QStringLiteral("[%1|i%2|u%3|%4]").arg(r.text).arg(r.intents).arg(r.underline).arg(r.link);
    }
    return parts.join(u' ');
}

// Marks on white space alone are invisible and may move to a neighbour: compare visible marks only.
RichRuns visibleMarks(const RichRuns& value) {
    // Both sides are cut into single UTF-16 units in the same way, so it makes no difference how a
    // run was split before. White space loses its bold, italic and code marks but keeps its
    // underline and link, which can be seen on a space.
    RichRuns out;
    for (const TextRun& r : value.runs()) {
        for (const QChar c : r.text) {
            TextRun piece = r;
            piece.text = QString(c);
            if (c.isSpace()) {
                piece.intents = InlinePlain;
            }
            out.append(piece);
        }
    }
    return out;
}

// What the timeline shows for a message text that is one text block.
RichRuns timelineRuns(const QString& message) {
    // Code and table blocks are left out, so a draft of plain text that was misread as a fence or
    // a table would come back with text missing and fail the comparison.
    RichRuns out;
    const auto blocks = parseMarkdownBlocks(message);
    for (const PallixMarkdownBlock& block : blocks) {
        if (block.isText()) {
            if (!out.isEmpty()) {
                out.append(run(QStringLiteral("\n\n"))); // the gap the timeline draws between text blocks
            }
            out.append(parseMessageInline(block.textValue()));
        }
    }
    return out;
}

} // namespace

// The writer is tested in two ways. Some tests fix the exact Markdown, others require that reading
// it gives the same marks again, since several spellings can mean the same thing.
class TestComposerMarkdown : public QObject {
    Q_OBJECT

private slots:
    void writesTheMarkersOfTheDialect_data() {
        QTest::addColumn<RichRuns>("draft");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << runs({run("hello")}) << "hello";
        QTest::newRow("bold") << runs({run("ab", InlineStrong)}) << "**ab**";
        QTest::newRow("italic") << runs({run("ab", InlineEmphasized)}) << "*ab*";
        QTest::newRow("code") << runs({run("x = 1", InlineCode)}) << "`x = 1`";
        // The code marker is the innermost one, because markers inside a code span would be shown
        // as literal characters.
        QTest::newRow("code and bold") << runs({run("x", InlineCode | InlineStrong)}) << "**`x`**";
        QTest::newRow("bold italic code")
            << runs({run("x", InlineCode | InlineStrong | InlineEmphasized)}) << "***`x`***";
        QTest::newRow("underline") << runs({run("word", InlinePlain, true)}) << "++word++";
        QTest::newRow("link") << runs({run("site", InlinePlain, false, "https://example.org/a")})
                              << "[site](https://example.org/a)";
        QTest::newRow("underlined link is still a link")
            << runs({run("site", InlinePlain, true, "https://example.org")})
            << "++[site](https://example.org)++";
        // A marker next to a space on its inner side does not open or close emphasis. The spaces
        // of " bold " are therefore moved out, which leaves two before the "**".
        QTest::newRow("spaces stay outside markers")
            << runs({run("say "), run(" bold ", InlineStrong), run("now")}) << "say  **bold** now";
        // Bold stays open over both runs and italic opens inside it. Closing and reopening bold at
        // the border would put several asterisks together.
        QTest::newRow("shared bold across an italic part")
            << runs({run("a ", InlineStrong), run("b", InlineStrong | InlineEmphasized)}) << "**a *b***";
        // Only characters that could start markup get a backslash. The "&" of a typed "&amp;"
        // needs one too, or the reader would turn it into a bare "&".
        QTest::newRow("typed markup is escaped")
            << runs({run("2*3*4 [x] C++ a|b `q` ~s~ <t> &amp;")})
            << "2\\*3\\*4 \\[x\\] C\\+\\+ a\\|b \\`q\\` \\~s\\~ \\<t> \\&amp;";
        // The underscore and the asterisk belong to the address, and a backslash before them would
        // become part of what the reader links to.
        QTest::newRow("typed address stays as typed")
            << runs({run("see https://example.org/a_b*c now")}) << "see https://example.org/a_b*c now";
        QTest::newRow("markers close at line ends")
            << runs({run("one\ntwo", InlineStrong)}) << "**one**\n**two**";
        // A line separator and a carriage return are both written as a plain line feed, with the
        // marker closed before it and opened again after it.
        QTest::newRow("markers close at every line break the timeline sees")
            << runs({run(QString::fromUtf16(u"one\u2028two\rthree"), InlineStrong)})
            << "**one**\n**two**\n**three**";
        QTest::newRow("code spans end at a line separator")
            << runs({run(QString::fromUtf16(u"a\u2028b"), InlineCode)}) << "`a`\n`b`";
        QTest::newRow("code holding backticks") << runs({run("a`b", InlineCode)}) << "``a`b``";
        // Without the inner spaces the leading backtick would join the delimiter and make it
        // longer. The reader strips one space from each side again.
        QTest::newRow("code starting with a backtick") << runs({run("`a", InlineCode)}) << "`` `a ``";
        // A delimiter of three backticks would start a line like a code fence.
        QTest::newRow("code holding a double backtick") << runs({run("``x``", InlineCode)}) << "` ``x`` `";
        // A code span closes at the first run of backticks as long as its opener. Runs of one and
        // two are taken by the content, so three is the shortest that works.
        QTest::newRow("code holding runs of one and two")
            << runs({run("a`b``c", InlineCode)}) << "```a`b``c```";
        // "**A***B**C***" reads as A bold, B and C italic and a stray "**".
        QTest::newRow("emphasis opened where other emphasis closes")
            << runs({run("A", InlineStrong), run("B", InlineEmphasized),
                     run("C", InlineStrong | InlineEmphasized)})
            << "**A**_B**C**_";
        // Bold covers "r" and the comma, italic covers "r" alone. Bold is therefore the outer
        // marker, and the italic can close first without crossing it.
        QTest::newRow("the marker that lasts longer opens first")
            << runs({run("r", InlineStrong | InlineEmphasized), run(",", InlineStrong), run("X")})
            << "***r*,**X";
        // "*r**,***" would close the italic at the "**".
        QTest::newRow("bold opened after a word before punctuation")
            << runs({run("r", InlineEmphasized), run(",", InlineStrong | InlineEmphasized)}) << "*r*___,___";
        // A plus next to "++" would make a run of three, with no telling which two are the marker.
        // It is written as the entity for "+" instead, both before a closing and before an opening
        // marker.
        QTest::newRow("plus before an underline marker")
            << runs({run("C+", InlinePlain, true), run(" and C+"), run("x", InlinePlain, true)})
            << "++C&#43;++ and C&#43;++x++";
        // Written "http://\`", the reader would find the address "http://\" in it.
        QTest::newRow("escaping would make an address") << runs({run("http://`")}) << "http\\://\\`";
        // Bare, the address would run on through "**s".
        QTest::newRow("typed address followed by a word")
            << runs({run("see https://example.org/x", InlineStrong), run("s")})
            << "**see https\\://example.org/x**s";
    }

    void writesTheMarkersOfTheDialect() {
        QFETCH(RichRuns, draft);
        QFETCH(QString, expected);
        QCOMPARE(composerInlineMarkdown(draft), expected);
    }

    // Whatever the composer writes, the timeline reads back as the same text with the same marks.
    void timelineReadsBackWhatWasWritten_data() {
        // The rows hold no expected Markdown, as the draft itself is the expectation. They favour
        // places where markers meet each other, a letter or an address.
        QTest::addColumn<RichRuns>("draft");
        QTest::newRow("mixed marks") << runs({run("Hello "), run("big", InlineStrong), run(" and "),
                                              run("slanted", InlineEmphasized), run(" "),
                                              run("code()", InlineCode), run("!")});
        QTest::newRow("bold then bold italic")
            << runs({run("a ", InlineStrong), run("b", InlineStrong | InlineEmphasized), run(" c")});
        QTest::newRow("italic then bold") << runs({run("it", InlineEmphasized), run("bo", InlineStrong)});
        QTest::newRow("bold italic then italic")
            << runs({run("x", InlineStrong | InlineEmphasized), run("y", InlineEmphasized)});
        QTest::newRow("inside a word") << runs({run("un"), run("believ", InlineStrong), run("able")});
        QTest::newRow("underline") << runs({run("under", InlinePlain, true), run(" over")});
        // The closing bracket in the address could end the link too early, and the "&" could begin
        // an entity. Both have to come back unchanged.
        QTest::newRow("link made by the prompt")
            << runs({run("read "), run("the docs", InlinePlain, true, "https://example.org/docs?a=1&b=(2)"),
                     run(" today")});
        QTest::newRow("bold link") << runs({run("go", InlineStrong, false, "https://example.org")});
        QTest::newRow("mail link") << runs({run("mail me", InlinePlain, false, "mailto:ann@example.org")});
        QTest::newRow("typed punctuation")
            << runs({run("C++ or C++, 2*3*4, a_b_c, [x](y), `tick`, ~~no~~, <b>, &amp; | pipe \\ slash")});
        // These lines were typed as text, so they must not turn into a code block or a table when
        // the message is read.
        QTest::newRow("typed fence and table lines")
            << runs({run("```\ncode?\n```\n| a | b |\n| --- | --- |")});
        QTest::newRow("several lines")
            << runs({run("first "), run("bold\nstill bold", InlineStrong), run("\n\nafter a blank line")});
        QTest::newRow("code with backticks and plus") << runs({run("a `b` c+d", InlineCode)});
        // The first character after the line feed belongs to the code span, where a delimiter of
        // three or more backticks would be taken for a fence.
        QTest::newRow("code with a double backtick starting a line")
            << runs({run("first\n"), run("``x`` y", InlineCode), run(" after")});
        QTest::newRow("address that links itself") << runs(
            {run("see "), run("https://example.org/a_b", InlinePlain, false, "https://example.org/a_b"),
             run(" now")});
        // A skin tone and joined emoji are several code points each. A marker placed inside such a
        // sequence, or a lost joiner, would show up here.
        QTest::newRow("emoji and marks")
            << runs({run("👍🏽 ok ", InlineStrong), run("👨‍👩‍👧", InlineEmphasized)});
        QTest::newRow("bold, italic and both in one word") << runs(
            {run("A", InlineStrong), run("B", InlineEmphasized), run("C", InlineStrong | InlineEmphasized)});
        QTest::newRow("underlined text ending in plus")
            << runs({run("a "), run("C++", InlinePlain, true), run(" b+"), run("+", InlinePlain, true)});
        QTest::newRow("the same as code")
            << runs({run("A", InlineStrong | InlineCode), run("B", InlineEmphasized | InlineCode),
                     run("C", InlineStrong | InlineEmphasized | InlineCode)});
        QTest::newRow("bold address before a word")
            << runs({run("see https://example.org/x", InlineStrong | InlineEmphasized), run("y")});
        QTest::newRow("address before a link")
            << runs({run("a http://127.0.0.1/x", InlineStrong),
                     run("y", InlinePlain, false, "mailto:ann@example.org")});
    }

    // One message is read by both readers: by the timeline, and as a stored draft being opened
    // again.
    void timelineReadsBackWhatWasWritten() {
        QFETCH(RichRuns, draft);
        const QString message = markdownForComposer(draft, {});
        const RichRuns expected = visibleMarks(draft);
        QCOMPARE(describe(visibleMarks(timelineRuns(message))), describe(expected));
        // A stored draft comes back the same way, and is written again as the same message.
        const ComposerContent content = composerContent(message);
        QCOMPARE(describe(visibleMarks(content.draft)), describe(expected));
        // Writing the draft that was read must give the identical message. Otherwise a draft would
        // change a little each time it was opened and saved.
        QCOMPARE(markdownForComposer(content.draft, content.blocks), message);
    }

    // The message is the trimmed text, then the blocks in the order given, with a blank line
    // between parts. The same string is then read by the timeline and as a draft.
    void codeBlocksAndTablesFollowTheText() {
        // The source holds a line of three backticks, so its fence needs four. With three, that
        // line would close the block and "more" would fall outside it.
        const ComposerCodeBlock code{QUuid::createUuid(), QString(), QStringLiteral("let x = 1\n```\nmore")};
        const ComposerCodeBlock empty{QUuid::createUuid(), QString(), QString()};
        // The header sets the width to two columns. "extra" is cut off, the row with "only" is
        // filled up with an empty cell, and the cell of two spaces is written as empty.
        const ComposerTable table{QUuid::createUuid(), {{"Name", "a|b"}, {"  ", "x", "extra"}, {"only"}}};
        // A table without rows writes nothing and leaves no extra blank lines between its
        // neighbours.
        const ComposerTable nothing{QUuid::createUuid(), {}};
        const QString message =
            markdownForComposer(runs({run("  \n intro \n")}), {code, nothing, table, empty});
        QCOMPARE(message,
                 QStringLiteral("intro\n\n````\nlet x = 1\n```\nmore\n````\n\n"
                                "| Name | a\\|b |\n| --- | --- |\n|  | x |\n| only |  |\n\n```\n\n```"));

        QList<PallixMarkdownBlock> blocks;
        for (const PallixMarkdownBlock& block : parseMarkdownBlocks(message)) {
            if (!block.isText() || !block.textValue().trimmed().isEmpty()) { // blank separator lines
                blocks.append(block);
            }
        }
        // Five parts went in, the text and four blocks, and four come out, because the table
        // without rows left no trace.
        QCOMPARE(blocks.size(), 4);
        QCOMPARE(blocks[0].textValue().trimmed(), QStringLiteral("intro"));
        QCOMPARE(blocks[1].source(), code.source); // a fence inside the code survives
        QCOMPARE(blocks[2].rows(), (QList<QStringList>{{"Name", "a|b"}, {"", "x"}, {"only", ""}}));
        QCOMPARE(blocks[3].source(), QString());

        // Read back as a draft: text first, then the blocks with new ids; "code" becomes "".
        const ComposerContent content = composerContent(message);
        QCOMPARE(content.draft.plainText(), QStringLiteral("intro"));
        QCOMPARE(content.blocks.size(), 3);
        QVERIFY(content.blocks[0].isCode());
        QCOMPARE(content.blocks[0].code().language, QString());
        QCOMPARE(content.blocks[0].code().source, code.source);
        // Markdown has no place for the id, so reading makes a new one. Code that holds on to an
        // old id will not find the block after a draft is reloaded.
        QVERIFY(content.blocks[0].id() != code.id);
        QVERIFY(content.blocks[1].isTable());
        QCOMPARE(content.blocks[1].table().cells,
                 (QList<QStringList>{{"Name", "a|b"}, {"", "x"}, {"only", ""}}));
    }

    // The fence must outgrow backticks at the start of any line the timeline sees, also after a
    // carriage return or a line separator.
    void codeFenceOutgrowsEveryLineStart() {
        // In both sources the backticks follow a break that is not a line feed. A writer that
        // split on "\n" alone would miss them and choose a fence of three.
        for (const QString& source :
             {QString::fromUtf16(u"a\r```\rb"), QString::fromUtf16(u"a\u2028```\u2028b")}) {
            const QString message =
                codeBlockMarkdown(ComposerCodeBlock{QUuid::createUuid(), QString(), source});
            QVERIFY2(message.startsWith(QLatin1String("````\n")), qPrintable(message));
            const QList<PallixMarkdownBlock> blocks = parseMarkdownBlocks(message);
            QCOMPARE(blocks.size(), 1);
            QVERIFY(blocks[0].isCode());
            // Both kinds of break come back as line feeds, so the source is the same in meaning
            // but not character for character.
            QCOMPARE(blocks[0].source(), QStringLiteral("a\n```\nb"));
        }
    }

    void tableMarkdownRules() {
        // No rows, or a header without columns, gives an empty string and not a stray separator
        // line.
        QCOMPARE((ComposerTable{{}, {}}).markdown(), QString());
        QCOMPARE((ComposerTable{{}, {{}}}).markdown(), QString());
        QCOMPARE((ComposerTable{{}, {{"h1", "h2"}}}).markdown(),
                 QStringLiteral("| h1 | h2 |\n| --- | --- |"));
        // The second argument is the width. Longer rows are cut to it, shorter ones filled with
        // empty cells, and each cell is trimmed.
        QCOMPARE(ComposerTable::rowMarkdown({"a", "b", "c"}, 2), QStringLiteral("| a | b |"));
        QCOMPARE(ComposerTable::rowMarkdown({" a "}, 3), QStringLiteral("| a |  |  |"));

        // A header-only table comes back with one empty body row, and is written with it from then on.
        const ComposerContent content = composerContent(QStringLiteral("| h1 | h2 |\n| --- | --- |"));
        QCOMPARE(content.blocks.size(), 1);
        // Reading adds the body row, so this one case is not written back as it was read. From the
        // next round on it no longer changes.
        QCOMPARE(content.blocks[0].table().cells, (QList<QStringList>{{"h1", "h2"}, {"", ""}}));
        QCOMPARE(content.blocks[0].table().markdown(), QStringLiteral("| h1 | h2 |\n| --- | --- |\n|  |  |"));
    }

    // The language after the fence belongs to the block and is kept apart from its source. A fence
    // without one gives an empty language and is written without one again.
    void storedDraftsWithLanguagesAndUnderline() {
        const ComposerContent content =
            composerContent(QStringLiteral("a ++word++ b\n\n```swift\nlet a = 1\n```\n\n```\nplain\n```"));
        QCOMPARE(describe(content.draft),
                 describe(runs({run("a "), run("word", InlinePlain, true), run(" b")})));
        QCOMPARE(content.blocks[0].code().language, QStringLiteral("swift"));
        QCOMPARE(content.blocks[1].code().language, QString());
        QCOMPARE(markdownForComposer(content.draft, content.blocks),
                 QStringLiteral("a ++word++ b\n\n```swift\nlet a = 1\n```\n\n```\nplain\n```"));
        // An unpaired marker stays as text; strikethrough is not a composer mark.
        QCOMPARE(describe(composerDraft(QStringLiteral("1 ++ 2 ~~gone~~"))),
                 describe(runs({run("1 ++ 2 gone")})));
    }

    void emptyComposerWritesNothing() {
        QCOMPARE(markdownForComposer({}, {}), QString());
        // White space alone counts as empty, since the text is trimmed before it is written.
        QCOMPARE(markdownForComposer(runs({run(" \n\t ")}), {}), QString());
        QCOMPARE(composerContent(QString()).draft.isEmpty(), true);
        QVERIFY(composerContent(QString()).blocks.isEmpty());
    }

    // The count is what a reader would see as characters, not UTF-16 units. The family is four
    // emoji held together by three joiners and counts as 1; "e" and "a" with three combining marks
    // are five units and count as 2.
    void charactersAreGraphemeClusters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("ascii") << "abc" << 3;
        QTest::newRow("emoji outside the BMP") << "👍👍" << 2;
        QTest::newRow("skin tone") << "👍🏽" << 1;
        QTest::newRow("family ZWJ sequence") << "👨‍👩‍👧‍👦" << 1;
        QTest::newRow("flag") << "🇫🇷" << 1;
        QTest::newRow("combining marks") << "e\u0301a\u0308\u0323" << 2;
        QTest::newRow("heart with selector") << "\u2764\uFE0F" << 1;
        QTest::newRow("CR LF is one") << "a\r\nb" << 3;
    }

    void charactersAreGraphemeClusters() {
        QFETCH(QString, text);
        QFETCH(int, count);
        // QCOMPARE needs both sides to have the same type, hence the conversion of the int column.
        QCOMPARE(characterCount(text), qsizetype(count));
    }

    // The editor document carries the marks the writer reads, and the reader's runs go back into it.
    void documentConventionRoundTrips() {
        QTextDocument document;
        const RichRuns draft =
            runs({run("plain "), run("bold", InlineStrong), run(" "), run("it", InlineEmphasized),
                  run("\nnext line "), run("code", InlineCode | InlineStrong), run(" "),
                  run("link", InlinePlain, true, "https://example.org"), run(" "),
                  run("under", InlinePlain, true)});
        composertext::setRuns(document, draft);
        // The line feed in the draft becomes a border between two text blocks. It still counts as
        // one character in positions and reads back as "\n".
        QCOMPARE(document.blockCount(), 2);
        QCOMPARE(composertext::plainText(document), draft.plainText());
        QCOMPARE(describe(composertext::readRuns(document)), describe(draft));
        // "plain " takes positions 0 to 5, so 6 to 10 is exactly the bold word and no part of its
        // neighbours.
        QCOMPARE(describe(composertext::readRuns(document, 6, 10)),
                 describe(runs({run("bold", InlineStrong)})));

        // Code is the user property plus a monospaced family; bold is the weight.
        QTextCursor cursor(&document);
        // "next line " is ten characters long, and a cursor reports the format of the character
        // before it. Position 11 therefore gives the format of the "c" in "code".
        cursor.setPosition(document.findBlockByNumber(1).position() + 11);
        const QTextCharFormat code = cursor.charFormat();
        QVERIFY(code.boolProperty(composertext::CodeProperty));
        QVERIFY(code.fontFixedPitch());
        QCOMPARE(code.fontWeight(), int(QFont::Bold));

        // A text typed in with the editor's own default format reads as plain.
        QTextDocument typed;
        QTextCursor(&typed).insertText(QStringLiteral("just typed"));
        QCOMPARE(describe(composertext::readRuns(typed)), describe(runs({run("just typed")})));

        // The fonts follow the intents, also for runs whose font was changed by hand.
        cursor.setPosition(0);
        cursor.setPosition(5, QTextCursor::KeepAnchor);
        // The font is set by hand to italic and monospaced, but without the code property. Italic
        // is itself a mark and must stay, while the family has nothing to justify it and must go.
        QTextCharFormat odd;
        odd.setFontItalic(true);
        odd.setFontFamilies({QStringLiteral("monospace")});
        cursor.mergeCharFormat(odd);
        composertext::applyComposerFonts(document);
        // At position 1 the cursor reports the first letter of "plain", which lies inside the
        // changed range.
        cursor.setPosition(1);
        QVERIFY(!cursor.charFormat().hasProperty(QTextFormat::FontFamilies));
        QVERIFY(cursor.charFormat().fontItalic());
    }
};

// The test class is declared in this source file, so the moc output has to be included below it
// for the slots to be found and run.
QTEST_MAIN(TestComposerMarkdown)
#include "tst_composermarkdown.moc"
