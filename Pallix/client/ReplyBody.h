#pragma once

#include "support/Async.h"

#include <QByteArray>
#include <QFuture>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace pallix::detail {

// Takes a reply's body out of it. Copying a large body into fresh memory faults its pages in on
// the GUI thread, which costs more than the copy itself (a history page of 10,000 messages is
// about 9 MB). So the buffer is made and touched on the pool: while the body downloads when its
// length is announced, otherwise once it has arrived (a compressed body's length is known only
// then). The GUI thread only copies into it, and not even that when the body came in one
// delivery: the reply hands that block over as it is.
class ReplyBody {
public:
    static constexpr qint64 preparedMin = qint64(1) << 20;
    // An announced length is the server's word: a buffer is made ahead for no more than this.
    static constexpr qint64 announcedMax = qint64(64) << 20;

    // expectsBody is false for HEAD, whose length announces a body that never comes.
    ReplyBody(QNetworkReply* reply, bool expectsBody);
    ReplyBody(const ReplyBody&) = delete;
    ReplyBody& operator=(const ReplyBody&) = delete;

    // The whole body of the finished reply. Throws CancellationError when cancel is cancelled
    // while the buffer is being made, or when the reply is gone.
    QCoro::Task<QByteArray> take(CancelToken cancel);

    // Whether the body taken last went into a buffer made on the pool.
    bool tookPrepared() const { return m_tookPrepared; }
    // Whether the body taken last came in one delivery and was taken from the reply as it was held.
    bool tookWhole() const { return m_tookWhole; }

private:
    struct Prepared {
        qint64 length = -1;
        QFuture<std::shared_ptr<QByteArray>> buffer;
    };
    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<Prepared> m_prepared = std::make_shared<Prepared>();
    std::shared_ptr<int> m_deliveries = std::make_shared<int>(0);
    bool m_tookPrepared = false;
    bool m_tookWhole = false;
};

} // namespace pallix::detail
