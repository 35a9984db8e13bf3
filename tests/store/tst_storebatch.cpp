// Pages of messages enter the store as one change per room: the same list as merging them one by
// one, one block of inserted rows, lookups by id that stay right while rows move.
#include "StoreFixture.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using namespace pallix;
using namespace storetest;
using testspace::makeEvent;
using testspace::makeMessage;

namespace {

QJsonObject withKey(QJsonObject message, const char* key, const QJsonValue& value) {
    message.insert(key, value);
    return message;
}

struct Store : Fixture {
    Store() {
        store->upsertRooms({record<Room>(testspace::makeRoom("r1", "channel", "One", 0)),
                            record<Room>(testspace::makeRoom("r2", "channel", "Two", 0))},
                           std::nullopt, false);
    }
};

// A message of a small pool, so pages repeat ids, client ids, senders and sequences.
Message pooled(QRandomGenerator& random, const QString& roomID) {
    const int n = random.bounded(12);
    QJsonObject message =
        makeMessage(QStringLiteral("%1-m%2").arg(roomID).arg(n), roomID, random.bounded(8),
                    QStringLiteral("text %1").arg(random.bounded(1000)),
                    random.bounded(3) == 0 ? QStringLiteral("u-bob") : QStringLiteral("u-ada"));
    if (random.bounded(3) == 0) {
        message = withKey(message, "client_message_id", QStringLiteral("c%1").arg(random.bounded(4)));
    }
    if (random.bounded(4) == 0) {
        // The sent copy of a pending message: a new id with a client id.
        message = withKey(message, "id", QStringLiteral("%1-s%2").arg(roomID).arg(random.bounded(6)));
    }
    return record<Message>(message);
}

QStringList rows(const PallixStore& store, const QString& roomID) {
    QStringList out;
    for (const Message& message : store.messages(roomID)) {
        out << QStringLiteral("%1@%2:%3").arg(message.id).arg(message.room_sequence).arg(message.text);
    }
    return out;
}

} // namespace

