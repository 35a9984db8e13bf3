#include "composer/ComposerController.h"

#include <QLocale>
#include <QSet>

namespace pallix {

namespace {

// Brings `current` to `next` with row removals and insertions when the kept rows stay in order,
// so views keep the delegates (and the editing state) of the rows that stay. False: reset needed.
template <class T, class IdOf, class Remove, class Insert>
bool syncRows(QList<T>& current, const QList<T>& next, IdOf idOf, Remove remove, Insert insert) {
    QList<QUuid> nextIds;
    for (const T& item : next) {
        nextIds.append(idOf(item));
    }
    QList<QUuid> kept;
    for (const T& item : current) {
        if (nextIds.contains(idOf(item))) {
            kept.append(idOf(item));
        }
    }
    QList<QUuid> keptInNext;
    for (const QUuid& id : nextIds) {
        if (kept.contains(id)) {
            keptInNext.append(id);
        }
    }
    if (kept != keptInNext || QSet<QUuid>(nextIds.begin(), nextIds.end()).size() != nextIds.size()) {
        return false;
    }
    for (qsizetype i = current.size() - 1; i >= 0; --i) {
        if (!nextIds.contains(idOf(current[i]))) {
            remove(int(i), [&] { current.removeAt(i); });
        }
    }
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (i >= current.size() || idOf(current[i]) != nextIds[i]) {
            insert(int(i), [&] { current.insert(i, next[i]); });
        }
    }
    return true;
}

} // namespace

// ---- Attachment chips ----

int ComposerAttachmentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ComposerAttachmentListModel::data(const QModelIndex& index, int role) const {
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
    const int before = int(m_items.size());
    // Same chips in the same order: change the rows in place so delegates keep their state.
    bool sameIds = items.size() == m_items.size();
    for (qsizetype i = 0; sameIds && i < items.size(); ++i) {
        sameIds = items[i].id == m_items[i].id;
    }
    if (sameIds) {
        m_items = std::move(items);
        if (!m_items.isEmpty()) {
            emit dataChanged(index(0), index(int(m_items.size()) - 1));
        }
        return;
    }
    const bool synced = syncRows(
        m_items, items, [](const PendingComposerAttachment& chip) { return chip.id; },
        [this](int row, auto apply) {
            beginRemoveRows({}, row, row);
            apply();
            endRemoveRows();
        },
        [this](int row, auto apply) {
            beginInsertRows({}, row, row);
            apply();
            endInsertRows();
        });
    if (synced) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            m_items[i] = items[i];
        }
        if (!m_items.isEmpty()) {
            emit dataChanged(index(0), index(int(m_items.size()) - 1));
        }
    } else {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
    }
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
    const int before = int(m_items.size());
    bool sameIds = items.size() == m_items.size();
    for (qsizetype i = 0; sameIds && i < items.size(); ++i) {
        sameIds = items[i].id() == m_items[i].id() && items[i].isCode() == m_items[i].isCode();
    }
    if (sameIds) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!(items[i] == m_items[i])) {
                m_items[i] = items[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
        }
        return;
    }
    const bool synced = syncRows(
        m_items, items, [](const ComposerEmbeddedBlock& block) { return block.id(); },
        [this](int row, auto apply) {
            beginRemoveRows({}, row, row);
            apply();
            endRemoveRows();
        },
        [this](int row, auto apply) {
            beginInsertRows({}, row, row);
            apply();
            endInsertRows();
        });
    if (synced) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!(items[i] == m_items[i])) {
                m_items[i] = items[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
        }
    } else {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
    }
    if (before != int(m_items.size())) {
        emit countChanged();
    }
}

} // namespace pallix
