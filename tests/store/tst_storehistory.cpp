// Older history pages, threads and linked-message navigation against the test Space.
#include "StoreFixture.h"

#include "model/MessagePage.h"
#include "store/StoreModels.h"

using namespace pallix;
using namespace storetest;
using testspace::makeMessage;
using testspace::Reply;

namespace {

// Puts the messages into the Space only, so the store sees them once it loads a page. A message
// with sequence 110 gets the id "m110", which lets tests name a message by its sequence.
void seedMessages(Fixture& f, const QString& roomID, const QList<qint64>& sequences) {
    for (qint64 sequence : sequences) {
        testspace::addMessage(f.space, makeMessage(QString("m%1").arg(sequence), roomID, sequence, "text"));
    }
}

// Keeps the order of the store's list, so comparing with an expected list checks the order as well
// as which messages are there.
QList<qint64> sequences(const PallixStore& store, const QString& roomID) {
    QList<qint64> out;
    for (const Message& message : store.messages(roomID)) {
        out << message.room_sequence;
    }
    return out;
}

QJsonObject page(const QJsonArray& messages, bool hasMore) {
    return QJsonObject{{"messages", messages}, {"has_more", hasMore}};
}

// A first page of count messages, newest first, as the Space sends it.
QJsonArray newestFirst(int count) {
    QJsonArray messages;
    // Index i holds sequence count - i: for 300 messages, index 0 is m300 and index 150 is m150.
    for (int sequence = count; sequence >= 1; --sequence) {
        messages.append(makeMessage(QString("m%1").arg(sequence), "r1", sequence, "A message of the room"));
    }
    return messages;
}

// Both ends are included and the order ascends, as in the store's list: range(1, 301) has 301
// entries. With first greater than last it is empty.
QList<qint64> range(qint64 first, qint64 last) {
    QList<qint64> out;
    for (qint64 sequence = first; sequence <= last; ++sequence) {
        out << sequence;
    }
    return out;
}

// First pages, message lookups and thread loads use the same path, so the "before" parameter is
// what tells a request for an older page from the rest.
QList<testspace::Request> olderRequests(const Fixture& f, const QString& roomID) {
    QList<testspace::Request> out;
    for (const auto& request : f.api("GET", "/rooms/" + roomID + "/messages")) {
        if (request.query.hasQueryItem("before")) {
            out << request;
        }
    }
    return out;
}

} // namespace

// Each test builds its own Fixture, a test Space with a store talking to it, so nothing carries
// over between tests. Replies come either from messages seeded in the Space or from scripted
// answers, which are used in the order they were added. testkit::run drives one store task to its
// end. Where a test has to act while a request is still out, it detaches the task instead, usually
// against a delayed reply, and waits for a condition.
class TestStoreHistory : public QObject {
    Q_OBJECT

private slots:
    void olderPageGoesInFront() {
        Fixture f;
        f.seedRoom("r1");
        // The gaps are deliberate: paging must go by sequence and not by count. With a page size
        // of 3 the first page is 120, 121, 125, which leaves 110, 118, 119 for the second.
        seedMessages(f, "r1", {110, 118, 119, 120, 121, 125});
        f.space.state().insert("history_page_size", 3);
        testkit::run(f.store->loadHistory("r1"));
        QCOMPARE(sequences(*f.store, "r1"), (QList<qint64>{120, 121, 125}));
        QCOMPARE(f.store->hasMore().value("r1"), true);

        testkit::run(f.store->loadOlderMessages("r1"));
        QCOMPARE(olderRequests(f, "r1").size(), 1);
        // The cursor is the oldest sequence the store holds, and it is exclusive: 120 is not sent
        // again. The second page is full with three rows, yet nothing lies before 110, so has_more
        // turns false.
        QCOMPARE(olderRequests(f, "r1")[0].query.queryItemValue("before"), QString("120"));
        QCOMPARE(sequences(*f.store, "r1"), (QList<qint64>{110, 118, 119, 120, 121, 125}));
        QCOMPARE(f.store->hasMore().value("r1"), false);
    }

