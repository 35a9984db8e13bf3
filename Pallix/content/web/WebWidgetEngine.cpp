/*
 * Puts a widget's browser profile under guard and serves its pages from memory. The guard built
 * here is a pair of closures: protect attaches the request interceptor, a script that removes the
 * peer connection constructors, and a page server to the profile; publish later finds that server
 * among the profile's children and hands it the HTML. The page server holds the state of its
 * profile, so protect has to succeed before publish can return an address. The engine then asks
 * the server for that address.
 */
#include "content/web/WebWidgetEngine.h"

#include "content/ContentRules.h"
#include "content/WebWidgetSetup.h"

#include <QBuffer>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QtWebEngineQuick/qquickwebengineprofile.h>

namespace pallix {

namespace {

// Pages come from memory under a scheme of their own, not as data: addresses, which the engine
// caps at 2 MB.
const QByteArray kPageScheme = QByteArrayLiteral("pallix-widget");

class WidgetRequestInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    WidgetRequestInterceptor(QList<QUrl> alsoReachable, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_alsoReachable(std::move(alsoReachable)) {}

    // Runs for the profile's requests. The page scheme is let through first, since those addresses
    // name no host to judge; other addresses must pass widgetRequestAllowed.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (url.scheme() != QLatin1String(kPageScheme) && !widgetRequestAllowed(url, m_alsoReachable)) {
            info.block(true);
        }
    }

private:
    const QList<QUrl> m_alsoReachable;
};

// Serves one profile its current page; older addresses answer "not found".
class WidgetPageServer : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    QUrl publish(const QString& html) {
        m_page = html.toUtf8();
        // The serial makes a new address even for identical HTML: the first call gives
        // pallix-widget:page-1, the next page-2, and from then on page-1 no longer matches.
        m_url = QUrl(QStringLiteral("%1:page-%2").arg(QLatin1String(kPageScheme)).arg(++m_serial));
        return m_url;
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (job->requestUrl() != m_url || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The engine reads the body after this method returns, so the buffer belongs to the job
        // and lives as long as it does. It holds its own copy of the page, which a later publish()
        // leaves alone.
        auto* body = new QBuffer(job);
        body->setData(m_page);
        body->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=UTF-8"), body);
    }

private:
    QByteArray m_page;
    QUrl m_url;
    quint64 m_serial = 0;
};

// No widget needs peer connections, and their STUN and TURN traffic passes no request guard: the
// constructors are gone from every frame before the page's own scripts run.
const char* kNoPeerConnections = R"js((function () {
    for (const name of ["RTCPeerConnection", "webkitRTCPeerConnection", "RTCDataChannel",
                        "RTCSessionDescription", "RTCIceCandidate", "RTCRtpSender", "RTCRtpReceiver",
                        "RTCRtpTransceiver", "RTCDtlsTransport", "RTCIceTransport", "RTCSctpTransport",
                        "RTCCertificate", "RTCDTMFSender", "RTCEncodedAudioFrame", "RTCEncodedVideoFrame"]) {
        try { delete window[name]; } catch (e) {}
        try { Object.defineProperty(window, name, {value: undefined, writable: false, configurable: false}); }
        catch (e) {}
    }
})();)js";

bool addNoPeerConnectionsScript(QObject* profile) {
    // The script collection is reached by property and method name, so a profile that lacks either
    // is reported as false here at run time.
    auto* scripts = profile->property("userScripts").value<QObject*>();
    if (!scripts) {
        return false;
    }
    QWebEngineScript script;
    script.setName(QStringLiteral("pallix-no-peer-connections"));
    script.setSourceCode(QString::fromUtf8(kNoPeerConnections));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The script must share the page's own JavaScript world; in an isolated one the page would
    // still see the constructors.
    script.setWorldId(QWebEngineScript::MainWorld);
    // The widget's HTML sits in a frame inside the outer page, so running in the main frame alone
    // would miss it.
    script.setRunsOnSubFrames(true);
    return QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, script));
}

WidgetPageServer* pageServerOf(QObject* profile) {
    return profile ? profile->findChild<WidgetPageServer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

void registerWidgetPageScheme() {
    // An unknown scheme comes back with an empty name, so a repeated call registers nothing twice.
    if (QWebEngineUrlScheme::schemeByName(kPageScheme).name().isEmpty()) {
        QWebEngineUrlScheme scheme(kPageScheme);
        // Path syntax means an address without a host, as in pallix-widget:page-1.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        // Like a data: page, the outer page has an origin of its own that nothing shares.
        scheme.setFlags(QWebEngineUrlScheme::NoAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

void prepareWebWidgets() {
    prepareWebEngineProcess();
    registerWidgetPageScheme();
    installWebWidgetGuard();
}

WebProfileGuard makeWebWidgetGuard(const QList<QUrl>& alsoReachable) {
    WebProfileGuard guard;
    // The list is captured by value because the guard outlives this call.
    guard.protect = [alsoReachable](QObject* object) {
        auto* profile = qobject_cast<QQuickWebEngineProfile*>(object);
        if (!profile) {
            return false;
        }
        // Both are owned by the profile, so they go with it.
        profile->setUrlRequestInterceptor(new WidgetRequestInterceptor(alsoReachable, profile));
        // Protecting a profile again renews its interceptor but keeps the server with its current
        // page, and does not insert the script twice.
        if (!pageServerOf(profile)) {
            // The script goes in before the server: if it fails, the profile has no server,
            // publish returns an empty address, and a later protect tries again.
            if (!addNoPeerConnectionsScript(profile)) {
                return false;
            }
            profile->installUrlSchemeHandler(kPageScheme, new WidgetPageServer(profile));
        }
        return true;
    };
    guard.publish = [](QObject* profile, const QString& html) {
        WidgetPageServer* server = pageServerOf(profile);
        return server ? server->publish(html) : QUrl();
    };
    return guard;
}

void installWebWidgetGuard(const QList<QUrl>& alsoReachable) {
    setWebProfileGuard(makeWebWidgetGuard(alsoReachable));
}

} // namespace pallix
