#pragma once

#include "support/Cancellation.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

namespace pallix::detail {

// A token cancelled when either of two others is.
class LinkedCancel {
public:
    LinkedCancel(CancelToken a, CancelToken b);
    ~LinkedCancel();
    LinkedCancel(const LinkedCancel&) = delete;
    LinkedCancel& operator=(const LinkedCancel&) = delete;

    CancelToken token() const { return m_source.token(); }

private:
    CancelSource m_source;
    CancelToken m_a;
    CancelToken m_b;
    quint64 m_idA = 0;
    quint64 m_idB = 0;
};

// Owns a request's reply to its end. The reply may go first, with its manager, while the request
// waits: the pointer then reads null and nothing is deleted twice.
class OwnedReply {
public:
    explicit OwnedReply(QNetworkReply* reply)
        : m_reply(reply) {}
    ~OwnedReply() {
        if (m_reply) {
            m_reply->deleteLater();
        }
    }
    OwnedReply(const OwnedReply&) = delete;
    OwnedReply& operator=(const OwnedReply&) = delete;
    QNetworkReply* get() const { return m_reply; }
    QNetworkReply* operator->() const { return m_reply; }

private:
    QPointer<QNetworkReply> m_reply;
};

bool isAllowedRedirect(const QUrl& from, const QUrl& to);
qint64 timeoutMs(std::optional<double> seconds);

} // namespace pallix::detail
