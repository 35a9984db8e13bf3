// The feeds of the dashboard against the test Space: pages, the refused second page, duplicates,
// cursors, filters and account switches reloading, entries that no longer belong, removing saved
// messages, the Files list with its display values, and downloads that land where the user chose
// and leave nothing behind when cancelled, refused or overtaken by an account switch.
#include "HomeFixture.h"

#include "home/OverviewFeed.h"
#include "model/SyncEvent.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using namespace hometest;
using testspace::Reply;

namespace {

// The room is fixed to r1, so the message that carries the attachment has to be in r1 too. The
// defaults give a ready text file. A test passes another status, such as "pending", to get a file
// the Files list must leave out.
QJsonObject attachmentJson(const QString& id, const QString& filename,
                           const QString& mime = QStringLiteral("text/plain"),
                           const QString& status = QStringLiteral("ready")) {
    return QJsonObject{{"id", id},
                       {"room_id", "r1"},
                       {"filename", filename},
                       {"mime_type", mime},
                       {"byte_size", 1200},
                       {"status", status},
                       {"created_at", "2026-01-01T09:00:00Z"}};
}

// Takes the message by value, so the caller's object stays as it was and the same base message can
// be given different attachments.
QJsonObject withFiles(QJsonObject message, const QJsonArray& attachments) {
    message.insert("attachments", attachments);
    return message;
}

// Builds one scripted reply in the shape the feed reads. With no cursor given, the next_cursor key
// is left out altogether instead of being sent as an empty string.
Reply page(const QJsonArray& hits, bool hasMore = false, const QString& cursor = {}) {
    QJsonObject body{{"data", hits}, {"has_more", hasMore}};
    if (!cursor.isEmpty()) {
        body.insert("next_cursor", cursor);
    }
    return Reply::json(body);
}

// Keeps order and duplicates, so comparing the result with a list checks sorting and merging as
// well as membership.
QStringList ids(const QList<SearchHit>& hits) {
    QStringList out;
    for (const SearchHit& h : hits) {
        out << h.message.id;
    }
    return out;
}

QStringList fileNames(const QList<SharedFile>& files) {
    QStringList out;
    for (const SharedFile& file : files) {
        out << file.attachment.filename;
    }
    return out;
}

// Folders of downloads in the temporary directory (private to this test process).
QStringList downloadFolders() {
    // The temporary path is looked up on each call, so the count is only meaningful after
    // initTestCase has pointed it at the test's own directory. An empty result means that no
    // download folder is left over.
    return QDir(QDir::tempPath()).entryList({"pallix-download-*"}, QDir::Dirs | QDir::Hidden);
}

// An OverviewFeed wired to the stores of one fixture. It keeps a reference and raw pointers into
// the fixture, so declare it after the Fixture: locals are destroyed in reverse order, and the
// feed then goes first.
struct Feed {
    Fixture& f;
    OverviewFeed feed;
    explicit Feed(Fixture& fixture, OverviewTab tab)
        : f(fixture) {
        feed.setSettings(f.settings.get());
        feed.setTab(tab);
        feed.setStore(f.store.get());
        feed.setAccounts(f.accounts.get());
    }
    // As the page asks: the first page again, or the next; then waits until no load runs.
    void load(bool reset) {
        // Both calls must set loading() before they return, otherwise the wait below would end at
        // once, before any reply. The wait ends on failure as well as on success, so callers check
        // the rows or errorText() themselves.
        if (reset) {
            feed.refresh();
        } else {
            feed.loadMore();
        }
        // A failed QVERIFY here returns from load() only. The calling test is marked as failed but
        // carries on with its next line.
        QVERIFY(testkit::waitUntil([this] { return !feed.loading(); }, 5000));
    }
};

} // namespace

// Qt Test runs the private slots one after another, with initTestCase first. Each test that needs
// the Space builds its own Fixture, so only the temporary directory is shared between them.
class FeedTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp;

