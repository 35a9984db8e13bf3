// How little of an open timeline a change touches: a new message, a read change elsewhere, a
// renamed channel, a page of messages.
#include "../store/StoreFixture.h"

#include "conversation/TimelineModel.h"

#include <QSignalSpy>

#include <algorithm>

using namespace pallix;
using namespace storetest;
using testspace::makeEvent;
using testspace::makeMessage;

namespace {

QJsonObject messageJson(int sequence, const QString& text = {}) {
    QJsonObject message = makeMessage(QStringLiteral("m%1").arg(sequence), "r1", sequence,
                                      text.isEmpty() ? QStringLiteral("text %1").arg(sequence) : text,
                                      sequence % 4 < 2 ? QStringLiteral("u-bob") : QStringLiteral("u-cy"));
    return message;
}

int rowsIn(const QSignalSpy& spy) {
    int rows = 0;
    for (const auto& args : spy) {
        rows += args[1].toModelIndex().row() - args[0].toModelIndex().row() + 1;
    }
    return rows;
}

// Reads every row's rendered text, as a view that shows them all would.
void readAllBlocks(const TimelineModel& model) {
    for (int row = 0; row < model.rowCount(); ++row) {
        model.index(row).data(TimelineModel::BlocksRole);
    }
}

struct Timeline : Fixture {
    std::unique_ptr<TimelineModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;

    Timeline() {
        store->upsertRooms({record<Room>(testspace::makeRoom("r1", "channel", "One", 200)),
                            record<Room>(testspace::makeRoom("r2", "channel", "general", 0))},
                           std::nullopt, false);
        QList<Message> page;
        for (int sequence = 1; sequence <= 200; ++sequence) {
            page.append(record<Message>(messageJson(sequence, sequence == 50 ? QStringLiteral("see #general")
                                                              : sequence == 60 ? QStringLiteral("see #lobby")
                                                                               : QString())));
        }
        store->mergeMessages(page);
        model = std::make_unique<TimelineModel>(store.get(), "r1");
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        readAllBlocks(*model);
    }
};

} // namespace

class TestTimelineUpdates : public QObject {
    Q_OBJECT
private slots:
    // One row in, at most its neighbour re-decorated, one text rendered.
    void newMessageTouchesItsNeighbourOnly() {
        Timeline f;
        QSignalSpy inserted(f.model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(f.model.get(), &QAbstractItemModel::dataChanged);
        const quint64 renders = TimelineModel::renderCount();
        f.store->applyEvents(
            {record<SyncEvent>(makeEvent("message.created", "r1", {{"message", messageJson(201)}}))});
        readAllBlocks(*f.model);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 200);
        QVERIFY(rowsIn(changed) <= 1);
        QCOMPARE(TimelineModel::renderCount() - renders, quint64(1));
    }

