// The add-people sheet against the test Space: the directory without members and disabled
// accounts after the debounce, the other-server row, exact add bodies, and failures.
#include "DetailsFixture.h"

#include "rooms/AddPeopleModel.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace pallix;
using namespace detailstest;

namespace {

// Keeps the model's own order, so a comparison with the result checks the order of the candidates
// as well as who is among them.
QStringList labels(const AddPeopleModel& model) {
    QStringList out;
    for (const User& user : model.candidates()) {
        out << user.displayLabel();
    }
    return out;
}

} // namespace

// Two kinds of time run here. The debounce follows f.clock and moves only when a test advances it,
// while requests are real loopback calls, so the tests wait on isLoading() or addingIDText() for
// those.
class AddPeopleTest : public QObject {
    Q_OBJECT

private slots:
    // A query names someone on another server only with exactly one "@", text on both sides of it,
    // and a server part that differs from the Space's own id. That comparison is case-sensitive,
    // which is why "TestSpace" counts as foreign to "testspace".
    void remoteRowRule_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("remote");
        QTest::newRow("other server") << "zoe@far.example"
                                      << "zoe@far.example";
        QTest::newRow("own server") << "zoe@testspace"
                                    << "";
        QTest::newRow("no at") << "zoe"
                               << "";
        QTest::newRow("two ats") << "zoe@far@example"
                                 << "";
        QTest::newRow("leading at") << "@far.example"
                                    << "";
        QTest::newRow("trailing at") << "zoe@"
                                     << "";
        QTest::newRow("server case counts") << "zoe@TestSpace"
                                            << "zoe@TestSpace";
    }

    void remoteRowRule() {
        QFETCH(QString, query);
        QFETCH(QString, remote);
        // Rows with an empty second column expect no id: value_or turns a missing result into an
        // empty string so that one comparison serves both outcomes.
        QCOMPARE(remoteQualifiedID(query, QStringLiteral("testspace")).value_or(QString()), remote);
    }

    // Four users are seeded; ada drops out as a member and u-gone as disabled, which leaves Bob
    // and Cy.
    void directoryAfterTheDebounceWithoutMembersOrDisabled() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        QJsonObject gone = person("u-gone", "Gone");
        gone.insert("status", "disabled");
        f.space.state().insert(
            "users", QJsonArray{person("u-ada", "Ada"), person("u-bob", "Bob"), gone, person("u-cy", "Cy")});
        testspace::setMembers(f.space, "general",
                              QJsonArray{testspace::makeMember("m1", person("u-ada", "Ada"), "owner")});
        // setMembers changes only the Space, so the members are loaded into the store before the
        // sheet opens.
        testkit::run(f.store->loadMembers("general"));
        AddPeopleModel sheet;
        QAbstractItemModelTester tester(&sheet, QAbstractItemModelTester::FailureReportingMode::QtTest);
        sheet.setStore(f.store.get());
        sheet.setRoomID("general");
        sheet.setActive(true);
        QVERIFY(sheet.isLoading());
        sheet.setQuery("b");
        sheet.setQuery("");
        // Stops one millisecond short of the 200 ms debounce. The real wait that follows gives a
        // request sent too early the time to reach the Space and be counted.
        f.clock.advance(199);
        QTest::qWait(20);
        QVERIFY(f.api("GET", "/users").isEmpty());
        f.clock.advance(1);
        QVERIFY(testkit::waitUntil([&] { return !sheet.isLoading(); }));
        QCOMPARE(f.api("GET", "/users").size(), 1); // the intermediate "b" was never asked for
        // An empty search sends no query string at all, rather than an empty "q".
        QCOMPARE(f.api("GET", "/users").first().query.toString(), QString());
        QCOMPARE(labels(sheet), QStringList({"Bob", "Cy"}));

        sheet.setQuery("  cy ");
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/users").size() == 2 && !sheet.isLoading(); }));
        QCOMPARE(f.api("GET", "/users").last().query.queryItemValue("q"), QStringLiteral("cy"));
        QCOMPARE(labels(sheet), QStringList({"Cy"}));
        sheet.setQuery("cy"); // white space alone starts nothing
        // The trimmed text is still "cy", the search already answered, so even 500 ms on the clock
        // must leave the count at two.
        f.clock.advance(500);
        QTest::qWait(20);
        QCOMPARE(f.api("GET", "/users").size(), 2);

        sheet.setQuery("nobody");
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/users").size() == 3 && !sheet.isLoading(); }));
        QCOMPARE(sheet.emptyText(), QStringLiteral("Nobody matched that."));
    }

    void aCancelledSearchLeavesNoSearchingRowDuringTheWait() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        f.space.state().insert("users", QJsonArray{person("u-bob", "Bob")});
        AddPeopleModel sheet;
        sheet.setStore(f.store.get());
        sheet.setRoomID("general");
        sheet.setActive(true);
        // Lets the opening search finish, so the counts below start from one request.
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return !sheet.isLoading(); }));

        // A slow answer is on its way when the query changes again: that search is dropped.
        f.space.scriptApi("GET", "/users",
                          testspace::Reply::json(QJsonObject{{"users", QJsonArray{}}}).after(3000));
        // The scripted reply is used up by this search; the later one for "bo" gets the Space's
        // own answer, which holds Bob.
        sheet.setQuery("b");
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/users").size() == 2; }));
        QVERIFY(sheet.isLoading());
        sheet.setQuery("bo");
        // The limit of 1000 ms is well under the reply's 3000 ms, so loading can end in time only
        // if the search for "b" is dropped. The clock has not moved since the change to "bo", so
        // no third request may exist yet.
        QVERIFY(testkit::waitUntil([&] { return !sheet.isLoading(); }, 1000));
        QCOMPARE(f.api("GET", "/users").size(), 2);

        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/users").size() == 3 && !sheet.isLoading(); }));
        QCOMPARE(labels(sheet), QStringList{"Bob"});
    }

    // One sheet goes through a local add, a remote add and three failures in turn, so each step
    // starts from the state the one before it left.
    void addsSendExactBodiesAndReloadMembers() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        f.space.state().insert("users", QJsonArray{person("u-bob", "Bob")});
        AddPeopleModel sheet;
        sheet.setStore(f.store.get());
        sheet.setRoomID("general");
        sheet.setActive(true);
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return !sheet.isLoading(); }));
        sheet.add("u-bob");
        QCOMPARE(sheet.addingIDText(), QStringLiteral("u-bob"));
        QVERIFY(testkit::waitUntil([&] { return sheet.addingIDText().isEmpty(); }));
        // Users of this Space are sent by id under "member_ids"; someone on another server goes by
        // full address under "qualified_ids" below.
        QCOMPARE(f.api("POST", "/rooms/general/members").first().jsonBody(),
                 QJsonObject({{"member_ids", QJsonArray{"u-bob"}}}));
        QCOMPARE(f.store->membersByRoomID().value("general").size(), 1);
        // Bob was the only candidate and is now a member, so the list is empty for a different
        // reason than a search without matches, and the text says so.
        QCOMPARE(sheet.count(), 0);
        QCOMPARE(sheet.emptyText(), QStringLiteral("Everyone shown is already a member."));

        sheet.setQuery("  zoe@far.example ");
        QCOMPARE(sheet.remoteIDText(), QStringLiteral("zoe@far.example"));
        sheet.addRemote();
        QVERIFY(testkit::waitUntil([&] { return sheet.addingIDText().isEmpty(); }));
        QCOMPARE(f.api("POST", "/rooms/general/members").last().jsonBody(),
                 QJsonObject({{"qualified_ids", QJsonArray{"zoe@far.example"}}}));
        QCOMPARE(sheet.query(), QString());

        sheet.setQuery("ghost@nowhere.example");
        sheet.addRemote();
        QVERIFY(testkit::waitUntil([&] { return sheet.addingIDText().isEmpty(); }));
        QCOMPARE(sheet.errorText(), QStringLiteral("No server answered for ghost@nowhere.example."));
        // A failed add keeps the query so that it can be tried again, whereas the successful one
        // above cleared it.
        QCOMPARE(sheet.query(), QStringLiteral("ghost@nowhere.example"));

        // Scripted replies are used in the order they are queued: the first addRemote() meets the
        // 500 and the second the unreadable 200. A status failure is shown with its code, while a
        // body that cannot be parsed gives the sentence naming the address.
        f.space.scriptApi("POST", "/rooms/general/members", testspace::Reply::raw(500, "", "text/plain"));
        f.space.scriptApi("POST", "/rooms/general/members",
                          testspace::Reply::raw(200, "not json", "application/json"));
        sheet.setQuery("ghost@other.example");
        sheet.addRemote();
        QVERIFY(testkit::waitUntil([&] { return sheet.addingIDText().isEmpty(); }));
        QCOMPARE(sheet.errorText(), QStringLiteral("The Space returned 500."));
        sheet.addRemote();
        QVERIFY(testkit::waitUntil([&] { return sheet.addingIDText().isEmpty(); }));
        QCOMPARE(sheet.errorText(), QStringLiteral("ghost@other.example could not be added."));
    }
};

QTEST_MAIN(AddPeopleTest)
#include "tst_addpeople.moc"
