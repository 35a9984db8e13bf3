// Room and message actions against the test Space: membership settings, conversations, channels,
// members, channel links, message actions, saved messages, room settings and search.
#include "StoreFixture.h"

#include "support/Cancellation.h"

using namespace pallix;
using namespace storetest;
using testspace::makeMember;
using testspace::makeMessage;
using testspace::makeRoom;
using testspace::makeUser;
using testspace::Reply;

namespace {

// An empty id leaves the key out altogether, giving a membership without an id.
QJsonObject membership(const QString& id, bool starred = false) {
    QJsonObject value{{"role", "member"},
                      {"joined_at", "2026-01-01T09:00:00Z"},
                      {"muted", false},
                      {"starred", starred},
                      {"notification", "mentions"}};
    if (!id.isEmpty()) {
        value.insert("id", id);
    }
    return value;
}

// The my_membership key is what marks the signed-in user as a member of the room.
QJsonObject roomWithMembership(const QString& id, const QJsonObject& mine, const QString& kind = "channel") {
    QJsonObject room = makeRoom(id, kind, id);
    room.insert("my_membership", mine);
    return room;
}

// Puts the same message on the Space and in the store, so an action finds it on both sides. The
// result is the decoded JSON, not the store's copy.
Message seedMessage(Fixture& f, const QJsonObject& message) {
    testspace::addMessage(f.space, message);
    const Message stored = record<Message>(message);
    f.store->mergeMessage(stored);
    return stored;
}

} // namespace

class TestStoreActions : public QObject {
    Q_OBJECT

private slots:
    // Starring keeps the reply's muted; muting keeps the room's starred. No GET when the stored
    // membership has its id.
    void starThenMute() {
        Fixture f;
        f.seedRoom(roomWithMembership("r1", membership("mem-1")));
        testkit::run(f.store->setStarred(true, *f.store->room("r1")));
        QCOMPARE(f.api("PATCH", "/rooms/r1/members/mem-1").size(), 1);
        // The request names only the field that changes, so it cannot overwrite the other settings
        // on the Space.
        QCOMPARE(f.api("PATCH", "/rooms/r1/members/mem-1")[0].jsonBody(), (QJsonObject{{"starred", true}}));
        QVERIFY(f.api("GET", "/rooms/r1").isEmpty());
        auto mine = f.store->room("r1")->my_membership;
        QCOMPARE(mine->starred, std::optional<bool>(true));
        // A value the change did not mention is still there after the reply has been merged.
        QCOMPARE(mine->notification, std::optional<QString>("mentions"));

        testkit::run(f.store->setMuted(true, *f.store->room("r1")));
        mine = f.store->room("r1")->my_membership;
        QCOMPARE(mine->muted, true);
        QCOMPARE(mine->starred, std::optional<bool>(true));
        QVERIFY(!f.store->lastError());
        // The list of favourites follows the stored flag without a sync.
        QCOMPARE(f.store->favoriteRooms().size(), 1);
    }

    void membershipMissingEverywhere() {
        Fixture f;
        f.seedRoom("r1"); // no membership here nor on the Space
        testkit::run(f.store->setStarred(true, *f.store->room("r1")));
        // With no stored membership id the store asks the Space for the room once. That reply has
        // none either, so there is no member path to send a PATCH to.
        QCOMPARE(f.api("GET", "/rooms/r1").size(), 1);
        QVERIFY(f.api("PATCH", "/rooms/r1/members/*").isEmpty());
        // The failure is kept in the store, not thrown, so run() above returns normally.
        QCOMPARE(f.store->lastErrorText(), PallixStore::membershipMissingText);
    }

