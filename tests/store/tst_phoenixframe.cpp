/*
 * Checks how a single realtime frame is classified and how outgoing frames are spelled, with no
 * socket involved. readFrame() takes the raw bytes and a context holding the user id, the watched
 * room, the heartbeat ref being waited for and whether the user channel is joined. It gives an
 * outcome, or nothing when the frame is to be ignored. A frame is a JSON array of five elements in
 * the order join ref, ref, topic, event, payload, and the same layout is used in both directions.
 */
#include "store/PhoenixFrame.h"

#include <QTest>

using namespace pallix;
using Kind = phoenix::FrameOutcome::Kind;

// Lets a test table hold an optional outcome as a column. An empty value there means that the
// frame must be ignored.
Q_DECLARE_METATYPE(std::optional<Kind>)

class TestPhoenixFrame : public QObject {
    Q_OBJECT
private slots:
    void classifies_data();
    void classifies();
    void missedCount_data();
    void missedCount();
    void writesFrames();
};

namespace {
// Shared by several rows so that they differ only in topic and joined flag, which are then the
// sole reasons for their different outcomes.
const char* messageEvent = R"({"type":"message.created","payload":{},"event_id":"e1"})";
}

void TestPhoenixFrame::classifies_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("joined");
    QTest::addColumn<std::optional<Kind>>("outcome");
    const std::optional<Kind> none;
    // The typed parameter turns a bare Kind into the optional that the column holds. Streaming a
    // Kind straight into the row would not match the column's type.
    auto add = [](const char* name, QByteArray frame, bool joined, std::optional<Kind> kind) {
        QTest::newRow(name) << frame << joined << kind;
    };
    // The socket watches room r1, waits for heartbeat "7" and belongs to user u1.
    add("not json", "nope", true, none);
    add("not an array", R"({"a":1})", true, none);
    add("four elements", R"(["1","1","user:u1","phx_reply"])", true, none);
    add("six elements", R"(["1","1","user:u1","phx_reply",{},1])", true, none);
    add("topic a number", R"([null,null,5,"event",{}])", true, none);
    add("event null", R"([null,null,"user:u1",null,{}])", true, none);
    add("watched room closed", R"([null,null,"room:r1","phx_close",{}])", true, Kind::roomChannelLost);
    add("other room closed", R"([null,null,"room:r2","phx_close",{}])", true, none);
    // Losing the user channel counts even before its join was accepted; ordinary events do not, as
    // the "before join" rows below show.
    add("user error before join", R"([null,null,"user:u1","phx_error",{}])", false, Kind::userChannelLost);
    add("heartbeat ack", R"([null,"7","phoenix","phx_reply",{"status":"ok"}])", true,
        Kind::heartbeatAcknowledged);
    // Both the ref and the status must fit: "6" is not the awaited "7", and "7" with an error
    // status is no acknowledgement either.
    add("heartbeat other ref", R"([null,"6","phoenix","phx_reply",{"status":"ok"}])", true, none);
    add("heartbeat not ok", R"([null,"7","phoenix","phx_reply",{"status":"error"}])", true, none);
    add("room join ok", R"(["2","2","room:r1","phx_reply",{"status":"ok"}])", true, Kind::roomJoined);
    add("other room join ok", R"(["2","2","room:r2","phx_reply",{"status":"ok"}])", true, none);
    add("user join ok", R"(["1","1","user:u1","phx_reply",{"status":"ok"}])", false, Kind::userJoinAccepted);
    // Once the refs match the join, any status but the text "ok" is a refusal, including an absent
    // one and a number.
    add("user join error", R"(["1","1","user:u1","phx_reply",{"status":"error"}])", false,
        Kind::userJoinRefused);
    add("user join no status", R"(["1","1","user:u1","phx_reply",{}])", false, Kind::userJoinRefused);
    add("user join status not text", R"(["1","1","user:u1","phx_reply",{"status":1}])", false,
        Kind::userJoinRefused);
    // Ref "3" is not the ref "1" of the user join, so even an error status says nothing about that
    // join.
    add("user reply other refs", R"(["1","3","user:u1","phx_reply",{"status":"error"}])", false, none);
    // A payload that is no object is dropped as malformed instead of being read as a refusal.
    add("user reply payload not object", R"(["1","1","user:u1","phx_reply","ok"])", false, none);
    add("user event", QByteArray(R"([null,null,"user:u1","event",)") + messageEvent + "]", true, Kind::event);
    add("user event before join", QByteArray(R"([null,null,"user:u1","event",)") + messageEvent + "]", false,
        none);
    add("another user's event", QByteArray(R"([null,null,"user:u2","event",)") + messageEvent + "]", true,
        none);
    // Room topics carry typing events only; a message event counts just on the user's own topic.
    add("message event on room topic", QByteArray(R"([null,null,"room:r1","event",)") + messageEvent + "]",
        true, none);
    add("typing on watched room",
        R"([null,null,"room:r1","event",{"type":"typing.started","payload":{"user_id":"u2"}}])", true,
        Kind::event);
    add("typing on other room", R"([null,null,"room:r2","event",{"type":"typing.started","payload":{}}])",
        true, none);
    add("typing before join", R"([null,null,"room:r1","event",{"type":"typing.stopped","payload":{}}])",
        false, none);
    // The payload key is required, while unknown extra keys are tolerated.
    add("event without payload", R"([null,null,"user:u1","event",{"type":"room.updated"}])", true, none);
    add("event with extra keys", R"([null,null,"user:u1","event",{"type":"x.y","payload":{},"extra":[1]}])",
        true, Kind::event);
}

