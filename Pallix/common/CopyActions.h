#pragma once

#include "support/Clock.h"

#include <QObject>
#include <QString>

namespace pallix {

// Puts text on the system clipboard as plain text (message text as stored, code block source).
void copyPlainText(const QString& text);
// Copies a message link; an empty link (no account or no usable Space address) leaves the
// clipboard as it was and returns false, so the user's clipboard is never wiped for nothing.
bool copyMessageLink(const QString& link);

// The "Copy"/"Copied" state of a code block: each copy shows "Copied" for two seconds from that
// press; an earlier press's reset is not pushed back.
class CodeCopyState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY copiedChanged FINAL)
public:
    explicit CodeCopyState(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~CodeCopyState() override;

    bool copied() const { return m_copied; }
    QString title() const { return m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy"); }
    static QString accessibleName() { return QStringLiteral("Copy code"); }

    Q_INVOKABLE void copy(const QString& source);

signals:
    void copiedChanged();

private:
    void setCopied(bool copied);

    Clock& m_clock;
    bool m_copied = false;
    QList<quint64> m_timers;
};

} // namespace pallix
