#include "media/MediaFactory.h"

#include "media/MediaLog.h"

#include <unistd.h>

namespace pallix {

namespace {

QString deviceId(GstDevice* device) {
    GstStructure* props = gst_device_get_properties(device);
    QString id;
    if (props) {
        for (const char* key :
             {"device.bus_path", "api.v4l2.path", "device.path", "node.name", "object.path"}) {
            if (const char* v = gst_structure_get_string(props, key)) {
                id = QString::fromUtf8(v);
                break;
            }
        }
    }
    if (id.isEmpty()) {
        gchar* name = gst_device_get_display_name(device);
        id = QString::fromUtf8(name);
        g_free(name);
    }
    if (props) {
        gst_structure_free(props);
    }
    return id;
}

bool isMonitorOrDefault(GstDevice* device, bool* isDefault) {
    GstStructure* props = gst_device_get_properties(device);
    bool monitor = false;
    if (props) {
        gboolean def = FALSE;
        if (gst_structure_get_boolean(props, "is-default", &def)) {
            *isDefault = def;
        }
        if (const char* klass = gst_structure_get_string(props, "device.class")) {
            monitor = QString::fromUtf8(klass) == QLatin1String("monitor");
        }
        gst_structure_free(props);
    }
    return monitor;
}

QList<CaptureFormat> formatsOf(GstDevice* device) {
    QList<CaptureFormat> out;
    GstCaps* caps = gst_device_get_caps(device);
    if (!caps) {
        return out;
    }
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        int w = 0;
        int h = 0;
        if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h) || w <= 0 ||
            h <= 0) {
            continue;
        }
        const bool raw = gst_structure_has_name(s, "video/x-raw");
        const bool jpeg = gst_structure_has_name(s, "image/jpeg");
        if (!raw && !jpeg) {
            continue;
        }
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const CaptureFormat& f) { return f.size == QSize(w, h); });
        if (it == out.end()) {
            out.append(CaptureFormat{QSize(w, h), jpeg});
        } else if (raw) {
            it->compressed = false;
        }
    }
    gst_caps_unref(caps);
    return out;
}

GstElement* testVideoSource(QSize size, int frameRate) {
    GError* error = nullptr;
    const QString desc =
        QStringLiteral("videotestsrc is-live=true pattern=smpte horizontal-speed=4 ! "
                       "capsfilter caps=video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1")
            .arg(size.width())
            .arg(size.height())
            .arg(frameRate);
    GstElement* bin = gst_parse_bin_from_description(desc.toUtf8().constData(), TRUE, &error);
    g_clear_error(&error);
    return bin;
}

} // namespace

PeerConnectionFactory::PeerConnectionFactory() {
    gst::ensureInitialized();
    m_testSources = qEnvironmentVariableIntValue("PALLIX_MEDIA_TEST_SOURCES") == 1;
    m_relayOnly = qEnvironmentVariableIntValue("PALLIX_ICE_RELAY_ONLY") == 1;
    const QString addresses = qEnvironmentVariable("PALLIX_ICE_LOCAL_ADDRESSES");
    if (!addresses.isEmpty()) {
        m_localAddresses = addresses.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
}

PeerConnectionFactory& PeerConnectionFactory::shared() {
    static auto* factory = new PeerConnectionFactory;
    return *factory;
}

PeerConnection* PeerConnectionFactory::createPeerConnection(const QList<IceServer>& iceServers,
                                                            QObject* parent) {
    PeerConnection::Configuration config;
    config.iceServers = iceServers;
    config.localAddresses = m_localAddresses;
    config.relayOnly = m_relayOnly;
    config.playRemoteAudio = !m_testSources;
    return new PeerConnection(config, parent);
}

QList<CaptureDevice> PeerConnectionFactory::devices(const char* klass) {
    QList<CaptureDevice> out;
    if (m_testSources) {
        return out;
    }
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, klass, nullptr);
    GList* list = gst_device_monitor_get_devices(monitor);
    for (GList* l = list; l; l = l->next) {
        auto* device = GST_DEVICE(l->data);
        CaptureDevice d;
        if (isMonitorOrDefault(device, &d.isDefault)) {
            continue;
        }
        d.id = deviceId(device);
        gchar* name = gst_device_get_display_name(device);
        d.name = QString::fromUtf8(name);
        g_free(name);
        if (QByteArray(klass) == "Video/Source") {
            d.formats = formatsOf(device);
        }
        out.append(d);
    }
    g_list_free_full(list, gst_object_unref);
    gst_object_unref(monitor);
    return out;
}

QList<CaptureDevice> PeerConnectionFactory::cameras() {
    QList<CaptureDevice> out = devices("Video/Source");
    if (out.isEmpty()) {
        CaptureDevice test;
        test.id = QString::fromLatin1(kTestCameraId);
        test.name = QStringLiteral("Test pattern");
        test.isDefault = true;
        test.isTest = true;
        test.formats = {CaptureFormat{QSize(640, 360)}, CaptureFormat{QSize(1280, 720)}};
        out.append(test);
    }
    return out;
}

QList<CaptureDevice> PeerConnectionFactory::microphones() {
    QList<CaptureDevice> out = devices("Audio/Source");
    if (out.isEmpty()) {
        CaptureDevice test;
        test.id = QString::fromLatin1(kTestMicrophoneId);
        test.name = QStringLiteral("Test tone");
        test.isDefault = true;
        test.isTest = true;
        out.append(test);
    }
    return out;
}

