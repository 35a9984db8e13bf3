// With GStreamer's and the ICE agent's debug output fully on, TURN credentials given to a connection
// never appear in it.

#include "media/GstSupport.h"
#include "media/MediaFactory.h"

#include "../testkit/TestKit.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace pallix;

class TestLogRedaction : public QObject {
    Q_OBJECT

    static int threadCount() {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            return 0;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Threads:")) {
                return line.mid(8).trimmed().toInt();
            }
        }
        return 0;
    }

private slots:
    void turnCredentialsStayOutOfDebugOutput() {
        // Before GStreamer starts: everything of webrtcbin and the ICE agent at the highest level.
        qputenv("GST_DEBUG", "webrtc*:9,nice*:9,GST_ELEMENT_FACTORY:9");
        qputenv("GST_DEBUG_NO_COLOR", "1");
        // libnice logs through GLib, its debug lines on standard output.
        qputenv("G_MESSAGES_DEBUG", "all");
        QTemporaryFile capture;
        QVERIFY(capture.open());
        std::fflush(stdout);
        std::fflush(stderr);
        const int savedOut = ::dup(STDOUT_FILENO);
        const int savedErr = ::dup(STDERR_FILENO);
        ::dup2(capture.handle(), STDOUT_FILENO);
        ::dup2(capture.handle(), STDERR_FILENO);

        const int before = threadCount();
        const QString user = QStringLiteral("1700000000:ann-user");
        const QString secret = QStringLiteral("Zq9-topsecret-credential");
        {
            auto& factory = PeerConnectionFactory::shared();
            factory.setUseTestSources(true);
            factory.setLocalAddresses({QStringLiteral("127.0.0.1")});
            std::unique_ptr<LocalTrack> audio(factory.createAudioTrack(QStringLiteral("audio0")));
            // A TURN server on loopback that is not there: gathering tries it and gives up.
            std::unique_ptr<PeerConnection> pc(factory.createPeerConnection(
                {IceServer{{QStringLiteral("turn:127.0.0.1:3478?transport=udp")}, user, secret}}));
            pc->addTrack(audio.get(), QStringLiteral("local"));
            QVERIFY(pc->setIceServers({IceServer{{QStringLiteral("turn:127.0.0.1:3479")}, user, secret}}));
            const SessionDescription offer = testkit::run(pc->createOffer());
            testkit::run(pc->setLocalDescription(offer));
            QTest::qWait(1000);
            pc->close();
        }
        // The ICE agent's threads wind down after the connection goes; a process that exits
        // under them, with every debug line on, can free what they still log through.
        testkit::waitUntil([before] { return threadCount() <= before; }, 10'000);

        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut, STDOUT_FILENO);
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedOut);
        ::close(savedErr);
        capture.seek(0);
        const QByteArray log = capture.readAll();
        QVERIFY2(log.contains("webrtcbin"), "the debug output was not captured");
        QVERIFY2(log.contains("libnice-DEBUG"), "the ICE agent's output was not captured");
        QVERIFY(!log.contains(secret.toUtf8()));
        QVERIFY(!log.contains(QUrl::toPercentEncoding(secret)));
        QVERIFY(!log.contains("ann-user"));
        QVERIFY(log.contains("turn://***@"));
        QVERIFY(log.contains("user/pass : *** -- ***"));
    }
};

QTEST_GUILESS_MAIN(TestLogRedaction)
#include "tst_logredaction.moc"
