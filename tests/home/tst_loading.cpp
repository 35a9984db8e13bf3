// The dashboard's previews against the test Space: which requests go out and in what order, the
// merge rules, stale and cancelled runs, account switches, failures, and the page task's key.
#include "HomeFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using namespace hometest;

namespace {

// Written exactly as dashboardRequests() lists a request, query included, because the tests
// compare whole lists.
const QString overviewQuery = QStringLiteral("/overview?limit=50");
// A preview needs a room's latest message alone, hence the limit of one.
QString previewOf(const QString& roomID) {
    return "/rooms/" + roomID + "/messages?limit=1";
}

} // namespace

// Each test builds its own Fixture, so no store, request list or scripted reply carries over from
// one to the next. failures_data() supplies the rows that failures() runs with.
class TestLoading : public QObject {
    Q_OBJECT
private slots:
    void overviewFirstThenBehindRoomsInOrder();
    void settledRoomsAreNotAskedAgain();
    void mergeRules();
    void emptyAndQuietRooms();
    void noMemberRooms();
    void newerRunWins();
    void accountSwitchMidPreviewShowsNothing();
    void failures_data();
    void failures();
    void cancelledRunShowsNothing();
    void refusedRoomDoesNotHoldBackOthers();
    void pageTaskFollowsTheKey();
    void keyChangesOfOneTurnRunOnce();
    void testSpaceFeedIsTheUsersNewestMessages();
};

// A room is behind when the overview and the store leave its preview short of last_sequence. Here
// the feed brings a up to 3 of 3, while b (2) and c (4) have nothing, so these two are asked for
// one by one after the overview.
void TestLoading::overviewFirstThenBehindRoomsInOrder() {
    Fixture f;
    const QJsonObject a = memberRoom("a", "channel", 3);
    const QJsonObject b = memberRoom("b", "direct", 2);
    const QJsonObject c = memberRoom("c", "channel", 4);
    // Made without a membership. Its hit is the newest in the feed, yet it must give neither an
    // entry nor a settled sequence.
    QJsonObject outsider = testspace::makeRoom("outsider", "channel", "outsider", 8);
    f.seedRoom(a);
    f.seedRoom(b);
    f.seedRoom(c);
    f.seedRoom(outsider);
    // Room b has two messages so that the result shows the latest one, b2, being taken.
    f.addMessages({messageAt("b1", "b", 1, "2026-01-02T10:00:00Z"),
                   messageAt("b2", "b", 2, "2026-01-02T11:00:00Z"),
                   messageAt("c4", "c", 4, "2026-01-02T12:00:00Z")});
    // The feed already holds room a's latest message and one of a room the user is not in.
    f.space.state().insert("overview",
                           QJsonArray{hit(messageAt("x8", "outsider", 8, "2026-01-03T10:00:00Z"), outsider),
                                      hit(messageAt("a3", "a", 3, "2026-01-02T09:00:00Z"), a)});
    QSignalSpy loading(f.dashboard.get(), &SpaceDashboard::loadingChanged);
    f.refresh();
    QCOMPARE(f.dashboardRequests(), (QStringList{overviewQuery, previewOf("b"), previewOf("c")}));
    QCOMPARE(f.entryRooms(), (QStringList{"a", "b", "c"})); // the store's order
    QCOMPARE(f.entryMessages(), (QStringList{"a3", "b2", "c4"}));
    QCOMPARE(f.dashboard->previewSequences().value("b"), 2);
    QCOMPARE(f.dashboard->previewSequences().value("a"), 3);
    QVERIFY(!f.dashboard->previewSequences().contains("outsider"));
    QVERIFY(!f.dashboard->loading());
    // One change to true and one back to false: loading stays up across the overview and both
    // previews instead of flickering between requests.
    QCOMPARE(loading.count(), 2);
    QVERIFY(f.dashboard->error().value_or("") == "");
}

