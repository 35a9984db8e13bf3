/*
 * Puts text on the clipboard and runs the short "Copied" state of a code block through timers on
 * an injected clock.
 */
#include "common/CopyActions.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pallix {

void copyPlainText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

bool copyMessageLink(const QString& link) {
    if (link.isEmpty()) {
        return false;
    }
    copyPlainText(link);
    return true;
}

CodeCopyState::CodeCopyState(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

CodeCopyState::~CodeCopyState() {
    // Pending callbacks capture this object, so they must be cancelled here; the clock has to
    // outlive it.
    for (const quint64 id : std::as_const(m_timers)) {
        m_clock.unschedule(id);
    }
}

void CodeCopyState::copy(const QString& source) {
    copyPlainText(source);
    setCopied(true);
    // Resets fire in the order of the presses, all with the same delay.
    m_timers.append(m_clock.schedule(2000, [this] {
        // With presses at 0 s and 1 s the state resets at 2 s, and the reset at 3 s changes
        // nothing.
        m_timers.removeFirst();
        setCopied(false);
    }));
}

void CodeCopyState::setCopied(bool copied) {
    if (m_copied != copied) {
        m_copied = copied;
        emit copiedChanged();
    }
}

} // namespace pallix
