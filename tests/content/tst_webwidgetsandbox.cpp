// The sandboxed page of a web widget in a real web engine: the widget's HTML shows unchanged inside
// the frame, and neither its own location, the top location, a new window nor a link takes the view
// anywhere (the trap addresses on the test Space are never asked for); local files stay out of reach.

#include "TestKit.h"
#include "TestSpace.h"
#include "WidgetPageWindow.h"

#include "content/ContentRules.h"
#include "content/WebWidgetSetup.h"
#include "content/web/WebWidgetEngine.h"

#include <QGuiApplication>
#include <QHostInfo>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Names the statically linked QML plugins, so that the linker keeps them and the engine finds
// their types.
Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;

// One test Space, one guard and one QML engine serve the whole run, while the window in m_page is
// made anew for a test. A widget's script cannot hand results to the test directly, so it asks the
// Space for /sentinel, with the outcome in the query; sentinel() reads that request back. What
// must not happen is judged by requests that did not arrive, which is why tests wait for the
// sentinel first and then settle a little longer.
class SandboxTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            // A skip in initTestCase skips the whole class, so the tests themselves need no check
            // for a display.
            QSKIP("needs the test session's display");
        }
        m_space.listen();
        // The tests look at the request and its query; what comes back matters to none of them.
        m_space.route("GET", "/sentinel", [](const testspace::Request&) {
            return testspace::Reply::raw(200, "GIF89a", "image/gif");
        });
        // The test Space stands for a server on the Internet; every other loopback address stays
        // behind the guard.
        installWebWidgetGuard({m_space.baseUrl()});
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    // The window goes first, which ends its page and timers, and then the recorded requests.
    // Without the clearing, sentinel() would find the previous test's hit and a wait for it would
    // end at once.
    void cleanup() {
        m_page.reset();
        m_space.clearRequests();
    }

    void showsTheWidgetHtmlUnchanged() {
        // Holds what a wrong escaping would change: an entity, a bare "<" and "&", and double
        // quotes that would end the srcdoc attribute early. getAttribute undoes one level of
        // escaping, so "&amp;" comes back as "&amp;" only if it was escaped exactly once.
        const QString html = QStringLiteral("<p title=\"a &amp; b\">x < y & \"z\"</p>");
        show(html);
        QCOMPARE(
            evaluate(QStringLiteral("document.querySelector('iframe').getAttribute('srcdoc')")).toString(),
            html);
        // The exact value matters. Without allow-same-origin the frame has an origin of its own,
        // and without the popup and top-navigation words it may neither open windows nor move the
        // outer page.
        QCOMPARE(
            evaluate(QStringLiteral("document.querySelector('iframe').getAttribute('sandbox')")).toString(),
            QStringLiteral("allow-scripts"));
        QCOMPARE(webView()->property("url").toUrl().scheme(), QStringLiteral("pallix-widget"));
    }

    void showsPagesLargerThanAnAddressMayBe() {
        // Well past the 2 MB the engine allows a data: address.
        const QString html = QStringLiteral("<p>%1</p>").arg(QString(3 * 1024 * 1024, QLatin1Char('w')));
        // The text is 3 * 1024 * 1024 + 7 = 3,145,735 characters long. The length is compared
        // rather than the text, so that the page's content need not travel back through
        // evaluate().
        show(html);
        QCOMPARE(evaluate(QStringLiteral("document.querySelector('iframe').getAttribute('srcdoc').length"))
                     .toInt(),
                 html.size());
    }

    void refusesEveryWayOut() {
        const QString base = m_space.baseUrl().toString();
        // The try blocks keep a refused attempt from stopping the ones after it. The frame's own
        // location comes last, after 50 ms, because a successful change would replace the document
        // together with its timers; the sentinel at 600 ms would then not be sent and the wait
        // below would fail.
        const QString html =
            QString::fromUtf8(
                "<a id=\"l\" href=\"%1/trap-link\">link</a><script>\n"
                "            try { top.location = \"%1/trap-top\"; } catch (e) {}\n"
                "            try { window.open(\"%1/trap-window\"); } catch (e) {}\n"
                "            try { document.getElementById(\"l\").click(); } catch (e) {}\n"
                "            setTimeout(function () { location.href = \"%1/trap-self\"; }, 50);\n"
                "            setTimeout(function () { new Image().src = \"%1/sentinel?done=1\"; }, 600);\n"
                "            </script>")
                .arg(base);
        show(html);
        // Taken once the page has loaded, to be compared after all the attempts.
        const QUrl page = webView()->property("url").toUrl();
        // The sentinel comes after every attempt; whatever they did has reached the Space by then.
        QVERIFY(testkit::waitUntil([&] { return sentinel().has_value(); }));
        testkit::settle(500);
        for (const testspace::Request& request : m_space.requests()) {
            QVERIFY2(!request.path().startsWith(QLatin1String("/trap")), qPrintable(request.path()));
        }
        QCOMPARE(webView()->property("url").toUrl(), page);
        // The outer page must still hold its one frame; an unchanged address alone would not show
        // that its content survived.
        QCOMPARE(evaluate(QStringLiteral("document.querySelectorAll('iframe').length")).toInt(), 1);
    }

    void cannotReadLocalFiles() {
        const QString base = m_space.baseUrl().toString();
        // Both outcomes of the fetch report back, so a file that could be read ends the test with
        // "read" instead of a timeout.
        const QString html =
            QString::fromUtf8(
                "<script>\n"
                "            function report(v) { new Image().src = \"%1/sentinel?file=\" + v; }\n"
                "            fetch(\"file:///etc/hostname\").then(function (r) { return r.text(); })\n"
                "                .then(function () { report(\"read\"); }, function () { report(\"blocked\"); "
                "});\n"
                "            </script>")
                .arg(base);
        show(html);
        QVERIFY(testkit::waitUntil([&] { return sentinel().has_value(); }));
        QCOMPARE(sentinel()->query.queryItemValue(QStringLiteral("file")), QStringLiteral("blocked"));
    }

    void staysOffThisComputerAndTheLocalNetwork() {
        // A second Space whose address is not in the list given to the guard. It plays a service
        // on this computer, and any request that reaches it is a failure.
        testspace::TestSpace local;
        local.listen();
        // The two addresses go in with a single arg() call, which fills %1 and %2 together; the
        // port then takes %3, the lowest place left. The mode "no-cors" lets a fetch go out
        // without the other server's consent, so a missing request is not owed to the cross-origin
        // rules.
        const QString html =
            QString::fromUtf8(
                "<script>\n"
                "            new Image().src = \"%1/probe-image\";\n"
                "            fetch(\"%1/probe-fetch\", {mode: \"no-cors\"}).catch(function () {});\n"
                "            var x = new XMLHttpRequest(); x.open(\"GET\", \"%1/probe-xhr\"); x.send();\n"
                "            fetch(\"http://localhost:%3/probe-name\").catch(function () {});\n"
                "            setTimeout(function () { new Image().src = \"%2/sentinel?done=1\"; }, 600);\n"
                "            </script>")
                .arg(local.baseUrl().toString(), m_space.baseUrl().toString())
                .arg(local.baseUrl().port());
        show(html);
        QVERIFY(testkit::waitUntil([&] { return sentinel().has_value(); }));
        testkit::settle(300);
        const QList<testspace::Request> reached = local.requests();
        // The test for an empty list also guards the message: first() must not be called on an
        // empty list.
        QVERIFY2(reached.isEmpty(), reached.isEmpty() ? "" : qPrintable(reached.first().path()));
    }

    // A name that stands for this computer in the hosts file, and peer connections whose STUN and
    // TURN servers are loopback ports, made by the widget's frame and by a frame it makes itself.
    void staysOffThisComputerByNameAndByPeerConnection() {
        const QString name = QHostInfo::localHostName();
        // If the name led to another address, the requests by name could not reach the local Space
        // and their absence would prove nothing.
        if (!QHostInfo::fromName(name).addresses().contains(QHostAddress(QHostAddress::LocalHost))) {
            QSKIP("this computer's name does not stand for 127.0.0.1 in its hosts file");
        }
        testspace::TestSpace local;
        local.listen();
        QUdpSocket stun;
        // Port 0 lets the system pick a free one, which is read back for the script below. Neither
        // socket is served: a waiting datagram or connection is itself the evidence.
        QVERIFY(stun.bind(QHostAddress::LocalHost, 0));
        QTcpServer turn;
        QVERIFY(turn.listen(QHostAddress::LocalHost, 0));
        // call() answers "none" when there is no constructor, "refused" when it throws and "made"
        // when a connection exists. The data channel gives the offer something to connect, and
        // setLocalDescription starts the search for candidates, which is when the STUN and TURN
        // servers would be contacted. Both outcomes travel in the sentinel's query.
        const QString html =
            QString::fromUtf8(
                "<body><script>\n"
                "    fetch(\"http://%1:%2/by-name\", {mode: \"no-cors\"}).catch(function () {});\n"
                "    new Image().src = \"http://%1:%2/by-name-image\";\n"
                "    var servers = {iceServers: [{urls: \"stun:127.0.0.1:%3\"},\n"
                "        {urls: [\"turn:127.0.0.1:%3?transport=udp\", \"turn:127.0.0.1:%4?transport=tcp\"],\n"
                "         username: \"u\", credential: \"c\"}]};\n"
                "    function call(P) {\n"
                "        if (typeof P !== \"function\") return \"none\";\n"
                "        try {\n"
                "            var pc = new P(servers); pc.createDataChannel(\"x\");\n"
                "            pc.createOffer().then(function (o) { return pc.setLocalDescription(o); });\n"
                "            return \"made\";\n"
                "        } catch (e) { return \"refused\"; }\n"
                "    }\n"
                "    var own = call(window.RTCPeerConnection || window.webkitRTCPeerConnection);\n"
                "    var f = document.createElement(\"iframe\"); document.body.appendChild(f);\n"
                "    var inner;\n"
                "    try { inner = call(f.contentWindow.RTCPeerConnection); } catch (e) { inner = \"unreachable\"; }\n"
                "    setTimeout(function () {\n"
                "        new Image().src = \"%5/sentinel?own=\" + own + \"&inner=\" + inner; }, 1500);\n"
                "</script>")
                .arg(name)
                .arg(local.baseUrl().port())
                .arg(stun.localPort())
                .arg(turn.serverPort())
                .arg(m_space.baseUrl().toString());
        show(html);
        // The script holds its report back for 1.5 s to leave the connections time, so this wait
        // is given 10 s.
        QVERIFY(testkit::waitUntil([&] { return sentinel().has_value(); }, 10'000));
        testkit::settle(300);
        QCOMPARE(sentinel()->query.queryItemValue(QStringLiteral("own")), QStringLiteral("none"));
        // A frame of the widget's own has an origin of its own, out of the widget's reach.
        QVERIFY(sentinel()->query.queryItemValue(QStringLiteral("inner")) != QLatin1String("made"));
        const QList<testspace::Request> reached = local.requests();
        QVERIFY2(reached.isEmpty(), reached.isEmpty() ? "" : qPrintable(reached.first().path()));
        // Looks at the sockets themselves, so the result does not rest on what the script
        // reported.
        QVERIFY(!stun.hasPendingDatagrams());
        QVERIFY(!turn.hasPendingConnections());
    }

    void loadsNothingWithoutTheGuard() {
        // An empty guard stands for one that was not installed. The window is made by hand here
        // because show() waits for a load, and in this test none may happen.
        setWebProfileGuard({});
        m_page = std::make_unique<contenttest::WidgetPageWindow>(*m_engine, false);
        QVERIFY2(m_page->window(), qPrintable(m_page->errorString()));
        m_page->setPage(QStringLiteral("<p>x</p>"));
        QVERIFY(!m_page->content()->property("guarded").toBool());
        testkit::settle(200);
        QVERIFY(webView()->property("url").toUrl().isEmpty());
        // The guard is shared by the whole run, so it has to be back before the next test shows a
        // page.
        installWebWidgetGuard({m_space.baseUrl()});
    }

    void sameHtmlDoesNotReload() {
        show(QStringLiteral("<p>one</p>"));
        // The marker lives on the outer page's window object, and a reload makes a new one;
        // whether it is still there tells whether the page was loaded again. The trailing 1 is the
        // value the script returns.
        QVERIFY(evaluate(QStringLiteral("window.marker = 7; 1")).toInt() == 1);
        m_page->setPage(QStringLiteral("<p>one</p>"));
        QCOMPARE(evaluate(QStringLiteral("window.marker")).toInt(), 7);
        m_page->setPage(QStringLiteral("<p>one!</p>"));
        // While the new page loads there may be no frame yet; the script then returns an empty
        // text instead of failing, and the wait goes on.
        QVERIFY(testkit::waitUntil([&] {
            return evaluate(QStringLiteral("document.querySelector('iframe') ? "
                                           "document.querySelector('iframe').getAttribute('srcdoc') : ''"))
                       .toString() == QLatin1String("<p>one!</p>");
        }));
        // Asking for the type yields a text in either case, even when the marker does not exist.
        QCOMPARE(evaluate(QStringLiteral("typeof window.marker")).toString(), QStringLiteral("undefined"));
    }

private:
    // Needs a window in m_page, so it is for use after show() or after m_page was set by hand.
    QObject* webView() const { return m_page->view(); }

    // Makes a fresh window, sets the page and returns once it has loaded, so callers can evaluate
    // scripts straight away.
    void show(const QString& html) {
        m_page = std::make_unique<contenttest::WidgetPageWindow>(*m_engine, false);
        QVERIFY2(m_page->window(), qPrintable(m_page->errorString()));
        m_page->setPage(html);
        QVERIFY(m_page->waitLoaded());
    }

    // Runs script in the outer page and waits for its result.
    QVariant evaluate(const QString& script) { return m_page->evaluate(script); }

    // The first request for /sentinel, as a copy, or nothing while none has come. Tests poll it in
    // waitUntil and read its query afterwards.
    std::optional<testspace::Request> sentinel() const {
        const QList<testspace::Request> hits = m_space.requestsTo("GET", QStringLiteral("/sentinel"));
        if (hits.isEmpty()) {
            return std::nullopt;
        }
        return hits.first();
    }

    testspace::TestSpace m_space;
    std::unique_ptr<QQmlEngine> m_engine;
    // Declared after m_engine and so destroyed before it: the window's QML objects must not
    // outlive their engine.
    std::unique_ptr<contenttest::WidgetPageWindow> m_page;
};

int main(int argc, char** argv) {
    // Has to stay ahead of the application object: Qt WebEngine wants its set-up and custom
    // schemes in place before that exists. QTEST_MAIN would leave no room for this.
    prepareWebWidgets();
    QGuiApplication app(argc, argv);
    SandboxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webwidgetsandbox.moc"
