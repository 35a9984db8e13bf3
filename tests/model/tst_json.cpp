/*
 * Checks how JSON from the server becomes typed records and what happens when it does not fit. The
 * first tests pin the rules of the plain decoders: integer range, required and optional keys,
 * error paths, null replies, text equality and timestamps. The later ones use the tree reader,
 * parseJson() followed by fromJson(), as the reference and require decodeMessagePage() and
 * decodeSyncPage() to give the same records or the same error. MessagePageReader is in turn
 * compared with decodeMessagePage(), so a change of rule in the tree reader reaches all of them.
 * The tests share no state, and each slot ending in _data supplies the rows for the slot it is
 * named after.
 */
#include "Fixtures.h"

#include "model/FastPages.h"
#include "model/MessagePage.h"
#include "model/SyncEvent.h"
#include "model/Timestamp.h"
#include "model/User.h"

#include <QTest>

using namespace pallix;
using namespace fixtures;

class TestJson : public QObject {
    Q_OBJECT

private slots:
    // Rows with ok set to false carry 0 as a placeholder, since integers() then expects an
    // exception and never looks at the value.
    void integers_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        QTest::newRow("positive") << QByteArray("7") << true << qint64(7);
        QTest::newRow("negative") << QByteArray("-7") << true << qint64(-7);
        QTest::newRow("max") << QByteArray("9223372036854775807") << true
                             << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << QByteArray("-9223372036854775808") << true
                             << std::numeric_limits<qint64>::min();
        // 2^63 still fits an unsigned 64-bit integer, so a reader that accepts unsigned numbers
        // must check the signed limit as well.
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("min - 1") << QByteArray("-9223372036854775809") << false << qint64(0);
        // Near 2^63 doubles are at least 1024 apart, and 2048 apart beyond it, so this number
        // rounds to exactly -2^63 as a double. A range check on the double alone would accept it,
        // yet the row demands an error.
        QTest::newRow("min - 1000") << QByteArray("-9223372036854776808") << false << qint64(0);
        QTest::newRow("2^64") << QByteArray("18446744073709551616") << false << qint64(0);
        QTest::newRow("-2^64") << QByteArray("-18446744073709551616") << false << qint64(0);
        // The same double as in the "min - 1000" row, but here the written number really is the
        // minimum, so it must be accepted.
        QTest::newRow("min written as a float")
            << QByteArray("-9223372036854775808.0") << true << std::numeric_limits<qint64>::min();
        // What counts is the value and not the notation: 2.0 and 1e3 are whole numbers and pass,
        // while 2.5 has a fraction and 1e19 lies above the maximum of about 9.22e18.
        QTest::newRow("integral float") << QByteArray("2.0") << true << qint64(2);
        QTest::newRow("exponent") << QByteArray("1e3") << true << qint64(1000);
        QTest::newRow("fraction") << QByteArray("2.5") << false << qint64(0);
        QTest::newRow("huge float") << QByteArray("1e19") << false << qint64(0);
        // There is no conversion between types: true does not become 1 and the text "7" is not
        // parsed.
        QTest::newRow("boolean") << QByteArray("true") << false << qint64(0);
        QTest::newRow("text") << QByteArray("\"7\"") << false << qint64(0);
        QTest::newRow("null") << QByteArray("null") << false << qint64(0);
    }
    // The other two keys of the record hold a valid 0, so a failure can only come from count. For
    // the first row the document is {"count":7,"mentions":0,"last_read_sequence":0}.
    void integers() {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        // Read through a record so the whole path (key, required rule, reader) is exercised.
        const QByteArray document = "{\"count\":" + json + ",\"mentions\":0,\"last_read_sequence\":0}";
        if (ok) {
            QCOMPARE(decode<RoomUnread>(document).count, value);
        } else {
            QVERIFY_THROWS_EXCEPTION(DecodingError, decode<RoomUnread>(document));
        }
    }

    // Being optional lets a key be absent or null, but a value of another type is still an error.
    // Reading such a value as absent would hide a broken reply.
    void wrongTypesFailEvenForOptionalKeys_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("required text as number") << QByteArray("username") << QByteArray("1") << false;
        QTest::newRow("required bool as text") << QByteArray("is_bot") << QByteArray("\"false\"") << false;
        QTest::newRow("required bool as number") << QByteArray("is_bot") << QByteArray("0") << false;
        QTest::newRow("required null") << QByteArray("is_bot") << QByteArray("null") << false;
        QTest::newRow("optional text as bool") << QByteArray("bio") << QByteArray("true") << false;
        QTest::newRow("optional bool as text") << QByteArray("mfa_enabled") << QByteArray("\"yes\"") << false;
        QTest::newRow("optional null") << QByteArray("bio") << QByteArray("null") << true;
        // Unknown keys must be ignored whatever they hold, so that records with additional fields
        // still decode.
        QTest::newRow("unknown key of any type")
            << QByteArray("favourite_colour") << QByteArray("[1,{}]") << true;
    }
    void wrongTypesFailEvenForOptionalKeys() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        Json user = userJson();
        // Replaces the key if the fixture has it and adds it otherwise, so one line serves known
        // and unknown keys.
        user[key.toStdString()] = Json::parse(value.toStdString());
        if (ok) {
            const User decoded = fromJson<User>(user);
            // Covers both accepted rows: a null bio reads as no value, and in the unknown-key row
            // the fixture itself must carry no bio.
            QVERIFY(!decoded.bio.has_value());
        } else {
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<User>(user));
        }
    }

    // A path joins record keys and map keys with dots and gives list positions in brackets,
    // counted from 0. The syncPage column selects which record type the document is decoded as.
    void errorsNameTheFailingKey_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("syncPage");
        Json page{{"messages", Json::array()}, {"has_more", false}};
        for (int i = 0; i < 4; ++i) {
            page["messages"].push_back(messageJson("m" + std::to_string(i)));
        }
        // Only the fourth message is broken, so the path must count past three good ones and then
        // descend two records: messages[3].sender.id.
        page["messages"][3]["sender"]["id"] = 5;
        QTest::newRow("nested list and record")
            << bytes(page) << QStringLiteral("messages[3].sender.id") << false;

        // The map key r1 becomes a step of the path like any record key, and a missing key is
        // named as if it were there: read_states.r1.mentions.
        Json sync{{"events", Json::array()}, {"cursor", 1},
                  {"has_more", false},       {"rooms", Json::array()},
                  {"reset", false},          {"read_states", {{"r1", without(unreadJson(), "mentions")}}}};
        QTest::newRow("map value") << bytes(sync) << QStringLiteral("read_states.r1.mentions") << true;

        Json mentions = messageJson();
        // A null is allowed for an optional key but not as an item of a text list, so the second
        // item fails with index 1.
        mentions["mentions"] = Json::array({"u1", nullptr});
        Json page2{{"messages", Json::array({mentions})}, {"has_more", true}};
        QTest::newRow("list item") << bytes(page2) << QStringLiteral("messages[0].mentions[1]") << false;
        QTest::newRow("missing top-level key")
            << QByteArray("{\"messages\":[]}") << QStringLiteral("has_more") << false;
        // When the document as a whole is unusable there is no key to name, and the path stays
        // empty.
        QTest::newRow("not an object") << QByteArray("[]") << QString() << false;
        QTest::newRow("not JSON") << QByteArray("{\"messages\":") << QString() << false;
        QTest::newRow("empty body") << QByteArray() << QString() << false;
    }
    void errorsNameTheFailingKey() {
        QFETCH(QByteArray, document);
        QFETCH(QString, path);
        QFETCH(bool, syncPage);
        // Only DecodingError is caught, so malformed JSON and an empty body must be reported as
        // that type too and not as the JSON library's own exception.
        try {
            if (syncPage) {
                decode<SyncResponse>(document);
            } else {
                decode<MessagePage>(document);
            }
            QFAIL("decoded");
        } catch (const DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    // The literal null means "no record" only to decodeOptional(); decode() rejects it. An empty
    // body is not null and is an error even for decodeOptional().
    void optionalRepliesTakeNull() {
        QVERIFY(!decodeOptional<MessagePage>("null").has_value());
        QVERIFY(decodeOptional<MessagePage>("{\"messages\":[],\"has_more\":false}").has_value());
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeOptional<MessagePage>(""));
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<MessagePage>("null"));
    }

    // The accented letter is one code point in the first text and a plain e followed by U+0301 in
    // the second. QString's own comparison sees 5 and 6 code units and calls them different.
    void textsCompareByCanonicalEquivalence() {
        const QString composed = QString::fromUtf8("Ren\u00e9e");
        const QString decomposed = QString::fromUtf8("Rene\u0301e");
        QVERIFY(composed != decomposed);
        QVERIFY(textEqual(composed, decomposed));
        // Texts that compare equal must hash equally under the same seed, or a hashed container
        // would miss one form when asked for the other.
        QCOMPARE(textHash(composed, 7), textHash(decomposed, 7));
        // Equivalence does not mean ignoring accents: a plain e remains a different letter.
        QVERIFY(!textEqual(composed, QStringLiteral("Renee")));

        User a = fromJson<User>(userJson());
        User b = a;
        a.display_name = composed;
        b.display_name = decomposed;
        // The two users differ only in how the name is composed, so this shows that User's
        // equality and hash both go through the canonical comparison.
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        // The text itself is kept as received.
        QCOMPARE(QString::fromStdString(toJson(b)["display_name"].get<std::string>()), decomposed);
    }

    void timestamps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: does not parse
        QTest::newRow("whole seconds") << "2026-01-02T03:04:05Z"
                                       << "2026-01-02T03:04:05.000Z";
        QTest::newRow("milliseconds") << "2026-01-02T03:04:05.678Z"
                                      << "2026-01-02T03:04:05.678Z";
        // Digits beyond milliseconds are cut off: .678901 becomes .678. Fewer digits are read as a
        // decimal fraction, so .5 is 500 ms and not 5.
        QTest::newRow("microseconds") << "2026-01-02T03:04:05.678901Z"
                                      << "2026-01-02T03:04:05.678Z";
        QTest::newRow("one digit") << "2026-01-02T03:04:05.5Z"
                                   << "2026-01-02T03:04:05.500Z";
        // An offset is subtracted to reach UTC: 03:04:05+02:00 is 01:04:05Z. With -01:30 the time
        // 23:30 moves forward to 01:00 on the next day.
        QTest::newRow("offset") << "2026-01-02T03:04:05+02:00"
                                << "2026-01-02T01:04:05.000Z";
        QTest::newRow("negative offset") << "2026-01-02T23:30:00.25-01:30"
                                         << "2026-01-03T01:00:00.250Z";
        // Without a zone the moment would depend on the local time zone, so such a text must not
        // parse.
        QTest::newRow("no zone") << "2026-01-02T03:04:05"
                                 << "";
        QTest::newRow("space for T") << "2026-01-02 03:04:05Z"
                                     << "";
        QTest::newRow("date only") << "2026-01-02"
                                   << "";
        QTest::newRow("empty fraction") << "2026-01-02T03:04:05.Z"
                                        << "";
        // The shape is right but the date does not exist, so checking the pattern alone is not
        // enough.
        QTest::newRow("bad day") << "2026-02-30T03:04:05Z"
                                 << "";
        // Offsets need the colon, and in the next row the whole text must be used up: a valid
        // beginning does not count.
        QTest::newRow("compact offset") << "2026-01-02T03:04:05+0200"
                                        << "";
        QTest::newRow("trailing text") << "2026-01-02T03:04:05Zjunk"
                                       << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void timestamps() {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const std::optional<QDateTime> parsed = parseServerTimestamp(text);
        if (utc.isEmpty()) {
            QVERIFY(!parsed.has_value());
        } else {
            QVERIFY(parsed.has_value());
            // Converting to UTC first makes the comparison independent of the zone in which the
            // parser returns the moment.
            QCOMPARE(parsed->toUTC().toString(Qt::ISODateWithMs), utc);
        }
    }

    // Pages are parsed by the fast parser; each document must give what the Json tree gives: the
    // same records, or the same error at the same key.
    void fastParserReadsPagesAsJson_data() {
        QTest::addColumn<QByteArray>("page");
        const QByteArray message = bytes(messageJson());
        const auto page = [](const QByteArray& messages) {
            return "{\"messages\":[" + messages + "],\"has_more\":true}";
        };
        // A message with a member added in front, so the message's own key of the same name wins.
        const auto before = [&message](const QByteArray& member) {
            // mid(1) drops the message's opening brace, so the new member takes the first place:
            // {"x":1, followed by the rest of the message.
            return "{" + member + "," + message.mid(1);
        };
        // The second message fills optional fields, including a nested list of records and an
        // explicit null, while the first keeps the fixture's plain form.
        Json full = with(messageJson("m2"), "sender", fullUserJson());
        full["attachments"] = Json::array({attachmentJson()});
        full["reactions"] = Json::array({{{"emoji", "👍"}, {"count", 2}, {"me", true}}});
        full["mentions"] = Json::array({"u1"});
        full["mentions_everyone"] = true;
        full["parent_id"] = nullptr;
        full["edited_at"] = "2026-01-01T10:05:00Z";
        QTest::newRow("full") << page(message + "," + bytes(full));
        QTest::newRow("empty") << page("");
        QTest::newRow("escapes") << page(bytes(with(messageJson(), "text", "tab\t \"é\" \u00e9 😀 \u0000")));
        QTest::newRow("escaped surrogates") << page(before("\"text\":\"\\ud83d\\ude00\""));
        // The member has an unknown key, but its text still has to pass the parser. Whatever the
        // tree reader makes of a broken escape there, the fast one must do too.
        QTest::newRow("lone surrogate") << page(before("\"x\":\"\\ud800\""));
        // chopped(1) removes the closing brace so that a second text can be appended. The tree
        // keeps only the last value of a repeated key, which the fast parser has to imitate.
        QTest::newRow("repeated key, last wins")
            << page(bytes(messageJson()).chopped(1) + ",\"text\":\"second\"}");
        // Only the last value may be judged by type: the 1 is overwritten by "ok", so failing at
        // the first text would differ from the tree. The next row is the reverse, where the last
        // value is the wrong one.
        QTest::newRow("repeated key, first of another type")
            << page(bytes(without(messageJson(), "text")).chopped(1) + ",\"text\":1,\"text\":\"ok\"}");
        QTest::newRow("repeated key, last of another type")
            << page(bytes(messageJson()).chopped(1) + ",\"text\":1}");
        QTest::newRow("repeated key, last null") << page(bytes(messageJson()).chopped(1) + ",\"text\":null}");
        QTest::newRow("integral float") << page(bytes(with(messageJson(), "room_sequence", 7.0)));
        QTest::newRow("fraction") << page(bytes(with(messageJson(), "room_sequence", 7.5)));
        QTest::newRow("beyond 64 bits where read")
            << page(bytes(messageJson()).chopped(1) + ",\"room_sequence\":18446744073709551616}");
        // The number that cannot be read as room_sequence in the row before now stands under an
        // unknown key, where its size must have the same effect as in the tree.
        QTest::newRow("beyond 64 bits where ignored") << page(before("\"x\":18446744073709551616"));
        QTest::newRow("below the smallest")
            << page(bytes(messageJson()).chopped(1) + ",\"room_sequence\":-9223372036854775809}");
        QTest::newRow("2^63") << page(bytes(messageJson()).chopped(1) +
                                      ",\"room_sequence\":9223372036854775808}");
        // 1e400 is beyond the largest double, about 1.8e308, so this tests a number that cannot be
        // represented even though no field reads it.
        QTest::newRow("huge exponent where ignored") << page(before("\"x\":1e400"));
        QTest::newRow("required null") << page(bytes(with(messageJson(), "text", nullptr)));
        QTest::newRow("required missing") << page(bytes(without(messageJson(), "created_at")));
        QTest::newRow("sender missing") << page(bytes(without(messageJson(), "sender")));
        QTest::newRow("sender of a wrong type") << page(bytes(with(messageJson(), "sender", "u1")));
        // The bad count sits in the second message, so the path to agree on is
        // messages[1].reactions[0].count.
        QTest::newRow("nested wrong type")
            << page(message + "," +
                    bytes(with(messageJson("m2"), "reactions",
                               Json::array({{{"emoji", "x"}, {"count", "2"}, {"me", true}}}))));
        QTest::newRow("has_more as a number") << QByteArray("{\"messages\":[],\"has_more\":1}");
        QTest::newRow("messages an object") << QByteArray("{\"messages\":{},\"has_more\":false}");
        QTest::newRow("an array") << QByteArray("[]");
        // Cuts the last three bytes, leaving the page to end in "has_more":tr.
        QTest::newRow("truncated") << page(message).chopped(3);
        QTest::newRow("trailing text") << page(message) + " x";
        // The bytes FF and FE can occur nowhere in valid UTF-8. They are put in after serialising,
        // since the text has to be valid when the Json value is written out.
        QTest::newRow("not UTF-8") << page(
            bytes(with(messageJson(), "text", "ok")).replace("ok", "\xff\xfe"));
    }
    void fastParserReadsPagesAsJson() {
        QFETCH(QByteArray, page);
        std::optional<MessagePage> slow;
        std::optional<DecodingError> slowError;
        // The tree reader goes first and leaves exactly one of slow and slowError set, which the
        // fast result is then held against.
        try {
            slow = fromJson<MessagePage>(parseJson(page));
        } catch (const DecodingError& error) {
            slowError = error;
        }
        try {
            const MessagePage fast = decodeMessagePage(page);
            // The fast parser accepted the page, so the tree must have too. This check returns on
            // failure, which keeps the uses of slow below valid.
            QVERIFY2(slow, slowError ? slowError->what() : "");
            QCOMPARE(fast.messages, slow->messages);
            QCOMPARE(fast.has_more, slow->has_more);
            for (qsizetype i = 0; i < fast.messages.size(); ++i) {
                // Equality compares texts by canonical equivalence: the exact texts must match too.
                QCOMPARE(fast.messages[i].text.toUtf8(), slow->messages[i].text.toUtf8());
            }
        } catch (const DecodingError& error) {
            // Both must fail together. Path and reason are compared so that the caller gets the
            // same report whichever parser ran.
            QVERIFY2(slowError, error.what());
            QCOMPARE(error.path(), slowError->path());
            QCOMPARE(error.reason(), slowError->reason());
        }
    }

    // A large page read in two steps, its newest messages before the page is parsed through, gives
    // what reading it at once gives: the same messages and has_more, or the same error.
    void pageReadInTwoStepsReadsAsAtOnce_data() {
        QTest::addColumn<QByteArray>("page");
        // Whether the head comes before the rest of the page is read, even where that rest fails.
        QTest::addColumn<bool>("headAhead");
        // Sequences fall from 10, so the list runs from newest to oldest: with five messages m0
        // has 10 and m4 has 6.
        const auto messages = [](const std::string& prefix, int count) {
            QByteArray out;
            for (int i = 0; i < count; ++i) {
                out += (i ? "," : "") +
                       bytes(with(messageJson(prefix + std::to_string(i)), "room_sequence", 10 - i));
            }
            return out;
        };
        const QByteArray five = messages("m", 5);
        const auto page = [](const QByteArray& list) {
            return "{\"messages\":[" + list + "],\"has_more\":true}";
        };
        // Its text is a number, which fails decoding while the page remains valid JSON.
        const QByteArray bad = bytes(with(messageJson("bad"), "text", 1));
        QTest::newRow("plain") << page(five) << true;
        QTest::newRow("has_more first") << "{\"has_more\":false,\"messages\":[" + five + "]}" << true;
        // Brackets and an escaped quote inside a text, nested containers and loose spacing come
        // before the list. Finding the messages by counting brackets without regard to texts would
        // go wrong here.
        QTest::newRow("nested values first")
            << "{\"x\":{\"a\":\"]}\\\"[\",\"b\":[1,{},[]]}, \"messages\" : [ " + five +
                   " ],\"has_more\":true}"
            << true;
        // False means that no early head is demanded, not that one is forbidden. With head(2, 3) a
        // page of five must give two messages first, while nothing is asked of a page of three.
        QTest::newRow("small page") << page(messages("m", 3)) << false;
        QTest::newRow("head message fails") << page(bad + "," + five) << false;
        QTest::newRow("head message beyond 64 bits")
            << page(bytes(messageJson("big")).chopped(1) + ",\"x\":18446744073709551616}," + five) << false;
        // The head is good and must be delivered. The error belongs to the rest and has to name
        // messages[5].text, counted from the start of the whole list.
        QTest::newRow("message past the head fails") << page(five + "," + bad) << true;
        QTest::newRow("has_more wrong") << "{\"messages\":[" + five + "],\"has_more\":1}" << true;
        // Ends in the middle of has_more, so the document is never closed, and no early head is
        // demanded even though the messages themselves are complete.
        QTest::newRow("truncated") << page(five).chopped(3) << false;
        QTest::newRow("not JSON past the head") << page(five + ",nul") << true;
        // The bad byte lies after the head, yet no early head is demanded. This differs from the
        // row before, where the broken part is valid UTF-8.
        QTest::newRow("not UTF-8 past the head")
            << page(five + "," + bad).replace("\"text\":1", "\"text\":\"\xff\"") << false;
        // The last list counts: the head read from the first one gives way.
        QTest::newRow("list named twice")
            << "{\"messages\":[" + five + "],\"messages\":[" + messages("n", 4) + "],\"has_more\":true}"
            << true;
        QTest::newRow("list named twice, the same")
            << "{\"messages\":[" + five + "],\"messages\":[" + five + "],\"has_more\":false}" << true;
    }
    void pageReadInTwoStepsReadsAsAtOnce() {
        QFETCH(QByteArray, page);
        QFETCH(bool, headAhead);
        std::optional<MessagePage> once;
        std::optional<DecodingError> onceError;
        try {
            once = decodeMessagePage(page);
        } catch (const DecodingError& error) {
            onceError = error;
        }
        // The reader works in a fixed order: head() first, then rest() if hasRest() says so, and
        // hasMore() last. The head and its flag are declared outside the try block because they
        // are checked even after rest() has thrown.
        MessagePageReader reader(page);
        QList<Message> head;
        bool headRead = false;
        try {
            head = reader.head(2, 3).messages;
            headRead = true;
            QList<Message> read = head;
            if (reader.hasRest()) {
                QList<Message> rest = reader.rest();
                QVERIFY(!reader.hasRest());
                // If the head still holds, the rest continues it. If not, the rest is the full
                // list and replaces it: for "list named twice" the head is m0 and m1, but the
                // result is n0 to n3 alone.
                read = reader.headHeld() ? read + rest : rest;
            }
            QVERIFY2(once, onceError ? onceError->what() : "");
            QCOMPARE(read, once->messages);
            // Asked only now because has_more may stand after the messages, where the head has not
            // reached it.
            QCOMPARE(reader.hasMore(), once->has_more);
        } catch (const DecodingError& error) {
            QVERIFY2(onceError, error.what());
            QCOMPARE(error.path(), onceError->path());
            QCOMPARE(error.reason(), onceError->reason());
        }
        // Checked for failing pages as well: with "has_more wrong" the two newest messages must
        // have arrived before the error. In the rows with two lists the head comes from the first,
        // hence m0.
        if (headAhead) {
            QVERIFY(headRead);
            QCOMPARE(head.size(), 2);
            QCOMPARE(head.first().id, QStringLiteral("m0"));
        }
    }

    void fastParserReadsSyncPagesAsJson_data() {
        QTest::addColumn<QByteArray>("page");
        const auto event = [](const char* type, Json payload) {
            return Json{{"type", type},
                        {"event_id", std::string("e-") + type},
                        {"cursor", 5},
                        {"room_id", "r1"},
                        {"payload", std::move(payload)}};
        };
        // The members of more are merged over the defaults with update(), which replaces a whole
        // top-level key. A row can thus add read_states or swap the rooms without repeating the
        // page.
        const auto page = [](Json events, Json more = Json::object()) {
            Json value{{"events", std::move(events)},
                       {"cursor", 9},
                       {"has_more", false},
                       {"rooms", Json::array({roomJson()})},
                       {"reset", false}};
            value.update(more);
            return bytes(value);
        };
        // Has one event for each payload form, some with a record and some with loose fields, and
        // ends with a type the client does not know.
        QTest::newRow("every kind of payload") << page(
            Json::array(
                {event("message.created", {{"message", messageJson()}}),
                 event("room.updated", {{"room", roomJson()}}),
                 event("member.joined", {{"member", memberJson()}}),
                 event("membership.updated", {{"membership", membershipJson()}}),
                 event("read.updated", {{"unread", unreadJson()}}),
                 event("call.invited", {{"call", callJson()}}),
                 event("attachment.ready", {{"attachment", {{"id", "a1"}, {"status", "ready"}}}}),
                 event("message.reaction.added",
                       {{"message_id", "m1"}, {"emoji", "x"}, {"count", 1}, {"actor", {{"user_id", "u1"}}}}),
                 event("something.new", {{"whatever", Json::array({1, "two"})}})}),
            {{"read_states", {{"r1", unreadJson()}}}});
        // Three of the four events are malformed: a message without an id, a text as last_sequence
        // and a bare string. Both readers must leave out the same ones and still deliver the good
        // event after them.
        QTest::newRow("an event that does not decode is left out") << page(
            Json::array({event("message.created", {{"message", without(messageJson(), "id")}}),
                         event("room.updated", {{"room", with(roomJson(), "last_sequence", "x")}}),
                         "not an event", event("message.created", {{"message", messageJson("m2")}})}));
        // Absent events and null events get separate rows because a parser meets them differently:
        // one key is never seen, the other is seen with a value that is no list.
        QTest::newRow("events missing")
            << bytes(Json{{"cursor", 9}, {"has_more", false}, {"rooms", Json::array()}});
        QTest::newRow("events null") << bytes(
            Json{{"events", nullptr}, {"cursor", 9}, {"has_more", false}, {"rooms", Json::array()}});
        QTest::newRow("a room that does not decode")
            << page(Json::array(), {{"rooms", Json::array({without(roomJson(), "kind")})}});
        QTest::newRow("read states of a wrong type") << page(Json::array(), {{"read_states", {{"r1", 3}}}});
        // r1 appears twice in the map, first as 3 and then as a valid record. As with repeated
        // record keys the last one counts, so the 3 must not fail the page.
        QTest::newRow("read states with a repeated room")
            << page(Json::array()).chopped(1) + ",\"read_states\":{\"r1\":3,\"r1\":" + bytes(unreadJson()) +
                   "}}";
    }
    // Works like the message page test, with the tree result as the reference, but compares events
    // field by field.
    void fastParserReadsSyncPagesAsJson() {
        QFETCH(QByteArray, page);
        std::optional<SyncResponse> slow;
        std::optional<DecodingError> slowError;
        try {
            slow = fromJson<SyncResponse>(parseJson(page));
        } catch (const DecodingError& error) {
            slowError = error;
        }
        try {
            const SyncResponse fast = decodeSyncPage(page);
            QVERIFY2(slow, slowError ? slowError->what() : "");
            QCOMPARE(fast.cursor, slow->cursor);
            QCOMPARE(fast.has_more, slow->has_more);
            QCOMPARE(fast.reset, slow->reset);
            QCOMPARE(fast.rooms, slow->rooms);
            QCOMPARE(fast.read_states, slow->read_states);
            // The sizes must match before the loop, which indexes both lists with the same i.
            QCOMPARE(fast.events.size(), slow->events.size());
            for (qsizetype i = 0; i < fast.events.size(); ++i) {
                const SyncEvent& a = fast.events[i];
                const SyncEvent& b = slow->events[i];
                QCOMPARE(a.type, b.type);
                QCOMPARE(a.event_id, b.event_id);
                QCOMPARE(a.cursor, b.cursor);
                QCOMPARE(a.room_id, b.room_id);
                QCOMPARE(a.payload.message, b.payload.message);
                QCOMPARE(a.payload.room, b.payload.room);
                QCOMPARE(a.payload.member, b.payload.member);
                QCOMPARE(a.payload.membership, b.payload.membership);
                QCOMPARE(a.payload.unread, b.payload.unread);
                // Call, attachment and actor are compared by presence only, while the records
                // above are compared by value.
                QCOMPARE(a.payload.call.has_value(), b.payload.call.has_value());
                QCOMPARE(a.payload.attachment.has_value(), b.payload.attachment.has_value());
                QCOMPARE(a.payload.actor.has_value(), b.payload.actor.has_value());
                QCOMPARE(a.payload.count, b.payload.count);
            }
        } catch (const DecodingError& error) {
            QVERIFY2(slowError, error.what());
            QCOMPARE(error.path(), slowError->path());
            QCOMPARE(error.reason(), slowError->reason());
        }
    }

    // The moment is 05:06:07.890 at one hour ahead of UTC, which gives 04:06:07Z. The milliseconds
    // are dropped and not rounded, or the result would end in 08.
    void localStampsAreWholeSecondsUtc() {
        const QDateTime moment(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::OffsetFromUTC, 3600);
        QCOMPARE(formatServerTimestamp(moment), QStringLiteral("2026-03-04T04:06:07Z"));
        // What the client writes must also pass its own strict parser, with the T, the seconds and
        // the zone in place.
        QVERIFY(parseServerTimestamp(formatServerTimestamp(moment)).has_value());
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
