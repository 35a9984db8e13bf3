// The composer view as a room screen holds it, over a real store and a test Space on loopback.

#include "../store/StoreFixture.h"
#include "ViewDriver.h"

#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "composer/qml/ComposerModel.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <memory>

// Drives the composer in a real window with synthetic keys, clicks and drags, then checks the
// items' properties, the model's text and blocks, and the requests the test Space received. Before
// each test init builds a new fixture, settings and account store with four rooms; show then
// builds an engine and window around them, and cleanup takes it all down, view first. A failed
// check inside show returns only from show, so each test asks currentTestFailed right after it.
// Results that need a round trip or a later focus change are awaited with waitUntil. With
// PALLIX_SCREENSHOT_DIR set, two tests also save pictures.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using testkit::findAnyItem;

namespace {

// The room and parent are window properties bound into the composer, so show can set them before
// creation completes. "theme" hands out this engine's own Theme object, and "dark" lets a test
// read back which appearance is in force.
const char* harness = R"(
import QtQuick
import Pallix
Window {
    id: win
    width: 620; height: 520; visible: true
    color: Theme.palette.page
    property alias composer: composer
    readonly property bool dark: Theme.dark
    readonly property var theme: Theme
    property string roomID
    property string parentID
    ComposerView {
        id: composer
        roomID: win.roomID
        parentID: win.parentID
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
    }
}
)";

// Builds a channel as JSON for seedRoom. With member false no my_membership is added, which is how
// a channel counts as not joined in the suggestion test.
QJsonObject channel(const QString& id, const QString& name, bool member = true, bool isPublic = true) {
    QJsonObject room = testspace::makeRoom(id, QStringLiteral("channel"), name);
    if (member) {
        room.insert("my_membership",
                    QJsonObject{{"role", "member"}, {"joined_at", "2026-01-01T09:00:00Z"}, {"muted", false}});
    }
    room.insert("visibility", isPublic ? "public" : "private");
    return room;
}

} // namespace