// A room whose preview has reached its last_sequence costs no request on later runs; the overview
// itself is asked for every time.
void TestLoading::settledRoomsAreNotAskedAgain() {
    Fixture f;
    f.seedRoom(memberRoom("a", "channel", 1));
    const QJsonObject b = memberRoom("b", "channel", 1);
    f.seedRoom(b);
    f.addMessages(
        {messageAt("a1", "a", 1, "2026-01-02T10:00:00Z"), messageAt("b1", "b", 1, "2026-01-02T10:00:00Z")});
    // An empty feed makes the previews come from the room requests, so the first run settles a and
    // b at sequence 1.
    f.space.state().insert("overview", QJsonArray{});
    f.refresh();
    f.space.clearRequests();
    f.refresh();
    QCOMPARE(f.dashboardRequests(), QStringList{overviewQuery});
    // A new message in b: only b is asked for.
    f.addMessages({messageAt("b2", "b", 2, "2026-01-02T11:00:00Z")});
    // The message alone does not tell the dashboard anything. It is the room's last_sequence, now
    // 2 against a settled 1, that puts b behind, while a stays at 1 of 1.
    QJsonObject moved = b;
    moved.insert("last_sequence", 2);
    f.store->upsertRooms({record<Room>(moved)}, std::nullopt, false);
    f.space.clearRequests();
    f.refresh();
    QCOMPARE(f.dashboardRequests(), (QStringList{overviewQuery, previewOf("b")}));
    QCOMPARE(f.entryMessages(), (QStringList{"a1", "b2"}));
}

// Three sources can give a room's preview: the feed, the store's history and what is already
// shown. The higher sequence wins, and on a tie the feed's copy does.
void TestLoading::mergeRules() {
    Fixture f;
    const QJsonObject a = memberRoom("a", "channel", 5);
    const QJsonObject b = memberRoom("b", "channel", 6);
    f.seedRoom(a);
    f.seedRoom(b);
    // The store's loaded history: a at the same sequence as the feed, b ahead of it.
    f.store->mergeMessage(record<Message>(messageAt("a5-local", "a", 5, "2026-01-02T10:00:00Z")));
    f.store->mergeMessage(record<Message>(messageAt("b6-local", "b", 6, "2026-01-02T10:00:00Z")));
    // Room a ties at 5 and 5; for b the feed has 5 and the store 6.
    f.space.state().insert("overview",
                           QJsonArray{hit(messageAt("a5-feed", "a", 5, "2026-01-02T10:00:00Z"), a),
                                      hit(messageAt("b5-feed", "b", 5, "2026-01-02T09:00:00Z"), b)});
    f.refresh();
    // Equal sequences: the feed's copy stays; a newer local message replaces the feed's.
    QCOMPARE(f.entryMessages(), (QStringList{"a5-feed", "b6-local"}));
    // After the merge a stands at 5 of 5 and b at 6 of 6, so neither is behind. The feed's b5
    // alone would have left b one short and cost a request.
    QCOMPARE(f.dashboardRequests(), QStringList{overviewQuery});
    // A later feed hit of the same sequence replaces the shown preview.
    f.space.state().insert("overview",
                           QJsonArray{hit(messageAt("b6-feed", "b", 6, "2026-01-02T10:00:00Z"), b)});
    f.refresh();
    // Room a is not in the second feed, yet its entry stays: a run adds to the shown previews and
    // does not start from nothing.
    QCOMPARE(f.entryMessages(), (QStringList{"a5-feed", "b6-feed"}));
}

// Two ways to have no entry. A room at sequence 0 has nothing to fetch and is not asked at all; a
// room at 3 is asked, and an empty answer settles it too.
void TestLoading::emptyAndQuietRooms() {
    Fixture f;
    f.seedRoom(memberRoom("quiet", "channel", 0));
    f.seedRoom(memberRoom("gone", "channel", 3)); // the Space answers no messages
    f.space.state().insert("overview", QJsonArray{});
    f.refresh();
    QCOMPARE(f.dashboardRequests(), (QStringList{overviewQuery, previewOf("gone")}));
    QVERIFY(f.dashboard->entries().isEmpty());
    // Settled at the room's own last_sequence although no message came. Without this, the room
    // would be asked for again on every refresh.
    QCOMPARE(f.dashboard->previewSequences().value("gone"), 3);
    f.space.clearRequests();
    f.refresh();
    QCOMPARE(f.dashboardRequests(), QStringList{overviewQuery});
    // An account change forgets what was settled.
    f.switchTo("u-bea");
    // Going back to the first account does not bring its settled sequences back, so the next run
    // has to ask for the room again.
    f.switchTo("u-ada");
    QVERIFY(f.dashboard->previewSequences().isEmpty());
    f.space.clearRequests();
    f.refresh();
    QCOMPARE(f.dashboardRequests(), (QStringList{overviewQuery, previewOf("gone")}));
}

