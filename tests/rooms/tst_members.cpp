// The members panel and the profile card against the test Space: groups and sorting, counts with
// presence from the realtime socket, removal and leaving with the Space's refusals, and the card's
// status, badges and local time.
#include "DetailsFixture.h"

#include "rooms/MembersPanelModel.h"
#include "rooms/UserCardModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using namespace detailstest;

namespace {

// Each record gets the same join time, so the join time cannot decide the order of two rows in
// these tests.
QJsonObject memberOf(const QString& id, const QJsonObject& user, const QString& role) {
    QJsonObject member = testspace::makeMember(id, user, role);
    member.insert("joined_at", "2026-01-01T09:00:00Z");
    return member;
}

// Flattens the list to one string per row, so a single comparison checks both order and grouping.
// The first row of a group carries the group title in capitals: two guests bob and Bob come out as
// "GUESTS:bob" and "Bob".
QStringList labels(const RoomMembersPanelModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        QString text = model.data(index, RoomMembersPanelModel::DisplayLabelRole).toString();
        if (model.data(index, RoomMembersPanelModel::FirstInGroupRole).toBool()) {
            text = model.data(index, RoomMembersPanelModel::GroupTitleRole).toString().toUpper() + ":" + text;
        }
        out << text;
    }
    return out;
}

// Finds a row by membership id, such as "m2", not by user id, so tests need not know the sort
// order. Returns -1 when the id is not listed, and index(-1) is then an invalid index.
int rowOf(const RoomMembersPanelModel& model, const QString& memberID) {
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.data(model.index(row), RoomMembersPanelModel::MemberIDRole).toString() == memberID) {
            return row;
        }
    }
    return -1;
}

// The tester holds a pointer to the model, so the model has to be declared first: members are
// built in this order and destroyed in reverse. The tester watches the model through the whole
// test and reports a broken row signal or index as a test failure.
struct Panel {
    RoomMembersPanelModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    // Binds the store and the room but does not activate the model, so a test can look at the
    // state before the first load.
    explicit Panel(Fixture& f, const QString& roomID) {
        model.setStore(f.store.get());
        model.setRoomID(roomID);
    }
    // Shows the panel, or asks again when it shows already.
    void load() {
        if (model.active()) {
            model.reload();
        } else {
            model.setActive(true);
        }
        // A failed request ends the loading state as well, so load() also serves the tests that
        // script an error. It says nothing about the outcome, which the caller checks.
        QVERIFY(testkit::waitUntil([this] { return !model.isLoading(); }));
    }
};

} // namespace

