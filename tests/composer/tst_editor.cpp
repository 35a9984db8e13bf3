/*
 * Drives the composer's message editor with key events in a QML window and checks that the text
 * document, the model's formatting state and the composed Markdown stay in step. Before a test,
 * init() builds the window from the inline QML, finds the view, its edit item and the model, and
 * gives the edit item the focus that key events need. Tests then type through the window, move the
 * selection on the edit item and call format actions on the model, so changes are followed in both
 * directions. Results are mostly read from the document shared by editor and model, which runs()
 * flattens and describe() turns into text.
 */
#include "composer/ComposerText.h"
#include "composer/qml/ComposerModel.h"

#include "TestKit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

// Static QML plugins have to be referenced from code to be linked in; without these lines the
// harness could not resolve its import of Pallix.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;

namespace {

// The composer's editor over a composer model, as the composer card holds it.
const char* harness = R"(
import QtQuick
import Pallix
Window {
    width: 400; height: 300; visible: true
    property alias model: model
    property alias view: view
    ComposerModel { id: model }
    ComposerMessageEditor {
        id: view
        model: model
        width: parent.width
        height: editorHeight
    }
}
)";

// Defaults describe plain text, so an expected run names only the formats it has. An empty link
// means no link.
struct Run {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QString link;
    bool operator==(const Run& o) const {
        return text == o.text && bold == o.bold && italic == o.italic && underline == o.underline &&
               link == o.link;
    }
};

// A run by its text, its formats ("b", "i", "u") and its link.
Run run(const QString& text, const QString& formats = QString(), const QString& link = QString()) {
    // The values follow the field order of Run, so reordering its fields would silently swap
    // formats. Letters are looked up one by one: "bi" and "ib" mean the same.
    return Run{text, formats.contains(QLatin1Char('b')), formats.contains(QLatin1Char('i')),
               formats.contains(QLatin1Char('u')), link};
}

// The document's runs, neighbours with equal attributes merged.
QList<Run> runs(QTextDocument* document) {
    QList<Run> out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin()) {
            // The break between blocks is added as a plain run of its own, and plain text after it
            // then merges into it: two plain lines "a" and "b" give "a" and "\nb", not three runs.
            out.append(run(QStringLiteral("\n")));
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            Run next{it.fragment().text(), f.fontWeight() >= QFont::Bold, f.fontItalic(),
                     f.underlineStyle() != QTextCharFormat::NoUnderline, f.anchorHref()};
            // Qt splits fragments at any change of character format, including ones Run doesn't
            // record, such as inline code. Merging equal neighbours keeps those splits out of the
            // comparison.
            if (!out.isEmpty() && out.last().bold == next.bold && out.last().italic == next.italic &&
                out.last().underline == next.underline && out.last().link == next.link) {
                out.last().text += next.text;
            } else {
                out.append(next);
            }
        }
    }
    return out;
}