class TestStoreBatch : public QObject {
    Q_OBJECT

private slots:
    // Random pages (repeats, client-id copies, out-of-order sequences, two rooms) end in the same
    // lists as one-by-one merging, the row signals rebuild the list, and lookups find every row.
    void pageEqualsOneByOne() {
        for (quint32 seed = 1; seed <= 60; ++seed) {
            QRandomGenerator random(seed);
            Store batch;
            Store single;
            QAbstractItemModelTester tester(batch.store->messagesModel("r1"),
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
            for (int round = 0; round < 4; ++round) {
                QList<Message> page;
                const int size = 1 + random.bounded(10);
                for (int i = 0; i < size; ++i) {
                    page.append(
                        pooled(random, random.bounded(4) == 0 ? QStringLiteral("r2") : QStringLiteral("r1")));
                }
                batch.store->mergeMessages(page);
                for (const Message& message : std::as_const(page)) {
                    single.store->mergeMessage(message);
                }
                for (const QString& roomID : {QStringLiteral("r1"), QStringLiteral("r2")}) {
                    QCOMPARE(rows(*batch.store, roomID), rows(*single.store, roomID));
                    const QList<Message> list = batch.store->messages(roomID);
                    for (qsizetype row = 0; row < list.size(); ++row) {
                        const int found = batch.store->messageRow(roomID, list[row].id);
                        QVERIFY2(found >= 0 && list[found].id == list[row].id, qPrintable(list[row].id));
                        QVERIFY(found <= row);
                    }
                }
                const MessageListModel* model = batch.store->messagesModel("r1");
                QCOMPARE(model->rowCount(), int(batch.store->messages("r1").size()));
                for (int row = 0; row < model->rowCount(); ++row) {
                    QCOMPARE(model->data(model->index(row), MessageListModel::IdRole).toString(),
                             batch.store->messages("r1")[row].id);
                }
            }
            if (QTest::currentTestFailed()) {
                qWarning("seed %u", seed);
                return;
            }
        }
    }

    // The first history page reaches a list model as one insert; a page after it as one more, with
    // the copies it replaces reported as changed rows.
    void historyPageIsOneInsert() {
        Store f;
        for (int sequence = 1; sequence <= 120; ++sequence) {
            testspace::addMessage(f.space,
                                  makeMessage(QStringLiteral("m%1").arg(sequence), "r1", sequence, "x"));
        }
        f.space.state().insert("history_page_size", 100);
        MessageListModel* model = f.store->messagesModel("r1");
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(f.store.get(), &PallixStore::messagesChanged);
        testkit::run(f.store->loadHistory("r1"));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(inserted.first().at(2).toInt(), 99);
        QCOMPARE(changes.size(), 2); // the empty list, then the page
        QCOMPARE(f.store->messages("r1").first().id, QStringLiteral("m21"));

        // A sync page: two new messages and an edit of a loaded one.
        inserted.clear();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QList<SyncEvent> events;
        events << record<SyncEvent>(
                      makeEvent("message.created", "r1", {{"message", makeMessage("m121", "r1", 121, "a")}}))
               << record<SyncEvent>(makeEvent("message.updated", "r1",
                                              {{"message", makeMessage("m50", "r1", 50, "edited")}}))
               << record<SyncEvent>(
                      makeEvent("message.created", "r1", {{"message", makeMessage("m122", "r1", 122, "b")}}));
        f.store->applyEvents(events);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 100);
        QCOMPARE(inserted.first().at(2).toInt(), 101);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 29);
        QCOMPARE(f.store->findMessage("r1", "m50")->text, QStringLiteral("edited"));
        QCOMPARE(f.store->messageRow("r1", "m122"), 101);
        QCOMPARE(f.store->messageRow("r1", "nope"), -1);
    }

    // A sync page of new messages in the open room marks it read once, at its newest message.
    void pageInOpenRoomMarksReadOnce() {
        Store f;
        f.store->selectRoom(QStringLiteral("r1"));
        QVERIFY(testkit::waitUntil([&] { return f.store->loadedHistory().contains("r1"); }));
        QTest::qWait(50);
        f.space.clearRequests();
        QList<SyncEvent> events;
        for (int sequence = 1; sequence <= 30; ++sequence) {
            events << record<SyncEvent>(makeEvent(
                "message.created", "r1",
                {{"message", makeMessage(QStringLiteral("n%1").arg(sequence), "r1", sequence, "x")}}));
        }
        f.store->applyEvents(events);
        QVERIFY(testkit::waitUntil([&] { return !f.api("POST", "/rooms/r1/read").isEmpty(); }));
        QTest::qWait(50);
        const auto posts = f.api("POST", "/rooms/r1/read");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().jsonBody().value("sequence").toInteger(), 30);
    }

    // A catch-up of several pages into the open room keeps it read on screen page after page and
    // sends its read position when the sync is over, not once per page.
    void catchUpInOpenRoomSendsItsReadPositionAtTheEnd() {
        Store f;
        f.addRoom("r1");
        f.space.state().insert("cursor", 1);
        f.sync();
        f.store->selectRoom(QStringLiteral("r1"));
        QVERIFY(testkit::waitUntil([&] { return f.store->loadedHistory().contains("r1"); }));
        QVERIFY(testkit::waitUntil([&] { return !f.api("POST", "/rooms/r1/read").isEmpty(); }));
        QTest::qWait(50);
        f.space.clearRequests();
        f.space.state().insert("sync_page_size", 2);
        for (int sequence = 1; sequence <= 9; ++sequence) {
            f.appendEvent(makeEvent(
                "message.created", "r1",
                {{"message", makeMessage(QStringLiteral("n%1").arg(sequence), "r1", sequence, "x")}}));
        }
        QList<qint64> unreadDuringSync;
        QObject context;
        connect(f.store.get(), &PallixStore::messagesChanged, &context, [&] {
            unreadDuringSync.append(f.store->room("r1")->unread ? f.store->room("r1")->unread->count : 0);
        });
        f.sync();
        QTest::qWait(50);
        QCOMPARE(f.syncRequests(), 5);
        QVERIFY(
            std::all_of(unreadDuringSync.cbegin(), unreadDuringSync.cend(), [](qint64 n) { return n == 0; }));
        const auto posts = f.api("POST", "/rooms/r1/read");
        // The pages before the last go in one post at the end; the last page's own may follow it.
        QVERIFY2(!posts.isEmpty() && posts.size() <= 2, qPrintable(QString::number(posts.size())));
        QCOMPARE(posts.last().jsonBody().value("sequence").toInteger(), 9);
        QCOMPARE(f.store->room("r1")->unread->last_read_sequence, 9);
    }

    // Deletions and reactions find their message by id after rows moved in front of it.
    void lookupsAfterOlderRows() {
        Store f;
        f.store->mergeMessages({record<Message>(makeMessage("m5", "r1", 5, "five")),
                                record<Message>(makeMessage("m6", "r1", 6, "six"))});
        QCOMPARE(f.store->messageRow("r1", "m6"), 1);
        f.store->mergeMessages({record<Message>(makeMessage("m1", "r1", 1, "one")),
                                record<Message>(makeMessage("m2", "r1", 2, "two"))});
        QCOMPARE(f.store->messageRow("r1", "m6"), 3);
        f.store->applyEvents({record<SyncEvent>(makeEvent("message.deleted", "r1", {{"message_id", "m6"}}))});
        QVERIFY(f.store->findMessage("r1", "m6")->isDeleted());
        f.store->applyEvents({record<SyncEvent>(
            makeEvent("message.reaction.added", "r1",
                      {{"message_id", "m2"}, {"emoji", "👍"}, {"count", 1}, {"user_id", "u-bob"}}))});
        QCOMPARE(f.store->findMessage("r1", "m2")->reactions.value_or(QList<MessageReaction>{}).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStoreBatch)
#include "tst_storebatch.moc"