    void membershipChangeFailure_data() {
        QTest::addColumn<bool>("star");
        QTest::addColumn<bool>("envelope");
        QTest::addColumn<QString>("expected");
        // A message sent by the Space is shown as it is; a reply that cannot be read falls back to
        // a fixed text for the action.
        QTest::newRow("star, Space's message") << true << true << "Not allowed here.";
        QTest::newRow("star, unreadable reply") << true << false << "That could not be starred.";
        QTest::newRow("mute, unreadable reply") << false << false << "That could not be muted.";
    }
    void membershipChangeFailure() {
        QFETCH(bool, star);
        QFETCH(bool, envelope);
        QFETCH(QString, expected);
        Fixture f;
        const Room room = f.seedRoom(roomWithMembership("r1", membership("mem-1")));
        // The unreadable reply has status 200, so it is the decoding that fails and not the status
        // check.
        f.space.scriptApi("PATCH", "/rooms/r1/members/mem-1",
                          envelope ? Reply::error(403, "forbidden", "Not allowed here.")
                                   : Reply::raw(200, "<html>", "text/html"));
        testkit::run(star ? f.store->setStarred(true, room) : f.store->setMuted(true, room));
        QCOMPARE(f.store->lastErrorText(), expected);
        // After a failure both flags hold their old values, whichever of them was to change.
        QCOMPARE(f.store->room("r1")->my_membership->starred, std::optional<bool>(false));
        QCOMPARE(f.store->room("r1")->my_membership->muted, false);
    }

    void otherMembersAndPresence() {
        Fixture f;
        const Room channel = f.seedRoom("c1");
        const Room group = f.seedRoom("g1", "group");
        // Member loads that seeding may have started must end first, so that the lists checked
        // below come from the explicit loads.
        QVERIFY(testkit::waitUntil([&] { return f.store->pendingMemberLoads().isEmpty(); }));
        QVERIFY(f.store->otherMembers(group).isEmpty());
        testspace::setMembers(f.space, "g1",
                              {makeMember("a", makeUser("u-ada")), makeMember("b", makeUser("u-bo"))});
        testspace::setMembers(f.space, "c1", {makeMember("c", makeUser("u-cy"))});
        QVERIFY(testkit::run(f.store->loadMembers("g1")));
        QVERIFY(testkit::run(f.store->loadMembers("c1")));
        // The group has two members, and the signed-in u-ada is left out.
        QCOMPARE(f.store->otherMembers(group).size(), 1);
        QCOMPARE(f.store->otherMembers(group)[0].id, QString("u-bo"));
        // The channel's members are loaded too, but a channel gives no list of others.
        QVERIFY(f.store->otherMembers(channel).isEmpty());
        QVERIFY(!f.store->directCounterpart(group)); // not a direct conversation
        QVERIFY(!f.store->presenceStatus("u-bo"));   // nothing known without the socket

        f.space.scriptApi("GET", "/rooms/g1/members", Reply::error(500, "broken", "Try later."));
        // A failed load is told by the return value, without an exception.
        QVERIFY(!testkit::run(f.store->loadMembers("g1")));
        // The failed reload leaves the earlier list of two in place instead of emptying it.
        QCOMPARE(f.store->membersByRoomID().value("g1").size(), 2);
    }

    // Known with its members: no request. Otherwise local users go by id, others by qualified id.
    void directConversations() {
        Fixture f;
        f.seedRoom("d1", "direct");
        testspace::setMembers(f.space, "d1",
                              {makeMember("a", makeUser("u-ada")), makeMember("b", makeUser("u-bo"))});
        // The counterpart can only be recognised once the room's members are in the store.
        QVERIFY(testkit::run(f.store->loadMembers("d1")));
        // Starts the record afresh, so that the POST checks below see only what opening a
        // conversation sends.
        f.space.clearRequests();
        const Room found = testkit::run(f.store->openDirectConversation(userRecord("u-bo")));
        QCOMPARE(found.id, QString("d1"));
        QVERIFY(f.api("POST", "/rooms").isEmpty());
        QCOMPARE(f.store->selectedRoomID(), std::optional<QString>("d1"));

        // No known direct room has u-cy in it, so one is created on the Space and then selected.
        const Room local = testkit::run(f.store->openDirectConversation(userRecord("u-cy")));
        QCOMPARE(f.api("POST", "/rooms")[0].jsonBody(),
                 (QJsonObject{{"kind", "direct"}, {"member_ids", QJsonArray{"u-cy"}}}));
        QCOMPARE(f.store->selectedRoomID(), std::optional<QString>(local.id));
        QVERIFY(f.store->room(local.id));

        // A user from another Space: the local id would mean nothing there, so the qualified id is
        // sent under its own key.
        User remote = userRecord("u-dee");
        remote.is_local = false;
        remote.qualified_id = QStringLiteral("u-dee@elsewhere.example");
        testkit::run(f.store->openDirectConversation(remote));
        QCOMPARE(f.api("POST", "/rooms")[1].jsonBody(),
                 (QJsonObject{{"kind", "direct"}, {"qualified_ids", QJsonArray{"u-dee@elsewhere.example"}}}));
    }

