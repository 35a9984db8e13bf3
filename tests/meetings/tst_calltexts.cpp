// The texts of the meeting views, as tables: ring card lines and countdown, pre-join subtitle,
// conflict and seats, room call bar, pill and call-log card.
#include "ClientRoutes.h"
#include "TestKit.h"

#include "meetings/CallViewTexts.h"
#include "model/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using namespace pallix;
using namespace pallix::callviews;

namespace {

// Compares the text functions of the meeting views with fixed wording, mostly through tables of
// input and expected line. The helpers build users, participants and whole calls as JSON, and
// call() sends them through the client's own parser, so the functions see records as they would be
// read from a server. Times are measured against this constant instead of the system clock, which
// keeps ages and durations the same on every run. Functions that may have nothing to say return an
// optional, checked either as empty or through value_or().
const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0), Qt::UTC);

// Without a username the id is used. An empty display name is still written to the record, which
// lets tests reach the fallback to the username.
QJsonObject user(const QString& id, const QString& display, const QString& username = {}) {
    QJsonObject record = testspace::userRecord(id, username.isEmpty() ? id : username);
    record.insert("display_name", display);
    return record;
}
QJsonObject part(const QJsonObject& u, const QString& status) {
    return QJsonObject{{"user", u}, {"status", status}};
}

// The defaults describe a video call in r1 that started five minutes before now, so tests spell
// out only what matters to them.
Call call(const QJsonArray& participants, const QString& media = "video", const QJsonObject& initiator = {},
          const QString& startedAt = "2026-03-02T09:55:00.000Z", const QString& sharer = {}) {
    QJsonObject object{{"id", "c1"},
                       {"room_id", "r1"},
                       {"media", media},
                       {"status", "active"},
                       {"participants", participants},
                       {"started_at", startedAt}};
    // An empty initiator or sharer leaves the key out altogether, so the parser meets a missing
    // field and not an empty one.
    if (!initiator.isEmpty()) {
        object.insert("initiator", initiator);
    }
    if (!sharer.isEmpty()) {
        object.insert("sharing_user_id", sharer);
    }
    // The object is written out as text and parsed again because the client's Json type is
    // separate from Qt's.
    return fromJson<Call>(Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

// Returns nullopt for an unlisted room but the stored name for a listed one, even if it is empty;
// ringLines() treats the two differently. The map is captured by copy, so the lookup may outlive
// its argument.
RoomNameLookup rooms(const QHash<QString, QString>& names) {
    return [names](QString id) -> std::optional<QString> {
        return names.contains(id) ? std::optional<QString>(names.value(id)) : std::nullopt;
    };
}

} // namespace

class CallTextsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs each function with the _data function of the same name and runs it once per
    // row.
    void names_data();
    void names();
    void ringLines();
    void countdown_data();
    void countdown();
    void preJoin();
    void roomBar_data();
    void roomBar();
    void pill();
    void callLog_data();
    void callLog();
};

void CallTextsTest::names_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("phrase");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("one") << QStringList{"Ana"} << "Ana";
    QTest::newRow("two") << QStringList{"Ana", "Ben"} << "Ana and Ben";
    QTest::newRow("three") << QStringList{"Ana", "Ben", "Cy"} << "Ana, Ben and Cy";
    // A long list shrinks to the first name and a count of the rest, here 5 - 1 = 4.
    QTest::newRow("five") << QStringList{"Ana", "Ben", "Cy", "Dee", "Eve"} << "Ana and 4 more";
}

void CallTextsTest::names() {
    QFETCH(QStringList, names);
    QFETCH(QString, phrase);
    QCOMPARE(participantNames(names), phrase);
}

