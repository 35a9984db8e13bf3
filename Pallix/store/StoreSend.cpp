// Sending messages and slash commands, and uploading files and photos for them.
#include "store/Store.h"

#include "client/ApiError.h"
#include "client/MessageRequests.h"
#include "client/PallixClient.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <system_error>

namespace pallix {

// Sends text as a message or a slash command and uploads attachments in three steps. Text is a
// command only if the account supports commands and a slash is followed by lowercase letters up to
// a space or the end: "/topic new" qualifies, "/usr/bin" and "//topic" do not. Message replies are
// merged straight into the store, while other command results are picked up by a sync. Uploads
// check their input first and then share one routine; the finished attachment's id can be passed
// to a later send.
bool PallixStore::hasCommandForm(const QString& trimmedText) {
    static const QRegularExpression command(QStringLiteral("^/[a-z]+(?:\\s|$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return command.match(trimmedText).hasMatch();
}

QCoro::Task<std::optional<QString>> PallixStore::sendMessage(QString text, Room room,
                                                             std::optional<QString> parentID,
                                                             QStringList attachmentIDs,
                                                             QString clientMessageID) {
    QPointer<PallixStore> self(this);
    const QString trimmed = text.trimmed();
    // Attachments alone are enough to send. With neither text nor attachments nothing is sent, and
    // the result looks the same as after an ordinary message.
    if (trimmed.isEmpty() && attachmentIDs.isEmpty()) {
        co_return std::nullopt;
    }
    const quint64 generation = m_generation.current();
    requests::OutgoingMessage outgoing{trimmed, clientMessageID, parentID, attachmentIDs};

    if (m_accounts.supportsCommands() && hasCommandForm(trimmed)) {
        PallixClient* client = m_accounts.client();
        const CommandResponse reply = co_await requests::runCommand(*client, room.id, outgoing);
        if (!self || !self->m_generation.isCurrent(generation)) {
            throw CancellationError();
        }
        // A command that produced a message needs no sync here, and its notice is not returned.
        if (reply.message) {
            self->mergeMessage(*reply.message);
            co_return std::nullopt;
        }
        // What the command changed arrives with the next sync.
        co_await self->syncNow();
        // The one path that can return text: the notice of a command that produced no message.
        co_return reply.notice;
    }

    // A doubled slash is the way to send text that starts with one: "//topic" goes out as
    // "/topic". Accounts without commands send both slashes.
    if (m_accounts.supportsCommands() && trimmed.startsWith(QLatin1String("//"))) {
        outgoing.text = trimmed.mid(1);
    }
    PallixClient* client = m_accounts.client();
    const Message message = co_await requests::sendMessage(*client, room.id, outgoing);
    if (!self || !self->m_generation.isCurrent(generation)) {
        throw CancellationError();
    }
    self->mergeMessage(message);
    co_return std::nullopt;
}

namespace {

// Start, transfer and finalize; the client is read again at each step.
template <class Transfer>
QCoro::Task<Attachment> runUpload(QPointer<PallixStore> self, QString roomID,
                                  requests::UploadAnnouncement announce, quint64 generation,
                                  Transfer transfer) {
    // The session supplies both the transfer target and the attachment id that the final step
    // confirms.
    const AttachmentUploadSession session =
        co_await requests::startUpload(*self->accounts().client(), roomID, announce);
    // The store or account may have changed while waiting, and the session belongs to the account
    // that started it.
    if (!self || self->accountGeneration() != qint64(generation)) {
        throw CancellationError();
    }
    co_await transfer(self->accounts().client(), UploadTarget::from(session.upload));
    if (!self) {
        throw CancellationError();
    }
    const Attachment attachment =
        co_await requests::finalizeUpload(*self->accounts().client(), session.attachment.id);
    if (!self || self->accountGeneration() != qint64(generation)) {
        throw CancellationError();
    }
    co_return attachment;
}

} // namespace

QCoro::Task<Attachment> PallixStore::uploadFile(QString filePath, Room room) {
    const quint64 generation = m_generation.current();
    const QFileInfo info(filePath);
    // Directories are refused as well. These checks run before the upload is announced, so bad
    // input leaves nothing behind on the Space.
    if (!info.exists() || !info.isFile()) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "the file could not be read");
    }
    if (info.size() < 1) {
        throw PallixAPIError::invalidInput(emptyFileText);
    }
    // The type comes from the name alone; the content is never read here.
    QString mimeType = QStringLiteral("application/octet-stream");
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // An unknown extension yields the default type, and the generic type set above stays. A name
    // such as "notes.txt" gives text/plain.
    if (type.isValid() && !type.isDefault()) {
        mimeType = type.name();
    }
    requests::UploadAnnouncement announce{info.fileName(), mimeType, info.size()};
    // The path is captured by value because the transfer runs across suspensions and must not
    // depend on a reference.
    auto transfer = [filePath](PallixClient* client, UploadTarget target) {
        return client->uploadFile(filePath, std::move(target));
    };
    co_return co_await runUpload(QPointer<PallixStore>(this), room.id, std::move(announce), generation,
                                 transfer);
}

QCoro::Task<Attachment> PallixStore::uploadPhoto(QByteArray data, QString filename, QString mimeType,
                                                 Room room) {
    const quint64 generation = m_generation.current();
    if (data.isEmpty()) {
        throw PallixAPIError::invalidInput(emptyPhotoText);
    }
    // The name and type are passed on as the caller gave them; only the size is derived from the
    // data.
    requests::UploadAnnouncement announce{filename, mimeType, data.size()};
    // Copying the QByteArray shares its bytes, so the photo is held for the whole upload without
    // being duplicated.
    auto transfer = [data](PallixClient* client, UploadTarget target) {
        return client->upload(data, std::move(target));
    };
    co_return co_await runUpload(QPointer<PallixStore>(this), room.id, std::move(announce), generation,
                                 transfer);
}

} // namespace pallix
