#include "client/ReplyBody.h"

#include <QNetworkRequest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/mman.h>
#include <unistd.h>

namespace pallix::detail {

namespace {

// Null when the memory is not there: the body is then read as any other.
std::shared_ptr<QByteArray> touchedBuffer(qint64 length) {
    std::shared_ptr<QByteArray> buffer;
    try {
        buffer = std::make_shared<QByteArray>(qsizetype(length), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    char* data = buffer->data();
    const qsizetype page = qsizetype(sysconf(_SC_PAGESIZE));
    // One call that maps every page costs a fraction of a fault per page, and faults are dear in a
    // virtual machine (a few milliseconds a megabyte): the body waits for this buffer.
    const auto begin = quintptr(data);
    const auto firstPage = (begin + quintptr(page) - 1) & ~quintptr(page - 1);
    const auto lastPage = (begin + quintptr(buffer->size())) & ~quintptr(page - 1);
    bool mapped = false;
#ifdef MADV_POPULATE_WRITE
    mapped = lastPage > firstPage &&
             ::madvise(reinterpret_cast<void*>(firstPage), lastPage - firstPage, MADV_POPULATE_WRITE) == 0;
#endif
    if (mapped) {
        // The partial pages at either end.
        data[0] = 0;
        data[buffer->size() - 1] = 0;
    } else {
        for (qsizetype at = 0; at < buffer->size(); at += page) {
            data[at] = 0;
        }
    }
    return buffer;
}

} // namespace

ReplyBody::ReplyBody(QNetworkReply* reply, bool expectsBody)
    : m_reply(reply) {
    if (!expectsBody) {
        return;
    }
    // A body that was all there before the manager handed it over (a page on a fast link) comes in
    // one delivery, which the reply holds as one block.
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [deliveries = m_deliveries]() { ++*deliveries; });
    // Headers arrive once per response; a redirect the manager follows announces its own.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, prepared = m_prepared]() {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!known || length < preparedMin || length > announcedMax) {
            *prepared = {};
        } else if (length != prepared->length) {
            *prepared = {length, QtConcurrent::run(touchedBuffer, length)};
        }
    });
}

QCoro::Task<QByteArray> ReplyBody::take(CancelToken cancel) {
    m_tookPrepared = false;
    m_tookWhole = false;
    if (!m_reply) {
        throw CancellationError();
    }
    const qint64 available = m_reply->bytesAvailable();
    if (available < preparedMin) {
        co_return m_reply->readAll();
    }
    if (*m_deliveries == 1) {
        // A read of a block's whole length hands the block over without a copy: copying a 9 MB
        // page here took 15-25 ms of this thread, most of what a big room's first frame waited
        // for. The buffer made ahead is let go on the pool, where it was made.
        if (QFuture<std::shared_ptr<QByteArray>> unused = std::exchange(*m_prepared, {}).buffer;
            unused.isValid()) {
            QThreadPool::globalInstance()->start([unused]() mutable {
                unused.waitForFinished();
                unused = {};
            });
        }
        QByteArray whole = m_reply->read(available);
        m_tookWhole = true;
        co_return whole;
    }
    Prepared prepared = std::exchange(*m_prepared, {});
    if (prepared.length != available) {
        prepared = {available, QtConcurrent::run(touchedBuffer, available)};
    }
    const std::shared_ptr<QByteArray> made = co_await awaitFuture(std::move(prepared.buffer), cancel);
    if (!m_reply) {
        throw CancellationError();
    }
    if (!made) {
        co_return m_reply->readAll();
    }
    // Moved out, so the buffer has one owner and writing to it does not copy it.
    QByteArray body = std::move(*made);
    const qint64 read = m_reply->read(body.data(), body.size());
    body.truncate(qMax<qint64>(read, 0));
    m_tookPrepared = read == available;
    co_return body;
}

} // namespace pallix::detail