LocalTrack* PeerConnectionFactory::createAudioTrack(const QString& trackId, QObject* parent) {
    auto* track = new LocalTrack(false, trackId, parent);
    const QList<CaptureDevice> mics = microphones();
    const bool test = mics.first().isTest;
    if (test && !m_testSources) {
        // No microphone: the track stays silent. The others must never hear a tone in its place.
        return track;
    }
    track->setSource([test]() -> GstElement* {
        if (test) {
            GstElement* src = gst_element_factory_make("audiotestsrc", nullptr);
            g_object_set(src, "is-live", TRUE, "freq", 440.0, "volume", 0.3, "samplesperbuffer", 960,
                         nullptr);
            return src;
        }
        // The system's default input (PulseAudio or PipeWire), as the sound settings choose it.
        for (const char* name : {"pulsesrc", "pipewiresrc", "autoaudiosrc"}) {
            if (GstElement* src = gst_element_factory_make(name, nullptr)) {
                return src;
            }
        }
        return nullptr;
    });
    if (!track->startCapture()) {
        qCWarning(lcMedia).noquote() << "webrtc: the microphone could not be started:"
                                     << track->errorString();
    }
    return track;
}

LocalTrack* PeerConnectionFactory::createVideoTrack(const QString& trackId, QObject* parent) {
    return new LocalTrack(true, trackId, parent);
}

bool PeerConnectionFactory::setCamera(LocalTrack* track, const QString& id, QSize size, int frameRate) {
    if (!track || !size.isValid()) {
        return false;
    }
    CaptureLimits limits{size.width(), size.height(), frameRate, true};
    if (id == QLatin1String(kTestCameraId)) {
        track->setSource([size, frameRate] { return testVideoSource(size, frameRate); }, limits);
        return true;
    }
    // Find the device again so the source is made from what is plugged in now.
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* list = gst_device_monitor_get_devices(monitor);
    gst::Ref<GstDevice> found;
    bool compressed = false;
    for (GList* l = list; l; l = l->next) {
        auto* device = GST_DEVICE(l->data);
        if (deviceId(device) == id) {
            found = gst::Ref<GstDevice>::share(device);
            for (const CaptureFormat& f : formatsOf(device)) {
                if (f.size == size) {
                    compressed = f.compressed;
                }
            }
            break;
        }
    }
    g_list_free_full(list, gst_object_unref);
    gst_object_unref(monitor);
    if (!found) {
        return false;
    }
    track->setSource(
        [found, size, compressed]() -> GstElement* {
            GstElement* src = gst_device_create_element(found.get(), nullptr);
            if (!src) {
                return nullptr;
            }
            GstElement* bin = gst_bin_new(nullptr);
            GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
            const QString caps =
                QStringLiteral("%1,width=%2,height=%3")
                    .arg(compressed ? QStringLiteral("image/jpeg") : QStringLiteral("video/x-raw"))
                    .arg(size.width())
                    .arg(size.height());
            GstCaps* gstCaps = gst_caps_from_string(caps.toUtf8().constData());
            g_object_set(filter, "caps", gstCaps, nullptr);
            gst_caps_unref(gstCaps);
            gst_bin_add_many(GST_BIN(bin), src, filter, nullptr);
            GstElement* last = filter;
            gst_element_link(src, filter);
            if (compressed) {
                GstElement* decoder = gst_element_factory_make("jpegdec", nullptr);
                gst_bin_add(GST_BIN(bin), decoder);
                gst_element_link(filter, decoder);
                last = decoder;
            }
            GstPad* pad = gst_element_get_static_pad(last, "src");
            gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
            gst_object_unref(pad);
            return bin;
        },
        limits);
    return true;
}

LocalTrack* PeerConnectionFactory::createScreenTrack(const ScreenSource& source, QObject* parent) {
    auto* track = new LocalTrack(true, QStringLiteral("screen0"), parent);
    // At most 1920x1080 and 15 frames per second; a larger screen is scaled down as a whole, so a
    // 3456x2234 display becomes 1671x1080, not a stretched 1920x1080.
    const CaptureLimits limits{1920, 1080, 15, false};
    switch (source.kind) {
    case ScreenSource::Kind::Test: {
        const QSize size = source.testSize;
        track->setSource([size] { return testVideoSource(size, 15); }, limits);
        break;
    }
    case ScreenSource::Kind::X11: {
        const QString display = source.display;
        const quint64 xid = source.xid;
        track->setSource(
            [display, xid]() -> GstElement* {
                GstElement* src = gst_element_factory_make("ximagesrc", nullptr);
                if (!src) {
                    return nullptr;
                }
                g_object_set(src, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
                if (!display.isEmpty()) {
                    g_object_set(src, "display-name", display.toUtf8().constData(), nullptr);
                }
                if (xid != 0) {
                    g_object_set(src, "xid", guint64(xid), nullptr);
                }
                return src;
            },
            limits);
        break;
    }
    case ScreenSource::Kind::Portal: {
        // pipewiresrc takes over the descriptor it is given, so every start gets its own copy.
        const int fd = source.pipewireFd >= 0 ? ::dup(source.pipewireFd) : -1;
        const quint32 node = source.pipewireNode;
        auto owned = std::shared_ptr<int>(new int(fd), [](int* p) {
            if (*p >= 0) {
                ::close(*p);
            }
            delete p;
        });
        track->setSource(
            [owned, node]() -> GstElement* {
                GstElement* src = gst_element_factory_make("pipewiresrc", nullptr);
                if (!src || *owned < 0) {
                    return src;
                }
                g_object_set(src, "fd", ::dup(*owned), "path", QByteArray::number(node).constData(),
                             "do-timestamp", TRUE, "always-copy", TRUE, nullptr);
                return src;
            },
            limits);
        break;
    }
    }
    return track;
}

} // namespace pallix
