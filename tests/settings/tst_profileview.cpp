/*
 * Runs the QML ProfileView in a real window and checks it against its ProfileEditor and the
 * fixture's test Space. Each test makes a Fixture and then a Sheet, which loads the view over the
 * fixture's accounts and looks items up by name. Input goes in as key events, as clicked signals
 * or straight through the editor, and the tests read back texts, visibility and the requests sent.
 * The Fixture has to be declared before the Sheet, so that the accounts outlive the view using
 * them. Answers of the Space are scripted before the save that needs them.
 */
#include "settings/ProfileEditor.h"

#include "ProfileFixture.h"
#include "TestKit.h"
#include "ViewDriver.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace pallix;
using namespace profiletest;
using testkit::findAnyItem;
using testspace::Reply;

namespace {

// A failed lookup yields a text of its own, so a comparison reports it plainly and it cannot pass
// for an empty field.
QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// False for a missing item as well as a hidden one; isVisible also turns false when a parent is
// hidden.
bool shown(QQuickItem* item) {
    return item && item->isVisible();
}

// The profile sheet's view in an offscreen window, over the fixture's account store.
struct Sheet {
    // Members are destroyed in reverse order: the view goes first, then the window it sits in, and
    // the engine that runs its QML last. Keep this order.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
    ProfileEditor* editor = nullptr;

    explicit Sheet(AccountStore* accounts) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // A broken import or type shows up right below as a component that is not ready; the
        // program then stops with the QML error, since no test can run without the view.
        component.setData("import Pallix\nProfileView {}", QUrl());
        if (!component.isReady()) {
            qFatal("%s", qPrintable(component.errorString()));
        }
        // The accounts are set while the object is being created, so they are in place before the
        // view's completion handlers run.
        view.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"accounts", QVariant::fromValue(accounts)}})));
        if (!view) {
            qFatal("%s", qPrintable(component.errorString()));
        }
        window.resize(540, 660);
        view->setSize({540, 660});
        // Sets the visual parent only, which puts the view into the window's scene; the unique_ptr
        // still owns it.
        view->setParentItem(window.contentItem());
        window.show();
        // Borrowed from the view, so it must not be deleted here or used after the view is gone.
        editor = view->property("editor").value<ProfileEditor*>();
    }
    QQuickItem* item(const char* name) const { return findAnyItem(view.get(), QString::fromLatin1(name)); }
    // The named item is a wrapper; its `input` property holds the item that has the text, the
    // cursor and the focus.
    QQuickItem* field(const char* name) const { return item(name)->property("input").value<QQuickItem*>(); }
    // Searches inside the named field only, because the name "counter" does not say whose counter
    // it is.
    QQuickItem* counter(const char* name) const { return findAnyItem(item(name), QStringLiteral("counter")); }
    // Types each piece of text as one key press, as a keyboard or an input method sends it.
    void type(QQuickItem* input, const QStringList& keys) {
        // The events are sent to the window, which hands them to the item with focus, so the focus
        // must be set first.
        input->forceActiveFocus();
        for (const QString& key : keys) {
            QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_unknown, key, Qt::NoModifier);
        }
    }
};

} // namespace

class TestView : public QObject {
    Q_OBJECT
private slots:
    void showsTheUserAndCapsTyping();
    void savesAndCloses();
    void showsMessagesWhereTheyBelong();
    void photoControlsFollowTheChoice();
    void photoPickerOpensInPictures();
};

