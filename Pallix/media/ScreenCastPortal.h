#pragma once

#include "media/MediaFactory.h"

#include <QDBusUnixFileDescriptor>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

namespace pallix {

namespace detail {

// Receives one Response signal of a portal request.
class PortalResponse : public QObject {
    Q_OBJECT

public:
    explicit PortalResponse(QObject* parent)
        : QObject(parent) {
        m_promise.start();
    }
    QFuture<std::optional<QVariantMap>> future() { return m_promise.future(); }
    void fail() { finish(std::nullopt); }

public slots:
    void onResponse(uint response, const QVariantMap& results) {
        // 0: done; 1: the user cancelled; 2: the portal failed.
        finish(response == 0 ? std::optional<QVariantMap>(results) : std::nullopt);
    }

private:
    void finish(std::optional<QVariantMap> value) {
        if (m_done) {
            return;
        }
        m_done = true;
        m_promise.addResult(std::move(value));
        m_promise.finish();
    }
    QPromise<std::optional<QVariantMap>> m_promise;
    bool m_done = false;
};

} // namespace detail

// The desktop's screen-cast portal (org.freedesktop.portal.ScreenCast): the desktop shows its own
// picker, then hands over a PipeWire stream of the chosen screen or window.
class ScreenCastPortal : public QObject {
    Q_OBJECT

public:
    explicit ScreenCastPortal(QObject* parent = nullptr);
    ~ScreenCastPortal() override;

    // True when the session bus has a portal that offers screen casts.
    static bool isAvailable();

    // One screen or window, picked by the user; nothing when cancelled or when the portal fails.
    // The source's descriptor stays owned by this object until close().
    QCoro::Task<std::optional<ScreenSource>> choose();

    // Ends the portal session and the stream behind it.
    void close();
    bool isOpen() const { return !m_session.isEmpty(); }

signals:
    // The desktop ended the screen cast (the user stopped it there).
    void closed();

private slots:
    void onSessionClosed();

private:
    QString requestPath(const QString& token) const;
    QCoro::Task<std::optional<QVariantMap>> request(QString method, QList<QVariant> arguments, QString token);

    QString m_session;
    QDBusUnixFileDescriptor m_fd;
};

} // namespace pallix