    // A large first page: its newest rows are in, and the room still loading, before the rest is
    // read. The rows end as the page read at once gives them, the older ones reaching the list's
    // model as one insertion in front of those shown, in a list of just their number.
    void firstPageShowsItsNewestRowsFirst() {
        Fixture f;
        f.seedRoom("r1");
        const int total = 300;
        const QJsonObject body = page(newestFirst(total), true);
        f.space.scriptApi("GET", "/rooms/r1/messages", Reply::json(body));
        // The model is fetched and connected before the load starts, otherwise the first insertion
        // would go unrecorded.
        MessageListModel* model = f.store->messagesModel("r1");
        QList<std::pair<int, int>> inserted;
        connect(model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int first, int last) {
            inserted.append({first, last});
        });
        QList<QList<qint64>> seen;
        QList<bool> loading;
        // Takes a snapshot at each change, because the state in between is gone once the load
        // returns. Rows and loading flag are read in the same call, so loading[i] belongs to
        // seen[i]. Changes that leave the room empty are skipped.
        connect(f.store.get(), &PallixStore::messagesChanged, this, [&](const QString& roomID) {
            if (roomID == "r1" && !f.store->messages("r1").isEmpty()) {
                seen << sequences(*f.store, "r1");
                loading << f.store->loadingHistory().contains("r1");
            }
        });
        testkit::run(f.store->loadHistory("r1"));

