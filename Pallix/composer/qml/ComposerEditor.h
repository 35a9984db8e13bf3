#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pallix {

// The rich-text side of the composer's editor: formats at the selection or, at a bare caret, as the
// pending format of the next typed characters; links, emoji and plain-text insertion. The TextEdit
// binds its document, caret and selection here.
class ComposerEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY selectionChanged)
    Q_PROPERTY(int selectionStart READ selectionStart WRITE setSelectionStart NOTIFY selectionChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd WRITE setSelectionEnd NOTIFY selectionChanged)
    Q_PROPERTY(bool boldActive READ boldActive NOTIFY formatsChanged)
    Q_PROPERTY(bool italicActive READ italicActive NOTIFY formatsChanged)
    Q_PROPERTY(bool underlineActive READ underlineActive NOTIFY formatsChanged)
    // 1 + the line breaks typed into the text.
    Q_PROPERTY(int textLineCount READ textLineCount NOTIFY textChanged)
    // No characters at all (spaces count as characters).
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY textChanged)
    Q_PROPERTY(QString plainText READ plainText NOTIFY textChanged)

public:
    explicit ComposerEditor(QObject* parent = nullptr);

    QQuickTextDocument* textDocument() const { return m_quickDocument; }
    void setTextDocument(QQuickTextDocument* document);
    // The document itself; tests and the model may hand one in directly.
    QTextDocument* document() const { return m_document; }
    void setDocument(QTextDocument* document);

    int cursorPosition() const { return m_cursor; }
    void setCursorPosition(int position);
    int selectionStart() const { return m_selectionStart; }
    void setSelectionStart(int position);
    int selectionEnd() const { return m_selectionEnd; }
    void setSelectionEnd(int position);
    // Sets caret and selection at once (anchor at start, caret at end).
    Q_INVOKABLE void select(int start, int end);
    bool hasSelection() const { return m_selectionEnd > m_selectionStart; }

    bool boldActive() const;
    bool italicActive() const;
    bool underlineActive() const;
    int textLineCount() const;
    bool isEmpty() const;
    QString plainText() const;

    Q_INVOKABLE void toggleBold();
    Q_INVOKABLE void toggleItalic();
    Q_INVOKABLE void toggleUnderline();

    // Replaces the selection with the characters, taking the formats that typing would (emoji).
    Q_INVOKABLE void insertText(const QString& text);
    // The clipboard's text without any formatting.
    Q_INVOKABLE void pastePlainText();
    // Replaces [start, end) with text that carries no formatting at all (channel references).
    Q_INVOKABLE void replaceRangePlain(int start, int end, const QString& text);

    // The web or mail address typed into the link prompt, or the sentence that refuses it.
    struct LinkCheck {
        std::optional<QUrl> url;
        QString error;
    };
    static LinkCheck checkLinkAddress(const QString& typed);
    // Applies the address to the selection saved when the prompt opened: at a caret the address
    // itself is inserted as the link's text, over a range the selected text becomes the label.
    // Returns the refusal sentence, or "" when the link was applied.
    Q_INVOKABLE QString applyLink(const QString& typed, int savedStart, int savedEnd);

    // What the toolbar reads for the format at the caret, also for tests.
    enum class Format { bold, italic, underline };
    bool isActive(Format format) const;
    void toggle(Format format);

signals:
    void textDocumentChanged();
    void selectionChanged();
    void formatsChanged();
    void textChanged();
    // The view moves its caret and selection here after an edit made by this object.
    void selectionRequested(int start, int end);

private:
    void onContentsChange(int position, int removed, int added);
    void dropPendingUnlessAt(int position);
    QTextCharFormat typingFormat() const;
    void requestSelection(int start, int end);

    QPointer<QQuickTextDocument> m_quickDocument;
    QPointer<QTextDocument> m_document;
    int m_cursor = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    // The format the next typed characters get at m_pendingPosition (merged over what they inherit).
    std::optional<QTextCharFormat> m_pending;
    int m_pendingPosition = -1;
    bool m_applying = false;
};

} // namespace pallix
