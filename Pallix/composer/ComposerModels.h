#pragma once

#include "composer/ComposerTypes.h"
#include "support/KeyedListModel.h"

namespace pallix {

// The attachment chips as a list for the chip row.
class ComposerAttachmentListModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the chip's id (text)
        FilenameRole,              // the name shown and sent
        ByteSizeRole,              // size in bytes (0 while a photo is read)
        ByteSizeTextRole,          // the size as a short text
        IsUploadingRole,           // the upload task still runs
        IsUploadedRole,            // the attachment record arrived
        ErrorRole,                 // failure sentence, "" when none
        HasErrorRole,              // the upload failed
    };
    using KeyedListModel::KeyedListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_items.size()); }

    const QList<PendingComposerAttachment>& items() const { return m_items; }
    void setItems(QList<PendingComposerAttachment> items);

signals:
    void countChanged();

private:
    QList<PendingComposerAttachment> m_items;
};

// The embedded code blocks and tables as a list for the block editors.
class ComposerBlockListModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        BlockIdRole = Qt::UserRole + 1, // the block's id (text)
        KindRole,                       // "code" or "table"
        LanguageRole,                   // code: the language after the fence
        SourceRole,                     // code: the source
        CellsRole,                      // table: list of rows, each a list of cell texts
        RowCountRole,                   // table: rows including the header
        ColumnCountRole,                // table: cells of the header row
    };
    using KeyedListModel::KeyedListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_items.size()); }

    const QList<ComposerEmbeddedBlock>& items() const { return m_items; }
    // Keeps rows whose block id stays in place, so an editor keeps its state while its text changes.
    void setItems(QList<ComposerEmbeddedBlock> items);

signals:
    void countChanged();

private:
    QList<ComposerEmbeddedBlock> m_items;
};

} // namespace pallix
