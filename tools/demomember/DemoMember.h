#pragma once

// A second person for the demo Space: signed in as another demo account, it watches the rooms and
// joins any meeting the demo account is in, with a test picture and a tone, so a meeting on one
// machine has someone at the other end; a meeting it rang itself it joins at once, as a caller is
// in the meeting before anyone answers. It leaves when the demo account leaves (or lets the ring
// run out).

#include "meetings/CallWebRTCSession.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace pallix {
class PallixClient;
}

namespace demomember {

class DemoMember : public QObject {
    Q_OBJECT

public:
    struct Options {
        QUrl server;
        QString userID;      // who this member is
        QString accessToken; // the fixture tokens of that account
        QString refreshToken;
        QString watchedUserID; // the demo account whose meetings it joins
        QStringList rooms;     // where to look for meetings
        bool share = false;    // shares a test screen once in a meeting
        int pollMs = 1000;
    };

    explicit DemoMember(Options options, QObject* parent = nullptr);
    ~DemoMember() override;

    void start();
    // The meeting it is in, if any.
    QString callID() const { return m_callID; }
    pallix::CallWebRTCSession* session() const { return m_session.get(); }

signals:
    void joined(const QString& callID);
    void left(const QString& callID);

private:
    static QCoro::Task<void> poll(QPointer<DemoMember> self);
    static QCoro::Task<void> enter(QPointer<DemoMember> self, pallix::Call call);
    static QCoro::Task<void> follow(QPointer<DemoMember> self);
    void leave(bool tellSpace);
    bool wanted(const pallix::Call& call) const;
    bool watchedStays(const pallix::Call& call) const;

    Options m_options;
    std::shared_ptr<pallix::PallixClient> m_client;
    std::unique_ptr<pallix::CallWebRTCSession> m_session;
    QString m_callID;
    QString m_sessionID;
    QTimer m_timer;
    bool m_busy = false;
    bool m_shared = false;
    QSet<QString> m_refused;
};

} // namespace demomember
