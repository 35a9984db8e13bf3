// The webhooks pane against the test Space: exact requests and bodies for load, create, rotate,
// revoke and the settings change, the Space's refusals, and the secret's test command, which a
// real shell must read as the same seven words whatever the address holds.
#include "DetailsFixture.h"

#include "common/CopyActions.h"
#include "rooms/RoomDetailsText.h"
#include "rooms/WebhookSecret.h"
#include "rooms/WebhooksPaneModel.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace pallix;
using namespace detailstest;

namespace {

// The words a POSIX shell passes to curl for the command, with curl replaced by a function that
// prints them; the marker proves nothing else ran.
QStringList shellWords(const QString& command, const QString& marker, bool* syntaxOK) {
    // The shell's -n option only parses the command, so an unbalanced quote shows up as a syntax
    // error without anything being run.
    QProcess check;
    check.start("sh", {"-n", "-c", command});
    check.waitForFinished(10'000);
    *syntaxOK = check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
    QProcess shell;
    // A shell looks up functions before programs on the path, so the command's own curl call lands
    // in this function and nothing goes to the network. Each argument is printed with a NUL after
    // it. An argument can't contain a NUL, so spaces, tabs and newlines inside a word survive the
    // trip.
    shell.start("sh", {"-c", "curl() { for a in \"$@\"; do printf '%s\\0' \"$a\"; done; }\n" + command});
    shell.waitForFinished(10'000);
    QStringList words = QString::fromUtf8(shell.readAllStandardOutput()).split(QChar(0));
    // Each word ends in a NUL, so splitting leaves one empty piece at the end: "a", NUL, "b", NUL
    // gives "a", "b" and "". Only that last piece is dropped; an empty argument in the middle
    // stays in the list and is compared.
    if (!words.isEmpty() && words.last().isEmpty()) {
        words.removeLast();
    }
    Q_UNUSED(marker);
    return words;
}

// A pane model wired to the fixture, with Qt's model tester watching its list for as long as the
// pane lives. The tester is declared after the model, so it is built after it and destroyed before
// it.
struct Pane {
    WebhooksPaneModel model;
    QAbstractItemModelTester tester{model.webhooks(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    // The store is a plain pointer owned by the fixture, so a test declares its Fixture before its
    // Pane. Webhooks and scripted load replies must be in place before this runs, because the
    // first load happens here and is waited for.
    Pane(Fixture& f, const QString& roomID) {
        model.setStore(f.store.get());
        model.setRoomID(roomID);
        model.setActive(true);
        QVERIFY(testkit::waitUntil([this] { return !model.isLoading(); }));
    }
    QVariant value(int row, int role) const {
        return model.webhooks()->data(model.webhooks()->index(row), role);
    }
    QStringList names() const {
        QStringList out;
        for (const IncomingWebhook& w : model.webhooks()->webhooks()) {
            out << w.name;
        }
        return out;
    }
};

// Replaces the Space's whole webhook table, which is keyed by room ID, with one entry for
// "general". A test that needs webhooks in a second room builds the table itself.
void seedWebhooks(Fixture& f, const QJsonArray& webhooks) {
    QJsonObject all;
    all.insert("general", webhooks);
    f.space.state().insert("webhooks", all);
}

} // namespace

// Qt Test runs the private slots as separate tests, and the slot ending in _data fills the table
// for the test of the same name. Tests that need a Space build their own Fixture, so requests and
// scripted replies don't carry over from one to the next.
class WebhooksTest : public QObject {
    Q_OBJECT

private slots:
    // Pins the exact text a person would see and paste; the table test below checks what a shell
    // makes of it.
    void commandForAPlainAddress() {
        QCOMPARE(webhookCurlCommand("https://chat.example.org/hooks/wh-1/abc"),
                 QStringLiteral("curl -X POST 'https://chat.example.org/hooks/wh-1/abc' -H 'Content-Type: "
                                "application/json' -d '{\"text\":\"Build 412 passed\",\"sender\":\"CI\"}'"));
    }

    // MARKER stands for a file path that the test fills in for each row. If a row's address gets
    // out of its quotes and runs as a command, that file appears.
    void commandStaysOneWordPerArgument_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "https://chat.example.org/hooks/1/s3cr3t";
        QTest::newRow("apostrophe") << "https://chat.example.org/hooks/1/it's";
        // Put between single quotes unescaped, this address would close the quote at its
        // apostrophe, run touch as a second command and reopen a quote for echo.
        QTest::newRow("breaks out") << "https://x/'; touch MARKER; echo '";
        // Both substitution forms still run inside double quotes, so this row fails if the command
        // ever changes to that kind of quoting.
        QTest::newRow("command substitution") << "https://x/$(touch MARKER)/`touch MARKER`";
        QTest::newRow("variables and spaces") << "https://x/$HOME ${PATH} a  b\tc";
        QTest::newRow("quotes and backslashes") << "https://x/\"\\'\\\\''";
        QTest::newRow("newline and semicolon") << "https://x/a\n touch MARKER; #";
        QTest::newRow("only quotes") << "''''";
        // An empty address must still be passed as an empty word. If it vanished, curl would
        // receive six words and take -H for the address.
        QTest::newRow("empty") << "";
    }

    void commandStaysOneWordPerArgument() {
        QFETCH(QString, url);
        QTemporaryDir dir;
        const QString marker = dir.filePath("marker");
        // replace edits the string in place, so it works on a copy. Rows without MARKER pass
        // through unchanged.
        const QString hostile = QString(url).replace("MARKER", marker);
        bool syntaxOK = false;
        const QStringList words = shellWords(webhookCurlCommand(hostile), marker, &syntaxOK);
        QVERIFY(syntaxOK);
        // The address must come back character for character as the third of seven words, with the
        // header and the JSON body each kept as one word.
        QCOMPARE(words, QStringList({"-X", "POST", hostile, "-H", "Content-Type: application/json", "-d",
                                     "{\"text\":\"Build 412 passed\",\"sender\":\"CI\"}"}));
        QVERIFY(!QFile::exists(marker));
    }

    void copyLeavesExactlyPlainText() {
        auto* clipboard = QGuiApplication::clipboard();
        // The clipboard starts with both HTML and text, so a copy that only replaced the text
        // would leave the HTML behind. setMimeData takes ownership of the object, which is why it
        // is not deleted here.
        auto* rich = new QMimeData;
        rich->setHtml("<b>old</b>");
        rich->setText("old");
        clipboard->setMimeData(rich);
        const QString url = "https://x/hooks/1/it's";
        copyPlainText(url);
        // Copying the same text again must leave the clipboard in the same state as the first
        // copy.
        copyPlainText(url);
        QCOMPARE(clipboard->mimeData()->formats(), QStringList({"text/plain"}));
        QCOMPARE(clipboard->text(), url);
        copyPlainText(webhookCurlCommand(url));
        QCOMPARE(clipboard->text(), webhookCurlCommand(url));
    }

    void rateChoicesAndRows() {
        IncomingWebhook w;
        // A rate that is already one of the presets adds nothing to the menu. 45 is not one, so it
        // is added in order between 30 and 60, and the menu can show the webhook's current rate as
        // checked.
        w.rate_limit_per_minute = 60;
        QCOMPARE(webhookRateChoices(w), QList<qint64>({10, 30, 60, 120, 300}));
        w.rate_limit_per_minute = 45;
        QCOMPARE(webhookRateChoices(w), QList<qint64>({10, 30, 45, 60, 120, 300}));

        Fixture f;
        f.seedRoom(channel("general", "owner"));
        QJsonObject used = testspace::makeWebhook("wh-2", "general", "Alerts", 45);
        // The row is expected to read "1 hour ago", which holds only if the clock it is compared
        // with stands about an hour past 11:00. Change this stamp and that clock together.
        used.insert("last_used_at", "2026-01-01T11:00:00Z");
        used.insert("enabled", false);
        QJsonObject odd = testspace::makeWebhook("wh-3", "general", "Odd");
        // A time that can't be read still means the webhook was used, so the row says "Used"
        // without an age instead of "Never used".
        odd.insert("last_used_at", "soon");
        seedWebhooks(f, QJsonArray{testspace::makeWebhook("wh-1", "general", "CI"), used, odd});
        Pane pane(f, "general");
        QCOMPARE(pane.names(), QStringList({"CI", "Alerts", "Odd"}));
        QCOMPARE(pane.value(0, WebhookListModel::DetailRole).toString(),
                 QStringLiteral("whsec_wh-1\u2026 \u00B7 Never used"));
        QCOMPARE(pane.value(1, WebhookListModel::DetailRole).toString(),
                 QStringLiteral("whsec_wh-2\u2026 \u00B7 Last used 1 hour ago"));
        QCOMPARE(pane.value(2, WebhookListModel::DetailRole).toString(),
                 QStringLiteral("whsec_wh-3\u2026 \u00B7 Used"));
        QCOMPARE(pane.value(1, WebhookListModel::RateTextRole).toString(), QStringLiteral("45/min"));
        QCOMPARE(pane.value(1, WebhookListModel::EnabledRole).toBool(), false);
    }

    void createShowsTheSecretOnceAndResetsTheForm() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        seedWebhooks(f, QJsonArray{testspace::makeWebhook("wh-1", "general", "CI")});
        // The apostrophe in the base address carries into the new webhook's URL, so the revealed
        // command has to escape it.
        f.space.state().insert("webhook_url_base", "https://x/it's/");
        Pane pane(f, "general");
        // A name of spaces alone counts as empty and keeps the create action off.
        pane.model.setName("   ");
        QVERIFY(!pane.model.canCreate());
        // Input past the limit is cut, not refused: 90 letters become 80.
        pane.model.setName(QString(90, 'n'));
        QCOMPARE(pane.model.name().size(), 80);
        QCOMPARE(pane.model.nameLength(), 80);
        // The spaces and newline around the name are gone from the request body checked below,
        // which carries just "Deploys".
        pane.model.setName("  Deploys \n");
        pane.model.setRate(300);
        QVERIFY(pane.model.canCreate());
        pane.model.create();
        // The flag is up as soon as create returns, before any reply can be handled, so the pane
        // can block a second press.
        QVERIFY(pane.model.isCreating());
        QVERIFY(testkit::waitUntil([&] { return pane.model.isRevealed(); }));
        QCOMPARE(f.api("POST", "/rooms/general/webhooks").first().jsonBody(),
                 QJsonObject({{"name", "Deploys"}, {"rate_limit_per_minute", 300}}));
        QCOMPARE(pane.names(), QStringList({"CI", "Deploys"}));
        // Success empties the name and puts the rate back from 300 to the default of 60.
        QCOMPARE(pane.model.name(), QString());
        QCOMPARE(pane.model.rate(), 60);
        QVERIFY(pane.model.revealedURL().startsWith("https://x/it's/"));
        QCOMPARE(pane.model.revealedCommand(), webhookCurlCommand(pane.model.revealedURL()));
        // Closing the sheet also clears the URL from the model, so the secret can't be shown again
        // from there.
        pane.model.closeSecret();
        QVERIFY(!pane.model.isRevealed());
        QCOMPARE(pane.model.revealedURL(), QString());

        // The scripted refusal is used in place of the Space's normal answer. Its message reaches
        // the user word for word, and the form keeps the name and rate so they can be corrected
        // and sent again.
        f.space.scriptApi("POST", "/rooms/general/webhooks",
                          testspace::Reply::error(422, "invalid_request", "That name is taken."));
        pane.model.setName("CI");
        pane.model.setRate(10);
        pane.model.create();
        QVERIFY(testkit::waitUntil([&] { return !pane.model.isCreating(); }));
        QCOMPARE(pane.model.errorText(), QStringLiteral("That name is taken."));
        QCOMPARE(pane.model.name(), QStringLiteral("CI"));
        QCOMPARE(pane.model.rate(), 10);
        QVERIFY(!pane.model.isRevealed());
    }

    void rotateAndRevoke() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        seedWebhooks(f, QJsonArray{testspace::makeWebhook("wh-1", "general", "CI"),
                                   testspace::makeWebhook("wh-2", "general", "Alerts")});
        Pane pane(f, "general");
        // Asking to rotate only marks the webhook for confirmation. Cancelling clears the mark,
        // and the request list stays empty because nothing is sent before confirmRotate.
        pane.model.requestRotate("wh-1");
        QCOMPARE(pane.model.rotatingID(), QStringLiteral("wh-1"));
        pane.model.cancelConfirmation();
        QCOMPARE(pane.model.rotatingID(), QString());
        QVERIFY(f.api("POST", "/webhooks/*/rotate").isEmpty());

        pane.model.requestRotate("wh-1");
        pane.model.confirmRotate();
        // Busy is tracked per webhook: the rotating row is locked at once while its neighbour
        // stays usable.
        QVERIFY(pane.value(0, WebhookListModel::BusyRole).toBool());
        QVERIFY(!pane.value(1, WebhookListModel::BusyRole).toBool());
        QVERIFY(testkit::waitUntil([&] { return pane.model.isRevealed(); }));
        const testspace::Request rotate = f.api("POST", "/webhooks/wh-1/rotate").first();
        QCOMPARE(rotate.body, QByteArray("{}"));
        QCOMPARE(pane.names(), QStringList({"CI", "Alerts"}));
        // The line built from the old secret's prefix must be gone, while the row keeps its place
        // and name.
        QVERIFY(pane.value(0, WebhookListModel::DetailRole).toString() !=
                "whsec_wh-1\u2026 \u00B7 Never used");
        QVERIFY(!pane.value(0, WebhookListModel::BusyRole).toBool());
        // The sheet is closed here so that the last check of this test can show that revoking
        // reveals no secret.
        pane.model.closeSecret();

        // The script covers one request: the first DELETE fails with this reply and the second
        // gets the Space's own answer. The body "nope" is not shown; the message is built from the
        // status code.
        f.space.scriptApi("DELETE", "/webhooks/wh-2", testspace::Reply::raw(500, "nope", "text/plain"));
        pane.model.requestRevoke("wh-2");
        pane.model.confirmRevoke();
        QVERIFY(testkit::waitUntil([&] { return !pane.model.errorText().isEmpty(); }));
        QCOMPARE(pane.model.errorText(), QStringLiteral("The Space returned 500."));
        QCOMPARE(pane.names(), QStringList({"CI", "Alerts"}));

        pane.model.requestRevoke("wh-2");
        pane.model.confirmRevoke();
        // A new attempt clears the old error at once, without waiting for the reply.
        QVERIFY(pane.model.errorText().isEmpty());
        // The row goes only after the Space has accepted the revoke; after the failed attempt
        // above both rows were still listed.
        QVERIFY(testkit::waitUntil([&] { return pane.names() == QStringList({"CI"}); }));
        QCOMPARE(f.api("DELETE", "/webhooks/wh-2").size(), 2);
        QVERIFY(!pane.model.isRevealed());
    }

    // A create or rotate answered after the pane moved to another room touches neither that room's
    // list nor its secret sheet; the webhook shows with its own room.
    void repliesAfterARoomChangeStayWithTheirRoom() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        f.seedRoom(channel("random", "owner"));
        QJsonObject all;
        all.insert("general", QJsonArray{testspace::makeWebhook("wh-1", "general", "CI")});
        all.insert("random", QJsonArray{testspace::makeWebhook("wh-9", "random", "Other")});
        f.space.state().insert("webhooks", all);
        Pane pane(f, "general");
        // The reply is held back so that the room change below happens while the create is still
        // under way.
        f.space.scriptApi("POST", "/rooms/general/webhooks",
                          testspace::Reply::json(
                              QJsonObject{{"webhook", testspace::makeWebhook("wh-2", "general", "Deploys")},
                                          {"url", "https://x/hooks/wh-2/secret"}})
                              .after(300));
        pane.model.setName("Deploys");
        pane.model.create();
        pane.model.setRoomID("random");
        QVERIFY(testkit::waitUntil([&] { return !pane.model.isLoading(); }));
        // The creating flag must drop even though the reply belongs to a room no longer shown;
        // otherwise the form in the new room would stay locked.
        QVERIFY(testkit::waitUntil([&] { return !pane.model.isCreating(); }));
        QCOMPARE(f.api("POST", "/rooms/general/webhooks").size(), 1);
        QCOMPARE(pane.names(), QStringList({"Other"}));
        QVERIFY(!pane.model.isRevealed());
        QVERIFY(pane.model.errorText().isEmpty());

        f.space.scriptApi(
            "POST", "/webhooks/wh-9/rotate",
            testspace::Reply::json(QJsonObject{{"webhook", testspace::makeWebhook("wh-9", "random", "Other")},
                                               {"url", "https://x/hooks/wh-9/new"}})
                .after(300));
        // The same race for a rotate, this time leaving "random" for "general".
        pane.model.requestRotate("wh-9");
        pane.model.confirmRotate();
        pane.model.setRoomID("general");
        QVERIFY(testkit::waitUntil([&] { return !pane.model.isLoading(); }));
        // The rotated webhook has no row in the room now shown, so its busy mark is checked
        // through the model's own set, which must still empty when the late reply arrives.
        QVERIFY(testkit::waitUntil([&] { return pane.model.busyWebhookIDs().isEmpty(); }));
        QCOMPARE(f.api("POST", "/webhooks/wh-9/rotate").size(), 1);
        QVERIFY(!pane.model.isRevealed());
    }

