/*
 * Runs the test Space as a child process and steers it over two channels. What the child prints
 * gathers in m_output, where start() finds the port and requestCount() finds the logged requests;
 * faults go in over HTTP to that port. So start() has to succeed before baseUrl() or injectFault()
 * is of use. kill() leaves the port and the state file alone, so a later start(port()) resumes at
 * the same address.
 */
#include "SpaceProcess.h"

#include "TestKit.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace faults {

SpaceProcess::SpaceProcess(QString stateFile, QString seedFile)
    : m_stateFile(std::move(stateFile))
    , m_seedFile(std::move(seedFile)) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_output += m_process.readAllStandardOutput(); });
}

SpaceProcess::~SpaceProcess() {
    if (isRunning()) {
        kill();
    }
}

bool SpaceProcess::start(quint16 port) {
    // Request counts begin again with each run, and a former run's listening line cannot match
    // below.
    m_output.clear();
    m_process.start(QStringLiteral(PALLIX_TESTSPACE_BINARY),
                    {QStringLiteral("--port"), QString::number(port), QStringLiteral("--seed"), m_seedFile,
                     QStringLiteral("--state"), m_stateFile, QStringLiteral("--log-requests"),
                     QStringLiteral("--fault-control")});
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    testkit::waitUntil(
        [this] { return !isRunning() || listening.match(QString::fromUtf8(m_output)).hasMatch(); });
    const auto match = listening.match(QString::fromUtf8(m_output));
    if (!match.hasMatch()) {
        return false;
    }
    m_port = quint16(match.captured(1).toUInt());
    return true;
}

void SpaceProcess::kill() {
    m_process.kill();
    m_process.waitForFinished(-1);
    // Picks up output still buffered when the process ended.
    m_output += m_process.readAllStandardOutput();
}

QUrl SpaceProcess::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

int SpaceProcess::requestCount(const QByteArray& method, const QByteArray& path) const {
    // The closing newline makes the path match to its end: "/rooms" does not count "/rooms/7".
    return int(m_output.count("request " + method + ' ' + path + '\n'));
}

bool SpaceProcess::injectFault(const QByteArray& method, const QString& pattern, const QString& kind,
                               int times) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(baseUrl().toString() + QStringLiteral("/testspace/faults")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body{
        {"method", QString::fromLatin1(method)}, {"pattern", pattern}, {"kind", kind}, {"times", times}};
    QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    testkit::waitUntil([reply] { return reply->isFinished(); });
    // With no HTTP answer the attribute is empty and converts to 0, so the result is false.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status == 204;
}

QJsonObject SpaceProcess::savedState() const {
    QFile file(m_stateFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Unparsable content gives an empty object, just as an unopenable file does.
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeSeed(const QString& path, const QJsonObject& seed) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(seed).toJson()) > 0;
}

} // namespace faults
