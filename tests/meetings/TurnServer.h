#pragma once

// coturn on loopback for one test: a free port, a secret of its own for time-limited credentials
// (the REST scheme a Space uses), relays on 127.0.0.1 that may reach loopback peers, and its log in
// a folder of its own (never in the test's output: it names the users).

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace turntest {

class TurnServer {
public:
    TurnServer();
    ~TurnServer();
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;

    // Starts turnserver and waits until it listens; false (with errorText()) when it cannot.
    bool start();
    void stop();

    quint16 port() const { return m_port; }
    QString secret() const { return m_secret; }
    QString url() const;
    QString errorText() const { return m_error; }

    QString log() const;
    // Allocations the server granted to this user name.
    int allocations(const QString& username) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_secret;
    QString m_error;
};

} // namespace turntest