void TestView::showsTheUserAndCapsTyping() {
    Fixture f;
    Sheet sheet(f.accounts.get());
    QVERIFY(QTest::qWaitForWindowExposed(&sheet.window));
    QCOMPARE(textOf(sheet.field("profileDisplayName")), QString("Ann Lee"));
    QCOMPARE(textOf(sheet.counter("profileDisplayName")), QString("7/120"));
    QCOMPARE(textOf(sheet.item("profileBio")), QString("Builds things."));
    QCOMPARE(textOf(sheet.item("profileBioCounter")), QString("14/1000"));
    QCOMPARE(textOf(sheet.field("profilePhone")), QString("+1 555 0100"));
    QCOMPARE(textOf(sheet.item("profilePreviewName")), QString("Ann Lee"));
    QCOMPARE(textOf(sheet.item("profileHandle")), QString("@u1-name"));
    QVERIFY(shown(sheet.item("profileEmail")));

    // Typing past the cap: the field never holds more than 120 characters.
    sheet.editor->editDisplayName(QString(118, u'a'));
    QCOMPARE(textOf(sheet.field("profileDisplayName")).size(), 118);
    // Puts the cursor behind the 118 letters, so the typed ones land at the end as the expected
    // text has them.
    sheet.field("profileDisplayName")->setProperty("cursorPosition", 118);
    // Five keys with room for two: 118 + 2 = 120, so "b" and "c" stay and the other three are
    // dropped.
    sheet.type(sheet.field("profileDisplayName"), {"b", "c", "d", "e", "f"});
    QCOMPARE(sheet.editor->displayName(), QString(118, u'a') + "bc");
    QCOMPARE(textOf(sheet.field("profileDisplayName")), QString(118, u'a') + "bc");
    QCOMPARE(textOf(sheet.counter("profileDisplayName")), QString("120/120"));
    // The name beside the photo follows the typing.
    QCOMPARE(textOf(sheet.item("profilePreviewName")), QString(118, u'a') + "bc");

    // The bio editor goes through the editor too; an emoji with a skin tone counts once.
    sheet.editor->editBio(QString());
    // The waving hand is two code points and four UTF-16 units, so the text has a QString size of
    // 7 while the counter must say 4.
    sheet.type(sheet.item("profileBio"), {"H", "i", " ", QString::fromUtf8("👋🏽")});
    QCOMPARE(sheet.editor->bio(), QString::fromUtf8("Hi 👋🏽"));
    QCOMPARE(textOf(sheet.item("profileBioCounter")), QString("4/1000"));
}

void TestView::savesAndCloses() {
    Fixture f;
    Sheet sheet(f.accounts.get());
    QVERIFY(QTest::qWaitForWindowExposed(&sheet.window));
    QQuickItem* save = sheet.item("profileSave");
    QVERIFY(save->isEnabled());
    sheet.editor->editDisplayName("   ");
    QVERIFY(!save->isEnabled()); // a blank name cannot be saved
    sheet.editor->editDisplayName("Ann Saved");

    // The delayed answer keeps the save under way long enough to see the buttons disabled.
    f.space.scriptApi("PATCH", "/auth/me", Reply::json(f.spaceUser()).after(150));
    // The signal is declared in QML and has no C++ member to point to, hence the string form.
    QSignalSpy dismissed(sheet.view.get(), SIGNAL(dismiss()));
    // Emits the button's signal directly, without a mouse event, so the button's place in the
    // window does not matter.
    QMetaObject::invokeMethod(save, "clicked");
    // While it saves, Save and Back are off.
    QVERIFY(testkit::waitUntil([&] { return sheet.editor->saving(); }));
    QVERIFY(!save->isEnabled());
    QVERIFY(!sheet.item("profileBack")->isEnabled());
    QVERIFY(testkit::waitUntil([&] { return dismissed.size() == 1; }));
    QCOMPARE(f.api("PATCH", "/auth/me").value(0).jsonBody().value("display_name").toString(),
             QString("Ann Saved"));
}

