// Channel completion, the Return key, formatting, links, emoji and the embedded blocks.
#include "ComposerFixture.h"

#include <QtTest>

using namespace pallix;
using namespace composertest;

namespace {

// Each default describes a room the completion should offer: a public, joined, open channel. A
// case passes only the argument that makes its room differ, as "c-gone" does with archived = true.
QJsonObject channel(const QString& id, const QString& name, const QString& slug, bool member = true,
                    bool archived = false, const QString& visibility = QStringLiteral("public"),
                    const QString& kind = QStringLiteral("channel")) {
    QJsonObject room = testspace::makeRoom(id, kind);
    if (!name.isEmpty()) {
        room.insert("name", name);
    }
    // A null slug leaves the key out of the JSON, while an empty but non-null one would be written
    // as "". The room "c-noslug" passes QString() and so has no slug to complete with.
    if (!slug.isNull()) {
        room.insert("slug", slug);
    }
    room.insert("visibility", visibility);
    if (member) {
        room.insert("my_membership",
                    QJsonObject{{"role", "member"}, {"joined_at", "2026-01-01T09:00:00Z"}, {"muted", false}});
    }
    if (archived) {
        room.insert("archived_at", "2026-01-02T09:00:00Z");
    }
    return room;
}

} // namespace

// Each test builds its own ComposerFixture, so drafts, rooms and recorded requests do not carry
// over from one test to the next. The checks go through three views of the same state: the
// editor's plain text, the Markdown composed from it, and the requests that reached the API.
class TestComposerInput : public QObject {
    Q_OBJECT

private:
    // The order of the rooms matters, because the expected suggestions follow it. Three rooms must
    // stay out of every list: "c-gone" is archived, "c-out" is not joined and "d-1" is a direct
    // message. "c-secret" shows that a private channel is still offered once it is joined.
    static void seedChannels(ComposerFixture& f) {
        QList<Room> rooms;
        for (const QJsonObject& room :
             {channel("c-general", "General", "general"), channel("c-design", "Design Team", "design"),
              channel("c-gone", "Gone", "gone", true, true), channel("c-out", "Outside", "outside", false),
              channel("c-secret", "Secret Plans", "secret", true, false, "private"),
              channel("c-noslug", "Big Room", QString()),
              channel("d-1", "Direct", "direct", true, false, "private", "dm"),
              channel("c-gen2", "Regen", "z-gen")}) {
            rooms.append(storetest::record<Room>(room));
        }
        // Five rooms above can be offered, so these eight bring the total past the limit of eight
        // suggestions. A lone "#" then shows the five and c-x0 to c-x2, and the other extras fall
        // off the end.
        for (int i = 0; i < 8; ++i) {
            rooms.append(storetest::record<Room>(channel(QStringLiteral("c-x%1").arg(i),
                                                         QStringLiteral("Extra %1").arg(i),
                                                         QStringLiteral("extra-%1").arg(i))));
        }
        // The letters "qq" occur in this slug but not at its start, and not in the title "Odd".
        // That makes it the probe for slugs being matched by prefix alone.
        rooms.append(storetest::record<Room>(channel("c-odd", "Odd", "zz-qq")));
        f.store->upsertRooms(rooms, std::nullopt, false);
    }

private slots:
    // An empty query and no query are different results. A lone "#" gives "" and opens the list,
    // while "-" stands for a missing value, where nothing is being completed.
    void channelQueryAndSuggestions_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("query"); // "-" for none
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("lone hash: first eight joined, open channels")
            << "#"
            << ""
            << QStringList{"c-general", "c-design", "c-secret", "c-noslug", "c-gen2", "c-x0", "c-x1", "c-x2"};
        // The query comes back in lower case although "GEN" was typed. General matches by prefix;
        // Regen has "gen" inside its title, and its slug "z-gen" would not have been enough.
        QTest::newRow("title or slug prefix, then title contains")
            << "see #GEN"
            << "gen" << QStringList{"c-general", "c-gen2"};
        QTest::newRow("slug contains alone does not match") << "#qq"
                                                            << "qq" << QStringList{};
        QTest::newRow("title in the middle") << "#team"
                                             << "team" << QStringList{"c-design"};
        // The "#" must begin a word, so the one in "a#gen" starts no completion.
        QTest::newRow("hash after a letter") << "a#gen"
                                             << "-" << QStringList{};
        // The full stop ends the query altogether; it is not cut back to "gen", which would have
        // matched two rooms.
        QTest::newRow("other character in the word") << "#gen.x"
                                                     << "-" << QStringList{};
        // The word is looked for on the caret's own line, so a line break before "#" serves as
        // well as a space.
        QTest::newRow("after a line break") << "hi\n#des"
                                            << "des" << QStringList{"c-design"};
    }

    void channelQueryAndSuggestions() {
        QFETCH(QString, typed);
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        ComposerFixture f;
        seedChannels(f);
        auto composer = f.composer("c-general");
        type(*composer, typed);
        // Without value_or a missing query could not be compared with the text column, and "-"
        // cannot be confused with the empty query of a lone "#".
        QCOMPARE(composer->completion()->channelQuery().value_or("-"), query);
        QStringList found;
        for (const Room& room : composer->completion()->channelSuggestions()) {
            found << room.id;
        }
        // Comparing the lists checks the order and the limit as well as which rooms were found.
        QCOMPARE(found, ids);
    }

    // The steps build on one draft: a channel is picked with Return, a second is inserted by id,
    // and the message is then sent. The request count is checked before and after, so a Return
    // that both picked and sent would be noticed.
    void insertingAChannelAndTheReturnKey() {
        ComposerFixture f;
        seedChannels(f);
        auto composer = f.composer("c-general");
        // "big" matches the title "Big Room" and nothing else, so Return has exactly one room to
        // pick.
        type(*composer, "Hello #big");
        QCOMPARE(composer->completion()->channelSuggestions().size(), 1);
        const QVariantMap first = composer->completion()->channelSuggestionsValue().first().toMap();
        QCOMPARE(first.value("title").toString(), QStringLiteral("Big Room"));
        QCOMPARE(first.value("isPublic").toBool(), true);

        // Shift-Return is the editor's; Return picks the first suggestion and sends nothing.
        QVERIFY(!composer->completion()->handleReturnKey(Qt::ShiftModifier));
        // A result of true means the key was used up, and the editor must not add a line break for
        // it. The false above leaves the key to the editor.
        QVERIFY(composer->completion()->handleReturnKey(Qt::NoModifier));
        // The typed "#big" is replaced, not added to. This room has no slug, so its title becomes
        // the reference, and a space follows for the next word.
        QCOMPARE(composer->draftPlainText(), QStringLiteral("Hello #Big Room "));
        QVERIFY(composer->isFocused());
        // The space just inserted ends the word, which closes the list. Otherwise the next Return
        // would pick again instead of sending.
        QVERIFY(composer->completion()->channelSuggestions().isEmpty());
        QVERIFY(f.api("POST", "/rooms/c-general/messages").isEmpty());

        // A slug is preferred, and the reference carries no formatting.
        composer->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        type(*composer, "#sec");
        composer->completion()->insertChannel(QStringLiteral("c-secret"));
        QCOMPARE(composer->draftPlainText(), QStringLiteral("Hello #Big Room #secret "));
        // The draft keeps the space after the reference, but composing trims it from the end of
        // the message.
        QCOMPARE(composer->composedText(), QStringLiteral("Hello #Big Room #secret"));

        // With text selected there is no query, and Return sends.
        composer->setSelection(0, 5);
        QVERIFY(!composer->completion()->channelQuery());
        // The spy has to exist before Return is pressed, or a send that finished at once would go
        // unseen.
        QSignalSpy finished(composer.get(), &ComposerController::sendFinished);
        QVERIFY(composer->completion()->handleReturnKey(Qt::ControlModifier));
        QVERIFY(waitForSend(*composer, finished));
        // One request in all means that neither of the two insertions posted anything.
        QCOMPARE(f.api("POST", "/rooms/c-general/messages").size(), 1);
    }

    // Positions count characters of the plain text, where the markers do not exist. In "one two
    // three" the range 4 to 7 is "two", and it stays so whatever marks are set.
    void boldTogglesOverMixedSelectionsAndAtTheCaret() {
        ComposerFixture f;
        auto composer = f.composer("r1");
        type(*composer, "one two three");
        composer->setSelection(4, 7);
        composer->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        QCOMPARE(composer->composedText(), QStringLiteral("one **two** three"));

        // Partly bold: the first press makes all of it bold, the second clears it.
        composer->setSelection(0, 7);
        QVERIFY(!composer->formatting()->isBoldActive());
        composer->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        QVERIFY(composer->formatting()->isBoldActive());
        QCOMPARE(composer->composedText(), QStringLiteral("**one two** three"));
        // Italic goes onto all of "one two" and is then taken off "one" alone. The space between
        // them is left italic, but the writer keeps it outside the marker, giving "*two*" and not
        // "* two*".
        composer->formatting()->toggleInlineFormat(ComposerFormatting::Italic);
        composer->setSelection(0, 3);
        composer->formatting()->toggleInlineFormat(ComposerFormatting::Italic);
        QCOMPARE(composer->composedText(), QStringLiteral("**one *two*** three"));
        // All of this range is bold by now, so a single press clears it. The italic of "two" has
        // to survive.
        composer->setSelection(0, 7);
        composer->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        QCOMPARE(composer->composedText(), QStringLiteral("one *two* three"));

        // At the caret the toggle applies to what is typed next.
        const int end = composer->document()->characterCount() - 1;
        composer->setSelection(end, end);
        composer->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        QVERIFY(composer->formatting()->isBoldActive());
        type(*composer, " four");
        QCoreApplication::processEvents();
        QCOMPARE(composer->composedText(), QStringLiteral("one *two* three **four**"));
        // The caret now stands after bold text and takes its state from there. Switching off and
        // on again must show at once, before anything is typed.
        composer->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        QVERIFY(!composer->formatting()->isBoldActive());
        composer->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        QVERIFY(composer->formatting()->isBoldActive());

        // Underline over a link keeps the link.
        composer->setSelection(0, 3);
        composer->formatting()->openLinkPrompt();
        composer->formatting()->setLinkURL("example.org");
        composer->formatting()->applyLink();
        // Applying a link also underlines it, hence the "++" around the brackets. The 33
        // characters end just inside the italic marker of "two", so the rest of the draft does not
        // matter here.
        QCOMPARE(composer->composedText().left(33), QStringLiteral("++[one](https://example.org)++ *t"));
        // The address is held in the character format and not in the text, so 0 to 3 still covers
        // "one".
        composer->setSelection(0, 3);
        QVERIFY(composer->formatting()->isUnderlineActive());
        composer->formatting()->toggleUnderline();
        QCOMPARE(composer->composedText().left(27), QStringLiteral("[one](https://example.org) "));
    }

    // Empty input and a refused address have messages of their own. Every row fills either the
    // link or the error and leaves the other empty.
    void linkAddresses_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("link"); // "" when refused
        QTest::addColumn<QString>("error");
        QTest::newRow("spaces only") << "   "
                                     << ""
                                     << "Enter a web or email address.";
        QTest::newRow("bare domain") << " example.org/a "
                                     << "https://example.org/a"
                                     << "";
        QTest::newRow("mailto") << "mailto:ann@example.org"
                                << "mailto:ann@example.org"
                                << "";
        QTest::newRow("bare e-mail address") << "ann@example.org"
                                             << "mailto:ann@example.org"
                                             << "";
        QTest::newRow("upper-case scheme") << "HTTPS://example.org"
                                           << "https://example.org"
                                           << "";
        QTest::newRow("file transfer") << "ftp://example.org"
                                       << ""
                                       << "Enter a valid web or email address.";
        QTest::newRow("host and port") << "localhost:8080"
                                       << ""
                                       << "Enter a valid web or email address.";
        QTest::newRow("script") << "javascript:alert(1)"
                                << ""
                                << "Enter a valid web or email address.";
        QTest::newRow("not an address") << "http://exa mple.org"
                                        << ""
                                        << "Enter a valid web or email address.";
    }

    void linkAddresses() {
        QFETCH(QString, typed);
        QFETCH(QString, link);
        QFETCH(QString, error);
        const auto check = ComposerFormatting::checkLinkAddress(typed);
        // A refused address has no URL, which is turned into "" to match the column. The fully
        // encoded form is compared because that is the form without display decoding.
        QCOMPARE(check.url ? check.url->toString(QUrl::FullyEncoded) : QString(), link);
        QCOMPARE(check.error, error);
    }

    // Typing in the prompt can move the editor's selection, so the link has to go to the range
    // that was selected when the prompt opened.
    void linkPromptUsesTheSelectionSavedAtOpening() {
        ComposerFixture f;
        auto composer = f.composer("r1");
        type(*composer, "read this");
        composer->setSelection(5, 9);
        composer->formatting()->openLinkPrompt();
        QVERIFY(composer->formatting()->showsFormattingBar());
        // The caret leaves "this" while the prompt is open. If applyLink used the current
        // selection, the link would land at the start of the draft.
        composer->setSelection(0, 0);
        composer->formatting()->setLinkURL("ftp://x");
        composer->formatting()->applyLink();
        QCOMPARE(composer->formatting()->linkErrorText(),
                 QStringLiteral("Enter a valid web or email address."));
        QVERIFY(composer->formatting()->showLinkPrompt());
        // The refused address left the prompt open with its saved range, so a corrected one can be
        // applied without selecting the text again.
        composer->formatting()->setLinkURL("https://example.org");
        composer->formatting()->applyLink();
        QVERIFY(!composer->formatting()->showLinkPrompt());
        QVERIFY(!composer->formatting()->hasLinkError());
        QCOMPARE(composer->composedText(), QStringLiteral("read ++[this](https://example.org)++"));

        // At a caret the address itself is inserted as the label.
        composer->setSelection(0, 0);
        composer->formatting()->openLinkPrompt();
        QCOMPARE(composer->formatting()->linkURL(), QStringLiteral("https://"));
        composer->formatting()->setLinkURL("example.com");
        composer->formatting()->applyLink();
        // The label is the address as typed, without the scheme that was added for the link. The
        // text after it, "read ", takes on neither the link nor the underline.
        QCOMPARE(
            composer->composedText(),
            QStringLiteral("++[example.com](https://example.com)++read ++[this](https://example.org)++"));

        composer->formatting()->openLinkPrompt();
        composer->formatting()->cancelLinkPrompt();
        QVERIFY(!composer->formatting()->showLinkPrompt());
    }

    void emojiAndPanels() {
        ComposerFixture f;
        auto composer = f.composer("r1");
        QCOMPARE(composer->formatting()->emojiList().size(), 18);
        QCOMPARE(composer->formatting()->emojiList()[11], QStringLiteral("\u2764\uFE0F"));
        type(*composer, "I like it");
        composer->formatting()->toggleEmojiPicker();
        QVERIFY(composer->formatting()->showEmojiPicker());
        // The emoji and table pickers exclude each other: opening either one closes the other. The
        // formatting bar stays visible while a picker is open.
        composer->formatting()->openTablePicker();
        QVERIFY(!composer->formatting()->showEmojiPicker());
        QVERIFY(composer->formatting()->showTablePicker());
        QVERIFY(composer->formatting()->showsFormattingBar());
        composer->formatting()->toggleEmojiPicker();
        QVERIFY(!composer->formatting()->showTablePicker());
        composer->setSelection(2, 6);
        composer->formatting()->insertEmoji(composer->formatting()->emojiList()[11]);
        QCOMPARE(composer->draftPlainText(), QStringLiteral("I \u2764\uFE0F it"));
        QVERIFY(!composer->formatting()->showEmojiPicker());
        // The heart is two UTF-16 units, the sign and its variation selector. Inserted at 2 in
        // place of "like", it leaves the caret at 2 + 2 = 4.
        QCOMPARE(composer->cursorPosition(), 4);
    }

    // Blocks live beside the text in their own list and are addressed by id. The test adds two
    // code blocks and two tables, edits them, and removes one.
    void blockOperations() {
        ComposerFixture f;
        auto composer = f.composer("r1");
        // The tester listens to the model's signals until the test ends, so a row inserted or
        // removed without the proper notifications fails the test at that step.
        QAbstractItemModelTester tester(composer->formatting()->embeddedBlocksModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        composer->setFocused(true);
        composer->formatting()->insertCodeBlock();
        QVERIFY(!composer->isFocused());
        composer->formatting()->insertCodeBlock();
        QCOMPARE(composer->formatting()->embeddedBlocks().size(), 2);
        // Inserting a code block took the focus from the editor. It is given back here to show
        // that inserting a table leaves it in place.
        composer->setFocused(true);
        composer->formatting()->setShowTablePicker(true);
        composer->formatting()->insertTable(0, 0);
        QVERIFY(!composer->formatting()->showTablePicker());
        QVERIFY(composer->isFocused());
        composer->formatting()->insertTable(7, 2);
        const auto blocks = composer->formatting()->embeddedBlocks();
        // The arguments are columns, then body rows, and a header row is added. A request for 0 by
        // 0 is raised to one column and one body row, so two rows of one cell. A request for 7 by
        // 2 is cut to four columns and has 1 + 2 = 3 rows.
        QCOMPARE(blocks[2].table().cells, (QList<QStringList>{{""}, {""}}));
        QCOMPARE(blocks[3].table().cells.size(), 3);
        QCOMPARE(blocks[3].table().cells[0].size(), 4);

        const QString table = blocks[3].id().toString(QUuid::WithoutBraces);
        composer->formatting()->setTableCell(table, 0, 1, "Head");
        // Row 5 does not exist in a table of three rows. The write is dropped and the table does
        // not grow to fit it.
        composer->formatting()->setTableCell(table, 5, 0, "outside the shape");
        composer->formatting()->setTableCell(blocks[0].id().toString(QUuid::WithoutBraces), 0, 0,
                                             "not a table");
        composer->formatting()->setCodeSource(blocks[0].id().toString(QUuid::WithoutBraces), "print(1)");
        // The list is fetched again because "blocks" is a copy from before the edits. It still
        // serves for the ids, which editing does not change.
        QCOMPARE(composer->formatting()->embeddedBlocks()[3].table().cells[0][1], QStringLiteral("Head"));
        QCOMPARE(composer->formatting()->embeddedBlocks()[3].table().cells.size(), 3);
        QCOMPARE(composer->formatting()->embeddedBlocks()[0].code().source, QStringLiteral("print(1)"));
        QCOMPARE(composer->formatting()
                     ->embeddedBlocksModel()
                     ->data(composer->formatting()->embeddedBlocksModel()->index(0),
                            ComposerBlockListModel::SourceRole)
                     .toString(),
                 QStringLiteral("print(1)"));

        // Removing keeps the others in order and gives the editor the focus; a stale id changes nothing.
        composer->setFocused(false);
        composer->formatting()->removeEmbeddedBlock(blocks[1].id());
        QVERIFY(composer->isFocused());
        composer->formatting()->setCodeSource(blocks[1].id().toString(QUuid::WithoutBraces), "gone");
        composer->formatting()->replaceEmbeddedBlock(blocks[1].id(),
                                                     ComposerCodeBlock{blocks[1].id(), {}, "gone"});
        // Four blocks less the removed one leaves three. A write to the old id must not bring the
        // block back.
        QCOMPARE(composer->formatting()->embeddedBlocks().size(), 3);
        QCOMPARE(composer->formatting()->embeddedBlocks()[0].id(), blocks[0].id());
        QCOMPARE(composer->formatting()->embeddedBlocks()[1].id(), blocks[2].id());
        // The stored draft for the room has kept up with the block edits, so it equals what would
        // be sent now.
        QCOMPARE(f.store->drafts().value("r1"), composer->composedText());
        QVERIFY(
            composer->composedText().startsWith(QStringLiteral("```\nprint(1)\n```\n\n|  |\n| --- |\n|  |")));
    }
};

QTEST_MAIN(TestComposerInput)
#include "tst_composerinput.moc"
