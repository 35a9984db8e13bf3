#pragma once

// A small in-process mesh of participants on the WebRTC layer: each holds one connection per other
// participant and negotiates it over a queued in-memory channel, one step per peer at a time.

#include "media/MediaFactory.h"
#include "media/PeerConnection.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <variant>

namespace meshtest {

class Mesh;

struct Signal {
    QString kind; // "offer", "answer", "ice", "bye"
    pallix::SessionDescription description;
    pallix::IceCandidate candidate;
};

class Participant : public QObject {
    Q_OBJECT

public:
    Participant(Mesh* mesh, QString id);
    ~Participant() override;

    QString id() const { return m_id; }
    pallix::PeerConnection* connection(const QString& peer) const { return m_peers.value(peer); }
    QStringList peers() const { return m_peers.keys(); }
    pallix::LocalTrack* audio() const { return m_audio; }
    pallix::LocalTrack* video() const { return m_video; }
    pallix::MediaTrack* remoteTrack(const QString& peer, const QString& streamId, bool video) const;
    int offersSent() const { return m_offersSent; }
    int rebuilds() const { return m_rebuilds; }
    int staleEvents() const { return m_staleEvents; }
    QStringList candidateLines() const { return m_candidateLines; }

    // Queues an offer to the peer; restart rebuilds the connection first (our ICE restart).
    void offer(const QString& peer, bool restart = false);
    void leave();
    void receive(const QString& from, const Signal& signal);

    // Screen share towards one peer: adds or removes the track and renegotiates.
    void startShare(const QString& peer, pallix::LocalTrack* screen, const QString& streamId);
    void stopShare(const QString& peer);
    pallix::RtpSender* cameraSender(const QString& peer) const;

private:
    void enqueue(const QString& peer, std::function<QCoro::Task<void>()> op);
    void pump(const QString& peer);
    pallix::PeerConnection* make(const QString& peer);
    pallix::PeerConnection* rebuild(const QString& peer);
    void drop(const QString& peer);
    QCoro::Task<void> sendOffer(QString peer);
    QCoro::Task<void> apply(QString peer, Signal signal);
    QCoro::Task<void> accept(QString peer, pallix::SessionDescription offer);
    void flush(const QString& peer);

    Mesh* m_mesh;
    QString m_id;
    pallix::LocalTrack* m_audio;
    pallix::LocalTrack* m_video;
    QHash<QString, pallix::PeerConnection*> m_peers;
    QHash<QString, QList<pallix::IceCandidate>> m_pending;
    struct Queue {
        std::deque<std::function<QCoro::Task<void>()>> ops;
        bool running = false;
        int generation = 0;
    };
    QHash<QString, Queue> m_queues;
    QHash<QString, pallix::RtpSender*> m_shareSenders;
    struct RemoteTrack {
        QPointer<pallix::MediaTrack> track;
        QString streamId;
        quint64 connectionId;
    };
    QHash<QString, QList<RemoteTrack>> m_remote;
    int m_offersSent = 0;
    int m_rebuilds = 0;
    int m_staleEvents = 0;
    QStringList m_candidateLines;
};

class Mesh : public QObject {
    Q_OBJECT

public:
    Mesh();
    ~Mesh() override;
    Participant* add(const QString& id);
    Participant* get(const QString& id) const { return m_participants.value(id); }
    void remove(const QString& id);
    // Queued delivery, as a signalling channel would do it.
    void send(const QString& from, const QString& to, const Signal& signal);

private:
    QHash<QString, Participant*> m_participants;
    QSet<QString> m_left;
};

// True once both ends are connected and each received audio and video from the other.
bool pairFlows(Participant* a, Participant* b);
quint64 received(Participant* at, const QString& from, bool video);

} // namespace meshtest