private slots:
    void initTestCase() {
        // Downloads go to a temporary directory of this test alone, so leftovers can be counted.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        // Confirms that Qt really took the new TMPDIR. Canonical paths are compared because the
        // temporary directory may be reached through a symbolic link, which would make equal
        // directories look different as plain text.
        QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(m_temp.path()).canonicalPath());
    }

    void pagesAndCursors() {
        Fixture f;
        f.seedRoom(memberRoom("r1", "channel", 60));
        QList<QJsonObject> messages;
        // Sixty messages are ten more than one page of 50, so the second page is a short one. Ids
        // are padded to two digits (m01 to m60), and the minute wraps at 60 to stay a valid time:
        // message 60 gets 09:00, not 09:60.
        for (int i = 1; i <= 60; ++i) {
            messages << messageAt(QString("m%1").arg(i, 2, 10, QChar('0')), "r1", i,
                                  QString("2026-01-01T09:%1:00Z").arg(i % 60, 2, 10, QChar('0')));
        }
        f.addMessages(messages);
        Feed feed(f, OverviewTab::activity);
        // Checks the model's signals and indexes while rows come in, so a wrong insert or reset
        // fails the test even when the final count is right.
        QAbstractItemModelTester tester(feed.feed.entriesModel());
        feed.load(true);
        QCOMPARE(feed.feed.entries().size(), 50);
        QVERIFY(feed.feed.hasMore());
        feed.load(false);
        QCOMPARE(feed.feed.entries().size(), 60);
        QVERIFY(!feed.feed.hasMore());
        const auto requests = f.api("GET", "/activity");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].query.queryItemValue("limit"), QString("50"));
        QCOMPARE(requests[0].query.queryItemValue("filter"), QString("all"));
        // A first page must not send a cursor. The second request carries the one the Space
        // returned after its first 50 entries.
        QVERIFY(!requests[0].query.hasQueryItem("cursor"));
        QCOMPARE(requests[1].query.queryItemValue("cursor"), QString("a50"));
        QCOMPARE(feed.feed.entriesModel()->count(), 60);

        // Files ask the overview with the files filter; the Saved tab asks the store.
        Feed files(f, OverviewTab::files);
        files.load(true);
        QCOMPARE(f.api("GET", "/overview").last().query.queryItemValue("filter"), QString("files"));
        Feed saved(f, OverviewTab::saved);
        saved.load(true);
        QCOMPARE(f.api("GET", "/saved").size(), 1);
        // The saved list is asked for without a page limit, unlike the activity requests above.
        QVERIFY(!f.api("GET", "/saved")[0].query.hasQueryItem("limit"));
    }

    void duplicatesAndCursorRules() {
        Fixture f;
        const QJsonObject room = memberRoom("r1");
        f.seedRoom(room);
        // All messages made here share room, sequence and time, so the id is the only thing that
        // tells them apart when duplicates are dropped.
        const auto h = [&](const char* id) {
            return hit(messageAt(id, "r1", 1, "2026-01-01T09:00:00Z"), room);
        };
        Feed feed(f, OverviewTab::activity);
        f.space.scriptApi("GET", "/activity", page({h("m1"), h("m2")}, true, "next"));
        // Covers both kinds of duplicate: m2 was already on the page before, and m3 comes twice
        // within this one. Two rows plus these three hits must therefore give three rows, not
        // five.
        f.space.scriptApi("GET", "/activity", page({h("m2"), h("m3"), h("m3")}, true, "again"));
        feed.load(true);
        feed.load(false);
        QCOMPARE(ids(feed.feed.entries()), (QStringList{"m1", "m2", "m3"}));
        // The cursor moves on to the newest page's value even though part of that page was dropped
        // as duplicates.
        QCOMPARE(feed.feed.nextCursor().value_or(QString()), QString("again"));
        // No more: the cursor is dropped even when the reply carries one.
        f.space.scriptApi("GET", "/activity", page({h("m4")}, false, "ignored"));
        feed.load(false);
        QCOMPARE(ids(feed.feed.entries()), (QStringList{"m1", "m2", "m3", "m4"}));
        QVERIFY(!feed.feed.nextCursor());
        // A reload replaces what was there.
        f.space.scriptApi("GET", "/activity", page({h("m9")}));
        feed.load(true);
        QCOMPARE(ids(feed.feed.entries()), QStringList{"m9"});
    }

    void aNextPageIsRefusedWhileLoadingAndOnlyTheNewestLoadApplies() {
        Fixture f;
        const QJsonObject room = memberRoom("r1");
        f.seedRoom(room);
        const auto h = [&](const char* id) {
            return hit(messageAt(id, "r1", 1, "2026-01-01T09:00:00Z"), room);
        };
        Feed feed(f, OverviewTab::activity);
        // The first reply is held back for 300 ms, so it is still under way when the second load
        // starts. It also carries a cursor, which would give it away if it were applied late.
        f.space.scriptApi("GET", "/activity", page({h("first")}, true, "c").after(300));
        f.space.scriptApi("GET", "/activity", page({h("second")}));
        feed.feed.refresh();
        QVERIFY(feed.feed.loading());
        feed.feed.loadMore(); // refused at once
        // Waits until the first request has reached the Space, so that it takes the delayed reply
        // and the reload below takes "second". Without this wait the two requests could be
        // answered the other way round.
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/activity").size() == 1; }, 5000));
        feed.load(true);
        QCOMPARE(ids(feed.feed.entries()), QStringList{"second"});
        QVERIFY(!feed.feed.loading());
        // The older reply arrives later and changes nothing.
        QVERIFY(testkit::waitUntil([&] { return f.space.requests().size() >= 2; }, 5000));
        // 400 ms is longer than the 300 ms delay, so the older reply has had time to arrive before
        // the rows are checked again.
        testkit::settle(400);
        QCOMPARE(ids(feed.feed.entries()), QStringList{"second"});
        // The cursor "c" belongs to the older reply. Keeping it would make the next page continue
        // a list that is no longer shown.
        QVERIFY(!feed.feed.nextCursor());
        // One request for each reload. The refused loadMore() sent nothing, not even later when
        // the feed was idle again.
        QCOMPARE(f.api("GET", "/activity").size(), 2);
    }

    void failuresAndRetry() {
        Fixture f;
        const QJsonObject room = memberRoom("r1");
        f.seedRoom(room);
        const auto h = [&](const char* id) {
            return hit(messageAt(id, "r1", 1, "2026-01-01T09:00:00Z"), room);
        };
        Feed feed(f, OverviewTab::activity);
        // The status says success but the body cannot be parsed, so there is no message from the
        // Space to show and the feed falls back to its own text. The 503 replies below do carry a
        // message, and that one is shown as it is.
        f.space.scriptApi("GET", "/activity", Reply::raw(200, "not json", "application/json"));
        feed.load(true);
        QCOMPARE(feed.feed.errorText(), QString("Could not load activity. Try again when connected."));
        QVERIFY(!feed.feed.loading());
        f.space.scriptApi("GET", "/activity", page({h("m1")}, true, "next"));
        feed.load(true);
        QVERIFY(feed.feed.errorText().isEmpty());
        // A failed next page keeps the rows and its retry asks for that page again.
        f.space.scriptApi("GET", "/activity", Reply::error(503, "busy", "The Space is busy."));
        feed.load(false);
        QCOMPARE(feed.feed.errorText(), QString("The Space is busy."));
        QCOMPARE(ids(feed.feed.entries()), QStringList{"m1"});
        f.space.scriptApi("GET", "/activity", page({h("m2")}));
        // retryPage() has to remember which kind of load failed. Here it was the next page, so the
        // cursor "next" must have survived the failure and m2 is added after m1.
        feed.feed.retryPage();
        QVERIFY(testkit::waitUntil([&] { return feed.feed.entries().size() == 2; }, 5000));
        QCOMPARE(f.api("GET", "/activity").last().query.queryItemValue("cursor"), QString("next"));
        // A failed reload is retried as a reload, which drops rows that are gone.
        f.space.scriptApi("GET", "/activity", Reply::error(503, "busy", "The Space is busy."));
        feed.load(true);
        f.space.scriptApi("GET", "/activity", page({h("m5")}));
        // This time the failed load was a reload, so the result has to be m5 alone. Treating it as
        // a next page would leave m1 and m2 in front of it.
        feed.feed.retryPage();
        QVERIFY(testkit::waitUntil([&] { return ids(feed.feed.entries()) == QStringList{"m5"}; }, 5000));
    }

    void reloadsFollowTheFilterTheStoreAndTheAccount() {
        Fixture f;
        f.seedRoom(memberRoom("r1"));
        Feed feed(f, OverviewTab::activity);
        // Becoming active is enough to start the first load; nothing here calls refresh().
        feed.feed.setActive(true);
        QVERIFY(testkit::waitUntil(
            [&] { return f.api("GET", "/activity").size() == 1 && !feed.feed.loading(); }, 5000));
        feed.feed.setFilter("mentions");
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/activity").size() == 2; }, 5000));
        QCOMPARE(f.api("GET", "/activity")[1].query.queryItemValue("filter"), QString("mentions"));
        // The feed must be idle before the next step, so that the third request can be put down to
        // the new room and not to the filter change.
        QVERIFY(testkit::waitUntil([&] { return !feed.feed.loading(); }, 5000));
        // The count expected next is three: one request for the new room and none for this call.
        feed.feed.setFilter("mentions"); // the same filter loads nothing
        f.seedRoom(memberRoom("r2"));    // a new room changes the key
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/activity").size() == 3; }, 5000));
        QVERIFY(testkit::waitUntil([&] { return !feed.feed.loading(); }, 5000));

        // A reply requested under one account never reaches the page after a switch.
        f.space.scriptApi(
            "GET", "/activity",
            page({hit(messageAt("late", "r1", 1, "2026-01-01T09:00:00Z"), memberRoom("r1"))}).after(300));
        feed.feed.refresh();
        // The switch must come while the reply is under way. Waiting for the fourth request makes
        // sure that it was sent under the old account and took the delayed reply.
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/activity").size() == 4; }, 5000));
        f.switchTo("u-bea");
        // The fifth request comes from the feed itself, which reloads for the new account without
        // being asked.
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/activity").size() == 5; }, 5000));
        testkit::settle(400);
        QVERIFY(!ids(feed.feed.entries()).contains("late"));
        // Dropping the old reply must be silent. It may not show up as a failed load under the new
        // account.
        QVERIFY(feed.feed.errorText().isEmpty());
        feed.feed.setActive(false);
    }

    // A feed moved to another page starts over as that page's feed: its own first request, no
    // rows, cursor or filter of the page before, and a reply still on its way for that page is dropped.
    void anotherTabStartsOverAsThatPagesFeed() {
        Fixture f;
        const QJsonObject room = memberRoom("r1");
        f.seedRoom(room);
        f.addMessages({messageAt("m1", "r1", 1, "2026-01-01T09:00:00Z"),
                       messageAt("m2", "r1", 2, "2026-01-01T09:01:00Z")});
        // Marks m2 as saved directly at the Space, so the Saved page has exactly one entry and m1
        // can only come from the activity page.
        f.space.state().insert("saved", QJsonArray{"m2"});
        Feed feed(f, OverviewTab::activity);
        feed.feed.setActive(true);
        QVERIFY(testkit::waitUntil([&] { return feed.feed.entries().size() == 2 && !feed.feed.loading(); }));
        // The late reply differs from the Saved page in every respect checked below: another row,
        // more pages to come, and a cursor.
        f.space.scriptApi(
            "GET", "/activity",
            page({hit(messageAt("late", "r1", 3, "2026-01-01T09:02:00Z"), room)}, true, "a9").after(300));
        // The filter change is what sends the delayed request. It also leaves the feed on
        // "mentions", so the reset to "all" after the tab change can be seen.
        feed.feed.setFilter("mentions");
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/activity").size() == 2; }));

        feed.feed.setTab(OverviewTab::saved);
        QCOMPARE(feed.feed.filter(), QString("all"));
        // Filter and rows are checked straight after setTab(), with no wait between: the old
        // page's state must be gone before the new page's reply arrives.
        QVERIFY(feed.feed.entries().isEmpty());
        QVERIFY(
            testkit::waitUntil([&] { return f.api("GET", "/saved").size() == 1 && !feed.feed.loading(); }));
        QCOMPARE(ids(feed.feed.visibleEntries()), QStringList{"m2"});
        // Outlasts the 300 ms delay of the activity reply. If that reply were still accepted,
        // "late" would be among the rows and hasMore() would be true.
        testkit::settle(400);
        QCOMPARE(ids(feed.feed.entries()), QStringList{"m2"});
        QVERIFY(!feed.feed.hasMore());

        feed.feed.setTab(OverviewTab::files);
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/overview").size() == 1; }));
        QCOMPARE(f.api("GET", "/overview")[0].query.queryItemValue("filter"), QString("files"));
        feed.feed.setActive(false);
    }

    void entriesThatNoLongerBelongDropOutAtOnce() {
        Fixture f;
        const QJsonObject r1 = memberRoom("r1");
        const QJsonObject r2 = memberRoom("r2");
        f.seedRoom(r1);
        f.seedRoom(r2);
        f.addMessages({messageAt("m1", "r1", 1, "2026-01-01T09:00:00Z"),
                       messageAt("m2", "r2", 1, "2026-01-01T09:01:00Z")});
        testkit::run(
            f.store->setSaved(true, record<Message>(messageAt("m1", "r1", 1, "2026-01-01T09:00:00Z"))));
        testkit::run(
            f.store->setSaved(true, record<Message>(messageAt("m2", "r2", 1, "2026-01-01T09:01:00Z"))));
        Feed saved(f, OverviewTab::saved);
        saved.load(true);
        // m2 was saved last and is also the newer message, so it comes first.
        QCOMPARE(ids(saved.feed.visibleEntries()), (QStringList{"m2", "m1"}));
        // Leaving a room hides its entries without a load.
        f.store->applyEvents(
            {record<SyncEvent>(testspace::makeEvent("room.deleted", "r2", {{"room_id", "r2"}}))});
        // visibleEntries() is judged against the rooms the store knows at the moment of the call,
        // so the event alone takes m2 out, and the model follows without a refresh.
        QCOMPARE(ids(saved.feed.visibleEntries()), QStringList{"m1"});
        QCOMPARE(saved.feed.entriesModel()->count(), 1);
        // Removing through the page takes the entry away and clears the mark at the Space.
        testkit::run(saved.feed.removeSavedEntry(saved.feed.entries().last()));
        QVERIFY(saved.feed.visibleEntries().isEmpty());
        // The one mark left is m2's. The room deletion was applied to the local store only, so the
        // Space still lists that message as saved.
        QVERIFY(f.space.state().value("saved").toArray().size() == 1);
        // A removal the Space refuses leaves the row and says why.
        saved.load(true);
        // entries() holds what the Space returned, including m2, whose room the store no longer
        // has. The refused removal below is tried on this row.
        QCOMPARE(saved.feed.entries().size(), 1);
        f.space.scriptApi("DELETE", "/messages/*/saved",
                          Reply::error(403, "forbidden", "Not yours to change."));
        testkit::run(saved.feed.removeSavedEntry(saved.feed.entries().first()));
        QCOMPARE(saved.feed.errorText(), QString("Not yours to change."));
        QCOMPARE(saved.feed.entries().size(), 1);
    }

    void sharedFilesAndTheirDisplayValues() {
        Fixture f;
        const QJsonObject room = memberRoom("r1");
        f.seedRoom(room);
        Feed feed(f, OverviewTab::files);
        QAbstractItemModelTester tester(feed.feed.filesModel());
        // The two messages give five attachments, of which three are listed: a2 is still pending,
        // and the second a1 repeats a file already shown.
        const QJsonObject first = withFiles(messageAt("m1", "r1", 1, "2026-01-01T09:00:00Z"),
                                            {attachmentJson("a1", "holiday.png", "image/png"),
                                             attachmentJson("a2", "draft.txt", "text/plain", "pending")});
        const QJsonObject second = withFiles(messageAt("m2", "r1", 2, "2026-01-01T09:01:00Z"),
                                             {attachmentJson("a1", "holiday.png", "image/png"),
                                              attachmentJson("a3", "Scan.PNG", "Image/PNG"),
                                              attachmentJson("a4", "my notes.pdf", "application/pdf")});
        f.space.scriptApi("GET", "/overview", page({hit(first, room), hit(second, room)}));
        feed.load(true);
        const QList<SharedFile> files = feed.feed.sharedFiles();
        QCOMPARE(fileNames(files), (QStringList{"holiday.png", "Scan.PNG", "my notes.pdf"}));
        // A file attached to several messages is listed once, under the first entry that carries
        // it: a1 belongs to m1 here, not to m2.
        QCOMPARE(files[0].entry.message.id, QString("m1"));
        QCOMPARE(feed.feed.countText(), QString("3 files loaded"));
        // The match ignores case, so "PNG" finds both holiday.png and Scan.PNG.
        feed.feed.setFilename("PNG");
        QCOMPARE(fileNames(feed.feed.sharedFiles()), (QStringList{"holiday.png", "Scan.PNG"}));
        // The text is not trimmed. A single space is a real search and finds only "my notes.pdf".
        feed.feed.setFilename(" ");
        QCOMPARE(fileNames(feed.feed.sharedFiles()), QStringList{"my notes.pdf"});
        // The text counts the files that pass the filter, not those loaded, and uses the singular
        // for exactly one. Zero takes the plural.
        QCOMPARE(feed.feed.countText(), QString("1 file loaded"));
        feed.feed.setFilename("zzz");
        QCOMPARE(feed.feed.countText(), QString("0 files loaded"));
        QCOMPARE(feed.feed.filesModel()->count(), 0);
        feed.feed.setFilename("");
        // The count goes from 0 back to 3, so the filter only narrows the list and the loaded
        // files stay in the feed.
        QCOMPARE(feed.feed.filesModel()->count(), 3);

        // The label is what follows the last dot, in capitals, so "archive.tar.gz" gives GZ. A
        // name without a dot is used whole, and one with nothing after its last dot, like "...",
        // falls back to FILE.
        QCOMPARE(fileTypeText("report.final.PDF"), QString("PDF"));
        QCOMPARE(fileTypeText("archive.tar.gz"), QString("GZ"));
        QCOMPARE(fileTypeText("README"), QString("README"));
        QCOMPARE(fileTypeText(".env"), QString("ENV"));
        QCOMPARE(fileTypeText("..."), QString("FILE"));
        QCOMPARE(fileCardSymbol("application/pdf"), QString("doc.richtext"));
        // The symbol lookups compare the MIME type with its case, while fileCardShowsImage()
        // ignores it. "Image/PNG" therefore counts as an image on a card but gets the plain "doc"
        // symbol in the table.
        QCOMPARE(fileCardSymbol("application/PDF"), QString("doc"));
        QVERIFY(fileCardShowsImage("Image/PNG"));
        QCOMPARE(fileTableSymbol("Image/PNG"), QString("doc"));
        QCOMPARE(fileTableSymbol("image/jpeg"), QString("photo"));

        // The view mode is kept in the settings and shared by every Files page.
        QSignalSpy toggled(&feed.feed, &OverviewFeed::filesTableViewChanged);
        feed.feed.setFilesTableView(true);
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(f.settings->value("files.tableView").toBool(), true);
        // Built after the change and over the same settings, so it can only know the table view
        // from the stored value.
        Feed other(f, OverviewTab::files);
        QVERIFY(other.feed.filesTableView());
    }

    void downloadsLandWhereChosenAndLeaveNothingBehind() {
        Fixture f;
        const QJsonObject room = memberRoom("r1");
        f.seedRoom(room);
        QJsonObject attachments;
        QJsonObject served;
        // The Space needs two entries for each file: the attachment id leads to a path, and the
        // path leads to the content. The content names its id, so a mixed-up download would show
        // in the bytes.
        for (const char* id : {"a1", "a2", "a3"}) {
            const QString path = QString("/files/%1").arg(id);
            attachments.insert(id, QJsonObject{{"path", path}});
            served.insert(
                path,
                QJsonObject{{"content_type", "text/plain"},
                            {"base64", QString::fromLatin1((QByteArray("contents of ") + id).toBase64())}});
        }
        f.space.state().insert("attachments", attachments);
        f.space.state().insert("files", served);
        const QJsonObject message =
            withFiles(messageAt("m1", "r1", 1, "2026-01-01T09:00:00Z"),
                      {attachmentJson("a1", "notes.txt"), attachmentJson("a2", "plan.txt"),
                       attachmentJson("a3", "gone.txt")});
        f.space.scriptApi("GET", "/overview", page({hit(message, room)}), -1);
        Feed feed(f, OverviewTab::files);
        feed.load(true);
        QCOMPARE(feed.feed.sharedFiles().size(), 3);

        // Downloaded, then moved to the chosen place; the folder goes.
        feed.feed.download("a1");
        // Set before any reply arrives, so the page can show the running download at once and a
        // second one can be refused.
        QCOMPARE(feed.feed.downloadingIDText(), QString("a1"));
        feed.feed.download("a2"); // one at a time
        QVERIFY(testkit::waitUntil([&] { return feed.feed.showDownloadPicker(); }, 5000));
        // One request in all: the call for a2 was refused while a1 was running, not queued behind
        // it.
        QCOMPARE(f.api("GET", "/attachments/*/download").size(), 1);
        QCOMPARE(feed.feed.downloadName(), QString("notes.txt"));
        // The transfer is over once the dialog is offered, so the id is cleared although the file
        // still waits in its temporary folder.
        QVERIFY(feed.feed.downloadingIDText().isEmpty());
        feed.feed.download("a2"); // not while the save dialog is up
        QVERIFY(feed.feed.downloadingIDText().isEmpty());
        QTemporaryDir chosen;
        const QString target = chosen.filePath("saved notes.txt");
        // The move is finished when saveDownload() returns, so the file can be opened on the next
        // line without waiting.
        feed.feed.saveDownload(QUrl::fromLocalFile(target));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("contents of a1"));
        QVERIFY(!feed.feed.showDownloadPicker());
        QVERIFY(downloadFolders().isEmpty());

        // A folder that does not exist yet (the download folder of a fresh account) is made.
        const QString fresh = chosen.filePath("Downloads/new/notes.txt");
        feed.feed.download("a1");
        QVERIFY(testkit::waitUntil([&] { return feed.feed.showDownloadPicker(); }, 5000));
        feed.feed.saveDownload(QUrl::fromLocalFile(fresh));
        QVERIFY(feed.feed.downloadErrorText().isEmpty());
        QFile made(fresh);
        QVERIFY(made.open(QIODevice::ReadOnly));
        QCOMPARE(made.readAll(), QByteArray("contents of a1"));
        QVERIFY(downloadFolders().isEmpty());
        // A place that cannot hold it says where and why; the download goes.
        QFile blocker(chosen.filePath("plain file"));
        // Creates an ordinary file where the path chosen below needs a folder. No folder can be
        // made there, so saving has to fail with "Not a directory".
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        feed.feed.download("a1");
        QVERIFY(testkit::waitUntil([&] { return feed.feed.showDownloadPicker(); }, 5000));
        feed.feed.saveDownload(QUrl::fromLocalFile(chosen.filePath("plain file/notes.txt")));
        QCOMPARE(feed.feed.downloadErrorText(),
                 "The file could not be saved in " + chosen.filePath("plain file") + ": Not a directory.");
        QVERIFY(!feed.feed.showDownloadPicker());
        QVERIFY(downloadFolders().isEmpty());
        // The error text stays until it is dismissed. Left in place, it would satisfy the wait for
        // the refused download further down before that download had even failed.
        feed.feed.dismissDownloadError();

        // Cancelling the dialog deletes the download.
        feed.feed.download("a2");
        QVERIFY(testkit::waitUntil([&] { return feed.feed.showDownloadPicker(); }, 5000));
        // Exactly one folder exists while the dialog is open, which also shows that
        // downloadFolders() does see them and that the empty results elsewhere mean something.
        QCOMPARE(downloadFolders().size(), 1);
        feed.feed.discardDownload();
        QVERIFY(downloadFolders().isEmpty());

        // A refused file: the alert, and nothing left.
        f.space.scriptApi("GET", "/attachments/*/download",
                          Reply::error(404, "not_found", "That file is gone."));
        feed.feed.download("a3");
        QVERIFY(testkit::waitUntil([&] { return !feed.feed.downloadErrorText().isEmpty(); }, 5000));
        QCOMPARE(feed.feed.downloadErrorText(), QString("That file is gone."));
        QVERIFY(feed.feed.downloadingIDText().isEmpty());
        feed.feed.dismissDownloadError();
        QVERIFY(downloadFolders().isEmpty());

        // Leaving the page during the transfer cancels it: no alert, no file.
        f.space.script("GET", "/files/a2",
                       Reply::raw(200, QByteArray(64 * 1024, 'x'), "text/plain").after(300));
        // The page must be active first, otherwise the setActive(false) below would be no change
        // and could not stand for leaving the page.
        feed.feed.setActive(true);
        feed.feed.download("a2");
        // The second request for a2: the first was the download discarded at the dialog. Waiting
        // for it makes sure that the transfer is really under way when the page is left.
        QVERIFY(testkit::waitUntil([&] { return f.space.requestsTo("GET", "/files/a2").size() == 2; }, 5000));
        feed.feed.setActive(false);
        QVERIFY(feed.feed.downloadingIDText().isEmpty());
        // Longer than the 300 ms the content is held back, so a transfer that had not been
        // cancelled would have finished and left its folder or opened the dialog.
        testkit::settle(500);
        QVERIFY(downloadFolders().isEmpty());
        QVERIFY(feed.feed.downloadErrorText().isEmpty());
        QVERIFY(!feed.feed.showDownloadPicker());

        // A download that finishes after an account switch offers nothing and leaves nothing.
        const qsizetype fetched = f.space.requestsTo("GET", "/files/a1").size();
        // The 200 ms delay leaves time to switch accounts between the request and its content. The
        // page is inactive by now, so it is the switch and not leaving the page that ends this
        // download.
        f.space.script("GET", "/files/a1", Reply::raw(200, "late", "text/plain").after(200));
        feed.feed.download("a1");
        QVERIFY(testkit::waitUntil(
            [&] { return f.space.requestsTo("GET", "/files/a1").size() == fetched + 1; }, 5000));
        // The account changes only after the Space has the request, so the file asked for by the
        // old account must not be offered to the new one.
        f.switchTo("u-bea");
        QVERIFY(testkit::waitUntil([&] { return feed.feed.downloadingIDText().isEmpty(); }, 5000));
        QVERIFY(!feed.feed.showDownloadPicker());
        QVERIFY(feed.feed.downloadErrorText().isEmpty());
        QVERIFY(downloadFolders().isEmpty());
    }

    void onlyTheClientsOwnDownloadFoldersAreRemoved() {
        QTemporaryDir other;
        // The name is right but the place is not: this folder sits one level down, inside another
        // temporary directory. A test of the name alone, or of the path's beginning, would wrongly
        // delete it.
        QDir(other.path()).mkdir("pallix-download-x");
        const QString outside = other.filePath("pallix-download-x/file");
        QFile(outside).open(QIODevice::WriteOnly);
        removeDownloadFolder(outside);
        QVERIFY(QFile::exists(outside));
        // The opposite case: directly in the temporary directory, but without the download prefix
        // in its name. Both conditions must hold before a folder is removed.
        const QString plain = QDir::tempPath() + "/somefolder/file";
        QDir().mkpath(QDir::tempPath() + "/somefolder");
        QFile(plain).open(QIODevice::WriteOnly);
        removeDownloadFolder(plain);
        QVERIFY(QFile::exists(plain));
        // The folder was rightly spared, so the test clears it away itself.
        QDir(QDir::tempPath() + "/somefolder").removeRecursively();
    }
};

// Starts a core application without a GUI, which is enough for the event loop that the requests
// and waits depend on. The include after it is needed because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(FeedTest)
#include "tst_feed.moc"
