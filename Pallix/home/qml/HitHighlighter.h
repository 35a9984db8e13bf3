#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// Marks runs of a plain-text TextEdit with a background, without ever turning the text into
// markup: the runs are formats laid over the document, so whatever the text holds stays text.
class HitHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* textDocument READ textDocument WRITE setTextDocument NOTIFY
                   textDocumentChanged FINAL)
    // [{start, length}] in UTF-16 units of the document's text.
    Q_PROPERTY(QVariantList ranges READ ranges WRITE setRanges NOTIFY rangesChanged FINAL)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY styleChanged FINAL)
    Q_PROPERTY(QColor foreground READ foreground WRITE setForeground NOTIFY styleChanged FINAL)

public:
    explicit HitHighlighter(QObject* parent = nullptr);

    QQuickTextDocument* textDocument() const { return m_textDocument; }
    void setTextDocument(QQuickTextDocument* document);
    QVariantList ranges() const { return m_ranges; }
    void setRanges(const QVariantList& ranges);
    QColor background() const { return m_background; }
    void setBackground(const QColor& color);
    QColor foreground() const { return m_foreground; }
    void setForeground(const QColor& color);

signals:
    void textDocumentChanged();
    void rangesChanged();
    void styleChanged();

protected:
    void highlightBlock(const QString& text) override;

private:
    QPointer<QQuickTextDocument> m_textDocument;
    QVariantList m_ranges;
    QColor m_background;
    QColor m_foreground;
};

} // namespace pallix