class MembersTest : public QObject {
    Q_OBJECT

private slots:
    void groupsSortAndHeaders() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        // The records are given unsorted, and "visitor" is a role without a group of its own: Amy
        // has to land under OTHERS, behind the guests, although her name would sort before theirs.
        testspace::setMembers(f.space, "general",
                              QJsonArray{memberOf("m1", person("u-zed", "zed"), "guest"),
                                         memberOf("m2", person("u-amy", "Amy"), "visitor"),
                                         memberOf("m3", person("u-ada", "Ada Lovelace"), "owner"),
                                         memberOf("m4", person("u-bob", "bob"), "guest"),
                                         memberOf("m5", person("u-bob2", "Bob"), "guest"),
                                         memberOf("m6", person("u-blank", "   "), "guest")});
        Panel panel(f, "general");
        // Before activation the panel already reports "loading" rather than "empty", so an
        // unloaded list is not taken for a room without members.
        QCOMPARE(panel.model.emptyState(), QStringLiteral("loading"));
        panel.load();
        // Equal keys in another case keep the Space's order; a blank name sorts by the user name.
        QCOMPARE(labels(panel.model),
                 QStringList({"OWNERS:Ada Lovelace", "GUESTS:bob", "Bob", "u-blank", "zed", "OTHERS:Amy"}));
        // Row 1 is bob, the first guest. The count covers that row's group, not the list: bob,
        // Bob, u-blank and zed make 4 of the 6 members.
        QCOMPARE(panel.model.data(panel.model.index(1), RoomMembersPanelModel::GroupCountRole).toInt(), 4);
        QCOMPARE(panel.model.memberCountText(), QStringLiteral("6 members"));
        QCOMPARE(panel.model.emptyState(), QString());
        // Binding the store, setting the room and activating must together cost a single request.
        QCOMPARE(f.api("GET", "/rooms/general/members").size(), 1);
    }

    // The count has two sources: the room's own member_count until a member list has been loaded,
    // and the length of that list afterwards.
    void countsBeforeAndWithoutMembers() {
        QCOMPARE(memberCountText(1), QStringLiteral("1 member"));
        QCOMPARE(memberCountText(0), QStringLiteral("0 members"));
        Fixture f;
        QJsonObject room = channel("general");
        room.insert("member_count", 7);
        f.seedRoom(room);
        Panel panel(f, "general");
        QCOMPARE(panel.model.memberCountText(), QStringLiteral("7 members"));
        panel.load(); // the Space holds an empty list
        // A loaded list wins even when it is empty, so the text goes from 7 to 0 and does not fall
        // back to the member_count of 7.
        QCOMPARE(panel.model.memberCountText(), QStringLiteral("0 members"));
        QCOMPARE(panel.model.emptyState(), QStringLiteral("empty"));
    }

    // What a failed load does depends on what the panel holds: with no list yet it shows the
    // failure, with a list it keeps the rows and reports no failure.
    void failedFirstLoadAndHeldList() {
        Fixture f;
        f.seedRoom(channel("general"));
        // The scripted error answers one request. The next load reaches the member list set below
        // without any reset of the script.
        f.space.scriptApi("GET", "/rooms/general/members", testspace::Reply::error(500, "boom", "Down."));
        Panel panel(f, "general");
        panel.load();
        QCOMPARE(panel.model.emptyState(), QStringLiteral("failed"));
        QVERIFY(panel.model.loadFailed());

        testspace::setMembers(f.space, "general",
                              QJsonArray{memberOf("m1", person("u-bob", "Bob"), "member")});
        panel.load();
        QCOMPARE(panel.model.count(), 1);
        f.space.scriptApi("GET", "/rooms/general/members", testspace::Reply::error(500, "boom", "Down."));
        panel.load();
        // The error reply must neither empty the held list nor switch the panel to its failed
        // state, so Bob's row stays.
        QVERIFY(!panel.model.loadFailed());
        QCOMPARE(panel.model.count(), 1);
    }

    // "3 members · 1 online": the count alone while the socket is down, then presence events over
    // the realtime socket move the online count.
    void subtitleFollowsPresenceOverTheSocket() {
        Fixture f;
        f.seedRoom(channel("general"));
        testspace::setMembers(f.space, "general",
                              QJsonArray{memberOf("m1", person("u-ada", "Ada"), "member"),
                                         memberOf("m2", person("u-bob", "Bob"), "member"),
                                         memberOf("m3", person("u-cy", "Cy"), "member")});
        Panel panel(f, "general");
        panel.load();
        QCOMPARE(panel.model.subtitle(), QStringLiteral("3 members"));
        // Presence is null while the socket is down, which means unknown and differs from false,
        // the value for offline.
        QVERIFY(panel.model.data(panel.model.index(0), RoomMembersPanelModel::PresenceRole).isNull());

        // The panel was loaded without a socket, and bootstrap() brings the socket up. The wait
        // matters because the online count joins the subtitle only once the connection stands.
        testkit::run(f.store->bootstrap());
        QVERIFY(testkit::waitUntil([&] { return f.store->isSocketConnected(); }));
        // Connected without any presence event counts as nobody online, so the subtitle says 0
        // instead of leaving the part out.
        QCOMPARE(panel.model.subtitle(), QStringLiteral("3 members \u00B7 0 online"));
        // The spy is created after the load and the connection, so what it records comes from the
        // presence event below and not from the earlier changes.
        QSignalSpy changed(&panel.model, &RoomMembersPanelModel::listChanged);
        testspace::pushPresence(f.space, "u-ada", "u-bob", "online");
        QVERIFY(testkit::waitUntil([&] { return panel.model.subtitle() == "3 members \u00B7 1 online"; }));
        QVERIFY(!changed.isEmpty());
        const int bob = rowOf(panel.model, "m2");
        QCOMPARE(panel.model.data(panel.model.index(bob), RoomMembersPanelModel::PresenceRole),
                 QVariant(true));
        // Going offline takes the count back to 0 but keeps the online part, since the socket is
        // still connected.
        testspace::pushPresence(f.space, "u-ada", "u-bob", "offline");
        QVERIFY(testkit::waitUntil([&] { return panel.model.subtitle() == "3 members \u00B7 0 online"; }));
    }

    void rowsShowPillsHandlesAndActions() {
        Fixture f(false);
        f.seedRoom(channel("general", "moderator"));
        QJsonObject bot = person("u-bot", "Builder");
        bot.insert("is_bot", true);
        // Relay is both a bot and from another server, which would allow two pills. The check on
        // m4 below settles the precedence: "Bot" wins over the server name.
        QJsonObject remoteBot = guest("u-rbot", "Relay", "far.example");
        remoteBot.insert("is_bot", true);
        testspace::setMembers(
            f.space, "general",
            QJsonArray{memberOf("m1", person("u-ada", "Ada"), "moderator"), memberOf("m2", bot, "member"),
                       memberOf("m3", guest("u-gus", "Gus", "other.example"), "member"),
                       memberOf("m4", remoteBot, "member"), memberOf("m5", person("u-own", "Owen"), "owner"),
                       memberOf("m6", person("u-mo", "Mo"), "member")});
        Panel panel(f, "general");
        panel.load();
        // Looks the row up anew on each call, so the checks name members by id and hold whatever
        // the sort order is.
        auto value = [&](const QString& id, int role) {
            return panel.model.data(panel.model.index(rowOf(panel.model, id)), role);
        };
        // Ada is the active account, so her own row gets "You", offers no message to herself, and
        // turns the removal into leaving.
        QCOMPARE(value("m1", RoomMembersPanelModel::PillRole).toString(), QStringLiteral("You"));
        QCOMPARE(value("m1", RoomMembersPanelModel::CanMessageRole).toBool(), false);
        QCOMPARE(value("m1", RoomMembersPanelModel::RemoveActionRole).toString(), QStringLiteral("leave"));
        QCOMPARE(value("m1", RoomMembersPanelModel::HandleRole).toString(), QStringLiteral("@u-ada"));
        QCOMPARE(value("m2", RoomMembersPanelModel::PillRole).toString(), QStringLiteral("Bot"));
        QCOMPARE(value("m2", RoomMembersPanelModel::CanMessageRole).toBool(), false);
        QCOMPARE(value("m3", RoomMembersPanelModel::PillRole).toString(), QStringLiteral("other.example"));
        QCOMPARE(value("m3", RoomMembersPanelModel::HandleRole).toString(),
                 QStringLiteral("u-gus@other.example"));
        // Gus holds the same role as Mo in m6, yet a moderator gets no removal action for him: he
        // comes from another server. Owen in m5 gets none either, being an owner. Mo, a local
        // member, can be removed.
        QCOMPARE(value("m3", RoomMembersPanelModel::RemoveActionRole).toString(), QString());
        QCOMPARE(value("m4", RoomMembersPanelModel::PillRole).toString(), QStringLiteral("Bot"));
        QCOMPARE(value("m5", RoomMembersPanelModel::RemoveActionRole).toString(), QString());
        QCOMPARE(value("m6", RoomMembersPanelModel::RemoveActionRole).toString(), QStringLiteral("remove"));
        QCOMPARE(value("m6", RoomMembersPanelModel::CanMessageRole).toBool(), true);

        f.accounts->setAccount(std::nullopt); // without an active account nobody is "You"
        // Taking the store away and giving it back makes the model bind again with no account set.
        // No load or wait follows, so the rows have to be there at once.
        panel.model.setStore(nullptr);
        panel.model.setStore(f.store.get());
        // The next check expects an empty pill, and a missing row could give an empty value too,
        // so the row's presence is established first.
        QVERIFY(rowOf(panel.model, "m1") >= 0);
        QCOMPARE(value("m1", RoomMembersPanelModel::PillRole).toString(), QString());
    }

    void removeSendsTheMembershipAndRefusalShowsTheSpacesMessage() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        testspace::setMembers(f.space, "general",
                              QJsonArray{memberOf("m1", person("u-ada", "Ada"), "owner"),
                                         memberOf("m2", person("u-bob", "Bob"), "member"),
                                         memberOf("m3", person("u-cy", "Cy"), "member")});
        Panel panel(f, "general");
        panel.load();
        // Removal takes two steps: requestRemoval() only picks the member and fills the dialog
        // texts, and the DELETE goes out with confirmRemoval().
        panel.model.requestRemoval("m2");
        QVERIFY(panel.model.confirmingRemoval());
        QCOMPARE(panel.model.confirmTitle(), QStringLiteral("Remove Bob?"));
        QCOMPARE(
            panel.model.confirmMessage(),
            QStringLiteral(
                "Bob loses access to this room and everything posted in it. They can be added again later."));
        QCOMPARE(panel.model.confirmButton(), QStringLiteral("Remove"));
        panel.model.confirmRemoval();
        QVERIFY(!panel.model.confirmingRemoval()); // the dialog closes before the request
        QVERIFY(testkit::waitUntil([&] { return panel.model.count() == 2; }));
        // The path carries the membership id m2, not the user id u-bob, and the request is sent
        // once with an empty body.
        QCOMPARE(f.api("DELETE", "/rooms/general/members/m2").size(), 1);
        QCOMPARE(f.api("DELETE", "/rooms/general/members/m2").first().body, QByteArray());

        // The refusal has a message of the Space's own, which has to reach the alert word for
        // word.
        f.space.scriptApi("DELETE", "/rooms/general/members/m3",
                          testspace::Reply::error(403, "forbidden", "Only owners can remove members here."));
        panel.model.requestRemoval("m3");
        panel.model.confirmRemoval();
        QVERIFY(testkit::waitUntil([&] { return !panel.model.removalFailureText().isEmpty(); }));
        QCOMPARE(panel.model.removalFailureText(), QStringLiteral("Only owners can remove members here."));
        // A refused removal leaves the list as it was: 3 members less Bob are 2, and Cy is still
        // one of them.
        QCOMPARE(panel.model.count(), 2);
        // Without this the old text would still stand at this point; the next case waits for a
        // non-empty text and must see its own failure.
        panel.model.clearRemovalFailure();
        QVERIFY(!panel.model.removalFailure());

        // A failure without a message of the Space names the member.
        f.space.scriptApi("DELETE", "/rooms/general/members/m3",
                          testspace::Reply::raw(500, "oops", "text/plain"));
        panel.model.requestRemoval("m3");
        panel.model.confirmRemoval();
        QVERIFY(testkit::waitUntil([&] { return !panel.model.removalFailureText().isEmpty(); }));
        // The plain text body "oops" holds no error message to show, so the text is built from the
        // status code instead of quoting the body.
        QCOMPARE(panel.model.removalFailureText(), QStringLiteral("The Space returned 500."));
    }

    // Removing one's own membership runs through the same request and confirm calls as removing
    // someone else, but with its own wording and with the panel dismissed on success.
    void leavingDismissesAndAFailedLeaveSaysSo() {
        Fixture f(false);
        f.seedRoom(channel("general", "guest"));
        testspace::setMembers(f.space, "general",
                              QJsonArray{memberOf("m1", person("u-ada", "Ada"), "guest"),
                                         memberOf("m2", person("u-bob", "Bob"), "owner")});
        Panel panel(f, "general");
        panel.load();
        // An HTML page stands in for a reply that is not from the Space's API. Its markup must not
        // reach the alert, which names the status 502 instead.
        f.space.scriptApi("DELETE", "/rooms/general/members/m1",
                          testspace::Reply::raw(502, "<html>", "text/html"));
        panel.model.requestRemoval("m1");
        QCOMPARE(panel.model.confirmTitle(), QStringLiteral("Leave this channel?"));
        QCOMPARE(panel.model.confirmButton(), QStringLiteral("Leave"));
        panel.model.confirmRemoval();
        QVERIFY(testkit::waitUntil([&] { return panel.model.removalFailure().has_value(); }));
        QCOMPARE(panel.model.removalFailureText(), QStringLiteral("The Space returned 502."));

        // The spy starts after the failed attempt. The scripted 502 is used up by then, so the
        // second DELETE succeeds and has to dismiss the panel exactly once.
        QSignalSpy dismissed(&panel.model, &RoomMembersPanelModel::dismissRequested);
        panel.model.requestRemoval("m1");
        QVERIFY(!panel.model.removalFailure()); // a new choice clears the old alert
        panel.model.confirmRemoval();
        QVERIFY(testkit::waitUntil([&] { return dismissed.size() == 1; }));
        QVERIFY(!f.api("GET", "/sync").isEmpty()); // leaving runs a sync before the panel goes
    }

    void cardStatusBadgesAndLocalTime() {
        Fixture f;
        User ada = record<User>(person("u-ada", "Ada"));
        User gus = record<User>(guest("u-gus", "Gus", "other.example"));
        // Gus is a bot, a user of another server and a guest at once, so the badge list shows all
        // three in their fixed order. The bot flag also takes the send button away.
        gus.is_bot = true;
        gus.timezone = QStringLiteral("Asia/Tokyo");
        UserCardModel card;
        card.setStore(f.store.get());
        card.setUser(gus);
        QCOMPARE(card.handle(), QStringLiteral("@u-gus@other.example"));
        QCOMPARE(card.badges(), QStringList({"Bot", "other.example", "Guest in this Space"}));
        QVERIFY(!card.showsSendMessage());
        QVERIFY(card.presence().isNull());
        QCOMPARE(card.statusText(), QStringLiteral("Status unavailable"));
        QVERIFY(card.localTimeText().endsWith(QStringLiteral(" \u00B7 Asia/Tokyo")));
        // The fixture's clock stands at 12:00 UTC, which is 21:00 in Tokyo, nine hours ahead. A
        // locale with a 12-hour clock writes that as 9:00, so both beginnings are accepted.
        QVERIFY(card.localTimeText().startsWith(QStringLiteral("9:00")) ||
                card.localTimeText().startsWith("21:00"));
        QCOMPARE(card.joinedText(), QString());

        // A time zone that cannot be resolved gives no local time at all, rather than a time in
        // some other zone.
        gus.timezone = QStringLiteral("Not/AZone");
        gus.last_seen_at = QStringLiteral("2026-01-01T10:00:00Z");
        card.setUser(gus);
        QCOMPARE(card.localTimeText(), QString());
        // The socket is still down, but a known last-seen time replaces "Status unavailable":
        // 10:00 against the clock's 12:00 makes 2 hours.
        QCOMPARE(card.statusText(), QStringLiteral("Last seen 2 hours ago"));
        // A join time that cannot be parsed is shown as it came instead of being dropped.
        card.setJoinedAtValue(QStringLiteral("yesterday-ish"));
        QCOMPARE(card.joinedText(), QStringLiteral("yesterday-ish"));

        card.setUser(ada);
        QCOMPARE(card.badges(), QStringList({"You"}));
        // The user's own card keeps the send button, unlike the own row in the members panel,
        // where CanMessageRole is false.
        QVERIFY(card.showsSendMessage());
    }

    // An invalid QVariant stands for a socket that is down, and an empty string for a last-seen
    // time that is not there. The rows are read against a present time of 2026-03-10 12:00 UTC.
    void cardStatusTable_data() {
        QTest::addColumn<QVariant>("presence");
        QTest::addColumn<QString>("storeLastSeen");
        QTest::addColumn<QString>("recordLastSeen");
        QTest::addColumn<QString>("status");
        // The user was last seen an hour ago according to the record, yet an online presence hides
        // that time.
        QTest::newRow("online wins") << QVariant(true) << ""
                                     << "2026-03-10T11:00:00Z"
                                     << "Online";
        QTest::newRow("offline with last seen") << QVariant(false) << ""
                                                << "2026-03-10T11:00:00Z"
                                                << "Last seen 1 hour ago";
        QTest::newRow("offline without") << QVariant(false) << ""
                                         << ""
                                         << "Offline";
        QTest::newRow("socket down without") << QVariant() << ""
                                             << ""
                                             << "Status unavailable";
        // The store's time is one minute before noon and the record's is days old. The store wins,
        // so the text says 1 minute.
        QTest::newRow("store value wins") << QVariant(false) << "2026-03-10T11:59:00Z"
                                          << "2026-03-01T00:00:00Z"
                                          << "Last seen 1 minute ago";
        // An unreadable store value still takes the place of the record's value. There is no step
        // back to the readable 11:00, so the result is plain "Offline".
        QTest::newRow("store value unreadable") << QVariant(false) << "garbage"
                                                << "2026-03-10T11:00:00Z"
                                                << "Offline";
    }

    void cardStatusTable() {
        QFETCH(QVariant, presence);
        QFETCH(QString, storeLastSeen);
        QFETCH(QString, recordLastSeen);
        QFETCH(QString, status);
        User user;
        user.id = "u-x";
        if (!recordLastSeen.isEmpty()) {
            user.last_seen_at = recordLastSeen;
        }
        const std::optional<bool> p =
            presence.isValid() ? std::optional<bool>(presence.toBool()) : std::nullopt;
        const std::optional<QString> s =
            storeLastSeen.isEmpty() ? std::nullopt : std::optional<QString>(storeLastSeen);
        // The present time is passed in as a fixed value, so the relative texts do not depend on
        // when the test runs.
        QCOMPARE(UserCardText::status(user, p, s, QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)),
                 status);
    }

    void sendMessageOpensOrShowsTheFailure() {
        Fixture f;
        UserCardModel card;
        card.setStore(f.store.get());
        card.setUser(record<User>(person("u-bob", "Bob")));
        f.space.scriptApi("POST", "/rooms",
                          testspace::Reply::error(403, "forbidden", "Bob accepts no messages."));
        card.sendMessage();
        // The card turns busy within the call itself, before any reply, so the button can go off
        // at once.
        QVERIFY(card.busy());
        QVERIFY(testkit::waitUntil([&] { return !card.busy(); }));
        QCOMPARE(card.errorText(), QStringLiteral("Bob accepts no messages."));
        QCOMPARE(f.api("POST", "/rooms").first().jsonBody(),
                 QJsonObject({{"kind", "direct"}, {"member_ids", QJsonArray{"u-bob"}}}));

        QSignalSpy dismissed(&card, &UserCardModel::dismissRequested);
        // The scripted refusal is spent, so this attempt succeeds. The old error has to go as soon
        // as the new attempt starts, not when its reply arrives.
        card.sendMessage();
        QVERIFY(card.errorText().isEmpty());
        QVERIFY(testkit::waitUntil([&] { return dismissed.size() == 1; }));
        QVERIFY(!card.busy());
    }

    // A member row shows no error of its own: a failed opening goes to the app's alert with the
    // Space's message, and an opening that worked selects the conversation.
    void aMemberRowOpensOrReportsThroughTheAppAlert() {
        Fixture f;
        f.seedRoom(channel("general", "owner"));
        testspace::setMembers(f.space, "general",
                              QJsonArray{memberOf("m2", person("u-bob", "Bob"), "guest")});
        Panel panel(f, "general");
        panel.load();
        const auto openAndWait = [&] {
            // Counting the earlier requests first ties the wait to this opening. A wait for any
            // POST would pass at once on the second call.
            const qsizetype asked = f.api("POST", "/rooms").size();
            panel.model.openConversation("m2");
            QVERIFY(testkit::waitUntil([&] { return f.api("POST", "/rooms").size() == asked + 1; }));
            // The request being sent does not mean its reply was handled, so this waits for either
            // ending: an error in the store or a selection that moved away from "general".
            QVERIFY(testkit::waitUntil([&] {
                return f.store->lastError() || f.store->selectedRoomID() != QStringLiteral("general");
            }));
        };
        // Gives the selection a known start; openAndWait() recognises success by its leaving this
        // room.
        f.store->selectRoom("general");

        f.space.scriptApi("POST", "/rooms",
                          testspace::Reply::error(403, "forbidden", "Bob accepts no messages."));
        openAndWait();
        QCOMPARE(f.store->lastErrorText(), QStringLiteral("Bob accepts no messages."));
        // The old error has to go before the second opening, or the wait in openAndWait() would
        // end on it before the new reply is handled.
        f.store->clearLastErrorText({});

        openAndWait();
        QVERIFY(!f.store->lastError());
        // An unset selection also differs from "general", so the test asks for a value first and
        // compares it after that.
        QVERIFY(f.store->selectedRoomID() && *f.store->selectedRoomID() != QStringLiteral("general"));
    }
};

QTEST_MAIN(MembersTest)
#include "tst_members.moc"