// The members are declared so that each comes after the ones it points into: accounts after
// settings and fixture, window after engine. Keep that order, since destruction runs the other way
// round.
class ViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_settingsDir;
    std::unique_ptr<PallixApp> m_app;
    std::unique_ptr<storetest::Fixture> m_fixture;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AccountStore> m_accounts;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // These three raw pointers lead into the current window's objects. Each call to show sets them
    // again, and they are stale once cleanup has dropped the window.
    QQuickItem* m_composer = nullptr;
    ComposerModel* m_model = nullptr;
    QQuickItem* m_edit = nullptr;

    // Builds the view for one room, or for a thread when parentID is not empty, and leaves the
    // text editor focused and ready for keys. It returns early on a failed check, so callers must
    // test for that before they touch the window.
    void show(const QString& roomID, const QString& parentID = {}) {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_engine.get());
        component.setData(harness, QUrl());
        // Creation is split in two: beginCreate makes the objects, the room and parent are set,
        // and completeCreate finishes. The composer's completion code therefore already sees the
        // right room. A harness that fails to load gives null here and the error string in the
        // next check.
        m_window.reset(qobject_cast<QQuickWindow*>(component.beginCreate(m_engine->rootContext())));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        m_window->setProperty("roomID", roomID);
        m_window->setProperty("parentID", parentID);
        component.completeCreate();
        m_composer = m_window->property("composer").value<QQuickItem*>();
        QVERIFY(m_composer);
        m_model = m_composer->property("model").value<ComposerModel*>();
        QVERIFY(m_model);
        // The composer of the fixture's Space, not of the app's own (signed-out) store.
        m_model->setStore(m_fixture->store.get());
        m_model->setAccounts(m_accounts.get());
        m_model->loadDraft();
        // Two steps: the composer's "editor" item, then that item's inner "edit", which takes the
        // keys and has the insert and select methods.
        m_edit = m_composer->property("editor").value<QQuickItem*>()->property("edit").value<QQuickItem*>();
        QVERIFY(m_edit);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Key events go to whichever item has active focus in the window, so typing would be lost
        // without this.
        m_edit->forceActiveFocus();
        QVERIFY(m_edit->hasActiveFocus());
        // Gives each test the same starting appearance.
        setAppearance(QStringLiteral("light"));
    }

    // Sends one key click per character through toLatin1, so only Latin-1 text can be typed; any
    // other character would become 0. Longer or wider text goes in through the editor's insert
    // method.
    void type(const QString& text) {
        for (const QChar c : text) {
            QTest::keyClick(m_window.get(), c.toLatin1());
        }
        QCoreApplication::processEvents();
    }

    // Refuses a null or hidden item, so a test cannot pass by clicking something the user could
    // not see. A failure returns only from this helper: the test is marked failed but carries on
    // with its next line. The short wait lets the click's effects run.
    void click(QQuickItem* item) {
        QVERIFY(item);
        QVERIFY2(item->isVisible(), qPrintable(item->objectName()));
        testkit::click(m_window.get(), item);
        QTest::qWait(30);
    }

    // Returns null when nothing has that name and logs the name, which tells a reader of the log
    // which lookup went wrong. Polling code calls findAnyItem directly, so that a lookup that is
    // expected to miss at first does not fill the log.
    QQuickItem* find(const QString& name) {
        QQuickItem* item = findAnyItem(m_window->contentItem(), name);
        if (!item) {
            qWarning("no item %s", qPrintable(name));
        }
        return item;
    }
    QQuickItem* findAnywhere(const QString& name) { return find(name); }

    // Counts the message requests the test Space has received for a room. The fixture is new for
    // each test, so the count starts at zero.
    int messagePosts(const QString& roomID) const {
        return int(m_fixture->api("POST", QStringLiteral("/rooms/%1/messages").arg(roomID)).size());
    }

    // The views' own Theme: the engine makes its singleton apart from Theme::instance().
    void setAppearance(const QString& appearance) {
        auto* theme = m_window->property("theme").value<QObject*>();
        QVERIFY(theme);
        theme->setProperty("appearance", appearance);
    }

    // Runs pending events and waits 50 ms, so that changes just made are laid out before the
    // window is grabbed.
    QImage render() {
        QCoreApplication::processEvents();
        QTest::qWait(50);
        return m_window->grabWindow();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_settingsDir.isValid());
        // The counter test expects "14,400" with a comma, so the locale is fixed instead of taken
        // from the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setOrganizationName(QStringLiteral("pallix"));
        QCoreApplication::setApplicationName(QStringLiteral("Pallix"));
        // Comes before PallixApp is made, so that settings in the native format land in the
        // temporary folder and not among the user's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        m_app = std::make_unique<PallixApp>();
    }

    void init() {
        m_fixture = std::make_unique<storetest::Fixture>();
        // The folder lives for the whole run and the file name is the same each time, so what one
        // test writes to its settings can be read by the next.
        m_settings = std::make_unique<QSettings>(m_settingsDir.filePath("view.ini"), QSettings::IniFormat);
        // This credential store keeps nothing: a write reports success, but a later read still
        // finds no value. It leaves the system's keyring out of the tests.
        CredentialStore memory;
        memory.read = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        memory.write = [](const QString&, const QString&) { return true; };
        memory.remove = [](const QString&) {};
        m_accounts = std::make_unique<AccountStore>(m_settings.get(), memory, m_fixture->cache.get());
        // Three of the four names begin with G, one room is private and one is not joined. The
        // suggestion test counts on exactly this mix, so a new room or another name changes its
        // numbers.
        m_fixture->seedRoom(channel("R1", "General"));
        m_fixture->seedRoom(channel("R2", "Random"));
        m_fixture->seedRoom(channel("R3", "Garden", true, false));
        m_fixture->seedRoom(channel("R4", "Gadgets", false));
    }

    // Runs after failed tests too. The window goes before its engine, and the account store before
    // the settings and the fixture's cache, because it was given plain pointers to both.
    void cleanup() {
        m_window.reset();
        m_engine.reset();
        m_accounts.reset();
        m_settings.reset();
        m_fixture.reset();
    }

    void placeholderAndInsets_data() {
        QTest::addColumn<QString>("parentID");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<double>("inset");
        QTest::newRow("room") << QString() << QStringLiteral("Write a message") << 22.0;
        // Only a non-empty parentID makes this a thread. No message "M1" is seeded, so the view
        // has to show its thread form without finding the parent.
        QTest::newRow("thread") << QStringLiteral("M1") << QStringLiteral("Reply in thread") << 12.0;
    }

    void placeholderAndInsets() {
        QFETCH(QString, parentID);
        QFETCH(QString, placeholder);
        QFETCH(double, inset);
        show(QStringLiteral("R1"), parentID);
        if (QTest::currentTestFailed()) {
            return;
        }
        auto* editor = find("messageEditor");
        QCOMPARE(editor->property("placeholderText").toString(), placeholder);
        QVERIFY(editor->property("showsPlaceholder").toBool());
        QCOMPARE(editor->property("editorHeight").toDouble(), 30.0);
        auto* card = find("composerCard");
        // Mapping the card's corner into the composer gives the left inset whatever items lie
        // between them.
        QCOMPARE(card->mapToItem(m_composer, QPointF(0, 0)).x(), inset);
        // The same inset on both sides: at a width of 620 the card is 620 - 44 = 576 wide in a
        // room and 620 - 24 = 596 in a thread.
        QCOMPARE(card->width(), m_composer->width() - 2 * inset);
        // Only for pictures. The window is widened, the attachment menu opened for the shot, then
        // both are put back so that the checks below run at the same size with or without the
        // variable.
        if (!qEnvironmentVariableIsEmpty("PALLIX_SCREENSHOT_DIR")) {
            m_window->setWidth(1000);
            click(find(QStringLiteral("attachmentMenuButton")));
            // The row's tag goes into the name, so the two rows write composer-empty-room.png and
            // composer-empty-thread.png and do not overwrite each other.
            render().save(
                qEnvironmentVariable("PALLIX_SCREENSHOT_DIR") +
                QStringLiteral("/composer-empty-%1.png").arg(QLatin1String(QTest::currentDataTag())));
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
            m_window->setWidth(620);
            QTest::qWait(30);
        }
        // Nothing to send yet: the send button is off.
        QVERIFY(!find("sendButton")->isEnabled());
        // A block hides the placeholder even with no text.
        m_model->formatting()->insertTable(1, 1);
        QVERIFY(!editor->property("showsPlaceholder").toBool());
    }

    void returnSendsShiftReturnBreaksTheLine() {
        show(QStringLiteral("R1"));
        if (QTest::currentTestFailed()) {
            return;
        }
        auto* row = find("editorRow");
        // With a single line the buttons are centred on it; the check after the second line
        // expects them at the bottom.
        QCOMPARE(row->property("buttonAlignment").toInt(), int(Qt::AlignVCenter));
        type(QStringLiteral("hello"));
        QTest::keyClick(m_window.get(), Qt::Key_Return, Qt::ShiftModifier);
        type(QStringLiteral("world"));
        QCOMPARE(m_model->composedText(), QStringLiteral("hello\nworld"));
        // A second line puts the buttons on the bottom edge.
        QCOMPARE(row->property("buttonAlignment").toInt(), int(Qt::AlignBottom));
        QVERIFY(find("sendButton")->isEnabled());
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        // The send goes over the loopback connection, so the request shows up some time after the
        // key press.
        QVERIFY(testkit::waitUntil([&] { return messagePosts(QStringLiteral("R1")) == 1; }));
        const auto post = m_fixture->api("POST", QStringLiteral("/rooms/R1/messages")).first();
        QCOMPARE(QJsonDocument::fromJson(post.body).object().value("text").toString(),
                 QStringLiteral("hello\nworld"));
        // The composer has emptied itself, which also brings the placeholder back.
        QCOMPARE(m_model->composedText(), QString());
        QVERIFY(find("messageEditor")->property("showsPlaceholder").toBool());
        // An empty composer: Return sends nothing and adds no line.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QCoreApplication::processEvents();
        // The count is still the one from the first send.
        QCOMPARE(messagePosts(QStringLiteral("R1")), 1);
        QCOMPARE(find("messageEditor")->property("textLineCount").toInt(), 1);
    }

    void returnWithChannelSuggestionsInsertsTheFirst() {
        show(QStringLiteral("R1"));
        if (QTest::currentTestFailed()) {
            return;
        }
        auto* list = find("channelSuggestions");
        // The bare "#" already opens the list, before there is any query to match.
        type(QStringLiteral("see #"));
        QVERIFY(list->isVisible());
        QCOMPARE(m_model->completion()->channelSuggestions().size(), 3); // joined channels only
        type(QStringLiteral("G"));
        // The query is kept in lower case although a capital G was typed, and it still matches
        // General and Garden.
        QCOMPARE(m_model->completion()->channelQueryText(), QStringLiteral("g"));
        QCOMPARE(m_model->completion()->channelSuggestions().size(), 2); // General and Garden, not Gadgets
        // Shift-Return still breaks the line while the list shows.
        QTest::keyClick(m_window.get(), Qt::Key_Return, Qt::ShiftModifier);
        // After the line break the cursor no longer stands in the "#G" word, so the list hides.
        // Backspace joins the lines again and the list comes back with the same query.
        QVERIFY(!list->isVisible());
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QVERIFY(list->isVisible());
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        // The two texts differ on purpose: the draft keeps the space written after the channel
        // name, while composedText, the text to be sent, is trimmed. That space also ends the
        // query and closes the list.
        QCOMPARE(m_model->composedText(), QStringLiteral("see #general"));
        QCOMPARE(m_model->draftPlainText(), QStringLiteral("see #general "));
        QVERIFY(!list->isVisible());
        // Return was used up by the list, so nothing was posted.
        QCOMPARE(messagePosts(QStringLiteral("R1")), 0);
        // A click on a row writes that channel.
        type(QStringLiteral("#ga"));
        QVERIFY(list->isVisible());
        // Row 0 is Garden: "ga" rules out General, and Gadgets is not joined.
        click(find("channelSuggestion0"));
        QCOMPARE(m_model->draftPlainText(), QStringLiteral("see #general #garden "));
        // The click must not keep the focus, or the Return below would not reach the editor.
        QVERIFY(m_edit->hasActiveFocus());
        // Now Return sends.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QVERIFY(testkit::waitUntil([&] { return messagePosts(QStringLiteral("R1")) == 1; }));
    }

    void counterShowsNearTheLimit() {
        show(QStringLiteral("R1"));
        if (QTest::currentTestFailed()) {
            return;
        }
        // A tiny limit makes the edges easy to type: at 8 of 10 the counter is hidden, at 9 it
        // shows, at 10 sending still works and at 11 it does not.
        m_accounts->setMessageMaxLength(10);
        auto* counter = find("characterCounter");
        auto* send = find("sendButton");
        type(QStringLiteral("12345678"));
        QVERIFY(!counter->isVisible());
        type(QStringLiteral("9"));
        QVERIFY(counter->isVisible());
        QCOMPARE(counter->property("text").toString(), QStringLiteral("9 / 10"));
        type(QStringLiteral("0"));
        QVERIFY(send->isEnabled()); // the limit itself is allowed
        // Taken exactly at the limit, so the comparison below proves that the colour changes on
        // going over it and not already on reaching it.
        const QColor normal = counter->property("color").value<QColor>();
        type(QStringLiteral("1"));
        QCOMPARE(counter->property("text").toString(), QStringLiteral("11 / 10"));
        QVERIFY(counter->property("color").value<QColor>() != normal);
        QVERIFY(!send->isEnabled());
        // The limit has to hold for the key as well as for the button.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QCOMPARE(messagePosts(QStringLiteral("R1")), 0);

        // The default limit: from 14,400 of 16,000 on, with grouping.
        m_accounts->setMessageMaxLength(16000);
        // The same 11 characters are far from the new limit, so the counter hides as soon as the
        // limit changes, without further typing.
        QVERIFY(!counter->isVisible());
        // 14,388 inserted characters and the 11 typed ones make 14,399, one short of the
        // threshold. The single "x" below makes 14,400, nine tenths of 16,000. Calling insert
        // saves thousands of key clicks.
        QMetaObject::invokeMethod(m_edit, "insert", Q_ARG(int, 0),
                                  Q_ARG(QString, QString(14388, QLatin1Char('x'))));
        QVERIFY(!counter->isVisible());
        type(QStringLiteral("x"));
        QVERIFY(counter->isVisible());
        QCOMPARE(counter->property("text").toString(), QStringLiteral("14,400 / 16,000"));
    }

    void blocksAreInsertedEditedAndRemoved() {
        show(QStringLiteral("R1"));
        if (QTest::currentTestFailed()) {
            return;
        }
        auto* bar = find("formattingBar");
        QVERIFY(!bar->isVisible());
        click(find("formattingSwitch"));
        QVERIFY(bar->isVisible());

        // A code block: the editor gives up focus, the block takes typing.
        click(find("codeBlockButton"));
        QCOMPARE(m_model->formatting()->embeddedBlocks().size(), 1);
        QVERIFY(!m_edit->hasActiveFocus());
        auto* code = find("codeArea");
        QVERIFY(code);
        // The height to check belongs to an outer item, recognised by its "shownLines" property.
        // The loop climbs from the text area until it meets that item, or ends with null at the
        // top.
        auto* codeEditor = code->parentItem();
        while (codeEditor && !codeEditor->property("shownLines").isValid()) {
            codeEditor = codeEditor->parentItem();
        }
        QVERIFY(codeEditor);
        // The height of an empty code block; the check further down shows that it grows with its
        // lines.
        QCOMPARE(codeEditor->height(), 68.0);
        click(code);
        type(QStringLiteral("a = 1"));
        QTest::keyClick(m_window.get(), Qt::Key_Return); // a new line of code, not a send
        type(QStringLiteral("b = 2"));
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        type(QStringLiteral("c"));
        // The block is sent as fenced Markdown. There is no blank line in front, because the
        // editor itself holds no text.
        QCOMPARE(m_model->composedText(), QStringLiteral("```\na = 1\nb = 2\nc\n```"));
        // Three lines take the block from 68 to 90.
        QCOMPARE(codeEditor->height(), 90.0);
        QCOMPARE(messagePosts(QStringLiteral("R1")), 0);

        // A 3 x 2 table from the size picker.
        click(find("tableButton"));
        QVERIFY(m_model->formatting()->showTablePicker());
        auto* cell = findAnywhere("tableCell3x2");
        QVERIFY(cell);
        // The pointer has to rest on the cell before the label shows a size. The point lies inside
        // the cell and is mapped to scene coordinates, which are what the window expects.
        QTest::mouseMove(m_window.get(), cell->mapToScene(QPointF(13, 10)).toPoint());
        QCOMPARE(findAnywhere("sizeLabel")->property("text").toString(), QStringLiteral("3 \u00d7 2"));
        click(cell);
        QVERIFY(!m_model->formatting()->showTablePicker());
        QCOMPARE(m_model->formatting()->embeddedBlocks().size(), 2);
        // 3 x 2 means three columns and two body rows. The header is a row of its own on top, so
        // the table holds three rows of three cells.
        QCOMPARE(m_model->formatting()->embeddedBlocks().at(1).table().cells,
                 (QList<QStringList>{{"", "", ""}, {"", "", ""}, {"", "", ""}}));
        // The sent message puts the text before its blocks; the composer shows them in that order.
        auto* editorRow = find("editorRow");
        auto* blockList = find("blockList");
        // Scene y grows downwards, so this says that the editor row ends no lower than the block
        // list begins.
        QVERIFY(editorRow->mapToScene(QPointF(0, editorRow->height())).y() <=
                blockList->mapToScene(QPointF()).y());
        // Cell names give row, then column, both from 0 with the header as row 0: cell_0_1 is the
        // middle header cell and cell_2_2 the last cell of the last row.
        click(find("cell_0_1"));
        type(QStringLiteral("Owner"));
        click(find("cell_2_2"));
        type(QStringLiteral("Fri"));
        QCOMPARE(m_model->formatting()->embeddedBlocks().at(1).table().cells,
                 (QList<QStringList>{{"", "Owner", ""}, {"", "", ""}, {"", "", "Fri"}}));
        // A blank line parts the two blocks. The dashed line after the header is Markdown's own
        // and is not one of the table's rows; empty cells still keep their place between the bars.
        QCOMPARE(m_model->composedText(),
                 QStringLiteral("```\na = 1\nb = 2\nc\n```\n\n"
                                "|  | Owner |  |\n| --- | --- | --- |\n|  |  |  |\n|  |  | Fri |"));

        // Removing a block gives the text editor the focus.
        click(find("removeCodeBlock"));
        // Only the table is left and has moved to index 0, so it is read with first() from here
        // on.
        QCOMPARE(m_model->formatting()->embeddedBlocks().size(), 1);
        QVERIFY(m_model->formatting()->embeddedBlocks().first().isTable());
        QVERIFY(m_edit->hasActiveFocus());
        click(find("removeTable"));
        QVERIFY(m_model->formatting()->embeddedBlocks().isEmpty());
        // The list hides once it has no blocks.
        QVERIFY(!find("blockList")->isVisible());
    }

    void linkPromptAcceptsAndRefuses() {
        show(QStringLiteral("R1"));
        if (QTest::currentTestFailed()) {
            return;
        }
        type(QStringLiteral("read docs"));
        // Selects from 5 up to but not including 9, which is "docs" in "read docs".
        QMetaObject::invokeMethod(m_edit, "select", Q_ARG(int, 5), Q_ARG(int, 9));
        click(find("formattingSwitch"));
        click(find("linkButton"));
        QVERIFY(m_model->formatting()->showLinkPrompt());
        auto* field = findAnywhere("linkAddressField");
        QVERIFY(field);
        // The prompt takes the focus a little after it opens, and keys sent earlier would land in
        // the message text.
        QVERIFY(testkit::waitUntil([&] { return field->hasActiveFocus(); }));
        QCOMPARE(field->property("text").toString(), QStringLiteral("https://"));

        const auto typeAddress = [&](const QString& address) {
            QTest::keySequence(m_window.get(), QKeySequence::SelectAll);
            QTest::keyClick(m_window.get(), Qt::Key_Backspace);
            type(address);
        };
        auto* error = findAnywhere("linkError");
        // Spaces alone count as no address, and get another sentence than an address that is
        // filled in but not accepted.
        typeAddress(QStringLiteral("   "));
        click(findAnywhere("linkAddButton"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("Enter a web or email address."));
        typeAddress(QStringLiteral("ftp://files.test"));
        // Return in the field does the same as the Add button. The prompt stays open after a
        // refusal, so the address can be corrected.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QCOMPARE(error->property("text").toString(), QStringLiteral("Enter a valid web or email address."));
        QVERIFY(m_model->formatting()->showLinkPrompt());
        QCOMPARE(m_model->draftPlainText(), QStringLiteral("read docs")); // nothing changed

        typeAddress(QStringLiteral("docs.test/start"));
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QVERIFY(!m_model->formatting()->showLinkPrompt());
        QVERIFY(!error->isVisible());
        QVERIFY(m_model->composedText().contains(QStringLiteral("](https://docs.test/start)")));
        // The focus has to return to the editor so that typing can go on.
        QVERIFY(testkit::waitUntil([&] { return m_edit->hasActiveFocus(); }));

        // Cancel leaves the text alone; the next opening starts over.
        const QString before = m_model->composedText();
        click(find("linkButton"));
        QVERIFY(testkit::waitUntil([&] { return field->hasActiveFocus(); }));
        typeAddress(QStringLiteral("nope"));
        click(findAnywhere("linkCancelButton"));
        QVERIFY(!m_model->formatting()->showLinkPrompt());
        QCOMPARE(m_model->composedText(), before);
        click(find("linkButton"));
        // Neither the cancelled "nope" nor the accepted address is left over.
        QCOMPARE(field->property("text").toString(), QStringLiteral("https://"));
        click(findAnywhere("linkCancelButton"));
    }

    void emojiPickerInsertsAndCloses() {
        show(QStringLiteral("R1"));
        if (QTest::currentTestFailed()) {
            return;
        }
        type(QStringLiteral("hi "));
        auto* footer = find("footer");
        // The footer normally sits at z 0 and is raised to 30 while its picker is open, so that
        // the picker is drawn over the composer's other parts. Both the raising and the return are
        // checked.
        QCOMPARE(footer->z(), 0.0);
        click(find("emojiButton"));
        QVERIFY(m_model->formatting()->showEmojiPicker());
        QCOMPARE(footer->z(), 30.0);
        // The button stays pressed while its picker is open.
        QVERIFY(find("emojiButton")->property("down").toBool());
        // The item's name ends in the emoji's exact characters, the heart and its variation
        // selector. Without the selector the lookup would find nothing.
        auto* heart = findAnywhere(QStringLiteral("emoji_\u2764\uFE0F"));
        QVERIFY(heart);
        // The picker stands above the button, its trailing edge on the button's.
        auto* button = find("emojiButton");
        const QPointF buttonTopRight = button->mapToScene(QPointF(button->width(), 0));
        // Scene y grows downwards, so a smaller value for the heart's lower edge puts it above the
        // button's top edge.
        QVERIFY(heart->mapToScene(QPointF(0, heart->height())).y() < buttonTopRight.y());
        click(heart);
        QVERIFY(!m_model->formatting()->showEmojiPicker());
        QCOMPARE(footer->z(), 0.0);
        QVERIFY(!find("emojiButton")->property("down").toBool());
        // Inserted at the cursor, after the typed space, with the variation selector kept.
        QCOMPARE(m_model->draftPlainText(), QStringLiteral("hi \u2764\uFE0F"));
        QVERIFY(testkit::waitUntil([&] { return m_edit->hasActiveFocus(); }));
        // Table closes the picker and opens the size popover; the emoji button closes the popover.
        click(find("emojiButton"));
        click(find("formattingSwitch"));
        click(find("tableButton"));
        QVERIFY(!m_model->formatting()->showEmojiPicker());
        QVERIFY(m_model->formatting()->showTablePicker());
        // The table popover belongs to the formatting bar, so this time the bar is the part that
        // is raised.
        QCOMPARE(find("formattingBar")->z(), 30.0);
        m_model->formatting()->toggleEmojiPicker();
        QVERIFY(!m_model->formatting()->showTablePicker());
        // The popover may be destroyed or only hidden on closing; either counts as closed, so a
        // null label is fine here.
        QVERIFY(testkit::waitUntil([&] {
            QQuickItem* label = findAnyItem(m_window->contentItem(), QStringLiteral("sizeLabel"));
            return !label || !label->isVisible();
        }));
    }

    void draggedFilesDashTheBorderAndBecomeChips() {
        show(QStringLiteral("R1"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("notes.txt"));
        {
            // The inner block closes the file and so writes out its 12 bytes before the drop reads
            // it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("twelve bytes");
        }
        auto* border = find("cardBorder");
        // All drag events use this one point inside the card, given in window coordinates.
        const QPoint at = find("composerCard")->mapToScene(QPointF(40, 20)).toPoint();
        // sendEvent delivers the event before it returns, so the border can be checked on the next
        // line without waiting.
        auto send = [&](QEvent* event) { QCoreApplication::sendEvent(m_window.get(), event); };

        QMimeData links;
        links.setUrls({QUrl(QStringLiteral("https://example.org/page"))});
        QDragEnterEvent linkEnter(at, Qt::CopyAction, &links, Qt::LeftButton, Qt::NoModifier);
        send(&linkEnter);
        QVERIFY(!border->property("dashed").toBool());
        QDropEvent linkDrop(at, Qt::CopyAction, &links, Qt::LeftButton, Qt::NoModifier);
        send(&linkDrop);
        QVERIFY(m_model->attachments()->pendingAttachments().isEmpty()); // web links only: refused

        QMimeData data;
        // A mixed drag is accepted for its file, and the web address in it is ignored: the drop
        // below adds one chip, not two.
        data.setUrls({QUrl::fromLocalFile(path), QUrl(QStringLiteral("https://example.org/page"))});
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        send(&enter);
        QVERIFY(border->property("dashed").toBool());
        QVERIFY(border->property("tinted").toBool());
        QDragLeaveEvent leave;
        send(&leave);
        QVERIFY(!border->property("dashed").toBool());
        QVERIFY(border->property("tinted").toBool()); // the editor still has focus

        // The leave event ended the previous drag, so the drop needs a new enter first.
        QDragEnterEvent again(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        send(&again);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        send(&drop);
        QVERIFY(!border->property("dashed").toBool());
        QCOMPARE(m_model->attachments()->pendingAttachments().size(), 1);
        QCOMPARE(m_model->attachments()->pendingAttachments().first().filename, QStringLiteral("notes.txt"));
        QVERIFY(find("chipRow")->isVisible());
        // The chip names its file and gives its size.
        QCOMPARE(find("chipName")->property("text").toString(), QStringLiteral("notes.txt"));
        // The size comes from the file's real length, the twelve characters written above.
        QCOMPARE(find("chipDetail")->property("text").toString(), QStringLiteral("12 bytes"));
        // The chip's remove button takes it out at once.
        click(find("removeChip"));
        QVERIFY(m_model->attachments()->pendingAttachments().isEmpty());
        QVERIFY(!find("chipRow")->isVisible());

        // A file that fails shows its name and why, in place of the size.
        const QString empty = files.filePath(QStringLiteral("empty.txt"));
        // The unnamed QFile creates the file and closes it again at the end of the statement,
        // which leaves it there with zero bytes.
        QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
        QMimeData emptyData;
        emptyData.setUrls({QUrl::fromLocalFile(empty)});
        QDragEnterEvent emptyEnter(at, Qt::CopyAction, &emptyData, Qt::LeftButton, Qt::NoModifier);
        send(&emptyEnter);
        QDropEvent emptyDrop(at, Qt::CopyAction, &emptyData, Qt::LeftButton, Qt::NoModifier);
        send(&emptyDrop);
        // The reason is awaited, since it need not be there right after the drop. The chip's label
        // is looked up anew each time, because it may not exist yet on the first tries.
        QVERIFY(testkit::waitUntil([&] {
            QQuickItem* detail = findAnyItem(m_window->contentItem(), QStringLiteral("chipDetail"));
            return detail && detail->property("text") == QStringLiteral("Choose a file that is not empty.");
        }));
        QCOMPARE(find("chipName")->property("text").toString(), QStringLiteral("empty.txt"));
        click(find("removeChip"));
        QVERIFY(!find("chipRow")->isVisible());
    }

    // The file browser starts in the home folder, the photo picker in the pictures folder.
    void fileDialogsStartInTheUsersFolders() {
        // A Pictures folder of the test's own, which the desktop names in its user folders file.
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QVERIFY(QDir(config.path()).mkdir(QStringLiteral("Pictures")));
        QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(QStringLiteral("XDG_PICTURES_DIR=\"%1\"\n")
                       .arg(config.filePath(QStringLiteral("Pictures")))
                       .toUtf8());
        // Closed before anything asks for the folder, so that the line is really in the file when
        // it is read.
        dirs.close();
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        // On Linux QStandardPaths looks for user-dirs.dirs in this folder. It has to be set before
        // the dialogs are made, as they take their starting folder from it.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        // Puts the saved value back on each way out, a failed check included. It is declared after
        // the temporary folder and so runs before that folder is deleted.
        const auto restore = qScopeGuard([previous] { qputenv("XDG_CONFIG_HOME", previous); });
        show(QStringLiteral("R1"));
        if (QTest::currentTestFailed()) {
            return;
        }
        // Each dialog is made as it is first asked for; it is read, then closed.
        QHash<QString, QUrl> folders;
        // Finds the dialogs by class name among the composer's children and files their folders
        // under their titles. A dialog from the first call that is still there is read again into
        // the same entry, which does no harm.
        const auto readDialogs = [&] {
            for (QObject* child : m_composer->findChildren<QObject*>()) {
                if (QByteArray(child->metaObject()->className()).contains("FileDialog")) {
                    folders.insert(child->property("title").toString(),
                                   child->property("currentFolder").toUrl());
                    QMetaObject::invokeMethod(child, "close");
                }
            }
        };
        m_model->attachments()->openFileImporter();
        readDialogs();
        // Takes the flag back as well, so that the first request is over before the photo picker
        // is asked for.
        m_model->attachments()->setShowFileImporter(false);
        m_model->attachments()->openPhotoPicker();
        readDialogs();
        m_model->attachments()->setShowPhotoPicker(false);
        // Works out the expected folder in the same environment as the dialogs, so the test does
        // not depend on the machine's own home or pictures path.
        const auto folder = [](QStandardPaths::StandardLocation location) {
            return QUrl::fromLocalFile(QStandardPaths::writableLocation(location));
        };
        QCOMPARE(folders.value(QStringLiteral("Browse Files")), folder(QStandardPaths::HomeLocation));
        QCOMPARE(folders.value(QStringLiteral("Pictures")), folder(QStandardPaths::PicturesLocation));
    }

    void linesShowFailuresNoticesAndCommands() {
        show(QStringLiteral("R1"));
        if (QTest::currentTestFailed()) {
            return;
        }
        // A refused send: the text comes back and the Space's sentence shows in red.
        auto* sendError = find(QStringLiteral("sendError"));
        QVERIFY(!sendError->isVisible());
        // The next send to this room is answered with a 422 error. Its message is the sentence the
        // composer has to show word for word.
        m_fixture->space.scriptApi(
            "POST", QStringLiteral("/rooms/R1/messages"),
            testspace::Reply::error(422, QStringLiteral("invalid"), QStringLiteral("Too many links.")));
        type(QStringLiteral("hello"));
        click(find(QStringLiteral("sendButton")));
        QVERIFY(testkit::waitUntil([&] { return sendError->isVisible(); }));
        QCOMPARE(m_model->sendErrorText(), QStringLiteral("Too many links."));
        // The refused text is back in the editor, so nothing the user wrote is lost.
        QCOMPARE(m_model->draftPlainText(), QStringLiteral("hello"));

        // Slash hints: a lone "/" lists every command; a pick writes it and keeps the list.
        m_accounts->setSupportsCommands(true);
        m_fixture->accounts.commands = true; // the store's routing
        // Two commands that share the first letter: "/" offers both and "/mu" leaves only mute.
        m_accounts->setCommands(
            {SlashCommand{QStringLiteral("me"), QStringLiteral("Say it in third person"), {}},
             SlashCommand{QStringLiteral("mute"), QStringLiteral("Mute this room"), {}}});
        // Removes the returned "hello", so that the slash typed next is the whole text.
        QTest::keySequence(m_window.get(), QKeySequence::SelectAll);
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        auto* hints = find(QStringLiteral("slashCommandHints"));
        QVERIFY(!hints->isVisible());
        type(QStringLiteral("/"));
        QVERIFY(hints->isVisible());
        QCOMPARE(m_model->completion()->slashCommandHintsValue().size(), 2);
        type(QStringLiteral("mu"));
        QCOMPARE(m_model->completion()->slashCommandHintsValue().size(), 1);
        click(find(QStringLiteral("slashCommand0")));
        QCOMPARE(m_model->draftPlainText(), QStringLiteral("/mute "));
        // After the pick the hint stays, now next to "/mute " with its trailing space, unlike the
        // channel list, which closes.
        QVERIFY(hints->isVisible());
        QVERIFY(m_edit->hasActiveFocus());

        // The command's notice shows with Dismiss; the send error is gone.
        m_fixture->space.scriptApi("POST", QStringLiteral("/rooms/R1/commands"),
                                   testspace::Reply::json(QJsonObject{{"notice", "Room muted."}}));
        // The hints are still showing, yet Return sends: only the channel list takes the key for
        // itself.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        auto* notice = find(QStringLiteral("commandNotice"));
        QVERIFY(testkit::waitUntil([&] { return notice->isVisible(); }));
        QCOMPARE(m_model->commandNoticeText(), QStringLiteral("Room muted."));
        // A command that went through clears the error left by the refused message.
        QVERIFY(!sendError->isVisible());
        click(find(QStringLiteral("dismissNotice")));
        QVERIFY(!notice->isVisible());

        // Nobody typing: the typing line takes no room.
        auto* typing = find(QStringLiteral("typingLine"));
        // A height of zero, so the line leaves no gap above the card.
        QCOMPARE(typing->height(), 0.0);
        // The status line shows only while the store reports trouble.
        QVERIFY(!find(QStringLiteral("statusLine"))->isVisible());
    }

    void rendersWithBlocksInLightAndDark() {
        show(QStringLiteral("R1"));
        if (QTest::currentTestFailed()) {
            return;
        }
        // A few words, a code block and a 3 x 2 table, as the screenshot harness fills it.
        QVERIFY(QMetaObject::invokeMethod(
            m_edit, "insert", Q_ARG(int, 0),
            Q_ARG(QString, QStringLiteral("Here is the retry loop from today's review:"))));
        ComposerFormatting* formatting = m_model->formatting();
        formatting->insertCodeBlock();
        formatting->insertTable(3, 2);
        // The setters below find a block by its id, written as text without braces. The code block
        // was inserted first, so it is at index 0 and the table at index 1.
        const QString code = formatting->embeddedBlocks()[0].id().toString(QUuid::WithoutBraces);
        const QString table = formatting->embeddedBlocks()[1].id().toString(QUuid::WithoutBraces);
        formatting->setCodeSource(
            code, QStringLiteral("for attempt in range(5):\n    if send(message):\n        break"));
        // The first row is the header. Three rows of three fill exactly what insertTable(3, 2)
        // makes: three columns, one header and two body rows.
        const QList<QStringList> cells{
            {QStringLiteral("Step"), QStringLiteral("Owner"), QStringLiteral("Due")},
            {QStringLiteral("Review"), QStringLiteral("Ana"), QStringLiteral("Mon")},
            {QStringLiteral("Ship"), QStringLiteral("Lee"), QStringLiteral("Fri")}};
        for (int r = 0; r < cells.size(); ++r) {
            for (int c = 0; c < cells[r].size(); ++c) {
                formatting->setTableCell(table, r, c, cells[r][c]);
            }
        }
        QCOMPARE(m_model->formatting()->embeddedBlocks().size(), 2);
        QVERIFY(m_model->composedText().contains(QStringLiteral("| Step | Owner | Due |")));
        m_model->formatting()->setFormattingExpanded(true);
        for (const char* appearance : {"light", "dark"}) {
            setAppearance(QString::fromLatin1(appearance));
            // Makes sure the window really switched before its picture is taken under that name.
            QCOMPARE(m_window->property("dark").toBool(), QByteArray(appearance) == "dark");
            const QImage image = render();
            // The pictures are not compared with anything. The test asks only that drawing gives
            // an image, and saves it when a folder is set.
            QVERIFY(!image.isNull());
            const QString folder = qEnvironmentVariable("PALLIX_SCREENSHOT_DIR");
            if (!folder.isEmpty()) {
                QVERIFY(image.save(folder +
                                   QStringLiteral("/composer-blocks-%1.png").arg(QLatin1String(appearance))));
            }
        }
        // The pickers and the prompt over it, for a look by eye.
        const QString folder = qEnvironmentVariable("PALLIX_SCREENSHOT_DIR");
        // A failed check in here returns only from the lambda, so the remaining shots are still
        // taken while the test counts as failed.
        const auto shot = [&](const QString& name) {
            const QImage image = render();
            QVERIFY(!image.isNull());
            if (!folder.isEmpty()) {
                QVERIFY(image.save(folder + QStringLiteral("/composer-%1.png").arg(name)));
            }
        };
        m_model->formatting()->setShowEmojiPicker(true);
        shot(QStringLiteral("emoji"));
        // Opening the table picker closes the emoji picker, so the two do not overlap in the next
        // shot.
        m_model->formatting()->openTablePicker();
        // Rests the pointer on a cell, so that the shot shows the picker with a size chosen.
        QTest::mouseMove(m_window.get(),
                         find(QStringLiteral("tableCell2x3"))->mapToScene(QPointF(5, 5)).toPoint());
        shot(QStringLiteral("table-picker"));
        // The link prompt does not have to close this picker; it is shut by hand before the prompt
        // opens.
        m_model->formatting()->setShowTablePicker(false);
        m_model->formatting()->openLinkPrompt();
        m_model->formatting()->setLinkURL(QStringLiteral("ftp://files.example"));
        m_model->formatting()->applyLink(); // refused: the prompt shows its error
        shot(QStringLiteral("link"));
        m_model->formatting()->cancelLinkPrompt();
    }
};

// Nothing has to be running before the application object exists, so Qt Test's own main is enough
// and the preparation stays in initTestCase.
QTEST_MAIN(ViewTest)
#include "tst_view.moc"
