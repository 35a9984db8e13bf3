#pragma once

#include "composer/ComposerTypes.h"

#include <QAbstractListModel>
#include <QSet>

namespace pallix {

// A list model over rows with ids, refreshed by handing it the whole new list.
class ComposerListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Brings `current` to `next` with row removals and insertions when the kept rows stay in order,
    // so views keep the delegates (and the editing state) of the rows that stay. False: reset needed.
    template <class T, class IdOf> bool syncRows(QList<T>& current, const QList<T>& next, IdOf idOf) {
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
                beginRemoveRows({}, int(i), int(i));
                current.removeAt(i);
                endRemoveRows();
            }
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (i >= current.size() || idOf(current[i]) != nextIds[i]) {
                beginInsertRows({}, int(i), int(i));
                current.insert(i, next[i]);
                endInsertRows();
            }
        }
        return true;
    }
};

// The attachment chips as a list for the chip row.
class ComposerAttachmentListModel : public ComposerListModel {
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
    using ComposerListModel::ComposerListModel;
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
class ComposerBlockListModel : public ComposerListModel {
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
    using ComposerListModel::ComposerListModel;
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
