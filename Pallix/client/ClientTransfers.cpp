// File bytes: uploads to and downloads from the addresses a Space hands out, and images.
#include "client/PallixClient.h"

#include "client/ClientInternal.h"
#include "client/ServerAddress.h"
#include "support/Network.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUuid>

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>

namespace pallix {

namespace {

// A failure of the local file system; its text names no path.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QNetworkRequest transferRequest(const QUrl& url) {
    QNetworkRequest request(url);
    // No token travels with these requests, and a redirect may never go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

constexpr qint64 downloadBufferBytes = 2 * 1024 * 1024;

// Gives 0 when the reply has no HTTP status, as after a connection failure; 0 then fails the
// callers' 200 to 299 test.
int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

QCoro::Task<void> PallixClient::upload(QByteArray data, UploadTarget target, CancelToken cancel) {
    const QUrl url(target.url, QUrl::StrictMode);
    // An upload address must be absolute; unlike a download link it is not resolved against the
    // base. It is checked before any byte is sent.
    if (!url.isValid() || url.isRelative() || !ServerAddress::isAllowedTransferTarget(url, m_baseURL)) {
        throw PallixAPIError::invalidUploadUrl();
    }
    QNetworkRequest request = transferRequest(url);
    // The headers come from the target as they are; none are added here, and no bearer token is.
    for (auto it = target.headers.cbegin(); it != target.headers.cend(); ++it) {
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    }
    // A target that names no method gets PUT.
    const QByteArray method = target.method.isEmpty() ? QByteArray("PUT") : target.method.toUtf8();
    detail::OwnedReply reply(m_nam->sendCustomRequest(request, method, data));
    co_await awaitReply(reply.get(), cancel, *m_clock, defaultTimeoutMs);
    const int status = statusOf(reply.get());
    if (status < 200 || status > 299) {
        throw PallixAPIError::uploadFailed(status);
    }
}

// Same checks and outcome as upload, but the body is streamed from disk. The address is tested
// before the file is opened, so a refused target leaves nothing to clean up.
QCoro::Task<void> PallixClient::uploadFile(QString filePath, UploadTarget target, CancelToken cancel) {
    const QUrl url(target.url, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || !ServerAddress::isAllowedTransferTarget(url, m_baseURL)) {
        throw PallixAPIError::invalidUploadUrl();
    }
    // On the heap because the reply reads from it and is itself deleted only later, after this
    // coroutine may have ended. Until it has a parent it must be deleted by hand.
    auto* file = new QFile(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        throw FileError("The file could not be opened.");
    }
    QNetworkRequest request = transferRequest(url);
    for (auto it = target.headers.cbegin(); it != target.headers.cend(); ++it) {
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    }
    // Read from the file as the bytes go out, never the whole file at once.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    const QByteArray method = target.method.isEmpty() ? QByteArray("PUT") : target.method.toUtf8();
    detail::OwnedReply reply(m_nam->sendCustomRequest(request, method, file));
    // From here the file goes when the reply goes, so it cannot vanish while the reply still reads
    // it.
    file->setParent(reply.get());
    co_await awaitReply(reply.get(), cancel, *m_clock, defaultTimeoutMs);
    const int status = statusOf(reply.get());
    if (status < 200 || status > 299) {
        throw PallixAPIError::uploadFailed(status);
    }
}

QCoro::Task<QUrl> PallixClient::downloadLink(QString attachmentID, bool preview, CancelToken cancel) {
    QPointer<PallixClient> self(this);
    const quint64 generation = m_generation;
    Query query{{QStringLiteral("disposition"), QStringLiteral("inline")}};
    if (preview) {
        query.insert(QStringLiteral("variant"), QStringLiteral("preview"));
    }
    QString path = apiPath({QStringLiteral("attachments"), attachmentID, QStringLiteral("download")});
    const DownloadLink link = co_await get<DownloadLink>(std::move(path), std::move(query), cancel);
    // The pointer is tested first, since the generation is read through it. A link obtained under
    // an earlier session is not handed on.
    if (!self || self->m_generation != generation) {
        throw CancellationError();
    }
    const QUrl relative(link.url, QUrl::StrictMode);
    if (!relative.isValid()) {
        throw PallixAPIError::invalidFileUrl();
    }
    const QUrl absolute = m_baseURL.resolved(relative);
    const QString scheme = absolute.scheme().toLower();
    // Tested after resolving, so that both a relative link and one with its own scheme, such as
    // file:, are judged by the address that would really be fetched.
    if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        !ServerAddress::isAllowedTransferTarget(absolute, m_baseURL)) {
        throw PallixAPIError::invalidFileUrl();
    }
    co_return absolute;
}

// Two steps under one generation: get the link, then fetch it. No bearer is set, so the token is
// not sent even if the link points at the Space itself. The body is bounded by maxImageBytes.
QCoro::Task<QByteArray> PallixClient::attachmentImageData(QString attachmentID, bool preview,
                                                          CancelToken cancel) {
    QPointer<PallixClient> self(this);
    const quint64 generation = m_generation;
    const QUrl address = co_await downloadLink(attachmentID, preview, cancel);
    if (!self || self->m_generation != generation) {
        throw CancellationError();
    }
    Outgoing out;
    out.url = address;
    out.method = "GET";
    out.maxBodyBytes = maxImageBytes;
    const Answer answer = co_await exchangeInGeneration(std::move(out), generation, cancel);
    if (answer.status < 200 || answer.status > 299) {
        throw PallixAPIError::imageUnavailable(answer.status);
    }
    co_return answer.body;
}

// Reduces a name from outside to one path component. Trailing slashes go first, so a/b/ gives b
// and not an empty name; with no slash left, lastIndexOf gives -1 and the whole name is kept. Null
// characters go before the dot test, so two dots with a null between them are still caught. An
// empty name, or one like ../.. that ends as dots, becomes Download.
QString PallixClient::downloadFileName(const QString& filename) {
    QString name = filename;
    while (name.endsWith(u'/')) {
        name.chop(1);
    }
    name = name.mid(name.lastIndexOf(u'/') + 1);
    name.remove(QChar(0));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("Download");
    }
    return name;
}