    void createChannel() {
        Fixture f;
        const Room created = testkit::run(f.store->createChannel("  Design  ", "   ", " private"));
        // The name is trimmed, a blank topic is left out and the visibility goes out exactly as
        // given, with its leading space.
        QCOMPARE(f.api("POST", "/rooms")[0].jsonBody(),
                 (QJsonObject{{"kind", "channel"}, {"name", "Design"}, {"visibility", " private"}}));
        QVERIFY(f.store->room(created.id));
        // Creating a channel does not open it, unlike opening a direct conversation.
        QVERIFY(!f.store->selectedRoomID());
        // The new channel is listed at once, without a sync.
        QCOMPARE(f.store->channelRooms().size(), 1);

        testkit::run(f.store->createChannel("Ops", " on call ", "public"));
        QCOMPARE(f.api("POST", "/rooms")[1].jsonBody().value("topic").toString(), QString("on call"));

        // A name of blanks counts as none. The refusal is thrown, and the two channels made above
        // remain the only rooms.
        const auto refused = failureOf(f.store->createChannel(" ", "", "public"));
        QVERIFY(apiMessage(refused).startsWith("Give the channel a name."));
        QCOMPARE(f.store->rooms().size(), 2);
    }

    void joinRoom() {
        Fixture f;
        f.seedRoom("c1");
        QVERIFY(f.store->channelRooms().isEmpty()); // not a member yet
        // The reply's membership is stored with the room, and joining also opens it.
        const Room joined = testkit::run(f.store->joinRoom(*f.store->room("c1")));
        QVERIFY(joined.my_membership);
        QVERIFY(f.store->room("c1")->my_membership);
        QCOMPARE(f.store->selectedRoomID(), std::optional<QString>("c1"));
    }

    void removeMember_data() {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<bool>("roomOpen");
        QTest::addColumn<bool>("syncs");
        // Only removing oneself calls for a sync: the account then loses the room, while removing
        // somebody else just shortens the member list.
        QTest::newRow("another member") << "u-bo" << true << false;
        QTest::newRow("myself from the open room") << "u-ada" << true << true;
        QTest::newRow("myself from another room") << "u-ada" << false << true;
    }
    void removeMember() {
        QFETCH(QString, removed);
        QFETCH(bool, roomOpen);
        QFETCH(bool, syncs);
        Fixture f;
        f.space.state().insert("cursor", 1);
        const Room room = f.seedRoom("c1");
        f.seedRoom("c2");
        testspace::setMembers(f.space, "c1",
                              {makeMember("m-ada", makeUser("u-ada")), makeMember("m-bo", makeUser("u-bo"))});
        QVERIFY(testkit::run(f.store->loadMembers("c1")));
        f.store->selectRoom(roomOpen ? "c1" : "c2");
        // The position follows the order given to setMembers(): 0 is u-ada and 1 is u-bo.
        const RoomMember member = f.store->membersByRoomID().value("c1")[removed == "u-ada" ? 0 : 1];
        testkit::run(f.store->removeMember(member, room));
        // In "/api/client/v1/rooms/c1/members/<id>" the parts count from 0, so the member id is
        // part 6.
        QCOMPARE(f.api("DELETE", "/rooms/c1/members/*")[0].segments.value(6), member.id);
        QCOMPARE(f.syncRequests(), syncs ? 1 : 0);
        if (syncs) {
            QVERIFY(!f.store->room("c1")); // the sync brought the Space's room list
        } else {
            // Two members were loaded, and the removed one is dropped without asking for the list
            // again.
            QCOMPARE(f.store->membersByRoomID().value("c1").size(), 1);
        }
        // The overview replaces the room only if the lost room was the one on screen. In the other
        // cases the selection stays as it was.
        const bool closed = syncs && roomOpen;
        QCOMPARE(f.store->showsOverview(), closed);
        if (!closed) {
            QCOMPARE(f.store->selectedRoomID(), std::optional<QString>(roomOpen ? "c1" : "c2"));
        }
    }

