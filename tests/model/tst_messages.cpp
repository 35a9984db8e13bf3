/*
 * Feeds hand-built JSON to the decoders for messages, attachments, reactions, upload records,
 * search pages and command replies, then checks the decoded values, the DecodingError cases and
 * the JSON that toJson writes back. Most inputs start as a valid fixture that with or without
 * changes in one place, so a failing row points at one rule. A slot ending in _data fills a table,
 * and Qt Test runs the slot of the same name once per row, where QFETCH reads the columns by name.
 * The slots share no state; each builds its own input, so they can run alone or in any order.
 */
#include "Fixtures.h"

#include "model/Message.h"
#include "model/MessagePage.h"
#include "support/Clock.h"

#include <QTest>

using namespace pallix;
using namespace fixtures;

// Lets Json be a column type for addColumn and QFETCH, which carry values through Qt's meta type
// system. The macro specialises a Qt template, so it must stay at global scope with the qualified
// type name, ahead of the first use.
Q_DECLARE_METATYPE(pallix::Json)

namespace {

// Walks the object in its own iteration order, which for OrderedJson is the order toJson wrote the
// keys in. Comparing the result with a list therefore checks the order as well as the set of keys.
std::vector<std::string> keysOf(const OrderedJson& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

// A complete, decodable upload block that the upload tests break in one place at a time. The inner
// braces of headers hold one name and value pair, which makes an object and not an array.
Json uploadJson() {
    return Json{{"method", "PUT"},
                {"url", "https://files.demo/u/1"},
                {"headers", {{"Content-Type", "image/png"}}},
                {"expires_at", "2026-01-01T00:10:00Z"}};
}

} // namespace

// Qt Test finds the cases through the meta object, so a new case has to be a private slot; a plain
// member function would compile but not run.
class TestMessages : public QObject {
    Q_OBJECT

private slots:
    // Separates missing from malformed: a sender that is absent or null is accepted, while an
    // empty object or a plain string in its place is an error. Wrong types are rejected and not
    // converted, so room_sequence "7" and mentions_everyone "true" both fail.
    void messageDecoding_data() {
        QTest::addColumn<Json>("message");
        QTest::addColumn<bool>("ok");
        // Used whole in the full row and stripped of me in a failing one, so the difference
        // between those results comes from the missing key.
        const Json reaction{{"emoji", "👍"}, {"count", 2}, {"me", true}};
        QTest::newRow("minimal") << messageJson() << true;
        QTest::newRow("no sender") << without(messageJson(), "sender") << true;
        QTest::newRow("null sender") << with(messageJson(), "sender", nullptr) << true;
        QTest::newRow("empty sender") << with(messageJson(), "sender", Json::object()) << false;
        QTest::newRow("sender is text") << with(messageJson(), "sender", "u1") << false;
        // One bad element spoils the whole list: "a" is a fine mention, but the 1 beside it makes
        // decoding fail instead of being skipped.
        QTest::newRow("mentions hold a number")
            << with(messageJson(), "mentions", Json::array({"a", 1})) << false;
        QTest::newRow("mentions hold null")
            << with(messageJson(), "mentions", Json::array({nullptr})) << false;
        QTest::newRow("mentions not a list") << with(messageJson(), "mentions", "a") << false;
        QTest::newRow("mentions_everyone text") << with(messageJson(), "mentions_everyone", "true") << false;
        QTest::newRow("no created_at") << without(messageJson(), "created_at") << false;
        QTest::newRow("no room_sequence") << without(messageJson(), "room_sequence") << false;
        QTest::newRow("room_sequence text") << with(messageJson(), "room_sequence", "7") << false;
        // Null counts as absent for an optional field, unlike the required fields above, which
        // must be there with the right type.
        QTest::newRow("reply_count null") << with(messageJson(), "reply_count", nullptr) << true;
        QTest::newRow("reaction without me")
            << with(messageJson(), "reactions", Json::array({without(reaction, "me")})) << false;
        QTest::newRow("attachment without byte_size")
            << with(messageJson(), "attachments", Json::array({without(attachmentJson(), "byte_size")}))
            << false;
        QTest::newRow("attachment minimal")
            << with(messageJson(), "attachments", Json::array({attachmentJson()})) << true;
        // Reads from the inside out: preview_ready is set to null first, then checksum on the
        // result. Both are optional, so the attachment still decodes.
        QTest::newRow("attachment with nulls")
            << with(
                   messageJson(), "attachments",
                   Json::array({with(with(attachmentJson(), "preview_ready", nullptr), "checksum", nullptr)}))
            << true;
        // Sets several optional fields together, so the read-back check in messageDecoding covers
        // them in one message.
        QTest::newRow("full") << with(with(with(with(messageJson(), "reactions", Json::array({reaction})),
                                                "mentions", Json::array({"u2"})),
                                           "edited_at", "2026-01-01T10:01:00Z"),
                                      "sender_override", "Build bot")
                              << true;
    }
    // Decodes the row's message as the second entry of a page, behind a valid one. A failing row
    // thus also proves that one bad message fails the whole page and is not dropped from it.
    void messageDecoding() {
        QFETCH(Json, message);
        QFETCH(bool, ok);
        const Json page{{"messages", Json::array({messageJson("m0"), message})}, {"has_more", true}};
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<MessagePage>(page));
            return;
        }
        // Index 1 is the row's message; index 0 is the valid m0, so changing the order in the
        // array above would test the wrong one.
        const Message decoded = fromJson<MessagePage>(page).messages.at(1);
        // What the snapshot writes reads back equal, and absent optionals are never written as null.
        const OrderedJson written = toJson(decoded);
        // Goes through text with dump and parse, so the comparison covers what survives
        // serialisation and not just the in-memory JSON object.
        QCOMPARE(fromJson<Message>(Json::parse(written.dump())), decoded);
        // Equal messages must hash equally, or a hash container would miss an entry that is there.
        QCOMPARE(qHash(fromJson<Message>(Json::parse(written.dump()))), qHash(decoded));
        // Searches the whole text, nested objects included. A fixture string containing the
        // letters null would trip it too, so keep such text out of the rows.
        QVERIFY(written.dump().find("null") == std::string::npos);
    }

    // Shows which fields fall back to a plain value and which stay unset. Mentions and attachments
    // are empty lists and mentions_everyone is false, but reactions and reply_count hold no value,
    // so callers can tell "not given" from zero or empty.
    void decoderDefaults() {
        const Message message = fromJson<Message>(without(messageJson(), "sender"));
        QCOMPARE(message.sender, User::deletedAccount());
        QVERIFY(message.mentions.isEmpty());
        QVERIFY(!message.mentions_everyone);
        QVERIFY(message.attachments.isEmpty());
        QVERIFY(!message.reactions.has_value());
        QVERIFY(!message.reply_count.has_value());

        const OrderedJson written = toJson(message);
        // Nine keys: the empty lists and the false flag are written out, the unset optionals leave
        // no key, and the sender appears although the input had none.
        const std::vector<std::string> expected{"id",        "room_id",  "room_sequence",     "text",
                                                "sender",    "mentions", "mentions_everyone", "attachments",
                                                "created_at"};
        QCOMPARE(keysOf(written), expected);
        QCOMPARE(written["sender"]["display_name"].get<std::string>(), std::string("Deleted account"));
        // The placeholder is written as an ordinary user object, so reading it back gives the same
        // user without relying on the missing-sender fallback.
        QCOMPARE(fromJson<Message>(Json::parse(written.dump())).sender, User::deletedAccount());
    }

    // Fills the optional message fields and checks that toJson sets the key order itself: the
    // input lists sender_override first, yet it comes out sixth.
    void fullMessageWritesEveryKeyInOrder() {
        Json source = messageJson();
        source.update(Json{{"sender_override", "CI"},
                           {"client_message_id", "c-1"},
                           {"parent_id", "m0"},
                           {"reply_count", 2},
                           {"mentions", Json::array({"u2"})},
                           {"mentions_everyone", true},
                           {"attachments", Json::array({with(attachmentJson(), "preview_ready", true)})},
                           {"reactions", Json::array()},
                           {"edited_at", "2026-01-01T10:01:00Z"},
                           {"deleted_at", "2026-01-01T10:02:00Z"}});
        const OrderedJson written = toJson(fromJson<Message>(source));
        // The nine keys from decoderDefaults plus seven optional ones make sixteen. The optional
        // keys sit among the fixed ones, and created_at stays last, even after deleted_at.
        const std::vector<std::string> expected{
            "id",          "room_id",         "room_sequence",     "text",
            "sender",      "sender_override", "client_message_id", "parent_id",
            "reply_count", "mentions",        "mentions_everyone", "attachments",
            "reactions",   "edited_at",       "deleted_at",        "created_at"};
        QCOMPARE(keysOf(written), expected);
        const std::vector<std::string> attachmentKeys{"id",        "room_id", "filename",   "mime_type",
                                                      "byte_size", "status",  "created_at", "preview_ready"};
        QCOMPARE(keysOf(written["attachments"][0]), attachmentKeys);
        // A reactions list that is present but empty is kept as an empty array and not left out
        // like an unset one.
        QCOMPARE(written["reactions"].dump(), std::string("[]"));
    }

    // An unset reactions field and an empty list are different states, both in equality and in the
    // written JSON. Merging them would lose the information whether reactions were sent at all.
    // Looking up one emoji finds nothing in either state, so reaction can be called without
    // checking first.
    void absentAndEmptyReactionsDiffer() {
        const Message absent = fromJson<Message>(messageJson());
        const Message empty = fromJson<Message>(with(messageJson(), "reactions", Json::array()));
        QVERIFY(!(absent == empty));
        QVERIFY(!toJson(absent).contains("reactions"));
        QCOMPARE(toJson(empty)["reactions"].size(), size_t(0));
        QVERIFY(!absent.reaction("👍") && !empty.reaction("👍"));

        // Same emoji and same me flag, but counts of 2 and 3: the count takes part in equality, so
        // a changed number shows up as a changed reaction.
        const MessageReaction two{QStringLiteral("👍"), 2, true};
        const MessageReaction three{QStringLiteral("👍"), 3, true};
        QVERIFY(!(two == three));
    }

    // The count picks "person" for 1 and "people" otherwise, including 0. The me flag
    // independently adds "including you" and switches the closing action from reacting to
    // removing. Counts are streamed as qint64 because the value's type has to match the column
    // type exactly.
    void reactionLabels_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("me");
        QTest::addColumn<QString>("label");
        QTest::newRow("one, mine") << qint64(1) << true << "🎉, 1 person including you. Remove yours.";
        QTest::newRow("one, not mine") << qint64(1) << false << "🎉, 1 person. React too.";
        QTest::newRow("many") << qint64(12) << false << "🎉, 12 people. React too.";
        QTest::newRow("zero") << qint64(0) << true << "🎉, 0 people including you. Remove yours.";
    }
    void reactionLabels() {
        QFETCH(qint64, count);
        QFETCH(bool, me);
        QFETCH(QString, label);
        // The outer parentheses are needed: without them the preprocessor would split the braced
        // initialiser at its commas and pass QCOMPARE too many arguments.
        QCOMPARE((MessageReaction{QStringLiteral("🎉"), count, me}.accessibilityLabel()), label);
    }

    void displayFacts() {
        Message message = fromJson<Message>(messageJson());
        message.text = QStringLiteral("see https://example.org");
        QVERIFY(message.wantsLinkPreviews());
        message.text = QStringLiteral("see www.example.org");
        QVERIFY(message.wantsLinkPreviews());
        message.text = QStringLiteral("ftp://example.org or example.org");
        QVERIFY(!message.wantsLinkPreviews());
        message.text = QStringLiteral("https://example.org");
        // The text alone would ask for a preview, so the false result comes from the deletion. The
        // field stays set, which means the call checks below run on a deleted message.
        message.deleted_at = QStringLiteral("2026-01-01T00:00:00Z");
        QVERIFY(!message.wantsLinkPreviews());

        message.text = QStringLiteral("📞 Call started");
        QVERIFY(!message.isCallEvent());
        // A call event needs both marks: the text alone was refused just above, and with this id
        // in place a text that has the phone sign at the end is refused below.
        message.client_message_id = QStringLiteral("call:c1");
        QVERIFY(message.isCallEvent());
        message.text = QStringLiteral("Call 📞");
        QVERIFY(!message.isCallEvent());

        Attachment attachment = fromJson<Attachment>(attachmentJson());
        QVERIFY(!attachment.isImage());
        // The type is compared without regard to case, so upper-case IMAGE/PNG still counts as an
        // image. Being a ready image is not enough for wantsPreview here, as the next check shows.
        attachment.mime_type = QStringLiteral("IMAGE/PNG");
        QVERIFY(attachment.isImage());
        QVERIFY(attachment.isReady() && !attachment.wantsPreview());
        attachment.status = QStringLiteral("processing");
        QVERIFY(!attachment.isReady());
    }

    // Two sources feed the displayed number: the stored reply_count and the loaded replies.
    // Without a list the stored count is used, or 0 if it is unset. With a list, a stored 2
    // against 3 live replies gives 3, and a stored 9 against the same 3 gives 9.
    void replyCounts() {
        Message root = fromJson<Message>(messageJson("root"));
        QCOMPARE(displayedReplyCount(root, nullptr), qint64(0));
        root.reply_count = 2;
        QCOMPARE(displayedReplyCount(root, nullptr), qint64(2));

        QList<Message> loaded;
        for (int i = 0; i < 4; ++i) {
            Message reply = fromJson<Message>(messageJson("r" + std::to_string(i)));
            // Ties the reply to the message created with the id root, making r0 to r3 replies of
            // that message.
            reply.parent_id = QStringLiteral("root");
            loaded.append(reply);
        }
        // Deleted replies are not counted: four are loaded, one is marked deleted, three remain.
        loaded[3].deleted_at = QStringLiteral("2026-01-01T00:00:00Z");
        QCOMPARE(displayedReplyCount(root, &loaded), qint64(3));
        root.reply_count = 9;
        QCOMPARE(displayedReplyCount(root, &loaded), qint64(9));

        QCOMPARE(replyCountText(1), QStringLiteral("1 reply"));
        QCOMPARE(replyCountText(0), QStringLiteral("0 replies"));
        QCOMPARE(replyCountText(14), QStringLiteral("14 replies"));
    }

    // A fixed clock makes the stamp predictable. Half a second past 07:08:09 is cut off and not
    // rounded up, and the result is UTC with a trailing Z, in the same form as the timestamps in
    // the JSON.
    void localDeletionStamp() {
        ManualClock clock(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9, 500), Qt::UTC));
        const Message deleted = markedDeleted(fromJson<Message>(messageJson()), clock);
        QCOMPARE(deleted.deleted_at, std::optional<QString>(QStringLiteral("2026-05-06T07:08:09Z")));
    }

    // Checks the upload block alone and then inside the two session records that carry it. An
    // empty headers object is fine, but a header value must be text, so the number 5 is rejected.
    void uploadRecords() {
        const UploadInstructions upload = fromJson<UploadInstructions>(uploadJson());
        QCOMPARE(upload.headers.value("Content-Type"), QStringLiteral("image/png"));
        // The fixture already says PUT, so the method is emptied first; the PUT that comes back
        // can then only be the fallback in effectiveMethod.
        QCOMPARE(fromJson<UploadInstructions>(with(uploadJson(), "method", "")).effectiveMethod(),
                 QStringLiteral("PUT"));
        QVERIFY(
            fromJson<UploadInstructions>(with(uploadJson(), "headers", Json::object())).headers.isEmpty());
        QVERIFY_THROWS_EXCEPTION(DecodingError,
                                 fromJson<UploadInstructions>(without(uploadJson(), "expires_at")));
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, fromJson<UploadInstructions>(with(uploadJson(), "headers", {{"X-Size", 5}})));

        const Json session{{"attachment", attachmentJson()}, {"upload", uploadJson()}};
        QCOMPARE(fromJson<AttachmentUploadSession>(session).attachment.id, QStringLiteral("a1"));
        QVERIFY_THROWS_EXCEPTION(DecodingError,
                                 fromJson<AttachmentUploadSession>(without(session, "attachment")));
        const Json profile{{"profile_image_upload_id", "p1"}, {"upload", uploadJson()}};
        QCOMPARE(fromJson<ProfileImageUploadSession>(profile).profile_image_upload_id, QStringLiteral("p1"));
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, fromJson<ProfileImageUploadSession>(without(profile, "profile_image_upload_id")));
    }

    // The rows serve two record types that read the same page shape. has_more and data are
    // required, while next_cursor may be null or missing even when has_more is true.
    void searchPages_data() {
        QTest::addColumn<Json>("page");
        QTest::addColumn<bool>("ok");
        // The same hit goes into the page twice, which lets the test compare the ids of two equal
        // entries.
        const Json hit{{"message", messageJson()}, {"room", roomJson()}};
        const Json page{{"data", Json::array({hit, hit})}, {"has_more", true}, {"next_cursor", "c2"}};
        QTest::newRow("complete") << page << true;
        QTest::newRow("cursor null") << with(page, "next_cursor", nullptr) << true;
        QTest::newRow("no cursor") << without(page, "next_cursor") << true;
        QTest::newRow("no has_more") << without(page, "has_more") << false;
        QTest::newRow("no data") << without(page, "data") << false;
        QTest::newRow("hit without room") << with(page, "data", Json::array({without(hit, "room")})) << false;
    }
    void searchPages() {
        QFETCH(Json, page);
        QFETCH(bool, ok);
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<SearchResults>(page));
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<SavedMessagePage>(page));
            return;
        }
        const SearchResults results = fromJson<SearchResults>(page);
        const SavedMessagePage saved = fromJson<SavedMessagePage>(page);
        QCOMPARE(results.next_cursor, saved.next_cursor);
        // Equal hits give equal ids, so id does not depend on the position in the list.
        QCOMPARE(results.data.at(0).id(), results.data.at(1).id());
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<MessagePage>("{\"messages\":[]}"));
    }

    // decodeOptional turns a JSON null document into an empty optional. Inside a command,
    // description and arguments are needed: leaving out arguments fails, and so does a null
    // description.
    void commands() {
        const QByteArray list =
            R"({"commands":[{"name":"poll","description":"Start a poll","arguments":"question"}]})";
        QCOMPARE(decodeOptional<CommandsResponse>(list)->commands.at(0).name, QStringLiteral("poll"));
        QVERIFY(!decodeOptional<CommandsResponse>("null").has_value());
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, decode<CommandsResponse>(R"({"commands":[{"name":"poll","description":"x"}]})"));
        QVERIFY_THROWS_EXCEPTION(
            DecodingError,
            decode<CommandsResponse>(R"({"commands":[{"name":"p","description":null,"arguments":""}]})"));
    }

    // A text notice decides the outcome, even when empty or next to a complete message. A null
    // notice counts as missing and lets the message through, while a numeric one is an error and
    // not a reason to try the message.
    void commandResponses_data() {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<int>("outcome"); // 0 notice, 1 message, 2 fails
        QTest::addColumn<QString>("notice");
        QTest::newRow("notice") << Json{{"notice", "Poll created"}} << 0 << "Poll created";
        QTest::newRow("notice wins over message") << with(messageJson(), "notice", "Done") << 0 << "Done";
        QTest::newRow("empty notice") << Json{{"notice", ""}} << 0 << "";
        QTest::newRow("message") << messageJson() << 1 << "";
        QTest::newRow("null notice, message")
            << with(without(messageJson(), "sender"), "notice", nullptr) << 1 << "";
        // The message fields have to sit at the top level of the reply; a message wrapped under
        // its own key is not unwrapped.
        QTest::newRow("nested message") << Json{{"message", messageJson()}} << 2 << "";
        QTest::newRow("empty object") << Json::object() << 2 << "";
        QTest::newRow("numeric notice") << Json{{"notice", 5}} << 2 << "";
    }
    void commandResponses() {
        QFETCH(Json, reply);
        QFETCH(int, outcome);
        QFETCH(QString, notice);
        if (outcome == 2) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<CommandResponse>(reply));
            return;
        }
        const CommandResponse response = fromJson<CommandResponse>(reply);
        // Together these two checks demand exactly one filled field, so a decoder that set both
        // for the row with notice and message would fail.
        QCOMPARE(response.notice.has_value(), outcome == 0);
        QCOMPARE(response.message.has_value(), outcome == 1);
        if (outcome == 0) {
            // The notice column counts for outcome 0 alone; the other rows hold an empty string
            // because a table row has to fill its columns.
            QCOMPARE(*response.notice, notice);
        } else {
            QCOMPARE(response.message->id, QStringLiteral("m1"));
        }
    }
};

// Supplies main with a core application and no GUI, so the tests run without a display. The moc
// include has to follow because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
