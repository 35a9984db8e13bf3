#pragma once

#include "media/MediaTrack.h"
#include "media/PeerConnection.h"
#include "media/WebRtcTypes.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

namespace pallix {

struct CaptureFormat {
    QSize size;
    bool compressed = false; // only offered as JPEG at this size
    bool operator==(const CaptureFormat&) const = default;
};

struct CaptureDevice {
    QString id;   // stable: bus path or PipeWire node name, else the display name
    QString name; // display name
    bool isDefault = false;
    bool isTest = false; // a test source standing in for a missing device
    QList<CaptureFormat> formats;
};

// What a screen share captures.
struct ScreenSource {
    enum class Kind { Portal, X11, Test };
    Kind kind = Kind::Test;
    int pipewireFd = -1; // Portal: from OpenPipeWireRemote (owned by the caller)
    quint32 pipewireNode = 0;
    QString display;           // X11: display name, empty for $DISPLAY
    quint64 xid = 0;           // X11: one window, 0 for the whole screen
    QSize testSize{1280, 720}; // Test: size of the pattern
};

// The one source of peer connections and local media of the process. Media come from the devices
// found by GstDeviceMonitor (PulseAudio or PipeWire, v4l2), or from test sources when
// PALLIX_MEDIA_TEST_SOURCES=1 is set or no such device exists.
class PeerConnectionFactory : public QObject {
    Q_OBJECT

public:
    // Capabilities of webrtcbin 1.22 as this layer uses it.
    // webrtcbin 1.22 refuses a rollback of an own offer ("Not in the correct state
    // (have-local-offer) for setting local rollback description"), so glare is settled by the
    // side that gives way closing its connection and answering the other's offer on a new one.
    static constexpr bool kRollbackSupported = false;
    // Offers cannot restart ICE; an ICE restart is a rebuilt connection.
    static constexpr bool kIceRestartOffers = false;

    static PeerConnectionFactory& shared();

    // Restricts ICE to these local addresses (empty: every interface). Also read from
    // PALLIX_ICE_LOCAL_ADDRESSES (comma-separated) at start.
    void setLocalAddresses(const QStringList& addresses) { m_localAddresses = addresses; }
    QStringList localAddresses() const { return m_localAddresses; }

    // Only relay candidates (through the TURN servers) are gathered and used; no host or
    // server-reflexive ones. Also read from PALLIX_ICE_RELAY_ONLY=1 at start.
    void setRelayOnly(bool on) { m_relayOnly = on; }
    bool relayOnly() const { return m_relayOnly; }

    bool usesTestSources() const { return m_testSources; }
    void setUseTestSources(bool on) { m_testSources = on; }

    PeerConnection* createPeerConnection(const QList<IceServer>& iceServers, QObject* parent = nullptr);

    // Devices as found now (the monitor is asked on every call).
    QList<CaptureDevice> cameras();
    QList<CaptureDevice> microphones();

    // The microphone (the system default), capture started; a test tone only with test sources.
    // Without a microphone the track has no source and never captures.
    LocalTrack* createAudioTrack(const QString& trackId, QObject* parent = nullptr);
    // A camera track without a source; give it one with setCamera().
    LocalTrack* createVideoTrack(const QString& trackId, QObject* parent = nullptr);
    // Points the track at a camera in the given format; capture starts at the next startCapture().
    bool setCamera(LocalTrack* track, const QString& deviceId, QSize size, int frameRate = 30);
    // A screen track ("screen0") capped at 1920x1080 (aspect kept) and 15 frames per second.
    LocalTrack* createScreenTrack(const ScreenSource& source, QObject* parent = nullptr);

    static constexpr const char* kTestCameraId = "test-camera";
    static constexpr const char* kTestMicrophoneId = "test-microphone";

private:
    PeerConnectionFactory();
    QList<CaptureDevice> devices(const char* klass);

    QStringList m_localAddresses;
    bool m_relayOnly = false;
    bool m_testSources = false;
};

} // namespace pallix
