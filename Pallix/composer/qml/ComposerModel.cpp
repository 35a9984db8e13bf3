/*
 * Passes the QQuickTextDocument bound in QML to the controller as its QTextDocument, or null when
 * unbound, and signals only real changes.
 */
#include "ComposerModel.h"

#include <QTextDocument>

namespace pallix {

ComposerModel::ComposerModel(QObject* parent)
    : ComposerController(parent) {}

void ComposerModel::setTextDocument(QQuickTextDocument* document) {
    if (m_textDocument == document) {
        return;
    }
    m_textDocument = document;
    setDocument(document ? document->textDocument() : nullptr);
    emit textDocumentChanged();
}

} // namespace pallix
