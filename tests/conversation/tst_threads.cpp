// Thread panel and summary facts: order, counts, the latest reply, pinning, and the viewport rule.
#include "conversation/ConversationViewport.h"
#include "conversation/Threads.h"

#include <QTest>

using namespace pallix;

namespace {

Message reply(const QString& id, qint64 sequence, const QString& parent, const QString& sender = "u-bob") {
    Message m;
    m.id = id;
    m.room_sequence = sequence;
    m.parent_id = parent;
    m.sender.id = sender;
    m.created_at = QString("2026-01-01T10:%1:00Z").arg(sequence, 2, 10, QChar('0'));
    return m;
}

} // namespace

class TestThreads : public QObject {
    Q_OBJECT
private slots:
    void repliesAndCounts() {
        Message root;
        root.id = "root";
        Message deleted = reply("d", 4, "root");
        deleted.deleted_at = "x";
        const QList<Message> room{reply("c", 7, "root"),
                                  reply("a", 3, "root"),
                                  reply("other", 5, "elsewhere"),
                                  reply("b", 3, "root"),
                                  deleted,
                                  root};
        const QList<Message> replies = threadReplies(room, "root");
        QStringList ids;
        for (const Message& m : replies)
            ids << m.id;
        QCOMPARE(ids, (QStringList{"a", "b", "d", "c"})); // equal sequences keep the store's order
        QCOMPARE(visibleReplyCount(replies), qint64(3));

        const ThreadSummary summary = threadSummary(root, room);
        QCOMPARE(summary.replyCount, qint64(3));
        QCOMPARE(summary.latestReplyAt, std::optional<QString>(reply("c", 7, "root").created_at));
        QVERIFY(showsThreadSummary(root, false, summary));
        QVERIFY(!showsThreadSummary(root, true, summary));
        QVERIFY(!showsThreadSummary(reply("x", 1, "p"), false, summary));
        QVERIFY(!showsThreadSummary(deleted, false, summary));
    }

    void countFromTheSpace_data() {
        QTest::addColumn<int>("replyCount"); // -100: absent
        QTest::addColumn<int>("loaded");
        QTest::addColumn<qint64>("shown");
        QTest::addColumn<bool>("hasLatest");
        QTest::newRow("more on the Space") << 5 << 2 << qint64(5) << true;
        QTest::newRow("more loaded") << 0 << 3 << qint64(3) << true;
        QTest::newRow("none at all") << -100 << 0 << qint64(0) << false;
        QTest::newRow("only the Space's count") << 4 << 0 << qint64(4) << false;
        QTest::newRow("negative count") << -3 << 0 << qint64(0) << false;
    }
    void countFromTheSpace() {
        QFETCH(int, replyCount);
        QFETCH(int, loaded);
        QFETCH(qint64, shown);
        QFETCH(bool, hasLatest);
        Message root;
        root.id = "root";
        if (replyCount != -100)
            root.reply_count = replyCount;
        QList<Message> room{root};
        for (int i = 0; i < loaded; ++i)
            room.append(reply(QString::number(i), i + 1, "root"));
        const ThreadSummary summary = threadSummary(root, room);
        QCOMPARE(summary.replyCount, shown);
        QCOMPARE(summary.latestReplyAt.has_value(), hasLatest);
    }

    void latestOnTieIsTheFirst() {
        Message root;
        root.id = "root";
        Message first = reply("a", 5, "root");
        Message second = reply("b", 5, "root");
        second.created_at = "2026-01-01T11:00:00Z";
        QCOMPARE(threadSummary(root, {first, second}).latestReplyAt,
                 std::optional<QString>(first.created_at));
    }

    void ownReplyPins() {
        const QList<Message> replies{reply("a", 1, "root"), reply("b", 2, "root", "u-me")};
        QVERIFY(newLastReplyPins(replies, QString("u-me")));
        QVERIFY(!newLastReplyPins(replies, QString("u-bob")));
        QVERIFY(!newLastReplyPins(replies, std::nullopt));
        QVERIFY(!newLastReplyPins({}, QString("u-me")));
    }

    void viewport() {
        const auto fits = ConversationViewport::make(500, 501, 0);
        QVERIFY(fits.contentFits);
        QVERIFY(fits.isNearBottom);
        const auto scrolledUp = ConversationViewport::make(500, 2000, 1000);
        QVERIFY(!scrolledUp.contentFits);
        QVERIFY(!scrolledUp.isNearBottom);
        QVERIFY(ConversationViewport::make(500, 2000, 1920).isNearBottom);
        const auto negative = ConversationViewport::make(-5, -1, 0);
        QCOMPARE(negative.height, 0.0);
        QCOMPARE(negative.contentHeight, 0.0);
        QVERIFY(ConversationViewport::make(500, 2000, 1000) == scrolledUp);
    }
};

QTEST_GUILESS_MAIN(TestThreads)
#include "tst_threads.moc"
