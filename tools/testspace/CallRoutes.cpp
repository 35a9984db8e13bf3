/*
 * Serves calls for a test Space in two halves: HTTP routes that start, read, join, leave and
 * decline a call, and a "call:<id>" socket channel that relays frames between connections. The
 * routes work on call records in the "calls" array of the space's state: findCall hands out a
 * copy, the caller edits it, and putCall stores it and sends an event to the participants.
 * CallChannels keeps its own list of connected members per call, so an HTTP join does not enter
 * the channel, nor does a channel join seat anyone in the record. The halves meet when a channel
 * join looks up a device kind by session id, which works only once the HTTP side has stored that
 * session, and when a screen share is written to the record.
 */
#include "CallRoutes.h"

#include "ClientRoutes.h"
#include "SecretLog.h"
#include "TestSpace.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QUuid>

namespace testspace {

namespace {

// Gives UTC in whole seconds, ending in "Z". With addSeconds 60 at 10:00:30 the text reads
// 10:01:30, which is how a ring deadline is made.
QString nowText(int addSeconds = 0) {
    return QDateTime::currentDateTimeUtc().addSecs(addSeconds).toString(Qt::ISODate);
}

Reply callUnauthorized() {
    return Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
}

Reply callEnvelope(const QJsonObject& call) {
    return Reply::json(QJsonObject{{"call", call}});
}

// Changes one participant of a stored call (found by user id, and session id when given).
bool changeParticipant(QJsonObject& call, const QString& userId, const QString& sessionId,
                       const QString& status) {
    // The array is a copy, as is each object taken from it, so an edit must be written back twice:
    // the participant into the array, then the array into the call. The caller still has to store
    // the call with putCall.
    QJsonArray participants = call.value("participants").toArray();
    bool changed = false;
    for (int i = 0; i < participants.size(); ++i) {
        QJsonObject participant = participants[i].toObject();
        if (participant.value("user").toObject().value("id").toString() != userId) {
            continue;
        }
        // A session id filters only entries that carry one. If the user sits in the call with
        // session "s2", a change for "s1" is passed over, so a late leave from a replaced session
        // cannot unseat the newer one. An invited entry without a session still matches, and an
        // empty sessionId matches every entry of the user.
        if (!sessionId.isEmpty() && participant.contains("session_id") &&
            participant.value("session_id").toString() != sessionId) {
            continue;
        }
        participant.insert("status", status);
        participants[i] = participant;
        changed = true;
    }
    call.insert("participants", participants);
    return changed;
}

// A TURN server's time-limited credentials as a Space makes them for a server that shares its
// secret ("use-auth-secret"): the user name is "<expiry unix time>:<name>" and the password the
// base64 HMAC-SHA1 of that user name under the shared secret. Each issue gets a serial of its own,
// so the credentials of a refresh differ from the ones before.
QJsonObject turnServer(TestSpace& space, const QJsonObject& turn, const QString& userId, qint64 expiry) {
    // The counter lives in the space's state and is written back at once, so two issues within the
    // same second, with equal expiry, still get different user names and therefore different
    // passwords.
    const int serial = space.state().value("turn_serial").toInt() + 1;
    space.state().insert("turn_serial", serial);
    // For expiry 5000, user "u1" and serial 3 this gives "5000:u1.3". The password below is
    // computed over exactly this text, so any change to the format must happen before the hash.
    const QString username = QStringLiteral("%1:%2.%3").arg(expiry).arg(userId).arg(serial);
    const QByteArray credential =
        QMessageAuthenticationCode::hash(username.toUtf8(), turn.value("secret").toString().toUtf8(),
                                         QCryptographicHash::Sha1)
            .toBase64();
    return QJsonObject{{"urls", turn.value("urls")},
                       {"username", username},
                       {"credential", QString::fromLatin1(credential)},
                       {"credential_type", QStringLiteral("password")}};
}

} // namespace

// Empty arguments leave their key out instead of storing an empty string. changeParticipant
// depends on this: it tells an entry without a session from one bound to a session by whether
// "session_id" is present.
QJsonObject makeCallParticipant(const QJsonObject& user, const QString& status, const QString& sessionId,
                                const QString& deviceKind, const QString& ringUntil) {
    QJsonObject participant{{"user", user}, {"status", status}};
    if (!sessionId.isEmpty()) {
        participant.insert("session_id", sessionId);
    }
    if (!deviceKind.isEmpty()) {
        participant.insert("device_kind", deviceKind);
    }
    if (!ringUntil.isEmpty()) {
        participant.insert("ring_until", ringUntil);
    }
    return participant;
}

QJsonObject makeCall(const QString& id, const QString& roomId, const QJsonArray& participants,
                     const QString& startedAt, const QString& media, const QString& status) {
    return QJsonObject{{"id", id},
                       {"room_id", roomId},
                       {"media", media},
                       {"status", status},
                       {"participants", participants},
                       {"started_at", startedAt}};
}

// Returns a copy, so edits stay local until putCall stores them. An unknown id gives an empty
// object, which callers test with isEmpty().
QJsonObject findCall(TestSpace& space, const QString& callId) {
    for (const auto& value : space.state().value("calls").toArray()) {
        if (value.toObject().value("id").toString() == callId) {
            return value.toObject();
        }
    }
    return {};
}

// Replaces the record with the same id in place, keeping its position in the list, or appends it
// when the id is new. The state is updated before the events are queued, and an empty eventType
// stores the call without telling anyone.
void putCall(TestSpace& space, const QJsonObject& call, const QString& eventType) {
    QJsonArray calls = space.state().value("calls").toArray();
    bool replaced = false;
    for (int i = 0; i < calls.size(); ++i) {
        if (calls[i].toObject().value("id") == call.value("id")) {
            calls[i] = call;
            replaced = true;
        }
    }
    if (!replaced) {
        calls.append(call);
    }
    space.state().insert("calls", calls);
    if (eventType.isEmpty()) {
        return;
    }
    // A set, so a user listed twice among the participants gets one event. The recipients come
    // from the call as passed in, so someone removed from it beforehand is not told, while those
    // with status "left" or "declined" still are.
    QSet<QString> users;
    for (const auto& value : call.value("participants").toArray()) {
        users.insert(value.toObject().value("user").toObject().value("id").toString());
    }
    for (const QString& userId : std::as_const(users)) {
        if (!userId.isEmpty()) {
            space.appendUserEvent(userId, QJsonObject{{"type", eventType},
                                                      {"room_id", call.value("room_id")},
                                                      {"payload", QJsonObject{{"call", call}}}});
        }
    }
}

// The handlers keep a reference to the space or a pointer to its CallChannels child, so the space
// has to outlive them. In these routes the id is the second part of the pattern, which is segment
// 4 of the request's path.
void installCallRoutes(TestSpace& space) {
    // Owned by the space through its QObject parent, so nothing here deletes it.
    auto* channels = new CallChannels(space);
    space.handleTopics(QStringLiteral("call:"), [channels](int connection, const Frame& frame) {
        return channels->onFrame(connection, frame);
    });

    space.apiRoute("POST", "/rooms/*/calls", [&space](const Request& request) {
        const QJsonObject account = accountForBearer(space, request.bearerToken());
        if (account.isEmpty()) {
            return callUnauthorized();
        }
        const QJsonObject user = account.value("user").toObject();
        const QString roomId = request.segments.value(4);
        const QJsonObject body = request.jsonBody();
        // The caller takes the first seat as "joined" with the session from the body. The other
        // members of the room follow as "invited", without a session, and ring for 60 seconds.
        QJsonArray participants{makeCallParticipant(user, QStringLiteral("joined"),
                                                    body.value("session_id").toString(),
                                                    body.value("device_kind").toString())};
        for (const auto& member : space.state().value("members").toObject().value(roomId).toArray()) {
            const QJsonObject other = member.toObject().value("user").toObject();
            // The room's member list may include the caller, who is already seated as "joined" and
            // must not be invited too.
            if (other.value("id") != user.value("id")) {
                participants.append(
                    makeCallParticipant(other, QStringLiteral("invited"), {}, {}, nowText(60)));
            }
        }
        // Read, raised and stored before use, so a state without a counter starts at "call-1" and
        // later calls get fresh ids.
        const int number = space.state().value("call_counter").toInt() + 1;
        space.state().insert("call_counter", number);
        QJsonObject call = makeCall(QStringLiteral("call-%1").arg(number), roomId, participants, nowText(),
                                    body.value("media").toString(QStringLiteral("video")));
        call.insert("initiator", user);
        putCall(space, call, QStringLiteral("call.invited"));
        QJsonObject envelope{{"call", call}};
        if (!space.state().value("call_start_omit_session_id").toBool()) {
            // A body without "session_id" yields an undefined value, and inserting that into a
            // QJsonObject adds no key.
            envelope.insert("session_id", body.value("session_id"));
        }
        // Only the answer is delayed. The call is already stored and its "call.invited" events
        // already handed over, so other users can act on the call while the caller still waits.
        return Reply::json(envelope, 201).after(space.state().value("call_start_delay_ms").toInt());
    });
    space.apiRoute("GET", "/calls/*", [&space](const Request& request) {
        if (accountForBearer(space, request.bearerToken()).isEmpty()) {
            return callUnauthorized();
        }
        const QJsonObject call = findCall(space, request.segments.value(4));
        if (call.isEmpty()) {
            return Reply::error(404, QStringLiteral("not_found"),
                                QStringLiteral("That call does not exist."));
        }
        return callEnvelope(call);
    });
    space.apiRoute("GET", "/rooms/*/calls/active", [&space](const Request& request) {
        if (accountForBearer(space, request.bearerToken()).isEmpty()) {
            return callUnauthorized();
        }
        const QString roomId = request.segments.value(4);
        // Takes the first call of the room in stored order that has not ended. With none, the
        // answer carries a null "call" instead of an error.
        for (const auto& value : space.state().value("calls").toArray()) {
            const QJsonObject call = value.toObject();
            if (call.value("room_id").toString() == roomId && call.value("status").toString() != "ended") {
                return callEnvelope(call);
            }
        }
        return Reply::json(QJsonObject{{"call", QJsonValue::Null}});
    });
    // Shared by leave and decline, and copied into both handlers because this local is gone once
    // the function returns. It alters only the user's participant entry, not the status of the
    // call itself.
    const auto change = [&space](const Request& request, const QString& status, bool bySession) {
        const QJsonObject account = accountForBearer(space, request.bearerToken());
        if (account.isEmpty()) {
            return callUnauthorized();
        }
        QJsonObject call = findCall(space, request.segments.value(4));
        if (call.isEmpty()) {
            return Reply::error(404, QStringLiteral("not_found"),
                                QStringLiteral("That call does not exist."));
        }
        const QString userId = account.value("user").toObject().value("id").toString();
        // Leave applies to the session named in the body; decline passes an empty id and so covers
        // the user's entries whatever their session.
        const QString sessionId = bySession ? request.jsonBody().value("session_id").toString() : QString();
        // When nothing matched, for example a leave from an outdated session, no event goes out,
        // yet the request still answers ok.
        if (changeParticipant(call, userId, sessionId, status)) {
            putCall(space, call, QStringLiteral("call.updated"));
        }
        return Reply::json(QJsonObject{{"ok", true}});
    };
    space.apiRoute("POST", "/calls/*/leave", [change](const Request& request) {
        return change(request, QStringLiteral("left"), true);
    });
    space.apiRoute("POST", "/calls/*/decline", [change](const Request& request) {
        return change(request, QStringLiteral("declined"), false);
    });
    // A media session joins with its session id; a newer session of the same user takes the seat.
    space.apiRoute("POST", "/calls/*/join", [&space](const Request& request) {
        const QJsonObject account = accountForBearer(space, request.bearerToken());
        if (account.isEmpty()) {
            return callUnauthorized();
        }
        QJsonObject call = findCall(space, request.segments.value(4));
        // An ended call is reported like an unknown one, so a join cannot set its status back to
        // "active" further down.
        if (call.isEmpty() || call.value("status").toString() == QLatin1String("ended")) {
            return Reply::error(404, QStringLiteral("not_found"),
                                QStringLiteral("That call does not exist."));
        }
        const QJsonObject user = account.value("user").toObject();
        const QJsonObject body = request.jsonBody();
        QJsonObject seat =
            makeCallParticipant(user, QStringLiteral("joined"), body.value("session_id").toString(),
                                body.value("device_kind").toString());
        seat.insert("joined_at", nowText());
        if (body.contains("features")) {
            seat.insert("features", body.value("features"));
        }
        // Rebuilds the list without any entry of this user, then appends the new seat. This leaves
        // one entry per joining user and drops the old "ring_until" and session along with the
        // invitation.
        QJsonArray participants;
        for (const auto& value : call.value("participants").toArray()) {
            if (value.toObject().value("user").toObject().value("id") != user.value("id")) {
                participants.append(value);
            }
        }
        participants.append(seat);
        call.insert("participants", participants);
        call.insert("status", QStringLiteral("active"));
        putCall(space, call, QStringLiteral("call.updated"));
        return Reply::json(QJsonObject{{"call", call}, {"session_id", body.value("session_id")}});
    });
    // Registered after "/calls/*" so it wins. Loopback needs no relay; a test may put servers in
    // "ice_servers", and a TURN server in "turn" for which each answer issues new credentials.
    space.apiRoute("GET", "/calls/ice-servers", [&space](const Request& request) {
        const QJsonObject account = accountForBearer(space, request.bearerToken());
        if (account.isEmpty()) {
            return callUnauthorized();
        }
        // A copy of the stored list, so the TURN entry appended below goes into this answer only
        // and does not pile up in the state.
        QJsonArray servers = space.state().value("ice_servers").toArray();
        const QJsonObject turn = space.state().value("turn").toObject();
        // One expiry for the credentials and the answer: read apart, the clock's second could turn
        // between them.
        const qint64 expiry = QDateTime::currentSecsSinceEpoch() + turn.value("ttl").toInt(3600);
        if (!turn.isEmpty()) {
            secretlog::note(turn.value("secret").toString());
            servers.append(
                turnServer(space, turn, account.value("user").toObject().value("id").toString(), expiry));
        }
        return Reply::json(QJsonObject{
            {"ice_servers", servers},
            {"expires_at", QDateTime::fromSecsSinceEpoch(expiry, Qt::UTC).toString(Qt::ISODate)}});
    });
}

CallChannels::CallChannels(TestSpace& space)
    : QObject(&space)
    , m_space(space) {
    // CallChannels::of finds the object by this name, so the two strings must stay equal.
    setObjectName(QStringLiteral("testspace-call-channels"));
}

// Looks among the space's direct children, where the constructor placed the object. Gives null if
// installCallRoutes has not run for this space.
CallChannels* CallChannels::of(TestSpace& space) {
    return space.findChild<CallChannels*>(QStringLiteral("testspace-call-channels"),
                                          Qt::FindDirectChildrenOnly);
}

// Derives the user from the connection's token: "sock-u1" gives "u1", 5 being the length of
// "sock-". A token without that prefix is taken as the user id itself.
QString CallChannels::userOf(int connection) const {
    const QString token = m_space.connectionToken(connection);
    return token.startsWith(QLatin1String("sock-")) ? token.mid(5) : token;
}

// Lists connections in the order they joined. Closed ones are dropped only when the next frame for
// the call reaches onFrame, so the list may still name one that has gone.
QList<int> CallChannels::joined(const QString& callId) const {
    QList<int> result;
    for (const Member& member : m_members.value(callId)) {
        result.append(member.connection);
    }
    return result;
}

void CallChannels::push(const QString& callId, const QString& event, const QJsonObject& payload,
                        int onlyConnection) {
    // Must be built with the same "call:" prefix that onFrame cuts off, so that the push carries
    // the topic the client joined.
    const QString topic = QStringLiteral("call:") + callId;
    for (const Member& member : m_members.value(callId)) {
        // Zero stands for every member of the call; another value narrows the push to that one
        // connection.
        if (onlyConnection == 0 || member.connection == onlyConnection) {
            m_space.sendToConnection(member.connection, QStringLiteral("1"), QJsonValue::Null, topic, event,
                                     payload);
        }
    }
}

// Handles one frame in a fixed order: drop closed connections, deal with a join, turn away
// non-members, then act on the event. Apart from the silent test modes each frame gets a
// "phx_reply", and the result is true on every path.
bool CallChannels::onFrame(int connection, const Frame& frame) {
    const QString callId = frame.topic.mid(5);
    // Echoes the frame's own join ref and ref, by which a Phoenix client matches a reply to its
    // request.
    auto reply = [&](const QString& status, const QJsonObject& response) {
        m_space.sendToConnection(connection, frame.joinRef, frame.ref, frame.topic,
                                 QStringLiteral("phx_reply"),
                                 QJsonObject{{"status", status}, {"response", response}});
    };
    // A reference into the map, so the changes below are kept. Indexing creates an empty list for
    // a call id seen for the first time.
    QList<Member>& members = m_members[callId];
    // Connections that went away leave the call's channel.
    members.removeIf([this](const Member& m) { return m_space.connectionToken(m.connection).isEmpty(); });
    // Searched after the clean-up above, since removing elements would invalidate the iterator.
    const auto self = std::find_if(members.begin(), members.end(),
                                   [connection](const Member& m) { return m.connection == connection; });

    if (frame.event == QLatin1String("phx_join")) {
        // No reply and no membership: the client's join stays unanswered, and its later frames are
        // treated as those of a non-member.
        if (m_joinMode == JoinMode::silent) {
            return true;
        }
        if (m_joinMode == JoinMode::refuse) {
            // The refusal comes in one of two shapes, a plain "reason" or a nested "error" with a
            // "code", so a test can present either to the client.
            reply(QStringLiteral("error"),
                  m_reasonKey ? QJsonObject{{"reason", m_refuseReason}}
                              : QJsonObject{{"error", QJsonObject{{"code", m_refuseReason}}}});
            return true;
        }
        const Member joining{connection, userOf(connection), frame.payload.value("session_id").toString()};
        // A newer session of the same user replaces the older one.
        const QJsonObject callRecord = findCall(m_space, callId);
        QString deviceKind;
        // Finds the device kind of the newcomer, not of the session being replaced, by matching
        // the session id in the call record. If nothing matches, the notice below goes out without
        // "device_kind".
        for (const auto& value : callRecord.value("participants").toArray()) {
            const QJsonObject participant = value.toObject();
            if (participant.value("session_id").toString() == joining.sessionId) {
                deviceKind = participant.value("device_kind").toString();
            }
        }
        // Notices go out before the removal below, while the older entries are still listed. If u1
        // is on connection 3 with "s1" and joins on connection 7 with "s2", connection 3 is told
        // and 7 alone stays. A reconnect with the same session id replaces the old entry without a
        // notice.
        for (const Member& other : std::as_const(members)) {
            if (other.userId == joining.userId && other.connection != connection &&
                other.sessionId != joining.sessionId) {
                QJsonObject payload;
                if (!deviceKind.isEmpty()) {
                    payload.insert("device_kind", deviceKind);
                }
                m_space.sendToConnection(other.connection, QStringLiteral("1"), QJsonValue::Null, frame.topic,
                                         QStringLiteral("session.replaced"), payload);
            }
        }
        // Keeps one entry per user and one per connection, so a repeated join on the same socket
        // adds no duplicate.
        members.removeIf(
            [&](const Member& m) { return m.userId == joining.userId || m.connection == connection; });
        members.append(joining);
        reply(QStringLiteral("ok"), {});
        return true;
    }
    if (self == members.end()) {
        reply(QStringLiteral("error"), QJsonObject{{"reason", "unmatched topic"}});
        return true;
    }
    // Copied because erasing the entry on leave invalidates the iterator.
    const Member sender = *self;
    if (frame.event == QLatin1String("phx_leave")) {
        members.erase(self);
        reply(QStringLiteral("ok"), {});
    } else if (frame.event == QLatin1String("signal")) {
        // The sender is the socket's own user, whatever the frame claims.
        const QString target = frame.payload.value("target_user_id").toString();
        // With one entry per user, at most one connection receives the signal. If the target is
        // not in the channel nothing is sent, and the sender still gets "ok".
        for (const Member& member : std::as_const(members)) {
            if (member.userId == target) {
                m_space.sendToConnection(member.connection, QStringLiteral("1"), QJsonValue::Null,
                                         frame.topic, QStringLiteral("signal"),
                                         QJsonObject{{"from_user_id", sender.userId},
                                                     {"from_session_id", sender.sessionId},
                                                     {"kind", frame.payload.value("kind")},
                                                     {"payload", frame.payload.value("payload")}});
            }
        }
        reply(QStringLiteral("ok"), {});
    } else if (frame.event == QLatin1String("media")) {
        for (const Member& member : std::as_const(members)) {
            // The sender knows its own state already, so it gets just the reply.
            if (member.connection != connection) {
                m_space.sendToConnection(
                    member.connection, QStringLiteral("1"), QJsonValue::Null, frame.topic,
                    QStringLiteral("media"),
                    QJsonObject{{"user_id", sender.userId},
                                {"audio_muted", frame.payload.value("audio_muted")},
                                {"video_enabled", frame.payload.value("video_enabled")}});
            }
        }
        reply(QStringLiteral("ok"), {});
    } else if (frame.event == QLatin1String("share")) {
        // Both test modes return before anything is pushed or recorded, so a share that is refused
        // or left unanswered leaves no trace in the call.
        if (m_shareMode == ShareMode::silent) {
            return true;
        }
        if (m_shareMode == ShareMode::conflict) {
            reply(QStringLiteral("error"), QJsonObject{{"error", QJsonObject{{"code", "conflict"}}}});
            return true;
        }
        reply(QStringLiteral("ok"), {});
        // Anything but "start" counts as stopping. A stop carries the reason alone, and the
        // presence of "user_id" is what later tells the two apart.
        QJsonObject state{
            {"reason", frame.payload.value("action").toString() == "start" ? "started" : "stopped"}};
        if (frame.payload.value("action").toString() == QLatin1String("start")) {
            state.insert("user_id", sender.userId);
            state.insert("stream_id", frame.payload.value("stream_id"));
            state.insert("source", frame.payload.value("source"));
            state.insert("audio", frame.payload.value("audio"));
        }
        push(callId, QStringLiteral("share.changed"), state);
        // The call record names the sharer too, as a Space keeps it.
        QJsonObject record = findCall(m_space, callId);
        if (!record.isEmpty()) {
            // The old sharing fields are cleared in both cases: a stop then leaves none behind,
            // and a new start cannot mix with values from the previous sharer.
            for (const char* key : {"sharing_user_id", "sharing_stream_id", "sharing_source"}) {
                record.remove(QLatin1String(key));
            }
            if (state.contains("user_id")) {
                record.insert("sharing_user_id", state.value("user_id"));
                record.insert("sharing_stream_id", state.value("stream_id"));
                record.insert("sharing_source", state.value("source"));
            }
            // Sends the record to its participants as a user event, which also reaches those who
            // are not connected to the call's channel.
            putCall(m_space, record, QStringLiteral("call.updated"));
        }
    } else {
        // Other events from a member are acknowledged without any effect, so the client does not
        // wait for a reply.
        reply(QStringLiteral("ok"), {});
    }
    return true;
}

} // namespace testspace
