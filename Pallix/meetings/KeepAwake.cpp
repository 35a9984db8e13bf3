/*
 * Holds one screen-saver inhibition at a time and publishes announcement texts. begin() sends
 * Inhibit and returns at once; the reply brings the cookie needed to undo it. Because end() can
 * run before that reply, both sides share a Request, and whichever comes second sends UnInhibit.
 */
#include "meetings/KeepAwake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace pallix {

namespace {
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

// One inhibition: its cookie arrives later; an end that comes first releases it on arrival.
struct ScreenSaverKeepAwake::Request {
    QString service;
    std::optional<uint> cookie;
    bool ended = false;

    void release() const {
        // Without a cookie the reply is still out or has failed; in the first case the reply
        // handler calls this again.
        if (!cookie) {
            return;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("UnInhibit"));
        call << *cookie;
        QDBusConnection::sessionBus().asyncCall(call);
    }
};

ScreenSaverKeepAwake::ScreenSaverKeepAwake(QString service, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service)) {}

ScreenSaverKeepAwake::~ScreenSaverKeepAwake() = default;

void ScreenSaverKeepAwake::begin(const QString& reason) {
    // A repeated begin() gives up the earlier inhibition first; otherwise its cookie would be lost
    // and the screen kept awake.
    end();
    m_active = true;
    auto request = std::make_shared<Request>();
    request->service = m_service;
    m_request = request;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // isActive() stays true here: it tells what was asked for, not what was granted.
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, interface, QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << reason;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [request](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusPendingReply<uint> reply = *w;
                         if (reply.isError()) {
                             return;
                         }
                         request->cookie = reply.value();
                         if (request->ended) {
                             request->release();
                         }
                     });
}

void ScreenSaverKeepAwake::end() {
    m_active = false;
    // Taking the request out of the member means a second end() sends nothing.
    if (auto request = std::exchange(m_request, {})) {
        request->ended = true;
        request->release();
    }
}

void CallAnnouncer::announce(const QString& text) {
    // Stored first, since announced is also the change signal of text.
    m_text = text;
    emit announced(text);
}

} // namespace pallix
