/*
 * Checks how channels are listed, searched, joined and created, partly through plain functions and
 * partly through the models over a store and a loopback test Space. The plain rules get Room
 * values built in memory; the model tests seed JSON records, act on a ChannelDirectory or
 * NewRoomForm, and wait for joiningID() or busy() to clear before they look at the store, the
 * dismissal signal and the requests received. Scripted replies take the place of the Space's own
 * answer where a test needs a refusal, or a delay long enough to look at the state in between or
 * reset the store under a running request.
 */
#include "SpacesFixture.h"

#include "rooms/ChannelDirectory.h"
#include "rooms/NewRoomForm.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

// Test data columns travel through QVariant, so Room has to be known to Qt's meta-type system
// before QList<Room> can be a column. The macro must stand outside every namespace.
Q_DECLARE_METATYPE(pallix::Room)

using namespace pallix;
using namespace roomstest;
using testspace::Reply;

namespace {

// Name and archive time are optional because a missing value and an empty string are different
// inputs to the directory rules. For a member, a default-built membership is enough, as its
// presence is what counts here.
Room room(const QString& id, const QString& kind, std::optional<QString> name, const QString& visibility,
          bool member, std::optional<QString> archived = std::nullopt) {
    Room r;
    r.id = id;
    r.kind = kind;
    r.name = std::move(name);
    r.visibility = visibility;
    if (member) {
        r.my_membership = RoomMembership{};
    }
    r.archived_at = std::move(archived);
    return r;
}

QStringList ids(const QList<Room>& rooms) {
    QStringList out;
    for (const Room& r : rooms) {
        out << r.id;
    }
    return out;
}

// Reads the ids through data() and a role, as a view would, so the result reflects the model's
// filter and order rather than what the store holds.
QStringList rowIDs(const ChannelDirectory& directory) {
    QStringList out;
    for (int i = 0; i < directory.rowCount(); ++i) {
        out << directory.data(directory.index(i), ChannelDirectory::RoomIdRole).toString();
    }
    return out;
}

} // namespace

