// The apply routine as a table of events against store state, and the merge, reaction, upsert,
// member, typing, read-marker and sorting rules it relies on.
#include "StoreFixture.h"

#include <QSignalSpy>

using namespace pallix;
using namespace storetest;
using testspace::makeEvent;
using testspace::makeMessage;

using Check = std::function<QString(const PallixStore&, const RecordingCalls&)>;
// Lets QTest::addColumn and QFETCH carry a Check in a QVariant. The macro has to stand at global
// scope, so it cannot move into the anonymous namespace below. A Check returns an empty string
// when the store is as expected, and the text of the failed condition otherwise.
Q_DECLARE_METATYPE(Check)

namespace {

// Takes the message by value, so the caller's object is untouched. An existing key is overwritten,
// because QJsonObject::insert replaces it.
QJsonObject messageWith(QJsonObject message, const char* key, const QJsonValue& value) {
    message.insert(key, value);
    return message;
}

// Returns a pointer into the store's own list, or null when the room has no list or the id is not
// in it. Use it at once: a later merge may move the messages and leave the pointer dangling.
const Message* find(const PallixStore& store, const QString& roomID, const QString& id) {
    if (const QList<Message>* list = store.messageList(roomID)) {
        for (const Message& message : *list) {
            if (message.id == id) {
                return &message;
            }
        }
    }
    return nullptr;
}

// Keeps the store's order, so comparing the result with a literal list checks position, duplicates
// and absence in one step.
QStringList ids(const PallixStore& store, const QString& roomID) {
    QStringList out;
    for (const Message& message : store.messages(roomID)) {
        out << message.id;
    }
    return out;
}

// Gives the ids in the order of store.rooms(), which is how the rows below tell an appended room
// from an inserted one.
QStringList roomIDs(const PallixStore& store) {
    QStringList out;
    for (const Room& room : store.rooms()) {
        out << room.id;
    }
    return out;
}

// Returns the text of the failed condition from the enclosing lambda. QVERIFY would not compile
// there, as it leaves with a bare return while a Check must return a QString. A condition with
// commas inside braces needs its own pair of parentheses, since the preprocessor splits macro
// arguments at such commas: EXPECT((a == QStringList{"x", "y"})).
#define EXPECT(cond)                                                                                         \
    if (!(cond)) {                                                                                           \
        return QStringLiteral(#cond);                                                                        \
    }

// r1: a group with three messages and a loaded member list; r2: a channel; nothing selected.
struct ApplyFixture : Fixture {
    // Records what the store passes on to its call manager; the call.updated and unknown-type rows
    // read its event list.
    RecordingCalls calls;
    // Checks the r1 model's consistency on each change signal and reports a violation as a test
    // failure. As a member of the derived struct it is destroyed before the store in the base, so
    // it does not outlive the model it watches.
    std::unique_ptr<QAbstractItemModelTester> messagesTester;

    // The order matters: the server's members are set first, then the rooms that make the store
    // fetch them, then the messages, and the events under test come after construction.
    ApplyFixture() {
        // Attached before any data arrives.
        messagesTester = std::make_unique<QAbstractItemModelTester>(
            store->messagesModel("r1"), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Set before upsertRooms below, because adding a group makes the store ask for its
        // members. The signed-in u-ada is not in the list, which keeps r1's title to Bob and Cy.
        testspace::setMembers(
            space, "r1",
            QJsonArray{testspace::makeMember("mem-bob", testspace::makeUser("u-bob", "Bob")),
                       testspace::makeMember("mem-cy", testspace::makeUser("u-cy", "Cy"))});
        QJsonObject r1 = testspace::makeRoom("r1", "group", "Team", 3);
        // Muted and starred differ from the plain default, so a row can tell a kept membership
        // from a rebuilt one.
        r1.insert(
            "my_membership",
            QJsonObject{
                {"id", "ms-1"}, {"role", "member"}, {"joined_at", "x"}, {"muted", true}, {"starred", true}});
        // Agrees with the room's last sequence of 3: read up to 1 leaves two unread messages.
        r1.insert("unread", QJsonObject{{"count", 2}, {"mentions", 1}, {"last_read_sequence", 1}});
        store->upsertRooms(
            {record<Room>(r1), record<Room>(testspace::makeRoom("r2", "channel", "General", 0))},
            std::nullopt, false);
        // Waits for r1's member list. Without it a late answer could overwrite what an event did,
        // and the member rows would run against a list that is not loaded yet.
        QVERIFY(testkit::waitUntil([&] { return store->pendingMemberLoads().isEmpty(); }));
        // m1 carries one of everything a deletion has to clear: text, an attachment, reactions and
        // a mention.
        QJsonObject m1 = makeMessage("m1", "r1", 1, "one", "u-bob");
        // Starts as "processing" with preview_ready set, so that the attachment.ready row can see
        // the status change and the flag vanish while the filename stays.
        m1.insert("attachments", QJsonArray{QJsonObject{{"id", "a1"},
                                                        {"room_id", "r1"},
                                                        {"filename", "f.png"},
                                                        {"mime_type", "image/png"},
                                                        {"byte_size", 10},
                                                        {"status", "processing"},
                                                        {"created_at", "x"},
                                                        {"preview_ready", true}}});
        // One reaction with the user's own mark and one without. Rows that change a count can then
        // check separately what happens to the mark.
        m1.insert("reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 2}, {"me", true}},
                                          QJsonObject{{"emoji", "🎉"}, {"count", 1}, {"me", false}}});
        m1.insert("mentions", QJsonArray{"u-ada"});
        store->mergeMessage(record<Message>(m1));
        // The client id c2, sent by u-bob, is what the two rows about echoes and copied client ids
        // try to match.
        store->mergeMessage(record<Message>(
            messageWith(makeMessage("m2", "r1", 2, "two", "u-bob"), "client_message_id", "c2")));
        store->mergeMessage(record<Message>(makeMessage("m3", "r1", 3, "three", "u-ada")));
        store->setCallManager(&calls);
    }
};

} // namespace

// The slots ending in _data feed the slot of the same name, which runs once per row. Each test
// builds its own fixture, so nothing carries over between rows or tests.
class TestStoreApply : public QObject {
    Q_OBJECT

private slots:
    // A row is one event and the Check to run after it. The second argument of makeEvent is the
    // room named by the event itself, and an empty string there leaves only the payload to name
    // one. Event types differ in whether they accept the payload's room, so rows exist for both
    // outcomes.
    void applyTable_data() {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<Check>("check");

        QTest::newRow("message.created inserts in order")
            << makeEvent("message.created", "r1", {{"message", makeMessage("m4", "r1", 4, "four")}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT((ids(s, "r1") == QStringList{"m1", "m2", "m3", "m4"}));
                   return QString();
               });
        // The same sender and the same client id c2 mean the same message, even though the server
        // id differs. The new copy takes m2's place and the list stays at three; matching by id
        // alone would show the message twice.
        QTest::newRow("message.created echo replaces the send reply's copy")
            << makeEvent("message.created", "r1",
                         {{"message", messageWith(makeMessage("m2-echo", "r1", 2, "two!", "u-bob"),
                                                  "client_message_id", "c2")}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT((ids(s, "r1") == QStringList{"m1", "m2-echo", "m3"}));
                   return QString();
               });
        // Has c2 like m2, but comes from u-cy. A client id counts only together with its sender,
        // so m2 survives and the newcomer is placed by its sequence 5, after m3.
        QTest::newRow("another sender's copied client id replaces nothing")
            << makeEvent("message.created", "r1",
                         {{"message", messageWith(makeMessage("evil", "r1", 5, "x", "u-cy"),
                                                  "client_message_id", "c2")}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT((ids(s, "r1") == QStringList{"m1", "m2", "m3", "evil"}));
                   return QString();
               });
        // The update carries sequence 9, higher than m3's 3, and m2 still stays in the middle. An
        // edit replaces the entry where it stands and does not sort it again.
        QTest::newRow("message.updated replaces in place")
            << makeEvent("message.updated", "r1",
                         {{"message", messageWith(makeMessage("m2", "r1", 9, "edited", "u-bob"), "edited_at",
                                                  "2026-01-01T11:00:00Z")}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT((ids(s, "r1") == QStringList{"m1", "m2", "m3"}));
                   EXPECT(find(s, "r1", "m2")->text == "edited");
                   return QString();
               });
        // The entry stays in the list with its content emptied, so the order and the sender remain
        // known to the view.
        QTest::newRow("message.deleted tombstones, keeping place and sender")
            << makeEvent("message.deleted", "r1",
                         {{"message_id", "m1"}, {"deleted_at", "2026-02-02T02:02:02Z"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   const Message* m = find(s, "r1", "m1");
                   EXPECT(m && m->text.isEmpty() && m->attachments.isEmpty() && m->mentions.isEmpty());
                   // The reactions are optional: they must be present and empty here, which is not
                   // the same as having no value.
                   EXPECT(m->reactions.has_value() && m->reactions->isEmpty());
                   EXPECT(m->deleted_at == QString("2026-02-02T02:02:02Z"));
                   EXPECT(m->sender.id == "u-bob" && m->room_sequence == 1);
                   EXPECT((ids(s, "r1") == QStringList{"m1", "m2", "m3"}));
                   return QString();
               });
        // The expected time is a fixed one, so "now" has to come from the fixture's clock and not
        // from the system's.
        QTest::newRow("message.deleted without a time takes now")
            << makeEvent("message.deleted", "r1", {{"message_id", "m3"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(find(s, "r1", "m3")->deleted_at == QString("2026-01-01T12:00:00Z"));
                   EXPECT(find(s, "r1", "m3")->text.isEmpty());
                   return QString();
               });
        // For this type the room must be named by the event itself. A room_id in the payload is
        // not used as a fallback, so m1 keeps its content.
        QTest::newRow("message.deleted with only a payload room is ignored")
            << makeEvent("message.deleted", "", {{"message_id", "m1"}, {"room_id", "r1"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(!find(s, "r1", "m1")->isDeleted());
                   return QString();
               });
        // r2 is a known room without a message list. Having a list tells the store something about
        // what was loaded, so a deletion must not leave an empty one behind.
        QTest::newRow("message.deleted in a room never loaded creates no list")
            << makeEvent("message.deleted", "r2", {{"message_id", "m1"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(!s.hasMessageList("r2"));
                   return QString();
               });
        // Unlike message.deleted, this type does fall back to the payload's room when the event
        // names none.
        QTest::newRow("attachment.deleted takes the payload room")
            << makeEvent("attachment.deleted", "", {{"attachment_id", "a1"}, {"room_id", "r1"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(find(s, "r1", "m1")->attachments.isEmpty());
                   return QString();
               });
        // Absent fields are not treated alike: no preview_ready resets the flag to no value, while
        // no filename keeps "f.png" from the earlier record.
        QTest::newRow("attachment.ready without preview_ready clears it")
            << makeEvent("attachment.ready", "r1",
                         {{"attachment", QJsonObject{{"id", "a1"}, {"status", "ready"}}}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   const Attachment& a = find(s, "r1", "m1")->attachments.first();
                   EXPECT(a.status == "ready" && !a.preview_ready.has_value() && a.filename == "f.png");
                   return QString();
               });
        QTest::newRow("room.created appends")
            << makeEvent("room.created", "", {{"room", testspace::makeRoom("r3", "channel", "New", 0)}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT((roomIDs(s) == QStringList{"r1", "r2", "r3"}));
                   return QString();
               });
        // The new record has neither membership nor counters, and the old ones are carried over. A
        // room from a sync page behaves differently and loses its membership, see upsertRules.
        QTest::newRow("room.updated keeps membership and counters it lacks")
            << makeEvent("room.updated", "", {{"room", testspace::makeRoom("r1", "group", "Renamed", 3)}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   const Room r = *s.room("r1");
                   EXPECT(r.name == QString("Renamed") && r.my_membership && r.my_membership->muted);
                   EXPECT(r.unread && r.unread->count == 2);
                   return QString();
               });
        // The event names r2 and the payload r1, and the payload wins. The room's messages and
        // members go with it, so nothing of r1 is left to reappear under the same id.
        QTest::newRow("room.deleted prefers the payload room")
            << makeEvent("room.deleted", "r2", {{"room_id", "r1"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT((roomIDs(s) == QStringList{"r2"}));
                   EXPECT(!s.hasMessageList("r1") && !s.membersByRoomID().contains("r1"));
                   return QString();
               });
        // Members are matched by user, not by member id: mem-bob is taken out and mem-bob-2
        // appended, which turns Bob, Cy into Cy, Robert. The title follows this order and ignores
        // the room's name "Team" while members are known.
        QTest::newRow("member.updated under a new member id replaces and moves to the end")
            << makeEvent(
                   "member.updated", "r1",
                   {{"member", testspace::makeMember("mem-bob-2", testspace::makeUser("u-bob", "Robert"))}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   const QList<RoomMember> members = s.membersByRoomID().value("r1");
                   EXPECT(members.size() == 2 && members[0].id == "mem-cy" && members[1].id == "mem-bob-2");
                   EXPECT(s.title("r1") == "Cy, Robert");
                   return QString();
               });
        // r2 is a channel, whose members are not fetched ahead. An entry in the map means
        // "loaded", so starting one here with a single member would pass for the complete list.
        QTest::newRow("member.joined without a loaded list changes nothing")
            << makeEvent("member.joined", "r2",
                         {{"member", testspace::makeMember("mem-x", testspace::makeUser("u-x"))}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(!s.membersByRoomID().contains("r2"));
                   return QString();
               });
        // r2 starts without a membership, so the event has to create it and not merely change one.
        QTest::newRow("membership.updated")
            << makeEvent(
                   "membership.updated", "r2",
                   {{"membership",
                     QJsonObject{{"id", "ms-2"}, {"role", "owner"}, {"joined_at", "x"}, {"muted", false}}}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(s.room("r2")->my_membership->role == "owner");
                   return QString();
               });
        // The status is stored, but no last-seen entry is made up for a time the event does not
        // give.
        QTest::newRow("presence.changed without last_seen_at")
            << makeEvent("presence.changed", "", {{"user_id", "u-bob"}, {"status", "online"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(s.presence().value("u-bob") == "online" && !s.lastSeen().contains("u-bob"));
                   return QString();
               });
        // The value "t" is no valid time and still comes back unchanged, as the store keeps the
        // string as it was sent.
        QTest::newRow("presence.changed with last_seen_at")
            << makeEvent("presence.changed", "",
                         {{"user_id", "u-bob"}, {"status", "offline"}, {"last_seen_at", "t"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(s.presence().value("u-bob") == "offline" && s.lastSeen().value("u-bob") == "t");
                   return QString();
               });
        // The name comes from r1's loaded member list, as the event holds just the user id.
        QTest::newRow("typing.started")
            << makeEvent("typing.started", "r1", {{"user_id", "u-bob"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(s.typingNames("r1") == QString("Bob is typing") + QChar(0x2026));
                   return QString();
               });
        // The fields of RoomUnread are count, mentions and last read sequence, in that order. The
        // values are taken over from the event as they are and replace 2, 1 and 1.
        QTest::newRow("read.updated sets the Space's counters")
            << makeEvent("read.updated", "r1",
                         {{"unread", QJsonObject{{"count", 0}, {"mentions", 0}, {"last_read_sequence", 3}}}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT((s.room("r1")->unread == RoomUnread{0, 0, 3}));
                   return QString();
               });
        // Counters for a room the store does not hold must not create an entry for it.
        QTest::newRow("read.updated for an unknown room")
            << makeEvent("read.updated", "r9",
                         {{"unread", QJsonObject{{"count", 5}, {"mentions", 0}, {"last_read_sequence", 3}}}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT((roomIDs(s) == QStringList{"r1", "r2"}));
                   return QString();
               });
        // The rocket is not on m1 yet, so it becomes the third entry. Its mark is false because
        // u-bob is not the signed-in user.
        QTest::newRow("reaction added by another user is appended, not mine")
            << makeEvent("message.reaction.added", "r1",
                         {{"message_id", "m1"}, {"emoji", "🚀"}, {"count", 1}, {"user_id", "u-bob"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   const auto reactions = *find(s, "r1", "m1")->reactions;
                   EXPECT(reactions.size() == 3 && reactions[2] == (MessageReaction{"🚀", 1, false}));
                   return QString();
               });
        // The count goes from 2 to the event's 1, but the mark stays true: someone else's removal
        // says nothing about the user's own reaction.
        QTest::newRow("reaction removed by another user keeps my mark")
            << makeEvent("message.reaction.removed", "r1",
                         {{"message_id", "m1"}, {"emoji", "👍"}, {"count", 1}, {"user_id", "u-bob"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(find(s, "r1", "m1")->reactions->first() == (MessageReaction{"👍", 1, true}));
                   return QString();
               });
        // The actor comes as a qualified id here instead of a plain user_id, and must still be
        // recognised as the signed-in user. The count of 1 keeps the entry alive for the other
        // person, with the mark cleared.
        QTest::newRow("my own removal from another device clears my mark")
            << makeEvent("message.reaction.removed", "r1",
                         {{"message_id", "m1"},
                          {"emoji", "👍"},
                          {"count", 1},
                          {"actor", QJsonObject{{"qualified_id", "u-ada@testspace"}}}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(find(s, "r1", "m1")->reactions->first() == (MessageReaction{"👍", 1, false}));
                   return QString();
               });
        // No count is treated as nobody left, so the whole entry goes and only the thumbs-up
        // remains.
        QTest::newRow("reaction without a count is removed")
            << makeEvent("message.reaction.removed", "r1", {{"message_id", "m1"}, {"emoji", "🎉"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(find(s, "r1", "m1")->reactions->size() == 1);
                   return QString();
               });
        // Like message.deleted, reaction events do not take the room from the payload, so both of
        // m1's entries stay.
        QTest::newRow("reaction with only a payload room is ignored")
            << makeEvent("message.reaction.removed", "",
                         {{"message_id", "m1"}, {"emoji", "🎉"}, {"room_id", "r1"}})
            << Check([](const PallixStore& s, const RecordingCalls&) {
                   EXPECT(find(s, "r1", "m1")->reactions->size() == 2);
                   return QString();
               });
        // The payload is empty: the store hands the event over by its type and needs nothing from
        // the content to do so.
        QTest::newRow("call.updated goes to the call manager")
            << makeEvent("call.updated", "r1", {})
            << Check([](const PallixStore&, const RecordingCalls& calls) {
                   EXPECT(calls.events == QStringList{"call.updated"});
                   return QString();
               });
        // Looks at rooms, messages and the call manager, so that an unknown type is neither half
        // applied nor passed on.
        QTest::newRow("an unknown type is ignored")
            << makeEvent("room.exploded", "r1", {{"room_id", "r1"}})
            << Check([](const PallixStore& s, const RecordingCalls& calls) {
                   EXPECT((roomIDs(s) == QStringList{"r1", "r2"}) && calls.events.isEmpty());
                   EXPECT((ids(s, "r1") == QStringList{"m1", "m2", "m3"}));
                   return QString();
               });
    }

    // Runs one row against a fresh fixture. The check follows applyEvents directly, with no
    // waiting, so whatever a row expects has to be done by the time that call returns.
    void applyTable() {
        QFETCH(QJsonObject, event);
        QFETCH(Check, check);
        ApplyFixture f;
        // Read after the fixture is filled, so the comparison below covers the event alone.
        const qint64 cursorBefore = f.store->cursor();
        f.store->applyEvents({record<SyncEvent>(event)});
        const QString failed = check(*f.store, f.calls);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(f.store->cursor(), cursorBefore); // only sync pages move the cursor
    }

    // One new message in a long room is one inserted row; an edit is one changed row; nothing resets.
    void rowLevelSignals() {
        ApplyFixture f;
        MessageListModel* model = f.store->messagesModel("r1");
        // The spies are made after the fixture, so the three messages merged there are not
        // counted.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy roomsReset(f.store->roomsModel(), &QAbstractItemModel::modelReset);
        f.store->applyEvents({record<SyncEvent>(
            makeEvent("message.created", "r1", {{"message", makeMessage("m4", "r1", 4, "four")}}))});
        f.store->applyEvents({record<SyncEvent>(makeEvent(
            "message.updated", "r1", {{"message", makeMessage("m2", "r1", 2, "edited", "u-bob")}}))});
        QCOMPARE(inserted.size(), 1);
        // Argument 1 of rowsInserted is the first new row: m4 lands after m1, m2 and m3, at row 3.
        QCOMPARE(inserted.first().at(1).toInt(), 3);
        QCOMPARE(changed.size(), 1);
        // Argument 0 of dataChanged is the top left index; m2 is at row 1.
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(roomsReset.size(), 0);
        QCOMPARE(model->data(model->index(1), MessageListModel::TextRole).toString(), QString("edited"));
    }

    // A new message in the open room of an active window is read at once; otherwise only merged.
    void messageCreatedMarksOpenRoomRead_data() {
        QTest::addColumn<bool>("selectRoom");
        QTest::addColumn<bool>("sceneActive");
        // Number of read requests expected for r1, counted after the earlier ones from selecting
        // the room were cleared.
        QTest::addColumn<int>("expectedPosts");
        QTest::newRow("open and active") << true << true << 1;
        QTest::newRow("window inactive") << true << false << 0;
        QTest::newRow("other room open") << false << true << 0;
    }
    void messageCreatedMarksOpenRoomRead() {
        QFETCH(bool, selectRoom);
        QFETCH(bool, sceneActive);
        QFETCH(int, expectedPosts);
        ApplyFixture f;
        // Selecting a room marks it read by itself, so this step can send a request of its own
        // that must not be counted below.
        f.store->selectRoom(selectRoom ? QStringLiteral("r1") : QStringLiteral("r2"));
        QVERIFY(testkit::waitUntil([&] { return f.store->loadingHistory().isEmpty(); }));
        // Gives the read request caused by the selection time to arrive before the log is cleared.
        // Without this pause it could slip in afterwards and make up for, or add to, the one under
        // test.
        QTest::qWait(50);
        f.space.clearRequests();
        // Set after the selection and before the event, so that the flag decides about the new
        // message alone.
        f.store->setSceneActive(sceneActive);
        f.store->applyEvents({record<SyncEvent>(
            makeEvent("message.created", "r1", {{"message", makeMessage("m9", "r1", 9, "nine")}}))});
        // Rows that expect no request have nothing to wait for and rely on the pause below
        // instead.
        if (expectedPosts) {
            QVERIFY(testkit::waitUntil([&] {
                return f.space.requestsTo("POST", "/api/client/v1/rooms/r1/read").size() >= expectedPosts;
            }));
        }
        // Leaves time for a request that should not come: a second one in the first row, or any at
        // all in the other two.
        QTest::qWait(100);
        const auto posts = f.space.requestsTo("POST", "/api/client/v1/rooms/r1/read");
        QCOMPARE(int(posts.size()), expectedPosts);
        if (expectedPosts) {
            // The sequence sent is that of the new message, not r1's earlier end of 3.
            QCOMPARE(posts.first().jsonBody().value("sequence").toInteger(), 9);
        }
        // Holds for all three rows: whether the room is read or not, the message is merged.
        QVERIFY(find(*f.store, "r1", "m9"));
    }

    // Messages are named s0, s1, s2 by arrival. In the second row s0 has 5, s1 has 9 and s2 has 7,
    // so s2 goes in front of s1. In the third s1 follows s0, its equal at 4, and s2 with 1 goes to
    // the front.
    void mergeOrder_data() {
        QTest::addColumn<QList<qint64>>("sequences");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("higher goes last") << QList<qint64>{1, 2, 3} << QStringList{"s0", "s1", "s2"};
        QTest::newRow("lower goes before the first higher")
            << QList<qint64>{5, 9, 7} << QStringList{"s0", "s2", "s1"};
        QTest::newRow("equal goes after the equal one")
            << QList<qint64>{4, 4, 1} << QStringList{"s2", "s0", "s1"};
    }
    void mergeOrder() {
        QFETCH(QList<qint64>, sequences);
        QFETCH(QStringList, order);
        Fixture f;
        for (int i = 0; i < sequences.size(); ++i) {
            // "rx" was not added as a room. Merging a message is enough to start its list.
            f.store->mergeMessage(
                record<Message>(makeMessage(QString("s%1").arg(i), "rx", sequences[i], "t")));
        }
        QCOMPARE(ids(*f.store, "rx"), order);
    }

    // With nobody known as the signed-in user, an event without an actor is not "mine".
    void reactionOfUnknownUserIsNotMine() {
        ApplyFixture f;
        // Both places the user's identity can come from are emptied. With no user known and no
        // actor in the event, two absent ids must not compare as equal and yield a mark.
        f.accounts.signedInUser.reset();
        f.accounts.account.reset();
        f.store->applyEvents({record<SyncEvent>(makeEvent(
            "message.reaction.added", "r1", {{"message_id", "m2"}, {"emoji", "👀"}, {"count", 1}}))});
        // m2 has no reactions in the fixture, so the new one is the first.
        QCOMPARE(find(*f.store, "r1", "m2")->reactions->first(), (MessageReaction{"👀", 1, false}));
    }

    // The steps build on each other: room "a" is replaced twice, with and without counters, and
    // each check depends on what the step before it left behind.
    void upsertRules() {
        Fixture f;
        QJsonObject base = testspace::makeRoom("a", "channel", "A", 1);
        base.insert("unread", QJsonObject{{"count", 4}, {"mentions", 1}, {"last_read_sequence", 0}});
        base.insert("my_membership",
                    QJsonObject{{"id", "ms"}, {"role", "member"}, {"joined_at", "x"}, {"muted", false}});
        f.store->upsertRooms({record<Room>(base), record<Room>(testspace::makeRoom("b"))}, std::nullopt,
                             false);

        // From a sync page: counters kept when absent, membership dropped.
        f.store->upsertRooms({record<Room>(testspace::makeRoom("a", "channel", "A2", 2))},
                             f.store->accountGeneration(), false);
        // The new record has no counters at all, and absent is not the same as zero, so the 4
        // survives.
        QCOMPARE(f.store->room("a")->unread->count, 4);
        QVERIFY(!f.store->room("a")->my_membership);
        // Zeros replace counters.
        QJsonObject zero = testspace::makeRoom("a", "channel", "A3", 2);
        // Here the counters are present and zero, and they do replace the 4. A merge that looked
        // at truth instead of presence would keep a read room unread.
        zero.insert("unread", QJsonObject{{"count", 0}, {"mentions", 0}, {"last_read_sequence", 2}});
        f.store->upsertRooms({record<Room>(zero)}, std::nullopt, true);
        QCOMPARE(f.store->room("a")->unread->count, 0);
        // The same id twice: the second wins, no duplicate; new rooms are appended.
        f.store->upsertRooms({record<Room>(testspace::makeRoom("c", "channel", "C1")),
                              record<Room>(testspace::makeRoom("c", "channel", "C2"))},
                             std::nullopt, false);
        // "c" appears once, at the end, and "a" and "b" have kept their places through the
        // updates.
        QCOMPARE(roomIDs(*f.store), (QStringList{"a", "b", "c"}));
        QCOMPARE(f.store->room("c")->name, QString("C2"));
        // A stale generation changes nothing.
        const qint64 stale = f.store->accountGeneration();
        // Resetting moves the store to a new generation, so the number saved above now belongs to
        // the account before it.
        f.store->reset();
        // An upsert that names a generation is applied only while that generation is current. This
        // keeps the answer to an old request from filling the next account's room list.
        f.store->upsertRooms({record<Room>(testspace::makeRoom("z"))}, quint64(stale), false);
        QVERIFY(f.store->rooms().isEmpty());
    }

    // Direct rooms and groups have titles made from their members, so these are fetched ahead;
    // channels are left out. Of the six rooms, d1, d2, d3 and g1 are asked for, which gives four
    // requests.
    void memberPrefetch() {
        Fixture f;
        QList<Room> rooms;
        for (const auto& [id, kind] : QList<QPair<QString, QString>>{{"d1", "direct"},
                                                                     {"d2", "direct"},
                                                                     {"d3", "direct"},
                                                                     {"c1", "channel"},
                                                                     {"c2", "channel"},
                                                                     {"g1", "group"}}) {
            rooms << record<Room>(testspace::makeRoom(id, kind, id));
        }
        // Scripted paths leave out the "/api/client/v1" prefix that the request log includes. The
        // error answers d3's first request; the later one gets a normal reply.
        f.space.scriptApi("GET", "/rooms/d3/members", testspace::Reply::error(500, "oops", "Broken."));
        const quint64 generation = quint64(f.store->accountGeneration());
        f.store->loadMembersIfNeeded(rooms, generation);
        // No event loop has run since the first call, so the four loads are still open and must
        // not be started again.
        f.store->loadMembersIfNeeded(rooms, generation); // still pending: nothing more
        QVERIFY(testkit::waitUntil([&] { return f.store->pendingMemberLoads().isEmpty(); }));
        QCOMPARE(int(f.space.requestsTo("GET", "/api/client/v1/rooms/*/members").size()), 4);
        QVERIFY(f.store->membersByRoomID().contains("d1")); // known, even as an empty list
        // A failed load leaves no entry. An empty one would count as loaded and the room would not
        // be tried again.
        QVERIFY(!f.store->membersByRoomID().contains("d3"));
        f.space.clearRequests();
        // d1, d2 and g1 are in the map by now and the channels are skipped as before, so d3 alone
        // is asked for.
        f.store->loadMembersIfNeeded(rooms, generation); // only the failed one again
        QVERIFY(testkit::waitUntil([&] { return f.store->pendingMemberLoads().isEmpty(); }));
        QCOMPARE(int(f.space.requestsTo("GET", "/api/client/v1/rooms/*/members").size()), 1);
        QVERIFY(f.store->membersByRoomID().contains("d3"));
    }

    // Covers an answer that arrives after the account it was requested for is gone.
    void lateMemberAnswerAfterResetIsDropped() {
        Fixture f;
        // Held back for 100 ms so that the reset below comes first.
        f.space.scriptApi("GET", "/rooms/d1/members",
                          testspace::Reply::json(QJsonObject{{"members", QJsonArray{}}}).after(100));
        f.store->loadMembersIfNeeded({record<Room>(testspace::makeRoom("d1", "direct"))},
                                     quint64(f.store->accountGeneration()));
        f.store->reset();
        // Longer than the 100 ms delay, so the answer has had its chance to arrive before the map
        // is checked.
        QTest::qWait(250);
        QVERIFY(f.store->membersByRoomID().isEmpty());
    }

    // At most two names are written out and the rest are counted: five people give two names and 5
    // - 2 = 3 others. One left over takes the singular "1 other", and nobody gives an empty
    // string.
    void typingText_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("text");
        const QString e(QChar(0x2026));
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("one") << QStringList{"A"} << "A is typing" + e;
        QTest::newRow("two") << QStringList{"A", "B"} << "A and B are typing" + e;
        QTest::newRow("three") << QStringList{"A", "B", "C"} << "A, B and 1 other are typing" + e;
        QTest::newRow("five") << QStringList{"A", "B", "C", "D", "E"} << "A, B and 3 others are typing" + e;
    }
    void typingText() {
        QFETCH(QStringList, names);
        QFETCH(QString, text);
        QCOMPARE(PallixStore::typingText(names), text);
    }

    // Expired entries, the signed-in user and unknown people in the typing line.
    void typingLine() {
        ApplyFixture f;
        f.store->applyTypingEvent("r1", "u-ada", true); // me, from another device
        f.store->applyTypingEvent("r1", "u-cy", true);
        // Cy's entry starts at 0 s, Bob's and the stranger's at 5 s. The check comes at 7.5 s, so
        // with a lifetime of 7 s Cy's has run out and the other two have not.
        f.clock.advance(5'000);
        f.store->applyTypingEvent("r1", "u-bob", true);
        // Not in r1's member list, so there is no name to show and the line says "Someone".
        f.store->applyTypingEvent("r1", "u-stranger", true);
        f.clock.advance(2'500); // Cy's entry expired 0.5 s ago
        // Expiry does not remove the entry. It is left out when the line is built, so typingUntil
        // may hold people who no longer count as typing.
        QVERIFY(f.store->typingUntil().value("r1").contains("u-cy"));
        const QString line = f.store->typingNames("r1");
        // Either order is accepted, as the order of the people in the line is not part of the
        // rule.
        QVERIFY2(line == QString("Bob and Someone are typing…") ||
                     line == QString("Someone and Bob are typing…"),
                 qPrintable(line));
        // With these two stopped, what may be left is the user's own entry and Cy's expired one,
        // and neither may show up in the line.
        f.store->applyTypingEvent("r1", "u-bob", false);
        f.store->applyTypingEvent("r1", "u-stranger", false);
        QCOMPARE(f.store->typingNames("r1"), QString());
    }

    // The room ends at sequence 40 and was read up to 37, which leaves the three unread messages
    // in its counters.
    void selectRoomMarksRead() {
        Fixture f;
        QJsonObject room = testspace::makeRoom("r1", "channel", "R", 40);
        room.insert("unread", QJsonObject{{"count", 3}, {"mentions", 1}, {"last_read_sequence", 37}});
        testspace::addRoom(f.space, room);
        f.store->upsertRooms({record<Room>(room)}, std::nullopt, false);
        f.store->selectRoom(QStringLiteral("r1"));
        // The first unread message is 37 + 1 = 38. The marker has to be taken before the counters
        // are cleared; taken afterwards, from 40, it would point past the last message.
        QCOMPARE(f.store->unreadMarkers().value("r1"), 38);
        QVERIFY(!f.store->showsOverview());
        QVERIFY(testkit::waitUntil(
            [&] { return !f.space.requestsTo("POST", "/api/client/v1/rooms/r1/read").isEmpty(); }));
        QCOMPARE(f.space.requestsTo("POST", "/api/client/v1/rooms/r1/read")
                     .first()
                     .jsonBody()
                     .value("sequence")
                     .toInteger(),
                 40);
        // The local counters are zero and the last read sequence moves up to the 40 that was sent.
        QCOMPARE(f.store->room("r1")->unread, (RoomUnread{0, 0, 40}));
        QCOMPARE(f.store->unreadMarkers().value("r1"), 38); // the separator keeps its place
    }

    // The numbers are at odds on purpose: the room record ends at 5, the newest loaded message is
    // 12, and the last read sequence is already 50.
    void markReadRules() {
        Fixture f;
        QJsonObject room = testspace::makeRoom("r1", "channel", "R", 5);
        room.insert("unread", QJsonObject{{"count", 1}, {"mentions", 0}, {"last_read_sequence", 50}});
        f.store->upsertRooms({record<Room>(room)}, std::nullopt, false);
        f.store->mergeMessage(record<Message>(makeMessage("m", "r1", 12, "x")));
        const Room copy = *f.store->room("r1");
        // Asks for 3, but the loaded list ends at 12, so 12 is what the server gets.
        testkit::run(f.store->markRead(copy, 3)); // lower than the loaded end: the end is sent
        const auto posts = f.space.requestsTo("POST", "/api/client/v1/rooms/r1/read");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().jsonBody().value("sequence").toInteger(), 12);
        // The 12 just sent is below the stored 50, so the stored value stays. Lowering it would
        // turn read messages back into unread ones.
        QCOMPARE(f.store->room("r1")->unread->last_read_sequence, 50); // never lowered
        f.store->setSceneActive(false);
        // Even 99, higher than anything sent or stored so far, causes no request while the scene
        // is inactive; the total stays at one.
        testkit::run(f.store->markRead(copy, 99));
        QCOMPARE(f.space.requestsTo("POST", "/api/client/v1/rooms/r1/read").size(), 1);
    }

    // "quiet" has the newest message, 90, but nothing unread, so it is passed over. "first" and
    // "second" tie at 20 and the earlier one in the list wins, although "second" has more unread
    // messages.
    void openUnreadRoomPicksNewestEarliestOnTie() {
        Fixture f;
        QList<Room> rooms;
        for (const auto& [id, last, count] : QList<std::tuple<QString, int, int>>{
                 {"quiet", 90, 0}, {"first", 20, 1}, {"second", 20, 4}, {"old", 10, 2}}) {
            QJsonObject room = testspace::makeRoom(id, "channel", id, last);
            room.insert("unread", QJsonObject{{"count", count}, {"mentions", 0}, {"last_read_sequence", 0}});
            rooms << record<Room>(room);
        }
        f.store->upsertRooms(rooms, std::nullopt, false);
        const QUuid before = f.store->navigationRequestID();
        f.store->openUnreadRoom();
        QCOMPARE(f.store->selectedRoomID(), std::optional<QString>("first"));
        // The id changes with the jump, so the request can be noticed by comparing ids.
        QVERIFY(f.store->navigationRequestID() != before);
    }

    // One title and one symbol per room, read the same by the sidebar (its model) and the header.
    void titlesAndSymbols_data() {
        QTest::addColumn<QJsonObject>("room");
        QTest::addColumn<QStringList>("members"); // user ids; "u-ada" is the signed-in user
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        // Removes the name and slug that makeRoom fills in, so a row has just the fields it lists.
        // Otherwise the fallback rows would test the helper's defaults.
        const auto room = [](const QString& kind, const QJsonObject& fields = {}) {
            QJsonObject r = testspace::makeRoom("x", kind);
            r.remove("name");
            r.remove("slug");
            for (auto it = fields.begin(); it != fields.end(); ++it) {
                r.insert(it.key(), it.value());
            }
            return r;
        };
        // The name is tested for being blank but shown as it was entered, spaces included.
        QTest::newRow("channel name kept untrimmed")
            << room("channel", {{"name", " design "}, {"slug", "d"}}) << QStringList{} << " design "
            << "number";
        // A space and a line break count as blank, so the slug takes over.
        QTest::newRow("blank channel name gives the slug")
            << room("channel", {{"name", " \n"}, {"slug", "design"}}) << QStringList{} << "design"
            << "number";
        // A slug that is present but empty is used as it is. The word "Channel" appears only when
        // there is no slug at all, as in the next row.
        QTest::newRow("empty slug stays empty") << room("channel", {{"slug", ""}}) << QStringList{} << ""
                                                << "number";
        QTest::newRow("neither name nor slug") << room("channel") << QStringList{} << "Channel"
                                               << "number";
        QTest::newRow("private channel is locked")
            << room("channel", {{"name", "ops"}, {"visibility", "private"}}) << QStringList{} << "ops"
            << "lock";
        // Members are loaded here and still do not affect the title, unlike in direct rooms and
        // groups.
        QTest::newRow("channel members never title it")
            << room("channel", {{"name", "ops"}}) << QStringList{"u-bob"} << "ops"
            << "number";
        QTest::newRow("direct, members not loaded") << room("direct") << QStringList{} << "Direct message"
                                                    << "person.crop.circle";
        QTest::newRow("direct with the other user")
            << room("direct") << QStringList{"u-ada", "u-bob"} << "U-BOB"
            << "person.crop.circle";
        // With nobody else in the list the user's own name is shown, not the "Direct message" used
        // when no members are loaded.
        QTest::newRow("only the user loaded") << room("direct") << QStringList{"u-ada"} << "U-ADA"
                                              << "person.crop.circle";
        QTest::newRow("group, members not loaded") << room("group") << QStringList{} << "Group"
                                                   << "person.crop.circle";
        // A group's name serves as its title until the members are known. The last row has the
        // same name, but loaded members take its place.
        QTest::newRow("named group, members not loaded")
            << room("group", {{"name", "Launch"}}) << QStringList{} << "Launch"
            << "person.crop.circle";
        // The signed-in u-ada is skipped and the others keep the order of the list, so u-cy comes
        // before u-bob without any sorting.
        QTest::newRow("group names everyone else in order")
            << room("group", {{"name", "Launch"}}) << QStringList{"u-cy", "u-ada", "u-bob"} << "U-CY, U-BOB"
            << "person.crop.circle";
    }
    void titlesAndSymbols() {
        QFETCH(QJsonObject, room);
        QFETCH(QStringList, members);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        Fixture f;
        f.store->upsertRooms({record<Room>(room)}, std::nullopt, false);
        // An empty list in the table means "not loaded", so no answer is set up and no load is
        // requested.
        if (!members.isEmpty()) {
            QJsonArray list;
            for (const QString& id : members) {
                list.append(testspace::makeMember("m-" + id, testspace::makeUser(id, id.toUpper())));
            }
            testspace::setMembers(f.space, "x", list);
            // Loaded by an explicit call, since a channel's members are not fetched ahead and one
            // row needs them.
            QVERIFY(testkit::run(f.store->loadMembers("x")));
        }
        QCOMPARE(f.store->title("x"), title);
        QAbstractItemModel* model = f.store->roomsModel();
        // The store holds a single room, so row 0 is the one under test.
        const QModelIndex index = model->index(0, 0);
        QCOMPARE(model->data(index, RoomListModel::TitleRole).toString(), title);
        QCOMPARE(model->data(index, RoomListModel::SymbolRole).toString(), symbol);
        // The model and the room must give the same symbol, so the sidebar and the header cannot
        // drift apart.
        QCOMPARE(f.store->room("x")->symbol(), symbol);
    }

    void sorting() {
        Fixture f;
        QList<Room> rooms;
        // Makes one room. The starred flag sits in the membership, so a room that is not starred
        // gets no membership at all.
        auto room = [](QString id, QString kind, QString name, bool starred, bool archived) {
            QJsonObject r = testspace::makeRoom(id, kind, name);
            if (starred) {
                r.insert("my_membership", QJsonObject{{"id", id + "-m"},
                                                      {"role", "member"},
                                                      {"joined_at", "x"},
                                                      {"muted", false},
                                                      {"starred", true}});
            }
            if (archived) {
                r.insert("archived_at", "2026-01-01T00:00:00Z");
            }
            return record<Room>(r);
        };
        // Added out of order, so that a correct result cannot come from insertion order alone.
        // "Beta" and "project" test the comparison without regard to case.
        rooms << room("g", "channel", "gamma", true, false) << room("dz", "direct", "Zoe", false, false)
              << room("b", "channel", "Beta", true, false) << room("da", "direct", "Aaron", false, true)
              << room("sa", "direct", "aardvark", true, false) << room("a", "channel", "alpha", true, false)
              << room("p1", "group", "Project", false, false) << room("p2", "group", "project", false, false)
              << room("gx", "group", "", false, false);
        f.store->upsertRooms(rooms, std::nullopt, false);
        QStringList favourites;
        for (const Room& r : f.store->favoriteRooms()) {
            favourites << r.id;
        }
        // Channels come before direct rooms: "aardvark" would be first by title alone, yet "sa" is
        // last. Within the channels case is ignored, otherwise "Beta" would precede "alpha".
        QCOMPARE(favourites, (QStringList{"a", "b", "g", "sa"}));
        QStringList direct;
        // "sa" is a direct room too, but being starred it is listed among the favourites and not
        // here.
        for (const Room& r : f.store->directRooms()) {
            direct << r.id;
        }
        // "Group" (no members, no name) sorts among the titles; the archived Aaron comes last.
        QCOMPARE(direct, (QStringList{"gx", "p1", "p2", "dz", "da"}));
    }
};

// Needs no GUI, since the item models and the tester live outside the widget and window classes,
// but it does create the application object whose event loop the waits and requests depend on.
QTEST_GUILESS_MAIN(TestStoreApply)
#include "tst_storeapply.moc"
