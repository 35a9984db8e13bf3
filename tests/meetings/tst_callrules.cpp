// The pure rules of meetings: ring state and classification, device phrases, banner titles,
// push call kinds, the stage layout, announcements, elapsed time and the ringtone's sound.
#include "CallKit.h"
#include "meetings/CallGrid.h"

#include <QTest>
#include <QtEndian>

using namespace pallix;
using testspace::makeCallParticipant;

namespace {

// Table times are milliseconds after this instant, which is also the default start of callWith.
const QDateTime start(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// Builds a call with exactly one participant, so each case turns on that participant, the call's
// status and its start time.
Call callWith(const QJsonObject& participant, const QString& status = QStringLiteral("active"),
              const QString& startedAt = QStringLiteral("2026-01-01T12:00:00Z")) {
    return callkit::record<Call>(testspace::makeCall("c1", "r1", {participant}, startedAt, "video", status));
}

// A missing rectangle becomes one with negative size, which matches none of the expected ones. The
// comparison then fails without an empty optional being dereferenced.
QRectF rect(const std::optional<QRectF>& r) {
    return r.value_or(QRectF(-1, -1, -1, -1));
}

bool near(const QRectF& a, const QRectF& b) {
    return qAbs(a.x() - b.x()) < 0.01 && qAbs(a.y() - b.y()) < 0.01 && qAbs(a.width() - b.width()) < 0.01 &&
           qAbs(a.height() - b.height()) < 0.01;
}

} // namespace

// The slots feed fixed values to the rules and compare the results. Only ringStates needs a
// callkit::World, because it asks a CallManager, whose answer also depends on the clock and on the
// session this device holds.
class CallRulesTest : public QObject {
    Q_OBJECT

private slots:
    void ringStates_data();
    void ringStates();
    void classifications();
    void phrasesAndTitles();
    void stageLayouts();
    void announcementsAndDurations();
    void ringtoneSound();
};

// Each row is one participant record seen at one moment. The expected text is the state's name,
// with the device kind after a colon for joinedElsewhere. The last column is compared only for
// ringing rows, so the others leave it at 0.
void CallRulesTest::ringStates_data() {
    QTest::addColumn<QJsonObject>("participant");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("startedAt");
    QTest::addColumn<qint64>("nowMs");    // after 12:00:00
    QTest::addColumn<bool>("inThisCall"); // this device is in the call with session "s-here"
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qint64>("untilMs");

    const QJsonObject me = callkit::user("u-ada");
    const QString started = QStringLiteral("2026-01-01T12:00:00Z");
    const QString ringUntil = QStringLiteral("2026-01-01T12:00:20.250Z");
    auto invited = [&](const QString& until) { return makeCallParticipant(me, "invited", {}, {}, until); };
    // The end of the ring is exclusive: with ring_until at 20,250 ms the call still rings at
    // 20,249 and is merely ongoing at 20,250.
    QTest::newRow("rings before ring_until") << invited(ringUntil) << "active" << started << qint64(20'249)
                                             << false << "ringing" << qint64(20'250);
    QTest::newRow("ongoing at ring_until")
        << invited(ringUntil) << "active" << started << qint64(20'250) << false << "ongoing" << qint64(0);
    // "soon" does not parse as a time, so the limit is taken from the start: 12:00:00 plus 60 s,
    // still ringing at 59,999 ms.
    QTest::newRow("unreadable ring_until: start + 60 s")
        << invited("soon") << "active" << started << qint64(59'999) << false << "ringing" << qint64(60'000);
    QTest::newRow("start + 60 s reached")
        << invited({}) << "active" << started << qint64(60'000) << false << "ongoing" << qint64(0);
    // With neither time readable there is no limit to ring until, so an active call counts as
    // ongoing and not as ringing forever.
    QTest::newRow("nothing readable") << invited("soon") << "active"
                                      << "yesterday" << qint64(0) << false << "ongoing" << qint64(0);
    // The ended status wins over an invitation that would otherwise ring for another 20 s.
    QTest::newRow("ended") << invited(ringUntil) << "ended" << started << qint64(0) << false << "none"
                           << qint64(0);
    QTest::newRow("not a participant") << makeCallParticipant(callkit::user("u-bob"), "invited") << "active"
                                       << started << qint64(0) << false << "none" << qint64(0);
    QTest::newRow("left") << makeCallParticipant(me, "left") << "active" << started << qint64(0) << false
                          << "none" << qint64(0);
    // The session id alone does not make it "here": this device holds no call in this row, so the
    // join belongs to another one.
    QTest::newRow("joined, no call here")
        << makeCallParticipant(me, "joined", "s-here", "macos") << "active" << started << qint64(0) << false
        << "joinedElsewhere:macos" << qint64(0);
    QTest::newRow("joined here") << makeCallParticipant(me, "joined", "s-here") << "active" << started
                                 << qint64(0) << true << "joinedHere" << qint64(0);
    // A record without a session id is taken as this device's own join as long as this device is
    // in that call.
    QTest::newRow("joined without session, here") << makeCallParticipant(me, "joined") << "active" << started
                                                  << qint64(0) << true << "joinedHere" << qint64(0);
    // Being in the call here is not enough when the record names a different session: the join is
    // then shown as the other device's.
    QTest::newRow("joined, other session")
        << makeCallParticipant(me, "joined", "s-other", "linux") << "active" << started << qint64(0) << true
        << "joinedElsewhere:linux" << qint64(0);
}

void CallRulesTest::ringStates() {
    QFETCH(QJsonObject, participant);
    QFETCH(QString, status);
    QFETCH(QString, startedAt);
    QFETCH(qint64, nowMs);
    QFETCH(bool, inThisCall);
    QFETCH(QString, expected);
    QFETCH(qint64, untilMs);

    callkit::World w;
    CallManager& m = *w.manager;
    if (inThisCall) {
        // Joining gives the manager a session id that is known only at run time, so the table
        // writes "s-here" in its place.
        testkit::run(m.answerNow(callWith(makeCallParticipant(callkit::user("u-ada"), "joined"))));
        QCOMPARE(m.sessionID().has_value(), true);
        // The session id this device holds.
        participant.insert("session_id",
                           participant.contains("session_id") && participant.value("session_id") == "s-here"
                               ? QJsonValue(*m.sessionID())
                               : participant.value("session_id"));
    }
    w.clock.advance(nowMs);
    const CallRingState state = m.ringState(callWith(participant, status, startedAt));
    QString name = state.name();
    if (state.kind == CallRingState::Kind::joinedElsewhere) {
        name += u':' + state.deviceKind.value_or("-");
    }
    QCOMPARE(name, expected);
    // Only a ringing state is checked for its end, for example 12:00:20.250 for the first row.
    if (state.isRinging()) {
        QCOMPARE(state.until, start.addMSecs(untilMs));
    }
}

void CallRulesTest::classifications() {
    const QJsonObject me = callkit::user("u-ada");
    const QString until = QStringLiteral("2026-01-01T12:00:10Z");
    const struct {
        QJsonObject participant;
        const char* status;
        qint64 nowMs;
        // Empty means the invitation is still open and has not ended in any way.
        std::optional<CallRingEnd> end;
    } cases[] = {
        {makeCallParticipant(me, "joined"), "ended", 0, CallRingEnd::remoteEnded},
        {makeCallParticipant(callkit::user("u-bob"), "joined"), "active", 0, CallRingEnd::failed},
        {makeCallParticipant(me, "invited", {}, {}, until), "active", 9'999, std::nullopt},
        {makeCallParticipant(me, "invited", {}, {}, until), "active", 10'000, CallRingEnd::unanswered},
        {makeCallParticipant(me, "joined"), "active", 0, CallRingEnd::answeredElsewhere},
        {makeCallParticipant(me, "left"), "active", 0, CallRingEnd::answeredElsewhere},
        {makeCallParticipant(me, "declined"), "active", 0, CallRingEnd::declinedElsewhere},
        {makeCallParticipant(me, "missed"), "active", 0, CallRingEnd::remoteEnded},
    };
    // The cases cover the order of the checks: an ended call is remoteEnded even for someone who
    // joined, and a call that does not list u-ada is failed. An invitation until 12:00:10 is open
    // at 9,999 ms and unanswered at 10,000.
    for (const auto& c : cases) {
        QCOMPARE(ringClassification(callWith(c.participant, c.status), "u-ada", start.addMSecs(c.nowMs)),
                 c.end);
    }
    // With no readable ring_until or start there is nothing left to wait for, so the invitation
    // counts as unanswered at once.
    QCOMPARE(
        ringClassification(callWith(makeCallParticipant(me, "invited"), "active", "never"), "u-ada", start),
        CallRingEnd::unanswered);
    // Equality covers what a state carries as well as its kind: two unknown devices are equal, an
    // unknown one differs from "macos", and ends 1 ms apart differ.
    QVERIFY(CallRingState::joinedElsewhere(std::nullopt) == CallRingState::joinedElsewhere(std::nullopt));
    QVERIFY(!(CallRingState::joinedElsewhere(std::nullopt) == CallRingState::joinedElsewhere("macos")));
    QVERIFY(!(CallRingState::ringing(start) == CallRingState::ringing(start.addMSecs(1))));
}

// Device kinds match exactly, case included, so "Web" falls to the general phrase just as an empty
// or missing kind does. A title drops its "in" part for an empty name as well as for none.
void CallRulesTest::phrasesAndTitles() {
    const struct {
        std::optional<QString> kind;
        const char* phrase;
    } phrases[] = {{QStringLiteral("web"), "the browser"},
                   {QStringLiteral("ios"), "your iPhone or iPad"},
                   {QStringLiteral("macos"), "your Mac"},
                   {QStringLiteral("android"), "your Android phone"},
                   {QStringLiteral("linux"), "your Linux computer"},
                   {QStringLiteral("Web"), "another device"},
                   {QStringLiteral(""), "another device"},
                   {std::nullopt, "another device"}};
    for (const auto& p : phrases) {
        QCOMPARE(deviceKindPhrase(p.kind), p.phrase);
    }
    QCOMPARE(meetingInProgressTitle(QStringLiteral("design")), "Meeting in progress in design");
    QCOMPARE(meetingInProgressTitle(QString()), "Meeting in progress");
    QCOMPARE(meetingInProgressTitle(std::nullopt), "Meeting in progress");
}

void CallRulesTest::stageLayouts() {
    using namespace CallGrid;
    // Nothing to place, or nowhere to place it.
    Placement none = placement(0, false, 0, true, QSizeF(800, 600));
    QVERIFY(none.tiles.isEmpty() && !none.surface && !none.more && none.hidden == 0);
    // A stage without width still returns one entry per tile, each of them empty, so callers can
    // index the list by tile.
    Placement flat = placement(2, false, 0, true, QSizeF(0, 600));
    QCOMPARE(flat.tiles.size(), 2);
    QVERIFY(!flat.tiles[0] && !flat.tiles[1] && !flat.surface);

    // One tile: the largest centred 4:3 frame.
    QVERIFY(near(rect(placement(1, false, 0, true, QSizeF(1000, 600)).tiles[0]), QRectF(100, 0, 800, 600)));
    // Three tiles in 800 × 600: two columns, two rows.
    Placement three = placement(3, false, 0, true, QSizeF(800, 600));
    // Two rows with a 14 px gap leave (600 - 14) / 2 = 293 px of height, and 4:3 makes that
    // 390.667 wide. Both columns and their gap take 795.333 of the 800, so the grid is centred at
    // 2.333.
    QVERIFY(near(rect(three.tiles[0]), QRectF(2.333, 0, 390.667, 293)));
    QVERIFY(near(rect(three.tiles[1]), QRectF(407, 0, 390.667, 293)));
    QVERIFY(near(rect(three.tiles[2]), QRectF(2.333, 307, 390.667, 293)));
    // Seven tiles: four columns; the short last row starts at the left.
    Placement seven = placement(7, false, 0, true, QSizeF(1200, 600));
    QCOMPARE(rect(seven.tiles[4]).x(), rect(seven.tiles[0]).x());
    QVERIFY(rect(seven.tiles[4]).y() > rect(seven.tiles[3]).y());
    // Compact grid: one column for two tiles.
    Placement compactTwo = placement(2, true, 0, true, QSizeF(400, 600));
    QCOMPARE(rect(compactTwo.tiles[0]).x(), rect(compactTwo.tiles[1]).x());

    // A share with two tiles in 1000 × 600.
    Placement shared = placement(2, false, -1, false, QSizeF(1000, 600));
    // The tiles stand in a column 232 wide at the right edge, each 174 high for 4:3, with the
    // second at 174 + 14 = 188. The shared surface gets the rest less one gap: 1000 - 232 - 14 =
    // 754.
    QVERIFY(near(rect(shared.tiles[0]), QRectF(768, 0, 232, 174)));
    QVERIFY(near(rect(shared.tiles[1]), QRectF(768, 188, 232, 174)));
    QVERIFY(near(rect(shared.surface), QRectF(0, 0, 754, 600)));
    QVERIFY(!shared.more);
    // Six tiles with the presenter at index 2.
    QCOMPARE(tileOrder(6, 2), (QList<int>{2, 0, 1, 3, 4, 5}));
    QCOMPARE(tileOrder(3, -1), (QList<int>{0, 1, 2}));
    QCOMPARE(tileOrder(3, 3), (QList<int>{0, 1, 2}));
    Placement six = placement(6, false, 2, false, QSizeF(1000, 600));
    // Indexed by tile, not by position: tile 2 presents and so sits at the top, followed by 0, 1
    // and 3. The "more" box takes the lowest 44 px and a gap, leaving 542, and four tiles with
    // three gaps fit at (542 - 42) / 4 = 125 high.
    const double ys[] = {139, 278, 0, 417};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(near(rect(six.tiles[i]), QRectF(1000 - 232 + (232 - 166.667) / 2, ys[i], 166.667, 125)));
    }
    // Tiles that do not fit keep their empty entries in the list and are counted in hidden.
    QVERIFY(!six.tiles[4] && !six.tiles[5]);
    QCOMPARE(six.hidden, 2);
    QVERIFY(near(rect(six.more), QRectF(768, 556, 232, 44)));
    // The strip under the surface.
    Placement strip = placement(6, true, 0, false, QSizeF(400, 300));
    // The strip is 56 high with 8 px between tiles, so tile 1 starts at 74.667 + 8 = 82.667. After
    // four tiles the "more" box starts at 330.667 and takes the remaining 69.333.
    QVERIFY(near(rect(strip.tiles[1]), QRectF(82.667, 244, 74.667, 56)));
    QVERIFY(near(rect(strip.surface), QRectF(0, 0, 400, 232)));
    QVERIFY(near(rect(strip.more), QRectF(330.667, 244, 69.333, 56)));

    // No formats give no index, while a single format is taken whatever its size.
    QCOMPARE(nearestFormatIndex({}), std::nullopt);
    QCOMPARE(nearestFormatIndex({QSizeF(320, 240)}), 0);
    QCOMPARE(nearestFormatIndex({QSizeF(640, 480), QSizeF(1280, 720), QSizeF(1920, 1080)}), 1);
    QCOMPARE(nearestFormatIndex({QSizeF(1920, 1080), QSizeF(640, 360)}), 0);
}

void CallRulesTest::announcementsAndDurations() {
    using namespace CallGrid;
    const QMap<QString, QString> before{{"u-b", "Bea"}, {"u-c", "Cy"}};
    const QMap<QString, QString> after{{"u-a", "Al"}, {"u-c", "Cy"}, {"u-d", "Dee"}};
    // The order is fixed: joins, leaves, the end of the old share, then the new one. Bea has
    // already left, so her name comes from the earlier map; u-x is in neither map and becomes
    // "Someone". Cy is in both and is not mentioned.
    QCOMPARE(
        participantAnnouncements(before, after, QStringLiteral("u-b"), QStringLiteral("u-x")),
        (QStringList{"Al joined", "Dee joined", "Bea left", "Bea stopped sharing", "Someone is sharing"}));
    QCOMPARE(participantAnnouncements(before, before, QStringLiteral("u-c"), QStringLiteral("u-c")),
             QStringList());
    // Dee is missing from the empty earlier map, so her name is found in the later one.
    QCOMPARE(participantAnnouncements({}, after, QStringLiteral("u-d"), std::nullopt),
             QStringList({"Al joined", "Cy joined", "Dee joined", "Dee stopped sharing"}));

    // The 900 ms check that seconds are cut off, not rounded: 75 min 3.9 s reads "75:03". Minutes
    // run past 60 without turning into hours.
    const QDateTime now(QDate(2026, 1, 1), QTime(13, 15, 3, 900), Qt::UTC);
    QCOMPARE(durationText(QStringLiteral("2026-01-01T12:00:00Z"), now), "75:03");
    QCOMPARE(durationText(QStringLiteral("2026-01-01T12:00:00.500Z"), now), "75:03");
    // A start that lies ahead of now, as when two clocks disagree, shows zero and not a negative
    // time.
    QCOMPARE(durationText(QStringLiteral("2026-01-01T14:00:00Z"), now), "0:00");
    QCOMPARE(durationText(QStringLiteral("2026-01-01"), now), std::nullopt);
    QCOMPARE(durationText(std::nullopt, now), std::nullopt);
}

void CallRulesTest::ringtoneSound() {
    const QByteArray wav = CallRingtone::makeWav();
    QVERIFY(wav.startsWith("RIFF"));
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    // Both sizes must agree with the real length: the RIFF size leaves out its own first 8 bytes,
    // and the data size leaves out the whole 44-byte header.
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
    QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), quint16(1)); // PCM
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));
    // Not silent, and ends in silence so the loop has its pause.
    qint16 loudest = 0;
    // Samples are 16-bit little-endian and start after the header; the i + 1 bound keeps the
    // two-byte read inside the array.
    for (int i = 44; i + 1 < wav.size(); i += 2) {
        loudest = std::max<qint16>(loudest, qAbs(qFromLittleEndian<qint16>(wav.constData() + i)));
    }
    QVERIFY(loudest > 5000);
    QCOMPARE(qFromLittleEndian<qint16>(wav.constData() + wav.size() - 2), qint16(0));
}

QTEST_GUILESS_MAIN(CallRulesTest)
#include "tst_callrules.moc"
