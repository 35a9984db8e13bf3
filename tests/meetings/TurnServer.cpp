/*
 * Runs a coturn process on loopback for a test and reads its log back. start() probes for a port,
 * launches turnserver with its files in the temporary folder and polls the log until the listener
 * line appears; log() and allocations() then answer from that same file, and url() from the port
 * the last attempt chose. The secret is drawn once in the constructor, so it stays the same over
 * every attempt. The destructor calls stop(), so the process does not outlive the object.
 */
#include "TurnServer.h"

#include "../testkit/TestKit.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUdpSocket>

namespace turntest {

namespace {

// A port free for both UDP and TCP on loopback right now.
quint16 freePort() {
    // The UDP socket stays bound while TCP is tried on the same number, so a success means both
    // were free at the same moment. Both sockets close on return, which leaves the port open to
    // others again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QUdpSocket udp;
        if (!udp.bind(QHostAddress::LocalHost, 0)) {
            continue;
        }
        const quint16 port = udp.localPort();
        QTcpServer tcp;
        if (tcp.listen(QHostAddress::LocalHost, port)) {
            return port;
        }
    }
    return 0;
}

} // namespace

TurnServer::TurnServer() {
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    m_secret = QString::number(a, 16) + QString::number(b, 16);
}

TurnServer::~TurnServer() {
    stop();
}

bool TurnServer::start() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // Another program may take the port between the probe and the start: try again on a new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        if (m_port == 0) {
            m_error = QStringLiteral("no free port");
            return false;
        }
        // A log left by an earlier attempt or run could already hold the ready line for this port
        // and end the wait below too early.
        QFile::remove(m_dir.filePath(QStringLiteral("turn.log")));
        const QStringList args{
            QStringLiteral("-n"), // no configuration file
            QStringLiteral("--no-cli"),
            QStringLiteral("--no-tls"),
            QStringLiteral("--no-dtls"),
            QStringLiteral("--listening-ip"),
            QStringLiteral("127.0.0.1"),
            QStringLiteral("--relay-ip"),
            QStringLiteral("127.0.0.1"),
            QStringLiteral("--listening-port"),
            QString::number(m_port),
            // Both parties' relays live on 127.0.0.1, which coturn refuses as a peer by default.
            QStringLiteral("--allow-loopback-peers"),
            QStringLiteral("--no-multicast-peers"),
            QStringLiteral("--use-auth-secret"),
            QStringLiteral("--static-auth-secret"),
            m_secret,
            QStringLiteral("--realm"),
            QStringLiteral("pallix.test"),
            QStringLiteral("--fingerprint"),
            QStringLiteral("--relay-threads"),
            QStringLiteral("1"),
            QStringLiteral("--userdb"),
            m_dir.filePath(QStringLiteral("turndb")),
            QStringLiteral("--pidfile"),
            m_dir.filePath(QStringLiteral("turn.pid")),
            QStringLiteral("--log-file"),
            m_dir.filePath(QStringLiteral("turn.log")),
            QStringLiteral("--simple-log"),
            QStringLiteral("--no-stdout-log"),
            QStringLiteral("--verbose"),
        };
        m_process.setProgram(QStringLiteral("turnserver"));
        m_process.setArguments(args);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("turn.err")));
        m_process.start();
        // A program that cannot be launched at all would fail on any port, so this ends the
        // attempts instead of trying the next one.
        if (!m_process.waitForStarted()) {
            m_error = QStringLiteral("turnserver does not start: ") + m_process.errorString();
            return false;
        }
        const QString ready = QStringLiteral("UDP listener opened on: 127.0.0.1:%1").arg(m_port);
        // The wait also ends when the process exits, so a port lost to another program leads to
        // the next attempt without sitting out the full wait.
        testkit::waitUntil([&] { return m_process.state() != QProcess::Running || log().contains(ready); });
        if (m_process.state() == QProcess::Running) {
            return true;
        }
        m_error = QStringLiteral("turnserver stopped at start (exit %1)").arg(m_process.exitCode());
    }
    return false;
}

void TurnServer::stop() {
    // Covers a server that never started or has already exited, so stop() can be called
    // repeatedly.
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(10'000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString TurnServer::url() const {
    return QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(m_port);
}

QString TurnServer::log() const {
    QFile file(m_dir.filePath(QStringLiteral("turn.log")));
    // Until turnserver has created the file the result is empty, which start() takes as not ready
    // yet.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

int TurnServer::allocations(const QString& username) const {
    // The closing bracket keeps a name from matching a longer one: "user <ada>" is not found in
    // "user <ada2>".
    const QString user = QStringLiteral("user <") + username + QLatin1Char('>');
    const QString text = log();
    int count = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (line.contains(user) && line.contains(QLatin1String("ALLOCATE processed, success"))) {
            ++count;
        }
    }
    return count;
}

} // namespace turntest
