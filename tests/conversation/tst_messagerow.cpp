// The timeline row as a person uses it, in Qt Quick offscreen against the test Space: rendered
// text with code and tables, the hover toolbar, reactions, editing, image attachments, link
// previews and where links go.
#include "StoreRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"
#include "ViewDriver.h"

#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "client/PallixClient.h"
#include "controls/qml/Theme.h"
#include "conversation/TimelineModel.h"
#include "conversation/qml/AttachmentImageItem.h"
#include "conversation/qml/HoverToolbarPresenter.h"
#include "conversation/qml/LinkPreviewsModel.h"
#include "model/Json.h"
#include "store/Store.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtPlugin>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

// Statically linked QML plugins need a reference in the program, or the linker can leave them out
// and "import Pallix" would find no types.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using testkit::centreOf;
using testkit::findItems;
using testkit::itemsWhere;
using testspace::makeMessage;

namespace {

// The QML text in initTestCase repeats this id as a literal, so the two have to change together.
constexpr const char* roomID = "r1";

// Goes through JSON text so that one QJsonObject can feed both the test Space and, decoded into
// the app's own type, the store.
template <class T> T record(const QJsonObject& object) {
    return fromJson<T>(Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

QJsonObject attachment(const QString& id, const QString& name, const QString& mime, const QString& status,
                       qint64 size = 2048) {
    return QJsonObject{{"id", id},
                       {"room_id", roomID},
                       {"filename", name},
                       {"mime_type", mime},
                       {"byte_size", size},
                       {"status", status},
                       {"preview_ready", false},
                       {"created_at", "2026-01-01T10:00:00Z"}};
}

// A plain function, so it can be handed to itemsWhere as its filter.
bool isAttachmentImage(QQuickItem* item) {
    return qobject_cast<AttachmentImageItem*>(item) != nullptr;
}

// The first item below the root (itself included) that has the property.
QQuickItem* itemWithProperty(QQuickItem* root, const char* property) {
    const QList<QQuickItem*> found = itemsWhere(
        root, [property](QQuickItem* item) { return item->metaObject()->indexOfProperty(property) >= 0; });
    // value(0) gives a null pointer when nothing matched, which the callers check.
    return found.value(0);
}

// The contrast of two colours as the web's accessibility guidelines measure it.
double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            // Undoes the gamma curve of one channel, with a straight line near black. A value of
            // 0.5 becomes about 0.214.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour is put on top, so the order of the arguments does not matter. Black on
    // white gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Whether an item below the root shows this text.
bool showsText(QQuickItem* item, const QString& text) {
    const QList<QQuickItem*> found = itemsWhere(item, [&text](QQuickItem* shown) {
        // The text must match completely, and isVisible also answers false when a parent is
        // hidden.
        return shown->isVisible() && shown->property("text").toString() == text;
    });
    return !found.isEmpty();
}

// Opens links of a scheme instead of the desktop.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by name through the meta-object system, so it must stay a slot
    // that takes a QUrl, and the name must match the one given to setUrlHandler.
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

// The slots run in the order they are declared and share one Space, app, model and window.
// Messages m1 to m4 are made at the start; later slots add m5, m6 and m9, and m2 is first edited
// and then deleted. Moving a slot can therefore change what the following ones find.
class MessageRowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    testspace::TestSpace m_space;
    // Time for the toolbar's hide delay and the preview polling moves when a test calls advance,
    // so those waits can be checked to the millisecond.
    ManualClock m_clock;
    std::unique_ptr<PallixApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<TimelineModel> m_timeline;
    // Watches the model during the whole run and turns a breach of the item model rules into a
    // test failure.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    std::unique_ptr<QQuickWindow> m_window;
    QByteArray m_imageBytes = testkit::pngBytes(800, 400, QColor("#3a7bd5"));

    PallixStore& store() { return m_app->store(); }

    // Puts the message on both sides: the Space needs it to answer later edits and reactions, the
    // store needs it so that the timeline shows it.
    void addMessage(const QJsonObject& message) {
        testspace::addMessage(m_space, message);
        store().mergeMessage(record<Message>(message));
    }

    QQuickItem* list() { return m_window->findChild<QQuickItem*>("list"); }

    // The row's card of a message, once its delegate exists.
    QQuickItem* cardOf(const QString& messageID) {
        // A negative row means that the timeline does not hold the message.
        const int row = m_timeline->rowOf(messageID);
        if (row < 0) {
            return nullptr;
        }
        // A ListView makes delegates just for rows in or near its view, so the row is scrolled to
        // the top first. Each call can thus move the list, and positions measured before it may no
        // longer hold.
        QMetaObject::invokeMethod(list(), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0));
        QQuickItem* delegate = nullptr;
        QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate),
                                  Q_ARG(int, row));
        const QList<QQuickItem*> cards = findItems(delegate, QStringLiteral("messageCard"));
        // Null until the card exists, which is why callers poll this method inside waitUntil.
        return cards.value(0);
    }

    // Leaves first: a pointer still resting on the card from an earlier step would not enter it again.
    void hover(QQuickItem* item) {
        moveAway();
        // The pointer lands one pixel beside the centre and then moves onto it, so the card gets a
        // movement within it besides the entering.
        QTest::mouseMove(m_window.get(), centreOf(item) + QPoint(1, 0));
        QTest::mouseMove(m_window.get(), centreOf(item));
        // The result is dropped: after a second without success the method returns all the same,
        // and the caller's own check reports it.
        testkit::waitUntil([item] { return HoverToolbarPresenter::instance()->current() == item; }, 1000);
    }

    void moveAway() {
        // Two pixels inside the lower right corner, so the event still reaches the window.
        QTest::mouseMove(m_window.get(), QPoint(m_window->width() - 2, m_window->height() - 2));
        QCoreApplication::processEvents();
    }

    // The toolbar's save button and the context menu's save entry share their identifier.
    QQuickItem* toolbarButton(const QString& name) {
        for (QQuickItem* item : findItems(m_window->contentItem(), name)) {
            // Menu entries are skipped; the test of the menu does the reverse and looks for these
            // alone.
            if (!item->inherits("QQuickMenuItem")) {
                return item;
            }
        }
        return nullptr;
    }

    void click(QQuickItem* item) {
        testkit::click(m_window.get(), item);
        QCoreApplication::processEvents();
    }

    void saveScreenshot(const QString& name) {
        // The folder can be set through the environment; without it the pictures go to the
        // system's temporary folder.
        const QString dir = qEnvironmentVariable("PALLIX_SCREENSHOT_DIR", QDir::tempPath());
        const QImage image = m_window->grabWindow();
        // On failure this leaves the helper but not the calling slot, though QTest still counts
        // the slot as failed.
        QVERIFY(!image.isNull());
        image.save(dir + u'/' + name);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Has to come before the app is made, so that settings are read from and written to the
        // temporary folder and not the user's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        // Both clocks are set before any view exists, so that no toolbar or preview begins on real
        // time.
        HoverToolbarPresenter::setClock(&m_clock);
        LinkPreviewsModel::setClock(&m_clock);

        QVERIFY(m_space.listen() != 0);
        // The tokens in this seed are the ones the client is configured with below. They must stay
        // equal, or the Space would not know the caller.
        m_space.loadSeed(
            QJsonObject{{"accounts", QJsonArray{QJsonObject{{"user", testspace::makeUser("u-ada", "Ada")},
                                                            {"login", "ada"},
                                                            {"password", "secret-password"},
                                                            {"access_token", "token-ada"},
                                                            {"refresh_token", "refresh-token-ada"}}}},
                        {"cursor", 0}});
        // The handler captures its own copy of the bytes and so does not depend on this function's
        // scope.
        const QByteArray image = m_imageBytes;
        m_space.route("GET", "/files/*", [image](const testspace::Request& request) {
            // For "/files/notes.png" the segments are "files" and "notes.png". This file claims to
            // be a PNG but holds text, so its download succeeds and its decoding fails.
            if (request.segments.value(1) == QLatin1String("notes.png")) {
                return testspace::Reply::raw(200, "just some text", "image/png");
            }
            return testspace::Reply::raw(200, image, "image/png");
        });
        const QString base = m_space.baseUrl().toString();
        // Gives the two ready images a file address on this same server. The processing image and
        // the PDF have none.
        m_space.state().insert("attachments",
                               QJsonObject{{"a-photo", QJsonObject{{"url", base + "/files/photo.png"}}},
                                           {"a-text", QJsonObject{{"url", base + "/files/notes.png"}}}});

        m_app = std::make_unique<PallixApp>();
        testkit::run(m_app->accounts().client()->configure(m_space.baseUrl(), QStringLiteral("token-ada"),
                                                           QStringLiteral("refresh-token-ada")));
        StoredAccount account;
        // This id comes back as the first part of an image's load key.
        account.id = QStringLiteral("acct-ada");
        account.serverURL = base;
        account.serverID = QStringLiteral("testspace");
        account.userID = QStringLiteral("u-ada");
        m_app->accounts().setAccount(account);
        // The user id is also the author of m2 and m3, which makes those two the member's own
        // messages.
        m_app->accounts().setUser(record<User>(testspace::makeUser("u-ada", "Ada")));

        const QJsonObject room = testspace::makeRoom(roomID, "channel", "general");
        testspace::addRoom(m_space, room);
        // The second room is named "design" so that "#design" in m1 finds a channel, and it is the
        // target when a channel link is followed.
        const QJsonObject other = testspace::makeRoom("r2", "channel", "design");
        testspace::addRoom(m_space, other);
        store().upsertRooms({record<Room>(room), record<Room>(other)}, std::nullopt, false);

        // One message with the three kinds of block: text with HTML and a channel reference, a
        // code block, and a table with strong text in a cell.
        QJsonObject code =
            makeMessage("m1", roomID, 1,
                        "Config below <b>not bold</b> in #design:\n\n```JSON\n{\"a\": 1}\n```\n"
                        "| Name | Role |\n| --- | --- |\n| Ada | **admin** |",
                        "u-bob");
        // The reaction belongs to someone else, so the first click on its chip adds the member's
        // own and the next one removes it.
        code.insert("reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 1}, {"me", false}}});
        addMessage(code);
        addMessage(makeMessage("m2", roomID, 2, "Mine, to edit", "u-ada"));
        QJsonObject files = makeMessage("m3", roomID, 3, "", "u-ada");
        // One attachment for each path: a loadable image with its type in capitals, one still
        // processing, one that cannot be decoded, and a PDF of size 0 that is shown as a file. The
        // image test relies on this order.
        files.insert("attachments",
                     QJsonArray{attachment("a-photo", "photo.png", "IMAGE/PNG", "ready"),
                                attachment("a-wait", "wait.png", "image/png", "processing"),
                                attachment("a-text", "notes.png", "image/png", "ready"),
                                attachment("a-pdf", "report.pdf", "application/pdf", "ready", 0)});
        addMessage(files);
        // The address gives this row a link, and the author is not the member, so the row must
        // offer neither edit nor delete.
        addMessage(makeMessage("m4", roomID, 4, "Read https://example.com/post today", "u-bob"));

        m_timeline = std::make_unique<TimelineModel>(&store(), QString::fromLatin1(roomID));
        // Made before the view connects to the model, so it follows the changes from the start.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_timeline.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(m_timeline->rowCount(), 4);

        m_engine = std::make_unique<QQmlEngine>();
        // The import in the QML below is looked up in the program's resources.
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_engine.get());
        // The window is tall so that several rows fit. The top margin of 60 keeps a strip free of
        // rows, which a test clicks to dismiss the toolbar. openThread stands in for the real view
        // and assigns a new array, because changing the old one in place would not signal a
        // change.
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import Pallix
ApplicationWindow {
    width: 760
    height: 1400
    visible: true
    color: Theme.palette.timelineBackground
    property var timeline
    property var openedThreads: []
    ListView {
        objectName: "list"
        anchors.fill: parent
        anchors.topMargin: 60
        clip: true
        model: timeline
        function openThread(id) { openedThreads = openedThreads.concat([id]) }
        delegate: MessageRow { roomID: "r1"; listModel: ListView.view.model }
    }
})",
                          QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // Passing the model as an initial property sets it before the bindings are first
        // evaluated. The cast stores it as a QObject pointer, which QML can use from a var
        // property.
        QObject* object = component.createWithInitialProperties(
            {{"timeline", QVariant::fromValue(static_cast<QObject*>(m_timeline.get()))}});
        QVERIFY2(object, qPrintable(component.errorString()));
        m_window.reset(qobject_cast<QQuickWindow*>(object));
        QVERIFY(m_window);
        m_window->requestActivate();
        // Mouse events and grabbed pictures need a window that is already exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The last message's card is awaited, so the first test starts with a working list.
        QVERIFY(testkit::waitUntil([this] { return cardOf("m4") != nullptr; }));
    }

    void cleanupTestCase() {
        // The window is null when the setup stopped early, and cleanup still runs then.
        if (m_window) {
            m_window->close();
        }
        // Views go before the engine that runs them, then the tester before the model it watches,
        // and the model before the app that owns its store.
        m_window.reset();
        m_engine.reset();
        m_tester.reset();
        m_timeline.reset();
        m_app.reset();
        // The clock is a member of this object, so the two classes must let go of it before it is
        // destroyed.
        HoverToolbarPresenter::setClock(nullptr);
        LinkPreviewsModel::setClock(nullptr);
    }

    void toolbarFrame_data() {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QRectF>("frame");
        // The area spans y from 100 to 500, and the toolbar in these rows measures 200 by 36.
        const QRectF area(0, 100, 600, 400);
        // The right edges line up, 520 - 200 = 320, and the toolbar ends 4 above the card: 300 - 4
        // - 36 = 260.
        QTest::newRow("above the card") << QRectF(20, 300, 500, 60) << area << QRectF(320, 260, 200, 36);
        // Above would be 110 - 40 = 70, outside the area, so it goes 4 below the card's lower
        // edge: 170 + 4 = 174.
        QTest::newRow("below at the top") << QRectF(20, 110, 500, 60) << area << QRectF(320, 174, 200, 36);
        // Above would be 50, and below would start at 514, past the end at 500, so the area's top
        // edge is used.
        QTest::newRow("top of the area when neither fits")
            << QRectF(20, 90, 500, 420) << area << QRectF(320, 100, 200, 36);
        // A card whose top is scrolled out keeps the toolbar on its own visible part.
        QTest::newRow("top scrolled out") << QRectF(20, 60, 500, 100) << area << QRectF(320, 100, 200, 36);
        // From 100 to 120 just 20 of the card are visible, less than the toolbar's height of 36,
        // so there is no frame.
        QTest::newRow("top scrolled out, too little left") << QRectF(20, 60, 500, 60) << area << QRectF();
        // Aligning right would give x = 150 - 200 = -50, which is moved to the area's left edge.
        QTest::newRow("trailing edge kept inside")
            << QRectF(-100, 300, 250, 60) << area << QRectF(0, 260, 200, 36);
        // A toolbar of 200 cannot fit into a width of 150, so it is not placed at all.
        QTest::newRow("wider than the area")
            << QRectF(20, 300, 500, 60) << QRectF(0, 100, 150, 400) << QRectF();
        QTest::newRow("card outside") << QRectF(20, 600, 500, 60) << area << QRectF();
    }
    void toolbarFrame() {
        QFETCH(QRectF, anchor);
        QFETCH(QRectF, visible);
        QFETCH(QRectF, frame);
        const auto placed = HoverToolbarPresenter::toolbarFrame(anchor, visible, QSizeF(200, 36));
        // No placement is compared as an empty rectangle, which is how the rows above write it.
        QCOMPARE(placed.value_or(QRectF()), frame);
    }

    void bubbleDrawsCodeTableAndEscapedText() {
        QQuickItem* card = cardOf("m1");
        QVERIFY(card);
        const QList<QQuickItem*> code = findItems(card, "codeText");
        QCOMPARE(code.size(), 1);
        // The code item shows the bare source, without its fence lines.
        QCOMPARE(code[0]->property("text").toString(), QString("{\"a\": 1}"));
        const QVariantList blocks =
            m_timeline->data(m_timeline->index(0), TimelineModel::BlocksRole).toList();
        // The blocks keep the message's order: text, code, table. The maps are what the row's QML
        // gets to draw.
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(blocks[1].toMap().value("language").toString(), QString("json"));
        const QString html = blocks[0].toMap().value("html").toString();
        QVERIFY2(html.contains("&lt;b&gt;not bold&lt;/b&gt;"), qPrintable(html));
        QVERIFY2(html.contains("pallix://channel/r2"), qPrintable(html));
        const QVariantList cells = blocks[2].toMap().value("cells").toList();
        // The delimiter line is not counted, so there are a header and one body row. value(1) is
        // the body's second cell.
        QCOMPARE(cells.size(), 2);
        QVERIFY(cells[1].toStringList().value(1).contains("<b>admin</b>"));
        // Header, badge-free name and the time of the first message of a group.
        QVERIFY(m_timeline->data(m_timeline->index(0), TimelineModel::StartsGroupRole).toBool());

        // The copy button puts exactly the source on the clipboard.
        QList<QQuickItem*> copy = findItems(card, "copyCode");
        QCOMPARE(copy.size(), 1);
        click(copy[0]);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("{\"a\": 1}"));
    }

    // A row that takes another message keeps the blocks it can and shows exactly the new ones.
    void markdownBodyTakesAnotherMessagesBlocks() {
        QQmlComponent component(m_engine.get());
        component.setData("import Pallix\nMarkdownBody { width: 400 }", QUrl());
        // The body has no parent and belongs to this pointer. It is tested outside the window and
        // the list.
        std::unique_ptr<QQuickItem> body(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(body, qPrintable(component.errorString()));
        // Builds the same kind of map as the model's blocks role delivers, with the keys a text
        // block needs.
        const auto text = [](const QString& html) { return QVariantMap{{"kind", "text"}, {"html", html}}; };
        const QVariantMap code{{"kind", "code"}, {"language", "json"}, {"source", "{}"}};
        const auto texts = [&body] {
            return itemsWhere(body.get(), [](QQuickItem* item) {
                // Types defined in QML get a generated suffix on their class name, so just the
                // beginning is compared.
                return QByteArray(item->metaObject()->className()).startsWith("MarkdownText");
            });
        };
        // A warning, such as a binding that reads a key its block lacks, now fails this test. The
        // setting ends with the test function.
        QTest::failOnWarning(QRegularExpression(".*"));

        body->setProperty("blocks", QVariantList{text("one")});
        QCOMPARE(texts().size(), 1);
        // The pointer is kept to prove below that the same item is used again, not merely one that
        // looks alike.
        QQuickItem* first = texts().value(0);
        body->setProperty("blocks", QVariantList{text("two")});
        QCOMPARE(texts(), QList<QQuickItem*>{first});
        QCOMPARE(first->property("html").toString(), QString("two"));

        // The kind at the first place changes from text to code, and the text moves to the second
        // place.
        body->setProperty("blocks", QVariantList{code, text("three")});
        QCOMPARE(findItems(body.get(), "codeText").size(), 1);
        QCOMPARE(texts().size(), 1);
        QCOMPARE(texts().value(0)->property("html").toString(), QString("three"));

        body->setProperty("blocks", QVariantList{text("four")});
        // Removed items are deleted later, and a plain processEvents here would leave those
        // deletions waiting. They are sent by hand so that the count below sees no leftover.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(findItems(body.get(), "codeText").size(), 0);
        QCOMPARE(texts().size(), 1);
        QCOMPARE(texts().value(0)->property("html").toString(), QString("four"));
    }

    void hoverToolbarFollowsThePointer() {
        HoverToolbarPresenter* presenter = HoverToolbarPresenter::instance();
        QQuickItem* card = cardOf("m2");
        QVERIFY(card);
        hover(card);
        QCOMPARE(presenter->current(), card);
        // The card becomes current before the toolbar has been measured and placed, so its frame
        // is awaited separately.
        QVERIFY(testkit::waitUntil([presenter] { return presenter->hasFrame(); }));
        const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        // The same placement as in the frame table: right edges aligned and a gap of 4 above the
        // card.
        QCOMPARE(presenter->frame().right(), cardRect.right());
        QCOMPARE(presenter->frame().bottom(), cardRect.top() - 4);

        // Own message: edit and delete are offered; "Reply in thread" too in the timeline.
        QVERIFY(toolbarButton("editMessage"));
        QVERIFY(toolbarButton("deleteMessage"));
        QVERIFY(toolbarButton("replyInThread"));

        // Leaving both: gone 0.6 s later; coming back in time keeps it.
        moveAway();
        QVERIFY(presenter->exitPending());
        // Half of the 600 ms pass, so the toolbar must still be there when the pointer returns.
        m_clock.advance(300);
        hover(card);
        QVERIFY(!presenter->exitPending());
        // Well beyond the delay: a hide that had merely been postponed would show here.
        m_clock.advance(1000);
        QCOMPARE(presenter->current(), card);

        // From the card onto the toolbar: the pending hide is cancelled.
        QQuickItem* copyText = toolbarButton("copyText");
        QVERIFY(copyText);
        // Moved directly and not through hover, which would first take the pointer to the corner
        // and so change what is tested.
        QTest::mouseMove(m_window.get(), centreOf(copyText));
        QCoreApplication::processEvents();
        m_clock.advance(1000);
        QCOMPARE(presenter->current(), card);
        click(copyText);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("Mine, to edit"));

        // Another card takes the toolbar; someone else's message offers no edit or delete.
        QQuickItem* other = cardOf("m4");
        hover(other);
        QCOMPARE(presenter->current(), other);
        // The button's name contains the message id, so finding it shows that the toolbar's
        // content has changed over, and the absence of edit and delete can be judged.
        QVERIFY(testkit::waitUntil([this] { return toolbarButton("message.bookmark.m4") != nullptr; }));
        QVERIFY(!toolbarButton("editMessage"));
        QVERIFY(!toolbarButton("deleteMessage"));

        // A click elsewhere takes it down at once.
        moveAway();
        // This point lies in the free strip above the list, so the click hits no row.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(presenter->current(), nullptr);
        // Lets a hide that is still pending come due here and not in the next test.
        m_clock.advance(1000);
    }

    void reactionChipTogglesAgainstTheSpace() {
        QQuickItem* card = cardOf("m1");
        QList<QQuickItem*> chips = findItems(card, "reactionChip");
        QCOMPARE(chips.size(), 1);
        // The counts below should cover just what this test causes.
        m_space.clearRequests();
        click(chips[0]);
        QVERIFY(testkit::waitUntil([this] {
            const auto reactions = store().messages(roomID).value(0).reactions;
            return reactions && !reactions->isEmpty() && reactions->first().me;
        }));
        QCOMPARE(m_space.requestsTo("POST", "/api/client/v1/messages/m1/reactions").size(), 1);
        // The seeded reaction of the other person plus the member's own.
        QCOMPARE(store().messages(roomID).value(0).reactions->first().count, 2);

        // The chip follows the store's copy: now it removes, with the emoji as one path segment.
        QVERIFY(testkit::waitUntil([this] { return !findItems(cardOf("m1"), "reactionChip").isEmpty(); }));
        // Found again because the row may have built new chips after the store changed, which
        // would leave the old pointer invalid.
        chips = findItems(cardOf("m1"), "reactionChip");
        click(chips[0]);
        QVERIFY(testkit::waitUntil([this] {
            const auto reactions = store().messages(roomID).value(0).reactions;
            // Accepts either result that no longer has the member's reaction: an empty list or an
            // entry without it.
            return reactions && (reactions->isEmpty() || !reactions->first().me);
        }));
        const QList<testspace::Request> removes =
            m_space.requestsTo("DELETE", "/api/client/v1/messages/m1/reactions/*");
        QCOMPARE(removes.size(), 1);
        // The four bytes are the thumb's UTF-8 form. The raw path is compared because a decoded
        // one would not show how the emoji was sent.
        QVERIFY(removes[0].rawPath.endsWith("/reactions/%F0%9F%91%8D"));
    }

    void editingInPlaceSavesAgainstTheSpace() {
        HoverToolbarPresenter* presenter = HoverToolbarPresenter::instance();
        QQuickItem* card = cardOf("m2");
        hover(card);
        QVERIFY(testkit::waitUntil([this] { return toolbarButton("editMessage") != nullptr; }));
        click(toolbarButton("editMessage"));
        // The edit sheet is not inside the card, so it is searched for from the window's content.
        QQuickItem* overlay = m_window->contentItem();
        QVERIFY(testkit::waitUntil([&] { return !findItems(overlay, "editText").isEmpty(); }));
        QQuickItem* editor = findItems(overlay, "editText").first();
        QQuickItem* save = findItems(overlay, "saveEdit").first();
        QCOMPARE(editor->property("text").toString(), QString("Mine, to edit"));
        QVERIFY(!save->isEnabled()); // unchanged
        QVERIFY(!showsText(cardOf("m2"), "(edited)"));

        // A refusal of the Space shows its message and keeps the sheet open.
        m_space.scriptApi("PATCH", "/messages/m2",
                          testspace::Reply::error(422, "too_long", "That message is too long."));
        // The added white space shows that the text is trimmed before it is sent.
        editor->setProperty("text", QStringLiteral("  Mine, edited  \n"));
        QVERIFY(save->isEnabled());
        // The enabled Save reads clearly: at least the 4.5:1 of body text.
        const auto colorOf = [save](const char* part) {
            auto* item = save->property(part).value<QQuickItem*>();
            // A missing part yields a default colour. If both were missing the ratio would be 1
            // and the check would fail.
            return item ? item->property("color").value<QColor>() : QColor();
        };
        QVERIFY2(contrastRatio(colorOf("contentItem"), colorOf("background")) >= 4.5,
                 qPrintable(colorOf("contentItem").name() + " on " + colorOf("background").name()));
        click(save);
        QVERIFY(testkit::waitUntil([&] { return !findItems(overlay, "editFailure").isEmpty(); }));
        QCOMPARE(findItems(overlay, "editFailure").first()->property("text").toString(),
                 QString("That message is too long."));

        // Forgets the refused request, so the one counted below is the repeated save.
        m_space.clearRequests();
        QVERIFY(save->isEnabled());
        click(save);
        // Index 1 is m2, the second message of the room.
        QVERIFY(
            testkit::waitUntil([this] { return store().messages(roomID).value(1).text == "Mine, edited"; }));
        const QList<testspace::Request> patches = m_space.requestsTo("PATCH", "/api/client/v1/messages/m2");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches[0].jsonBody().value("text").toString(), QString("Mine, edited"));     // trimmed
        QVERIFY(testkit::waitUntil([&] { return findItems(overlay, "editText").isEmpty(); })); // closed
        QVERIFY(m_timeline->data(m_timeline->index(1), TimelineModel::EditedRole).toBool());
        QVERIFY(testkit::waitUntil([this] { return showsText(cardOf("m2"), "(edited)"); }, 3'000));
        // Takes the toolbar down so that the next test starts without one.
        presenter->hide();
    }

    void imageAttachmentsLoadFromTheSpace() {
        QQuickItem* card = cardOf("m3");
        QVERIFY(card);
        // Just the PDF becomes a file row; the other three are drawn as images.
        QVERIFY(testkit::waitUntil([&] { return findItems(cardOf("m3"), "fileRow").size() == 1; }));
        QList<AttachmentImageItem*> items;
        for (QQuickItem* item : itemsWhere(cardOf("m3"), isAttachmentImage)) {
            items.append(qobject_cast<AttachmentImageItem*>(item));
        }
        // The images come in the order of the message's attachments, which the three names below
        // depend on.
        QCOMPARE(items.size(), 3);
        AttachmentImageItem* ready = items[0];
        AttachmentImageItem* waiting = items[1];
        AttachmentImageItem* text = items[2];

        QVERIFY(testkit::waitUntil([&] { return ready->loadState() == "image"; }));
        QCOMPARE(ready->imageSize(), QSize(800, 400)); // already within 1200
        // The key holds the account, the attachment, its status and its preview flag, followed by
        // a 0, so a change in one of them gives a different key.
        QCOMPARE(ready->loadKey(), QString("acct-ada:a-photo:ready:false:0"));

        // An image that is still processing is shown as unavailable, and no download is asked for.
        QCOMPARE(waiting->loadState(), QString("unavailable"));
        QVERIFY(m_space.requestsTo("GET", "/api/client/v1/attachments/a-wait/download").isEmpty());

        // The download itself succeeds; the failure comes from bytes that are not an image.
        QVERIFY(testkit::waitUntil([&] { return text->loadState() == "error"; }));
        QCOMPARE(text->errorText(), QString("This image could not be displayed."));
        // A retry goes back to loading, asks again, then fails the same way.
        m_space.clearRequests();
        text->retry();
        // Checked without waiting: retry changes the state before it returns.
        QCOMPARE(text->loadState(), QString("loading"));
        QVERIFY(testkit::waitUntil([&] { return text->loadState() == "error"; }));
        QCOMPARE(text->errorText(), QString("This image could not be displayed."));
        QCOMPARE(m_space.requestsTo("GET", "/files/notes.png").size(), 1);

        // A download the Space refuses.
        m_space.scriptApi("GET", "/attachments/a-photo/download",
                          testspace::Reply::error(404, "not_found", "That file is gone."));
        ready->retry();
        QVERIFY(testkit::waitUntil([&] { return ready->loadState() == "error"; }));
        QCOMPARE(ready->errorText(), QString("That file is gone."));
        ready->retry();
        QVERIFY(testkit::waitUntil([&] { return ready->loadState() == "image"; }));
        // Taken at the end, once the images have settled, so the picture shows loaded images
        // beside the error.
        saveScreenshot("pallix-rows-light.png");
    }

    void linkPreviewAppearsAfterPolling() {
        // The reply asks for 200 ms, but the clock check further down expects 500, so a shorter
        // wish is raised to that.
        const QJsonObject pending{{"previews", QJsonArray{}}, {"pending", true}, {"retry_after_ms", 200}};
        // Two previews come back, and the one with a script address must be left out, which makes
        // one card.
        const QJsonObject done{
            {"previews",
             QJsonArray{QJsonObject{{"url", "https://example.com/post"},
                                    {"title", "A post worth reading"},
                                    {"description", "What the page says about itself."},
                                    {"hostname", "example.com"}},
                        QJsonObject{{"url", "javascript:alert(1)"}, {"title", "Nope"}, {"hostname", "x"}}}},
            {"pending", false}};
        // The replies are used in the order they are scripted. They must be in place before the
        // message is added, because its row asks at once.
        m_space.scriptApi("GET", "/messages/m5/link-previews", testspace::Reply::json(pending));
        m_space.scriptApi("GET", "/messages/m5/link-previews", testspace::Reply::json(done));
        addMessage(makeMessage("m5", roomID, 5, "New: https://example.com/post", "u-bob"));
        QVERIFY(testkit::waitUntil([this] { return cardOf("m5") != nullptr; }));
        const QString path = "/api/client/v1/messages/m5/link-previews";
        QVERIFY(testkit::waitUntil([&] { return m_space.requestsTo("GET", path).size() == 1; }));
        // The reply was read once the wait for the next poll is on the clock.
        QVERIFY(testkit::waitUntil([&] { return m_clock.nextDue() == 500; }));
        QVERIFY(findItems(cardOf("m5"), "linkPreviewCard").isEmpty());
        // One millisecond short of the wait there must be no second request; the next millisecond
        // brings it.
        m_clock.advance(499);
        QCOMPARE(m_space.requestsTo("GET", path).size(), 1);
        m_clock.advance(1);
        QVERIFY(testkit::waitUntil([&] { return findItems(cardOf("m5"), "linkPreviewCard").size() == 1; }));
        QCOMPARE(m_space.requestsTo("GET", path).size(), 2);
        m_clock.advance(60'000);
        QCOMPARE(m_space.requestsTo("GET", path).size(), 2); // done: no more polling
    }

    // A row given another message takes its inputs one at a time: the previews are asked for the
    // message it ends up with, never for the mix of two messages in between.
    void linkPreviewsFollowTheWholeNewMessage() {
        LinkPreviewsModel model;
        model.setAccounts(&m_app->accounts());
        model.setMessageID("lp-a");
        model.setText("See https://example.com/a");
        // Outside QML nobody calls this, so the test does. It comes after the first inputs, as it
        // would when a component is created.
        model.componentComplete();
        const auto requests = [this](const QString& id) {
            return m_space.requestsTo("GET", "/api/client/v1/messages/" + id + "/link-previews").size();
        };
        QVERIFY(testkit::waitUntil([&] { return requests("lp-a") == 1; }));
        // To a message without an address, its identifier first.
        model.setMessageID("lp-b");
        model.setText("No address here");
        // Waits in real time, so that a request sent wrongly would have arrived before the count.
        testkit::settle(100);
        QCOMPARE(requests("lp-b"), 0);
        QVERIFY(model.previews().isEmpty());
        // To one with an address, its text first.
        model.setText("See https://example.com/c");
        // Until this call the model holds the old identifier with the new text. The count of 0 for
        // "lp-b" below shows that this mix was not asked for.
        model.setMessageID("lp-c");
        QVERIFY(testkit::waitUntil([&] { return requests("lp-c") == 1; }));
        testkit::settle(100);
        QCOMPARE(requests("lp-b"), 0);
        // Going through the other messages must not ask for the first one again.
        QCOMPARE(requests("lp-a"), 1);
    }

    void imagePreviewShowsTheFullFile() {
        QQuickItem* card = cardOf("m3");
        const QList<QQuickItem*> images = itemsWhere(card, isAttachmentImage);
        AttachmentImageItem* inlineImage =
            images.isEmpty() ? nullptr : qobject_cast<AttachmentImageItem*>(images.first());
        QVERIFY(inlineImage);
        // The inline image must be loaded first, since the preview begins with its picture.
        QVERIFY(testkit::waitUntil([&] { return inlineImage->loadState() == "image"; }));
        m_space.clearRequests();
        click(inlineImage);
        QVERIFY(testkit::waitUntil(
            [this] { return !findItems(m_window->contentItem(), "fullImage").isEmpty(); }));
        auto* full =
            qobject_cast<AttachmentImageItem*>(findItems(m_window->contentItem(), "fullImage").first());
        QVERIFY(full);
        // The inline image shows at once; the uploaded file (not the preview variant) follows.
        QVERIFY(full->loadState() == "image");
        // The state alone cannot tell that the full file has arrived, because it is already
        // "image" from the start.
        QVERIFY(testkit::waitUntil([&] { return !full->loading(); }));
        const QList<testspace::Request> downloads =
            m_space.requestsTo("GET", "/api/client/v1/attachments/a-photo/download");
        QCOMPARE(downloads.size(), 1);
        // Without the variant parameter the Space sends the uploaded file.
        QVERIFY(!downloads[0].query.hasQueryItem("variant"));
        QCOMPARE(full->imageSize(), QSize(800, 400));
        // Escape closes the preview, which would otherwise cover the rows for the tests that
        // follow.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(
            testkit::waitUntil([this] { return findItems(m_window->contentItem(), "fullImage").isEmpty(); }));
    }

    void reactionPickerSendsOneRequestAtATime() {
        HoverToolbarPresenter* presenter = HoverToolbarPresenter::instance();
        QQuickItem* card = cardOf("m4");
        hover(card);
        QVERIFY(testkit::waitUntil([this] { return toolbarButton("addReaction") != nullptr; }));
        click(toolbarButton("addReaction"));
        QVERIFY(testkit::waitUntil([this] { return toolbarButton("toolbarPicker") != nullptr; }));
        // While the picker is open the card tells the toolbar to stay.
        QVERIFY(card->property("keepsOpen").toBool());

        QJsonObject reacted = makeMessage("m4", roomID, 4, "Read https://example.com/post today", "u-bob");
        reacted.insert("reactions", QJsonArray{QJsonObject{{"emoji", "🎉"}, {"count", 1}, {"me", true}}});
        // The delay of 300 ms keeps the first request running while the second emoji is clicked.
        m_space.scriptApi("POST", "/messages/m4/reactions", testspace::Reply::json(reacted).after(300));
        m_space.clearRequests();
        QQuickItem* picker = toolbarButton("toolbarPicker");
        const QList<QQuickItem*> emojis = findItems(picker, "quickReaction");
        QCOMPARE(emojis.size(), 6);
        click(emojis[2]); // 🎉
        click(emojis[0]); // ignored while the first runs
        // Holds the emoji whose request is running, so it also shows that the second click did not
        // replace the first.
        QCOMPARE(picker->property("actions").value<QObject*>()->property("pickerSaving").toString(),
                 QString("🎉"));
        // The open picker keeps the toolbar up through a click elsewhere in the card's row.
        QVERIFY(testkit::waitUntil([this] { return toolbarButton("toolbarPicker") == nullptr; }));
        const QList<testspace::Request> posts =
            m_space.requestsTo("POST", "/api/client/v1/messages/m4/reactions");
        // Counted after the picker has closed, by which time a second request would have been
        // recorded.
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].jsonBody().value("emoji").toString(), QString("🎉"));
        QVERIFY(testkit::waitUntil([this] { return !findItems(cardOf("m4"), "reactionChip").isEmpty(); }));
        QVERIFY(!card->property("keepsOpen").toBool());
        presenter->hide();
    }

    // A row the list sets aside, to show another message later, closes what was open for its message.
    void aRowSetAsideClosesWhatWasOpen() {
        QQuickItem* card = cardOf("m1");
        QVERIFY(card);
        // setAside and the flags belong to the bubble around the card, not to the card itself.
        QQuickItem* bubble = card->parentItem();
        // The two parts are found through a property that they declare, as the test has no name
        // for them.
        QQuickItem* header = itemWithProperty(bubble, "showSenderCard");
        QQuickItem* reactions = itemWithProperty(bubble, "showPicker");
        QVERIFY(header);
        QVERIFY(reactions);
        // The three flags are set directly. What counts is that setAside clears them, not how they
        // came to be open.
        header->setProperty("showSenderCard", true);
        reactions->setProperty("showPicker", true);
        bubble->setProperty("showReactionPicker", true);
        // Called by hand in place of the list, which would do it when it puts the row away for
        // reuse.
        QVERIFY(QMetaObject::invokeMethod(bubble, "setAside"));
        QVERIFY(!header->property("showSenderCard").toBool());
        QVERIFY(!reactions->property("showPicker").toBool());
        QVERIFY(!bubble->property("showReactionPicker").toBool());
    }

    void saveButtonSavesAndUnsaves() {
        QQuickItem* card = cardOf("m4");
        hover(card);
        // The id in the name makes sure that the toolbar already serves this message and not the
        // previous one.
        QVERIFY(testkit::waitUntil([this] { return toolbarButton("message.bookmark.m4") != nullptr; }));
        QQuickItem* save = toolbarButton("message.bookmark.m4");
        QCOMPARE(save->property("help").toString(), QString("Save message"));
        m_space.clearRequests();
        click(save);
        QVERIFY(testkit::waitUntil([this] { return store().savedMessageIDs().contains("m4"); }));
        QVERIFY(store().savedMessageIDsLoaded());
        QCOMPARE(m_space.requestsTo("POST", "/api/client/v1/messages/m4/saved").size(), 1);
        // The label follows the store, so it is awaited before the second click, which has to
        // remove and not save again.
        QVERIFY(testkit::waitUntil(
            [save] { return save->property("help").toString() == "Remove saved message"; }));
        click(save);
        QVERIFY(testkit::waitUntil([this] { return !store().savedMessageIDs().contains("m4"); }));
        QCOMPARE(m_space.requestsTo("DELETE", "/api/client/v1/messages/m4/saved").size(), 1);
        HoverToolbarPresenter::instance()->hide();
    }

    void menuSaveIsBusyOnItsOwn() {
        QQuickItem* card = cardOf("m4");
        // The test needs an unsaved message, which is how the previous test leaves it.
        QVERIFY(!store().savedMessageIDs().contains("m4"));
        // Three seconds give the busy flags time to be checked while the request still runs.
        m_space.scriptApi("POST", "/messages/m4/saved", testspace::Reply::empty(204).after(3000));
        QTest::mouseClick(m_window.get(), Qt::RightButton, Qt::NoModifier, centreOf(card));
        QQuickItem* entry = nullptr;
        QVERIFY(testkit::waitUntil([&] {
            for (QQuickItem* item : findItems(m_window->contentItem(), "message.bookmark.m4")) {
                // The opposite choice to toolbarButton: same name, but the visible menu entry.
                if (item->inherits("QQuickMenuItem") && item->isVisible()) {
                    entry = item;
                }
            }
            return entry != nullptr;
        }));
        QCOMPARE(entry->property("text").toString(), QString("Save message"));
        // The bubble's executor: made when the menu opened, if not before.
        QObject* actions = nullptr;
        // Goes up from the card until an item has a non-null "actions" property, as the card
        // itself need not be its owner.
        for (QQuickItem* item = card; item && !actions; item = item->parentItem()) {
            actions = item->property("actions").value<QObject*>();
        }
        QVERIFY(actions);
        click(entry);
        // The menu's request runs: its entry is busy, the toolbar's button is not.
        QVERIFY(actions->property("menuSaveBusy").toBool());
        // Each place has its own busy flag, so a save from the menu does not block the toolbar's
        // button.
        QVERIFY(!actions->property("saveBusy").toBool());
        QVERIFY(actions->property("saveEnabled").toBool());
        QVERIFY(testkit::waitUntil([this] { return store().savedMessageIDs().contains("m4"); }));
        QVERIFY(testkit::waitUntil([actions] { return !actions->property("menuSaveBusy").toBool(); }));
        hover(card);
        QVERIFY(testkit::waitUntil([this] { return toolbarButton("message.bookmark.m4") != nullptr; }));
        // Removes the mark again, which leaves m4 as it was found.
        click(toolbarButton("message.bookmark.m4"));
        QVERIFY(testkit::waitUntil([this] { return !store().savedMessageIDs().contains("m4"); }));
        HoverToolbarPresenter::instance()->hide();
    }

    void deletingConfirmsAndReportsFailures() {
        QQuickItem* card = cardOf("m2");
        hover(card);
        QVERIFY(testkit::waitUntil([this] { return toolbarButton("deleteMessage") != nullptr; }));
        click(toolbarButton("deleteMessage"));
        QQuickItem* root = m_window->contentItem();
        QVERIFY(testkit::waitUntil([&] { return !findItems(root, "confirmDelete").isEmpty(); }));
        // The confirmation is modal: the toolbar stays under its dimming.
        QQuickItem* strip = toolbarButton("deleteMessage");
        // Climbs from the button to the ancestor that sits directly in the window's overlay. That
        // item is the toolbar as a whole and a sibling of the dialog's layers.
        while (strip && strip->parentItem() && !strip->parentItem()->inherits("QQuickOverlay")) {
            strip = strip->parentItem();
        }
        QVERIFY(strip && strip->parentItem());
        const QList<QQuickItem*> layers = strip->parentItem()->childItems();
        int covering = 0;
        for (QQuickItem* layer : layers) {
            // Skips the toolbar itself, hidden layers and loaders, as none of them covers it.
            if (layer == strip || !layer->isVisible() || layer->inherits("QQuickLoader")) {
                continue;
            }
            ++covering;
            // Among siblings the higher z is drawn on top, and with equal z the one later in the
            // list.
            const bool stripAbove = strip->z() != layer->z() ? strip->z() > layer->z()
                                                             : layers.indexOf(strip) > layers.indexOf(layer);
            QVERIFY2(!stripAbove, layer->metaObject()->className());
        }
        QVERIFY(covering >= 2); // the dimming and the dialog

        // One refusal, so that the second attempt further down reaches the Space's own handling.
        m_space.scriptApi("DELETE", "/messages/m2",
                          testspace::Reply::error(403, "forbidden", "Only moderators may."));
        click(findItems(root, "confirmDelete").first());
        QVERIFY(testkit::waitUntil([&] { return !findItems(root, "deleteFailureText").isEmpty(); }));
        QCOMPARE(findItems(root, "deleteFailureText").first()->property("text").toString(),
                 QString("Only moderators may."));
        // A refused deletion must leave the stored message as it was, not marked as deleted.
        QCOMPARE(store().messages(roomID).value(1).deleted_at.has_value(), false);
        QVERIFY(!showsText(cardOf("m2"), "This message was deleted."));
        // The failure notice has to be gone before the row can be hovered again.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(testkit::waitUntil([&] { return findItems(root, "deleteFailureText").isEmpty(); }));

        // The card is looked up anew, since the row may have been rebuilt after the first attempt.
        hover(cardOf("m2"));
        QVERIFY(testkit::waitUntil([this] { return toolbarButton("deleteMessage") != nullptr; }));
        click(toolbarButton("deleteMessage"));
        QVERIFY(testkit::waitUntil([&] { return !findItems(root, "confirmDelete").isEmpty(); }));
        click(findItems(root, "confirmDelete").first());
        QVERIFY(
            testkit::waitUntil([this] { return store().messages(roomID).value(1).deleted_at.has_value(); }));
        // The tombstone takes no toolbar.
        QQuickItem* tombstone = cardOf("m2");
        QVERIFY(testkit::waitUntil([this] { return showsText(cardOf("m2"), "This message was deleted."); },
                                   3'000));
        QVERIFY(!showsText(cardOf("m2"), "Mine, edited"));
        QVERIFY(
            testkit::waitUntil([tombstone] { return !tombstone->property("hoverToolbarEnabled").toBool(); }));
        moveAway();
        // Moved without the hover helper, which would wait a full second for a toolbar that must
        // not come.
        QTest::mouseMove(m_window.get(), centreOf(tombstone));
        QCoreApplication::processEvents();
        QVERIFY(HoverToolbarPresenter::instance()->current() != tombstone);
    }

    void threadSummaryOpensTheThread() {
        QJsonObject root = makeMessage("m6", roomID, 6, "A question", "u-bob");
        // The number of replies alone makes the summary appear; the replies themselves are not
        // added.
        root.insert("reply_count", 5);
        addMessage(root);
        QVERIFY(testkit::waitUntil([this] { return cardOf("m6") != nullptr; }));
        const QList<QQuickItem*> summaries = findItems(cardOf("m6"), "threadSummary");
        QCOMPARE(summaries.size(), 1);
        click(summaries.first());
        // The list's openThread function in the test window records the id, so one entry means
        // that one click opened one thread.
        QCOMPARE(m_window->property("openedThreads").toStringList(), QStringList{"m6"});
    }

    void contextMenuOffersTheRightEntries() {
        QQuickItem* card = cardOf("m4");
        QTest::mouseClick(m_window.get(), Qt::RightButton, Qt::NoModifier, centreOf(card));
        QStringList titles;
        QVERIFY(testkit::waitUntil([&] {
            // The condition can run several times before the menu is up, so the titles are
            // collected afresh each time.
            titles.clear();
            const QList<QQuickItem*> entries = itemsWhere(m_window->contentItem(), [](QQuickItem* item) {
                return item->inherits("QQuickMenuItem") && item->isVisible();
            });
            for (QQuickItem* entry : entries) {
                titles.append(entry->property("text").toString());
            }
            return !titles.isEmpty();
        }));
        // Someone else's message: no edit or delete for a member without moderation rights.
        QCOMPARE(titles, (QStringList{"Save message", "Reply in thread", "Copy text", "Copy link"}));
        // Closes the menu so that it does not take the clicks of the next test.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QCoreApplication::processEvents();
    }

    void linksOpenByScheme_data() {
        QTest::addColumn<QString>("address");
        // "external" goes to the desktop, "channel" selects a room, and "app" and "ignored" both
        // leave the desktop and the selected room untouched.
        QTest::addColumn<QString>("outcome");
        QTest::newRow("web") << "https://example.com/a?b=1"
                             << "external";
        QTest::newRow("mail") << "mailto:ada@example.com"
                              << "external";
        QTest::newRow("channel") << "pallix://channel/r2"
                                 << "channel";
        QTest::newRow("app link") << "pallix://open?server=https%3A%2F%2Fother.example&room=R9"
                                  << "app";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "ignored";
        QTest::newRow("script") << "javascript:alert(1)"
                                << "ignored";
        QTest::newRow("relative") << "notes/today"
                                  << "ignored";
        // A channel address without an id names no room, so the selection stays.
        QTest::newRow("unknown channel") << "pallix://channel/"
                                         << "app";
    }
    void linksOpenByScheme() {
        QFETCH(QString, address);
        QFETCH(QString, outcome);
        OpenedLinks opened;
        // File and script addresses get a handler too, so that passing one on by mistake would be
        // recorded here and not reach the desktop.
        for (const char* scheme : {"https", "http", "mailto", "file", "javascript"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "open");
        }
        // Starts from r1, so that a change to r2, or the lack of one, can be seen.
        store().selectRoom(QString::fromLatin1(roomID));
        // Activated the way a click on the text does.
        QQuickItem* card = cardOf("m4");
        const QList<QQuickItem*> texts = itemsWhere(card, [](QQuickItem* item) {
            return item->inherits("QQuickTextEdit") && item->property("html").isValid();
        });
        QVERIFY(!texts.isEmpty());
        // Emits the text item's own signal, which avoids having to aim the pointer at the link.
        QVERIFY(QMetaObject::invokeMethod(texts.first(), "linkActivated", Q_ARG(QString, address)));
        QCoreApplication::processEvents();
        // The handlers are removed before the checks because a failed check leaves the function,
        // and they would then point to the destroyed local object.
        for (const char* scheme : {"https", "http", "mailto", "file", "javascript"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
        if (outcome == "external") {
            QCOMPARE(opened.urls.size(), 1);
            QCOMPARE(opened.urls.first(), QUrl(address));
        } else {
            QVERIFY(opened.urls.isEmpty());
        }
        if (outcome == "channel") {
            QCOMPARE(store().selectedRoomIDText(), QString("r2"));
        } else {
            QCOMPARE(store().selectedRoomIDText(), QString(roomID));
        }
    }

    void renderDark() {
        // The views' theme (QML makes its own while Theme is default-constructible).
        auto* theme = m_engine->singletonInstance<Theme*>(qmlTypeId("Pallix.Controls", 1, 0, "Theme"));
        QVERIFY(theme);
        // Changes the theme of this engine, so the rows already on screen are redrawn in dark
        // colours.
        theme->setAppearance("dark");
        QVERIFY(theme->dark());
        QCoreApplication::processEvents();
        QVERIFY(cardOf("m1"));
        // Gives the window time to draw the new colours before the picture is taken.
        QTest::qWait(50);
        saveScreenshot("pallix-rows-dark.png");
        // The window is shared, so the light theme is put back for the slots after this one.
        theme->setAppearance("light");
    }

    // A day divider stands above the first row of each day and above no other row, also when a
    // row of a new day comes in later.
    void dayDividersStandOnlyAboveTheFirstRowOfADay() {
        QJsonObject nextDay = makeMessage("m9", roomID, 9, "The next morning", "u-bob");
        // Moves the message to the following day, which makes its row the first of a new day.
        nextDay.insert("created_at", "2026-01-02T08:00:00Z");
        addMessage(nextDay);
        QVERIFY(testkit::waitUntil([this] { return cardOf("m9") != nullptr; }));
        for (int row = 0; row < m_timeline->rowCount(); ++row) {
            const QString id = m_timeline->messageAt(row).id;
            // Also scrolls the row into view, without which the lookup below could find no
            // delegate.
            QVERIFY(cardOf(id));
            QQuickItem* delegate = nullptr;
            // The whole delegate is searched because the divider stands above the card and not in
            // it.
            QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate),
                                      Q_ARG(int, row));
            // Row 0 opens the first day and m9 the second. The rows added in between by earlier
            // tests share the first day.
            const bool firstOfDay = row == 0 || id == QLatin1String("m9");
            QCOMPARE(findItems(delegate, QStringLiteral("dayDivider")).size(), firstOfDay ? 1 : 0);
        }
    }
};

int main(int argc, char** argv) {
    // The platform is read when the application object is made, so the variable must be set before
    // that. No display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The names are set first so that settings made later are stored under them, within the folder
    // that initTestCase chooses.
    QGuiApplication::setOrganizationName(QStringLiteral("pallix"));
    QGuiApplication::setApplicationName(QStringLiteral("Pallix"));
    QGuiApplication app(argc, argv);
    MessageRowTest test;
    // qExec returns the number of failed tests, so the exit code is 0 when all have passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messagerow.moc"
