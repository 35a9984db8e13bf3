// The strict decoding of channel content: every key typed, nothing defaulted, one bad element fails
// the whole reply.

#include "content/ContentRecords.h"

#include <QTest>

using namespace pallix;

namespace {

// The tests feed JSON text to decode and check whether it is accepted and what the records then
// hold. reply() starts from one valid link and one valid widget and splices in extra members, and
// decodes() turns a DecodingError into false, so a table row can be a text and a verdict. The
// later tests call decode directly, because they look at the decoded values or expect the
// exception itself.
const char* kLink = R"({"id":"l1","title":"Handbook","url":"https://example.com","position":0})";
// reply() relies on the exact spelling of this text: it cuts the last character, which must be the
// closing brace, and searches for "blocks":[] without spaces. If that search finds nothing, the
// block is silently left out.
const char* kWidget =
    R"({"id":"w1","title":"Build","blocks":[],"revision":3,"stale_after_seconds":60,"updated_at":"2026-01-01T12:00:00Z"})";

// A content reply with one link and one widget, each extended by the given members.
QByteArray reply(const QString& linkExtra = {}, const QString& widgetExtra = {}, const QString& topExtra = {},
                 const QString& blockJson = {}) {
    QString link = QString::fromLatin1(kLink);
    if (!linkExtra.isEmpty()) {
        // The closing brace is cut off, the members are added after a comma and the brace is put
        // back, so "colour":1 ends up after "position":0 in the same object. The extra text must
        // be bare members, without braces of its own.
        link.chop(1);
        link += QLatin1Char(',') + linkExtra + QLatin1Char('}');
    }
    QString widget = QString::fromLatin1(kWidget);
    if (!blockJson.isEmpty()) {
        // Blocks go in before the extra members, so this replacement only sees the fixed text and
        // cannot touch a member passed by the caller.
        widget.replace(QStringLiteral("\"blocks\":[]"),
                       QStringLiteral("\"blocks\":[") + blockJson + QLatin1Char(']'));
    }
    if (!widgetExtra.isEmpty()) {
        widget.chop(1);
        widget += QLatin1Char(',') + widgetExtra + QLatin1Char('}');
    }
    // The two-argument form of arg fills both places in one pass, so a %2 inside the link text
    // would stay as it is.
    QString top = QStringLiteral("\"links\":[%1],\"widgets\":[%2],\"can_manage\":true").arg(link, widget);
    if (!topExtra.isEmpty()) {
        top += QLatin1Char(',') + topExtra;
    }
    return (QLatin1Char('{') + top + QLatin1Char('}')).toUtf8();
}

// Only DecodingError counts as a refusal. Any other exception passes through and is not mistaken
// for a reply that was rightly turned down.
bool decodes(const QByteArray& json) {
    try {
        decode<RoomContentResponse>(json);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

} // namespace

// Holds one table of accepted and refused replies, then checks on the decoded values and on the
// web widget's content.
class RecordsTest : public QObject {
    Q_OBJECT
private slots:
    void acceptsOrRefuses_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << reply() << true;
        // Rows that lack a key are written out by hand, because reply() can add members but not
        // take one away.
        QTest::newRow("no widgets") << QByteArray(R"({"links":[],"can_manage":true})") << false;
        QTest::newRow("links null") << QByteArray(R"({"links":null,"widgets":[],"can_manage":true})")
                                    << false;
        QTest::newRow("no can_manage") << QByteArray(R"({"links":[],"widgets":[]})") << false;
        QTest::newRow("can_manage 1") << QByteArray(R"({"links":[],"widgets":[],"can_manage":1})") << false;
        // For an optional key null means the same as absent, while null for the required links
        // above is refused. A value of the wrong type is refused even when the key is optional.
        QTest::newRow("can_manage_widgets null") << reply({}, {}, "\"can_manage_widgets\":null") << true;
        QTest::newRow("can_manage_widgets text") << reply({}, {}, "\"can_manage_widgets\":\"true\"") << false;
        // Unknown members are ignored at each of the four levels tried here: link, widget, reply
        // and block.
        QTest::newRow("unknown keys everywhere")
            << reply("\"colour\":1", "\"extra\":{}", "\"more\":[1]", R"({"type":"title","x":1})") << true;
        QTest::newRow("link without position")
            << QByteArray(R"({"links":[{"id":"l","title":"t","url":"u"}],"widgets":[],"can_manage":true})")
            << false;
        QTest::newRow("position 1.5")
            << QByteArray(
                   R"({"links":[{"id":"l","title":"t","url":"u","position":1.5}],"widgets":[],"can_manage":true})")
            << false;
        QTest::newRow("position true")
            << QByteArray(
                   R"({"links":[{"id":"l","title":"t","url":"u","position":true}],"widgets":[],"can_manage":true})")
            << false;
        // A whole number may be written with a fraction of zero: 2.0 reads as 2, while 1.5 above
        // has no whole value and true is not a number.
        QTest::newRow("position 2.0")
            << QByteArray(
                   R"({"links":[{"id":"l","title":"t","url":"u","position":2.0}],"widgets":[],"can_manage":true})")
            << true;
        // This is 2 to the power 63, one more than a signed 64-bit number holds, and it is sent as
        // max_width. The largest value, two rows down, rounds to the same double, so the two can
        // only be told apart if whole numbers are read exactly.
        QTest::newRow("revision beyond 64 bits") << reply({}, "\"max_width\":9223372036854775808") << false;
        QTest::newRow("revision far beyond 64 bits") << reply({}, "\"height\":1e30") << false;
        QTest::newRow("largest 64-bit") << reply({}, "\"height\":9223372036854775807") << true;
        QTest::newRow("widget without blocks")
            << QByteArray(
                   R"({"links":[],"widgets":[{"id":"w","title":"t","revision":0,"stale_after_seconds":1,"updated_at":"x"}],"can_manage":true})")
            << false;
        // With no block given the text still has its empty list, which is swapped for null here.
        QTest::newRow("blocks null") << reply({}, {}, {}, {}).replace("\"blocks\":[]", "\"blocks\":null")
                                     << false;
        QTest::newRow("enabled 0") << reply({}, "\"enabled\":0") << false;
        QTest::newRow("enabled text") << reply({}, "\"enabled\":\"false\"") << false;
        QTest::newRow("enabled false") << reply({}, "\"enabled\":false") << true;
        QTest::newRow("cache_seconds 1.5") << reply({}, "\"cache_seconds\":1.5") << false;
        // A block's value is text and a chart point's value is a number; neither is converted from
        // the other, so 42 fails here and "3" fails for the point below.
        QTest::newRow("block value number") << reply({}, {}, {}, R"({"type":"metric","value":42})") << false;
        QTest::newRow("block value text") << reply({}, {}, {}, R"({"type":"metric","value":"42"})") << true;
        QTest::newRow("block without type") << reply({}, {}, {}, R"({"text":"x"})") << false;
        // The type must be present but may be a word the decoder does not know; such a block does
        // not fail the reply.
        QTest::newRow("unknown block type") << reply({}, {}, {}, R"({"type":"sparkle","text":"x"})") << true;
        QTest::newRow("point value text")
            << reply({}, {}, {}, R"({"type":"chart","points":[{"label":"a","value":"3"}]})") << false;
        QTest::newRow("one bad point of two")
            << reply({}, {}, {}, R"({"type":"chart","points":[{"label":"a","value":1},{"label":"b"}]})")
            << false;
        QTest::newRow("row cell number")
            << reply({}, {}, {}, R"({"type":"table","rows":[["a",1]]})") << false;
        QTest::newRow("button without url")
            << reply({}, {}, {}, R"({"type":"actions","buttons":[{"text":"Go"}]})") << false;
        QTest::newRow("not an object") << QByteArray("[]") << false;
    }
    void acceptsOrRefuses() {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QCOMPARE(decodes(json), ok);
    }

    void keepsWhatWasSent() {
        const RoomContentResponse none = decode<RoomContentResponse>(reply());
        // The negation tests whether the optional is there, not what it holds. With the key
        // absent, canManageWidgets() falls back to can_manage, which is true in this reply.
        QVERIFY(!none.can_manage_widgets);
        QVERIFY(!none.links[0].description);
        QVERIFY(none.canManageWidgets());

        const RoomContentResponse full = decode<RoomContentResponse>(reply(
            "\"description\":\"\"", "\"source_type\":\"url\",\"lazy_load\":false,\"aspect_ratio\":\" 4:3\"",
            "\"can_manage_widgets\":false",
            R"({"type":"chart","label":"Latency","points":[{"label":"a","value":3}]})"));
        // An empty description that was sent stays present and empty, which differs from the
        // absent one above.
        QCOMPARE(full.links[0].description, std::optional<QString>(QString()));
        QCOMPARE(full.can_manage_widgets, std::optional<bool>(false));
        QVERIFY(!full.canManageWidgets());
        const RoomWidget& widget = full.widgets[0];
        QVERIFY(widget.isWebWidget());
        QCOMPARE(widget.lazy_load, std::optional<bool>(false));
        // The leading space is kept: decoding neither trims nor interprets the ratio.
        QCOMPARE(*widget.aspect_ratio, QStringLiteral(" 4:3"));
        QCOMPARE(widget.blocks[0].points->at(0).value, 3.0);
        QCOMPARE(widget.updated_at, QStringLiteral("2026-01-01T12:00:00Z"));

        // The source type is compared with its case, so URL in capitals does not make a web
        // widget.
        const RoomContentResponse upper = decode<RoomContentResponse>(reply({}, "\"source_type\":\"URL\""));
        QVERIFY(!upper.widgets[0].isWebWidget());
    }

    // Both html and fetched_at are required, so leaving out either one throws.
    void widgetContentNeedsBothMembers() {
        QCOMPARE(decode<UrlWidgetContent>(R"({"html":"<p>","fetched_at":"x"})").html, QStringLiteral("<p>"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<UrlWidgetContent>(R"({"html":"<p>"})"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode<UrlWidgetContent>(R"({"fetched_at":"x"})"));
    }
};

// Decoding needs no GUI, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