void CallTextsTest::ringLines() {
    const auto known = rooms({{"r1", "design"}, {"r2", "ops"}});
    const QJsonObject ana = user("u-ana", "Ana");

    // Name: display name, else username, else "Someone".
    QCOMPARE(callviews::ringLines(call({}, "video", ana), {}, std::nullopt, known).name, "Ana");
    // The display name is empty, not missing, and still gives way to the username.
    QCOMPARE(callviews::ringLines(call({}, "video", user("u-x", "", "xavier")), {}, std::nullopt, known).name,
             "xavier");
    QCOMPARE(callviews::ringLines(call({}), {}, std::nullopt, known).name, "Someone");

    // Subtitle by media and room.
    QCOMPARE(callviews::ringLines(call({}, "audio"), {}, std::nullopt, known).subtitle, "Audio call");
    QCOMPARE(callviews::ringLines(call({}), {}, std::nullopt, known).subtitle, "Video meeting in design");
    QCOMPARE(callviews::ringLines(call({}), {}, std::nullopt, rooms({})).subtitle, "Video meeting");
    // A room that is known but has an empty name keeps the words "in " with nothing behind them,
    // unlike the unknown room above.
    QCOMPARE(callviews::ringLines(call({}), {}, std::nullopt, rooms({{"r1", ""}})).subtitle,
             "Video meeting in ");

    // Already in: the caller's own name is dropped.
    struct Row {
        QStringList others;
        std::optional<QString> line;
    };
    // Ana is the caller in all the rows. Taking her out of the first one leaves nobody and
    // therefore no line. In the last row she is absent, and three remaining names already shrink
    // to "Ben and 2 more", although participantNames() would write out three.
    const QList<Row> rows = {
        {{"Ana"}, std::nullopt},
        {{"Ana", "Ben"}, QString("Ben is already in")},
        {{"Ben", "Ana", "Cy"}, QString("Ben and Cy are already in")},
        {{"Ben", "Cy", "Dee"}, QString("Ben and 2 more are already in")},
    };
    for (const Row& row : rows) {
        QCOMPARE(callviews::ringLines(call({}, "video", ana), row.others, std::nullopt, known).alreadyIn,
                 row.line);
    }

    // Busy line, with the active call's room when it is known.
    Call active = call({});
    active.room_id = "r2";
    QCOMPARE(callviews::ringLines(call({}), {}, active, known).busy,
             QString("You\u2019re in a meeting in ops. Answering here hangs up there."));
    // r9 is missing from the lookup, so the sentence drops the room but keeps the warning.
    active.room_id = "r9";
    QCOMPARE(callviews::ringLines(call({}), {}, active, known).busy,
             QString("You\u2019re in a meeting. Answering here hangs up there."));
    QVERIFY(!callviews::ringLines(call({}), {}, std::nullopt, known).busy);
}

