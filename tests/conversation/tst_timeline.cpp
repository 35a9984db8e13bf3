// The timeline rows over a real store: rows follow the store's message list one by one, and the
// decorations of neighbours follow when a row comes, goes or changes.
#include "../store/StoreFixture.h"

#include "conversation/TimelineModel.h"
#include "conversation/qml/ThreadReplyModel.h"

#include <QRandomGenerator>

#include <QSignalSpy>

using namespace pallix;
using namespace storetest;
using testspace::makeMessage;

namespace {

Message message(const QString& id, qint64 sequence, const QString& sender, const QJsonObject& extra = {}) {
    QJsonObject object = makeMessage(id, "r1", sequence, "text " + id, sender);
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    return record<Message>(object);
}

// Per row: id, then D (day divider), U (separator), [ / ] group start and end.
QString rows(const TimelineModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        QString cell = index.data(TimelineModel::IdRole).toString();
        if (!index.data(TimelineModel::DayDividerRole).toString().isEmpty())
            cell += u'D';
        if (index.data(TimelineModel::UnreadSeparatorRole).toBool())
            cell += u'U';
        cell += index.data(TimelineModel::StartsGroupRole).toBool() ? u'[' : u'-';
        cell += index.data(TimelineModel::EndsGroupRole).toBool() ? u']' : u'-';
        out.append(cell);
    }
    return out.join(u' ');
}

QList<int> changedRows(const QSignalSpy& spy) {
    QList<int> result;
    for (const auto& args : spy) {
        for (int row = args[0].toModelIndex().row(); row <= args[1].toModelIndex().row(); ++row) {
            result.append(row);
        }
    }
    return result;
}

} // namespace

class TestTimeline : public QObject {
    Q_OBJECT
private slots:
    void followsTheStoreRowByRow() {
        Fixture f;
        TimelineModel model(f.store.get(), "r1");
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);

