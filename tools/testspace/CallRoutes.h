#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include "TestSpace.h"

namespace testspace {

class TestSpace;

// The meeting endpoints, kept in the state under "calls" (a list of call records):
//   POST "/rooms/{id}/calls" starts a call with the caller as its initiator, joined, and the room's
//   other members invited ("call.invited" to each); "call_start_omit_session_id" leaves "session_id" out of
//   the answer; "call_start_delay_ms" holds the answer back. GET "/calls/{id}", GET
//   "/rooms/{id}/calls/active", POST "/calls/{id}/leave" and
//   "/calls/{id}/decline" ("call.updated" to every participant after a change), POST
//   "/calls/{id}/join" (a media session takes the user's seat with its session id) and GET
//   "/calls/ice-servers" (the state's "ice_servers", none by default: loopback needs no relay; with
//   "turn": {"urls": [...], "secret": shared secret, "ttl": seconds} a TURN server is added with
//   new time-limited credentials on every answer, valid for "ttl", 3600 by default).
// The call channel "call:<id>" on the realtime socket is served by CallChannels.
void installCallRoutes(TestSpace& space);

// Records written with the Space's own code.
QJsonObject makeCallParticipant(const QJsonObject& user, const QString& status, const QString& sessionId = {},
                                const QString& deviceKind = {}, const QString& ringUntil = {});
QJsonObject makeCall(const QString& id, const QString& roomId, const QJsonArray& participants,
                     const QString& startedAt, const QString& media = QStringLiteral("video"),
                     const QString& status = QStringLiteral("active"));
// Stores the call (replacing one with its id) and sends it as an event of the given type
// ("call.invited" or "call.updated") to every participant's user stream.
void putCall(TestSpace& space, const QJsonObject& call, const QString& eventType);
QJsonObject findCall(TestSpace& space, const QString& callId);

// The call channel side of the test Space: joins, heartbeats (through the Space's own switch),
// signal relay, media and share broadcasts, replacement of an older session of the same user.
class CallChannels : public QObject {
    Q_OBJECT
public:
    enum class JoinMode { accept, refuse, silent };
    enum class ShareMode { ok, conflict, silent };

    static CallChannels* of(TestSpace& space);

    void setJoinMode(JoinMode mode, const QString& reason = QStringLiteral("ended")) {
        m_joinMode = mode;
        m_refuseReason = reason;
    }
    void setShareMode(ShareMode mode) { m_shareMode = mode; }
    // When set, a refusal carries {"reason": r} instead of {"error": {"code": r}}.
    void setRefuseWithReasonKey(bool value) { m_reasonKey = value; }

    // The connections joined to a call, oldest first.
    QList<int> joined(const QString& callId) const;
    // The user id that a connection's socket token names ("sock-<user id>").
    QString userOf(int connection) const;
    // An event on the call's topic to every joined connection, or to one.
    void push(const QString& callId, const QString& event, const QJsonObject& payload,
              int onlyConnection = 0);

private:
    friend void installCallRoutes(TestSpace& space);
    explicit CallChannels(TestSpace& space);
    bool onFrame(int connection, const Frame& frame);

    struct Member {
        int connection = 0;
        QString userId;
        QString sessionId;
    };

    TestSpace& m_space;
    JoinMode m_joinMode = JoinMode::accept;
    QString m_refuseReason = QStringLiteral("ended");
    bool m_reasonKey = false;
    ShareMode m_shareMode = ShareMode::ok;
    QHash<QString, QList<Member>> m_members; // call id -> joined connections
};

} // namespace testspace
