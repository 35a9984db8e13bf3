/*
 * Presents a composer's attachment chips and its embedded code blocks and tables as two flat lists
 * for item views. Each model owns its list, and setItems is the one way in: it hands a complete
 * new list to replaceRows, which matches rows by key, and then reports a changed count. Views read
 * back through data(), one role at a time, under the names from roleNames(). The models never edit
 * an item in place, so a change to one chip or block also arrives as a whole list.
 */
#include "composer/ComposerModels.h"

#include <QLocale>

namespace pallix {

// ---- Attachment chips ----

int ComposerAttachmentListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is itself a row, and rows have no children here.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ComposerAttachmentListModel::data(const QModelIndex& index, int role) const {
    // Also rejects a row past the end or an index of another model, so the list access below stays
    // in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const PendingComposerAttachment& chip = m_items[index.row()];
    switch (role) {
    case IdRole:
        return chip.id.toString(QUuid::WithoutBraces);
    case Qt::DisplayRole:
    case FilenameRole:
        return chip.filename;
    case ByteSizeRole:
        return chip.byteSize;
    case ByteSizeTextRole:
        // SI units count in thousands: 1500000 bytes read as "1.5 MB" in an English locale, and
        // the decimal sign follows the default locale.
        return QLocale().formattedDataSize(chip.byteSize, 1, QLocale::DataSizeSIFormat);
    case IsUploadingRole:
        return chip.isUploading;
    case IsUploadedRole:
        return chip.isUploaded();
    case ErrorRole:
        // No error and an empty error text both give "" here; HasErrorRole tells them apart.
        return chip.error.value_or(QString());
    case HasErrorRole:
        return chip.error.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> ComposerAttachmentListModel::roleNames() const {
    return {{IdRole, "chipID"},
            {FilenameRole, "filename"},
            {ByteSizeRole, "byteSize"},
            {ByteSizeTextRole, "byteSizeText"},
            {IsUploadingRole, "isUploading"},
            {IsUploadedRole, "isUploaded"},
            {ErrorRole, "error"},
            {HasErrorRole, "hasError"}};
}

void ComposerAttachmentListModel::setItems(QList<PendingComposerAttachment> items) {
    // Taken first because replaceRows changes m_items. Swapping one of three chips for another
    // leaves three, so countChanged is not emitted.
    const int before = int(m_items.size());
    // Kept chips keep their delegates; a chip has no comparison of its own, so each reads its row again.
    replaceRows(
        m_items, std::move(items), [](const PendingComposerAttachment& chip) { return chip.id; },
        [](const PendingComposerAttachment&, const PendingComposerAttachment&) { return false; });
    if (before != int(m_items.size())) {
        emit countChanged();
    }
}

// ---- Embedded blocks ----

int ComposerBlockListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ComposerBlockListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ComposerEmbeddedBlock& block = m_items[index.row()];
    switch (role) {
    case BlockIdRole:
        return block.id().toString(QUuid::WithoutBraces);
    case KindRole:
        return block.isCode() ? QStringLiteral("code") : QStringLiteral("table");
    case LanguageRole:
        return block.isCode() ? block.code().language : QString();
    case SourceRole:
        return block.isCode() ? block.code().source : QString();
    // Each row is wrapped as one value, so the result stays nested: three rows of two cells give
    // three entries, not six. A code block gives an empty list.
    case CellsRole: {
        QVariantList rows;
        if (block.isTable()) {
            for (const QStringList& row : block.table().cells) {
                rows.append(QVariant(row));
            }
        }
        return rows;
    }
    case RowCountRole:
        return block.isTable() ? int(block.table().cells.size()) : 0;
    case ColumnCountRole:
        // The first row alone sets the width; the emptiness test comes first because first() needs
        // an element.
        return block.isTable() && !block.table().cells.isEmpty() ? int(block.table().cells.first().size())
                                                                 : 0;
    default:
        return {};
    }
}

// In a delegate, "rowCount" is the rows of that block's table, not the number of blocks in the
// model.
QHash<int, QByteArray> ComposerBlockListModel::roleNames() const {
    return {{BlockIdRole, "blockID"},        {KindRole, "kind"},   {LanguageRole, "language"},
            {SourceRole, "source"},          {CellsRole, "cells"}, {RowCountRole, "rowCount"},
            {ColumnCountRole, "columnCount"}};
}

void ComposerBlockListModel::setItems(QList<ComposerEmbeddedBlock> items) {
    const int before = int(m_items.size());
    // A block that turns from code to table (or back) needs the other editor.
    replaceRows(m_items, std::move(items),
                [](const ComposerEmbeddedBlock& block) { return std::pair(block.id(), block.isCode()); });
    if (before != int(m_items.size())) {
        emit countChanged();
    }
}

} // namespace pallix
