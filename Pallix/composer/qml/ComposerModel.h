#pragma once

#include "composer/ComposerController.h"

#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// The composer's state for QML: ComposerController plus the editor's QQuickTextDocument.
// Set store, accounts, roomID and parentID, bind textDocument to the TextEdit's textDocument,
// report the selection with setSelection(), then call loadDraft() once.
class ComposerModel : public pallix::ComposerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* textDocument READ textDocument WRITE setTextDocument NOTIFY
                   textDocumentChanged FINAL)

public:
    explicit ComposerModel(QObject* parent = nullptr);

    QQuickTextDocument* textDocument() const { return m_textDocument; }
    void setTextDocument(QQuickTextDocument* document);

signals:
    void textDocumentChanged();

private:
    QPointer<QQuickTextDocument> m_textDocument;
};

} // namespace pallix
