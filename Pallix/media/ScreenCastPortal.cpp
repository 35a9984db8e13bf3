/*
 * Asks the desktop portal over the session bus for a screen or window and ends with a PipeWire
 * descriptor and node. choose() goes through CreateSession, SelectSources, Start and
 * OpenPipeWireRemote in that order, each step needing the one before; the first three go through
 * request(), which turns the portal's later Response signal into an awaited result. m_session is
 * both the session's handle and the mark that one is open: choose() compares it after its later
 * waits, so a close() from either side makes a choice in progress give up. m_fd keeps the
 * descriptor open for the source handed out.
 */
#include "media/ScreenCastPortal.h"

#include "support/Async.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPromise>
#include <QRandomGenerator>

namespace pallix {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// The source types are bits: 1 | 2 = 3 lets the picker offer screens and windows alike.
constexpr uint kSourceMonitor = 1;
constexpr uint kSourceWindow = 2;
constexpr uint kCursorEmbedded = 2;

// The token becomes the last element of a D-Bus object path, where only letters, digits and
// underscores are allowed. Each request takes a new one so that its Response arrives on a path of
// its own.
QString newToken() {
    return QStringLiteral("pallix%1").arg(QRandomGenerator::global()->generate());
}

} // namespace

ScreenCastPortal::ScreenCastPortal(QObject* parent)
    : QObject(parent) {}

ScreenCastPortal::~ScreenCastPortal() {
    close();
}

// A registered service is not enough, since a portal may lack the screen-cast interface; reading
// one of its properties then gives an error reply. Only the kind of reply counts, not the value.
// The call blocks the calling thread for up to 2 s.
bool ScreenCastPortal::isAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService)) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kScreenCast << QStringLiteral("AvailableSourceTypes");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Works out the path the portal will use for a request, from the caller's bus name and the token.
// A bus name of ":1.42" loses its colon and becomes "1_42", so token "pallix7" gives a path ending
// in "request/1_42/pallix7".
QString ScreenCastPortal::requestPath(const QString& token) const {
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// The token must be the "handle_token" inside the arguments, or the Response comes on a path
// nobody listens to. Parameters are taken by value because the coroutine outlives the caller's
// expressions. An error reply, a cancelled dialog and a portal failure all give nothing.
QCoro::Task<std::optional<QVariantMap>> ScreenCastPortal::request(QString method, QList<QVariant> arguments,
                                                                  QString token) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* waiter = new detail::PortalResponse(this);
    const QString path = requestPath(token);
    // Listen before asking, so a fast answer is not missed.
    bus.connect(kService, path, kRequest, QStringLiteral("Response"), waiter,
                SLOT(onResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenCast, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), waiter);
    // After an error reply no Response will come, so the wait is ended here. A good reply only
    // means the request was accepted; the result still comes with the signal.
    connect(watcher, &QDBusPendingCallWatcher::finished, waiter, [waiter](QDBusPendingCallWatcher* w) {
        if (w->isError()) {
            waiter->fail();
        }
    });
    auto future = waiter->future();
    auto waiting = awaitFuture(future);
    std::optional<QVariantMap> result = co_await std::move(waiting);
    bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), waiter,
                   SLOT(onResponse(uint, QVariantMap)));
    waiter->deleteLater();
    co_return result;
}

