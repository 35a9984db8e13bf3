#include "composer/ComposerController.h"

#include <QLocale>

namespace pallix {

// ---- Attachment chips ----

QVariant ComposerAttachmentListModel::data(const QModelIndex& index, int role) const {
    const PendingComposerAttachment* row = rowAt(index);
    if (!row) {
        return {};
    }
    const PendingComposerAttachment& chip = *row;
    switch (role) {
    case IdRole:
        return chip.id.toString(QUuid::WithoutBraces);
    case Qt::DisplayRole:
    case FilenameRole:
        return chip.filename;
    case ByteSizeRole:
        return chip.byteSize;
    case ByteSizeTextRole:
        return QLocale().formattedDataSize(chip.byteSize, 1, QLocale::DataSizeSIFormat);
    case IsUploadingRole:
        return chip.isUploading;
    case IsUploadedRole:
        return chip.isUploaded();
    case ErrorRole:
        return chip.error.value_or(QString());
    case HasErrorRole:
        return chip.error.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> ComposerAttachmentListModel::roleNames() const {
    return {{IdRole, "chipID"},           {FilenameRole, "filename"},   {ByteSizeRole, "byteSize"},
            {ByteSizeTextRole, "byteSizeText"}, {IsUploadingRole, "isUploading"}, {IsUploadedRole, "isUploaded"},
            {ErrorRole, "error"},          {HasErrorRole, "hasError"}};
}

void ComposerAttachmentListModel::setItems(QList<PendingComposerAttachment> items) {
    // Same chips in the same order: the rows change in place so delegates keep their state.
    const auto chipID = [](const PendingComposerAttachment& chip) { return chip.id; };
    const auto sameChip = [](const PendingComposerAttachment& a, const PendingComposerAttachment& b) {
        return a.id == b.id;
    };
    if (replaceItems<Refresh::AllRows>(std::move(items), chipID, sameChip)) {
        emit countChanged();
    }
}

// ---- Embedded blocks ----

QVariant ComposerBlockListModel::data(const QModelIndex& index, int role) const {
    const ComposerEmbeddedBlock* row = rowAt(index);
    if (!row) {
        return {};
    }
    const ComposerEmbeddedBlock& block = *row;
    switch (role) {
    case BlockIdRole:
        return block.id().toString(QUuid::WithoutBraces);
    case KindRole:
        return block.isCode() ? QStringLiteral("code") : QStringLiteral("table");
    case LanguageRole:
        return block.isCode() ? block.code().language : QString();
    case SourceRole:
        return block.isCode() ? block.code().source : QString();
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
        return block.isTable() && !block.table().cells.isEmpty() ? int(block.table().cells.first().size()) : 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> ComposerBlockListModel::roleNames() const {
    return {{BlockIdRole, "blockID"}, {KindRole, "kind"},         {LanguageRole, "language"},
            {SourceRole, "source"},   {CellsRole, "cells"},       {RowCountRole, "rowCount"},
            {ColumnCountRole, "columnCount"}};
}

void ComposerBlockListModel::setItems(QList<ComposerEmbeddedBlock> items) {
    const auto blockID = [](const ComposerEmbeddedBlock& block) { return block.id(); };
    const auto sameKind = [](const ComposerEmbeddedBlock& a, const ComposerEmbeddedBlock& b) {
        return a.id() == b.id() && a.isCode() == b.isCode();
    };
    if (replaceItems<Refresh::ChangedRows>(std::move(items), blockID, sameKind)) {
        emit countChanged();
    }
}

} // namespace pallix
