#pragma once

// A call as the Space keeps it, in memory: the call record, the join and leave requests, and a
// channel per session that relays signals, media and share events between sessions in one process,
// stamping the sender as the Space does.

#include "meetings/CallChannel.h"
#include "meetings/CallSpace.h"
#include "meetings/CallWebRTCSession.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>

namespace calltest {

class LoopbackCall;

class RelayChannel : public pallix::CallChannel {
    Q_OBJECT

public:
    RelayChannel(LoopbackCall* call, QString userID, QString sessionID, QObject* parent);
    ~RelayChannel() override;

    QCoro::Task<void> connect() override;
    void close() override;
    bool isJoined() const override { return m_joined; }
    void sendSignal(const QString& target, const QString& kind, const nlohmann::json& payload) override;
    void sendMedia(bool audioMuted, bool videoEnabled) override;
    QCoro::Task<pallix::CallShareReply> sendShare(QString action, std::optional<QString> source, bool audio,
                                                  bool takeover, std::optional<QString> streamID) override;

    QString userID() const { return m_userID; }
    QString sessionID() const { return m_sessionID; }
    // The connection drops; it comes back (joined again) on reconnect().
    void drop();
    void reconnect();

private:
    friend class LoopbackCall;
    QPointer<LoopbackCall> m_call;
    QString m_userID;
    QString m_sessionID;
    bool m_joined = false;
    bool m_closed = false;
};

class LoopbackCall : public QObject {
    Q_OBJECT

public:
    explicit LoopbackCall(QString callID, bool video = true);
    ~LoopbackCall() override;

    pallix::Call record() const { return m_record; }
    std::shared_ptr<pallix::CallSpace> space();
    pallix::CallWebRTCSession::ChannelFactory channelFactory();
    RelayChannel* channel(const QString& userID) const { return m_channels.value(userID); }

    // Users known to the Space; features as they announce them.
    void addUser(const QString& id, const QString& name, bool screenShare = true);
    bool hasUser(const QString& id) const { return m_record.participant(id).has_value(); }
    // The Space's record changes: someone joined (with a session) or left.
    void markJoined(const QString& id, const QString& sessionID) { setJoined(id, sessionID, true); }
    void leave(const QString& id) { setJoined(id, QString(), false); }
    int pendingDeliveries() const { return m_pending; }
    QStringList candidateLines;
    // Sessions that follow the record, as the call controller passes it on.
    void follow(pallix::CallWebRTCSession* session) { m_followers.append(session); }
    void publish();

    // Injects a signal as the Space would relay it.
    void relay(const QString& from, const std::optional<QString>& fromSession, const QString& to,
               const QString& kind, const nlohmann::json& payload);
    void setRefuseJoin(const QString& reason) { m_refuse = reason; }
    // Signals of this kind are not delivered (a line that loses them).
    void setDropKind(const QString& kind) { m_dropKind = kind; }

    int joins() const { return m_joins; }
    // Lookups of the call answered so far; the next `unsureLookups` answer "unknown" (Space unreachable).
    int lookups = 0;
    int unsureLookups = 0;
    QStringList leaves() const { return m_leaves; }
    void recordLeave(const QString& sessionID) { m_leaves.append(sessionID); }
    // Leave requests arrive but get no answer until released (a network that went away).
    bool holdLeaves = false;
    void releaseLeaves() {
        holdLeaves = false;
        emit leavesReleased();
    }
    QHash<QString, int> signalCount; // "from>to:kind" -> count
    std::optional<pallix::CallShareState> sharer() const { return m_sharer; }

signals:
    void leavesReleased();

private:
    friend class RelayChannel;
    friend class Space;
    void deliver(std::function<void()> fn);
    pallix::CallShareReply share(RelayChannel* from, const QString& action, bool takeover,
                                 std::optional<QString> streamID);
    void setJoined(const QString& userID, const QString& sessionID, bool joined);

    pallix::Call m_record;
    QHash<QString, RelayChannel*> m_channels;
    QList<QPointer<pallix::CallWebRTCSession>> m_followers;
    std::optional<pallix::CallShareState> m_sharer;
    QString m_refuse;
    QString m_dropKind;
    int m_joins = 0;
    int m_pending = 0;
    QStringList m_leaves;
};

} // namespace calltest
