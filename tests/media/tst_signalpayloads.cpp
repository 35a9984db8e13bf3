// Signal payloads, rejoin waits and the per-peer queue.

#include "media/SignalPayloads.h"
#include "support/Async.h"

#include "../testkit/TestKit.h"

#include <qcoro/qcorotimer.h>

#include <QTest>

using namespace pallix;
using nlohmann::json;

namespace {

const char* kSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\n";

QCoro::Task<void> step(QStringList* log, QString name, int waitMs) {
    log->append(name + QStringLiteral(" start"));
    if (waitMs > 0) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(waitMs));
    }
    log->append(name + QStringLiteral(" end"));
}

} // namespace

class TestSignalPayloads : public QObject {
    Q_OBJECT

private slots:
    void descriptionsRoundTripAndBadOnesAreRefused() {
        const SessionDescription offer{SessionDescription::Type::Offer, QString::fromLatin1(kSdp)};
        const json written = sessionDescriptionPayload(offer);
        QVERIFY(written.at("type") == "offer");
        const auto read = parseSessionDescription(written, QStringLiteral("offer"));
        QVERIFY(read);
        QCOMPARE(read->sdp, offer.sdp);

        const std::string big = std::string(kSdp) + std::string(70 * 1024, 'a');
        const struct {
            const char* name;
            json object;
            std::optional<QString> kind;
        } refused[] = {
            {"empty", json::object(), std::nullopt},
            {"no type", json{{"sdp", kSdp}}, std::nullopt},
            {"type not text", json{{"type", 1}, {"sdp", kSdp}}, std::nullopt},
            {"sdp not text", json{{"type", "offer"}, {"sdp", json::array()}}, std::nullopt},
            {"rollback from outside", json{{"type", "rollback"}, {"sdp", kSdp}}, std::nullopt},
            {"answer in an offer signal", json{{"type", "answer"}, {"sdp", kSdp}}, QStringLiteral("offer")},
            {"not sdp", json{{"type", "offer"}, {"sdp", "hello"}}, std::nullopt},
            {"oversized", json{{"type", "offer"}, {"sdp", big}}, std::nullopt},
        };
        for (const auto& c : refused) {
            QVERIFY2(!parseSessionDescription(c.object, c.kind), c.name);
        }
    }

    void candidatesNestedFlatAndChecked() {
        const json noMid = iceCandidatePayload(
            IceCandidate{QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 5000 typ host"), std::nullopt, 1});
        QVERIFY(noMid.at("candidate").at("sdpMid").is_null());
        QVERIFY(noMid.at("candidate").at("sdpMLineIndex") == 1);

        const struct {
            const char* name;
            json payload;
            bool read;
            std::optional<QString> mid;
            int index;
        } cases[] = {
            {"nested", json{{"candidate", {{"candidate", "c1"}, {"sdpMid", "0"}, {"sdpMLineIndex", 2}}}},
             true, QStringLiteral("0"), 2},
            {"flat", json{{"candidate", "c1"}, {"sdpMid", "1"}, {"sdpMLineIndex", 1}}, true,
             QStringLiteral("1"), 1},
            {"empty mid", json{{"candidate", {{"candidate", "c1"}, {"sdpMid", ""}}}}, true, std::nullopt, 0},
            {"null mid, no index", json{{"candidate", {{"candidate", "c1"}, {"sdpMid", nullptr}}}}, true,
             std::nullopt, 0},
            {"empty line", json{{"candidate", {{"candidate", ""}}}}, false, std::nullopt, 0},
            {"negative index", json{{"candidate", "c1"}, {"sdpMLineIndex", -1}}, false, std::nullopt, 0},
            {"fractional index", json{{"candidate", "c1"}, {"sdpMLineIndex", 0.5}}, false, std::nullopt, 0},
            {"huge index", json{{"candidate", "c1"}, {"sdpMLineIndex", 1e12}}, false, std::nullopt, 0},
            {"index not a number", json{{"candidate", "c1"}, {"sdpMLineIndex", "1"}}, false, std::nullopt, 0},
            {"candidate not text", json{{"candidate", 5}}, false, std::nullopt, 0},
        };
        for (const auto& c : cases) {
            const auto read = parseIceCandidate(c.payload);
            QVERIFY2(read.has_value() == c.read, c.name);
            if (read) {
                QCOMPARE(read->candidate, QStringLiteral("c1"));
                QCOMPARE(read->sdpMid, c.mid);
                QCOMPARE(read->sdpMLineIndex, c.index);
            }
        }
    }

    void rejoinWaits() {
        const int attempts[] = {-1, 0, 1, 2, 3, 4, 5, 100};
        const int seconds[] = {1, 1, 2, 4, 8, 15, 15, 15};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(rejoinDelay(attempts[i]).count(), seconds[i]);
        }
    }

    void queueRunsInOrderAndAbandonedStepsNeverRun() {
        QStringList log;
        auto queue = std::make_unique<SerialSignalQueue>();
        queue->enqueue([&log] { return step(&log, QStringLiteral("a"), 30); });
        queue->enqueue([&log] { return step(&log, QStringLiteral("b"), 5); });
        queue->enqueue([&log] { return step(&log, QStringLiteral("c"), 0); });
        QVERIFY(testkit::waitUntil([&] { return log.size() == 6; }));
        QCOMPARE(log, (QStringList{"a start", "a end", "b start", "b end", "c start", "c end"}));

        log.clear();
        queue->enqueue([&log] { return step(&log, QStringLiteral("running"), 30); });
        queue->enqueue([&log] { return step(&log, QStringLiteral("queued"), 0); });
        queue->abandon();
        QVERIFY(testkit::waitUntil([&] { return log.size() == 2; }));
        QCOMPARE(queue->waiting(), 0);
        QCOMPARE(log, (QStringList{"running start", "running end"}));
    }
};

QTEST_GUILESS_MAIN(TestSignalPayloads)
#include "tst_signalpayloads.moc"
