// The content editor: its form defaults and filling, when Save is enabled, the exact bodies it
// sends, and a save that ends only after the panel reloaded, never duplicating a create.

#include "ContentFixture.h"

#include "content/ContentRules.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace contenttest;

namespace {

// Parses the bytes that were really sent. An empty or malformed body throws here instead of
// comparing as an empty object.
nlohmann::json sentBody(const testspace::Request& request) {
    return nlohmann::json::parse(request.body.toStdString());
}

// The values differ from the form's defaults, such as 0 instead of 300 seconds and 240 instead of
// 360 in height, so a field that was not filled from the item shows up. The aspect ratio is left
// unset on purpose for the useRatio check.
RoomWidget storedWidget() {
    RoomWidget w;
    w.id = QStringLiteral("w1");
    w.title = QStringLiteral("Status");
    w.source_url = QStringLiteral("https://status.example");
    w.cache_seconds = 0;
    w.height = 240;
    w.max_width = 800;
    w.lazy_load = false;
    w.has_bearer_token = true;
    return w;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The first tests work on the form and the editor alone; those that save build their
// own Fixture, so no Space state carries over between them.
class EditorTest : public QObject {
    Q_OBJECT
private slots:
    void widgetBodies_data() {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("height");
        QTest::addColumn<bool>("useRatio");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("maxHeight");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("clearToken");
        QTest::addColumn<QByteArray>("expected"); // the members that vary
        QTest::newRow("defaults")
            << "300"
            << "360" << true << "16:9"
            << ""
            << "" << false
            << QByteArray(R"({"cache_seconds":300,"height":360,"aspect_ratio":"16:9","max_height":null})");
        // Text that is no number becomes -1 for the interval but 0 for the heights. The blank in
        // max height is not empty, so it gives 0 where "" gives null, and a ticked ratio is sent
        // even when its text is empty.
        QTest::newRow("not numbers")
            << "abc"
            << "abc" << true << ""
            << " "
            << "" << false
            << QByteArray(R"({"cache_seconds":-1,"height":0,"aspect_ratio":"","max_height":0})");
        // An empty interval is treated like a bad one and gives -1, not the default 300. With the
        // ratio unticked, null is sent although "4:3" is still typed.
        QTest::newRow("empty interval")
            << ""
            << "" << false << "4:3"
            << "800"
            << "" << false
            << QByteArray(R"({"cache_seconds":-1,"height":0,"aspect_ratio":null,"max_height":800})");
        // The fields parse differently: "+300" is accepted as an interval of 300, while the
        // leading space in " 300" turns the height into 0. "12px" gives 0, not 12.
        QTest::newRow("signs and spaces")
            << "+300"
            << " 300" << false << ""
            << "12px"
            << "" << false
            << QByteArray(R"({"cache_seconds":300,"height":0,"aspect_ratio":null,"max_height":0})");
        // Zero is a valid interval and stays apart from the -1 of unreadable text. The negative
        // height and the padded ratio pass through unchanged; the form neither clamps nor trims
        // them.
        QTest::newRow("zero")
            << "0"
            << "-5" << true << " 16:9 "
            << ""
            << "" << false
            << QByteArray(R"({"cache_seconds":0,"height":-5,"aspect_ratio":" 16:9 ","max_height":null})");
        QTest::newRow("token set") << "300"
                                   << "360" << true << "16:9"
                                   << ""
                                   << "s3cret" << false << QByteArray(R"({"bearer_token":"s3cret"})");
        // Removal wins over typed text: "typed" together with clearToken sends an empty string.
        QTest::newRow("token removed") << "300"
                                       << "360" << true << "16:9"
                                       << ""
                                       << "typed" << true << QByteArray(R"({"bearer_token":""})");
    }
    void widgetBodies() {
        QFETCH(QString, interval);
        QFETCH(QString, height);
        QFETCH(bool, useRatio);
        QFETCH(QString, ratio);
        QFETCH(QString, maxHeight);
        QFETCH(QString, token);
        QFETCH(bool, clearToken);
        QFETCH(QByteArray, expected);
        ContentEditorForm form;
        form.title = QStringLiteral(" Team dashboard ");
        form.url = QStringLiteral("https://status.example");
        form.interval = interval;
        form.height = height;
        form.useRatio = useRatio;
        form.aspectRatio = ratio;
        form.maxHeight = maxHeight;
        form.bearerToken = token;
        form.clearToken = clearToken;
        form.description = QStringLiteral("never sent");
        // Two steps are tested together: widgetFields turns the form's text into values, and
        // widgetBody turns those into JSON.
        const nlohmann::json body = requests::widgetBody(widgetFields(form));
        const nlohmann::json wanted = nlohmann::json::parse(expected.toStdString());
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            QVERIFY2(body.contains(it.key()), it.key().c_str());
            // Comparing the dumped text prints both values on a failure, and it is stricter than
            // comparing JSON values: 300 and 300.0 are equal as numbers but differ as text.
            QCOMPARE(QByteArray::fromStdString(body.at(it.key()).dump()),
                     QByteArray::fromStdString(it.value().dump()));
        }
        QVERIFY(body.at("title") == " Team dashboard ");
        QVERIFY(body.at("max_width") == nullptr);
        QVERIFY(body.at("lazy_load") == true);
        QVERIFY(body.at("enabled") == true);
        // The member has three meanings: absent leaves the stored token alone, an empty string
        // removes it, and other text sets it.
        QCOMPARE(body.contains("bearer_token"), !token.isEmpty() || clearToken);
        for (const char* never : {"description", "position", "source_type"}) {
            QVERIFY(!body.contains(never));
        }
        // The exact count catches members nobody named above. Nine are there in every body, and
        // the token makes ten.
        QCOMPARE(body.size(), size_t(body.contains("bearer_token") ? 10 : 9));
    }

    void linkBodyHasExactlyFourMembers() {
        ContentEditorForm form;
        form.title = QStringLiteral(" Team handbook ");
        form.url = QStringLiteral("https://handbook.example ");
        // The 0 comes back as "position". Comparing the whole object makes an extra member fail
        // too, and shows that padding is kept and that an empty description is sent as "".
        const nlohmann::json body = requests::linkBody(linkFields(form, 0));
        QVERIFY(body == (nlohmann::json{{"title", " Team handbook "},
                                        {"url", "https://handbook.example "},
                                        {"description", ""},
                                        {"position", 0}}));
    }

    void fillsFromTheItemOrWithDefaults() {
        RoomContentEditor editor;
        // The flag picks widget or link; with neither a link nor a widget given, the editor is set
        // up to add a new one.
        editor.configure(QStringLiteral("r1"), true, std::nullopt, std::nullopt);
        QCOMPARE(editor.heading(), QStringLiteral("Add widget"));
        QCOMPARE(editor.interval(), QStringLiteral("300"));
        QCOMPARE(editor.height(), QStringLiteral("360"));
        QVERIFY(editor.useRatio());
        QCOMPARE(editor.aspectRatio(), QStringLiteral("16:9"));
        QVERIFY(editor.lazyLoad() && editor.enabled());
        QVERIFY(editor.maxHeight().isEmpty() && editor.maxWidth().isEmpty());
        QVERIFY(!editor.canSave());

        // The same editor is configured again, so values left over from the defaults above would
        // be noticed.
        editor.configure(QStringLiteral("r1"), true, std::nullopt, storedWidget());
        QCOMPARE(editor.heading(), QStringLiteral("Widget settings"));
        QCOMPARE(editor.title(), QStringLiteral("Status"));
        QCOMPARE(editor.url(), QStringLiteral("https://status.example"));
        QCOMPARE(editor.interval(), QStringLiteral("0"));
        QCOMPARE(editor.height(), QStringLiteral("240"));
        QVERIFY(!editor.useRatio()); // no aspect ratio stored
        // The ratio text falls back to the default even while the box is off, so ticking it starts
        // from 16:9.
        QCOMPARE(editor.aspectRatio(), QStringLiteral("16:9"));
        QCOMPARE(editor.maxWidth(), QStringLiteral("800"));
        QVERIFY(!editor.lazyLoad());
        // Only the fact that a token exists reaches the form; the token field itself starts empty.
        QVERIFY(editor.hasStoredToken());
        QVERIFY(editor.bearerToken().isEmpty());

        // The members are given in order: id, title, address, a missing description and position
        // 4. The missing description has to become empty text in the form.
        RoomLink link{QStringLiteral("l1"), QStringLiteral("Docs"), QStringLiteral("https://docs.example"),
                      std::nullopt, 4};
        editor.configure(QStringLiteral("r1"), false, link, std::nullopt);
        QCOMPARE(editor.heading(), QStringLiteral("Edit link"));
        QVERIFY(editor.description().isEmpty());
        QVERIFY(editor.canSave());
    }

    // Surrounding whitespace is ignored only when deciding whether Save is possible: "\ny" counts
    // as an address, while " \n\t" counts as no title. The body tests above show that the padding
    // itself is still sent.
    void saveNeedsATitleAndAnAddress_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("can");
        QTest::newRow("both") << "x"
                              << "y" << true;
        QTest::newRow("padded") << " x "
                                << "\ny" << true;
        QTest::newRow("blank title") << " \n\t"
                                     << "y" << false;
        QTest::newRow("blank address") << "x"
                                       << "   " << false;
        QTest::newRow("empty") << ""
                               << "" << false;
    }
    void saveNeedsATitleAndAnAddress() {
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(bool, can);
        RoomContentEditor editor;
        editor.configure(QStringLiteral("r1"), false, std::nullopt, std::nullopt);
        editor.set_title(title);
        editor.set_url(url);
        QCOMPARE(editor.canSave(), can);
    }