// The room has messages up to sequence 4, but the user is no member, so no preview is requested.
// The run must still end and lower loading.
void TestLoading::noMemberRooms() {
    Fixture f;
    f.seedRoom(testspace::makeRoom("public", "channel", "public", 4));
    f.space.state().insert("overview", QJsonArray{});
    f.refresh();
    QCOMPARE(f.dashboardRequests(), QStringList{overviewQuery});
    QVERIFY(f.dashboard->entries().isEmpty());
    QVERIFY(!f.dashboard->loading());
}

// Runs may overlap, and the latest one started owns both the entries and the loading flag. An
// overtaken run still finishes for its caller but changes neither.
void TestLoading::newerRunWins() {
    Fixture f;
    const QJsonObject a = memberRoom("a", "channel", 2);
    f.seedRoom(a);
    // script() is given the full path with the API prefix, where scriptApi() below takes the short
    // one.
    const QString path = QString::fromLatin1(testspace::TestSpace::apiPrefix) + "/overview";
    // Each reply has the same room and sequence, so the message id alone tells whose answer is
    // shown. Sequence 2 is also the room's last, so no preview request follows to disturb the
    // order.
    const auto page = [&](const QString& id) {
        return testspace::Reply::json(
            QJsonObject{{"data", QJsonArray{hit(messageAt(id, "a", 2, "2026-01-02T10:00:00Z"), a)}},
                        {"has_more", false}});
    };
    f.space.script("GET", path, page("first").after(400));
    // The first reply takes 400 ms and the second 50, so the older run's answer arrives last.
    f.space.script("GET", path, page("second").after(50));
    bool firstDone = false;
    bool secondDone = false;
    // The coroutine takes its data as parameters, which are copied into its frame. Captures would
    // live in the lambda object instead. The flag behind the pointer must outlive the run, which
    // is why the tests wait for it.
    auto runner = [](SpaceDashboard* dashboard, bool* done) -> QCoro::Task<void> {
        co_await dashboard->refresh();
        *done = true;
    };
    auto first = runner(f.dashboard.get(), &firstDone);
    // The first request must have reached the Space before the second run starts, or the scripted
    // replies could go to the wrong runs.
    QVERIFY(testkit::waitUntil([&] { return f.dashboardRequests().size() == 1; }));
    auto second = runner(f.dashboard.get(), &secondDone);
    QVERIFY(testkit::waitUntil([&] { return secondDone; }));
    // The second run has ended while the first still waits, and loading is already down: the
    // overtaken run does not hold it up.
    QVERIFY(!firstDone);
    QCOMPARE(f.entryMessages(), QStringList{"second"});
    QVERIFY(!f.dashboard->loading());
    // A third run is under way when the first one's late reply comes: the first leaves it alone.
    f.space.scriptApi("GET", "/overview", page("third").after(2000));
    bool thirdDone = false;
    auto third = runner(f.dashboard.get(), &thirdDone);
    // Checked with no wait between: refresh() raises loading before it first suspends.
    QVERIFY(f.dashboard->loading());
    QVERIFY(testkit::waitUntil([&] { return firstDone; }));
    QCOMPARE(f.entryMessages(), QStringList{"second"});
    // The late first reply neither replaced the entries nor lowered the flag, which now belongs to
    // the third run.
    QVERIFY(f.dashboard->loading());
    QVERIFY(testkit::waitUntil([&] { return thirdDone; }));
    QCOMPARE(f.entryMessages(), QStringList{"third"});
    QVERIFY(!f.dashboard->loading());
}

