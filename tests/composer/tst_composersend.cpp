// Drafts, the send gate, the send with its retry, and slash commands, against the test Space.
#include "ComposerFixture.h"

#include <QtTest>

using namespace pallix;
using namespace composertest;
using testspace::Reply;

// Test bodies build their own ComposerFixture, so drafts, scripted replies and recorded requests
// don't carry over from one test to the next. Where a send has to be awaited, the spy on
// sendFinished is set up before send() so that its signal can't be missed; the requests that went
// out are then read back with f.api().
class TestComposerSend : public QObject {
    Q_OBJECT

private slots:
    // The composers open one after another on the same store. Each inner scope destroys its
    // composer before the next one opens, so text that comes back can only have come from
    // store->drafts().
    void draftsAreKeptPerRoomAndThread() {
        ComposerFixture f;
        f.seedRoom("r1");
        f.seedRoom("r2");
        {
            auto room = f.composer("r1");
            QCOMPARE(room->draftKey(), QStringLiteral("r1"));
            type(*room, "hello ");
            room->setSelection(0, 5);
            room->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
            // The first argument gives the columns: two empty header cells, the separator row,
            // then one empty body row. The space typed after "hello" lies outside the bold
            // selection 0 to 5 and is missing from the stored text, where a blank line sets the
            // table apart.
            room->formatting()->insertTable(2, 1);
            QCOMPARE(f.store->drafts().value("r1"),
                     QStringLiteral("**hello**\n\n|  |  |\n| --- | --- |\n|  |  |"));
        }
        {
            auto thread = f.composer("r1", "m1");
            // A thread composer joins room and parent message in its key, so its draft sits beside
            // the room's and doesn't replace it.
            QCOMPARE(thread->draftKey(), QStringLiteral("r1:thread:m1"));
            QVERIFY(thread->isDraftEmpty());
            type(*thread, "in the thread");
            QCOMPARE(f.store->drafts().value("r1:thread:m1"), QStringLiteral("in the thread"));
            // Nine characters cover "**hello**" (2 + 5 + 2): typing in the thread has left the
            // room's entry alone.
            QCOMPARE(f.store->drafts().value("r1").left(9), QStringLiteral("**hello**"));
        }
        {
            auto other = f.composer("r2");
            QVERIFY(other->isDraftEmpty());
        }
        // Back in the first room: the formatted text and the table come back; loading stores nothing new.
        QSignalSpy drafts(f.store.get(), &PallixStore::draftsChanged);
        // The spy exists before this composer does, so a store write made while the draft loads
        // would be counted too.
        auto again = f.composer("r1");
        QCOMPARE(drafts.count(), 0);
        RichRuns bold;
        bold.append(textRun("hello", InlineStrong));
        QCOMPARE(runsText(again->draftRuns()), runsText(bold));
        QCOMPARE(again->formatting()->embeddedBlocks().size(), 1);
        QVERIFY(again->formatting()->embeddedBlocks()[0].isTable());
        // Composing the restored draft gives the stored string again, so opening a room and
        // leaving it can't slowly alter the draft.
        QCOMPARE(again->composedText(), f.store->drafts().value("r1"));
    }

    // The editor's document takes over the draft; when the editor goes away first, nothing is lost.
    void editorDocumentCarriesTheDraft() {
        ComposerFixture f;
        f.seedRoom("r1");
        auto composer = f.composer("r1");
        type(*composer, "kept");
        // Created without a parent, as the test itself deletes it below while the composer is
        // still alive.
        auto* editor = new QTextDocument;
        composer->setDocument(editor);
        QCOMPARE(editor->toPlainText(), QStringLiteral("kept"));
        type(*composer, " and more");
        QCOMPARE(f.store->drafts().value("r1"), QStringLiteral("kept and more"));
        delete editor;
        QVERIFY(composer->document() != nullptr);
        QCOMPARE(f.store->drafts().value("r1"), QStringLiteral("kept and more"));
        // The replacement document starts empty: the entry becomes "new" and not "kept and
        // morenew". Until this typing the store still holds the old text.
        type(*composer, "new");
        QCOMPARE(f.store->drafts().value("r1"), QStringLiteral("new"));
    }

