// Pure conversions of the WebRTC layer, and the input checks of a connection.

#include "media/GstSupport.h"
#include "media/MediaFactory.h"
#include "media/PeerConnection.h"
#include "media/WebRtcTypes.h"

#include "../testkit/TestKit.h"

#include <QTest>

using namespace pallix;

Q_DECLARE_METATYPE(std::optional<QString>)

class TestWebRtcTypes : public QObject {
    Q_OBJECT

private slots:
    void iceUri_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QString>>("username");
        QTest::addColumn<std::optional<QString>>("credential");
        QTest::addColumn<QString>("expected"); // empty: refused
        const std::optional<QString> none;
        QTest::newRow("stun default port")
            << "stun:stun.example.org" << none << none << "stun://stun.example.org:3478";
        QTest::newRow("stun ignores credentials") << "stun:1.2.3.4:19302" << std::optional<QString>("u")
                                                  << std::optional<QString>("p") << "stun://1.2.3.4:19302";
        QTest::newRow("turn udp")
            << "turn:turn.example.org:3478?transport=udp" << std::optional<QString>("1700000000:ann")
            << std::optional<QString>("s3cr/t+=")
            << "turn://1700000000%3Aann:s3cr%2Ft%2B%3D@turn.example.org:3478?transport=udp";
        QTest::newRow("turns default port")
            << "turns:turn.example.org?transport=tcp" << std::optional<QString>("a@b")
            << std::optional<QString>("p:w") << "turns://a%40b:p%3Aw@turn.example.org:5349?transport=tcp";
        QTest::newRow("ipv6 host") << "turn:[::1]:3478" << std::optional<QString>("u")
                                   << std::optional<QString>("p") << "turn://u:p@[::1]:3478";
        QTest::newRow("turn without credentials") << "turn:turn.example.org" << none << none << "";
        QTest::newRow("other scheme") << "http://example.org" << none << none << "";
        QTest::newRow("stuns") << "stuns:example.org" << none << none << "";
        QTest::newRow("credentials in url")
            << "turn:user:pw@example.org" << std::optional<QString>("u") << std::optional<QString>("p") << "";
        QTest::newRow("bad port") << "stun:example.org:99999" << none << none << "";
        QTest::newRow("bad transport") << "turn:example.org?transport=sctp" << std::optional<QString>("u")
                                       << std::optional<QString>("p") << "";
        QTest::newRow("no host") << "stun:" << none << none << "";
    }

    void iceUri() {
        QFETCH(QString, url);
        QFETCH(std::optional<QString>, username);
        QFETCH(std::optional<QString>, credential);
        QFETCH(QString, expected);
        const auto uri = webrtcbinIceUri(url, username, credential);
        QCOMPARE(uri.value_or(QString()), expected);
    }

    void iceServerList() {
        const QList<IceServer> servers{
            {{"stun:a.example.org", "stun:b.example.org"}, std::nullopt, std::nullopt},
            {{"turn:t.example.org?transport=udp", "turn:t.example.org?transport=udp", "ftp:x"}, "u", "p"},
            {{"turn:nocreds.example.org"}, std::nullopt, std::nullopt},
        };
        const WebrtcbinIceServers out = webrtcbinIceServers(servers);
        QCOMPARE(out.stunServer, QStringLiteral("stun://a.example.org:3478"));
        QCOMPARE(out.turnServers, QStringList{QStringLiteral("turn://u:p@t.example.org:3478?transport=udp")});
        QCOMPARE(out.rejected, 2);
    }

    void redaction_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("turn uri") << "using turn://ann:s3cret@turn.example.org:3478 now"
                                  << "using turn://***@turn.example.org:3478 now";
        QTest::newRow("two uris") << "turn://a:b@h1 turns://c:d@h2"
                                  << "turn://***@h1 turns://***@h2";
        QTest::newRow("key value") << "password=hunter2, token: abc credential=\"x y\""
                                   << "password=***, token: *** credential=***";
        QTest::newRow("ice agent relay") << "added relay server [127.0.0.1]:3478 of type 0 to s/c 1/1 with "
                                            "user/pass : 1700000000:ann.1 -- Zq9+cred/x= and more"
                                         << "added relay server [127.0.0.1]:3478 of type 0 to s/c 1/1 with "
                                            "user/pass : *** -- *** and more";
        QTest::newRow("nothing to hide") << "stun://stun.example.org:3478"
                                         << "stun://stun.example.org:3478";
    }

    void redaction() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(gst::redactSecrets(text), expected);
    }

    void sdpMedia() {
        const QString text = QStringLiteral(
            "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=ice-ufrag:SESS\r\n"
            "a=fingerprint:sha-256 AA:BB\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio0\r\na=sendrecv\r\na=ssrc:11 msid:local audio0\r\n"
            "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video1\r\na=ice-ufrag:MEDIA\r\na=recvonly\r\n"
            "a=msid:screen-1 screen0\r\na=ssrc:22 msid:other x\r\n"
            "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:2\r\na=inactive\r\na=msid:- t\r\n");
        const QList<sdp::Media> media = sdp::media(text);
        QCOMPARE(media.size(), 3);
        QCOMPARE(media[0].kind, QStringLiteral("audio"));
        QCOMPARE(media[0].streamId, QStringLiteral("local"));
        QCOMPARE(media[0].iceUfrag, QStringLiteral("SESS"));
        QCOMPARE(media[0].ssrcs, QList<quint32>{11});
        // a=msid: wins over a later ssrc msid; the media ufrag over the session one.
        QCOMPARE(media[1].streamId, QStringLiteral("screen-1"));
        QCOMPARE(media[1].trackId, QStringLiteral("screen0"));
        QCOMPARE(media[1].direction, QStringLiteral("recvonly"));
        QCOMPARE(media[1].iceUfrag, QStringLiteral("MEDIA"));
        // "-" is no stream.
        QCOMPARE(media[2].streamId, QString());
        QCOMPARE(media[2].direction, QStringLiteral("inactive"));
        QVERIFY(sdp::media(QStringLiteral("not sdp")).isEmpty());
    }

    void qualityLimitation_data() {
        QTest::addColumn<std::optional<double>>("lost");
        QTest::addColumn<std::optional<double>>("rtt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no reports") << std::optional<double>() << std::optional<double>() << "none";
        QTest::newRow("clean line") << std::optional<double>(0.0) << std::optional<double>(0.05) << "none";
        QTest::newRow("some loss") << std::optional<double>(0.19) << std::optional<double>(0.2) << "none";
        QTest::newRow("a fifth lost") << std::optional<double>(0.2) << std::optional<double>() << "bandwidth";
        QTest::newRow("slow round trip")
            << std::optional<double>() << std::optional<double>(1.0) << "bandwidth";
    }

    void qualityLimitation() {
        QFETCH(std::optional<double>, lost);
        QFETCH(std::optional<double>, rtt);
        QFETCH(QString, expected);
        QCOMPARE(qualityLimitationReason(lost, rtt), expected);
    }

    void descriptionTypes() {
        for (auto t : {SessionDescription::Type::Offer, SessionDescription::Type::PrAnswer,
                       SessionDescription::Type::Answer, SessionDescription::Type::Rollback}) {
            QCOMPARE(SessionDescription::typeFromName(SessionDescription::typeName(t)), t);
        }
        QVERIFY(!SessionDescription::typeFromName(QStringLiteral("Offer")));
    }

    // A peer's candidate is taken as exactly one line, or not at all.
    void candidateLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        const QString good = QStringLiteral("candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host");
        QTest::newRow("plain") << good << good;
        QTest::newRow("attribute prefix") << "a=" + good << good;
        QTest::newRow("line ending around it") << " " + good + "\r\n" << good;
        QTest::newRow("CR inside") << good + "\ra=ice-ufrag:evil" << QString();
        QTest::newRow("LF inside") << good + "\na=ice-ufrag:evil" << QString();
        QTest::newRow("CR alone inside")
            << "candidate:1 1 UDP\r2015363327 127.0.0.1 40000 typ host" << QString();
        QTest::newRow("NUL inside") << good + QChar(0) + "x" << QString();
        QTest::newRow("no candidate") << QStringLiteral("a=ice-ufrag:abcd") << QString();
        QTest::newRow("too long") << good + QString(1024, QLatin1Char('x')) << QString();
    }
    void candidateLine() {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(sdp::candidateLine(text).value_or(QString()), line);
    }

    // A connection refuses what it cannot apply instead of handing it to webrtcbin.
    void connectionChecksItsInput() {
        auto& factory = PeerConnectionFactory::shared();
        factory.setUseTestSources(true);
        factory.setLocalAddresses({QStringLiteral("127.0.0.1")});
        std::unique_ptr<LocalTrack> audio(factory.createAudioTrack(QStringLiteral("audio0")));
        std::unique_ptr<PeerConnection> offerer(factory.createPeerConnection({}));
        std::unique_ptr<PeerConnection> answerer(factory.createPeerConnection({}));
        offerer->addTrack(audio.get(), QStringLiteral("local"));
        answerer->addTrack(audio.get(), QStringLiteral("local"));
        const IceCandidate good{QStringLiteral("candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host"),
                                QStringLiteral("audio0"), 0};

        auto kindOf = [](const std::function<void()>& fn) {
            try {
                fn();
            } catch (const WebRtcError& e) {
                return int(e.kind());
            }
            return -1;
        };
        QCOMPARE(kindOf([&] { answerer->addIceCandidate(good); }), int(WebRtcError::Kind::WrongState));

        const SessionDescription offer = testkit::run(offerer->createOffer());
        QCOMPARE(offer.type, SessionDescription::Type::Offer);
        testkit::run(offerer->setLocalDescription(offer));
        testkit::run(answerer->setRemoteDescription(offer));
        QCOMPARE(answerer->signalingState(), PeerConnection::SignalingState::HaveRemoteOffer);

        const QString mid = sdp::media(offer.sdp).value(0).mid;
        QCOMPARE(kindOf([&] { answerer->addIceCandidate({good.candidate, mid, 0}); }), -1);
        QCOMPARE(kindOf([&] {
                     answerer->addIceCandidate({QStringLiteral("a=") + good.candidate, std::nullopt, 0});
                 }),
                 -1);
        QCOMPARE(kindOf([&] {
                     answerer->addIceCandidate({QStringLiteral("not a candidate"), mid, 0});
                 }),
                 int(WebRtcError::Kind::InvalidInput));
        QCOMPARE(kindOf([&] {
                     answerer->addIceCandidate({good.candidate, QStringLiteral("nope"), 5});
                 }),
                 int(WebRtcError::Kind::InvalidInput));
        QCOMPARE(kindOf([&] {
                     answerer->addIceCandidate({good.candidate, std::nullopt, -1});
                 }),
                 int(WebRtcError::Kind::InvalidInput));
        QCOMPARE(kindOf([&] {
                     answerer->addIceCandidate({good.candidate + QStringLiteral("\na=evil"), mid, 0});
                 }),
                 int(WebRtcError::Kind::InvalidInput));
        QCOMPARE(kindOf([&] {
                     answerer->addIceCandidate({good.candidate + QStringLiteral("\ra=evil"), mid, 0});
                 }),
                 int(WebRtcError::Kind::InvalidInput));

        // Garbage and oversized descriptions never reach webrtcbin.
        QVERIFY_THROWS_EXCEPTION(WebRtcError,
                                 testkit::run(answerer->setRemoteDescription(
                                     {SessionDescription::Type::Offer, QStringLiteral("hello")})));
        QVERIFY_THROWS_EXCEPTION(WebRtcError, testkit::run(answerer->setRemoteDescription(
                                                  {SessionDescription::Type::Offer,
                                                   offer.sdp + QString(300'000, QLatin1Char('x'))})));

        // An offer from a rebuilt connection (new ICE credentials) is refused as a restart.
        const SessionDescription answer = testkit::run(answerer->createAnswer());
        testkit::run(answerer->setLocalDescription(answer));
        std::unique_ptr<PeerConnection> rebuilt(factory.createPeerConnection({}));
        rebuilt->addTrack(audio.get(), QStringLiteral("local"));
        const SessionDescription fresh = testkit::run(rebuilt->createOffer());
        try {
            testkit::run(answerer->setRemoteDescription(fresh));
            QFAIL("a restarted peer's offer was applied");
        } catch (const WebRtcError& e) {
            QCOMPARE(e.kind(), WebRtcError::Kind::RemoteRestarted);
        }
        // A renegotiation from the same connection goes through.
        testkit::run(offerer->setRemoteDescription(answer));
        const SessionDescription again = testkit::run(offerer->createOffer());
        testkit::run(offerer->setLocalDescription(again));
        testkit::run(answerer->setRemoteDescription(again));
        QCOMPARE(answerer->signalingState(), PeerConnection::SignalingState::HaveRemoteOffer);
    }
};

QTEST_GUILESS_MAIN(TestWebRtcTypes)
#include "tst_webrtctypes.moc"
