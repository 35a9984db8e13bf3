#pragma once

#include "support/Cancellation.h"

#include <QObject>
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

struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) {
            object->deleteLater();
        }
    }
};

bool isAllowedRedirect(const QUrl& from, const QUrl& to);
qint64 timeoutMs(std::optional<double> seconds);

} // namespace pallix::detail