// Tests compare these strings and not the lists, so a failure prints readable text. Bold "abc"
// followed by plain " d" gives "[abc b] [ d]".
QString describe(const QList<Run>& list) {
    QStringList parts;
    for (const Run& r : list) {
        // One arg() call with all five values fills the places in a single pass, so a "%2" inside
        // the text isn't taken for a place.
        parts << QStringLiteral("[%1%2%3%4%5]")
                     .arg(r.text, r.bold ? QStringLiteral(" b") : QString(),
                          r.italic ? QStringLiteral(" i") : QString(),
                          r.underline ? QStringLiteral(" u") : QString(),
                          r.link.isEmpty() ? QString() : QStringLiteral(" ->") + r.link);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(QList<Run>)

class EditorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // These three point into the window's object tree and own nothing. They are valid from init()
    // until cleanup() resets the window.
    QQuickItem* m_view = nullptr;
    QQuickItem* m_edit = nullptr;
    ComposerModel* m_model = nullptr;

    QTextDocument* document() const { return m_model->document(); }

    // Characters go through toLatin1(), which gives 0 outside Latin-1, so emoji can't be typed
    // this way and are inserted through the model. Events are processed at the end so that the
    // model has caught up before the caller checks it.
    void type(const QString& text) {
        for (const QChar c : text) {
            QTest::keyClick(m_window.get(), c.toLatin1());
        }
        QCoreApplication::processEvents();
    }
    // Selects on the edit item and then checks that the model has followed. The model reports the
    // bounds in ascending order, whichever end the caret is on. A failed check leaves only this
    // helper: the calling test is marked as failed but runs on.
    void select(int start, int end) {
        QMetaObject::invokeMethod(m_edit, "select", Q_ARG(int, start), Q_ARG(int, end));
        QCOMPARE(m_model->selectionStart(), std::min(start, end));
        QCOMPARE(m_model->selectionEnd(), std::max(start, end));
    }
    // Setting the position on the edit item also drops any selection, which the last check
    // confirms on the model's side.
    void caret(int position) {
        m_edit->setProperty("cursorPosition", position);
        QCOMPARE(m_model->cursorPosition(), position);
        QVERIFY(!m_model->hasSelection());
    }
    // The selection must be in place before this call, as the link goes to the one saved when the
    // prompt opens. An accepted address closes the prompt; a refused one leaves it open with an
    // error.
    void openLinkPromptAndAdd(const QString& address) {
        m_model->formatting()->openLinkPrompt();
        m_model->formatting()->setLinkURL(address);
        m_model->formatting()->applyLink();
    }

private slots:
    // Builds a fresh window for each test. If a check in here fails, Qt Test skips the test
    // function, so the tests can use the pointers without checking them.
    void init() {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_engine.get());
        component.setData(harness, QUrl());
        // create() hands the object to the caller, and m_window takes it over. A QML error or a
        // root that isn't a window gives null, which the next line reports.
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        m_view = m_window->property("view").value<QQuickItem*>();
        m_model = m_window->property("model").value<ComposerModel*>();
        QVERIFY(m_view && m_model);
        m_edit = m_view->property("edit").value<QQuickItem*>();
        QVERIFY(m_edit);
        // Model and edit item must share one document: the tests type into the item but read the
        // outcome through the model.
        QCOMPARE(m_model->document(),
                 m_edit->property("textDocument").value<QQuickTextDocument*>()->textDocument());
        // Key events reach the edit item only once it has active focus in the window. The model
        // has to know of the focus as well, which the last check covers.
        m_window->requestActivate();
        m_edit->forceActiveFocus();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(m_edit->hasActiveFocus());
        QVERIFY(m_model->isFocused());
    }

    // The window goes first because its QML objects still depend on the engine that made them.
    void cleanup() {
        m_window.reset();
        m_engine.reset();
    }

    void boldAtTheCaretAppliesToWhatIsTypedNext() {
        QVERIFY(!m_model->formatting()->isBoldActive());
        m_model->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        QVERIFY(m_model->formatting()->isBoldActive()); // shown "On" before anything is typed
        type(QStringLiteral("ab"));
        // A second typed burst shows that the format carries on from the text before the caret,
        // beyond the first insertion.
        type(QStringLiteral("c"));
        QCOMPARE(describe(runs(document())), describe({run("abc", "b")}));
        QVERIFY(m_model->formatting()->isBoldActive());
        QCOMPARE(m_model->composedText(), QStringLiteral("**abc**"));

        // Off again at the end of bold text: the next characters are plain.
        m_model->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        QVERIFY(!m_model->formatting()->isBoldActive());
        type(QStringLiteral(" d"));
        QCOMPARE(describe(runs(document())), describe({run("abc", "b"), run(" d")}));

        // Pressing twice before typing leaves the next characters as they were.
        m_model->formatting()->toggleInlineFormat(ComposerFormatting::Italic);
        QVERIFY(m_model->formatting()->isItalicActive());
        m_model->formatting()->toggleInlineFormat(ComposerFormatting::Italic);
        QVERIFY(!m_model->formatting()->isItalicActive());
        type(QStringLiteral("e"));
        QCOMPARE(describe(runs(document())), describe({run("abc", "b"), run(" de")}));
    }

    void pendingFormatIsDroppedWhenTheCaretMoves() {
        type(QStringLiteral("abc"));
        m_model->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        // Bold was pending at position 3. Moving to 1 drops it, so "x" lands between "a" and "b"
        // as plain text and the whole line stays one run.
        caret(1);
        QVERIFY(!m_model->formatting()->isBoldActive());
        type(QStringLiteral("x"));
        QCOMPARE(describe(runs(document())), describe({run("axbc")}));
    }

    // Both rows start from the same text, in which "two" covers positions 4 to 7. A selection
    // counts as bold only if all of it is: 0 to 7 is mixed, so the first toggle fills it and the
    // second clears it, while 4 to 7 goes the other way round.
    void toggleOverASelection_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("afterFirst");
        QTest::addColumn<QString>("afterSecond");
        // "one two three" with "two" bold.
        QTest::newRow("mixed becomes bold, then plain")
            << 0 << 7 << describe({run("one two", "b"), run(" three")}) << describe({run("one two three")});
        QTest::newRow("all bold becomes plain, then bold")
            << 4 << 7 << describe({run("one two three")})
            << describe({run("one "), run("two", "b"), run(" three")});
    }

    void toggleOverASelection() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, afterFirst);
        QFETCH(QString, afterSecond);
        type(QStringLiteral("one two three"));
        select(4, 7);
        m_model->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        select(from, to);
        const bool wasActive = m_model->formatting()->isBoldActive();
        // Only the row starting at 4 selects text that is bold throughout.
        QCOMPARE(wasActive, from == 4);
        m_model->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        QCOMPARE(describe(runs(document())), afterFirst);
        QCOMPARE(m_model->formatting()->isBoldActive(), !wasActive);
        m_model->formatting()->toggleInlineFormat(ComposerFormatting::Bold);
        QCOMPARE(describe(runs(document())), afterSecond);
        // The selection stays, in the model and on screen.
        QCOMPARE(m_edit->property("selectionStart").toInt(), from);
        QCOMPARE(m_edit->property("selectionEnd").toInt(), to);
        QVERIFY(m_edit->hasActiveFocus());
    }

    void togglingKeepsTheOtherAttributesOfARun() {
        // A restored draft: "code" is bold italic inline code.
        m_model->setDraftRuns(parseMessageInline(QStringLiteral("***`code`*** word")));
        QCOMPARE(describe(runs(document())), describe({run("code", "bi"), run(" word")}));
        select(0, 4);
        QVERIFY(m_model->formatting()->isItalicActive());
        m_model->formatting()->toggleInlineFormat(ComposerFormatting::Italic);
        QCOMPARE(describe(runs(document())), describe({run("code", "b"), run(" word")}));
        QTextCursor cursor(document());
        // A cursor's charFormat() describes the character before it, so position 2 lies well
        // inside "code". The check is needed because describe() doesn't show inline code.
        cursor.setPosition(2);
        QVERIFY(composertext::intentsOf(cursor.charFormat()) & InlineCode); // still code, still monospaced
        QCOMPARE(m_model->composedText(), QStringLiteral("**`code`** word"));
    }

    void underlineOverLinksKeepsTheLinks() {
        type(QStringLiteral("see docs now"));
        // Positions 0 to 4 cover "see " with its space, and 4 to 8 cover "docs".
        select(0, 4);
        m_model->formatting()->toggleUnderline();
        select(4, 8);
        openLinkPromptAndAdd(QStringLiteral("example.org/docs"));
        QVERIFY(!m_model->formatting()->showLinkPrompt());
        // The range 0 to 9 takes in the plain space at position 8, which is enough to turn the
        // state off. Up to 8 everything is underlined: "see " by the toggle, "docs" by being a
        // link.
        select(0, 9);
        QVERIFY(!m_model->formatting()->isUnderlineActive()); // the space after the link is plain
        select(0, 8);
        QVERIFY(m_model->formatting()->isUnderlineActive());
        m_model->formatting()->toggleUnderline();
        // The underline is gone from both parts while the address stays, so the two are separate
        // attributes and losing one must not clear the other.
        QCOMPARE(describe(runs(document())),
                 describe({run("see "), run("docs", "", "https://example.org/docs"), run(" now")}));
        QVERIFY(!m_model->formatting()->isUnderlineActive());
    }

    void linkAtTheCaretInsertsTheAddressAsTyped() {
        type(QStringLiteral("go "));
        m_model->formatting()->toggleInlineFormat(
            ComposerFormatting::Bold); // a pending format does not reach the link
        // The outer spaces are trimmed. The visible text stays "example.org", and only the link
        // target gains the https scheme.
        openLinkPromptAndAdd(QStringLiteral(" example.org "));
        QCOMPARE(describe(runs(document())),
                 describe({run("go "), run("example.org", "u", "https://example.org")}));
        // Three characters of "go " plus eleven of the address put the caret at 14, right behind
        // the link.
        QCOMPARE(m_edit->property("cursorPosition").toInt(), 14);
        QVERIFY(m_edit->hasActiveFocus());
        // A refused address changes nothing and keeps the prompt open.
        openLinkPromptAndAdd(QStringLiteral("ftp://x"));
        QCOMPARE(m_model->formatting()->linkErrorText(),
                 QStringLiteral("Enter a valid web or email address."));
        QVERIFY(m_model->formatting()->showLinkPrompt());
        QCOMPARE(document()->toPlainText(), QStringLiteral("go example.org"));
        m_model->formatting()->cancelLinkPrompt();
        QVERIFY(!m_model->formatting()->showLinkPrompt());
        // Reopening after a cancel starts over: the refused address and its error are gone and the
        // field holds the bare scheme again.
        m_model->formatting()->openLinkPrompt();
        QCOMPARE(m_model->formatting()->linkURL(), QStringLiteral("https://"));
        QVERIFY(!m_model->formatting()->hasLinkError());
    }

    void linkGoesToTheSelectionSavedWhenThePromptOpened() {
        type(QStringLiteral("read the guide today"));
        // "read the " is nine characters long, so "guide" runs from 9 to 14.
        select(9, 14); // "guide"
        m_model->formatting()->openLinkPrompt();
        // If the link used the selection of the moment, it would end up at position 0 and not on
        // "guide".
        caret(0); // the selection moves while the prompt is up
        m_model->formatting()->setLinkURL(QStringLiteral("https://guide.test"));
        m_model->formatting()->applyLink();
        QCOMPARE(describe(runs(document())),
                 describe({run("read the "), run("guide", "u", "https://guide.test"), run(" today")}));
    }

    void emojiReplacesTheSelectionOrGoesAtTheCaret() {
        type(QStringLiteral("I like it"));
        m_model->formatting()->setShowEmojiPicker(true);
        // Positions 2 to 6 cover "like", which the emoji replaces.
        select(2, 6);
        m_model->formatting()->insertEmoji(QStringLiteral("\u2764\uFE0F"));
        QVERIFY(!m_model->formatting()->showEmojiPicker());
        QCOMPARE(document()->toPlainText(), QStringLiteral("I \u2764\uFE0F it"));
        QCOMPARE(m_edit->property("cursorPosition").toInt(), 4); // two scalars, after the heart
        caret(0);
        m_model->formatting()->insertEmoji(QStringLiteral("\U0001F600"));
        QCOMPARE(document()->toPlainText(), QStringLiteral("\U0001F600I \u2764\uFE0F it"));
        // Typing goes on after the emoji.
        type(QStringLiteral("!"));
        // This emoji takes two UTF-16 units, so the caret has to stand at 2 after the insertion.
        // At 1 the "!" would split the surrogate pair.
        QCOMPARE(document()->toPlainText(), QStringLiteral("\U0001F600!I \u2764\uFE0F it"));
    }

    void pasteInsertsPlainTextOnly() {
        QClipboard* clipboard = QGuiApplication::clipboard();
        auto* data = new QMimeData;
        data->setHtml(QStringLiteral("<b>bold</b> <a href=\"https://x.test\">link</a>"));
        data->setText(QStringLiteral("bold link"));
        // The clipboard takes ownership of the data, so the test doesn't delete it. Both forms are
        // on offer, and the editor must choose the plain text over the HTML.
        clipboard->setMimeData(data);
        type(QStringLiteral("a "));
        QTest::keySequence(m_window.get(), QKeySequence::Paste);
        QCOMPARE(describe(runs(document())), describe({run("a bold link")}));
        QCOMPARE(m_model->composedText(), QStringLiteral("a bold link"));
    }

    void shiftReturnStartsANewLineAndReturnDoesNot() {
        type(QStringLiteral("one"));
        QTest::keyClick(m_window.get(), Qt::Key_Return, Qt::ShiftModifier);
        type(QStringLiteral("two"));
        QCOMPARE(m_view->property("textLineCount").toInt(), 2);
        QCOMPARE(m_model->composedText(), QStringLiteral("one\ntwo"));
        // Return belongs to the composer (it sends; with no room nothing leaves): no line break.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::keyClick(m_window.get(), Qt::Key_Enter);
        QCOMPARE(m_view->property("textLineCount").toInt(), 2);
    }

    void editorGrowsToEightLinesThenScrolls() {
        const double line = m_view->property("singleLineHeight").toDouble();
        QVERIFY(line > 10);
        // The height is never below 30: a shorter line is padded up to it, a taller one is rounded
        // up.
        QCOMPARE(m_view->property("editorHeight").toDouble(), std::max(30.0, std::ceil(line)));
        QVERIFY(m_view->property("showsPlaceholder").toBool());
        type(QStringLiteral(" "));
        QVERIFY(!m_view->property("showsPlaceholder").toBool()); // a space is a character
        for (int i = 2; i <= 10; ++i) {
            QTest::keyClick(m_window.get(), Qt::Key_Return, Qt::ShiftModifier);
            // The remainder keeps it to one key per line, "0" for the tenth, which the backspaces
            // further down rely on.
            type(QString::number(i % 10));
            const double expected = std::max(30.0, std::ceil(std::min(i, 8) * line));
            // One pixel of tolerance allows for rounding in the layout.
            QVERIFY2(std::abs(m_view->property("editorHeight").toDouble() - expected) <= 1.0,
                     qPrintable(QStringLiteral("%1 lines: %2, expected %3")
                                    .arg(i)
                                    .arg(m_view->property("editorHeight").toDouble())
                                    .arg(expected)));
            // Scrolling is already on at eight lines, the first count at which the height reaches
            // its cap.
            QCOMPARE(m_view->property("scrolls").toBool(), i >= 8);
        }
        auto* flick = m_view->property("flickable").value<QQuickItem*>();
        QVERIFY(flick->property("interactive").toBool());
        // The caret stays in view: the last line is scrolled to.
        QVERIFY(flick->property("contentY").toDouble() > 0);
        // Back to seven lines: no scrolling.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        }
        QCOMPARE(m_view->property("textLineCount").toInt(), 7);
        QVERIFY(!m_view->property("scrolls").toBool());
        QVERIFY(!flick->property("interactive").toBool());

        // Long wrapped text counts by its visual lines.
        QTest::keySequence(m_window.get(), QKeySequence::SelectAll);
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        // Replacing every fourth "w" with a space gives 100 short words that can wrap in the 400
        // pixel window. They remain one text line, so the height and scrolling must go by visual
        // lines.
        type(QString(400, QLatin1Char('w')).replace(QStringLiteral("wwww"), QStringLiteral("www ")));
        QCOMPARE(m_view->property("textLineCount").toInt(), 1);
        QVERIFY(m_view->property("visualLineCount").toInt() >= 8);
        QVERIFY(m_view->property("scrolls").toBool());
    }
};

// QTEST_MAIN creates the application object that the window, focus and clipboard used above depend
// on.
QTEST_MAIN(EditorTest)
#include "tst_editor.moc"
