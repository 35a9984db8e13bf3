#pragma once

// The test Space in a process of its own, so a test can kill it with SIGKILL and start it again on
// the same port with the same data.

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrl>

namespace faults {

class SpaceProcess {
public:
    // The Space keeps its state in stateFile; seedFile is read when stateFile does not exist yet.
    SpaceProcess(QString stateFile, QString seedFile);
    ~SpaceProcess();

    // Starts the Space (port 0: any free one) and waits until it listens. False when it exits instead.
    bool start(quint16 port = 0);
    // SIGKILL, then waits for the process to be gone.
    void kill();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    quint16 port() const { return m_port; }
    QUrl baseUrl() const;
    // How many requests for this method and path the running process has received.
    int requestCount(const QByteArray& method, const QByteArray& path) const;
    // Makes the running Space answer requests matching the pattern badly (kind as the Space names
    // them; times < 0: for good). False when the Space refused.
    bool injectFault(const QByteArray& method, const QString& pattern, const QString& kind, int times = -1);
    // The Space's state as it last wrote it.
    QJsonObject savedState() const;
    QString output() const { return QString::fromUtf8(m_output); }

private:
    QString m_stateFile;
    QString m_seedFile;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// A seed file with the accounts and rooms given; returns false when it cannot be written.
bool writeSeed(const QString& path, const QJsonObject& seed);

} // namespace faults