    // Read state, stars and names of other rooms change no row and render nothing.
    void otherRoomsChangeNoRow() {
        Timeline f;
        QSignalSpy changed(f.model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(f.model.get(), &QAbstractItemModel::rowsInserted);
        const quint64 renders = TimelineModel::renderCount();
        f.store->applyEvents({record<SyncEvent>(
            makeEvent("read.updated", "r2",
                      {{"unread", QJsonObject{{"count", 4}, {"mentions", 1}, {"last_read_sequence", 3}}}}))});
        // The same state again: the room list itself does not change.
        QSignalSpy roomsChanged(f.store.get(), &PallixStore::roomsChanged);
        f.store->applyEvents({record<SyncEvent>(
            makeEvent("read.updated", "r2",
                      {{"unread", QJsonObject{{"count", 4}, {"mentions", 1}, {"last_read_sequence", 3}}}}))});
        QCOMPARE(roomsChanged.size(), 0);
        readAllBlocks(*f.model);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(TimelineModel::renderCount(), renders);
    }

    // A renamed channel renders again the rows that name it, old name or new, and no other.
    void renamedChannelRerendersItsReferences() {
        Timeline f;
        const auto html = [&](int row) {
            return f.model->index(row)
                .data(TimelineModel::BlocksRole)
                .toList()
                .value(0)
                .toMap()
                .value("html")
                .toString();
        };
        QVERIFY(html(49).contains("pallix://channel/r2"));
        QVERIFY(!html(59).contains("pallix://channel/"));
        QSignalSpy changed(f.model.get(), &QAbstractItemModel::dataChanged);
        const quint64 renders = TimelineModel::renderCount();
        f.store->upsertRooms({record<Room>(testspace::makeRoom("r2", "channel", "lobby", 0))}, std::nullopt,
                             true);
        QList<int> rows;
        for (const auto& args : changed) {
            QCOMPARE(args[0].toModelIndex().row(), args[1].toModelIndex().row());
            QCOMPARE(args[2].value<QList<int>>(), QList<int>{TimelineModel::BlocksRole});
            rows.append(args[0].toModelIndex().row());
        }
        QCOMPARE(rows, (QList<int>{49, 59}));
        readAllBlocks(*f.model);
        QCOMPARE(TimelineModel::renderCount() - renders, quint64(2));
        QVERIFY(!html(49).contains("pallix://channel/"));
        QVERIFY(html(59).contains("pallix://channel/r2"));
    }

    // A sent message confirmed under the Space's id keeps its row (and a confirmed reply its thread);
    // the same message merged again changes nothing.
    void confirmedMessageKeepsItsRow() {
        Timeline f;
        const auto sent = [](const QString& id, int sequence, const QString& text, const QString& parent) {
            QJsonObject json = makeMessage(id, "r1", sequence, text, "u-me");
            json.insert("client_message_id", "c-" + text);
            if (!parent.isEmpty()) {
                json.insert("parent_id", parent);
            }
            return record<Message>(json);
        };
        f.store->mergeMessage(sent("local-1", 201, "hello", {}));
        f.store->mergeMessage(sent("local-2", 202, "in thread", "m10"));
        QCOMPARE(f.model->rowOf("local-1"), 200);
        QCOMPARE(f.model->index(9).data(TimelineModel::ReplyCountRole).toLongLong(), 1);
        readAllBlocks(*f.model);

        QSignalSpy inserted(f.model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(f.model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(f.model.get(), &QAbstractItemModel::dataChanged);
        f.store->mergeMessage(sent("s-1", 201, "hello", {}));
        f.store->mergeMessage(sent("s-2", 202, "in thread", "m10"));
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(f.model->rowCount(), 201);
        QCOMPARE(f.model->rowOf("s-1"), 200);
        QCOMPARE(f.model->rowOf("local-1"), -1);
        QCOMPARE(f.model->index(200).data(TimelineModel::IdRole).toString(), QString("s-1"));
        QCOMPARE(f.model->messageAt(200).id, QString("s-1"));
        QVERIFY(rowsIn(changed) <= 2);
        QCOMPARE(f.model->index(9).data(TimelineModel::ReplyCountRole).toLongLong(), 1);

        // The reply leaves: its root's count follows the renamed reply.
        changed.clear();
        f.store->mergeMessage(sent("s-1", 201, "hello", {}));
        QCOMPARE(changed.size(), 0);
        f.store->applyEvents(
            {record<SyncEvent>(makeEvent("message.deleted", "r1", {{"message_id", "s-2"}}))});
        QCOMPARE(f.model->index(9).data(TimelineModel::ReplyCountRole).toLongLong(), 0);
    }

    // What a row offers follows the user, the Space's policy, the user's role in the room and the
    // saved messages: each change reports the rows and roles it concerns, and renders nothing.
    void rightsFollowWhatTheyDependOn() {
        Timeline f;
        f.store->mergeMessage(record<Message>(makeMessage("mine", "r1", 201, "mine", "u-ada")));
        const int own = f.model->rowOf("mine");
        QCOMPARE(own, 200);
        const auto flag = [&](int row, int role) { return f.model->index(row).data(role).toBool(); };
        QVERIFY(flag(own, TimelineModel::CanEditRole));
        QVERIFY(flag(own, TimelineModel::CanDeleteRole));
        QVERIFY(flag(own, TimelineModel::CanOpenThreadRole));
        QVERIFY(!flag(0, TimelineModel::CanEditRole));
        QVERIFY(!flag(0, TimelineModel::CanDeleteRole));
        readAllBlocks(*f.model);
        const quint64 renders = TimelineModel::renderCount();
        QSignalSpy changed(f.model.get(), &QAbstractItemModel::dataChanged);
        const auto everyRowWith = [&](const QList<int>& roles) {
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed[0][0].toModelIndex().row(), 0);
            QCOMPARE(changed[0][1].toModelIndex().row(), f.model->rowCount() - 1);
            QCOMPARE(changed[0][2].value<QList<int>>(), roles);
            changed.clear();
        };

        // The Space turns editing off.
        f.accounts.policy.editingEnabled = false;
        f.accounts.rightsChanged();
        everyRowWith({TimelineModel::CanEditRole, TimelineModel::CanDeleteRole, TimelineModel::IsOwnRole});
        QVERIFY(!flag(own, TimelineModel::CanEditRole));
        QVERIFY(flag(own, TimelineModel::CanDeleteRole));

        // A moderator may delete what others wrote; other room changes leave the rights alone.
        QJsonObject room = testspace::makeRoom("r1", "channel", "One", 200);
        room.insert(
            "my_membership",
            QJsonObject{{"role", "moderator"}, {"joined_at", "2026-01-01T00:00:00Z"}, {"muted", false}});
        f.store->upsertRooms({record<Room>(room)}, std::nullopt, false);
        everyRowWith({TimelineModel::CanEditRole, TimelineModel::CanDeleteRole});
        QVERIFY(flag(0, TimelineModel::CanDeleteRole));
        f.store->upsertRooms({record<Room>(testspace::makeRoom("r2", "channel", "general", 3))}, std::nullopt,
                             true);
        QCOMPARE(changed.size(), 0);

        // Saving reports the saved row alone.
        f.space.scriptApi("POST", "/messages/m5/saved", testspace::Reply::empty(204));
        testkit::run(f.store->setSaved(true, f.model->messageAt(4)));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 4);
        QCOMPARE(changed[0][1].toModelIndex().row(), 4);
        QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{TimelineModel::IsSavedRole});
        QVERIFY(flag(4, TimelineModel::IsSavedRole));
        QVERIFY(!flag(5, TimelineModel::IsSavedRole));
        QCOMPARE(TimelineModel::renderCount(), renders);
    }