// A switch in the middle of a run must throw away what that run still brings, so that one
// account's messages never appear under another.
void TestLoading::accountSwitchMidPreviewShowsNothing() {
    Fixture f;
    f.seedRoom(memberRoom("a", "channel", 2));
    f.addMessages({messageAt("a2", "a", 2, "2026-01-02T10:00:00Z")});
    // With nothing in the feed, the run goes on to ask for room a, and the delayed reply below
    // holds it there.
    f.space.state().insert("overview", QJsonArray{});
    // Four values are moved off their defaults, so that the checks after the switch can tell what
    // is reset from what is kept.
    f.dashboard->setDestinationText("channels");
    f.dashboard->setShowNewMenu(true);
    f.dashboard->setDirectoryQuery("des");
    f.dashboard->advanceSort(true);
    f.space.scriptApi(
        "GET", "/rooms/a/messages",
        testspace::Reply::json(
            QJsonObject{{"messages", QJsonArray{messageAt("a2", "a", 2, "2026-01-02T10:00:00Z")}},
                        {"has_more", false}})
            .after(300));
    bool done = false;
    auto runner = [](SpaceDashboard* dashboard, bool* finished) -> QCoro::Task<void> {
        co_await dashboard->refresh();
        *finished = true;
    };
    auto run = runner(f.dashboard.get(), &done);
    // The overview has been answered by now and the preview is out, so the switch falls between
    // request and reply.
    QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/rooms/a/messages").size() == 1; }));
    f.switchTo("u-bea");
    // The switch resets the home at once; the sorts and the search text stay.
    QCOMPARE(f.dashboard->destinationText(), QStringLiteral("home"));
    QVERIFY(!f.dashboard->showNewMenu());
    QCOMPARE(f.dashboard->directoryQuery(), QStringLiteral("des"));
    QCOMPARE(f.dashboard->channelSortText(), QStringLiteral("A\u2013Z"));
    QVERIFY(testkit::waitUntil([&] { return done; }));
    // The run came to its end after the switch, yet it left no entry, no settled sequence and no
    // error notice for the new account.
    QVERIFY(f.dashboard->entries().isEmpty());
    QVERIFY(f.dashboard->previewSequences().isEmpty());
    QVERIFY(!f.dashboard->error());
    QVERIFY(!f.dashboard->loading());
}

void TestLoading::failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    // A refusal shows the Space's own words; a reply that cannot be read shows the dashboard's
    // fixed text, since it carries no message to show.
    QTest::newRow("the Space's refusal") << 403 << QStringLiteral("You cannot see this Space's overview.");
    QTest::newRow("an answer that does not decode") << 200 << SpaceDashboard::refreshFailedText;
}

void TestLoading::failures() {
    QFETCH(int, status);
    QFETCH(QString, expected);
    Fixture f;
    f.seedRoom(memberRoom("a", "channel", 2));
    f.space.state().insert("overview", QJsonArray{});
    // The scripted reply is used up by one request. The next one is answered from the state above,
    // which makes the second run succeed. The body "[1, 2" is cut off, so it fails to parse
    // despite status 200.
    f.space.scriptApi("GET", "/overview",
                      status == 200 ? testspace::Reply::raw(200, "[1, 2", "application/json")
                                    : testspace::Reply::error(status, "forbidden", expected));
    f.refresh();
    QCOMPARE(f.dashboard->errorText(), expected);
    QVERIFY(!f.dashboard->loading());
    // Room a is behind at 2, but a failed overview ends the run before any preview is asked for.
    QCOMPARE(f.dashboardRequests(), QStringList{overviewQuery});
    // The next good run takes the notice away.
    f.refresh();
    QVERIFY(!f.dashboard->error());
}

// Cancelling is the caller's choice and not a failure, so the run ends early with no notice, no
// entries and loading down.
void TestLoading::cancelledRunShowsNothing() {
    Fixture f;
    f.seedRoom(memberRoom("a", "channel", 2));
    f.space.state().insert("overview", QJsonArray{});
    // The reply is held for 2000 ms, and the wait after the cancel allows 1500. The run can
    // therefore pass only by ending on the cancel, not on the reply.
    f.space.state().insert("overview_delay_ms", 2000);
    CancelSource source;
    bool done = false;
    auto runner = [](SpaceDashboard* dashboard, CancelToken token, bool* finished) -> QCoro::Task<void> {
        co_await dashboard->refresh(token);
        *finished = true;
    };
    auto run = runner(f.dashboard.get(), source.token(), &done);
    // The cancel has to hit a request that is already out, not a run that has yet to send one.
    QVERIFY(testkit::waitUntil([&] { return f.dashboardRequests().size() == 1; }));
    source.cancel();
    QVERIFY(testkit::waitUntil([&] { return done; }, 1500));
    QVERIFY(!f.dashboard->error());
    QVERIFY(!f.dashboard->loading());
    QVERIFY(f.dashboard->entries().isEmpty());
}