    // The rows sit around the limit of 10 that the test sets. The count column is what
    // characterCount() must return, and the expected gate result follows from it.
    void gateCountsGraphemesAgainstTheLimit_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("count");
        QTest::newRow("ten letters") << "abcdefghij" << false << 10;
        QTest::newRow("eleven letters") << "abcdefghijk" << false << 11;
        // A thumbs-up takes two UTF-16 units, so this text has a QString size of 20 and would be
        // refused if the gate counted units.
        QTest::newRow("emoji count once") << "👍👍👍👍👍👍👍👍👍👍" << false << 10;
        // One family is four emoji held together by three joiners, 4 * 2 + 3 = 11 UTF-16 units,
        // yet counts as one. Eleven of them are one over the limit.
        QTest::newRow("ZWJ families")
            << "👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦"
            << false << 11;
        QTest::newRow("combining marks")
            << "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301" << false << 10;
        // Length is measured on the composed text: bold "ab" becomes "**ab**", 2 + 2 + 2 = 6.
        QTest::newRow("markers count") << "ab" << true << 6;
        // Nine characters are typed, but the three spaces on either side are trimmed before
        // counting.
        QTest::newRow("outer spaces do not") << "   abc   " << false << 3;
    }

    void gateCountsGraphemesAgainstTheLimit() {
        QFETCH(QString, text);
        QFETCH(bool, bold);
        QFETCH(int, count);
        ComposerFixture f;
        f.seedRoom("r1");
        f.accountStore->setMessageMaxLength(10);
        auto composer = f.composer("r1");
        type(*composer, text);
        if (bold) {
            // Selection positions are UTF-16 units, as in QTextDocument, so size() is the right
            // end here and the grapheme count would not be.
            composer->setSelection(0, int(text.size()));
            composer->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        }
        QCOMPARE(composer->characterCount(), count);
        QCOMPARE(composer->isWithinLengthLimit(), count <= 10);
        QCOMPARE(composer->canSend(), count <= 10);

        QSignalSpy finished(composer.get(), &ComposerController::sendFinished);
        composer->send();
        if (count <= 10) {
            QVERIFY(waitForSend(*composer, finished));
        } else {
            // A refused send has no completion to wait for. The pause gives a request that got
            // past the gate time to arrive before the requests are counted.
            QTest::qWait(50);
        }
        QCOMPARE(f.api("POST", "/rooms/r1/messages").size(), count <= 10 ? 1 : 0);
    }

    void blankTextSendsNothing() {
        ComposerFixture f;
        f.seedRoom("r1");
        auto composer = f.composer("r1");
        type(*composer, "  \n \n  ");
        QVERIFY(!composer->hasText());
        QVERIFY(!composer->canSend());
        composer->send();
        QCoreApplication::processEvents();
        QVERIFY(f.api("POST", "/rooms/r1/messages").isEmpty());
        // A refused send leaves the blank text in the editor exactly as typed.
        QCOMPARE(composer->draftPlainText(), QStringLiteral("  \n \n  "));
        // A lone empty code block is content.
        composer->formatting()->insertCodeBlock();
        // The text is still blank here, so it is the embedded block alone that opens the gate.
        QVERIFY(composer->canSend());
    }

    // Follows one thread message through a refusal and an unchanged retry. The failure has to
    // restore everything send() took away, the inline formats and the code block included, and the
    // retry must repeat the first request's identifier.
    void failedSendComesBackAndRetriesUnderTheSameIdentifier() {
        ComposerFixture f;
        f.seedRoom("r1");
        auto composer = f.composer("r1", "root-1");
        QSignalSpy finished(composer.get(), &ComposerController::sendFinished);
        type(*composer, "important news");
        composer->setSelection(0, 9);
        composer->formatting()->toggleInlineFormat(ComposerFormatting::Italic);
        composer->formatting()->insertCodeBlock();
        // Blocks are addressed by their id in text form without braces.
        composer->formatting()->setCodeSource(
            composer->formatting()->embeddedBlocks()[0].id().toString(QUuid::WithoutBraces), "x = 1");
        // The snapshots are taken before send(), because send() empties the editor.
        const QString draftBefore = runsText(composer->draftRuns());
        const auto blocksBefore = composer->formatting()->embeddedBlocks();

        // The 100 ms delay leaves a window in which the emptied editor and draft entry can be
        // checked before the failure puts the text back.
        f.space.scriptApi("POST", "/rooms/r1/messages",
                          Reply::error(422, "validation_failed", "The Space refused it.").after(100));
        composer->send();
        // The editor empties at once; the draft entry follows.
        QVERIFY(composer->isDraftEmpty());
        // value() gives an empty string for a missing key, so this holds whether the entry was
        // removed or blanked.
        QCOMPARE(f.store->drafts().value("r1:thread:root-1"), QString());
        QVERIFY(waitForSend(*composer, finished));
        QCOMPARE(finished.last().at(0).toBool(), false);

        QCOMPARE(composer->sendError(), std::optional<QString>("The Space refused it."));
        QCOMPARE(runsText(composer->draftRuns()), draftBefore);
        QCOMPARE(composer->formatting()->embeddedBlocks(), blocksBefore);
        QVERIFY(composer->lastFailedSend());
        QCOMPARE(f.store->drafts().value("r1:thread:root-1"), composer->composedText());

        composer->send();
        QVERIFY(!composer->hasSendError()); // cleared as soon as the gate passes
        // The spy still holds the signal of the first send, hence the 2: waiting for one signal
        // would return at once.
        QVERIFY(waitForSend(*composer, finished, 2));
        QCOMPARE(finished.last().at(0).toBool(), true);
        const auto posts = f.api("POST", "/rooms/r1/messages");
        QCOMPARE(posts.size(), 2);
        const QString id = posts[0].jsonBody().value("client_message_id").toString();
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toLower());
        // An unchanged draft keeps its identifier. writingDuringAFailedSendKeepsBoth covers the
        // other case, in which an edited draft gets a new one.
        QCOMPARE(posts[1].jsonBody().value("client_message_id").toString(), id);
        QCOMPARE(posts[1].jsonBody().value("text").toString(),
                 QStringLiteral("*important* news\n\n```\nx = 1\n```"));
        QCOMPARE(posts[1].jsonBody().value("parent_id").toString(), QStringLiteral("root-1"));
        QVERIFY(!composer->lastFailedSend());
        QVERIFY(composer->isDraftEmpty());
        // Two requests went out but the store holds one message, so the failed attempt leaves no
        // second entry behind.
        QCOMPARE(f.store->messages("r1").size(), 1);
    }

    void writingDuringAFailedSendKeepsBoth() {
        ComposerFixture f;
        f.seedRoom("r1");
        auto composer = f.composer("r1");
        QSignalSpy finished(composer.get(), &ComposerController::sendFinished);
        type(*composer, "first");
        composer->formatting()->insertTable(1, 1);
        const QUuid oldTable = composer->formatting()->embeddedBlocks()[0].id();
        // With the failure held back for 150 ms, the typing and the new code block below land
        // while the first request is still under way.
        f.space.scriptApi("POST", "/rooms/r1/messages",
                          Reply::error(500, "server_error", "Broken.").after(150));
        composer->send();
        type(*composer, "x");
        composer->formatting()->insertCodeBlock();
        QVERIFY(waitForSend(*composer, finished));

        // The failed text goes in front of what was written since, joined by a line break. Blocks
        // follow the same order: the old table under its old id, then the new code block.
        QCOMPARE(composer->draftPlainText(), QStringLiteral("first\nx"));
        QCOMPARE(composer->formatting()->embeddedBlocks().size(), 2);
        QCOMPARE(composer->formatting()->embeddedBlocks()[0].id(), oldTable);
        QVERIFY(composer->formatting()->embeddedBlocks()[1].isCode());

        // The text differs now, so the next send is a new message.
        composer->send();
        QVERIFY(waitForSend(*composer, finished, 2));
        const auto posts = f.api("POST", "/rooms/r1/messages");
        QCOMPARE(posts.size(), 2);
        QVERIFY(posts[0].jsonBody().value("client_message_id") !=
                posts[1].jsonBody().value("client_message_id"));
    }

    void failureWithoutASpaceMessageShowsTheFallback() {
        ComposerFixture f;
        f.seedRoom("r1");
        auto composer = f.composer("r1");
        QSignalSpy finished(composer.get(), &ComposerController::sendFinished);
        type(*composer, "hello");
        // The account changes while the request is under way: the store throws a cancellation.
        f.space.scriptApi("POST", "/rooms/r1/messages", Reply::json(QJsonObject{}, 201).after(200));
        composer->send();
        // The reply is a success, but it is still 200 ms away when reset() runs. The failure
        // therefore carries no text from the Space, and sendErrorText() falls back on the fixed
        // wording while the draft still returns.
        f.store->reset();
        QVERIFY(waitForSend(*composer, finished));
        QCOMPARE(composer->sendErrorText(), ComposerController::sendFailedText);
        QCOMPARE(composer->draftPlainText(), QStringLiteral("hello"));
    }

    void aClosedComposerLeavesItsFailedTextAsTheDraft() {
        ComposerFixture f;
        f.seedRoom("r1");
        auto composer = f.composer("r1");
        type(*composer, "do not lose me");
        f.space.scriptApi("POST", "/rooms/r1/messages",
                          Reply::error(500, "server_error", "Broken.").after(100));
        composer->send();
        composer.reset();
        // The composer is gone, so there is no sendFinished to wait on and the store is polled
        // instead. The entry is empty right after send(), so finding text in it means the failure
        // has written it back.
        QVERIFY(testkit::waitUntil([&] { return !f.store->drafts().value("r1").isEmpty(); }));
        QCOMPARE(f.store->drafts().value("r1"), QStringLiteral("do not lose me"));
    }

    void commandNoticeShowsUntilTheNextMessage() {
        ComposerFixture f;
        f.seedRoom("r1");
        f.setCommands(true, {SlashCommand{"giphy", "Post a GIF", ""}, SlashCommand{"gone", "Leave", ""},
                             SlashCommand{"away", "Set away", ""}});
        auto composer = f.composer("r1");
        QSignalSpy finished(composer.get(), &ComposerController::sendFinished);

        type(*composer, "/");
        QVERIFY(composer->completion()->showsSlashCommandHints());
        QCOMPARE(composer->completion()->slashCommandHints()->size(), 3);
        type(*composer, "g");
        // "/g" matches giphy and gone but not away.
        QCOMPARE(composer->completion()->slashCommandHintsValue().size(), 2);
        composer->completion()->applySlashCommand("giphy");
        QCOMPARE(composer->draftPlainText(), QStringLiteral("/giphy "));
        QCOMPARE(composer->completion()->slashCommandHints()->size(), 1); // narrowed to the picked name
        type(*composer, "cats_and_dogs *now*");
        QVERIFY(!composer->completion()->showsSlashCommandHints());
        QCOMPARE(composer->composedText(),
                 QStringLiteral("/giphy cats_and_dogs *now*")); // arguments as typed

        // With the hints hidden, Return is handled by sending: there is no send() call here, yet a
        // send completes.
        QVERIFY(composer->completion()->handleReturnKey(Qt::NoModifier));
        QVERIFY(waitForSend(*composer, finished));
        const auto commands = f.api("POST", "/rooms/r1/commands");
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands[0].jsonBody().value("text").toString(),
                 QStringLiteral("/giphy cats_and_dogs *now*"));
        QCOMPARE(composer->commandNotice(), std::optional<QString>("Ran /giphy."));

        type(*composer, "plain message");
        composer->send();
        QVERIFY(waitForSend(*composer, finished, 2));
        QVERIFY(!composer->hasCommandNotice());
    }

    // The path column names the endpoint the text must reach, and sent is the body text after
    // trimming and escaping.
    void slashTextsWithoutCommandSupport_data() {
        QTest::addColumn<bool>("commands");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("hints");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sent");
        QTest::newRow("no support: no hints, a message") << false << "/giphy" << false << "messages"
                                                         << "/giphy";
        QTest::newRow("support: capital hides hints") << true << "/Giphy" << false << "messages"
                                                      << "/Giphy";
        // Trimming leaves "/gi", which goes out as a command although only giphy is registered: a
        // command need not match a known name to be sent as one.
        QTest::newRow("support: spaces trimmed") << true << "  /gi  " << true << "commands"
                                                 << "/gi";
        // One of the two slashes is dropped. As the text is a message, its underscore is escaped
        // too.
        QTest::newRow("double slash is a message") << true << "//not_a command" << false << "messages"
                                                   << "/not\\_a command";
        // The typed backslash is doubled and both underscores get a backslash of their own, so the
        // message shows the characters as typed.
        QTest::newRow("escaped without support") << false << "/shrug ¯\\_(ツ)_/¯" << false << "messages"
                                                 << "/shrug ¯\\\\\\_(ツ)\\_/¯";
    }

    void slashTextsWithoutCommandSupport() {
        QFETCH(bool, commands);
        QFETCH(QString, typed);
        QFETCH(bool, hints);
        QFETCH(QString, path);
        QFETCH(QString, sent);
        ComposerFixture f;
        f.seedRoom("r1");
        f.setCommands(commands, {SlashCommand{"giphy", "Post a GIF", ""}});
        auto composer = f.composer("r1");
        QSignalSpy finished(composer.get(), &ComposerController::sendFinished);
        type(*composer, typed);
        QCOMPARE(composer->completion()->showsSlashCommandHints(), hints);
        composer->send();
        QVERIFY(waitForSend(*composer, finished));
        const auto posts = f.api("POST", "/rooms/r1/" + path);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].jsonBody().value("text").toString(), sent);
    }

    void statusLine() {
        ComposerFixture f;
        auto composer = f.composer("r1");
        QVERIFY(!composer->showsStatusLine());
        QSignalSpy changed(composer.get(), &ComposerController::statusLineChanged);
        // Passing -1 keeps the error in place for repeated requests. The script must be cleared
        // before retrySync(), or the retry would meet the same 503 and the status line would stay.
        f.space.scriptApi("GET", "/sync", Reply::error(503, "unavailable", "The Space is resting."), -1);
        f.sync();
        QVERIFY(composer->showsStatusLine());
        QCOMPARE(composer->statusText(), QStringLiteral("The Space is resting."));
        QVERIFY(composer->statusShowsRetry());
        QVERIFY(changed.count() > 0);
        f.space.clearScripts();
        composer->retrySync();
        QVERIFY(testkit::waitUntil([&] { return !composer->showsStatusLine(); }));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc code has to be included after it.
QTEST_MAIN(TestComposerSend)
#include "tst_composersend.moc"