    // A page of messages is one insert of rows, however long.
    void pageIsOneInsert() {
        Timeline f;
        QSignalSpy inserted(f.model.get(), &QAbstractItemModel::rowsInserted);
        QList<SyncEvent> events;
        for (int sequence = 201; sequence <= 300; ++sequence) {
            events.append(
                record<SyncEvent>(makeEvent("message.created", "r1", {{"message", messageJson(sequence)}})));
        }
        f.store->applyEvents(events);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 200);
        QCOMPARE(inserted[0][2].toInt(), 299);
        QCOMPARE(f.model->rowOf("m300"), 299);
    }

    // Held pages show nothing until they come in, then come in as one insert with their threads
    // counted: replies to a held root and to a shown one, in a later page than their root. A message
    // of the signed-in user lets everything in at once.
    void heldPagesComeInTogetherWithTheirThreads() {
        Timeline f;
        const auto created = [](int sequence, const QString& parent = {}, const QString& sender = {}) {
            QJsonObject message = messageJson(sequence);
            if (!parent.isEmpty()) {
                message.insert("parent_id", parent);
            }
            if (!sender.isEmpty()) {
                message.insert("sender", testspace::makeUser(sender));
            }
            return record<SyncEvent>(makeEvent("message.created", "r1", {{"message", message}}));
        };
        QSignalSpy inserted(f.model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(f.model.get(), &QAbstractItemModel::dataChanged);
        QCOMPARE(f.model->rowOf("m10"), 9);
        f.model->setHoldsAppends(true);
        f.store->applyEvents({created(201), created(202), created(203, "m10")});
        f.store->applyEvents({created(204, "m201"), created(205), created(206, "m201")});
        QCOMPARE(f.model->rowCount(), 200);
        QCOMPARE(f.model->heldAppends(), qsizetype(6));
        QCOMPARE(f.model->rowOf("m201"), -1);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(changed.size(), 0);

        f.model->setHoldsAppends(false);
        QCOMPARE(f.model->heldAppends(), qsizetype(0));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 200);
        QCOMPARE(inserted[0][2].toInt(), 202);
        QCOMPARE(f.model->rowOf("m201"), 200);
        QCOMPARE(f.model->rowOf("m205"), 202);
        QCOMPARE(f.model->rowOf("m204"), -1);
        QCOMPARE(f.model->index(200).data(TimelineModel::ReplyCountRole).toInt(), 2);
        QCOMPARE(f.model->index(9).data(TimelineModel::ReplyCountRole).toInt(), 1);
        const bool rootReported =
            std::any_of(changed.cbegin(), changed.cend(), [](const QList<QVariant>& args) {
                return args[0].toModelIndex().row() <= 9 && args[1].toModelIndex().row() >= 9;
            });
        QVERIFY(rootReported);

        inserted.clear();
        f.model->setHoldsAppends(true);
        f.store->applyEvents({created(207)});
        f.store->applyEvents({created(208, {}, "u-ada"), created(209)});
        QCOMPARE(f.model->heldAppends(), qsizetype(0));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 203);
        QCOMPARE(inserted[0][2].toInt(), 205);
        QCOMPARE(f.model->rowOf("m209"), 205);
    }
};

QTEST_MAIN(TestTimelineUpdates)
#include "tst_timelineupdates.moc"