    void createsALinkAndClosesAfterTheReload() {
        Fixture f;
        f.open();
        RoomContentEditor editor;
        // What to add or edit is chosen on the panel before setPanel, and the heading already
        // reflects that choice right after it.
        f.panel->startAdding();
        editor.setPanel(f.panel.get());
        QVERIFY(!editor.isWidget());
        QCOMPARE(editor.heading(), QStringLiteral("Add link"));
        editor.set_title(QStringLiteral(" Team handbook "));
        editor.set_url(QStringLiteral("https://handbook.example"));
        QSignalSpy closed(&editor, &RoomContentEditor::dismissRequested);
        bool sawBusyReload = false;
        // The flag latches as soon as one loading change finds the panel loading while the editor
        // is busy, which proves that the save spans the reload. The editor is the context object,
        // and since it is destroyed before the fixture, the connection ends before the panel goes.
        connect(f.panel.get(), &RoomContentPanel::loadingChanged, &editor,
                [&] { sawBusyReload = sawBusyReload || (f.panel->loading() && editor.busy()); });
        // Starts the save without waiting for it, so the busy state can be seen before any reply
        // is handled.
        editor.startSave();
        QVERIFY(editor.busy());
        QVERIFY(!editor.canSave()); // a second Save (Enter) does nothing
        // A second save while the first is still under way; the single POST counted below shows
        // that it sent nothing.
        testkit::run(editor.save());
        QVERIFY(testkit::waitUntil([&] { return closed.size() == 1; }));
        QVERIFY(sawBusyReload);
        QVERIFY(!editor.busy());
        const QList<testspace::Request> posts = f.api("POST", "/rooms/r1/links");
        QCOMPARE(posts.size(), 1);
        QVERIFY(sentBody(posts[0]) == (nlohmann::json{{"title", " Team handbook "},
                                                      {"url", "https://handbook.example"},
                                                      {"description", ""},
                                                      {"position", 0}}));
        QCOMPARE(f.linkTitles(), QStringList{" Team handbook "});
    }