// The refused room stands between the other two, so c shows that the run goes on after the
// refusal, and that its success does not wipe out the notice.
void TestLoading::refusedRoomDoesNotHoldBackOthers() {
    Fixture f;
    f.seedRoom(memberRoom("a", "channel", 1));
    f.seedRoom(memberRoom("left", "channel", 1));
    f.seedRoom(memberRoom("c", "channel", 1));
    f.addMessages(
        {messageAt("a1", "a", 1, "2026-01-02T10:00:00Z"), messageAt("c1", "c", 1, "2026-01-02T10:00:00Z")});
    f.space.state().insert("overview", QJsonArray{});
    f.space.scriptApi("GET", "/rooms/left/messages",
                      testspace::Reply::error(403, "forbidden", "You are no longer in this room."));
    f.refresh();
    QCOMPARE(f.dashboardRequests(),
             (QStringList{overviewQuery, previewOf("a"), previewOf("left"), previewOf("c")}));
    QCOMPARE(f.entryMessages(), (QStringList{"a1", "c1"}));
    QCOMPARE(f.dashboard->errorText(), QStringLiteral("You are no longer in this room."));
    // Not settled, unlike a room that answers with no messages: a refusal says nothing about what
    // the room holds, so the next run tries again.
    QVERIFY(!f.dashboard->previewSequences().contains("left"));
    // The refused room is asked again; the others are settled.
    f.space.clearRequests();
    f.refresh();
    QCOMPARE(f.dashboardRequests(), (QStringList{overviewQuery, previewOf("left")}));
    // The script served one request, so this time the room answers, and a run without failures
    // clears the notice.
    QVERIFY(!f.dashboard->error());
}

// While the view is active, a change of refreshKey() starts a run without anyone calling
// refresh(). The request totals add up over the test, as the list is not cleared.
void TestLoading::pageTaskFollowsTheKey() {
    Fixture f;
    const QJsonObject a = memberRoom("a", "channel", 1);
    f.seedRoom(a);
    f.addMessages({messageAt("a1", "a", 1, "2026-01-02T10:00:00Z")});
    f.space.state().insert("overview", QJsonArray{});
    // The room's part reads id, last sequence, unread count: "a:1:0" here, and "a:2:1" once the
    // second message is in with one unread.
    QCOMPARE(f.dashboard->refreshKey(), QStringLiteral("0:a:1:0"));
    QVERIFY(f.dashboardRequests().isEmpty()); // nothing runs while the view is not shown
    f.dashboard->setActive(true);
    QVERIFY(testkit::waitUntil([&] { return f.entryMessages() == QStringList{"a1"}; }));
    // The overview and the preview of room a.
    QCOMPARE(f.dashboardRequests().size(), 2);
    // A new message moves the key: a run for it alone.
    f.addMessages({messageAt("a2", "a", 2, "2026-01-02T11:00:00Z")});
    QJsonObject moved = withUnread(a, 1);
    moved.insert("last_sequence", 2);
    f.store->upsertRooms({record<Room>(moved)}, std::nullopt, false);
    QCOMPARE(f.dashboard->refreshKey(), QStringLiteral("0:a:2:1"));
    QVERIFY(testkit::waitUntil([&] { return f.entryMessages() == QStringList{"a2"}; }));
    // Two more, for the overview and for a, which was settled at 1 and is now at 2.
    QCOMPARE(f.dashboardRequests().size(), 4);
    // Another page of the same kind loads again; a feed page runs nothing of this.
    f.dashboard->chooseDestination("channels");
    // Just one more: a is settled at 2, so the overview goes out alone.
    QVERIFY(testkit::waitUntil([&] { return f.dashboardRequests().size() == 5; }));
    // The run must be over before the page changes, so that the count of 5 below is about the new
    // page.
    QVERIFY(testkit::waitUntil([&] { return !f.dashboard->loading(); }));
    f.dashboard->chooseDestination("activity");
    f.store->upsertRooms({record<Room>(withUnread(moved, 2))}, std::nullopt, false);
    // The unread count has moved again, and the pause gives a wrongly started run time to send
    // something.
    QTest::qWait(50);
    QCOMPARE(f.dashboardRequests().size(), 5);
}

