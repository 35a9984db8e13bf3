// Real calls between participants in one process, on test sources, with ICE held to 127.0.0.1.

#include "MeshHarness.h"

#include "../testkit/TestKit.h"

#include <QRegularExpression>
#include <QTest>

using namespace meshtest;
using pallix::PeerConnection;

namespace {

constexpr int kConnectMs = 60'000;

// Every candidate line names 127.0.0.1 and nothing else.
void verifyLoopbackOnly(const QList<Participant*>& participants) {
    static const QRegularExpression address(QStringLiteral(R"(^candidate:\S+ \d+ \S+ \d+ (\S+) \d+ typ )"));
    for (Participant* p : participants) {
        QVERIFY2(!p->candidateLines().isEmpty(), qPrintable(p->id()));
        for (const QString& line : p->candidateLines()) {
            const auto m = address.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            QCOMPARE(m.captured(1), QStringLiteral("127.0.0.1"));
        }
    }
}

bool grows(const std::function<quint64()>& count, int by = 5) {
    const quint64 start = count();
    return testkit::waitUntil([&] { return count() >= start + by; });
}

} // namespace

class TestMesh : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        auto& factory = pallix::PeerConnectionFactory::shared();
        factory.setUseTestSources(true);
        factory.setLocalAddresses({QStringLiteral("127.0.0.1")});
    }

    void threePeersConnectAndOneLeaves() {
        Mesh mesh;
        Participant* a = mesh.add(QStringLiteral("a"));
        Participant* b = mesh.add(QStringLiteral("b"));
        Participant* c = mesh.add(QStringLiteral("c"));
        // Each newcomer offers to those already there.
        b->offer(QStringLiteral("a"));
        c->offer(QStringLiteral("a"));
        c->offer(QStringLiteral("b"));
        QVERIFY(testkit::waitUntil([&] { return pairFlows(a, b) && pairFlows(a, c) && pairFlows(b, c); },
                                   kConnectMs));
        verifyLoopbackOnly({a, b, c});

        mesh.remove(QStringLiteral("c"));
        QVERIFY(testkit::waitUntil(
            [&] { return !a->connection(QStringLiteral("c")) && !b->connection(QStringLiteral("c")); }));
        QVERIFY(grows([&] { return received(a, QStringLiteral("b"), true); }));
        QVERIFY(grows([&] { return received(b, QStringLiteral("a"), false); }));
        QCOMPARE(a->connection(QStringLiteral("b"))->connectionState(),
                 PeerConnection::ConnectionState::Connected);
    }

    void glareEndsWithOneConnectionEach_data() {
        QTest::addColumn<bool>("smallerFirst");
        QTest::newRow("smaller id offers first") << true;
        QTest::newRow("larger id offers first") << false;
    }

    void glareEndsWithOneConnectionEach() {
        QFETCH(bool, smallerFirst);
        Mesh mesh;
        Participant* a = mesh.add(QStringLiteral("a"));
        Participant* b = mesh.add(QStringLiteral("b"));
        // Both offer before either hears from the other.
        if (smallerFirst) {
            a->offer(QStringLiteral("b"));
            b->offer(QStringLiteral("a"));
        } else {
            b->offer(QStringLiteral("a"));
            a->offer(QStringLiteral("b"));
        }
        QVERIFY(testkit::waitUntil([&] { return pairFlows(a, b); }, kConnectMs));
        QCOMPARE(a->peers(), QStringList{QStringLiteral("b")});
        QCOMPARE(b->peers(), QStringList{QStringLiteral("a")});
        QCOMPARE(a->offersSent(), 1);
        QCOMPARE(b->offersSent(), 1);
        // The larger id gave way; the smaller kept its offer.
        QCOMPARE(a->rebuilds(), 0);
        QCOMPARE(b->rebuilds(), 1);
        QCOMPARE(a->connection(QStringLiteral("b"))->signalingState(),
                 PeerConnection::SignalingState::Stable);
        QCOMPARE(b->connection(QStringLiteral("a"))->signalingState(),
                 PeerConnection::SignalingState::Stable);
    }

    void iceRestartRebuildsBothEnds() {
        Mesh mesh;
        Participant* a = mesh.add(QStringLiteral("a"));
        Participant* b = mesh.add(QStringLiteral("b"));
        a->offer(QStringLiteral("b"));
        QVERIFY(testkit::waitUntil([&] { return pairFlows(a, b); }, kConnectMs));
        const quint64 oldA = a->connection(QStringLiteral("b"))->id();
        const quint64 oldB = b->connection(QStringLiteral("a"))->id();

        a->offer(QStringLiteral("b"), /*restart=*/true);
        QVERIFY(testkit::waitUntil(
            [&] {
                return a->connection(QStringLiteral("b"))->id() != oldA &&
                       b->connection(QStringLiteral("a"))->id() != oldB && pairFlows(a, b);
            },
            kConnectMs));
        // The answering side saw new ICE credentials on a running connection and started over.
        QCOMPARE(b->rebuilds(), 1);
        verifyLoopbackOnly({a, b});
    }

    void screenShareAddedAndRemoved() {
        Mesh mesh;
        Participant* a = mesh.add(QStringLiteral("a"));
        Participant* b = mesh.add(QStringLiteral("b"));
        a->offer(QStringLiteral("b"));
        QVERIFY(testkit::waitUntil([&] { return pairFlows(a, b); }, kConnectMs));

        pallix::ScreenSource source;
        source.kind = pallix::ScreenSource::Kind::Test;
        source.testSize = QSize(640, 360);
        std::unique_ptr<pallix::LocalTrack> screen(
            pallix::PeerConnectionFactory::shared().createScreenTrack(source));
        QVERIFY(screen->startCapture());
        const QString streamId = QStringLiteral("screen-6F1C2A34-0B5D-4E7A-9C3B-2D8E1F0A7B6C");
        a->startShare(QStringLiteral("b"), screen.get(), streamId);

        QVERIFY(testkit::waitUntil([&] { return b->remoteTrack(QStringLiteral("a"), streamId, true); },
                                   kConnectMs));
        pallix::MediaTrack* shared = b->remoteTrack(QStringLiteral("a"), streamId, true);
        QVERIFY(grows([&] { return shared->bufferCount(); }));
        QVERIFY(testkit::waitUntil([&] { return shared->frameSize() == QSize(640, 360); }));
        // The camera keeps flowing beside it, on its own stream.
        QVERIFY(grows([&] { return received(b, QStringLiteral("a"), true); }));

        bool ended = false;
        connect(b->connection(QStringLiteral("a")), &PeerConnection::remoteTrackEnded, this,
                [&](quint64, pallix::MediaTrack* track, const QString& id) {
                    ended = track == shared && id == streamId;
                });
        a->stopShare(QStringLiteral("b"));
        QVERIFY(testkit::waitUntil([&] { return ended; }, kConnectMs));
        QVERIFY(grows([&] { return received(b, QStringLiteral("a"), true); }));
        QVERIFY(grows([&] { return received(a, QStringLiteral("b"), false); }));

        // And once more: a second share on the same connection.
        const QString second = QStringLiteral("screen-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
        a->startShare(QStringLiteral("b"), screen.get(), second);
        QVERIFY(testkit::waitUntil([&] { return b->remoteTrack(QStringLiteral("a"), second, true); },
                                   kConnectMs));
        QVERIFY(grows([&] { return b->remoteTrack(QStringLiteral("a"), second, true)->bufferCount(); }));
    }

    void senderLimitsActOnTheEncoder() {
        Mesh mesh;
        Participant* a = mesh.add(QStringLiteral("a"));
        Participant* b = mesh.add(QStringLiteral("b"));
        a->offer(QStringLiteral("b"));
        QVERIFY(testkit::waitUntil([&] { return pairFlows(a, b); }, kConnectMs));
        pallix::RtpSender* camera = a->cameraSender(QStringLiteral("b"));
        QVERIFY(camera);
        QCOMPARE(camera->encodedSize(), QSize(320, 180));
        QCOMPARE(camera->targetBitrate(), pallix::RtpSender::kDefaultVideoBitrate);

        camera->setEncoding({4.0, 120'000, 15});
        QCOMPARE(camera->encodedSize(), QSize(80, 44));
        QCOMPARE(camera->targetBitrate(), 120'000);
        pallix::MediaTrack* remote = b->remoteTrack(QStringLiteral("a"), QStringLiteral("local"), true);
        QVERIFY(testkit::waitUntil([&] { return remote->frameSize() == QSize(80, 44); }));

        camera->setEncoding({});
        QCOMPARE(camera->targetBitrate(), pallix::RtpSender::kDefaultVideoBitrate);
        QVERIFY(testkit::waitUntil([&] { return remote->frameSize() == QSize(320, 180); }));
    }

    void statisticsAndLevelsFollowTheSource() {
        Mesh mesh;
        Participant* a = mesh.add(QStringLiteral("a"));
        Participant* b = mesh.add(QStringLiteral("b"));
        a->offer(QStringLiteral("b"));
        QVERIFY(testkit::waitUntil([&] { return pairFlows(a, b); }, kConnectMs));
        PeerConnection* atB = b->connection(QStringLiteral("a"));
        PeerConnection* atA = a->connection(QStringLiteral("b"));

        auto inboundAudioLevel = [&]() -> double {
            const pallix::StatsReport report = testkit::run(atB->statistics());
            double level = -1;
            for (const pallix::StatsEntry& e : report.ofType(QStringLiteral("inbound-rtp"))) {
                if (e.values.value(QStringLiteral("kind")) == QStringLiteral("audio") &&
                    e.values.contains(QStringLiteral("audioLevel"))) {
                    level = std::max(level, e.values.value(QStringLiteral("audioLevel")).toDouble());
                }
            }
            return level;
        };
        auto sentVideoBytes = [&]() -> quint64 {
            const pallix::StatsReport report = testkit::run(atA->statistics());
            for (const pallix::StatsEntry& e : report.ofType(QStringLiteral("outbound-rtp"))) {
                if (e.values.value(QStringLiteral("kind")) == QStringLiteral("video")) {
                    [&] {
                        QCOMPARE(e.values.value(QStringLiteral("qualityLimitationReason")).toString(),
                                 QStringLiteral("none"));
                    }();
                    return e.values.value(QStringLiteral("bytesSent")).toULongLong();
                }
            }
            return 0;
        };

        // The test tone is loud, as are the local and the remote meters.
        QVERIFY(testkit::waitUntil([&] { return inboundAudioLevel() >= 0.02; }));
        QVERIFY(a->audio()->level() >= 0.02);
        QVERIFY(grows(sentVideoBytes, 2000));

        // Muted: silence goes out and the remote meter drops; the own meter still hears the source.
        a->audio()->setEnabled(false);
        QVERIFY(testkit::waitUntil([&] {
            double l = inboundAudioLevel();
            return l >= 0 && l < 0.02;
        }));
        QVERIFY(a->audio()->level() >= 0.02);
        a->audio()->setEnabled(true);
        QVERIFY(testkit::waitUntil([&] { return inboundAudioLevel() >= 0.02; }));

        // The source itself goes quiet: both meters follow.
        GstElement* source = nullptr;
        GstIterator* it = gst_bin_iterate_sources(GST_BIN(a->audio()->pipeline()));
        GValue item = G_VALUE_INIT;
        if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            source = GST_ELEMENT(g_value_get_object(&item));
        }
        QVERIFY(source);
        g_object_set(source, "volume", 0.0, nullptr);
        g_value_unset(&item);
        gst_iterator_free(it);
        QVERIFY(testkit::waitUntil([&] { return a->audio()->level() < 0.02; }));
        QVERIFY(testkit::waitUntil([&] {
            double l = inboundAudioLevel();
            return l >= 0 && l < 0.02;
        }));

        // Camera off: black frames keep the track alive, nothing is renegotiated.
        const int offers = a->offersSent();
        a->video()->setEnabled(false);
        a->video()->stopCapture();
        QVERIFY(grows([&] { return received(b, QStringLiteral("a"), true); }));
        QCOMPARE(a->offersSent(), offers);
        QCOMPARE(atA->signalingState(), PeerConnection::SignalingState::Stable);
    }

    void closedConnectionStaysSilent() {
        auto& factory = pallix::PeerConnectionFactory::shared();
        std::unique_ptr<PeerConnection> pc(factory.createPeerConnection({}));
        std::unique_ptr<pallix::LocalTrack> audio(factory.createAudioTrack(QStringLiteral("audio0")));
        pc->addTrack(audio.get(), QStringLiteral("local"));
        int events = 0;
        connect(pc.get(), &PeerConnection::iceCandidate, this, [&] { ++events; });
        connect(pc.get(), &PeerConnection::signalingStateChanged, this, [&] { ++events; });
        const pallix::SessionDescription offer = testkit::run(pc->createOffer());
        // Gathering starts with the local description; closing at once drops whatever it reports.
        // The description itself may already be set when the close comes; if not, the call says so.
        auto pending = pc->setLocalDescription(offer);
        pc->close();
        try {
            testkit::run(std::move(pending));
        } catch (const pallix::WebRtcError& error) {
            QCOMPARE(error.kind(), pallix::WebRtcError::Kind::Closed);
        }
        QVERIFY_THROWS_EXCEPTION(pallix::WebRtcError, testkit::run(pc->createOffer()));
        QTest::qWait(500);
        QCOMPARE(events, 0);
        QCOMPARE(pc->connectionState(), PeerConnection::ConnectionState::Closed);
    }
};

QTEST_GUILESS_MAIN(TestMesh)
#include "tst_mesh.moc"
