// The channel settings form against the test Space: grapheme limits, what counts as a change,
// the exact save and archive bodies, deleting, and the Space's refusals.
#include "DetailsFixture.h"

#include "rooms/ChannelSettingsModel.h"

#include <QTest>

using namespace pallix;
using namespace detailstest;

namespace {

// Only a null topic leaves the key out, as a call with QString() does; an empty but non-null
// string would be inserted as "". The insert of the name replaces a name that channel() may have
// set already.
QJsonObject namedChannel(const QString& id, const QString& name, const QString& topic) {
    QJsonObject room = channel(id, "owner");
    room.insert("name", name);
    if (!topic.isNull()) {
        room.insert("topic", topic);
    }
    return room;
}

} // namespace

// Every test makes its own Fixture before the form, so the store outlives the form that points to
// it and no room, request or scripted reply carries over to the next test.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void limitsCountCharactersPeopleSee() {
        Fixture f;
        f.seedRoom(namedChannel("general", "general", "Hello"));
        ChannelSettingsModel form;
        form.setStore(f.store.get());
        form.setRoomID("general");
        form.setName(QString(100, 'x'));
        QCOMPARE(form.name(), QString(80, 'x'));
        QCOMPARE(form.nameLength(), 80);
        // One flag is two code points, four UTF-16 units in a QString and eight bytes in UTF-8,
        // yet it has to count as one.
        const QString flag =
            QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"); // two code points, one character
        // 300 flags are 1200 UTF-16 units. The cut keeps 280 flags, or 1120 units; a limit of 280
        // on QString::size() would keep only 70 of them. Comparing the text as well shows that the
        // cut falls between flags and never inside one.
        form.setTopic(flag.repeated(300));
        QCOMPARE(form.topicLength(), 280);
        QCOMPARE(form.topic(), flag.repeated(280));
    }

    // changed and canSave are separate columns because they can differ: a blank name is an edit,
    // but one that cannot be saved.
    void changeDetection_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("canSave");
        // The same visible word in two encodings: a single code point for the accented letter, and
        // a plain "e" followed by a combining accent. As raw QStrings they differ, so calling them
        // unchanged takes normalisation.
        const QString composed = QString::fromUtf8("Caf\xC3\xA9");
        const QString decomposed = QString::fromUtf8("Cafe\xCC\x81");
        QTest::newRow("unchanged") << composed << "Hello"
                                   << "public" << false << false;
        // Name and topic are compared without the white space around them, tabs and newlines
        // included.
        QTest::newRow("spaces and newlines around") << "  " + composed + "\n"
                                                    << "\tHello "
                                                    << "public" << false << false;
        QTest::newRow("canonically equal") << decomposed << "Hello"
                                           << "public" << false << false;
        QTest::newRow("case counts") << "café"
                                     << "Hello"
                                     << "public" << true << true;
        QTest::newRow("blank name") << "   "
                                    << "Hello"
                                    << "public" << true << false;
        // Unlike the name, the topic may be emptied, so this edit can be saved.
        QTest::newRow("topic cleared") << composed << ""
                                       << "public" << true << true;
        QTest::newRow("visibility") << composed << "Hello"
                                    << "private" << true << true;
    }

    void changeDetection() {
        QFETCH(QString, name);
        QFETCH(QString, topic);
        QFETCH(QString, visibility);
        QFETCH(bool, changed);
        QFETCH(bool, canSave);
        Fixture f;
        f.seedRoom(namedChannel("general", QString::fromUtf8("Caf\xC3\xA9"), "Hello"));
        ChannelSettingsModel form;
        form.setStore(f.store.get());
        form.setRoomID("general");
        form.setName(name);
        form.setTopic(topic);
        form.setVisibility(visibility);
        QCOMPARE(form.hasChanges(), changed);
        QCOMPARE(form.canSave(), canSave);
        // Discarding has to return all three fields to the room's values from every row, the blank
        // name included.
        form.discard();
        QVERIFY(!form.hasChanges());
    }

    void saveSendsAllThreeKeys() {
        Fixture f;
        f.seedRoom(namedChannel("general", "general", "Hello"));
        ChannelSettingsModel form;
        form.setStore(f.store.get());
        form.setRoomID("general");
        // Trimmed, the name equals the stored one, so it is the blank topic alone that makes the
        // form savable.
        form.setName("  general  ");
        form.setTopic("   ");
        QVERIFY(form.canSave());
        form.save();
        // The saving state is set before save() returns, and it turns canSave() off, so a second
        // press cannot start another request.
        QVERIFY(form.isSaving());
        QVERIFY(!form.canSave());
        QVERIFY(testkit::waitUntil([&] { return !form.isSaving(); }));
        // All three keys go out although only the topic changed. The name is sent trimmed, and a
        // topic of nothing but spaces is sent as null rather than as an empty string.
        QCOMPARE(f.api("PATCH", "/rooms/general").first().jsonBody(),
                 QJsonObject({{"name", "general"}, {"topic", QJsonValue::Null}, {"visibility", "public"}}));
        // The store has taken over the cleared topic as an unset one, not as an empty string.
        QVERIFY(!f.store->room("general")->topic);

        f.space.scriptApi("PATCH", "/rooms/general",
                          testspace::Reply::error(409, "conflict", "That name is taken."));
        form.setName("random");
        form.save();
        QVERIFY(testkit::waitUntil([&] { return !form.isSaving(); }));
        // A refusal shows the Space's own message and keeps the typed name, so that it can be
        // corrected. Discarding clears the message together with the edits.
        QCOMPARE(form.errorText(), QStringLiteral("That name is taken."));
        QCOMPARE(form.name(), QStringLiteral("random"));
        form.discard();
        QCOMPARE(form.errorText(), QString());
    }

    void aFreshStartDropsTheEarlierFormsErrorAndFlags() {
        Fixture f;
        f.seedRoom(namedChannel("general", "general", "Hello"));
        ChannelSettingsModel form;
        form.setStore(f.store.get());
        form.setRoomID("general");
        f.space.scriptApi("PATCH", "/rooms/general",
                          testspace::Reply::error(409, "conflict", "That name is taken."));
        form.setName("random");
        form.save();
        QVERIFY(testkit::waitUntil([&] { return !form.isSaving(); }));
        QCOMPARE(form.errorText(), QStringLiteral("That name is taken."));

        // A sync renames the room: the pane starts again, without the old line.
        form.setRoomID("general");
        // The id passed is the one already set, so setRoomID() has to restart the form even when
        // the id does not change.
        QCOMPARE(form.errorText(), QString());

        // A slow failing save is under way when the room changes: the new form is idle and stays
        // silent when the old request fails.
        f.space.scriptApi("PATCH", "/rooms/general",
                          testspace::Reply::error(409, "conflict", "That name is taken.").after(300));
        form.setName("other");
        form.save();
        QVERIFY(form.isSaving() && form.isBusy());
        // The reply is held back for 300 ms, so the request is still open when the form restarts.
        form.setRoomID("general");
        QVERIFY(!form.isSaving() && !form.isBusy());
        QVERIFY(form.canSave() == false); // the fresh form has no edits
        // Two requests are the refused save above and the slow one. Waiting for the second makes
        // sure that it really reached the Space; otherwise the silence checked below would prove
        // nothing.
        QVERIFY(testkit::waitUntil([&] { return f.api("PATCH", "/rooms/general").size() == 2; }));
        // 500 ms is longer than the 300 ms delay of the reply, so the failure has had time to
        // arrive before the form is checked.
        testkit::settle(500);
        QCOMPARE(form.errorText(), QString());
        QVERIFY(!form.isSaving());
    }

    void archiveAndReopen() {
        Fixture f;
        f.seedRoom(namedChannel("general", "general", "Hello"));
        ChannelSettingsModel form;
        form.setStore(f.store.get());
        form.setRoomID("general");
        QVERIFY(!form.isArchived());
        form.toggleArchived();
        QVERIFY(form.isArchiving());
        QVERIFY(testkit::waitUntil([&] { return !form.isArchiving(); }));
        // Archiving sends its own key only, unlike save() with its three. The literal time can
        // match only while the fixture's time stands still.
        QCOMPARE(f.api("PATCH", "/rooms/general").first().jsonBody(),
                 QJsonObject({{"archived_at", "2026-01-01T12:00:00Z"}}));
        QCOMPARE(f.store->room("general")->archived_at, std::optional<QString>("2026-01-01T12:00:00Z"));

        form.setRoomID("general"); // the panel builds the form again from the archived room
        QVERIFY(form.isArchived());
        // The direction comes from the form's own archived state: it now starts from an archived
        // room, so the same call sends null.
        form.toggleArchived();
        QVERIFY(testkit::waitUntil([&] { return !form.isArchiving(); }));
        QCOMPARE(f.api("PATCH", "/rooms/general").last().jsonBody(),
                 QJsonObject({{"archived_at", QJsonValue::Null}}));

        // A reply without a JSON error body has no message to show, so the text is built from the
        // status code.
        f.space.scriptApi("PATCH", "/rooms/general", testspace::Reply::raw(500, "", "text/plain"));
        form.setRoomID("general");
        form.toggleArchived();
        QVERIFY(testkit::waitUntil([&] { return !form.isArchiving(); }));
        QCOMPARE(form.errorText(), QStringLiteral("The Space returned 500."));
    }

    void deleteTitleAndDelete() {
        Fixture f;
        f.seedRoom(namedChannel("general", "general", QString()));
        // With neither slug nor name the title falls back to "Group", and the address line is left
        // with the bare "#".
        QJsonObject bare = channel("bare", "owner");
        bare.remove("slug");
        bare.remove("name");
        f.seedRoom(bare);
        ChannelSettingsModel form;
        form.setStore(f.store.get());
        form.setRoomID("bare");
        QCOMPARE(form.deleteTitle(), QStringLiteral("Delete #Group?"));
        QCOMPARE(form.addressLine(), QStringLiteral("#"));
        // Without a slug the address line follows the typed name, trimmed but with its inner space
        // kept.
        form.setName("  new name ");
        QCOMPARE(form.addressLine(), QStringLiteral("#new name"));

        form.setRoomID("general");
        QCOMPARE(form.deleteTitle(), QStringLiteral("Delete #general?"));
        // This room's address stays "#general" while another name is being typed, in contrast to
        // the room without a slug above.
        form.setName("elsewhere");
        QCOMPARE(form.addressLine(), QStringLiteral("#general"));
        // The scripted refusal answers only the first DELETE. The second one is handled normally
        // and succeeds, which is why the same call can be tested both ways.
        f.space.scriptApi("DELETE", "/rooms/general",
                          testspace::Reply::error(403, "forbidden", "Only owners can delete."));
        form.deleteChannel();
        QVERIFY(testkit::waitUntil([&] { return !form.isDeleting(); }));
        QCOMPARE(form.errorText(), QStringLiteral("Only owners can delete."));
        // The room leaves the store only after the Space has agreed, so a refused delete keeps it.
        QVERIFY(f.store->room("general"));
        form.deleteChannel();
        QVERIFY(testkit::waitUntil([&] { return !form.isDeleting(); }));
        QVERIFY(!f.store->room("general"));
        QCOMPARE(f.api("DELETE", "/rooms/general").size(), 2);
    }

    void visibilityLabels() {
        Fixture f;
        QJsonObject odd = namedChannel("odd", "odd", "x");
        // A visibility the form does not know is labelled private, the narrower of the two labels.
        // It also must not count as an edit, or merely opening such a room would offer to save it.
        odd.insert("visibility", "restricted");
        f.seedRoom(odd);
        ChannelSettingsModel form;
        form.setStore(f.store.get());
        form.setRoomID("odd");
        QCOMPARE(form.visibilityLabel(), ChannelSettingsModel::privateLabel);
        QVERIFY(!form.hasChanges());
        form.setVisibility("public");
        QCOMPARE(form.visibilityLabel(), ChannelSettingsModel::publicLabel);
        QVERIFY(form.hasChanges());
    }
};

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