        // First the newest rows, fewer than the page holds, while the room still loads.
        QVERIFY(seen.size() >= 2);
        const qsizetype head = seen.first().size();
        // The size of the first step is only bounded, not fixed, so the store may change it
        // without breaking this test. The checks below derive their numbers from head.
        QVERIFY(head > 10 && head < total);
        // If head were 40, the first rows would be 261 to 300, and the two insertions below rows 0
        // to 39 and then 0 to 259.
        QCOMPARE(seen.first(), range(total - head + 1, total));
        QVERIFY(loading.first());
        // The same bytes decoded in one go serve as the reference. The page runs newest first and
        // the store oldest first, hence the reverse iterators.
        const MessagePage once = decode<MessagePage>(QJsonDocument(body).toJson(QJsonDocument::Compact));
        QCOMPARE(f.store->messages("r1"), QList<Message>(once.messages.crbegin(), once.messages.crend()));
        QCOMPARE(inserted, (QList<std::pair<int, int>>{{0, int(head) - 1}, {0, total - int(head) - 1}}));
        QCOMPARE(model->rowCount(), total);
        // The room keeps its rows with no room to spare: a large room is loaded for long.
        QCOMPARE(f.store->messageList("r1")->capacity(), qsizetype(total));
        QCOMPARE(f.store->hasMore().value("r1"), true);
        QVERIFY(f.store->loadedHistory().contains("r1"));
        QVERIFY(!f.store->loadingHistory().contains("r1"));
    }

    // A message that arrives between the two steps stays, behind the whole page.
    void firstPageKeepsRowsThatArriveMeanwhile() {
        Fixture f;
        f.seedRoom("r1");
        f.space.scriptApi("GET", "/rooms/r1/messages", Reply::json(page(newestFirst(300), false)));
        bool sent = false;
        connect(f.store.get(), &PallixStore::messagesChanged, this, [&](const QString& roomID) {
            // The flag is set before the event is applied, because applying it can emit
            // messagesChanged again and re-enter this handler. Without the exchange the event
            // would be sent again from inside itself.
            if (roomID == "r1" && !std::exchange(sent, true)) {
                f.store->applyEvents({record<SyncEvent>(QJsonObject{
                    {"type", "message.created"},
                    {"room_id", "r1"},
                    {"payload", QJsonObject{{"message", makeMessage("m301", "r1", 301, "new")}}}})});
            }
        });
        testkit::run(f.store->loadHistory("r1"));
        // The older part must go in front of the newest rows and not at the end of the list: m301
        // stays last although it was merged before that part came in.
        QCOMPARE(sequences(*f.store, "r1"), range(1, 301));
        QCOMPARE(f.store->messagesModel("r1")->rowCount(), 301);
        QVERIFY(f.store->loadedHistory().contains("r1"));
    }

    // A page whose older part does not decode fails as the page read at once does: the newest
    // rows shown meanwhile go again, and the room has the error.
    void firstPageFailingPastItsHeadLeavesNoRows() {
        Fixture f;
        f.seedRoom("r1");
        QJsonArray messages = newestFirst(300);
        // toObject() returns a copy, so the changed object has to be written back into the array.
        // Index 150 is sequence 150, far enough from the newest end to lie outside the rows shown
        // first.
        QJsonObject broken = messages[150].toObject();
        broken.remove("id");
        messages[150] = broken;
        const QJsonObject body = page(messages, false);
        // Makes sure that the body really fails when decoded whole. Otherwise the checks below
        // could pass or fail for some other reason.
        QVERIFY_THROWS_EXCEPTION(DecodingError,
                                 decode<MessagePage>(QJsonDocument(body).toJson(QJsonDocument::Compact)));
        f.space.scriptApi("GET", "/rooms/r1/messages", Reply::json(body));
        // Keeps the largest number of rows seen during the load, since the list is empty again at
        // the end. Above 0 means the newest rows were shown, and below 300 that the broken page
        // never was.
        qsizetype shown = 0;
        connect(f.store.get(), &PallixStore::messagesChanged, this,
                [&] { shown = std::max(shown, f.store->messages("r1").size()); });
        testkit::run(f.store->loadHistory("r1"));
        QVERIFY(shown > 0 && shown < 300);
        QVERIFY(f.store->messages("r1").isEmpty());
        QCOMPARE(f.store->messagesModel("r1")->rowCount(), 0);
        QVERIFY(f.store->historyErrors().contains("r1"));
        QVERIFY(!f.store->loadedHistory().contains("r1"));
        QVERIFY(!f.store->loadingHistory().contains("r1"));
    }

    // The cursor of an older page comes from the oldest loaded message. With none loaded there is
    // nothing to ask with, so the call ends without a request and without creating a list for the
    // room.
    void noLoadedMessagesNoRequest() {
        Fixture f;
        f.seedRoom("r1");
        testkit::run(f.store->loadOlderMessages("r1"));
        QVERIFY(f.api("GET", "/rooms/r1/messages").isEmpty());
        QVERIFY(!f.store->hasMessageList("r1"));
    }

    // Two "Load earlier messages" at once ask once and put the page in front once; a message that
    // realtime merged meanwhile stays.
    void concurrentOlderLoadsShareOnePage() {
        Fixture f;
        f.seedRoom("r1");
        f.store->mergeMessage(record<Message>(makeMessage("m10", "r1", 10, "x")));
        // The delay holds the reply back long enough for the second load and the realtime merge to
        // happen while the first request is out.
        f.space.scriptApi(
            "GET", "/rooms/r1/messages",
            Reply::json(page({makeMessage("m9", "r1", 9, "x"), makeMessage("m8", "r1", 8, "x")}, true))
                .after(150));
        int finished = 0;
        // The lambda captures nothing and takes pointers as parameters: a coroutine keeps its
        // parameters in its own frame, while captures would live in the lambda object.
        auto load = [](PallixStore* store, int* finished) -> QCoro::Task<void> {
            co_await store->loadOlderMessages("r1");
            ++*finished;
        };
        detach(load(f.store.get(), &finished));
        detach(load(f.store.get(), &finished));
        // Checked straight after the calls, so the loading flag has to be up as soon as a load has
        // started, not only when the reply arrives.
        QVERIFY(f.store->isLoadingOlderMessages("r1"));
        f.store->mergeMessage(record<Message>(makeMessage("m11", "r1", 11, "live")));
        // Both callers must finish, including the one that sent no request of its own.
        QVERIFY(testkit::waitUntil([&] { return finished == 2; }));
        QCOMPARE(olderRequests(f, "r1").size(), 1);
        QCOMPARE(messageIDs(*f.store, "r1"), (QStringList{"m8", "m9", "m10", "m11"}));
        QVERIFY(!f.store->isLoadingOlderMessages("r1"));
    }

    // A refusal by the Space carries a sentence that is passed on to the user. A reply that cannot
    // be decoded has none, so the expected error text is empty.
    void olderPageFailure_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refused by the Space") << 403 << "You cannot read this room.";
        QTest::newRow("unreadable reply") << 200 << "";
    }
    void olderPageFailure() {
        QFETCH(int, status);
        QFETCH(QString, expected);
        Fixture f;
        f.seedRoom("r1");
        f.store->mergeMessage(record<Message>(makeMessage("m10", "r1", 10, "x")));
        // An error left from before shows that the failed load replaces it: in the unreadable case
        // the text must end up empty, not stay as it was.
        f.store->setLastError(QStringLiteral("An earlier sentence."));
        f.space.scriptApi("GET", "/rooms/r1/messages",
                          status == 200 ? Reply::raw(200, "not json", "application/json")
                                        : Reply::error(status, "forbidden", "You cannot read this room."));
        testkit::run(f.store->loadOlderMessages("r1"));
        QCOMPARE(f.store->lastErrorText(), expected);
        QCOMPARE(messageIDs(*f.store, "r1"), QStringList{"m10"});
        // No entry at all, which is different from false: after a failure the store must not claim
        // to know whether older messages exist.
        QVERIFY(!f.store->hasMore().contains("r1"));
    }

    // A thread's replies are merged by id; the root is in loadingThreads only while its request runs.
    void threadMergesAndClearsLoading() {
        Fixture f;
        f.seedRoom("r1");
        seedMessages(f, "r1", {1});
        for (int i = 2; i <= 3; ++i) {
            QJsonObject reply = makeMessage(QString("m%1").arg(i), "r1", i, "reply");
            reply.insert("parent_id", "m1");
            testspace::addMessage(f.space, reply);
        }
        // A stale m2 is in the store beforehand. The thread's copy must replace its text and not
        // add a second m2, which is checked by the ids and by the text at index 1.
        f.store->mergeMessage(record<Message>(makeMessage("m2", "r1", 2, "old copy")));
        bool done = false;
        auto load = [](PallixStore* store, bool* done) -> QCoro::Task<void> {
            co_await store->loadThread("m1", "r1");
            *done = true;
        };
        detach(load(f.store.get(), &done));
        QVERIFY(f.store->loadingThreads().contains("m1"));
        QVERIFY(testkit::waitUntil([&] { return done; }));
        QCOMPARE(f.api("GET", "/rooms/r1/messages")[0].query.queryItemValue("thread"), QString("m1"));
        QCOMPARE(messageIDs(*f.store, "r1"), (QStringList{"m1", "m2", "m3"}));
        QCOMPARE(f.store->messages("r1")[1].text, QString("reply"));
        QVERIFY(f.store->loadingThreads().isEmpty());

        // This time the request fails. The error goes to the caller of loadThread, and the root
        // must leave loadingThreads on this path too, or the thread would seem to load forever.
        f.space.scriptApi("GET", "/rooms/r1/messages", Reply::error(500, "broken", "Try later."));
        QCOMPARE(apiMessage(failureOf(f.store->loadThread("m1", "r1"))), QString("Try later."));
        QVERIFY(f.store->loadingThreads().isEmpty());
    }

    // The room is checked before anything is changed: no selection is made and the navigation id
    // stays the same, so only the error text tells of the attempt.
    void linkToUnknownRoom() {
        Fixture f;
        const QUuid before = f.store->navigationRequestID();
        testkit::run(f.store->openLinkedMessage("nowhere", QStringLiteral("m1")));
        QCOMPARE(f.store->lastErrorText(), PallixStore::roomUnavailableText);
        QVERIFY(!f.store->selectedRoomID());
        QCOMPARE(f.store->navigationRequestID(), before);
    }

    // The page that holds the message is asked for first; no older pages then.
    void linkBroughtInByMessagePage() {
        Fixture f;
        f.seedRoom("r1");
        seedMessages(f, "r1", {1, 2, 3, 4, 5, 6, 7, 8});
        // With two messages to a page the first page is m7 and m8. That m3 arrives without any
        // "before" request shows that the lookup brought it.
        f.space.state().insert("history_page_size", 2);
        const QUuid before = f.store->navigationRequestID();
        testkit::run(f.store->openLinkedMessage("r1", QStringLiteral("m3")));
        QCOMPARE(f.store->selectedRoomID(), std::optional<QString>("r1"));
        QVERIFY(f.store->navigationRequestID() != before);
        QCOMPARE(f.store->linkedMessageByRoomID().value("r1"), QString("m3"));
        QVERIFY(olderRequests(f, "r1").isEmpty());
        QVERIFY(messageIDs(*f.store, "r1").contains("m3"));
        QVERIFY(!f.store->lastError());
    }

    // Without the lookup (a null page, which is no error) older pages are read until the message
    // is in: here the third one.
    void linkPagesOlderHistory() {
        Fixture f;
        f.seedRoom("r1");
        seedMessages(f, "r1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        f.space.state().insert("history_page_size", 2);
        f.space.state().insert("message_lookup", false);
        testkit::run(f.store->openLinkedMessage("r1", QStringLiteral("m3")));
        // Traced with a page size of 2: the first page holds 9 and 10, the older ones 7 and 8,
        // then 5 and 6, then 3 and 4. The search stops there and does not go on to 1 and 2.
        QCOMPARE(olderRequests(f, "r1").size(), 3);
        QCOMPARE(f.store->linkedMessageByRoomID().value("r1"), QString("m3"));
        QVERIFY(!f.store->lastError());
    }

    void linkGivesUpAfterTwentyPages() {
        Fixture f;
        f.seedRoom("r1");
        // First page, the null lookup, then older pages that never end and never bring it.
        f.space.scriptApi("GET", "/rooms/r1/messages",
                          Reply::json(page({makeMessage("m50", "r1", 50, "x")}, true)));
        f.space.scriptApi("GET", "/rooms/r1/messages", Reply::raw(200, "null", "application/json"));
        // The -1 makes this reply serve all further requests, so it has to be scripted last. An
        // empty page that still says has_more gives the search no reason of its own to stop, which
        // leaves only the limit on pages.
        f.space.scriptApi("GET", "/rooms/r1/messages", Reply::json(page({}, true)), -1);
        testkit::run(f.store->openLinkedMessage("r1", QStringLiteral("gone")));
        QCOMPARE(olderRequests(f, "r1").size(), PallixStore::maxLinkedOlderPages);
        QCOMPARE(f.store->lastErrorText(), PallixStore::linkedMessageMissingText);
        QVERIFY(f.store->linkedMessageByRoomID().isEmpty());
    }

    // The reply's root is either m3, which the room's history brings in, or root-x, which is not
    // loaded. Only the second case needs a thread request, and that request may succeed or fail.
    void linkToReplyOpensThread_data() {
        QTest::addColumn<bool>("rootLoaded");
        QTest::addColumn<bool>("threadFails");
        QTest::newRow("root loaded") << true << false;
        QTest::newRow("root fetched") << false << false;
        QTest::newRow("thread load fails") << false << true;
    }
    void linkToReplyOpensThread() {
        QFETCH(bool, rootLoaded);
        QFETCH(bool, threadFails);
        Fixture f;
        f.seedRoom("r1");
        seedMessages(f, "r1", {1, 3});
        QJsonObject reply = makeMessage("reply", "r1", 2, "in thread");
        reply.insert("parent_id", rootLoaded ? "m3" : "root-x");
        testspace::addMessage(f.space, reply);
        testkit::run(f.store->loadHistory("r1"));
        // Forgets the requests of loadHistory, so that the count below covers the navigation
        // alone. The error is scripted after that load as well, or the load would use it up.
        f.space.clearRequests();
        if (threadFails) {
            f.space.scriptApi("GET", "/rooms/r1/messages", Reply::error(500, "broken", "Try later."));
        }
        f.store->selectRoom("r1");
        testkit::run(f.store->openLinkedMessage("r1", QStringLiteral("reply")));
        int threadRequests = 0;
        for (const auto& request : f.api("GET", "/rooms/r1/messages")) {
            threadRequests += request.query.hasQueryItem("thread") ? 1 : 0;
        }
        QCOMPARE(threadRequests, rootLoaded ? 0 : 1);
        // The link is recorded even when the thread could not be loaded. It goes into the two
        // thread maps and not into linkedMessageByRoomID, which stays empty for a reply.
        QCOMPARE(f.store->linkedThreadRootByRoomID().value("r1"), QString(rootLoaded ? "m3" : "root-x"));
        QCOMPARE(f.store->linkedThreadMessageByRoomID().value("r1"), QString("reply"));
        QVERIFY(f.store->linkedMessageByRoomID().isEmpty());
    }

    // Another room chosen while the first page loads ends the navigation without a word.
    void selectingAnotherRoomEndsNavigation() {
        Fixture f;
        f.seedRoom("r1");
        f.seedRoom("r2");
        seedMessages(f, "r1", {1});
        f.space.scriptApi("GET", "/rooms/r1/messages",
                          Reply::json(page({makeMessage("m1", "r1", 1, "x")}, false)).after(150));
        bool done = false;
        auto open = [](PallixStore* store, bool* done) -> QCoro::Task<void> {
            co_await store->openLinkedMessage("r1", QStringLiteral("m1"));
            *done = true;
        };
        detach(open(f.store.get(), &done));
        // The switch must come after the request has left and before its delayed reply arrives.
        // Then the navigation resumes with another room selected and has to give up, leaving r2
        // selected.
        QVERIFY(testkit::waitUntil([&] { return !f.api("GET", "/rooms/r1/messages").isEmpty(); }));
        f.store->selectRoom("r2");
        QVERIFY(testkit::waitUntil([&] { return done; }));
        QVERIFY(!f.store->lastError());
        QVERIFY(f.store->linkedMessageByRoomID().isEmpty());
        QCOMPARE(f.store->selectedRoomID(), std::optional<QString>("r2"));
    }
};

// Runs the slots with a QCoreApplication, so there is an event loop but no GUI. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestStoreHistory)
#include "tst_storehistory.moc"