// Seconds are rounded up, and a text appears only from 1 to 45. So 300 ms shows 1 s and 12,500 ms
// shows 13 s, while 45,200 ms becomes 46 and shows nothing. An empty text in a row means that no
// countdown is returned.
void CallTextsTest::countdown_data() {
    QTest::addColumn<qint64>("leftMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("45 s") << qint64(45'000) << "Stops ringing in 45 s";
    QTest::newRow("45.2 s rounds to 46") << qint64(45'200) << "";
    QTest::newRow("46 s") << qint64(46'000) << "";
    QTest::newRow("0.3 s") << qint64(300) << "Stops ringing in 1 s";
    QTest::newRow("1 s") << qint64(1'000) << "Stops ringing in 1 s";
    QTest::newRow("12.5 s") << qint64(12'500) << "Stops ringing in 13 s";
    QTest::newRow("at the deadline") << qint64(0) << "";
    QTest::newRow("after it") << qint64(-2'000) << "";
}

void CallTextsTest::countdown() {
    QFETCH(qint64, leftMs);
    QFETCH(QString, text);
    QCOMPARE(ringCountdown(CallRingState::ringing(now.addMSecs(leftMs)), now).value_or(QString()), text);
    // Nothing outside ringing.
    QVERIFY(!ringCountdown(CallRingState::ongoing(), now));
}

void CallTextsTest::preJoin() {
    const auto known = rooms({{"r1", "Design review"}});
    const QJsonObject ana = user("u-ana", "Ana");
    struct Row {
        QString startedAt;
        QString subtitle;
    };
    // Age is counted in whole minutes: 09:59:01 is 59 s ago and reads "just now", as does a start
    // in the future. 08:58:59 is 61 min 1 s ago and stays in minutes instead of turning into
    // hours. A start that cannot be read drops only the time.
    const QList<Row> rows = {
        {"2026-03-02T09:55:00.000Z", "Design review \u00B7 started by Ana 5 min ago"},
        {"2026-03-02T09:55:00Z", "Design review \u00B7 started by Ana 5 min ago"},
        {"2026-03-02T09:59:01Z", "Design review \u00B7 started by Ana just now"},
        {"2026-03-02T10:03:00Z", "Design review \u00B7 started by Ana just now"},
        {"2026-03-02T08:58:59Z", "Design review \u00B7 started by Ana 61 min ago"},
        {"yesterday", "Design review \u00B7 started by Ana"},
    };
    for (const Row& row : rows) {
        QCOMPARE(
            preJoinSubtitle(call({}, "video", ana, row.startedAt), std::nullopt, known, now).value_or(""),
            row.subtitle);
    }
    // A new meeting: only the room; without a known room, no subtitle.
    QCOMPARE(preJoinSubtitle(std::nullopt, QString("r1"), known, now), QString("Design review"));
    QVERIFY(!preJoinSubtitle(std::nullopt, QString("r2"), known, now));
    // With no known room the separator goes as well, and the line begins at "started by".
    QCOMPARE(preJoinSubtitle(call({}, "video", user("u-x", "", "xavier")), std::nullopt, rooms({}), now),
             QString("started by xavier 5 min ago"));

    // Conflict lines: the other device first, then another meeting here.
    QCOMPARE(preJoinConflict(CallRingState::joinedElsewhere(QString("web")), true),
             QString("You're in this meeting on the browser. Joining here moves it here."));
    QCOMPARE(preJoinConflict(CallRingState::joinedElsewhere(std::nullopt), false),
             QString("You're in this meeting on another device. Joining here moves it here."));
    // Strings are compared character by character: this line has the curly apostrophe U+2019,
    // while the two above have a straight one.
    QCOMPARE(preJoinConflict(CallRingState::none(), true),
             QString("You\u2019re already in a meeting. Joining here hangs up there."));
    QVERIFY(!preJoinConflict(std::nullopt, false));

    // Who is in, and the seats, shown unchanged above 8.
    QCOMPARE(preJoinPeople({"Ana"}), QString("Ana is in"));
    QCOMPARE(preJoinPeople({"Ana", "Ben"}), QString("Ana and Ben are in"));
    QCOMPARE(preJoinPeople({"Ana", "B", "C", "D", "E"}), QString("Ana and 4 more are in"));
    QVERIFY(!preJoinPeople({}));
    const Call shared = call({part(user("u-ben", "Ben"), "joined"), part(ana, "joined")}, "video", {},
                             "2026-03-02T09:55:00Z", "u-ben");
    // The seat count takes in the person about to join: two names plus one make 3. The sharer's
    // name is found by matching the sharing id with a participant.
    QCOMPARE(preJoinSeats(shared, {"Ana", "Ben"}), QString("Ben is sharing a screen \u00B7 3 of 8 seats"));
    // Eight people plus the newcomer make 9, and the number is not capped at the number of seats.
    QCOMPARE(preJoinSeats(call({}), {"A", "B", "C", "D", "E", "F", "G", "H"}), QString("9 of 8 seats"));
    // The sharing id matches no participant, so the sharing part is left out and just the seats
    // remain.
    QCOMPARE(preJoinSeats(call({}, "video", {}, "x", "u-nobody"), {"Ana"}), QString("2 of 8 seats"));
}

// The clock shows minutes and seconds with no hours: 09:56:53 is 187 s before now, or 3:07, and
// 08:59:55 is 3,605 s, or 60:05. A start in the future is held at 0:00, and an unreadable one
// gives "now".
void CallTextsTest::roomBar_data() {
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("startedAt");
    QTest::addColumn<QString>("title");
    QTest::newRow("video 3:07") << "video"
                                << "2026-03-02T09:56:53.000Z"
                                << "Video meeting \u00B7 3:07";
    QTest::newRow("audio") << "audio"
                           << "2026-03-02T09:56:53.000Z"
                           << "Audio call \u00B7 3:07";
    QTest::newRow("exactly now") << "video"
                                 << "2026-03-02T10:00:00.000Z"
                                 << "Video meeting \u00B7 0:00";
    QTest::newRow("an hour and 5 s") << "video"
                                     << "2026-03-02T08:59:55.000Z"
                                     << "Video meeting \u00B7 60:05";
    QTest::newRow("in the future") << "video"
                                   << "2026-03-02T10:05:00.000Z"
                                   << "Video meeting \u00B7 0:00";
    QTest::newRow("whole seconds") << "video"
                                   << "2026-03-02T09:59:00Z"
                                   << "Video meeting \u00B7 1:00";
    QTest::newRow("unreadable") << "video"
                                << "soon"
                                << "Video meeting \u00B7 now";
}

void CallTextsTest::roomBar() {
    QFETCH(QString, media);
    QFETCH(QString, startedAt);
    QFETCH(QString, title);
    QCOMPARE(roomBarTitle(call({}, media, {}, startedAt), now), title);

    // The detail lines do not vary with the table, so one row is enough to check them.
    if (QByteArray(QTest::currentDataTag()) != "video 3:07") {
        return;
    }
    // Detail lines, once.
    const QJsonObject ana = user("u-ana", "Ana"), ben = user("u-ben", "", "ben"), cy = user("u-cy", "Cy"),
                      dee = user("u-dee", "Dee");
    // Has joined but carries no user, so it can be counted but not named.
    const QJsonObject anonymous{{"status", "joined"}};
    // Ana, ben and the nameless participant make 3; Cy has left and does not count.
    QCOMPARE(roomBarDetail(call({part(ana, "joined"), part(ben, "joined"), anonymous, part(cy, "left")},
                                "video", {}, startedAt, "u-ana")),
             QString("Ana is sharing \u00B7 3 in the call"));
    // A sharer who is not among the participants is ignored, and the line falls back to the names.
    QCOMPARE(roomBarDetail(call({part(ana, "joined"), part(ben, "joined")}, "video", {}, startedAt, "u-zed")),
             QString("Ana, ben"));
    // Three names are written out and four shrink to the first plus a count; the nameless
    // participant does not push the list over that limit.
    QCOMPARE(roomBarDetail(call({part(ana, "joined"), part(ben, "joined"), anonymous, part(cy, "joined")})),
             QString("Ana, ben, Cy"));
    QCOMPARE(roomBarDetail(
                 call({part(ana, "joined"), part(ben, "joined"), part(cy, "joined"), part(dee, "joined")})),
             QString("Ana and 3 more"));
    // An invitation does not count as being in the call. With nobody joined, the line names the
    // initiator, or "Someone", and still reports 1.
    QCOMPARE(roomBarDetail(call({part(ana, "invited")})), QString("Someone started it \u00B7 1 in the call"));
    QCOMPARE(roomBarDetail(call({}, "video", ben)), QString("ben started it \u00B7 1 in the call"));
}

void CallTextsTest::pill() {
    const auto known = rooms({{"r1", "design"}});
    QCOMPARE(pillStatus(call({}, "video", {}, "2026-03-02T09:58:37.000Z"), known, now),
             QString("design \u00B7 1:23"));
    // Two hours read 120:00, as minutes keep counting past 60 here too.
    QCOMPARE(pillStatus(call({}, "video", {}, "2026-03-02T08:00:00Z"), known, now),
             QString("design \u00B7 120:00"));
    // An unreadable start removes the time, and without a known room either the general text takes
    // over.
    QCOMPARE(pillStatus(call({}, "video", {}, "later"), known, now), QString("design"));
    QCOMPARE(pillStatus(call({}, "video", {}, "later"), rooms({}), now), QString("In a call"));
    QCOMPARE(pillStatus(std::nullopt, known, now), QString("In a call"));

    const QJsonObject me = user("u-me", "Me Myself");
    QCOMPARE(pillSharing(call({part(me, "joined")}, "video", {}, "x", "u-me")),
             QString("Me Myself is sharing"));
    // A sharing id that belongs to no participant has no name to show, so there is no line at all.
    QVERIFY(!pillSharing(call({part(me, "joined")}, "video", {}, "x", "u-other")));
    QVERIFY(!pillSharing(call({part(me, "joined")})));
}

void CallTextsTest::callLog_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("unanswered");
    // The character lies outside the 16-bit range and takes two QChar units, so code that strips
    // it has to remove both.
    const QString receiver = QString::fromUcs4(U"\U0001F4DE");
    QTest::newRow("answered") << receiver + " Video meeting \u00B7 24 min"
                              << "Video meeting \u00B7 24 min" << false;
    QTest::newRow("tabs and spaces") << receiver + "\t Meeting ended \t "
                                     << "Meeting ended" << false;
    QTest::newRow("no answer") << receiver + " Missed call \u2014 no answer"
                               << "Missed call \u2014 no answer" << true;
    // The search for "no answer" is case-sensitive, so this capitalised wording does not count as
    // unanswered.
    QTest::newRow("capital No") << receiver + " No answer"
                                << "No answer" << false;
    QTest::newRow("cancelled") << receiver + " Call cancelled"
                               << "Call cancelled" << true;
    // Trimming belongs to removing the leading symbol: without it the text comes back with its
    // spaces, though it is still recognised as cancelled.
    QTest::newRow("without the receiver") << "  Meeting cancelled "
                                          << "  Meeting cancelled " << true;
    // The symbol is removed only at the start of the text, so here it stays.
    QTest::newRow("receiver later") << "Call " + receiver << "Call " + receiver << false;
}

void CallTextsTest::callLog() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(bool, unanswered);
    QCOMPARE(callLogText(text), shown);
    // Receives the raw text and not the cleaned one, so it has to cope with the leading symbol
    // itself.
    QCOMPARE(callLogUnanswered(text), unanswered);
}

QTEST_GUILESS_MAIN(CallTextsTest)
#include "tst_calltexts.moc"
