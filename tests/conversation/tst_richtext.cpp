// The rendered message text as Qt's rich-text engine reads it: what the user sees and which
// anchors exist, whatever the message holds.
#include "conversation/MessageText.h"

#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace pallix;

namespace {

// Renders messages to HTML, loads that into a QTextDocument and judges the plain text and link
// targets the document reports, not the HTML string. Three checks go through readBack: a table of
// messages with exact text and anchors, generated messages where only the anchors' schemes count,
// and a code block whose source must come back unchanged.
struct Seen {
    QString text;
    QStringList anchors;
};

Seen readBack(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    Seen seen;
    seen.text = document.toPlainText();
    // A link is part of the character format, so it is looked for in each fragment of each block.
    // One link can span several fragments, for instance when part of it is bold, so an address
    // already listed is skipped. The list keeps the order of first appearance, and seenAsTyped
    // compares it in that order.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && !seen.anchors.contains(format.anchorHref())) {
                seen.anchors.append(format.anchorHref());
            }
        }
    }
    return seen;
}

std::optional<QString> general(const QString& name) {
    return name.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0
               ? std::make_optional(QString("r1"))
               : std::nullopt;
}

} // namespace

class TestRichText : public QObject {
    Q_OBJECT
private slots:
    void seenAsTyped_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QStringList>("anchors");
        QTest::newRow("markup is text")
            << "<b>bold</b><img src=\"file:///etc/passwd\"><a href=x>y</a>"
            << "<b>bold</b><img src=\"file:///etc/passwd\"><a href=x>y</a>" << QStringList{};
        QTest::newRow("style injection") << "<style>*{color:red}</style><!-- c -->"
                                         << "<style>*{color:red}</style><!-- c -->" << QStringList{};
        // The tab comes back as four spaces; the other spaces and the line break stay as typed.
        QTest::newRow("spaces kept") << "  two  spaces\n\tand a tab"
                                     << "  two  spaces\n    and a tab" << QStringList{};
        QTest::newRow("unsafe schemes are words")
            << "[a](javascript:x) [b](file:///x) [c](data:text/html,x) [d](qrc:/x)"
            << "a b c d" << QStringList{};
        QTest::newRow("safe links") << "[a](https://x.org) <mailto:m@x.org> #general"
                                    << "a mailto:m@x.org #general"
                                    << QStringList{"https://x.org", "mailto:m@x.org", "pallix://channel/r1"};
        // The NUL is added as a QChar because a plain literal converted to QString would end
        // there. Both control characters come back as U+FFFD.
        QTest::newRow("control characters")
            << (QString("a\u0001b") + QChar(0) + "c") << QString("a\uFFFDb\uFFFDc") << QStringList{};
    }
    void seenAsTyped() {
        QFETCH(QString, message);
        QFETCH(QString, visible);
        QFETCH(QStringList, anchors);
        const Seen seen = readBack(renderRunsHtml(attributedMessageText(message, &general)));
        QCOMPARE(seen.text, visible);
        QCOMPARE(seen.anchors, anchors);
    }

    // Whatever mix of markers a message holds, the only anchors are addresses that may open.
    void arbitraryInputGivesOnlySafeAnchors() {
        const QString alphabet = QStringLiteral("*_~`[]()<>#+\\&;:/|!-ajs \n\t\"'");
        const QStringList pieces{"javascript:",        "file:", "https://x.org", "mailto:a@b",
                                 "pallix://channel/x", "&#60;", "general",       "```",
                                 "| a |\n|---|"};
        // A fixed seed gives the same messages on every run, so a failure can be repeated.
        quint32 seed = 12345;
        const auto random = [&seed](quint32 bound) {
            seed = seed * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after few steps, so they are dropped before
            // the remainder is taken.
            return (seed >> 8) % bound;
        };
        for (int round = 0; round < 3000; ++round) {
            QString message;
            const int length = int(random(60));
            for (int i = 0; i < length; ++i) {
                // About one step in eight adds a whole piece, since single characters would hardly
                // ever spell a scheme or a full address.
                if (random(8) == 0) {
                    message += pieces[int(random(quint32(pieces.size())))];
                } else {
                    message += alphabet[int(random(quint32(alphabet.size())))];
                }
            }
            const Seen seen = readBack(renderMessageHtml(message, &general));
            for (const QString& anchor : seen.anchors) {
                // An anchor without a scheme gives an empty string here and fails the check too.
                const QString scheme = QUrl(anchor).scheme();
                QVERIFY2(scheme == "https" || scheme == "http" || scheme == "mailto" || scheme == "pallix",
                         qPrintable(message + " -> " + anchor));
            }
        }
    }

    void codeBlockSourceSurvives() {
        // The source holds a closing pre tag, which would end the block early if it reached the
        // HTML unescaped.
        const QString source = "if (a < b && c > d) {\n    return \"</pre><b>\";\n}";
        const QString html = renderMessageHtml("```cpp\n" + source + "\n```", {});
        const Seen seen = readBack(html);
        QCOMPARE(seen.text, source);
    }
};

// Unlike the guiless main, this one creates a GUI application, which QTextDocument needs for its
// fonts.
QTEST_MAIN(TestRichText)
#include "tst_richtext.moc"