// Where a slot has a partner ending in _data, Qt Test runs the partner first and then the slot
// once for each row it added.
class TestDirectory : public QObject {
    Q_OBJECT
private slots:
    // Fixes the default locale before the first test, so that results which depend on it do not
    // change with the settings of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Which rooms the directory offers, and their order.
    void channelsAreFilteredAndCollated_data() {
        QTest::addColumn<QList<Room>>("rooms");
        QTest::addColumn<QStringList>("expected");
        const QString ch = QStringLiteral("channel");
        // Public channels are offered to everyone and private ones only to their members. Direct
        // and group rooms stay out even for a member, and a visibility that is neither, such as
        // "restricted", is not treated as public. "priv-in" comes before "pub" because "r" sorts
        // before "u".
        QTest::newRow("kinds and visibility")
            << QList<Room>{room("pub", ch, "pub", "public", false),
                           room("priv-out", ch, "priv", "private", false),
                           room("priv-in", ch, "priv-in", "private", true),
                           room("dm", "direct", std::nullopt, "private", true),
                           room("group", "group", "g", "private", true),
                           room("odd", ch, "odd", "restricted", false)}
            << QStringList{"priv-in", "pub"};
        // An archived channel stays listed only for its members. What decides is whether
        // archived_at is present, not its text: "a-empty" is public and has an empty value, and is
        // still left out.
        QTest::newRow("archived")
            << QList<Room>{room("a-out", ch, "a", "public", false, QString("2026-01-01T00:00:00Z")),
                           room("a-empty", ch, "b", "public", false, QString("")),
                           room("a-in", ch, "c", "private", true, QString("2026-01-01T00:00:00Z"))}
            << QStringList{"a-in"};
        // Names that differ only in case compare as equal, so the sort has to be stable. This row
        // and the next swap the two inputs; a collator that ranked case would fail one of them.
        QTest::newRow("case ties keep store order, Alpha first")
            << QList<Room>{room("beta", ch, "beta", "public", false),
                           room("Alpha", ch, "Alpha", "public", false),
                           room("alpha", ch, "alpha", "public", false)}
            << QStringList{"Alpha", "alpha", "beta"};
        QTest::newRow("case ties keep store order, alpha first")
            << QList<Room>{room("beta", ch, "beta", "public", false),
                           room("alpha", ch, "alpha", "public", false),
                           room("Alpha", ch, "Alpha", "public", false)}
            << QStringList{"alpha", "Alpha", "beta"};
        // No name sorts as "Group", whatever it shows.
        QTest::newRow("unnamed sorts as Group") << QList<Room>{room("hub", ch, "hub", "public", false),
                                                               room("ops", ch, QString(""), "public", false),
                                                               room("fig", ch, "fig", "public", false)}
                                                << QStringList{"fig", "ops", "hub"};
    }
    // In the last row "ops" has an empty name and lands between "fig" and "hub", where "Group"
    // belongs; sorted by the empty string it would come first.
    void channelsAreFilteredAndCollated() {
        QFETCH(QList<Room>, rooms);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(directoryChannels(rooms, directoryCollator())), expected);
    }

    // The first argument is the name as shown, searched together with the room's own texts. The
    // query is trimmed and case is ignored, so "  Design " finds "design-team" by name and
    // "general" through its topic, and a query of spaces alone matches.
    void searchTextsAndLabels() {
        Room design = room("d", "channel", "design-team", "public", false);
        design.slug = QStringLiteral("design");
        design.topic = QStringLiteral("Screens");
        Room review = room("r", "channel", "general", "public", false);
        review.topic = QStringLiteral("Design review on Fridays");
        QVERIFY(matchesDirectoryQuery("design-team", design, "  Design "));
        QVERIFY(matchesDirectoryQuery("general", review, "  Design "));
        QVERIFY(matchesDirectoryQuery("general", review, "   "));
        // The slug has no "#" in the searched text.
        QVERIFY(!matchesDirectoryQuery("design-team", design, "#design"));
        Room tagged = review;
        tagged.topic = QStringLiteral("Talk in #design first");
        // A "#" is searched like any other character, so this matches because the topic itself
        // contains "#design".
        QVERIFY(matchesDirectoryQuery("general", tagged, "#design"));
        QVERIFY(matchesDirectoryQuery("design-team", design, "SCREENS"));
        QVERIFY(!matchesDirectoryQuery("design-team", design, "budget"));

        // A missing count reads the same as zero, and only exactly one takes the singular.
        QCOMPARE(memberCountText(std::nullopt), QString("0 members"));
        QCOMPARE(memberCountText(0), QString("0 members"));
        QCOMPARE(memberCountText(1), QString("1 member"));
        QCOMPARE(memberCountText(12), QString("12 members"));

        Fixture f;
        // Without an account the sentence speaks of "this Space". A missing display name falls
        // back to the server id, as for bea, but an empty one is used as it is, which leaves the
        // two spaces in cy's sentence.
        QCOMPARE(directorySubtitle(std::nullopt), QString("Channels in this Space you can open or join"));
        QCOMPARE(directorySubtitle(f.ada), QString("Channels in Harbour you can open or join"));
        QCOMPARE(directorySubtitle(f.bea), QString("Channels in harbour you can open or join"));
        QCOMPARE(directorySubtitle(f.cy), QString("Channels in  you can open or join"));
    }

    void rowsFollowTheStoreAndTheQuery() {
        Fixture f;
        ChannelDirectory directory;
        QAbstractItemModelTester tester(&directory);
        // The store is attached while it is still empty, so the rows below can only come from the
        // model following later changes; the tester checks the model's signals and indexes as they
        // happen.
        directory.setStore(f.store.get());
        directory.setAccounts(f.accounts.get());
        QCOMPARE(directory.rowCount(), 0);
        QCOMPARE(directory.emptyDescription(), QString("This Space has no channels you can open yet."));
        // Spaces alone already switch to the search wording, although the filter treats such a
        // query as blank.
        directory.setQuery("  ");
        QCOMPARE(directory.emptyDescription(), QString("Try a different name, topic or #slug."));
        directory.setQuery("");

        QJsonObject general = channel("r-general", "general", "public", "member");
        general.insert("topic", "  Everything else  ");
        general.insert("member_count", 1);
        f.seedRoom(general);
        f.seedRoom(channel("r-design", "design", "public"));
        // The rooms were seeded in the opposite order, so this shows sorting by name. r-design was
        // seeded without a role and is therefore the row the user does not belong to.
        QCOMPARE(rowIDs(directory), (QStringList{"r-design", "r-general"}));
        const QModelIndex first = directory.index(0);
        QCOMPARE(directory.data(first, ChannelDirectory::IsMemberRole).toBool(), false);
        QCOMPARE(directory.data(first, ChannelDirectory::MemberCountTextRole).toString(),
                 QString("0 members"));
        const QModelIndex second = directory.index(1);
        QCOMPARE(directory.data(second, ChannelDirectory::TopicRole).toString(), QString("Everything else"));
        QCOMPARE(directory.data(second, ChannelDirectory::MemberCountTextRole).toString(),
                 QString("1 member"));

        // Each row carries the room's own symbol: a private channel is never shown with "#".
        QCOMPARE(directory.data(first, ChannelDirectory::SymbolRole).toString(), QString("number"));
        f.seedRoom(channel("r-secret", "secret", "private", "member"));
        QCOMPARE(
            directory
                .data(directory.index(rowIDs(directory).indexOf("r-secret")), ChannelDirectory::SymbolRole)
                .toString(),
            QString("lock"));

        // Only the topic "Everything else" contains this text, so the match comes from a field
        // other than the name.
        directory.setQuery("ELSE");
        QCOMPARE(rowIDs(directory), QStringList{"r-general"});

        // Opening a channel the user is not in does nothing; one they are in is selected.
        QSignalSpy dismissed(&directory, &ChannelDirectory::dismissRequested);
        // The query has hidden r-design from the rows by now; open() is given a room id, not a
        // row.
        directory.open("r-design");
        QCOMPARE(dismissed.size(), 0);
        QCOMPARE(f.store->selectedRoomID(), std::nullopt);
        directory.open("r-general");
        QCOMPARE(dismissed.size(), 1);
        QCOMPARE(f.store->selectedRoomID(), QString("r-general"));
    }

    void joiningSelectsTheRoomAndCloses() {
        Fixture f;
        f.seedRoom(channel("r-design", "design", "public"));
        f.seedRoom(channel("r-ops", "ops", "public"));
        ChannelDirectory directory;
        directory.setStore(f.store.get());
        QSignalSpy dismissed(&directory, &ChannelDirectory::dismissRequested);
        f.space.scriptApi("POST", "/rooms/r-design/join",
                          Reply::json(channel("r-design", "design", "public", "member")).after(150));
        // join() returns with joiningID already set, and the delayed reply keeps the request
        // running while the row states are read.
        directory.join("r-design");
        // While it runs this row says so, and every other Join is off.
        QCOMPARE(directory.joiningID(), QString("r-design"));
        // Both row numbers are found once and stay good after the join, since the joined room
        // keeps its name: design is row 0 and ops row 1.
        const int design = int(rowIDs(directory).indexOf("r-design"));
        const int ops = int(rowIDs(directory).indexOf("r-ops"));
        QVERIFY(directory.data(directory.index(design), ChannelDirectory::JoiningRole).toBool());
        QVERIFY(!directory.data(directory.index(design), ChannelDirectory::JoinDisabledRole).toBool());
        QVERIFY(directory.data(directory.index(ops), ChannelDirectory::JoinDisabledRole).toBool());
        QVERIFY(testkit::waitUntil([&] { return !directory.joiningID(); }));
        QCOMPARE(dismissed.size(), 1);
        QCOMPARE(f.store->selectedRoomID(), QString("r-design"));
        // The room was seeded without a membership, so finding one here shows that the record in
        // the reply replaced it in the store.
        QVERIFY(f.store->room("r-design")->my_membership);
        const auto sent = f.api("POST", "/rooms/r-design/join");
        QCOMPARE(sent.size(), 1);
        // The join carries an empty JSON object, not an empty body.
        QCOMPARE(sent.first().body, QByteArray("{}"));
        QVERIFY(sent.first().query.isEmpty());
        QVERIFY(!directory.data(directory.index(ops), ChannelDirectory::JoinDisabledRole).toBool());
    }

    void joinFailuresShowOneSentence() {
        Fixture f;
        f.seedRoom(channel("r-design", "design", "public"));
        ChannelDirectory directory;
        directory.setStore(f.store.get());
        QSignalSpy dismissed(&directory, &ChannelDirectory::dismissRequested);
        f.space.scriptApi("POST", "/rooms/r-design/join",
                          Reply::error(403, "forbidden", "Only invited people can join this channel."));
        directory.join("r-design");
        QVERIFY(testkit::waitUntil([&] { return !directory.joiningID(); }));
        // The message in the Space's error reply is shown word for word, the sheet stays open and
        // no room is selected.
        QCOMPARE(directory.error(), QString("Only invited people can join this channel."));
        QCOMPARE(dismissed.size(), 0);
        QCOMPARE(f.store->selectedRoomID(), std::nullopt);

        // A new attempt clears the text before it runs; an account switch meanwhile turns the reply
        // into the fallback sentence and changes nothing.
        f.space.scriptApi("POST", "/rooms/r-design/join",
                          Reply::json(channel("r-design", "design", "public", "member")).after(150));
        directory.join("r-design");
        QCOMPARE(directory.error(), std::nullopt);
        // The reply under way is a success with a membership in it. Arriving after the reset it
        // must not select the room, because it answers a request made for the earlier state.
        f.store->reset();
        QVERIFY(testkit::waitUntil([&] { return !directory.joiningID(); }));
        QCOMPARE(directory.error(), ChannelDirectory::joinFailedText);
        QCOMPARE(f.store->selectedRoomID(), std::nullopt);
    }

    void privateChannelsRefuseStrangersOnTheSpace() {
        Fixture f;
        f.seedRoom(channel("r-secret", "secret", "private"));
        ChannelDirectory directory;
        directory.setStore(f.store.get());
        // The directory would not list it; joining it anyway is refused by the Space.
        directory.join("r-secret");
        // No reply is scripted, so the refusal comes from the test Space itself, which holds this
        // private channel without a membership for the user.
        QVERIFY(testkit::waitUntil([&] { return !directory.joiningID(); }));
        QCOMPARE(directory.error(), QString("Only invited people can join this channel."));
    }

    // ---- New room ----

    void newRoomFormRules() {
        NewRoomForm form;
        QCOMPARE(form.visibility(), QString("private"));
        QVERIFY(!form.canCreate());
        QCOMPARE(form.previewText(), QString("#channel"));
        form.setVisibility("public");
        QCOMPARE(form.previewText(), QString("channel"));
        // The name is judged after trimming, so spaces and line breaks alone do not enable
        // creation. Spaces inside it are kept: "  Road Map " becomes "Road Map".
        form.setName(" \n  ");
        QVERIFY(!form.canCreate());
        form.setName("  Road Map ");
        QVERIFY(form.canCreate());
        QCOMPARE(form.previewText(), QString("Road Map"));
        form.setVisibility("private");
        QCOMPARE(form.previewText(), QString("#Road Map"));
        form.setVisibility("restricted"); // only two choices exist
        QCOMPARE(form.visibility(), QString("public"));
    }

    // Name and topic lose white space at both ends, tabs and line breaks included, and a topic
    // with nothing left drops its key instead of sending an empty string.
    void createSendsTheExactBody_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("blank topic left out")
            << " \tRoad Map\n"
            << "   "
            << "private" << QByteArray(R"({"kind":"channel","name":"Road Map","visibility":"private"})");
        QTest::newRow("topic trimmed, public")
            << "plans"
            << "  Next quarter \n"
            << "public"
            << QByteArray(
                   R"({"kind":"channel","name":"plans","topic":"Next quarter","visibility":"public"})");
    }
    void createSendsTheExactBody() {
        QFETCH(QString, name);
        QFETCH(QString, topic);
        QFETCH(QString, visibility);
        QFETCH(QByteArray, body);
        Fixture f;
        NewRoomForm form;
        form.setStore(f.store.get());
        QSignalSpy dismissed(&form, &NewRoomForm::dismissRequested);
        form.setName(name);
        form.setTopic(topic);
        form.setVisibility(visibility);
        form.create();
        // The form is busy as soon as create() returns, and canCreate() turns false with it, so
        // the button cannot start a second room while the first is being made.
        QVERIFY(form.busy());
        QVERIFY(!form.canCreate());
        QVERIFY(testkit::waitUntil([&] { return !form.busy(); }));
        const auto sent = f.api("POST", "/rooms");
        QCOMPARE(sent.size(), 1);
        // Parsing the body and printing it compactly puts the keys in QJsonObject's sorted order,
        // so the comparison covers fields and values but not the layout sent. New expected bodies
        // need their keys in alphabetical order.
        QCOMPARE(QJsonDocument::fromJson(sent.first().body).toJson(QJsonDocument::Compact), body);
        QCOMPARE(dismissed.size(), 1);
        // The Space chooses the new id, so the test learns it from the selection the form left in
        // the store.
        const QString id = f.store->selectedRoomID().value_or(QString());
        QVERIFY(f.store->room(id));
        QCOMPARE(f.store->room(id)->name, name.trimmed());
    }

    void createFailuresStayOnTheForm() {
        Fixture f;
        // Held by pointer so that the form can be destroyed in the middle of a request further
        // down.
        auto form = std::make_unique<NewRoomForm>();
        form->setStore(f.store.get());
        QSignalSpy dismissed(form.get(), &NewRoomForm::dismissRequested);
        form->setName("Taken");
        f.space.scriptApi("POST", "/rooms", Reply::error(422, "validation_failed", "That name is taken."));
        form->create();
        QVERIFY(testkit::waitUntil([&] { return !form->busy(); }));
        QCOMPARE(form->error(), QString("That name is taken."));
        QCOMPARE(dismissed.size(), 0);
        // A refused creation leaves no room behind in the store, and the form keeps the typed name
        // for another try.
        QCOMPARE(f.store->rooms().size(), 0);
        QCOMPARE(form->name(), QString("Taken"));

        // A second try clears the text first; closing the sheet meanwhile does not stop it, and the
        // new room is still opened.
        f.space.scriptApi("POST", "/rooms",
                          Reply::json(channel("r-new", "taken-2", "private", "owner"), 201).after(150));
        form->create();
        QCOMPARE(form->error(), std::nullopt);
        form.reset();
        // The form is gone, so the wait has to watch the store. The request must therefore not
        // depend on the form's lifetime to finish and select the room.
        QVERIFY(testkit::waitUntil([&] { return f.store->selectedRoomID().has_value(); }));
        QCOMPARE(f.store->selectedRoomID(), QString("r-new"));

        // A failure that is not the Space's own (here the account changing under the request) gives
        // the sheet's sentence.
        NewRoomForm again;
        again.setStore(f.store.get());
        again.setName("x");
        f.space.scriptApi("POST", "/rooms",
                          Reply::json(channel("r-late", "x", "private", "owner"), 201).after(150));
        again.create();
        f.store->reset();
        QVERIFY(testkit::waitUntil([&] { return !again.busy(); }));
        QCOMPARE(again.error(), NewRoomForm::createFailedText);
        // The late reply was a 201 with a full room record; it must not be added to a store that
        // has been reset since the request went out.
        QVERIFY(!f.store->room("r-late"));
    }
};

// Runs with a QCoreApplication: the models and the loopback requests need an event loop but no
// window.
QTEST_GUILESS_MAIN(TestDirectory)
#include "tst_directory.moc"
