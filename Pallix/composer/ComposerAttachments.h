#pragma once

#include "composer/ComposerModels.h"
#include "composer/ComposerTypes.h"
#include "model/Room.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

#include <qcoro/qcorotask.h>

namespace pallix {

class ComposerController;
class PallixStore;

// The attachment part of a composer: its chips, the pickers and drops that add them, and each
// chip's upload. A send takes the uploaded chips and leaves the others.
class ComposerAttachments : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        pallix::ComposerAttachmentListModel* pendingAttachments READ pendingAttachmentsModel CONSTANT FINAL)
    Q_PROPERTY(bool hasUploadedAttachment READ hasUploadedAttachment NOTIFY attachmentsChanged FINAL)
    Q_PROPERTY(bool hasUploadInProgress READ hasUploadInProgress NOTIFY attachmentsChanged FINAL)
    Q_PROPERTY(
        bool showFileImporter READ showFileImporter WRITE setShowFileImporter NOTIFY pickersChanged FINAL)
    Q_PROPERTY(bool showPhotoPicker READ showPhotoPicker WRITE setShowPhotoPicker NOTIFY pickersChanged FINAL)
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted WRITE setDropTargeted NOTIFY pickersChanged FINAL)

public:
    explicit ComposerAttachments(ComposerController& composer);

    const QList<PendingComposerAttachment>& pendingAttachments() const { return m_chips->items(); }
    ComposerAttachmentListModel* pendingAttachmentsModel() const { return m_chips; }
    void setChips(QList<PendingComposerAttachment> chips);
    bool hasUploadedAttachment() const;
    bool hasUploadInProgress() const;

    bool showFileImporter() const { return m_showFileImporter; }
    void setShowFileImporter(bool value);
    bool showPhotoPicker() const { return m_showPhotoPicker; }
    void setShowPhotoPicker(bool value);
    bool isDropTargeted() const { return m_isDropTargeted; }
    void setDropTargeted(bool targeted);

    Q_INVOKABLE void openPhotoPicker();
    Q_INVOKABLE void openFileImporter();
    // Picked photos (image files): at most 10 of one pick are taken, each read and checked, then uploaded.
    Q_INVOKABLE void addPickedPhotos(const QList<QUrl>& urls);
    // The file importer's result: one chip per file.
    Q_INVOKABLE void handleFileImport(const QList<QUrl>& urls);
    // The file importer failed: its message becomes the send error; no chip.
    Q_INVOKABLE void handleFileImportError(const QString& message);
    // Keeps the local files of a drop; false (drop refused) when there is none.
    Q_INVOKABLE bool handleDrop(const QList<QUrl>& urls);
    // Appends a chip for a local file and starts its upload; returns the chip id.
    Q_INVOKABLE QString addFile(const QUrl& url);
    // Appends a photo chip for image bytes (from a picker) and starts its check and upload.
    QString addPhotoData(std::function<QCoro::Task<QByteArray>()> load);
    Q_INVOKABLE QString addPhoto(const QUrl& url);
    // Removes the chip; its upload is not stopped, and its result is dropped.
    Q_INVOKABLE void removeAttachment(const QString& id);
    // Changes the chip with that id, if it is still listed (upload tasks find their chip this way).
    void updateChipForTask(const QUuid& id, const std::function<void(PendingComposerAttachment&)>& change);

signals:
    void attachmentsChanged();
    // The file importer, the photo picker or the drop highlight opened or closed.
    void pickersChanged();
    // A chip's upload task finished (whatever became of the chip).
    void uploadFinished(const QString& id);

private:
    void updateChip(const QUuid& id, const std::function<void(PendingComposerAttachment&)>& change);
    bool hasChip(const QUuid& id) const;

    static QCoro::Task<void> fileUploadTask(QPointer<ComposerAttachments> self, QPointer<PallixStore> store,
                                            QString path, Room room, QUuid chipID);
    static QCoro::Task<void> photoUploadTask(QPointer<ComposerAttachments> self, QPointer<PallixStore> store,
                                             std::function<QCoro::Task<QByteArray>()> load, Room room,
                                             QUuid chipID, QString name);

    ComposerController& m_composer;
    ComposerAttachmentListModel* m_chips;
    bool m_showFileImporter = false;
    bool m_showPhotoPicker = false;
    bool m_isDropTargeted = false;
};

} // namespace pallix
