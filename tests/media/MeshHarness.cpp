/*
 * Runs offer, answer and candidate exchange between participants in one process and reports when
 * media flows. A signal goes from Mesh::send through a zero-delay timer to Participant::receive,
 * which queues a step for the sending peer; pump starts it, and its end starts the next. apply
 * routes the signal by kind, and replies go back through Mesh::send. While a step waits, its
 * participant may be destroyed or its connection replaced, so the negotiation steps hold QPointers
 * and go on only if their connection is still the one in m_peers.
 */
#include "MeshHarness.h"

#include "support/Async.h"

#include <QDebug>
#include <QTimer>

using pallix::PeerConnection;
using pallix::SessionDescription;
using pallix::WebRtcError;

namespace meshtest {

namespace {

// Runs one queued step and then calls done, even when the step threw: without that call the queue
// would stay marked as running and the peer would get no further steps. The arguments are taken by
// value so that they live in the coroutine frame. done uses the participant, so it is skipped once
// that is gone.
QCoro::Task<void> runOp(QPointer<Participant> self, std::function<QCoro::Task<void>()> op,
                        std::function<void()> done) {
    try {
        co_await op();
    } catch (const std::exception& e) {
        qInfo() << "mesh step failed:" << e.what();
    }
    if (self) {
        done();
    }
}

// Gives the queued lambdas something to await when their participant no longer exists.
QCoro::Task<void> nothing() {
    co_return;
}

} // namespace

Participant::Participant(Mesh* mesh, QString id)
    : QObject(mesh)
    , m_mesh(mesh)
    , m_id(std::move(id)) {
    auto& factory = pallix::PeerConnectionFactory::shared();
    m_audio = factory.createAudioTrack(QStringLiteral("audio0"), this);
    m_video = factory.createVideoTrack(QStringLiteral("video0"), this);
    factory.setCamera(m_video, QString::fromLatin1(pallix::PeerConnectionFactory::kTestCameraId),
                      QSize(320, 180), 15);
    m_video->startCapture();
}

Participant::~Participant() {
    for (PeerConnection* pc : std::as_const(m_peers)) {
        pc->close();
    }
}

// Finds the first live track of the wanted kind; an empty streamId matches any stream. rebuild
// leaves old entries in m_remote, so the connection id has to match too: after a change from
// connection 7 to 8, tracks noted under 7 are passed over.
pallix::MediaTrack* Participant::remoteTrack(const QString& peer, const QString& streamId, bool video) const {
    PeerConnection* pc = m_peers.value(peer);
    if (!pc) {
        return nullptr;
    }
    for (const RemoteTrack& r : m_remote.value(peer)) {
        if (r.track && r.connectionId == pc->id() && r.track->isVideo() == video &&
            (streamId.isEmpty() || r.streamId == streamId)) {
            return r.track;
        }
    }
    return nullptr;
}

pallix::RtpSender* Participant::cameraSender(const QString& peer) const {
    PeerConnection* pc = m_peers.value(peer);
    if (!pc) {
        return nullptr;
    }
    for (pallix::RtpSender* s : pc->senders()) {
        // Comparing the track itself keeps a screen share's sender, which also carries video, from
        // being taken for the camera's.
        if (s->track() == m_video) {
            return s;
        }
    }
    return nullptr;
}

void Participant::enqueue(const QString& peer, std::function<QCoro::Task<void>()> op) {
    m_queues[peer].ops.push_back(std::move(op));
    pump(peer);
}

// Starts the peer's next step unless one is running. Steps for different peers may overlap, those
// for one peer do not.
void Participant::pump(const QString& peer) {
    Queue& q = m_queues[peer];
    if (q.running || q.ops.empty()) {
        return;
    }
    // The step leaves the queue and running is set before it starts, because a step that never
    // suspends calls done, and so pump, from inside the call below.
    auto op = std::move(q.ops.front());
    q.ops.pop_front();
    q.running = true;
    const int generation = q.generation;
    QPointer<Participant> self(this);
    pallix::detach(runOp(self, std::move(op), [self, peer, generation] {
        // Looked up again instead of capturing q: inserting another peer can move the hash's
        // values.
        Queue& queue = self->m_queues[peer];
        // drop raises the generation. A step started at 0 that ends after a drop sees 1 and
        // returns, so it cannot clear the running flag of a newer step.
        if (queue.generation != generation) {
            return;
        }
        queue.running = false;
        self->pump(peer);
    }));
}

// Returns the peer's connection or creates it. Both tracks are added at once, so the first offer
// or answer already carries audio and video, under the stream name that received looks for.
PeerConnection* Participant::make(const QString& peer) {
    if (PeerConnection* pc = m_peers.value(peer)) {
        return pc;
    }
    PeerConnection* pc = pallix::PeerConnectionFactory::shared().createPeerConnection({}, this);
    pc->addTrack(m_audio, QStringLiteral("local"));
    pc->addTrack(m_video, QStringLiteral("local"));
    connect(pc, &PeerConnection::iceCandidate, this, [this, peer](quint64 id, const pallix::IceCandidate& c) {
        PeerConnection* current = m_peers.value(peer);
        // A replaced connection may still emit; its candidates do not belong to the new session,
        // so they are counted and not sent.
        if (!current || current->id() != id) {
            ++m_staleEvents;
            return;
        }
        m_candidateLines.append(c.candidate);
        Signal s;
        s.kind = QStringLiteral("ice");
        s.candidate = c;
        m_mesh->send(m_id, peer, s);
    });
    connect(pc, &PeerConnection::remoteTrackAdded, this,
            [this, peer](quint64 id, pallix::MediaTrack* track, const QString& streamId) {
                m_remote[peer].append(RemoteTrack{track, streamId, id});
            });
    m_peers.insert(peer, pc);
    return pc;
}

// Replaces the connection but keeps m_pending, since candidates already waiting are applied once
// the new connection has its remote description. The old one leaves m_peers before it is closed,
// so candidates it emits from then on count as stale.
PeerConnection* Participant::rebuild(const QString& peer) {
    if (PeerConnection* old = m_peers.take(peer)) {
        old->close();
        old->deleteLater();
    }
    m_shareSenders.remove(peer);
    ++m_rebuilds;
    return make(peer);
}

void Participant::drop(const QString& peer) {
    if (PeerConnection* old = m_peers.take(peer)) {
        old->close();
        old->deleteLater();
    }
    m_pending.remove(peer);
    m_remote.remove(peer);
    m_shareSenders.remove(peer);
    // The queue entry stays in the hash so that its generation survives; removing it would restart
    // the count at 0 and let an old step pass for a current one.
    Queue& q = m_queues[peer];
    q.ops.clear();
    q.running = false;
    ++q.generation;
}

void Participant::offer(const QString& peer, bool restart) {
    QPointer<Participant> self(this);
    enqueue(peer, [self, peer, restart]() -> QCoro::Task<void> {
        // The rebuild happens inside the queued step, so it cannot replace the connection under an
        // earlier step that is still waiting.
        if (restart && self) {
            self->rebuild(peer);
        }
        return self ? self->sendOffer(peer) : nothing();
    });
}

QCoro::Task<void> Participant::sendOffer(QString peer) {
    QPointer<Participant> self(this);
    QPointer<PeerConnection> pc = make(peer);
    auto step1 = pc->createOffer();
    const SessionDescription offer = co_await std::move(step1);
    if (!self || !pc || self->m_peers.value(peer) != pc) {
        co_return;
    }
    auto step2 = pc->setLocalDescription(offer);
    co_await std::move(step2);
    if (!self || !pc || self->m_peers.value(peer) != pc) {
        co_return;
    }
    // Sent only after the local description is set: apply ignores an answer unless the connection
    // is in HaveLocalOffer.
    ++self->m_offersSent;
    Signal s;
    s.kind = QStringLiteral("offer");
    s.description = offer;
    self->m_mesh->send(self->m_id, peer, s);
}

void Participant::receive(const QString& from, const Signal& signal) {
    // A bye skips the queue, so it takes effect even while a step is waiting, and clears whatever
    // was queued.
    if (signal.kind == QLatin1String("bye")) {
        drop(from);
        return;
    }
    QPointer<Participant> self(this);
    enqueue(from, [self, from, signal]() -> QCoro::Task<void> {
        return self ? self->apply(from, signal) : nothing();
    });
}

// Applies the held candidates, each once, as take empties the list. Call it only with a connection
// in place and its remote description set. A refused candidate does not stop the ones after it.
void Participant::flush(const QString& peer) {
    PeerConnection* pc = m_peers.value(peer);
    for (const pallix::IceCandidate& c : m_pending.take(peer)) {
        try {
            pc->addIceCandidate(c);
        } catch (const WebRtcError&) {
        }
    }
}

QCoro::Task<void> Participant::apply(QString peer, Signal signal) {
    QPointer<Participant> self(this);
    if (signal.kind == QLatin1String("offer")) {
        PeerConnection* pc = make(peer);
        if (pc->signalingState() != PeerConnection::SignalingState::Stable) {
            // When both sides have offered, the ids decide. Between "a" and "b", a ignores b's
            // offer because "b" is not less than "a", while b gives up its own and answers.
            if (!(peer < m_id)) {
                co_return; // our offer stands; the other side rolls back
            }
            // No rollback on this webrtcbin: give way on a new connection.
            rebuild(peer);
        }
        if (self) {
            auto step4 = self->accept(peer, signal.description);
            co_await std::move(step4);
        }
    } else if (signal.kind == QLatin1String("answer")) {
        QPointer<PeerConnection> pc = m_peers.value(peer);
        // Drops answers that no longer fit, such as one to an offer given up by a rebuild.
        if (!pc || pc->signalingState() != PeerConnection::SignalingState::HaveLocalOffer) {
            co_return;
        }
        auto step5 = pc->setRemoteDescription(signal.description);
        co_await std::move(step5);
        if (self && pc && self->m_peers.value(peer) == pc) {
            self->flush(peer);
        }
    } else if (signal.kind == QLatin1String("ice")) {
        PeerConnection* pc = m_peers.value(peer);
        if (!pc || !pc->hasRemoteDescription()) {
            // Candidates can arrive before the description they belong to. With no connection yet,
            // at most 64 are held and later ones are dropped; with a connection there is no limit.
            if (pc || m_pending.value(peer).size() < 64) {
                m_pending[peer].append(signal.candidate);
            }
            co_return;
        }
        pc->addIceCandidate(signal.candidate);
    }
}

QCoro::Task<void> Participant::accept(QString peer, SessionDescription offer) {
    QPointer<Participant> self(this);
    QPointer<PeerConnection> pc = m_peers.value(peer);
    // co_await is not allowed inside a catch handler, so the failure is noted here and the second
    // try follows outside. If that one throws as well, the exception ends the step in runOp.
    bool failed = false;
    try {
        auto step6 = pc->setRemoteDescription(offer);
        co_await std::move(step6);
    } catch (const WebRtcError&) {
        failed = true;
    }
    if (failed) {
        if (!self) {
            co_return;
        }
        pc = self->rebuild(peer);
        auto step7 = pc->setRemoteDescription(offer);
        co_await std::move(step7);
    }
    if (!self || !pc || self->m_peers.value(peer) != pc) {
        co_return;
    }
    self->flush(peer);
    auto step8 = pc->createAnswer();
    const SessionDescription answer = co_await std::move(step8);
    if (!self || !pc || self->m_peers.value(peer) != pc) {
        co_return;
    }
    auto step9 = pc->setLocalDescription(answer);
    co_await std::move(step9);
    if (!self || !pc || self->m_peers.value(peer) != pc) {
        co_return;
    }
    Signal s;
    s.kind = QStringLiteral("answer");
    s.description = answer;
    self->m_mesh->send(self->m_id, peer, s);
}

void Participant::leave() {
    // A copy of the keys, because drop changes m_peers inside the loop.
    const QStringList ids = m_peers.keys();
    for (const QString& peer : ids) {
        Signal s;
        s.kind = QStringLiteral("bye");
        m_mesh->send(m_id, peer, s);
        drop(peer);
    }
    m_audio->stopCapture();
    m_video->stopCapture();
}

// The track is added at once, while the offer that announces it waits its turn in the queue. The
// sender is kept because stopShare needs it to remove the track.
void Participant::startShare(const QString& peer, pallix::LocalTrack* screen, const QString& streamId) {
    if (PeerConnection* pc = m_peers.value(peer)) {
        m_shareSenders.insert(peer, pc->addTrack(screen, streamId));
    }
    offer(peer);
}

void Participant::stopShare(const QString& peer) {
    if (PeerConnection* pc = m_peers.value(peer)) {
        pc->removeTrack(m_shareSenders.take(peer));
    }
    offer(peer);
}

Mesh::Mesh() = default;

// Deletes the participants while the mesh's own members still exist; left to QObject's child
// cleanup, they would go after m_participants and m_left.
Mesh::~Mesh() {
    for (Participant* p : std::as_const(m_participants)) {
        delete p;
    }
}

Participant* Mesh::add(const QString& id) {
    auto* p = new Participant(this, id);
    m_participants.insert(id, p);
    return p;
}

void Mesh::remove(const QString& id) {
    if (Participant* p = m_participants.value(id)) {
        // leave comes first because send refuses ids in m_left, and the byes would be lost. The
        // participant object itself stays until the mesh is destroyed, but the id can no longer
        // send or receive.
        p->leave();
        m_left.insert(id);
    }
}

void Mesh::send(const QString& from, const QString& to, const Signal& signal) {
    if (m_left.contains(from)) {
        return;
    }
    QPointer<Mesh> self(this);
    // Delivery waits for the event loop, so a sender never runs the receiver's code inside its own
    // call. The target is looked up on arrival, and a signal for one that has left meanwhile is
    // dropped.
    QTimer::singleShot(0, this, [self, from, to, signal] {
        Participant* target = self ? self->m_participants.value(to) : nullptr;
        if (target && !self->m_left.contains(to)) {
            target->receive(from, signal);
        }
    });
}

quint64 received(Participant* at, const QString& from, bool video) {
    pallix::MediaTrack* track = at->remoteTrack(from, QStringLiteral("local"), video);
    return track ? track->bufferCount() : 0;
}

// Judges both directions; each side needs a connected state, at least 10 audio and 5 video
// buffers. With 9 and 5 it is still false, so callers poll it. Setting MESH_TRACE prints the state
// on each call, with -1 where there is no connection.
bool pairFlows(Participant* a, Participant* b) {
    if (qEnvironmentVariableIsSet("MESH_TRACE")) {
        for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
            PeerConnection* pc = x->connection(y->id());
            qInfo().noquote() << x->id() << "<-" << y->id() << (pc ? int(pc->connectionState()) : -1)
                              << (pc ? int(pc->signalingState()) : -1)
                              << (pc ? int(pc->iceConnectionState()) : -1) << received(x, y->id(), false)
                              << received(x, y->id(), true) << x->candidateLines().size()
                              << (pc ? pc->remoteTracks().size() : -1);
        }
    }
    for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        PeerConnection* pc = x->connection(y->id());
        if (!pc || pc->connectionState() != PeerConnection::ConnectionState::Connected) {
            return false;
        }
        if (received(x, y->id(), false) < 10 || received(x, y->id(), true) < 5) {
            return false;
        }
    }
    return true;
}

} // namespace meshtest