        f.store->mergeMessage(message("m2", 2, "u-bob"));
        f.store->mergeMessage(message("m3", 3, "u-bob"));
        f.store->mergeMessage(message("m4", 4, "u-cy"));
        QCOMPARE(rows(model), QString("m2D[- m3-] m4[]"));

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // A new message of the last sender joins its group: one row in, the row above re-closes.
        f.store->mergeMessage(message("m5", 5, "u-cy"));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 3);
        QCOMPARE(changedRows(changed), QList<int>{2});
        QCOMPARE(rows(model), QString("m2D[- m3-] m4[- m5-]"));

        // Older history arrives at the top; its day divider moves up.
        inserted.clear();
        changed.clear();
        f.store->mergeMessage(message("m1", 1, "u-bob"));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(rows(model), QString("m1D[- m2-- m3-] m4[- m5-]"));
        QCOMPARE(changedRows(changed), QList<int>{1});

        // A thread reply is no row; its root's summary changes.
        inserted.clear();
        changed.clear();
        f.store->mergeMessage(
            message("r1", 6, "u-ada", {{"parent_id", "m2"}, {"created_at", "2026-01-01T12:30:00Z"}}));
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(changedRows(changed), QList<int>{1});
        const QModelIndex root = model.index(1);
        QCOMPARE(root.data(TimelineModel::ReplyCountRole).toLongLong(), 1);
        QCOMPARE(root.data(TimelineModel::ReplyCountTextRole).toString(), QString("1 reply"));
        QVERIFY(!root.data(TimelineModel::LatestReplyTimeRole).toString().isEmpty());
        QVERIFY(root.data(TimelineModel::ShowsThreadSummaryRole).toBool());

        // A deletion makes the message a group of its own; neighbours re-close around it.
        changed.clear();
        f.store->mergeMessage(
            message("m3", 3, "u-bob", {{"deleted_at", "2026-01-01T11:00:00Z"}, {"text", ""}}));
        QCOMPARE(rows(model), QString("m1D[- m2-] m3[] m4[- m5-]"));
        QCOMPARE(changedRows(changed), (QList<int>{1, 2}));
        QVERIFY(model.index(2).data(TimelineModel::DeletedRole).toBool());
        QCOMPARE(reset.size(), 0);
        QCOMPARE(model.rowOf("m4"), 3);
        QCOMPARE(model.rowOf("r1"), -1);
    }

    // Replies that come in one batch count toward their roots, whether a root came in the same
    // batch or was held before, and however many of its replies came at once.
    void repliesInABatchCountTowardTheirRoots() {
        Fixture f;
        TimelineModel model(f.store.get(), "r1");
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        f.store->mergeMessages({message("m1", 1, "u-bob"), message("m2", 2, "u-cy"),
                                message("r1", 3, "u-cy", {{"parent_id", "m1"}})});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const auto reply = [](const char* id, qint64 sequence, const char* root, const char* at) {
            return message(id, sequence, "u-ada", {{"parent_id", root}, {"created_at", at}});
        };
        f.store->mergeMessages({
            reply("r2", 4, "m1", "2026-01-01T12:04:00Z"),
            message("m5", 5, "u-bob"),
            reply("r3", 6, "m5", "2026-01-01T12:06:00Z"),
            reply("r4", 7, "m2", "2026-01-01T12:07:00Z"),
            reply("r5", 8, "m1", "2026-01-01T12:08:00Z"),
            reply("r6", 9, "m5", "2026-01-01T12:09:00Z"),
            reply("r7", 10, "m-not-loaded", "2026-01-01T12:10:00Z"),
        });
        QCOMPARE(model.rowCount(), 3);
        const QList<Message>& all = *f.store->messageList("r1");
        const ThreadIndex threads(all);
        for (int row = 0; row < model.rowCount(); ++row) {
            const ThreadSummary summary = threads.summary(model.messageAt(row));
            QCOMPARE(model.index(row).data(TimelineModel::ReplyCountRole).toLongLong(), summary.replyCount);
            QCOMPARE(model.index(row).data(TimelineModel::LatestReplyTimeRole).toString().isEmpty(),
                     !summary.latestReplyAt.has_value());
        }
        QCOMPARE(model.index(0).data(TimelineModel::ReplyCountRole).toLongLong(), 3);
        QCOMPARE(model.index(1).data(TimelineModel::ReplyCountRole).toLongLong(), 1);
        QCOMPARE(model.index(2).data(TimelineModel::ReplyCountRole).toLongLong(), 2);
        // The held roots whose summaries changed are reported.
        const QList<int> reported = changedRows(changed);
        QVERIFY(reported.contains(0));
        QVERIFY(reported.contains(1));
    }

    void unreadMarkerFromTheStore() {
        Fixture f;
        QJsonObject room = testspace::makeRoom("r1", "channel", "general", 4);
        room.insert("unread", QJsonObject{{"count", 2}, {"mentions", 0}, {"last_read_sequence", 2}});
        f.store->upsertRooms({record<Room>(room)}, std::nullopt, false);
        for (int i = 1; i <= 4; ++i) {
            const QJsonObject object = makeMessage(QString("m%1").arg(i), "r1", i, "t", "u-bob");
            f.store->mergeMessage(record<Message>(object));
            testspace::addMessage(f.space, object);
        }
        TimelineModel model(f.store.get(), "r1");
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.unreadRow(), -1);
        QSignalSpy unread(&model, &TimelineModel::unreadRowChanged);

        f.store->selectRoom(QString("r1"));
        QCOMPARE(unread.size(), 1);
        QCOMPARE(model.unreadRow(), 2);
        QCOMPARE(rows(model), QString("m1D[- m2-] m3U[- m4-]"));
        QVERIFY(testkit::waitUntil([&] { return f.store->loadingHistory().isEmpty(); }));
        QCOMPARE(model.rowCount(), 4);
    }

    void roles() {
        Fixture f;
        f.store->mergeMessage(
            message("m1", 1, "u-bob",
                    {{"sender_override", "Deploy bot"},
                     {"client_message_id", "call:1"},
                     {"text", QString("\U0001F4DE Call ended")},
                     {"edited_at", "2026-01-01T10:02:00Z"},
                     {"reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 1}, {"me", true}}}},
                     {"attachments", QJsonArray{QJsonObject{{"id", "a1"},
                                                            {"room_id", "r1"},
                                                            {"filename", "x.PNG"},
                                                            {"mime_type", "IMAGE/PNG"},
                                                            {"byte_size", 0},
                                                            {"status", "ready"},
                                                            {"created_at", "x"}}}}}));
        TimelineModel model(f.store.get(), "r1");
        const QModelIndex index = model.index(0);
        QCOMPARE(index.data(TimelineModel::SenderNameRole).toString(), QString("Deploy bot"));
        QVERIFY(index.data(TimelineModel::CallEventRole).toBool());
        QVERIFY(index.data(TimelineModel::EditedRole).toBool());
        const QVariantMap reaction = index.data(TimelineModel::ReactionsRole).toList().value(0).toMap();
        QCOMPARE(reaction.value("accessibleName").toString(),
                 QString("👍, 1 person including you. Remove yours."));
        const QVariantMap attachment = index.data(TimelineModel::AttachmentsRole).toList().value(0).toMap();
        QVERIFY(attachment.value("isImage").toBool());
        QVERIFY(!attachment.value("sizeText").toString().isEmpty());
        QVERIFY(!index.data(TimelineModel::ShowsThreadSummaryRole).toBool());
        QVERIFY(model.roleNames().values().contains("showsUnreadSeparator"));
    }

    void senderRoles_data() {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("own");
        QJsonObject bot = testspace::makeUser("u-bot", "Bot");
        bot.insert("is_bot", true);
        QJsonObject remote = testspace::makeUser("u-far", "Far");
        remote.insert("is_local", false);
        remote.insert("server_id", "far.example");
        QTest::newRow("local person") << QJsonObject{} << ""
                                      << "" << false;
        QTest::newRow("own") << QJsonObject{{"sender", testspace::makeUser("u-ada")}} << ""
                             << "" << true;
        QTest::newRow("bot") << QJsonObject{{"sender", bot}} << "bot"
                             << "" << false;
        QTest::newRow("webhook over a bot")
            << QJsonObject{{"sender", bot}, {"sender_override", "CI"}} << "webhook"
            << "" << false;
        QTest::newRow("other Space") << QJsonObject{{"sender", remote}} << ""
                                     << "far.example" << false;
    }
    void senderRoles() {
        QFETCH(QJsonObject, extra);
        QFETCH(QString, badge);
        QFETCH(QString, server);
        QFETCH(bool, own);
        Fixture f;
        f.store->mergeMessage(message("m1", 1, "u-bob", extra));
        TimelineModel model(f.store.get(), "r1");
        const QModelIndex index = model.index(0);
        QCOMPARE(index.data(TimelineModel::BadgeRole).toString(), badge);
        QCOMPARE(index.data(TimelineModel::SenderServerRole).toString(), server);
        QCOMPARE(index.data(TimelineModel::IsOwnRole).toBool(), own);
        QVERIFY(!index.data(TimelineModel::SenderRole).toMap().value("id").toString().isEmpty());
    }

    void renderedTextFollowsTextAndChannels() {
        Fixture f;
        f.store->mergeMessage(message("m1", 1, "u-bob", {{"text", "see #design <i>now</i>"}}));
        TimelineModel model(f.store.get(), "r1");
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto html = [&] {
            return model.index(0)
                .data(TimelineModel::BlocksRole)
                .toList()
                .value(0)
                .toMap()
                .value("html")
                .toString();
        };
        QVERIFY(!html().contains("pallix://channel/"));
        QVERIFY(html().contains("&lt;i&gt;now&lt;/i&gt;"));

        // A channel that appears later links the reference; the row hears about it.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        f.seedRoom(testspace::makeRoom("r-design", "channel", "design"));
        QVERIFY(!changed.isEmpty());
        QVERIFY(html().contains("pallix://channel/r-design"));

        // An edit renders the new text.
        f.store->mergeMessage(message("m1", 1, "u-bob", {{"text", "```sh\nls\n```"}}));
        const QVariantList blocks = model.index(0).data(TimelineModel::BlocksRole).toList();
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks[0].toMap().value("kind").toString(), QString("code"));
        QCOMPARE(blocks[0].toMap().value("source").toString(), QString("ls"));
    }

    // Random store changes, each followed by a comparison with rows built from scratch.
    void incrementalRowsMatchAFullRebuild() {
        Fixture f;
        QJsonObject room = testspace::makeRoom("r1", "channel", "general", 400);
        room.insert("unread", QJsonObject{{"count", 150}, {"mentions", 0}, {"last_read_sequence", 250}});
        f.store->upsertRooms({record<Room>(room)}, std::nullopt, false);
        TimelineModel model(f.store.get(), "r1");
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QRandomGenerator random(20261213);
        const char* senders[] = {"u-bob", "u-cy"};
        QList<Message> sent;
        qint64 newest = 200;
        qint64 oldest = 200;
        const auto at = [&](qint64 minute) {
            // Minutes apart, sometimes far enough for a new group or a new day.
            return QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc())
                .addSecs(minute * 60)
                .toString(Qt::ISODate);
        };
        for (int step = 0; step < 400; ++step) {
            const int kind = random.bounded(7);
            Message next;
            if (kind <= 1 || sent.isEmpty()) { // append
                ++newest;
                next = message(QString("m%1").arg(newest), newest, senders[random.bounded(2)],
                               {{"created_at", at(newest * 3 + random.bounded(10) * 60)}});
            } else if (kind == 2) { // an older page, one message at a time
                --oldest;
                next = message(QString("m%1").arg(oldest), oldest, senders[random.bounded(2)],
                               {{"created_at", at(oldest * 3)}});
            } else if (kind == 3) { // edit: text, time or sender
                next = sent[random.bounded(int(sent.size()))];
                next.text = "edited " + QString::number(step);
                if (random.bounded(2)) {
                    next.created_at = at(next.room_sequence * 3 + random.bounded(600));
                }
                next.sender.id = senders[random.bounded(2)];
            } else if (kind == 4) { // delete
                next = sent[random.bounded(int(sent.size()))];
                next.deleted_at = at(newest * 3);
                next.text.clear();
            } else { // a reply in a thread of a loaded top-level message
                QList<Message> roots;
                for (const Message& m : sent) {
                    if (!m.parent_id) {
                        roots.append(m);
                    }
                }
                ++newest;
                QJsonObject extra{{"parent_id", roots[random.bounded(int(roots.size()))].id},
                                  {"created_at", at(newest * 3)}};
                next = message(QString("m%1").arg(newest), newest, senders[random.bounded(2)], extra);
            }
            f.store->mergeMessage(next);
            const auto known =
                std::find_if(sent.begin(), sent.end(), [&](const Message& m) { return m.id == next.id; });
            if (known == sent.end()) {
                sent.append(next);
            } else {
                *known = next;
            }
            if (step == 150) {
                f.store->selectRoom(QString("r1")); // the unread marker arrives mid-way
            }

            const QList<Message>& all = *f.store->messageList("r1");
            QList<Message> visible;
            for (const Message& m : all) {
                if (!m.parent_id) {
                    visible.append(m);
                }
            }
            const auto marker = f.store->unreadMarkers().constFind("r1");
            const auto decorations = messageRowDecorations(visible, marker == f.store->unreadMarkers().cend()
                                                                        ? std::nullopt
                                                                        : std::make_optional(*marker));
            const ThreadIndex threads(all);
            QCOMPARE(model.rowCount(), int(visible.size()));
            int unread = -1;
            for (int row = 0; row < model.rowCount(); ++row) {
                QVERIFY2(model.messageAt(row) == visible[row],
                         qPrintable(QString("step %1 row %2").arg(step).arg(row)));
                QVERIFY2(model.decorationsAt(row) == decorations[row],
                         qPrintable(QString("step %1 row %2").arg(step).arg(row)));
                const ThreadSummary summary = threads.summary(visible[row]);
                QCOMPARE(model.index(row).data(TimelineModel::ReplyCountRole).toLongLong(),
                         summary.replyCount);
                QCOMPARE(model.index(row).data(TimelineModel::LatestReplyTimeRole).toString().isEmpty(),
                         !summary.latestReplyAt.has_value());
                if (unread < 0 && decorations[row].showsUnreadSeparator) {
                    unread = row;
                }
            }
            QCOMPARE(model.unreadRow(), unread);
        }
        QVERIFY(model.unreadRow() >= 0);
    }

    // A thread row answers every role a timeline row does, from the same code.
    void threadRowsHaveTheTimelineRoles() {
        Fixture f;
        f.store->mergeMessage(message("m1", 1, "u-bob", {{"text", "root **bold**"}}));
        f.store->mergeMessage(message(
            "m2", 2, "u-cy", {{"parent_id", "m1"}, {"text", "reply **bold**"}, {"sender_override", "Hook"}}));
        f.store->mergeMessage(
            message("m3", 3, "u-cy", {{"text", "reply **bold**"}, {"sender_override", "Hook"}}));
        TimelineModel timeline(f.store.get(), "r1");
        ThreadReplyModel thread(f.store.get(), "r1", "m1");
        QCOMPARE(thread.rowCount(), 1);
        QCOMPARE(thread.roleNames(), timeline.roleNames());
        const QModelIndex reply = thread.index(0);
        const QModelIndex twin = timeline.index(1); // same sender, override and text, top-level
        QCOMPARE(reply.data(TimelineModel::ParentIdRole).toString(), QString("m1"));
        QCOMPARE(reply.data(TimelineModel::BadgeRole).toString(), QString("webhook"));
        QCOMPARE(reply.data(TimelineModel::SenderRole).toMap().value("id").toString(), QString("u-cy"));
        QVERIFY(!reply.data(TimelineModel::BlocksRole).toList().isEmpty());
        for (const int role : {int(TimelineModel::BlocksRole), int(TimelineModel::SenderRole),
                               int(TimelineModel::BadgeRole), int(TimelineModel::SenderServerRole),
                               int(TimelineModel::IsOwnRole), int(TimelineModel::SenderNameRole),
                               int(TimelineModel::ReactionsRole), int(TimelineModel::AttachmentsRole)}) {
            QCOMPARE(reply.data(role), twin.data(role));
        }
        // Thread rows carry no summary of their own.
        QCOMPARE(reply.data(TimelineModel::ShowsThreadSummaryRole).toBool(), false);
        QVERIFY(timeline.index(0).data(TimelineModel::ShowsThreadSummaryRole).toBool());
    }
};

QTEST_GUILESS_MAIN(TestTimeline)
#include "tst_timeline.moc"