// Gets the link, makes a folder, streams the body into a hidden partial file there, and renames
// that to the final name once the answer is complete and flushed. The failure branches after the
// folder exists remove it before throwing, so the returned path is the only thing left behind, and
// it is the caller's from then on.
QCoro::Task<QString> PallixClient::downloadFile(QString attachmentID, QString filename, CancelToken cancel) {
    QPointer<PallixClient> self(this);
    const quint64 generation = m_generation;
    const QUrl address = co_await downloadLink(attachmentID, false, cancel);
    if (!self || self->m_generation != generation) {
        throw CancellationError();
    }

    // A fresh private folder per download: other users cannot look in, and two files of the same
    // name never collide.
    const QString folder = QDir::tempPath() + QStringLiteral("/pallix-download-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // mkdir fails if the name is already taken, so an existing folder is never adopted. The mode
    // is given at creation, leaving no moment with wider access.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        throw FileError("The download folder could not be created.");
    }
    auto removeFolder = [folder]() { QDir(folder).removeRecursively(); };
    // Made in the destination's own folder, so the later rename stays within one file system.
    auto part = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.partial-XXXXXX"));
    if (!part->open()) {
        removeFolder();
        throw FileError("The download file could not be created.");
    }

    detail::OwnedReply reply(m_nam->get(transferRequest(address)));
    // Back-pressure: the network thread stops reading once this much waits for the disk.
    reply->setReadBufferSize(downloadBufferBytes);
    // Shared, because the reply and its handler may outlive this coroutine's frame until the
    // deferred delete runs.
    auto writeFailed = std::make_shared<bool>(false);
    QFile* sink = part.get();
    QNetworkReply* source = reply.get();
    // Chunks go to disk as they arrive; the body is never held in memory as a whole.
    connect(source, &QIODevice::readyRead, source, [source, sink, writeFailed]() {
        const QByteArray chunk = source->readAll();
        if (*writeFailed) {
            return;
        }
        // A short write counts as a failure too, for instance on a full disk. The abort ends the
        // reply, which wakes the wait below.
        if (sink->write(chunk) != chunk.size()) {
            *writeFailed = true;
            source->abort();
        }
    });
    detail::LinkedCancel linked(generationToken(), cancel);
    const CancelToken token = linked.token();
    // Kept rather than handled in the catch, so that the tests below can pick the error to report
    // in a fixed order: changed session, transport, status, disk.
    std::exception_ptr failure;
    try {
        co_await awaitReply(source, token, *m_clock, defaultTimeoutMs);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_generation != generation) {
        // The partial file is closed and deleted before its folder is removed.
        part.reset();
        removeFolder();
        throw CancellationError();
    }
    // A failed write aborts the reply and so shows up here as a transport failure as well. It is
    // passed over, and the write test below reports it as a FileError.
    if (failure && !*writeFailed) {
        part.reset();
        removeFolder();
        std::rethrow_exception(failure);
    }
    const int status = statusOf(source);
    // An error answer's body has gone into the partial file like any other; it is thrown away with
    // it.
    if (status < 200 || status > 299) {
        part.reset();
        removeFolder();
        throw PallixAPIError::downloadFailed(status);
    }
    // Takes what is still buffered in the reply. The flush brings out a write error before the
    // file gets its final name.
    const QByteArray rest = source->readAll();
    if (*writeFailed || part->write(rest) != rest.size() || !part->flush()) {
        part.reset();
        removeFolder();
        throw FileError("The downloaded file could not be written.");
    }
    const QString destination = folder + u'/' + downloadFileName(filename);
    // Must come before the rename: with auto-remove on, destroying the object would delete the
    // finished file under its new name. A failed rename turns it on again so that reset deletes
    // the partial file.
    part->setAutoRemove(false);
    if (!part->rename(destination)) {
        part->setAutoRemove(true);
        part.reset();
        removeFolder();
        throw FileError("The downloaded file could not be moved.");
    }
    part->close();
    co_return destination;
}

