// Reaction toggling against the test Space: the store's copy decides add or remove, the emoji
// stays one path segment, failures land in lastError.
#include "../store/StoreFixture.h"

#include "conversation/MessageActions.h"

using namespace pallix;
using namespace storetest;
using testspace::makeMessage;

namespace {

// Checks the quick reactions, the accessibility label, the guards against repeated taps, and the
// store's toggle against a scripted Space. Each toggle test takes the same path: seed the store
// with mergeMessage, script the Space's reply, run toggleReaction to its end, then look at the
// recorded requests or the store's state. The reply must be scripted before the toggle runs,
// because the request goes out during that run. withReactions and reaction build the JSON used
// both as seed and as reply.
QJsonObject withReactions(QJsonObject message, const QJsonArray& reactions) {
    message.insert("reactions", reactions);
    return message;
}

QJsonObject reaction(const QString& emoji, int count, bool me) {
    return QJsonObject{{"emoji", emoji}, {"count", count}, {"me", me}};
}

} // namespace

class TestReactions : public QObject {
    Q_OBJECT
private slots:
    void quickReactionsAreExact() {
        const QStringList& emojis = quickReactions();
        QCOMPARE(emojis.size(), 6);
        // The heart is two code points, U+2764 and the variation selector U+FE0F that asks for the
        // emoji form. Comparing code points catches a lost selector, which is hard to see in
        // source text.
        QCOMPARE(emojis[1].toUcs4(), (QList<uint>{0x2764, 0xFE0F}));
        QCOMPARE(emojis[0].toUcs4(), QList<uint>{0x1F44D});
        QCOMPARE(emojis[5].toUcs4(), QList<uint>{0x2705});
    }

    void labels_data() {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("me");
        QTest::addColumn<QString>("label");
        QTest::newRow("mine") << "👍" << qint64(1) << true << "👍, 1 person including you. Remove yours.";
        QTest::newRow("others") << "🎉" << qint64(3) << false << "🎉, 3 people. React too.";
        // Zero takes the plural, as 3 does; only a count of 1 reads "person".
        QTest::newRow("zero") << "👀" << qint64(0) << false << "👀, 0 people. React too.";
    }
    void labels() {
        QFETCH(QString, emoji);
        QFETCH(qint64, count);
        QFETCH(bool, me);
        QFETCH(QString, label);
        QCOMPARE(reactionAccessibilityLabel(emoji, count, me), label);
    }

    // The picker has one pending emoji for all of its buttons, so a second begin fails even for
    // another emoji until finish. The tap guard goes by message and emoji together: m1 with 👍
    // blocks only that pair, while 🎉 on m1 and 👍 on m2 still go through.
    void pickerAllowsOneRequest() {
        ReactionPickerState picker;
        QVERIFY(picker.begin("👍"));
        QVERIFY(!picker.begin("🎉"));
        QVERIFY(!picker.isEnabled());
        QVERIFY(picker.isDimmed("👍"));
        QVERIFY(!picker.isDimmed("🎉"));
        picker.finish();
        QVERIFY(picker.begin("🎉"));
        QCOMPARE(ReactionPickerState::accessibleName("✅"), QString("React with ✅"));

        ReactionTapGuard taps;
        QVERIFY(taps.begin("m1", "👍"));
        QVERIFY(!taps.begin("m1", "👍"));
        QVERIFY(taps.begin("m1", "🎉"));
        QVERIFY(taps.begin("m2", "👍"));
        taps.finish("m1", "👍");
        QVERIFY(taps.begin("m1", "👍"));
    }

    void storeCopyDecides() {
        Fixture f;
        const QJsonObject stale =
            withReactions(makeMessage("m1", "r1", 1, "hi", "u-bob"), {reaction("👍", 1, false)});
        const QJsonObject fresh =
            withReactions(makeMessage("m1", "r1", 1, "hi", "u-bob"), {reaction("👍", 2, true)});
        f.store->mergeMessage(record<Message>(fresh));
        const QJsonObject after =
            withReactions(makeMessage("m1", "r1", 1, "hi", "u-bob"), {reaction("👍", 1, false)});
        // The store holds a count of 2 and the reply says 1, so the count checked below shows that
        // the removal reached the store's copy.
        f.space.scriptApi("DELETE", "/messages/m1/reactions/*", testspace::Reply::json(after));

        // The picker holds an older copy without the user's reaction; the store's copy says remove.
        testkit::run(f.store->toggleReaction("👍", record<Message>(stale)));
        // Recorded requests are looked up by their full path, while scriptApi takes the path
        // without /api/client/v1.
        const auto deletes = f.space.requestsTo("DELETE", "/api/client/v1/messages/m1/reactions/*");
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes[0].segments.last(), QString("👍"));
        QCOMPARE(f.store->messageList("r1")->first().reaction("👍")->count, 1);
        QCOMPARE(f.store->lastError(), std::nullopt);
    }

    void addSendsTheEmojiAndEncodesPaths() {
        Fixture f;
        // A reaction the Space relayed from someone else, with characters that would change the path.
        const QString odd = "a/../b?c#d%";
        // With me set to true the toggle removes, and removing is what puts the emoji into the
        // path.
        const QJsonObject m =
            withReactions(makeMessage("m1", "r1", 1, "hi", "u-bob"), {reaction(odd, 1, true)});
        f.store->mergeMessage(record<Message>(m));
        f.space.scriptApi("DELETE", "/messages/m1/reactions/*", testspace::Reply::json(m));
        testkit::run(f.store->toggleReaction(odd, record<Message>(m)));
        const auto deletes = f.space.requestsTo("DELETE", "/api/client/v1/messages/m1/reactions/*");
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes[0].segments.last(), odd);

        f.space.scriptApi("POST", "/messages/m1/reactions", testspace::Reply::json(m));
        // The message has no reaction with this emoji, so the same copy now leads to an add, whose
        // emoji travels in the JSON body.
        testkit::run(f.store->toggleReaction(quickReactions()[1], record<Message>(m)));
        const auto posts = f.space.requestsTo("POST", "/api/client/v1/messages/m1/reactions");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].jsonBody().value("emoji").toString(), quickReactions()[1]);
    }

    void failureBecomesLastError() {
        Fixture f;
        const QJsonObject m = makeMessage("m1", "r1", 1, "hi", "u-bob");
        f.store->mergeMessage(record<Message>(m));
        f.space.scriptApi("POST", "/messages/m1/reactions",
                          testspace::Reply::error(422, "invalid", "No such emoji."));
        testkit::run(f.store->toggleReaction("👍", record<Message>(m)));
        QCOMPARE(f.store->lastError(), std::optional<QString>("No such emoji."));

        // Cleared so that the check after the second failure can't pass on the first one's text.
        f.store->setLastError(std::nullopt);
        f.space.scriptApi("POST", "/messages/m1/reactions", testspace::Reply::raw(500, "oops", "text/plain"));
        testkit::run(f.store->toggleReaction("👍", record<Message>(m)));
        QVERIFY(f.store->lastError() && !f.store->lastError()->isEmpty());
        // After two failed adds the stored message still equals the seeded one, with no reaction
        // left behind.
        QCOMPARE(f.store->messageList("r1")->first(), record<Message>(m));
    }
};

QTEST_GUILESS_MAIN(TestReactions)
#include "tst_reactions.moc"