    void channelNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slug, any case") << "DESIGN"
                                        << "c-design";
        QTest::newRow("title") << "design team"
                               << "c-design";
        // Two channels fit "ops": c-named by its title "Ops" and c-ops by its slug. The slug wins
        // although c-named was seeded first.
        QTest::newRow("slug before title") << "ops"
                                           << "c-ops";
        // A channel without a title can be found by the name "channel".
        QTest::newRow("untitled channel") << "channel"
                                          << "c-bare";
        QTest::newRow("unknown") << "nope"
                                 << "";
    }
    void channelNames() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        Fixture f;
        QJsonObject design = makeRoom("c-design", "channel", "Design Team");
        design.insert("slug", "design");
        QJsonObject named = makeRoom("c-named", "channel", "Ops");
        // A slug different from the title, so that this channel can match "ops" by title only.
        named.insert("slug", "operations");
        QJsonObject ops = makeRoom("c-ops", "channel", "Ops Desk");
        ops.insert("slug", "ops");
        f.seedRoom(design);
        f.seedRoom(named);
        f.seedRoom(ops);
        f.seedRoom(makeRoom("c-bare", "channel"));
        QCOMPARE(f.store->channelNamed(name).value_or(QString()), expected);
    }

    void channelLinks_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("room");
        // The id is percent-decoded: "%2D" becomes "-", giving "room-42".
        QTest::newRow("encoded id") << "pallix://channel/room%2D42" << true << "room-42";
        // Slashes before and after the id are stripped; if nothing is left, as in the next row,
        // the link is refused.
        QTest::newRow("slashes around") << "pallix://channel//r1//" << true << "r1";
        QTest::newRow("only slashes") << "pallix://channel///" << false << "";
        // Scheme and host must both fit, and a refused link selects nothing.
        QTest::newRow("other host") << "pallix://open?room=r1" << false << "";
        QTest::newRow("other scheme") << "https://channel/r1" << false << "";
    }
    void channelLinks() {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        QFETCH(QString, room);
        Fixture f;
        // No room is seeded, so a link selects its room even when the store does not know it yet.
        QCOMPARE(f.store->openChannelLink(QUrl(link)), opened);
        QCOMPARE(f.store->selectedRoomID().value_or(QString()), room);
        if (opened) {
            // The round trip: a link built from the id must be accepted by the same reader.
            QCOMPARE(f.store->openChannelLink(PallixStore::channelLink(room)), true);
        }
    }

    // The tombstone is built from the given copy and keeps its thread and edit marks.
    void deleteMergesTombstone() {
        Fixture f;
        f.seedRoom("r1");
        QJsonObject json = makeMessage("m1", "r1", 1, "secret");
        // These fields give the tombstone something to keep (parent, reply count, edit time) and
        // something to clear (text, mentions, reactions).
        json.insert("parent_id", "root");
        json.insert("reply_count", 2);
        json.insert("edited_at", "2026-01-01T10:05:00Z");
        json.insert("mentions", QJsonArray{"u-bo"});
        json.insert("reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 1}, {"me", true}}});
        const Message message = seedMessage(f, json);
        testkit::run(f.store->deleteMessage(message));
        const Message stored = f.store->messages("r1")[0];
        QVERIFY(stored.text.isEmpty());
        QVERIFY(stored.mentions.isEmpty());
        QVERIFY(stored.attachments.isEmpty());
        // Reactions become an empty list, not an absent value.
        QCOMPARE(stored.reactions, std::optional<QList<MessageReaction>>(QList<MessageReaction>{}));
        QCOMPARE(stored.deleted_at, std::optional<QString>("2026-01-01T12:00:00Z"));
        QCOMPARE(stored.parent_id, std::optional<QString>("root"));
        QCOMPARE(stored.reply_count, std::optional<qint64>(2));
        QCOMPARE(stored.edited_at, std::optional<QString>("2026-01-01T10:05:00Z"));

        f.space.scriptApi("DELETE", "/messages/*",
                          Reply::error(404, "not_found", "That message does not exist."));
        const Message other = seedMessage(f, makeMessage("m2", "r1", 2, "keep"));
        // Unlike starring, a refused delete is thrown to the caller, here with the Space's own
        // message.
        QCOMPARE(apiMessage(failureOf(f.store->deleteMessage(other))),
                 QString("That message does not exist."));
        // The text is cleared only after the Space has agreed, so a refused delete leaves the
        // message whole.
        QCOMPARE(f.store->messages("r1")[1].text, QString("keep"));
    }

    void editSendsTextUnchanged() {
        Fixture f;
        f.seedRoom("r1");
        const Message message = seedMessage(f, makeMessage("m1", "r1", 1, "old"));
        // Message text is not trimmed, unlike a channel name: the spaces around it are the user's.
        testkit::run(f.store->editMessage(message, "  new text "));
        QCOMPARE(f.api("PATCH", "/messages/m1")[0].jsonBody(), (QJsonObject{{"text", "  new text "}}));
        QCOMPARE(f.store->messages("r1")[0].text, QString("  new text "));
        QVERIFY(f.store->messages("r1")[0].edited_at);
    }

    void editOrDeleteAfterAccountSwitch() {
        Fixture f;
        f.seedRoom("r1");
        const Message message = seedMessage(f, makeMessage("m1", "r1", 1, "old"));
        // The reply is held back so that the reset below happens while the edit is still waiting
        // for it.
        f.space.scriptApi("PATCH", "/messages/m1", Reply::json(makeMessage("m1", "r1", 1, "new")).after(150));
        std::exception_ptr failure;
        bool done = false;
        // The lambda captures nothing and takes pointers as arguments, which are copied into the
        // coroutine's frame. The locals they point to must live until done is set.
        auto edit = [](PallixStore* store, Message message, std::exception_ptr* failure,
                       bool* done) -> QCoro::Task<void> {
            try {
                co_await store->editMessage(message, "new");
            } catch (...) {
                *failure = std::current_exception();
            }
            *done = true;
        };
        // Nobody holds the detached task, so its end and its failure can be seen only through the
        // two variables.
        detach(edit(f.store.get(), message, &failure, &done));
        // Resetting before the request has reached the Space would test an edit that was never
        // sent.
        QVERIFY(testkit::waitUntil([&] { return !f.api("PATCH", "/messages/m1").isEmpty(); }));
        // Drops the state of the current account while the edit is still under way.
        f.store->reset();
        QVERIFY(testkit::waitUntil([&] { return done; }));
        // The edit ends as cancelled, although the Space did answer it with success.
        QVERIFY(isCancellation(failure));
        // The late reply must not bring a message list of the former account back into the emptied
        // store.
        QVERIFY(!f.store->hasMessageList("r1"));
    }

    // Whether to add or remove is decided from the store's copy, whatever copy the caller holds.
    void reactionDecision_data() {
        QTest::addColumn<QJsonArray>("stored");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("no such reaction") << QJsonArray{} << QByteArray("POST");
        // A reaction that only others have made still means adding one's own; just "me" being true
        // leads to a removal.
        QTest::newRow("others reacted")
            << QJsonArray{QJsonObject{{"emoji", "🎉"}, {"count", 2}, {"me", false}}} << QByteArray("POST");
        QTest::newRow("mine") << QJsonArray{QJsonObject{{"emoji", "🎉"}, {"count", 1}, {"me", true}}}
                              << QByteArray("DELETE");
    }
    void reactionDecision() {
        QFETCH(QJsonArray, stored);
        QFETCH(QByteArray, method);
        Fixture f;
        f.seedRoom("r1");
        QJsonObject json = makeMessage("m1", "r1", 1, "hi");
        const Message stale = record<Message>(json); // the bubble's older copy, without reactions
        json.insert("reactions", stored);
        // The store gets the newer copy with the reactions, while the toggle below is handed the
        // stale one.
        seedMessage(f, json);
        testkit::run(f.store->toggleReaction("🎉", stale));
        const auto requests = f.space.requests();
        QCOMPARE(requests.last().method, method);
        if (method == "DELETE") {
            // A removal names the emoji in the path, part 6 counted from 0; adding one sends it in
            // the body.
            QCOMPARE(requests.last().segments.value(6), QString("🎉"));
        } else {
            QCOMPARE(requests.last().jsonBody(), (QJsonObject{{"emoji", "🎉"}}));
        }
        const auto reaction = f.store->messages("r1")[0].reaction("🎉");
        // After a removal the reaction may be gone or still be there from others; in both cases it
        // is no longer mine.
        QCOMPARE(reaction.has_value() && reaction->me, method == "POST");
        QVERIFY(!f.store->lastError());
    }

    void reactionFailure_data() {
        QTest::addColumn<bool>("envelope");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Space's message") << true << "Reactions are off here.";
        QTest::newRow("unreadable reply") << false << "The reaction could not be saved.";
    }
    void reactionFailure() {
        QFETCH(bool, envelope);
        QFETCH(QString, expected);
        Fixture f;
        f.seedRoom("r1");
        const Message message = seedMessage(f, makeMessage("m1", "r1", 1, "hi"));
        f.space.scriptApi("POST", "/messages/m1/reactions",
                          envelope ? Reply::error(403, "forbidden", "Reactions are off here.")
                                   : Reply::raw(200, "{}", "application/json"));
        testkit::run(f.store->toggleReaction("👍", message));
        // As with starring, the failure is kept in the store and not thrown.
        QCOMPARE(f.store->lastErrorText(), expected);
        QVERIFY(!f.store->messages("r1")[0].reaction("👍"));
    }

    // Three pages through their cursors; two callers share one series of requests; a later call
    // asks nothing. An unsave made while the load runs survives the load's older list.
    void savedIDsLoadOnce() {
        Fixture f;
        f.seedRoom("r1");
        QJsonArray saved;
        for (int i = 1; i <= 5; ++i) {
            testspace::addMessage(f.space, makeMessage(QString("m%1").arg(i), "r1", i, "x"));
            saved.append(QString("m%1").arg(i));
        }
        f.space.state().insert("saved", saved);
        // Two ids to a page make the load follow cursors.
        f.space.state().insert("saved_page_size", 2);
        // Answers the first request only: an empty page that still says there is more. Its delay
        // leaves time for the unsave while the load is running.
        f.space.scriptApi(
            "GET", "/saved",
            Reply::json(QJsonObject{{"data", QJsonArray{}}, {"has_more", true}, {"next_cursor", "c0"}})
                .after(150));
        int done = 0;
        auto load = [](PallixStore* store, int* done) -> QCoro::Task<void> {
            co_await store->loadSavedMessageIDs();
            ++*done;
        };
        detach(load(f.store.get(), &done));
        detach(load(f.store.get(), &done));
        // One request although two callers are waiting: the second joined the load already under
        // way.
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/saved").size() == 1; }));
        testkit::run(f.store->setSaved(false, record<Message>(makeMessage("m2", "r1", 2, "x"))));
        QVERIFY(testkit::waitUntil([&] { return done == 2; }));
        const auto pages = f.api("GET", "/saved");
        QStringList cursors;
        for (const auto& request : pages) {
            cursors << request.query.queryItemValue("cursor");
        }
        // With m2 gone four ids remain: "c0" brings m1 and m3, "c2" brings m4 and m5 and ends the
        // series. An empty first page does not stop it.
        QCOMPARE(cursors, (QStringList{"", "c0", "c2"}));
        QCOMPARE(f.store->savedMessageIDs(), (QSet<QString>{"m1", "m3", "m4", "m5"}));
        QVERIFY(f.store->savedMessageIDsLoaded());
        testkit::run(f.store->loadSavedMessageIDs());
        // Still the three requests from before, since a finished load is not repeated.
        QCOMPARE(f.api("GET", "/saved").size(), 3);

        // Saving again posts again and leaves the set as it is.
        testkit::run(f.store->setSaved(true, record<Message>(makeMessage("m1", "r1", 1, "x"))));
        testkit::run(f.store->setSaved(true, record<Message>(makeMessage("m1", "r1", 1, "x"))));
        QCOMPARE(f.api("POST", "/messages/m1/saved").size(), 2);
        QCOMPARE(f.store->savedMessageIDs().size(), 4);
    }

    void savedPagingFailures_data() {
        QTest::addColumn<QJsonObject>("second");
        // More is promised but there is nothing to ask for it with, so the list cannot be
        // completed.
        QTest::newRow("no cursor") << QJsonObject{{"data", QJsonArray{}}, {"has_more", true}};
        // Following the cursor just used would fetch the same page without end.
        QTest::newRow("repeated cursor")
            << QJsonObject{{"data", QJsonArray{}}, {"has_more", true}, {"next_cursor", "again"}};
    }
    void savedPagingFailures() {
        QFETCH(QJsonObject, second);
        Fixture f;
        f.space.scriptApi(
            "GET", "/saved",
            Reply::json(QJsonObject{{"data", QJsonArray{}}, {"has_more", true}, {"next_cursor", "again"}}));
        // Scripted replies are used up in order: the first serves the opening request and this one
        // the second page.
        f.space.scriptApi("GET", "/saved", Reply::json(second));
        QVERIFY(failureOf(f.store->loadSavedMessageIDs()));
        // A partial list is not marked as loaded; otherwise the next call would ask nothing and
        // the gap would stay.
        QVERIFY(!f.store->savedMessageIDsLoaded());
        testkit::run(f.store->loadSavedMessageIDs()); // a new load
        QVERIFY(f.store->savedMessageIDsLoaded());
    }

    void savedFeedPage() {
        Fixture f;
        f.seedRoom("r1");
        testspace::addMessage(f.space, makeMessage("m1", "r1", 1, "x"));
        testspace::addMessage(f.space, makeMessage("m2", "r1", 2, "x"));
        f.space.state().insert("saved", QJsonArray{"m1", "m2"});
        testkit::run(f.store->setSaved(false, record<Message>(makeMessage("m2", "r1", 2, "x"))));
        f.space.state().insert("saved", QJsonArray{"m1", "m2"}); // the Space has not caught up
        const SavedMessagePage page = testkit::run(f.store->loadSavedMessages(std::nullopt));
        // The page is handed over as the Space sent it, with m2 still in it.
        QCOMPARE(page.data.size(), 2);
        // In the id set the user's own unsave wins over the older list, so the feed does not bring
        // m2 back.
        QCOMPARE(f.store->savedMessageIDs(), QSet<QString>{"m1"});
        // One page of the feed is not the full set of ids, so a complete load is still due.
        QVERIFY(!f.store->savedMessageIDsLoaded());
    }

    void roomSettings() {
        Fixture f;
        // Rooms before and after r1 make it visible if an update moves it in the list.
        f.seedRoom("a");
        QJsonObject json = makeRoom("r1", "channel", "Old");
        json.insert("topic", "old topic");
        json.insert("unread", QJsonObject{{"count", 3}, {"mentions", 0}, {"last_read_sequence", 1}});
        f.seedRoom(json);
        f.seedRoom("z");
        const Room updated =
            testkit::run(f.store->updateRoom(*f.store->room("r1"), " New ", "   ", " private "));
        // A blank topic is sent as null to clear the old one, where creating a channel leaves it
        // out. The name is trimmed and the visibility is not.
        QCOMPARE(f.api("PATCH", "/rooms/r1")[0].jsonBody(),
                 (QJsonObject{{"name", "New"}, {"topic", QJsonValue::Null}, {"visibility", " private "}}));
        QCOMPARE(updated.name, std::optional<QString>("New"));
        // Replaced in place, still between "a" and "z".
        QCOMPARE(f.store->rooms()[1].id, QString("r1"));
        QCOMPARE(f.store->rooms()[1].topic, std::optional<QString>());
        QCOMPARE(f.store->rooms()[1].unread->count, 3); // kept: the reply has none

        testkit::run(f.store->setArchived(true, updated));
        // The time of archiving is part of the request; taking a room out of the archive sends
        // null.
        QCOMPARE(f.api("PATCH", "/rooms/r1")[1].jsonBody(),
                 (QJsonObject{{"archived_at", "2026-01-01T12:00:00Z"}}));
        QCOMPARE(f.store->room("r1")->archived_at, std::optional<QString>("2026-01-01T12:00:00Z"));
        testkit::run(f.store->setArchived(false, updated));
        QCOMPARE(f.api("PATCH", "/rooms/r1")[2].jsonBody(), (QJsonObject{{"archived_at", QJsonValue::Null}}));
        QVERIFY(!f.store->room("r1")->archived_at);
    }

    void deleteRoom() {
        Fixture f;
        f.seedRoom("r1");
        f.seedRoom("r2");
        // Gives the room a message list, so that its removal can be checked later.
        f.store->mergeMessage(record<Message>(makeMessage("m1", "r1", 1, "x")));
        f.store->selectRoom("r1");
        // Refuses only the next delete; the second one below gets the Space's normal answer.
        f.space.scriptApi("DELETE", "/rooms/r1", Reply::error(403, "forbidden", "Only owners can delete."));
        QCOMPARE(apiMessage(failureOf(f.store->deleteRoom(*f.store->room("r1")))),
                 QString("Only owners can delete."));
        // Nothing is removed before the Space has agreed: after the refusal the room and its
        // messages are both still there.
        QVERIFY(f.store->room("r1"));
        QVERIFY(f.store->hasMessageList("r1"));

        testkit::run(f.store->deleteRoom(*f.store->room("r1")));
        QVERIFY(!f.store->room("r1"));
        // What the store holds under the room's id goes with it: the messages, the paging flag and
        // the selection if it pointed there.
        QVERIFY(!f.store->hasMessageList("r1"));
        QVERIFY(!f.store->hasMore().contains("r1"));
        QVERIFY(!f.store->selectedRoomID());

        // Never opened, not selected: removed, selection untouched.
        f.seedRoom("r3");
        f.store->selectRoom("r2");
        testkit::run(f.store->deleteRoom(*f.store->room("r3")));
        QVERIFY(!f.store->room("r3"));
        QCOMPARE(f.store->selectedRoomID(), std::optional<QString>("r2"));
    }

    void search() {
        Fixture f;
        f.seedRoom("r1");
        testspace::addMessage(f.space, makeMessage("m1", "r1", 1, "Lunch plans"));
        testspace::addMessage(f.space, makeMessage("m2", "r1", 2, "other"));
        testspace::addMessage(f.space, makeMessage("m3", "r1", 3, "lunch & more"));
        // Of the three messages only m3 contains the "&" as well; "Lunch plans" would match if the
        // query were cut at that sign.
        const QList<SearchHit> hits = testkit::run(f.store->search("lunch &"));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].message.id, QString("m3"));
        QCOMPARE(hits[0].room.id, QString("r1"));
        // The "&" has to be escaped in the address, or it would end the value of "q".
        QCOMPARE(f.api("GET", "/search")[0].query.queryItemValue("q", QUrl::FullyDecoded),
                 QString("lunch &"));

        // A reply that says there is more still yields that page alone.
        f.space.scriptApi("GET", "/search",
                          Reply::json(QJsonObject{
                              {"data", QJsonArray{QJsonObject{{"message", makeMessage("m2", "r1", 2, "x")},
                                                              {"room", makeRoom("r1")}}}},
                              {"has_more", true},
                              {"next_cursor", "next"}}));
        // The promise of more and its cursor are ignored, so one call makes one request.
        QCOMPARE(testkit::run(f.store->search("x")).size(), 1);
        QCOMPARE(f.api("GET", "/search").size(), 2);

        // A query of blanks is refused with a message fit to show the user.
        QCOMPARE(apiMessage(failureOf(f.store->search("  "))), QString("Type something to search for."));

        CancelSource cancelled;
        // Cancelled before the search starts, so the outcome does not depend on timing.
        cancelled.cancel();
        // Cancelling is told apart from a failed search: it comes as a cancellation and not as an
        // API error.
        QVERIFY(isCancellation(failureOf(f.store->search("lunch", cancelled.token()))));
        // Two searches above made one request each, so of the blank and the cancelled search just
        // one reached the Space.
        QCOMPARE(f.api("GET", "/search").size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestStoreActions)
#include "tst_storeactions.moc"
