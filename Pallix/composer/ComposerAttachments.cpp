/*
 * Turns picked, imported and dropped files into attachment chips and runs one upload coroutine per
 * chip. addFile and addPhotoData list the chip first, then start a detached task that knows it
 * only by its UUID, so the list may change while uploads run. Changes to the list go through
 * setChips, which replaces the model's items and emits attachmentsChanged. The tasks are static
 * and hold QPointers, so they can outlive the composer and test for it before touching it. A
 * failed upload ends as error text on its chip, not as an exception to the caller.
 */
#include "composer/ComposerAttachments.h"

#include "composer/ComposerController.h"

#include "client/ApiError.h"
#include "client/ErrorText.h"
#include "common/PhotoUpload.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace pallix {

namespace {

constexpr int kPhotosPerPick = 10;

// Reads on a pool thread and resumes with the bytes. A file that cannot be opened throws into the
// awaiting photoUploadTask, which puts the error on the chip. An empty file is not an error here:
// it comes back as an empty array, and photoUploadTask rejects it. The path is taken by value so
// that the coroutine frame owns it.
QCoro::Task<QByteArray> readPhotoFile(QString path) {
    // Exceptions do not cross QtConcurrent unwrapped: the worker reports a failure as nothing.
    QFuture<std::optional<QByteArray>> read = QtConcurrent::run([path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    });
    const std::optional<QByteArray> data = co_await awaitFuture(read);
    if (!data) {
        throw PallixAPIError(0, QStringLiteral("invalid_request"),
                             QStringLiteral("The selected photo could not be read."));
    }
    co_return *data;
}

// Takes the first eight hex digits of a random UUID, giving for example "Photo-3F2A91BC". There is
// no extension yet, because the type is known only after the bytes are checked; photoUploadTask
// appends it.
QString photoName() {
    return QStringLiteral("Photo-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

} // namespace

// The composer is this object's parent and this object is the model's, so Qt's parent ownership
// frees both and m_composer needs no null test.
ComposerAttachments::ComposerAttachments(ComposerController& composer)
    : QObject(&composer)
    , m_composer(composer)
    , m_chips(new ComposerAttachmentListModel(this)) {}

bool ComposerAttachments::hasUploadedAttachment() const {
    return std::any_of(pendingAttachments().begin(), pendingAttachments().end(),
                       [](const PendingComposerAttachment& chip) { return chip.isUploaded(); });
}

// Tests for a missing upload result, not for the isUploading flag. ComposerController::canSend
// stays false while this is true, even if there is text to send.
bool ComposerAttachments::hasUploadInProgress() const {
    return std::any_of(pendingAttachments().begin(), pendingAttachments().end(),
                       [](const PendingComposerAttachment& chip) { return !chip.isUploaded(); });
}

void ComposerAttachments::setShowFileImporter(bool value) {
    // Writing the same value again emits nothing. pickersChanged is shared by both pickers and the
    // drop highlight, so one emit makes bindings to all three read their values again.
    if (m_showFileImporter != value) {
        m_showFileImporter = value;
        emit pickersChanged();
    }
}

void ComposerAttachments::setShowPhotoPicker(bool value) {
    if (m_showPhotoPicker != value) {
        m_showPhotoPicker = value;
        emit pickersChanged();
    }
}

void ComposerAttachments::openPhotoPicker() {
    m_composer.requestFocus(false);
    setShowPhotoPicker(true);
}

void ComposerAttachments::openFileImporter() {
    setShowFileImporter(true);
}

void ComposerAttachments::addPickedPhotos(const QList<QUrl>& urls) {
    // The system picker has no limit of its own here, so one pick takes at most ten.
    for (qsizetype i = 0; i < urls.size() && i < kPhotosPerPick; ++i) {
        // With 12 URLs, indexes 0 to 9 become chips and the last two are ignored.
        addPhoto(urls[i]);
    }
}

void ComposerAttachments::handleFileImport(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        addFile(url);
    }
}

void ComposerAttachments::handleFileImportError(const QString& message) {
    m_composer.setSendError(message);
}

bool ComposerAttachments::handleDrop(const QList<QUrl>& urls) {
    bool any = false;
    for (const QUrl& url : urls) {
        // A mixed drop is accepted for its local part: one web link and two files give two chips
        // and true.
        if (url.isLocalFile()) {
            addFile(url);
            any = true;
        }
    }
    return any;
}

void ComposerAttachments::setDropTargeted(bool targeted) {
    if (m_isDropTargeted != targeted) {
        m_isDropTargeted = targeted;
        emit pickersChanged();
    }
}

QString ComposerAttachments::addFile(const QUrl& url) {
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    PendingComposerAttachment chip;
    chip.id = QUuid::createUuid();
    chip.filename = info.fileName();
    // A path that does not exist still gets a chip, with size 0; the upload task then reports what
    // happens to it.
    chip.byteSize = info.exists() ? info.size() : 0;
    // The chip must be listed before the task starts. A QCoro task runs at once up to its first
    // suspension, so a missing store, for instance, fails the chip before detach is even reached,
    // and that update finds it by id. For the same reason uploadFinished can be emitted before
    // this method has returned the id.
    setChips(pendingAttachments() + QList<PendingComposerAttachment>{chip});
    // room() is evaluated now and passed as a copy, so changing the composer's room later does not
    // redirect an upload that is already running.
    detach(fileUploadTask(QPointer<ComposerAttachments>(this), m_composer.store(), path, m_composer.room(),
                          chip.id),
           "composer file upload");
    return chip.id.toString(QUuid::WithoutBraces);
}

QString ComposerAttachments::addPhoto(const QUrl& url) {
    const QString path = url.toLocalFile();
    // The lambda is called inside photoUploadTask's try block, so a read failure lands on the
    // chip. It is a plain function that hands the path to a coroutine by value, so no coroutine
    // depends on the lambda's captures.
    return addPhotoData([path]() { return readPhotoFile(path); });
}

QString ComposerAttachments::addPhotoData(std::function<QCoro::Task<QByteArray>()> load) {
    const QString name = photoName();
    PendingComposerAttachment chip;
    chip.id = QUuid::createUuid();
    chip.filename = name;
    // Listed before the photo is read, so the chip shows at once with a provisional name and
    // without a size. photoUploadTask fills in both after checking the bytes.
    setChips(pendingAttachments() + QList<PendingComposerAttachment>{chip});
    detach(photoUploadTask(QPointer<ComposerAttachments>(this), m_composer.store(), std::move(load),
                           m_composer.room(), chip.id, name),
           "composer photo upload");
    return chip.id.toString(QUuid::WithoutBraces);
}

void ComposerAttachments::removeAttachment(const QString& id) {
    // Text that is not a UUID parses to the null UUID, which matches no chip made here. The list
    // is then set unchanged, and attachmentsChanged is still emitted.
    const QUuid uuid(id);
    QList<PendingComposerAttachment> chips = pendingAttachments();
    chips.removeIf([&](const PendingComposerAttachment& chip) { return chip.id == uuid; });
    setChips(chips);
}

void ComposerAttachments::setChips(QList<PendingComposerAttachment> chips) {
    m_chips->setItems(std::move(chips));
    emit attachmentsChanged();
}

bool ComposerAttachments::hasChip(const QUuid& id) const {
    return std::any_of(pendingAttachments().begin(), pendingAttachments().end(),
                       [&](const PendingComposerAttachment& chip) { return chip.id == id; });
}

// Applies the change to a copy of the list and publishes the whole copy, so the model and its
// listeners never see a half-changed chip. An id that is no longer listed is a normal case, since
// the user can remove a chip during its upload: nothing changes and no signal is sent.
void ComposerAttachments::updateChip(const QUuid& id,
                                     const std::function<void(PendingComposerAttachment&)>& change) {
    QList<PendingComposerAttachment> chips = pendingAttachments();
    bool found = false;
    for (PendingComposerAttachment& chip : chips) {
        if (chip.id == id) {
            change(chip);
            found = true;
        }
    }
    if (found) {
        setChips(chips);
    }
}

namespace {

// Ends a chip in the failed state: not uploading, no attachment, and an error text. Does nothing
// once the composer is gone. The text is worked out before the update, so the lambda carries only
// a string.
void failChip(QPointer<ComposerAttachments> self, const QUuid& id, const std::exception_ptr& error,
              const QString& fallback) {
    if (!self) {
        return;
    }
    const QString text = errorMessage(error, fallback);
    self->updateChipForTask(id, [text](PendingComposerAttachment& chip) {
        chip.isUploading = false;
        chip.attachment.reset();
        chip.error = text;
    });
}

} // namespace

// Gives failChip, a free function without access to private members, a way to updateChip.
void ComposerAttachments::updateChipForTask(const QUuid& id,
                                            const std::function<void(PendingComposerAttachment&)>& change) {
    updateChip(id, change);
}

// Uploads one file and writes the result to its chip. The arguments are taken by value because the
// coroutine frame must own them across the suspension, when the caller has long returned.
QCoro::Task<void> ComposerAttachments::fileUploadTask(QPointer<ComposerAttachments> self,
                                                      QPointer<PallixStore> store, QString path, Room room,
                                                      QUuid chipID) {
    const QString fallback = QStringLiteral("Upload failed");
    std::exception_ptr failure;
    std::optional<Attachment> attachment;
    try {
        // Thrown inside the try block so that a missing store takes the same path as a failed
        // upload and the chip gets an error text.
        if (!store) {
            throw std::runtime_error("no store");
        }
        attachment = co_await store->uploadFile(path, room);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failChip(self, chipID, failure, fallback);
    } else if (self) {
        self->updateChip(chipID, [&](PendingComposerAttachment& chip) {
            chip.attachment = attachment;
            chip.isUploading = false;
            chip.error.reset();
        });
    }
    // Tested again because updating the chip emits attachmentsChanged, and a receiver may have
    // destroyed the composer. The signal follows both success and failure.
    if (self) {
        emit self->uploadFinished(chipID.toString(QUuid::WithoutBraces));
    }
}

// Loads the bytes, checks them on a worker, renames the chip, uploads, then stores the attachment.
// A failure in any of these steps reaches the one catch block and becomes the chip's error.
QCoro::Task<void> ComposerAttachments::photoUploadTask(QPointer<ComposerAttachments> self,
                                                       QPointer<PallixStore> store,
                                                       std::function<QCoro::Task<QByteArray>()> load,
                                                       Room room, QUuid chipID, QString name) {
    const QString fallback = QStringLiteral("Photo upload failed");
    const QString chipText = chipID.toString(QUuid::WithoutBraces);
    std::exception_ptr failure;
    try {
        const QByteArray data = co_await load();
        if (data.isEmpty()) {
            throw PallixAPIError(0, QStringLiteral("invalid_request"),
                                 QStringLiteral("The selected photo could not be read."));
        }
        // Decoding the header can take a while for large images: off the GUI thread.
        QFuture<std::optional<PhotoUpload>> check = QtConcurrent::run([data]() -> std::optional<PhotoUpload> {
            try {
                return PhotoUpload(data);
            } catch (const PallixAPIError&) {
                // A rejected photo becomes an empty result here and is thrown again after the
                // await, with a fixed message in place of the original one.
                return std::nullopt;
            }
        });
        const std::optional<PhotoUpload> checked = co_await awaitFuture(check);
        if (!checked) {
            throw PallixAPIError(0, QStringLiteral("invalid_photo"),
                                 QStringLiteral("The selected photo could not be read."));
        }
        const PhotoUpload& photo = *checked;
        if (!self || !self->hasChip(chipID)) {
            if (self) {
                // The co_return below skips the end of the function, so the finish signal has to
                // be sent here.
                emit self->uploadFinished(chipText);
            }
            co_return; // removed meanwhile: nothing is uploaded
        }
        // For example "Photo-3F2A91BC" with the extension "jpg" becomes "Photo-3F2A91BC.jpg". The
        // chip and the upload use the same name.
        const QString filename = name + u'.' + photo.fileExtension;
        self->updateChip(chipID, [&](PendingComposerAttachment& chip) {
            chip.filename = filename;
            // The size comes from the checked photo's data, which is what gets uploaded.
            chip.byteSize = photo.data.size();
        });
        if (!store) {
            throw std::runtime_error("no store");
        }
        const Attachment attachment = co_await store->uploadPhoto(photo.data, filename, photo.mimeType, room);
        if (self) {
            self->updateChip(chipID, [&](PendingComposerAttachment& chip) {
                chip.attachment = attachment;
                chip.isUploading = false;
                chip.error.reset();
            });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failChip(self, chipID, failure, fallback);
    }
    if (self) {
        emit self->uploadFinished(chipText);
    }
}

} // namespace pallix