    void editsAWidgetWithItsTokenRule() {
        Fixture f;
        QJsonObject widget = webWidget("w1", "Status");
        // Set before open(), so the first load already holds the widget that startEditingWidget
        // looks for by id.
        f.setContent({}, {widget});
        f.open();
        f.panel->setTab(QStringLiteral("Widgets"));
        f.panel->startEditingWidget(QStringLiteral("w1"));
        RoomContentEditor editor;
        editor.setPanel(f.panel.get());
        QCOMPARE(editor.heading(), QStringLiteral("Widget settings"));
        // Left empty: the stored token is kept, so the member is absent.
        testkit::run(editor.save());
        QList<testspace::Request> patches = f.api("PATCH", "/rooms/r1/widgets/w1");
        QCOMPARE(patches.size(), 1);
        nlohmann::json body = sentBody(patches[0]);
        QVERIFY(!body.contains("bearer_token"));
        // 120 and 240 come from webWidget(), not from the defaults of 300 and 360. That record has
        // no aspect ratio, so the member goes out as null instead of "16:9".
        QVERIFY(body.at("cache_seconds") == 120);
        QVERIFY(body.at("height") == 240);
        QVERIFY(body.at("aspect_ratio") == nullptr);
        QVERIFY(f.content().value("widgets").toArray()[0].toObject().value("has_bearer_token").toBool());

        // Saves again with the same editor, now with both a typed token and the removal ticked.
        // The removal must win, in the request and in what the Space then holds.
        editor.set_bearerToken(QStringLiteral("typed"));
        editor.set_clearToken(true);
        testkit::run(editor.save());
        patches = f.api("PATCH", "/rooms/r1/widgets/w1");
        QVERIFY(sentBody(patches.last()).at("bearer_token") == "");
        QVERIFY(!f.content().value("widgets").toArray()[0].toObject().value("has_bearer_token").toBool());
    }

