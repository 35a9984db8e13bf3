// The search screen offscreen over a store signed in to the test Space, its timers on the manual
// clock: typing debounced into one request with the query as typed, stale answers dropped, the
// suggestions, hint, chips and error states, focus after a moment, hit rows that keep the Space's
// text as plain text with the query's words marked, and opening a hit.
#include "HomeFixture.h"

#include "../testkit/AppKit.h"
#include "ViewDriver.h"

#include "home/SearchScreen.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using namespace hometest;
using testspace::Reply;

namespace {

struct View {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;

    explicit View(Fixture& f) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\nSearchView {}", QUrl());
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return;
        }
        item.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"store", QVariant::fromValue(f.store.get())}})));
        if (!item) {
            qWarning() << component.errorString();
            return;
        }
        window.resize(620, 620);
        item->setSize(QSizeF(620, 620));
        item->setParentItem(window.contentItem());
        window.show();
        window.requestActivate();
    }
    ~View() { item.reset(); }
    SearchScreen* screen() const { return qvariant_cast<SearchScreen*>(item->property("screen")); }
    QQuickItem* field() const { return qvariant_cast<QQuickItem*>(item->property("field")); }
    QQuickItem* find(const char* name) const { return item->findChild<QQuickItem*>(name); }
    // A part of the hit row at `row`, once the list has built it.
    QQuickItem* inHit(int row, const char* name) const {
        QQuickItem* delegate = nullptr;
        QMetaObject::invokeMethod(find("searchResults"), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate),
                                  Q_ARG(int, row));
        return delegate ? delegate->findChild<QQuickItem*>(name) : nullptr;
    }
    // Types into the query field as a user does, one key at a time.
    void type(const QString& text) {
        field()->forceActiveFocus();
        for (const QChar ch : text) {
            QTest::keyClick(&window, char(ch.toLatin1()));
        }
    }
};

QJsonObject hitJson(const QString& id, const QString& text, const QString& roomID = QStringLiteral("r1")) {
    return hit(messageAt(id, roomID, 1, "2026-01-01T09:00:00Z", text), memberRoom(roomID));
}

Reply hitsReply(const QJsonArray& hits) {
    return Reply::json(QJsonObject{{"data", hits}, {"has_more", false}});
}

QStringList hitIDs(const SearchScreen& screen) {
    QStringList ids;
    for (const SearchHit& h : screen.hits()->hits()) {
        ids << h.message.id;
    }
    return ids;
}

} // namespace

