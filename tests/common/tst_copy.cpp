// Copying from messages: code block source, the "Copied" flag on the manual clock, and a message
// link that could not be made leaving the clipboard alone.
#include "common/CopyActions.h"
#include "common/MarkdownBlocks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;

class TestCopy : public QObject {
    Q_OBJECT
private slots:
    // Block 0 is the paragraph "Look:" and block 1 the code. Its source leaves out the fence
    // lines, the language and the line break before the closing fence.
    void codeBlockCopiesItsSourceOnly() {
        const auto blocks = parseMarkdownBlocks("Look:\n```JSON\n{\n  \"a\": 1\n}\n```");
        ManualClock clock;
        CodeCopyState state(clock);
        QCOMPARE(state.title(), QString("Copy"));
        state.copy(blocks[1].source());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("{\n  \"a\": 1\n}"));
        QCOMPARE(state.title(), QString("Copied"));
    }

    // The second press at 1500 ms does not restart the period: the flag still holds at 1999 and
    // drops at 2000. Two signals, one on and one off, show that the repeated press emitted
    // nothing. A press after the end starts a full new period.
    void copiedLastsTwoSecondsFromTheFirstPress() {
        ManualClock clock;
        CodeCopyState state(clock);
        QSignalSpy changes(&state, &CodeCopyState::copiedChanged);
        state.copy("x");
        clock.advance(1500);
        state.copy("x");
        clock.advance(499);
        QVERIFY(state.copied());
        clock.advance(1);
        QVERIFY(!state.copied());
        QCOMPARE(changes.size(), 2);
        state.copy("x");
        clock.advance(2000);
        QVERIFY(!state.copied());
        QCOMPARE(changes.size(), 4);
    }

    void emptyLinkKeepsTheClipboard() {
        copyPlainText("precious");
        QVERIFY(!copyMessageLink(QString()));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("precious"));
        QVERIFY(copyMessageLink("pallix://open?server=x&room=r&message=m"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("pallix://open?server=x&room=r&message=m"));
    }

    // The clock outlives the state, so the state has to cancel its timer when destroyed. Otherwise
    // the final advance would fire a timer for an object that is gone.
    void destroyedStateStopsItsTimers() {
        ManualClock clock;
        {
            CodeCopyState state(clock);
            state.copy("x");
            QCOMPARE(clock.pendingTimers(), 1);
        }
        QCOMPARE(clock.pendingTimers(), 0);
        clock.advance(5000);
    }
};

// The clipboard belongs to QGuiApplication, so the guiless main would not do here.
QTEST_MAIN(TestCopy)
#include "tst_copy.moc"