    // The switch and the rate menu send one key each and change the row only with the reply.
    void settingsChangesWaitForTheReply() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        seedWebhooks(f, QJsonArray{testspace::makeWebhook("wh-1", "general", "CI"),
                                   testspace::makeWebhook("wh-2", "general", "Alerts")});
        Pane pane(f, "general");
        // This reply describes the webhook as still enabled although the request asks for
        // disabled. The mismatch lets the test tell a row that follows the reply from one that
        // assumes its request was granted.
        f.space.scriptApi("PATCH", "/webhooks/wh-1",
                          testspace::Reply::json(testspace::makeWebhook("wh-1", "general", "CI")).after(200));
        pane.model.setEnabled("wh-1", false);
        QVERIFY(pane.value(0, WebhookListModel::BusyRole).toBool());
        QCOMPARE(pane.value(0, WebhookListModel::EnabledRole).toBool(), true);
        pane.model.setEnabled("wh-1", false);  // the busy row takes no second press
        pane.model.setWebhookRate("wh-2", 60); // the checked rate is still sent
        // The two requests are one for each webhook; the second press on the busy row adds none.
        QVERIFY(testkit::waitUntil([&] { return f.api("PATCH", "/webhooks/*").size() == 2; }));
        QVERIFY(testkit::waitUntil([&] { return !pane.value(0, WebhookListModel::BusyRole).toBool(); }));
        QCOMPARE(f.api("PATCH", "/webhooks/wh-1").first().jsonBody(), QJsonObject({{"enabled", false}}));
        QCOMPARE(f.api("PATCH", "/webhooks/wh-2").first().jsonBody(),
                 QJsonObject({{"rate_limit_per_minute", 60}}));
        QCOMPARE(pane.value(0, WebhookListModel::EnabledRole).toBool(), true); // the Space's answer