void TestPhoenixFrame::classifies() {
    QFETCH(QByteArray, frame);
    QFETCH(bool, joined);
    QFETCH(std::optional<Kind>, outcome);
    const phoenix::FrameContext context{"u1", QStringLiteral("r1"), QStringLiteral("7"), joined};
    const auto result = phoenix::readFrame(frame, context);
    // QCOMPARE leaves the test function on a mismatch, so below this line *outcome is read only
    // when it holds a value.
    QCOMPARE(result.has_value(), outcome.has_value());
    if (result) {
        QCOMPARE(int(result->kind), int(*outcome));
        QCOMPARE(result->event.has_value(), *outcome == Kind::event);
    }
}

void TestPhoenixFrame::missedCount_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<qint64>("missed"); // -1: none
    QTest::newRow("none") << QByteArray(R"({"status":"ok"})") << qint64(-1);
    // A reported zero stays distinct from no report, which is why the absent case uses -1.
    QTest::newRow("zero") << QByteArray(R"({"status":"ok","response":{"missed":0}})") << qint64(0);
    QTest::newRow("three") << QByteArray(R"({"status":"ok","response":{"missed":3}})") << qint64(3);
    // Only a whole number counts: the text "3" is not converted and 1.5 is not rounded.
    QTest::newRow("text") << QByteArray(R"({"status":"ok","response":{"missed":"3"}})") << qint64(-1);
    QTest::newRow("fraction") << QByteArray(R"({"status":"ok","response":{"missed":1.5}})") << qint64(-1);
    QTest::newRow("response not object") << QByteArray(R"({"status":"ok","response":[3]})") << qint64(-1);
}

void TestPhoenixFrame::missedCount() {
    QFETCH(QByteArray, payload);
    QFETCH(qint64, missed);
    // The context is not joined yet and has neither room nor heartbeat, because the reply under
    // test is the one that accepts the join.
    const auto result = phoenix::readFrame(R"(["1","1","user:u1","phx_reply",)" + payload + "]",
                                           {"u1", std::nullopt, std::nullopt, false});
    // An unusable count does not spoil the frame: the outcome is still there, only without a
    // number.
    QVERIFY(result);
    QCOMPARE(result->missed.value_or(-1), missed);
}

// Compares exact bytes, so key order and spacing count. Joins repeat their ref as join ref, leave
// and typing send an empty text there, and the heartbeat sends null.
void TestPhoenixFrame::writesFrames() {
    QCOMPARE(phoenix::userJoin("u1", 42), QByteArray(R"(["1","1","user:u1","phx_join",{"since":42}])"));
    QCOMPARE(phoenix::roomJoin("2", "r1"), QByteArray(R"(["2","2","room:r1","phx_join",{}])"));
    QCOMPARE(phoenix::roomLeave("3", "r1"), QByteArray(R"(["","3","room:r1","phx_leave",{}])"));
    QCOMPARE(phoenix::typing("4", "r1", true), QByteArray(R"(["","4","room:r1","typing",{"typing":true}])"));
    QCOMPARE(phoenix::heartbeat("5"), QByteArray(R"([null,"5","phoenix","heartbeat",{}])"));
}

QTEST_GUILESS_MAIN(TestPhoenixFrame)
#include "tst_phoenixframe.moc"
