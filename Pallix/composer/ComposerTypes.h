#pragma once

#include "model/Message.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace pallix {

// One send as it went out: what decides whether a retry keeps its client message identifier.
struct PendingSend {
    QString clientMessageID;
    QString text; // exactly as composed, before the store trims it
    QStringList attachmentIDs;

    friend bool operator==(const PendingSend&, const PendingSend&) = default;
};

// One attachment chip: uploading, uploaded (attachment set) or failed (error set).
struct PendingComposerAttachment {
    QUuid id;
    QString filename;
    qint64 byteSize = 0;
    std::optional<Attachment> attachment;
    bool isUploading = true;
    std::optional<QString> error;

    bool isUploaded() const { return !isUploading && attachment.has_value() && !error.has_value(); }
    bool isFailed() const { return !isUploading && error.has_value(); }
};

struct ComposerCodeBlock {
    QUuid id;
    QString language; // empty for a block inserted in the composer
    QString source;

    friend bool operator==(const ComposerCodeBlock&, const ComposerCodeBlock&) = default;
};

struct ComposerTable {
    QUuid id;
    QList<QStringList> cells; // row 0 is the header

    // The pipe table, "" when there are no rows or the header has no cells.
    QString markdown() const;
    // One body row, cut or padded to the header's column count.
    static QString rowMarkdown(const QStringList& row, qsizetype columnCount);

    friend bool operator==(const ComposerTable&, const ComposerTable&) = default;
};

// A code block or a table of the message; its id is its payload's id.
class ComposerEmbeddedBlock {
public:
    ComposerEmbeddedBlock(ComposerCodeBlock code)
        : m_value(std::move(code)) {}
    ComposerEmbeddedBlock(ComposerTable table)
        : m_value(std::move(table)) {}

    bool isCode() const { return std::holds_alternative<ComposerCodeBlock>(m_value); }
    bool isTable() const { return std::holds_alternative<ComposerTable>(m_value); }
    const ComposerCodeBlock& code() const { return std::get<ComposerCodeBlock>(m_value); }
    const ComposerTable& table() const { return std::get<ComposerTable>(m_value); }
    ComposerCodeBlock& code() { return std::get<ComposerCodeBlock>(m_value); }
    ComposerTable& table() { return std::get<ComposerTable>(m_value); }
    QUuid id() const { return isCode() ? code().id : table().id; }

    friend bool operator==(const ComposerEmbeddedBlock&, const ComposerEmbeddedBlock&) = default;

private:
    std::variant<ComposerCodeBlock, ComposerTable> m_value;
};

// Identifiers made by the client: a random UUID, canonical and lower case.
QString newClientIdentifier();

} // namespace pallix