void TestView::showsMessagesWhereTheyBelong() {
    Fixture f;
    Sheet sheet(f.accounts.get());
    QVERIFY(QTest::qWaitForWindowExposed(&sheet.window));
    QVERIFY(!shown(sheet.item("profileGeneralError")));
    QVERIFY(!shown(sheet.item("profileAvatarError")));

    // No scheme in front, which is enough for the link to be refused; the message must appear at
    // this field and not at the name.
    sheet.editor->editLinkedinURL("linkedin.com/in/ann");
    testkit::run(sheet.editor->saveProfile());
    QQuickItem* linkedin = sheet.item("profileLinkedin");
    QCOMPARE(textOf(findAnyItem(linkedin, "fieldError")), ProfileEditor::badLinkText);
    QVERIFY(shown(findAnyItem(linkedin, "fieldError")));
    QVERIFY(!shown(findAnyItem(sheet.item("profileDisplayName"), "fieldError")));

    // Both banners at once: the photo's at the foot of its card, the save's below the card.
    sheet.editor->editLinkedinURL("");
    testkit::run(sheet.editor->prepareAvatar([] { return QByteArray("no picture"); }));
    f.space.scriptApi("PATCH", "/auth/me", Reply::error(503, "unavailable", "The Space is resting."));
    testkit::run(sheet.editor->saveProfile());
    // Refused a second time after the failed save, so that both messages can be checked together:
    // the new photo error must leave the save's message standing.
    testkit::run(sheet.editor->prepareAvatar([] { return QByteArray("no picture"); }));
    QVERIFY(shown(sheet.item("profileGeneralError")));
    QCOMPARE(textOf(sheet.item("profileGeneralError")), QString("The Space is resting."));
    QVERIFY(shown(sheet.item("profileAvatarError")));
    QCOMPARE(textOf(sheet.item("profileAvatarError")), ProfileEditor::notImageText);
    const QQuickItem* card = sheet.item("profilePhotoCard");
    const QQuickItem* banner = sheet.item("profileGeneralError");
    // Once the column has been laid out again.
    QVERIFY(testkit::waitUntil([&] {
        // Both points are mapped to the scene, since the items may have different parents: the
        // banner's top edge has to lie below the card's bottom edge.
        return banner->mapToItem(nullptr, QPointF()).y() >
               card->mapToItem(nullptr, QPointF(0, card->height())).y();
    }));
}

void TestView::photoControlsFollowTheChoice() {
    Fixture f;
    Sheet sheet(f.accounts.get());
    QVERIFY(QTest::qWaitForWindowExposed(&sheet.window));
    QQuickItem* choose = sheet.item("profileChoosePhoto");
    QQuickItem* remove = sheet.item("profileRemovePhoto");
    QCOMPARE(textOf(choose), QString("Change photo"));
    QVERIFY(shown(remove));

    // Nothing is saved in this test: the controls follow the choice in the editor at once, so the
    // checks need no waiting.
    QMetaObject::invokeMethod(remove, "clicked");
    QCOMPARE(textOf(choose), QString("Add photo"));
    QVERIFY(!shown(remove));
    QCOMPARE(sheet.item("profileAvatar")->property("shows").toString(), QString("initials"));

    // The function stands in for reading a picked file; its picture is shown as "pending" because
    // it has been chosen but not saved.
    testkit::run(sheet.editor->prepareAvatar([] { return png(30, 30); }));
    QCOMPARE(textOf(choose), QString("Change photo"));
    QVERIFY(shown(remove));
    QCOMPARE(sheet.item("profileAvatar")->property("shows").toString(), QString("pending"));
}

// The photo picker starts in the account's Pictures folder; an account that has none gets its home
// folder (Qt's own dialog would show the folder the app was started from).
void TestView::photoPickerOpensInPictures() {
    QTemporaryDir config;
    QVERIFY(config.isValid());
    // The space in the name also checks that the path survives being turned into a URL.
    const QString pictures = config.filePath(QStringLiteral("My pictures"));
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write(QStringLiteral("XDG_PICTURES_DIR=\"%1\"\n").arg(pictures).toUtf8());
    // Closing writes out the buffered text, which has to be on disk before QStandardPaths reads
    // the file.
    dirs.close();
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // A failing check returns early; the guard puts the variable back on that path too, so later
    // tests do not see the temporary folder.
    const auto restore = qScopeGuard([previous] { qputenv("XDG_CONFIG_HOME", previous); });
    // Makes sure the redirection took effect, so a failure further down points to the picker and
    // not to this setup.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), pictures);

    Fixture f;
    // The missing folder has to come first, because the second pass creates it. Each pass builds
    // its own sheet after the folder is in its final state.
    for (const bool exists : {false, true}) {
        if (exists) {
            QVERIFY(QDir().mkpath(pictures));
        }
        Sheet sheet(f.accounts.get());
        QVERIFY(QTest::qWaitForWindowExposed(&sheet.window));
        // Reached through a property because a dialog is not an item in the view's tree, where
        // findAnyItem looks.
        auto* picker = sheet.view->property("photoPicker").value<QObject*>();
        QVERIFY(picker);
        QCOMPARE(picker->property("currentFolder").toUrl(),
                 QUrl::fromLocalFile(exists ? pictures : QDir::homePath()));
    }
}

QTEST_MAIN(TestView)
#include "tst_profileview.moc"
