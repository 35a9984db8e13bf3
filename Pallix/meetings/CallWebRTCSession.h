/*
 * Joins the server side of a call to the local and remote media of one user. Requests go through a
 * CallSpace, signals come and go over a CallChannel, and media runs in PeerConnection objects.
 * Most of what is known about a participant sits in parallel maps and sets keyed by user ID, so a
 * participant who comes or goes touches several of them. Long work is written as coroutines; the
 * static ones take a QPointer to the session and often a generation number, so they can tell after
 * a wait that the session is gone or has moved on. Views read the outcome through properties and
 * their change signals.
 */
#pragma once

// The media session of one meeting: joins the call at the Space, holds its signalling channel and
// one peer connection per other participant, runs the local microphone, camera and screen share,
// and publishes what the meeting views show.

#include "media/CallScreen.h"
#include "media/MediaFactory.h"
#include "media/PeerConnection.h"
#include "media/SignalPayloads.h"
#include "meetings/CallChannel.h"
#include "meetings/CallMediaSession.h"
#include "meetings/CallSpace.h"
#include "model/Call.h"
#include "support/Clock.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pallix {

// Used here only inside shared_ptr and function signatures, so a declaration is enough and users
// of this header do not pull in the client.
class PallixClient;

// No property has a WRITE accessor: a view changes something by calling a method and learns the
// outcome from the NOTIFY signal. A setter that changes a value without emitting its signal leaves
// bound views showing the old one.
class CallWebRTCSession : public CallMediaSession {
    Q_OBJECT
    Q_PROPERTY(bool micEnabled READ micEnabled NOTIFY micEnabledChanged FINAL)
    Q_PROPERTY(bool cameraEnabled READ cameraEnabled NOTIFY cameraEnabledChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(QString mediaProblem READ mediaProblemText NOTIFY mediaProblemChanged FINAL)
    Q_PROPERTY(bool mediaProblemNeedsSettings READ mediaProblemNeedsSettings NOTIFY mediaProblemChanged FINAL)
    Q_PROPERTY(pallix::MediaTrack* localVideo READ localVideo NOTIFY localMediaChanged FINAL)
    Q_PROPERTY(pallix::MediaTrack* localShare READ localShare NOTIFY localShareChanged FINAL)
    Q_PROPERTY(pallix::MediaTrack* remoteShare READ remoteShare NOTIFY remoteVideoChanged FINAL)
    Q_PROPERTY(bool sharingIsOwn READ sharingIsOwn NOTIFY shareChanged FINAL)
    Q_PROPERTY(bool shareConflict READ shareConflict NOTIFY shareConflictChanged FINAL)
    Q_PROPERTY(QString shareNotice READ shareNoticeText NOTIFY shareNoticeChanged FINAL)
    Q_PROPERTY(bool constrained READ constrained NOTIFY constrainedChanged FINAL)
    Q_PROPERTY(
        bool videoPausedForBandwidth READ videoPausedForBandwidth NOTIFY videoPausedForBandwidthChanged FINAL)

public:
    using ConnectionState = PeerConnection::ConnectionState;
    // A default-constructed state means unmuted with video on, which is also what QHash::value
    // gives for a participant without an entry. The comparison covers both fields, so two states
    // can be tested for a real change in one step.
    struct RemoteMediaState {
        bool audioMuted = false;
        bool videoEnabled = true;
        bool operator==(const RemoteMediaState&) const = default;
    };
    // Builds the call channel of a join; the default builds the Space's websocket channel.
    struct ChannelParams {
        QUrl serverURL;
        QString callID;
        QString sessionID;
        // A function instead of a string, so a channel can ask for a token whenever it needs one
        // and does not hold on to one that may have run out.
        std::function<QCoro::Task<QString>()> token;
    };
    using ChannelFactory = std::function<CallChannel*(const ChannelParams&, QObject* parent)>;
    using SpaceFactory = std::function<std::shared_ptr<CallSpace>(std::shared_ptr<PallixClient>)>;

    explicit CallWebRTCSession(QObject* parent = nullptr);
    ~CallWebRTCSession() override;

    // Seams: the timer clock, the channel and the Space requests.
    void setClock(Clock& clock);
    // Dereferences without a test, so m_clock must be set before anything asks for the clock.
    Clock& clock() const { return *m_clock; }
    void setChannelFactory(ChannelFactory factory) { m_channelFactory = std::move(factory); }
    void setSpaceFactory(SpaceFactory factory) { m_spaceFactory = std::move(factory); }
    static void setDefaultChannelFactory(ChannelFactory factory);
    // The Space requests for a session driven without join().
    void setSpace(std::shared_ptr<CallSpace> space) { m_space = std::move(space); }

    // ---- Lifecycle ----
    void stop() override;
    // A counter tells more than a flag would: code that remembered the number before a wait still
    // notices the stop if the session has been started again since.
    int stopGeneration() const { return m_stopGeneration; }
    bool replaced() const override { return m_replaced; }

    // ---- Joining ----
    QCoro::Task<bool> join(Call call, std::shared_ptr<PallixClient> client, QString userID, QUrl serverURL,
                           QString sessionID) override;
    // Same, with the Space requests given directly (tests, or a client already wrapped).
    QCoro::Task<bool> join(Call call, std::shared_ptr<CallSpace> space, QString userID, QUrl serverURL,
                           QString sessionID);
    QCoro::Task<void> connectChannel(bool reconcile);
    // Depends on the session ID alone, so the payload can be built and checked without a session
    // object.
    static nlohmann::json joinPayload(const QString& sessionID);
    void startStatistics();
    void stopStatistics();
    void startReseat();

    // ---- Participants ----
    void applyParticipantInfo(const Call& call) override;
    void updateParticipants(const Call& call) override;
    // Works only from its arguments, so the wording can be checked for any mix of peer states
    // without a running call.
    static QString callStatusText(const QHash<QString, ConnectionState>& states, bool connected);

    // ---- Peers and negotiation ----
    void handleSignal(const QString& from, const std::optional<QString>& fromSession, const QString& kind,
                      const nlohmann::json& payload);
    void reconcilePeers() override;
    void dropPeer(const QString& userID);
    // The meeting views' "Try again": a fresh connection and a fresh offer.
    void retry(const QString& userID);
    // The reference points into a shared_ptr kept in m_signalQueues and is good only while that
    // pointer or a copy of it lives. Code that suspends needs its own copy.
    SerialSignalQueue& signalQueue(const QString& userID);
    void enqueueOffer(const QString& userID, bool iceRestart);

    // ---- Watchdog and ICE servers ----
    void peerStateChanged(const QString& userID, ConnectionState state);
    void startWatchdog(const QString& userID);
    void applyIceServers(const QList<IceServersResponse::IceServer>& servers, const QString& expiresAt);

    // ---- Local media ----
    QCoro::Task<void> ensureMediaAccess(bool video) override;
    QCoro::Task<void> makeLocalStream(bool video);
    // Not a coroutine itself: it hands on the task of makeLocalStream, so no second coroutine
    // frame is made.
    QCoro::Task<void> startLocalMedia(bool video) override { return makeLocalStream(video); }
    void setCameraEnabled(bool enabled) override;
    void setMicrophoneEnabled(bool enabled) override;
    void selectCamera(const QString& id) override;
    void announceMediaState();
    void applySenderEncodings();

    // ---- Statistics ----
    QCoro::Task<void> pollStatistics();
    void updateSpeaking(const QHash<QString, double>& levels);
    void updateBandwidthLimit(bool limited);

    // ---- Screen sharing ----
    QCoro::Task<void> startScreenShare(bool takeover) override;
    QCoro::Task<void> stopScreenShare(bool announce);
    void applyShareChange(const std::optional<CallShareState>& state);
    bool sharingIsOwn() const;
    CallScreenPicker* screenPicker() const { return m_screenPicker; }

    // ---- Remote media ----
    void applyRemoteMedia(const QString& userID, bool audioMuted, bool videoEnabled);
    void refreshRemoteVideo();

    // ---- Observed state ----
    bool connected() const override { return m_connected; }
    bool micEnabled() const override { return m_micEnabled; }
    bool cameraEnabled() const override { return m_cameraEnabled; }
    // Properties need a plain string, so "no message" and an empty message both read as an empty
    // string here. Code that must tell them apart uses the optional getter; mediaProblemText and
    // shareNoticeText flatten their values in the same way.
    QString errorMessageText() const { return errorMessage().value_or(QString()); }
    std::optional<QString> mediaProblem() const override { return m_mediaProblem; }
    QString mediaProblemText() const { return m_mediaProblem.value_or(QString()); }
    bool mediaProblemNeedsSettings() const override { return m_mediaProblemNeedsSettings; }
    std::optional<QString> userID() const { return m_userID; }
    std::optional<QString> callID() const { return m_callID; }
    std::optional<QString> sessionID() const override { return m_sessionID; }
    std::optional<QString> roomID() const { return m_roomID; }
    // The container getters return copies, which Qt shares until one side writes. A caller can
    // therefore walk the result while the session changes its own container.
    QStringList joinedParticipants() const { return m_joinedParticipants; }
    QHash<QString, QStringList> participantFeatures() const { return m_participantFeatures; }
    QHash<QString, QString> participantNames() const { return m_participantNames; }
    QHash<QString, ConnectionState> peerStates() const { return m_peerStates; }
    QSet<QString> unreachable() const { return m_unreachable; }
    QSet<QString> restarted() const { return m_restarted; }
    QHash<QString, RemoteMediaState> remoteMedia() const { return m_remoteMedia; }
    QSet<QString> speaking() const { return m_speaking; }
    bool constrained() const { return m_constrained; }
    bool videoPausedForBandwidth() const { return m_videoPausedForBandwidth; }
    bool pausedCameraOnce() const { return m_pausedCameraOnce; }
    std::optional<CallShareState> share() const { return m_share; }
    bool shareConflict() const { return m_shareConflict; }
    std::optional<QString> shareNotice() const { return m_shareNotice; }
    QString shareNoticeText() const { return m_shareNotice.value_or(QString()); }
    void clearShareNotice();
    // The notice cards of the views: each clears only its own flag.
    void dismissShareConflict() { setShareConflict(false); }
    void dismissShareNotice() { setShareNotice(std::nullopt); }
    QList<Camera> cameras() const override { return m_cameras; }
    std::optional<QString> cameraID() const override { return m_cameraID; }
    QList<IceServer> iceServers() const { return m_iceServers; }
    CallChannel* callChannel() const { return m_callChannel; }
    bool hasLocalStream() const override { return m_hasLocalStream; }
    LocalTrack* localAudio() const { return m_localAudio; }
    MediaTrack* localVideo() const override { return m_localVideo; }
    MediaTrack* localShare() const { return m_localShare; }
    MediaTrack* remoteShare() const { return m_remoteShare; }
    // The tracks are stored as QPointers, so this has to build a new map of plain pointers. Those
    // do not turn null when a track is deleted, so read them and let them go.
    QHash<QString, MediaTrack*> remoteVideo() const;
    QHash<QString, QMap<QString, QPointer<MediaTrack>>> remoteStreams() const { return m_remoteStreams; }
    // Null for a user without a connection. A rebuild puts another object under the same user ID,
    // so do not keep the pointer across a wait.
    PeerConnection* peer(const QString& userID) const { return m_peers.value(userID); }
    QStringList peerIDs() const { return m_peers.keys(); }
    // value() answers 0 for an unknown user and adds nothing to the map, which operator[] on a
    // mutable map would do.
    int heldSignalCount(const QString& userID) const { return int(m_heldSignals.value(userID).size()); }
    int pendingCandidateCount(const QString& userID) const {
        return int(m_pendingCandidates.value(userID).size());
    }
    std::optional<QString> peerSession(const QString& userID) const;
    // The watchdogs sit in a std::map because their unique_ptr values cannot be copied, which Qt's
    // shared containers expect of theirs.
    bool hasWatchdog(const QString& userID) const { return m_peerWatchdogs.contains(userID); }
    // The timer alone does not cover the time when a refresh request is out, so the flag counts as
    // scheduled too. Testing only the timer would report no refresh during that time.
    bool iceRefreshScheduled() const { return m_iceRefreshTimer.isActive() || m_iceRefreshing; }
    bool statisticsRunning() const { return m_statsRunning; }
    bool reseating() const { return m_reseating; }
    QHash<QString, RtpSender*> shareSenders() const { return m_shareSenders; }

    // Candidates can arrive before the offer or answer they belong to, and
    // PeerConnection::addIceCandidate throws while there is no remote description. They have to
    // wait somewhere, and this bounds how many may.
    static constexpr int kMaxEarlyCandidates = 64;
    static constexpr int kMaxQueuedSignals = 256;
    // In milliseconds, so 30 seconds.
    static constexpr qint64 kWatchdogMs = 30'000;
    // Two polls a second. The level element behind incoming audio measures every 100 ms, so about
    // five measurements pass between two polls.
    static constexpr qint64 kStatsIntervalMs = 500;
    static inline const char* kCameraSettingKey = "pallix.call.camera";

signals:
    void micEnabledChanged();
    void cameraEnabledChanged();
    // Serves both mediaProblem and mediaProblemNeedsSettings, so both values must be in place
    // before it is emitted.
    void mediaProblemChanged();
    void localMediaChanged();
    void localShareChanged();
    // Also the change signal of the remoteShare property, so it is needed when only the remote
    // share changes and no camera picture does.
    void remoteVideoChanged();
    void remoteMediaChanged();
    // The sharingIsOwn property is computed and has no signal of its own; this one stands for it.
    void shareChanged();
    void shareConflictChanged();
    void shareNoticeChanged();
    void constrainedChanged();
    void videoPausedForBandwidthChanged();
    void speakingChanged();
    void peersChanged();
    void participantsChanged();
    void camerasChanged();
    void iceServersChanged();
    // A signal was refused before it reached a connection (sender not in the call, bad payload).
    void signalDropped(const QString& from, const QString& kind);

private:
    struct Task;
    friend struct SessionOps;

    // Joining (CallSessionJoin.cpp)
    void replacedPath(std::optional<QString> deviceKind);
    void endedPath();
    void lostPath();
    // Static with a QPointer because a member coroutine would keep a bare this across its waits.
    // The QPointer turns null when the session is destroyed and has to be tested after each
    // co_await. Parameters are taken by value since references could dangle once the caller has
    // returned.
    static QCoro::Task<void> reseat(QPointer<CallWebRTCSession> self, int generation, int attempt);
    // Carries the space and the IDs of the call it works for, so it does not depend on members
    // that a stop or another join may have changed meanwhile.
    static QCoro::Task<void> rejoin(QPointer<CallWebRTCSession> self, std::shared_ptr<CallSpace> space,
                                    QString callID, QString sessionID, int generation);
    void scheduleStatistics();
    static QCoro::Task<void> statisticsTick(QPointer<CallWebRTCSession> self, int generation);
    void installChannelCallbacks(CallChannel* channel);

    // Peers (CallSessionPeers.cpp)
    PeerConnection* makePeerConnection(const QString& userID);
    // Why a connection is replaced, which decides what becomes of the peer's restart marks.
    enum class Rebuild {
        ownOffer,   // a new negotiation of ours: fresh marks
        iceRestart, // our one restart itself: the marks stay
        peerOffer,  // to take the peer's offer: no longer given up on; the restart mark stays
    };
    // PeerConnection cannot restart ICE in place, so a restart also means a new object with a new
    // ID. Pointers, senders and IDs taken from the old connection are stale afterwards.
    PeerConnection* rebuildPeer(const QString& userID, Rebuild why);
    void closePeer(PeerConnection* pc);
    static QCoro::Task<void> sendOffer(QPointer<CallWebRTCSession> self, QString userID, bool iceRestart);
    static QCoro::Task<void> applySignal(QPointer<CallWebRTCSession> self, QString from, QString kind,
                                         nlohmann::json payload);
    // An offer whose transport differs from the one in use makes
    // PeerConnection::setRemoteDescription throw RemoteRestarted. The peerOffer kind of rebuild
    // exists for taking such an offer on a fresh connection.
    static QCoro::Task<void> acceptOffer(QPointer<CallWebRTCSession> self, QString from,
                                         SessionDescription offer);
    void releaseHeldSignals();
    // Belongs after setRemoteDescription has finished on pc, since addIceCandidate throws
    // WrongState before that.
    void flushPendingCandidates(const QString& userID, PeerConnection* pc);
    // Compares IDs, not addresses: a new connection may be allocated where a deleted one was, but
    // IDs come from a counter. PeerConnection's signals carry the ID for this kind of test.
    bool isCurrent(const QString& userID, quint64 connectionId) const;
    void watchdogExpired(const QString& userID);
    void endWatchdog(const QString& userID);
    void scheduleIceRefresh(qint64 delayMs);
    void cancelIceRefresh();
    static QCoro::Task<void> refreshIceServers(QPointer<CallWebRTCSession> self, int generation);

    // Media (CallSessionMedia.cpp)
    std::optional<CaptureDevice> preferredCamera(const QList<CaptureDevice>& devices) const;
    static std::optional<CaptureFormat> preferredFormat(const CaptureDevice& device);
    void startCapture();
    // Takes both values together because the two properties share one change signal.
    void setMediaProblem(std::optional<QString> problem, bool needsSettings);
    void addShareTrack(const QString& userID, PeerConnection* pc);
    void setShare(std::optional<CallShareState> share);
    void setConnected(bool connected);
    void setSpeaking(QSet<QString> speaking);
    void setConstrained(bool constrained);
    void setVideoPausedForBandwidth(bool paused);
    void setShareConflict(bool conflict);
    void setShareNotice(std::optional<QString> notice);

    // Not owned, and without an initial value here, so the constructor has to set it. A clock
    // passed to setClock must outlive the session.
    Clock* m_clock;
    ChannelFactory m_channelFactory;
    SpaceFactory m_spaceFactory;
    std::shared_ptr<CallSpace> m_space;
    QPointer<CallChannel> m_callChannel;
    // Plain pointers that do not turn null, so an entry has to leave the map before its connection
    // is deleted.
    QHash<QString, PeerConnection*> m_peers;

    bool m_hasLocalStream = false;
    QPointer<LocalTrack> m_localAudio;
    QPointer<LocalTrack> m_localVideo;
    std::optional<CaptureDevice> m_captureDevice;
    std::optional<CaptureFormat> m_captureFormat;
    bool m_captureInterrupted = false;
    QList<IceServer> m_iceServers;
    std::optional<QString> m_userID;
    std::optional<QString> m_callID;
    QUrl m_serverURL;
    std::optional<QString> m_sessionID;
    std::optional<QString> m_roomID;
    QStringList m_joinedParticipants;
    QHash<QString, QStringList> m_participantFeatures;
    QHash<QString, QString> m_participantNames;
    QHash<QString, QList<IceCandidate>> m_pendingCandidates;
    QSet<QString> m_restarted;
    QHash<QString, QString> m_peerSessions;
    // Shared ownership lets a task that is still running keep its queue alive after the peer's
    // entry has been removed.
    QHash<QString, std::shared_ptr<SerialSignalQueue>> m_signalQueues;
    // The session's waits are timers it owns, never suspended coroutines: stopping or destroying the
    // session ends them at once, so nothing of it outlives it.
    std::map<QString, std::unique_ptr<ClockTimer>> m_peerWatchdogs;
    ClockTimer m_iceRefreshTimer;
    // Separate from m_stopGeneration, so a refresh can be made stale on its own while the rest of
    // the session goes on.
    int m_iceRefreshGeneration = 0;
    bool m_iceRefreshing = false; // a refresh request is out
    int m_stopGeneration = 0;
    ClockTimer m_reseatTimer;
    bool m_reseating = false;
    // The inner QMap iterates in key order, so picking one of a participant's tracks gives the
    // same choice each time, which a QHash would not promise.
    QHash<QString, QMap<QString, QPointer<MediaTrack>>> m_remoteStreams;
    // A sender is a child of its PeerConnection and also goes away through removeTrack. These
    // plain pointers must be dropped at either event.
    QHash<QString, RtpSender*> m_shareSenders;
    QString m_localShareStream; // empty: no own share runs
    ClockTimer m_statsTimer;
    bool m_statsRunning = false;
    int m_statsGeneration = 0;
    QHash<QString, qint64> m_speakingSince;
    QHash<QString, qint64> m_quietSince;
    // No value means that no limited spell is being timed, which a 0 could not tell apart from a
    // real time.
    std::optional<qint64> m_limitedSince;
    bool m_pausedCameraOnce = false;
    QPointer<CallScreenCapturer> m_screenCapturer;
    // startScreenShare is a coroutine, so a second call can come while the first still waits; a
    // flag is needed for the time before a capturer exists.
    bool m_shareStarting = false;
    CallScreenPicker* m_screenPicker;
    bool m_connected = false;
    std::optional<QString> m_mediaProblem;
    bool m_mediaProblemNeedsSettings = false;
    QList<Camera> m_cameras;
    std::optional<QString> m_cameraID;
    QHash<QString, ConnectionState> m_peerStates;
    QSet<QString> m_unreachable;
    QHash<QString, RemoteMediaState> m_remoteMedia;
    QHash<QString, QPointer<MediaTrack>> m_remoteVideo;
    // Both devices count as switched on until someone turns them off, even before a local track
    // exists.
    bool m_micEnabled = true;
    bool m_cameraEnabled = true;
    std::optional<CallShareState> m_share;
    QPointer<MediaTrack> m_remoteShare;
    QPointer<LocalTrack> m_localShare;
    bool m_shareConflict = false;
    std::optional<QString> m_shareNotice;
    QSet<QString> m_speaking;
    bool m_constrained = false;
    bool m_videoPausedForBandwidth = false;
    bool m_replaced = false;
    // Holds the arguments of handleSignal except the sender, which is the key of m_heldSignals, so
    // that a held signal can be handed in again later.
    struct HeldSignal {
        std::optional<QString> fromSession;
        QString kind;
        nlohmann::json payload;
    };
    QHash<QString, QList<HeldSignal>> m_heldSignals;
    // The session that holds each joined participant's seat, as the last call record said.
    QHash<QString, QString> m_recordSessions;
    void recordSessions(const Call& call);
};

} // namespace pallix