    void aRefusedSaveShowsTheMessageAndStaysOpen() {
        Fixture f;
        f.open();
        f.space.scriptApi("POST", "/rooms/r1/links",
                          testspace::Reply::error(422, "validation_failed", "Use an http or https address."));
        RoomContentEditor editor;
        f.panel->startAdding();
        editor.setPanel(f.panel.get());
        editor.set_title(QStringLiteral("x"));
        editor.set_url(QStringLiteral("ftp://x"));
        QSignalSpy closed(&editor, &RoomContentEditor::dismissRequested);
        testkit::run(editor.save());
        // Only the start is compared, which leaves room for further text after the Space's
        // message.
        QVERIFY(editor.errorText().startsWith(QStringLiteral("Use an http or https address.")));
        QVERIFY(!editor.busy());
        QCOMPARE(closed.size(), 0);
        QCOMPARE(f.contentLoads(), 1); // no reload after a refusal
        QCOMPARE(editor.title(), QStringLiteral("x"));
    }

    void aCreateWhoseAnswerWasLostIsNotAddedTwice() {
        Fixture f;
        f.open();
        // Makes the Space store the new link but spoil its reply, so the editor sees a failure for
        // a create that did take effect.
        f.space.state().insert("content_create_reply_broken", true);
        RoomContentEditor editor;
        f.panel->startAdding();
        editor.setPanel(f.panel.get());
        editor.set_title(QStringLiteral("Runbook"));
        editor.set_url(QStringLiteral("https://runbook.example"));
        testkit::run(editor.save());
        QCOMPARE(editor.errorText(), QStringLiteral("Could not save channel content."));
        // The Space did store it: the panel shows it and the editor now edits it.
        QCOMPARE(f.linkTitles(), QStringList{"Runbook"});
        // The editor has moved from adding to editing the stored link. This is what turns the next
        // Save into a PATCH rather than a second POST.
        QVERIFY(editor.editingItem());
        QCOMPARE(editor.heading(), QStringLiteral("Edit link"));

        // Replies work again from here, so the retry can succeed and close the editor.
        f.space.state().insert("content_create_reply_broken", false);
        QSignalSpy closed(&editor, &RoomContentEditor::dismissRequested);
        testkit::run(editor.save());
        QCOMPARE(closed.size(), 1);
        // Still the one POST from the first attempt. The PATCH is matched with a wildcard because
        // the Space, not the test, picked the link's id.
        QCOMPARE(f.api("POST", "/rooms/r1/links").size(), 1);
        QCOMPARE(f.api("PATCH", "/rooms/r1/links/*").size(), 1);
        QCOMPARE(f.linkTitles(), QStringList{"Runbook"});
    }
};

// Supplies main() with the application object and event loop the panel and network need. The moc
// include after it is required because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(EditorTest)
#include "tst_editor.moc"
