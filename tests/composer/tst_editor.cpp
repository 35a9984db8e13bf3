#include "composer/qml/ComposerEditor.h"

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
#include <QtTest>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>

Q_IMPORT_QML_PLUGIN(PallixPlugin)

using namespace pallix;

namespace {

// A TextEdit wired to an editor the way the composer wires it.
const char* harness = R"(
import QtQuick
import Pallix
Window {
    width: 400; height: 200; visible: true
    property alias edit: edit
    property alias editor: editor
    TextEdit {
        id: edit
        anchors.fill: parent
        focus: true
        textFormat: TextEdit.PlainText
        font.pixelSize: 15
    }
    ComposerEditor {
        id: editor
        textDocument: edit.textDocument
        cursorPosition: edit.cursorPosition
        selectionStart: edit.selectionStart
        selectionEnd: edit.selectionEnd
        onSelectionRequested: (start, end) => edit.select(start, end)
    }
}
)";

struct Run {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QString link;
    bool operator==(const Run& o) const {
        return text == o.text && bold == o.bold && italic == o.italic && underline == o.underline && link == o.link;
    }
};

// A run by its text, its formats ("b", "i", "u") and its link.
Run run(const QString& text, const QString& formats = QString(), const QString& link = QString()) {
    return Run{text, formats.contains(QLatin1Char('b')), formats.contains(QLatin1Char('i')),
               formats.contains(QLatin1Char('u')), link};
}

// The document's runs, neighbours with equal attributes merged.
QList<Run> runs(QTextDocument* document) {
    QList<Run> out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin()) {
            out.append(run(QStringLiteral("\n")));
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            Run next{it.fragment().text(), f.fontWeight() >= QFont::Bold, f.fontItalic(),
                     f.underlineStyle() != QTextCharFormat::NoUnderline, f.anchorHref()};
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

QString describe(const QList<Run>& list) {
    QStringList parts;
    for (const Run& r : list) {
        parts << QStringLiteral("[%1%2%3%4%5]")
                     .arg(r.text, r.bold ? QStringLiteral(" b") : QString(), r.italic ? QStringLiteral(" i") : QString(),
                          r.underline ? QStringLiteral(" u") : QString(),
                          r.link.isEmpty() ? QString() : QStringLiteral(" ->") + r.link);
    }
    return parts.join(QLatin1Char(' '));
}

void setFormat(QTextDocument* document, int start, int end, const QTextCharFormat& format) {
    QTextCursor cursor(document);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
}

} // namespace

Q_DECLARE_METATYPE(QList<Run>)

class EditorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_edit = nullptr;
    ComposerEditor* m_editor = nullptr;

    QTextDocument* document() const { return m_editor->document(); }

    void type(const QString& text) {
        for (const QChar c : text) {
            QTest::keyClick(m_window.get(), c.toLatin1());
        }
        QCoreApplication::processEvents();
    }
    void select(int start, int end) {
        QMetaObject::invokeMethod(m_edit, "select", Q_ARG(int, start), Q_ARG(int, end));
        QCOMPARE(m_editor->selectionStart(), std::min(start, end));
        QCOMPARE(m_editor->selectionEnd(), std::max(start, end));
    }
    void caret(int position) {
        m_edit->setProperty("cursorPosition", position);
        QCOMPARE(m_editor->cursorPosition(), position);
        QVERIFY(!m_editor->hasSelection());
    }

