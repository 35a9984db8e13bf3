/*
 * Joins real media sessions to a loopback call and judges by received buffer counts whether media
 * passes between them. A test gets its parties from joinParty, waits for flows to hold, and uses
 * grows after a disturbance to show that media still arrives.
 */
#pragma once

// Shared steps of the tests that run media sessions against a loopback call.

#include "LoopbackCall.h"

#include "meetings/CallWebRTCSession.h"

#include "../testkit/TestKit.h"

#include <QDebug>

#include <functional>
#include <memory>

namespace calltest {

using State = pallix::PeerConnection::ConnectionState;

constexpr int kLimit = 240'000; // only ctest's timeout really bounds these waits

inline quint64 receivedFrom(pallix::CallWebRTCSession* at, const QString& from, bool video) {
    pallix::PeerConnection* pc = at->peer(from);
    if (!pc) {
        return 0;
    }
    quint64 n = 0;
    for (pallix::MediaTrack* t : pc->remoteTracks()) {
        if (t && t->isVideo() == video) {
            // Takes the highest count among tracks of this kind rather than their sum: 12 and 40
            // give 40.
            n = std::max(n, t->bufferCount());
        }
    }
    return n;
}

struct Party {
    std::unique_ptr<pallix::CallWebRTCSession> session;
    QString id;
    // Shared with the session's callback, so the count stays valid when the Party is moved.
    std::shared_ptr<int> reconnected = std::make_shared<int>(0);
    pallix::CallWebRTCSession* operator->() const { return session.get(); }
};

// Both ends connected, each hearing and seeing the other.
inline bool flows(const Party& a, const Party& b) {
    // Checks the pair from both sides, since media may pass in one direction alone.
    for (auto [x, y] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        pallix::PeerConnection* pc = (*x)->peer(y->id);
        if (!pc || pc->connectionState() != State::Connected ||
            receivedFrom(x->session.get(), y->id, false) < 10 ||
            receivedFrom(x->session.get(), y->id, true) < 5) {
            return false;
        }
    }
    return true;
}

inline bool grows(const std::function<quint64()>& count) {
    // Measured from the count at the call: starting at 12, it needs 17. Totals from before cannot
    // satisfy it.
    const quint64 start = count();
    return testkit::waitUntil([&] { return count() >= start + 5; }, kLimit);
}

// A session of a new participant, joined through the session's own join.
inline Party joinParty(LoopbackCall& call, const QString& id, pallix::Clock* clock = nullptr,
                       bool screenShare = true) {
    // Lets a user who is already on the record join without a second entry.
    if (!call.hasUser(id)) {
        call.addUser(id, id.toUpper(), screenShare);
    }
    Party p;
    p.id = id;
    p.session = std::make_unique<pallix::CallWebRTCSession>();
    if (clock) {
        p.session->setClock(*clock);
    }
    p.session->setChannelFactory(call.channelFactory());
    p.session->onReconnected = [counter = p.reconnected] { ++*counter; };
    // Followed before the join, because the channel publishes the joined record while the join is
    // still running.
    call.follow(p.session.get());
    const bool ok =
        testkit::run(p.session->join(call.record(), call.space(), id,
                                     QUrl(QStringLiteral("http://127.0.0.1")), id + QStringLiteral("-1")));
    // A failed join is logged but the Party is still returned, so the caller has to check the
    // session.
    if (!ok) {
        qWarning() << "join failed" << p.session->errorMessage().value_or(QString());
    }
    return p;
}

} // namespace calltest