        // No reply is scripted for wh-2, so the Space applies the change itself and the row turns
        // off once it answers.
        pane.model.setEnabled("wh-2", false);
        QVERIFY(testkit::waitUntil([&] { return !pane.value(1, WebhookListModel::EnabledRole).toBool(); }));

        // Scripted replies for the same route are used in the order given: the first rate change
        // gets the 500, the second gets a success status with a body that can't be read.
        f.space.scriptApi("PATCH", "/webhooks/wh-1", testspace::Reply::raw(500, "", "text/plain"));
        f.space.scriptApi("PATCH", "/webhooks/wh-1",
                          testspace::Reply::raw(200, "not json", "application/json"));
        pane.model.setWebhookRate("wh-1", 120);
        QVERIFY(testkit::waitUntil([&] { return !pane.model.errorText().isEmpty(); }));
        QCOMPARE(pane.model.errorText(), QStringLiteral("The Space returned 500."));
        pane.model.setWebhookRate("wh-1", 120);
        QVERIFY(pane.model.errorText().isEmpty());
        QVERIFY(testkit::waitUntil([&] { return !pane.model.errorText().isEmpty(); }));
        // With a 200 there is no failing status to report, so the fixed update text is shown
        // instead.
        QCOMPARE(pane.model.errorText(), WebhooksPaneModel::updateFailedText);
        // Both attempts asked for 120, and neither moved the row off 60.
        QCOMPARE(pane.value(0, WebhookListModel::RateRole).toInt(), 60);
    }

    void loadFailureAndRefusal() {
        Fixture f(false); // the Space refuses webhooks to people who are not administrators
        f.seedRoom(channel("general", "owner"));
        Pane pane(f, "general");
        // The pane's constructor has already waited for the load to end, so the refusal can be
        // read straight away.
        QCOMPARE(pane.model.errorText(), QStringLiteral("Only administrators can manage webhooks."));
        QCOMPARE(pane.model.webhooks()->count(), 0);
        f.space.scriptApi("GET", "/rooms/general/webhooks", testspace::Reply::raw(503, "", "text/plain"));
        pane.model.reload();
        // Reloading raises the loading flag and clears the previous error before the new reply
        // arrives, so an old message is not shown beside a running load.
        QVERIFY(pane.model.isLoading());
        QVERIFY(pane.model.errorText().isEmpty());
        QVERIFY(testkit::waitUntil([&] { return !pane.model.isLoading(); }));
        QCOMPARE(pane.model.errorText(), QStringLiteral("The Space returned 503."));
    }

    void documentationLinkIsAWebAddressOfTheSpace() {
        Fixture f;
        // The documentation address needs only a store; no room is set and the pane is not
        // activated.
        WebhooksPaneModel model;
        model.setStore(f.store.get());
        QCOMPARE(model.documentationURL(), QUrl(f.space.baseUrl().toString() + "/docs/webhooks"));
        // The address is built from the Space's own, so a Space address that is not a web one must
        // give an empty URL, and openDocumentation must report false instead of handing a local
        // file to the system.
        f.moveSpaceTo(QUrl("file:///etc/passwd"));
        QCOMPARE(model.documentationURL(), QUrl());
        QVERIFY(!model.openDocumentation());
    }

    void graphemeLimits() {
        // Several code points that display as a single character, so counting code units or code
        // points would give more than 1.
        const QString family =
            QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
        QCOMPARE(graphemeCount(family), 1);
        QCOMPARE(graphemeCount(QString(3, 'a') + family), 4);
        // Five copies cut to a limit of 2 leave two whole characters; a cut by code units would
        // split the first one.
        QCOMPARE(truncateGraphemes(family.repeated(5), 2), family.repeated(2));
        QCOMPARE(truncateGraphemes("abc", 3), QStringLiteral("abc"));
        // One string has a single accented letter, the other a plain e followed by a combining
        // accent. They count as the same text, while a difference in case does not.
        QVERIFY(sameText(QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("cafe\xCC\x81")));
        QVERIFY(!sameText("Cafe", "cafe"));
    }
};

// The generated main creates a GUI application, which the clipboard test needs. The .moc include
// that follows is required because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(WebhooksTest)
#include "tst_webhooks.moc"