private slots:
    void init() {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_engine.get());
        component.setData(harness, QUrl());
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        m_edit = m_window->property("edit").value<QQuickItem*>();
        m_editor = m_window->property("editor").value<ComposerEditor*>();
        QVERIFY(m_edit && m_editor);
        m_window->requestActivate();
        m_edit->forceActiveFocus();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(m_edit->hasActiveFocus());
    }

    void cleanup() {
        m_window.reset();
        m_engine.reset();
    }

    void boldAtTheCaretAppliesToWhatIsTypedNext() {
        QVERIFY(!m_editor->boldActive());
        m_editor->toggleBold();
        QVERIFY(m_editor->boldActive()); // shown "On" before anything is typed
        type(QStringLiteral("ab"));
        type(QStringLiteral("c"));
        QCOMPARE(describe(runs(document())), describe({run("abc", "b")}));
        QVERIFY(m_editor->boldActive());

        // Off again at the end of bold text: the next characters are plain.
        m_editor->toggleBold();
        QVERIFY(!m_editor->boldActive());
        type(QStringLiteral(" d"));
        QCOMPARE(describe(runs(document())), describe({run("abc", "b"), run(" d")}));

        // Pressing twice before typing leaves nothing pending.
        m_editor->toggleItalic();
        m_editor->toggleItalic();
        QVERIFY(!m_editor->italicActive());
        type(QStringLiteral("e"));
        QCOMPARE(describe(runs(document())), describe({run("abc", "b"), run(" de")}));
    }

    void pendingFormatIsDroppedWhenTheCaretMoves() {
        type(QStringLiteral("abc"));
        m_editor->toggleBold();
        caret(1);
        QVERIFY(!m_editor->boldActive());
        type(QStringLiteral("x"));
        QCOMPARE(describe(runs(document())), describe({run("axbc")}));
    }

    void toggleOverASelection_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("afterFirst");
        QTest::addColumn<QString>("afterSecond");
        // "one two three" with "two" bold.
        QTest::newRow("mixed becomes bold, then plain") << 0 << 7 << describe({run("one two", "b"), run(" three")})
                                                        << describe({run("one two three")});
        QTest::newRow("all bold becomes plain, then bold") << 4 << 7 << describe({run("one two three")})
                                                           << describe({run("one "), run("two", "b"), run(" three")});
    }

    void toggleOverASelection() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, afterFirst);
        QFETCH(QString, afterSecond);
        type(QStringLiteral("one two three"));
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        setFormat(document(), 4, 7, bold);
        select(from, to);
        const bool wasActive = m_editor->boldActive();
        QCOMPARE(wasActive, from == 4);
        m_editor->toggleBold();
        QCOMPARE(describe(runs(document())), afterFirst);
        QCOMPARE(m_editor->boldActive(), !wasActive);
        m_editor->toggleBold();
        QCOMPARE(describe(runs(document())), afterSecond);
        // The selection stays where it was.
        QCOMPARE(m_editor->selectionStart(), from);
        QCOMPARE(m_editor->selectionEnd(), to);
    }

    void togglingKeepsTheOtherAttributesOfARun() {
        type(QStringLiteral("code word"));
        QTextCharFormat code;
        code.setFontFamilies({QStringLiteral("monospace")});
        code.setFontFixedPitch(true);
        code.setFontWeight(QFont::Bold);
        code.setFontItalic(true);
        setFormat(document(), 0, 4, code);
        select(0, 4);
        QVERIFY(m_editor->italicActive());
        m_editor->toggleItalic();
        QCOMPARE(describe(runs(document())), describe({run("code", "b"), run(" word")}));
        QTextCursor cursor(document());
        cursor.setPosition(2);
        QVERIFY(cursor.charFormat().fontFixedPitch()); // the code font survives
        QCOMPARE(cursor.charFormat().fontFamilies().toStringList(), QStringList{QStringLiteral("monospace")});
    }

    void underlineOverLinksKeepsTheLinks() {
        type(QStringLiteral("see docs now"));
        QTextCharFormat underline;
        underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        setFormat(document(), 0, 4, underline);
        QCOMPARE(m_editor->applyLink(QStringLiteral("example.org/docs"), 4, 8), QString());
        select(0, 9);
        QVERIFY(!m_editor->underlineActive()); // the space after the link is plain
        select(0, 8);
        QVERIFY(m_editor->underlineActive());
        m_editor->toggleUnderline();
        QCOMPARE(describe(runs(document())),
                 describe({run("see "), run("docs", "", "https://example.org/docs"), run(" now")}));
        QVERIFY(!m_editor->underlineActive());
    }

    void linkAddresses_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("error");
        const QString empty = QStringLiteral("Enter a web or email address.");
        const QString invalid = QStringLiteral("Enter a valid web or email address.");
        QTest::newRow("blank") << "   \n" << "" << empty;
        QTest::newRow("bare domain") << " example.org " << "https://example.org" << "";
        QTest::newRow("path and query") << "example.org/a?b=c" << "https://example.org/a?b=c" << "";
        QTest::newRow("https") << "https://pallix.test/x" << "https://pallix.test/x" << "";
        QTest::newRow("upper-case scheme") << "HTTPS://Pallix.test" << "https://pallix.test" << "";
        QTest::newRow("http") << "http://a.test" << "http://a.test" << "";
        QTest::newRow("mailto") << "mailto:ann@example.org" << "mailto:ann@example.org" << "";
        QTest::newRow("bare mail address") << "ann@example.org" << "mailto:ann@example.org" << "";
        QTest::newRow("file transfer") << "ftp://files.test" << "" << invalid;
        QTest::newRow("script") << "javascript:alert(1)" << "" << invalid;
        QTest::newRow("local file") << "file:///etc/passwd" << "" << invalid;
        QTest::newRow("host and port") << "localhost:8080" << "" << invalid;
        QTest::newRow("space inside") << "exa mple.org" << "" << invalid;
    }

    void linkAddresses() {
        QFETCH(QString, typed);
        QFETCH(QString, href);
        QFETCH(QString, error);
        const auto check = ComposerEditor::checkLinkAddress(typed);
        QCOMPARE(check.error, error);
        QCOMPARE(check.url.has_value(), error.isEmpty());
        if (check.url) {
            QCOMPARE(check.url->toString(QUrl::FullyEncoded).toLower(), href.toLower());
        }
    }

    void linkAtTheCaretInsertsTheAddressAsTyped() {
        type(QStringLiteral("go "));
        m_editor->toggleBold(); // a pending format does not reach the link
        QCOMPARE(m_editor->applyLink(QStringLiteral(" example.org "), 3, 3), QString());
        QCOMPARE(describe(runs(document())),
                 describe({run("go "), run("example.org", "u", "https://example.org")}));
        QCOMPARE(m_editor->cursorPosition(), 14);
        // A refused address changes nothing.
        QCOMPARE(m_editor->applyLink(QStringLiteral("ftp://x"), 0, 2), QStringLiteral("Enter a valid web or email address."));
        QCOMPARE(document()->toPlainText(), QStringLiteral("go example.org"));
    }

    void linkGoesToTheSelectionSavedWhenThePromptOpened() {
        type(QStringLiteral("read the guide today"));
        select(9, 14); // "guide", saved when the prompt opens
        const int savedStart = m_editor->selectionStart();
        const int savedEnd = m_editor->selectionEnd();
        caret(0); // the selection moves while the prompt is up
        QCOMPARE(m_editor->applyLink(QStringLiteral("https://guide.test"), savedStart, savedEnd), QString());
        QCOMPARE(describe(runs(document())),
                 describe({run("read the "), run("guide", "u", "https://guide.test"), run(" today")}));
    }

    void emojiReplacesTheSelectionOrGoesAtTheCaret() {
        type(QStringLiteral("I like it"));
        select(2, 6);
        m_editor->insertText(QStringLiteral("\u2764\uFE0F"));
        QCOMPARE(document()->toPlainText(), QStringLiteral("I \u2764\uFE0F it"));
        QCOMPARE(m_editor->cursorPosition(), 4); // two scalars, after the heart
        QCOMPARE(m_edit->property("cursorPosition").toInt(), 4);
        caret(0);
        m_editor->insertText(QStringLiteral("\U0001F600"));
        QCOMPARE(document()->toPlainText(), QStringLiteral("\U0001F600I \u2764\uFE0F it"));
        // Typing goes on after the emoji.
        type(QStringLiteral("!"));
        QCOMPARE(document()->toPlainText(), QStringLiteral("\U0001F600!I \u2764\uFE0F it"));
    }

    void pasteInsertsPlainTextOnly() {
        QClipboard* clipboard = QGuiApplication::clipboard();
        auto* data = new QMimeData;
        data->setHtml(QStringLiteral("<b>bold</b> <a href=\"https://x.test\">link</a>"));
        data->setText(QStringLiteral("bold link"));
        clipboard->setMimeData(data);
        type(QStringLiteral("a "));
        m_editor->pastePlainText();
        QCOMPARE(describe(runs(document())), describe({run("a bold link")}));
        // The editor's own paste shortcut is plain too.
        QTest::keySequence(m_window.get(), QKeySequence::Paste);
        QCOMPARE(describe(runs(document())), describe({run("a bold linkbold link")}));
    }

    void channelReferencesCarryNoFormatting() {
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        type(QStringLiteral("hi #gen"));
        setFormat(document(), 0, 7, bold);
        m_editor->replaceRangePlain(3, 7, QStringLiteral("#general "));
        QCOMPARE(describe(runs(document())), describe({run("hi ", "b"), run("#general ")}));
        QCOMPARE(m_editor->cursorPosition(), 12);
    }

    void lineCountAndEmptiness() {
        QVERIFY(m_editor->isEmpty());
        QCOMPARE(m_editor->textLineCount(), 1);
        type(QStringLiteral(" "));
        QVERIFY(!m_editor->isEmpty()); // a space is a character
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::keyClick(m_window.get(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(m_editor->textLineCount(), 3);
    }
};

QTEST_MAIN(EditorTest)
#include "tst_editor.moc"