QCoro::Task<std::optional<ScreenSource>> ScreenCastPortal::choose() {
    close();
    QPointer<ScreenCastPortal> self(this);
    const QString sessionToken = newToken();
    QString token = newToken();
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), sessionToken}};
    auto created = request(QStringLiteral("CreateSession"), {options}, token);
    const auto session = co_await std::move(created);
    if (!self || !session) {
        co_return std::nullopt;
    }
    const QString handle = session->value(QStringLiteral("session_handle")).toString();
    if (handle.isEmpty()) {
        co_return std::nullopt;
    }
    // Stored before the next requests, because from here on every check compares it with this
    // call's own handle.
    self->m_session = handle;
    QDBusConnection::sessionBus().connect(kService, handle, kSession, QStringLiteral("Closed"), self,
                                          SLOT(onSessionClosed()));

    token = newToken();
    options = {{QStringLiteral("handle_token"), token},
               {QStringLiteral("types"), kSourceMonitor | kSourceWindow},
               {QStringLiteral("multiple"), false},
               {QStringLiteral("cursor_mode"), kCursorEmbedded}};
    auto selected = self->request(QStringLiteral("SelectSources"),
                                  {QVariant::fromValue(QDBusObjectPath(handle)), options}, token);
    const auto picked = co_await std::move(selected);
    // self comes first, since the other tests reach through it. A different m_session means the
    // session was closed or replaced while the picker was open.
    if (!self || !picked || self->m_session != handle) {
        co_return std::nullopt;
    }

    token = newToken();
    options = {{QStringLiteral("handle_token"), token}};
    auto started = self->request(QStringLiteral("Start"),
                                 {QVariant::fromValue(QDBusObjectPath(handle)), QString(), options}, token);
    const auto start = co_await std::move(started);
    if (!self || !start || self->m_session != handle) {
        co_return std::nullopt;
    }
    // Stays 0 when the portal lists no stream, which counts as failure below. Only the first
    // stream is read, matching the "multiple" option set to false.
    quint32 node = 0;
    const QDBusArgument streams = start->value(QStringLiteral("streams")).value<QDBusArgument>();
    streams.beginArray();
    if (!streams.atEnd()) {
        QVariantMap properties;
        streams.beginStructure();
        streams >> node >> properties;
        streams.endStructure();
    }
    if (node == 0) {
        co_return std::nullopt;
    }

    // This call answers directly with the descriptor and sends no Response signal, so it uses a
    // plain reply watcher instead of request().
    QDBusMessage open =
        QDBusMessage::createMethodCall(kService, kPath, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
    open << QVariant::fromValue(QDBusObjectPath(handle)) << QVariantMap();
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(open);
    auto* watcher = new QDBusPendingCallWatcher(pending, self);
    QPromise<bool> promise;
    promise.start();
    // Has to be taken before the promise is moved into the lambda, which leaves the local one
    // empty.
    auto future = promise.future();
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [promise = std::move(promise)](QDBusPendingCallWatcher* w) mutable {
                promise.addResult(!w->isError());
                promise.finish();
                w->deleteLater();
            });
    auto opened = awaitFuture(future);
    const bool ok = co_await std::move(opened);
    if (!self || !ok || self->m_session != handle) {
        co_return std::nullopt;
    }
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = pending;
    // The source carries only the descriptor's number, so m_fd has to hold it open; close() and
    // onSessionClosed() both let go of it.
    self->m_fd = reply.value();
    if (!self->m_fd.isValid()) {
        co_return std::nullopt;
    }
    ScreenSource source;
    source.kind = ScreenSource::Kind::Portal;
    source.pipewireFd = self->m_fd.fileDescriptor();
    source.pipewireNode = node;
    co_return source;
}

// Clears m_session first, so a repeated call returns at once and a waiting choose() notices. The
// Closed signal is disconnected before Close is sent, so closed() is not emitted for an end
// requested here. The reply is not awaited.
void ScreenCastPortal::close() {
    if (m_session.isEmpty()) {
        return;
    }
    const QString handle = std::exchange(m_session, QString());
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(kService, handle, kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    bus.asyncCall(QDBusMessage::createMethodCall(kService, handle, kSession, QStringLiteral("Close")));
    m_fd = QDBusUnixFileDescriptor();
}

// The session is already over on the desktop's side, so no Close is sent. The state is reset
// before the signal goes out: a receiver sees isOpen() as false and can start a new choose() from
// its slot.
void ScreenCastPortal::onSessionClosed() {
    if (m_session.isEmpty()) {
        return;
    }
    m_session.clear();
    m_fd = QDBusUnixFileDescriptor();
    emit closed();
}

} // namespace pallix