class SearchTest : public QObject {
    Q_OBJECT
    testkit::TestApp m_app;

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        QVERIFY(m_app.start());
    }
    void cleanupTestCase() { m_app.stop(); }

    void typingSendsOneRequestWithTheQueryAsTyped() {
        Fixture f;
        f.seedRoom(memberRoom("r1"));
        f.addMessages({messageAt("m1", "r1", 1, "2026-01-01T09:00:00Z", "notes on c++ab builds")});
        View v(f);
        QAbstractItemModelTester tester(v.screen()->hits());
        // Five characters, a tenth of a second apart: nothing goes out while the user types.
        for (const QChar ch : QStringLiteral("c++ab")) {
            v.type(QString(ch));
            f.clock.advance(100);
        }
        QCOMPARE(v.screen()->query(), QString("c++ab"));
        f.clock.advance(199);
        testkit::settle(50);
        QVERIFY(f.api("GET", "/search").isEmpty());
        f.clock.advance(1);
        QVERIFY(testkit::waitUntil([&] { return v.screen()->hits()->count() == 1; }));
        const auto requests = f.api("GET", "/search");
        QCOMPARE(requests.size(), 1);
        // "+" reaches the Space as "+", never as a blank.
        QCOMPARE(requests[0].query.toString(QUrl::FullyEncoded), QString("q=c%2B%2Bab"));
        QCOMPARE(requests[0].query.queryItemValue("q", QUrl::FullyDecoded), QString("c++ab"));
        QVERIFY(!v.screen()->busy());

        // Return searches at once; blanks around the text are not sent.
        f.space.clearRequests();
        v.screen()->setQuery("  ab  ");
        QMetaObject::invokeMethod(v.screen(), "submit");
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/search").size() == 1; }));
        QCOMPARE(f.api("GET", "/search")[0].query.queryItemValue("q", QUrl::FullyDecoded), QString("ab"));
        // The wait of the edit was replaced by the submit: no second request follows.
        f.clock.advance(300);
        testkit::settle(50);
        QCOMPARE(f.api("GET", "/search").size(), 1);
    }

    void aSlowOldAnswerNeverReplacesANewerOne() {
        Fixture f;
        f.seedRoom(memberRoom("r1"));
        View v(f);
        f.space.scriptApi("GET", "/search", hitsReply({hitJson("old", "old answer")}).after(400));
        f.space.scriptApi("GET", "/search", hitsReply({hitJson("new", "new answer")}));
        v.screen()->setQuery("ol");
        f.clock.advance(300);
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/search").size() == 1; }));
        QVERIFY(v.screen()->busy());
        v.screen()->setQuery("old");
        f.clock.advance(300);
        QVERIFY(testkit::waitUntil([&] { return hitIDs(*v.screen()) == QStringList{"new"}; }));
        QCOMPARE(f.api("GET", "/search").size(), 2);
        testkit::settle(600);
        QCOMPARE(hitIDs(*v.screen()), QStringList{"new"});
        QVERIFY(!v.screen()->busy());

        // Closing the screen during the wait sends nothing.
        f.space.clearRequests();
        v.screen()->setQuery("olde");
        v.item.reset();
        f.clock.advance(1000);
        testkit::settle(50);
        QVERIFY(f.api("GET", "/search").isEmpty());
    }

    void suggestionsHintChipsAndErrors() {
        Fixture f;
        f.seedRoom(memberRoom("r1"));
        View v(f);
        SearchScreen& s = *v.screen();
        QCOMPARE(s.mode(), QString("suggestions"));
        QVERIFY(v.find("searchSuggestions")->isVisible());

        // A suggestion with an empty field is the whole query, and "has:file" is complete.
        f.space.scriptApi("GET", "/search", hitsReply({hitJson("m1", "report.pdf attached")}));
        s.insertFilter("has:file");
        QCOMPARE(s.query(), QString("has:file"));
        QVERIFY(s.queryFocused());
        f.clock.advance(300);
        QVERIFY(testkit::waitUntil([&] { return s.hits()->count() == 1; }));
        QCOMPARE(s.chips().size(), 1);
        QCOMPARE(s.chips()[0].toMap().value("label").toString(), QString("has:file"));

        // A filter without a value shows the hint, clears the results and sends nothing.
        f.space.clearRequests();
        s.setQuery("r");
        s.insertFilter("from:");
        QCOMPARE(s.query(), QString("r from:"));
        QCOMPARE(s.mode(), QString("hint"));
        QCOMPARE(s.hits()->count(), 0);
        f.clock.advance(1000);
        testkit::settle(50);
        QVERIFY(f.api("GET", "/search").isEmpty());
        QVERIFY(v.find("searchHint")->isVisible());

        // A chip takes its token out, and the rest is searched after the usual wait.
        s.setQuery("hello from:dana world");
        const QVariantList chips = s.chips();
        QCOMPARE(chips.size(), 1);
        QCOMPARE(chips[0].toMap().value("label").toString(), QString("from:dana"));
        f.space.scriptApi("GET", "/search",
                          hitsReply({hitJson("m2", "hello world"), hitJson("m3", "world")}));
        s.removeFilter(chips[0].toMap().value("id").toString());
        QCOMPARE(s.query(), QString("hello world"));
        QVERIFY(s.chips().isEmpty());
        f.clock.advance(300);
        QVERIFY(testkit::waitUntil([&] { return s.hits()->count() == 2; }));
        QCOMPARE(f.api("GET", "/search").last().query.queryItemValue("q", QUrl::FullyDecoded),
                 QString("hello world"));

        // A failure shows the Space's message above the previous hits, and no placeholder.
        f.space.scriptApi("GET", "/search",
                          Reply::error(503, "search_down", "The search index is being rebuilt."));
        s.setQuery("hello there");
        f.clock.advance(300);
        QVERIFY(testkit::waitUntil([&] { return !s.errorText().isEmpty(); }));
        QCOMPARE(s.errorText(), QString("The search index is being rebuilt."));
        QCOMPARE(s.hits()->count(), 2);
        QVERIFY(!s.showPlaceholder());
        QVERIFY(!s.busy());

        // No hits: the placeholder; the clear button empties everything at once.
        f.space.scriptApi("GET", "/search", hitsReply({}));
        s.setQuery("nothing");
        f.clock.advance(300);
        QVERIFY(testkit::waitUntil([&] { return s.showPlaceholder(); }));
        QVERIFY(s.errorText().isEmpty());
        QVERIFY(v.find("searchNoResults")->isVisible());
        s.setQueryFocused(false);
        s.clearQuery();
        QCOMPARE(s.query(), QString());
        QVERIFY(s.queryFocused());
        QCOMPARE(s.mode(), QString("suggestions"));
        QVERIFY(!s.showPlaceholder());
    }

    // The clear button shows while the field holds text; a click empties the field and the query
    // together, leaves the keyboard in the field, and the field goes on following the query.
    void clearButtonEmptiesTheFieldAndTheQuery() {
        Fixture f;
        View v(f);
        QVERIFY(QTest::qWaitForWindowExposed(&v.window));
        SearchScreen& s = *v.screen();
        QQuickItem* clear = v.find("clearSearch");
        QVERIFY(clear);
        QVERIFY(!clear->isVisible());

        v.type("hello");
        QCOMPARE(s.query(), QString("hello"));
        QVERIFY(clear->isVisible());

        testkit::click(&v.window, clear);
        QCOMPARE(v.field()->property("text").toString(), QString());
        QCOMPARE(s.query(), QString());
        QVERIFY(!clear->isVisible());
        QVERIFY(v.field()->hasActiveFocus());

        s.setQuery("from:dana");
        QCOMPARE(v.field()->property("text").toString(), QString("from:dana"));
    }

    void focusFollowsAMomentAfterTheScreenShows() {
        Fixture f;
        View v(f);
        QVERIFY(!v.screen()->queryFocused());
        f.clock.advance(349);
        QVERIFY(!v.screen()->queryFocused());
        f.clock.advance(1);
        QVERIFY(v.screen()->queryFocused());
        QVERIFY(v.field()->hasActiveFocus());
    }

    void hitRowsShowTheSpacesTextAsPlainTextWithMarkedWords() {
        Fixture f;
        f.seedRoom(memberRoom("r1"));
        View v(f);
        const QString markup = QStringLiteral("<b>Quick</b> <img src=\"http://x/y.png\"> quick & fox");
        QJsonObject message = messageAt("m1", "r1", 1, "2026-01-01T09:00:00Z", markup);
        message.insert("sender_override", "Deploy bot");
        QJsonArray attachments;
        for (int i = 0; i < 5; ++i) {
            attachments.append(QJsonObject{{"id", QString("a%1").arg(i)},
                                           {"room_id", "r1"},
                                           {"filename", QString("file%1.txt").arg(i)},
                                           {"mime_type", "text/plain"},
                                           {"byte_size", 2048},
                                           {"status", "ready"},
                                           {"created_at", "2026-01-01T09:00:00Z"}});
        }
        message.insert("attachments", attachments);
        f.space.scriptApi("GET", "/search", hitsReply({hit(message, memberRoom("r1"))}));
        v.screen()->setQuery("quick");
        f.clock.advance(300);
        QVERIFY(testkit::waitUntil([&] { return v.screen()->hits()->count() == 1; }));

        const SearchHitsModel* model = v.screen()->hits();
        const QModelIndex row = model->index(0);
        QCOMPARE(model->data(row, SearchHitsModel::SenderNameRole).toString(), QString("Deploy bot"));
        QCOMPARE(model->data(row, SearchHitsModel::RoomTextRole).toString(), QString("in #r1"));
        QCOMPARE(model->data(row, SearchHitsModel::AttachmentsRole).toList().size(), 2);

        QQuickItem* text = nullptr;
        QVERIFY(testkit::waitUntil([&] { return (text = v.inHit(0, "hitText")) != nullptr; }, 5000));
        QCOMPARE(text->property("text").toString(), markup);
        auto* document = qvariant_cast<QQuickTextDocument*>(text->property("textDocument"));
        QVERIFY(document);
        QCOMPARE(document->textDocument()->toPlainText(), markup);
        // The marked runs are formats over the text: both "Quick"s, nothing else.
        const QList<QTextLayout::FormatRange> formats =
            document->textDocument()->firstBlock().layout()->formats();
        QList<QPair<int, int>> runs;
        for (const QTextLayout::FormatRange& range : formats) {
            if (range.format.background().style() != Qt::NoBrush) {
                runs.append({range.start, range.length});
            }
        }
        std::sort(runs.begin(), runs.end());
        QCOMPARE(runs, (QList<QPair<int, int>>{{3, 5}, {40, 5}}));

        // Editing the query moves the marks before any new answer arrives.
        v.screen()->setQuery("fox");
        QCOMPARE(model->data(row, SearchHitsModel::HighlightsRole).toList().size(), 1);
    }

    void openingAHitOpensItsMessageAndCloses() {
        Fixture f;
        f.seedRoom(memberRoom("r1"));
        f.addMessages({messageAt("m1", "r1", 1, "2026-01-01T09:00:00Z", "lunch plans")});
        View v(f);
        SearchScreen& s = *v.screen();
        QSignalSpy dismissed(&s, &SearchScreen::dismissRequested);
        QSignalSpy navigated(f.store.get(), &PallixStore::navigationRequestIDChanged);
        f.space.scriptApi("GET", "/search",
                          hitsReply({hitJson("m1", "lunch plans"), hitJson("m9", "x", "gone")}));
        s.setQuery("lunch");
        f.clock.advance(300);
        QVERIFY(testkit::waitUntil([&] { return s.hits()->count() == 2; }));
        s.open(0);
        QVERIFY(testkit::waitUntil([&] { return dismissed.size() == 1; }));
        QCOMPARE(navigated.size(), 1);
        QCOMPARE(f.store->selectedRoomID().value_or(QString()), QString("r1"));
        // A room the store does not know: the store says so, and the screen closes all the same.
        s.open(1);
        QVERIFY(testkit::waitUntil([&] { return dismissed.size() == 2; }));
        QCOMPARE(f.store->lastErrorText(), QString("This conversation is not available in this Space."));
    }

    // A click anywhere on a hit row opens its message: on its text, and on its empty part.
    void clickingAHitRowOpensIt() {
        Fixture f;
        f.seedRoom(memberRoom("r1"));
        f.seedRoom(memberRoom("r2"));
        View v(f);
        SearchScreen& s = *v.screen();
        QSignalSpy dismissed(&s, &SearchScreen::dismissRequested);
        f.space.scriptApi("GET", "/search",
                          hitsReply({hitJson("m1", "lunch plans"), hitJson("m2", "lunch later", "r2")}), -1);
        s.setQuery("lunch");
        f.clock.advance(300);
        QVERIFY(testkit::waitUntil([&] { return s.hits()->count() == 2; }, 5000));
        QQuickItem* text = nullptr;
        QVERIFY(testkit::waitUntil([&] { return (text = v.inHit(1, "hitText")) != nullptr; }, 5000));
        QVERIFY(testkit::waitUntil([&] { return text->isVisible() && text->height() > 0; }, 5000));

        struct Case {
            int row;
            const char* where;
            const char* room;
        };
        for (const Case c : {Case{1, "text", "r2"}, Case{0, "empty", "r1"}}) {
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(v.find("searchResults"), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row),
                                      Q_ARG(int, c.row));
            QVERIFY(row);
            const QPointF at = QLatin1String(c.where) == QLatin1String("text")
                                   ? v.inHit(c.row, "hitText")->mapToScene(QPointF(8, 6))
                                   : row->mapToScene(QPointF(row->width() - 12, row->height() - 5));
            const qsizetype before = dismissed.size();
            QTest::mouseClick(&v.window, Qt::LeftButton, {}, at.toPoint());
            QVERIFY2(testkit::waitUntil([&] { return dismissed.size() == before + 1; }, 3000), c.where);
            QCOMPARE(f.store->selectedRoomID().value_or(QString()), QString(c.room));
        }
    }
};

QTEST_MAIN(SearchTest)
#include "tst_search.moc"