// One attempt at an image, with no retry. The token is read from the client at each call, so
// imageData's second call picks up whatever token the refresh has left there.
QCoro::Task<QByteArray> PallixClient::fetchImage(QUrl url, bool authorized, CancelToken cancel) {
    Outgoing out;
    out.url = url;
    out.method = "GET";
    out.headers.append(qMakePair(QByteArrayLiteral("Accept"), QByteArrayLiteral("image/*")));
    out.maxBodyBytes = maxImageBytes;
    if (authorized && m_withheldBecause) {
        throw PallixAPIError::signInWithheld(*m_withheldBecause);
    }
    if (authorized && m_accessToken) {
        out.bearer = *m_accessToken;
    }
    const Answer answer = co_await exchange(std::move(out), cancel);
    if (answer.status < 200 || answer.status > 299) {
        throw PallixAPIError::avatarUnavailable(answer.status);
    }
    co_return answer.body;
}

// Fetches an image from the Space or from elsewhere. Only a URL of the Space's own origin gets the
// token and, after a 401, one refresh and one retry; others are fetched without it.
QCoro::Task<QByteArray> PallixClient::imageData(QUrl url, CancelToken cancel) {
    QPointer<PallixClient> self(this);
    const quint64 generation = m_generation;
    // Remembered before the request, to tell the refresh which token was refused.
    const std::optional<QString> presented = m_accessToken;
    const bool authorized = isSameOrigin(url, m_baseURL);
    // Only network addresses: never file:, data: or the like, and plain http only on the local network.
    if (!url.isValid() || (!authorized && !ServerAddress::isAllowedTransferTarget(url, m_baseURL))) {
        throw PallixAPIError::avatarUnavailable(0);
    }
    if (authorized) {
        checkSpaceAddress();
    }
    detail::LinkedCancel linked(generationToken(), cancel);
    const CancelToken token = linked.token();
    try {
        const QByteArray bytes = co_await fetchImage(url, authorized, token);
        if (!self || self->m_generation != generation) {
            throw CancellationError();
        }
        co_return bytes;
    } catch (const PallixAPIError& error) {
        // Only a 401 from the Space leaves the try block normally. The refresh has to wait until
        // after it, since co_await is not allowed inside a catch handler.
        if (!authorized || error.status != 401) {
            throw;
        }
    } catch (...) {
        if (!self || self->m_generation != generation) {
            throw CancellationError();
        }
        throw;
    }
    // 401 for the Space's own image.
    if (!self) {
        throw CancellationError();
    }
    co_await self->refreshAfterRefusal(presented, generation);
    // The retry runs under a newly taken generation token. It stands outside any try, so a second
    // 401 goes to the caller.
    detail::LinkedCancel retryLinked(generationToken(), cancel);
    const CancelToken retryToken = retryLinked.token();
    const QByteArray bytes = co_await fetchImage(url, true, retryToken);
    if (!self || self->m_generation != generation) {
        throw CancellationError();
    }
    co_return bytes;
}

} // namespace pallix