// Key changes are gathered until control returns to the event loop, and one run then serves the
// last of them. The test makes its changes without waiting in between, so they all fall in one
// turn.
void TestLoading::keyChangesOfOneTurnRunOnce() {
    Fixture f;
    const QJsonObject a = memberRoom("a", "channel", 1);
    f.seedRoom(a);
    f.addMessages({messageAt("a1", "a", 1, "2026-01-02T10:00:00Z")});
    f.space.state().insert("overview", QJsonArray{});
    f.dashboard->setActive(true);
    QVERIFY(testkit::waitUntil([&] { return f.entryMessages() == QStringList{"a1"}; }));
    QVERIFY(testkit::waitUntil([&] { return !f.dashboard->loading(); }));
    // The load that setActive() started is finished, so what is counted from here belongs to the
    // key changes.
    f.space.clearRequests();
    // A sync page moves the key once per room it touches: the page loads once, for the last key.
    for (int sequence = 2; sequence <= 4; ++sequence) {
        const QString id = QStringLiteral("a%1").arg(sequence);
        // The digit completes the hour: sequences 2 to 4 give 12:00 to 14:00, so that time and
        // sequence rise together.
        f.addMessages({messageAt(id, "a", sequence, QStringLiteral("2026-01-02T1%1:00:00Z").arg(sequence))});
        QJsonObject moved = withUnread(a, sequence - 1);
        moved.insert("last_sequence", sequence);
        f.store->upsertRooms({record<Room>(moved)}, std::nullopt, false);
    }
    QVERIFY(testkit::waitUntil([&] { return f.entryMessages() == QStringList{"a4"}; }));
    QVERIFY(testkit::waitUntil([&] { return !f.dashboard->loading(); }));
    // One overview and one preview for three key changes, and the preview shown is a4.
    QCOMPARE(f.dashboardRequests(), (QStringList{overviewQuery, previewOf("a")}));
    // A room opened in the turn that moved the key hides the page before anything is sent.
    f.space.clearRequests();
    QJsonObject later = withUnread(a, 4);
    later.insert("last_sequence", 5);
    f.addMessages({messageAt("a5", "a", 5, "2026-01-02T15:00:00Z")});
    f.store->upsertRooms({record<Room>(later)}, std::nullopt, false);
    // Called right after the key moved, with no return to the event loop, so the waiting run finds
    // the page hidden and sends nothing.
    f.store->selectRoom(QStringLiteral("a"));
    QTest::qWait(50);
    // (The store asks for the opened room's history itself.)
    QVERIFY(f.api("GET", "/overview").isEmpty());
    // This looks for the preview's exact request instead of an empty list, because the store's own
    // history request for the room may be in it.
    QVERIFY(!f.dashboardRequests().contains(previewOf("a")));
    QVERIFY(!f.dashboard->loading());
}

// This checks the test Space's own feed, asked directly through the client and not through the
// dashboard. No "overview" state is set, so the answer is worked out from the seeded messages.
void TestLoading::testSpaceFeedIsTheUsersNewestMessages() {
    Fixture f;
    f.seedRoom(memberRoom("a", "channel", 2));
    f.seedRoom(memberRoom("b", "channel", 1));
    f.seedRoom(testspace::makeRoom("outsider", "channel", "outsider", 1));
    // By time the order is x1, a2, b1, a1. The outsider's x1 and the reply a2 are the two newest
    // and must both be passed over, which leaves b1 and then a1.
    QJsonObject reply = messageAt("a2", "a", 2, "2026-01-04T10:00:00Z");
    reply.insert("parent_id", "a1");
    f.addMessages({messageAt("a1", "a", 1, "2026-01-02T10:00:00Z"), reply,
                   messageAt("b1", "b", 1, "2026-01-03T10:00:00Z"),
                   messageAt("x1", "outsider", 1, "2026-01-05T10:00:00Z")});
    Query query;
    // A page of one message splits the two remaining hits, so the cursor is tested too.
    query.insert("limit", "1");
    const SearchResults first =
        testkit::run(f.accounts->client()->get<SearchResults>(QStringLiteral("/overview"), query));
    QCOMPARE(first.data.size(), 1);
    QCOMPARE(first.data.first().message.id, QStringLiteral("b1"));
    QVERIFY(first.data.first().room.my_membership);
    QVERIFY(first.has_more);
    // The cursor from the first page continues after b1; the limit stays in the same query.
    query.insert("cursor", first.next_cursor.value_or(""));
    const SearchResults second =
        testkit::run(f.accounts->client()->get<SearchResults>(QStringLiteral("/overview"), query));
    QCOMPARE(second.data.size(), 1);
    QCOMPARE(second.data.first().message.id, QStringLiteral("a1")); // replies and other rooms stay out
    // The last page says so: the messages left out must not count as more to come.
    QVERIFY(!second.has_more);
}

QTEST_MAIN(TestLoading)
#include "tst_loading.moc"
