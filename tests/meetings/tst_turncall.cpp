// A call whose media can only cross a TURN relay: coturn on loopback with a secret of its own, the
// test Space handing out time-limited credentials for it as the call's ICE servers, and every
// connection restricted to relay candidates. The credentials are refreshed during the call, and
// the next connection allocates with the new ones.

#include "MeshKit.h"
#include "TurnServer.h"

#include "CallRoutes.h"
#include "ClientRoutes.h"
#include "TestSpace.h"
#include "client/PallixClient.h"
#include "model/Json.h"
#include "support/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace pallix;
using namespace calltest;

namespace {

constexpr int kTtlSeconds = 3600;

QJsonObject account(const QString& id) {
    return QJsonObject{{"user", testspace::userRecord(id, id, id.toUpper())},
                       {"login", id},
                       {"password", "secret-password-" + id},
                       {"access_token", "access-" + id},
                       {"refresh_token", "refresh-" + id}};
}

Call callRecord(testspace::TestSpace& space, const QString& id) {
    const QJsonObject call = testspace::findCall(space, id);
    return fromJson<Call>(Json::parse(QJsonDocument(call).toJson(QJsonDocument::Compact).toStdString()));
}

void collectCandidates(const QJsonValue& value, QStringList& out) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            collectCandidates(*it, out);
        }
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            collectCandidates(item, out);
        }
    } else if (value.isString()) {
        for (QString line : value.toString().split(QLatin1Char('\n'))) {
            line = line.trimmed();
            if (line.startsWith(QLatin1String("a=candidate:"))) {
                line = line.mid(2);
            }
            if (line.startsWith(QLatin1String("candidate:"))) {
                out << line;
            }
        }
    }
}

// Every candidate the sessions offered each other through the Space, trickled or inside a
// description.
QStringList offeredCandidates(testspace::TestSpace& space) {
    QStringList lines;
    for (const testspace::Frame& frame : space.receivedFrames()) {
        if (frame.event == QLatin1String("signal")) {
            collectCandidates(frame.payload.value("payload"), lines);
        }
    }
    return lines;
}

QString turnUser(const Party& party) {
    const QList<IceServer> servers = party->iceServers();
    return servers.isEmpty() ? QString() : servers.first().username.value_or(QString());
}

// When credentials stop being valid: the Space gives the same time in "expires_at", in whole
// seconds of the real clock.
QDateTime credentialExpiry(const QString& username) {
    return QDateTime::fromSecsSinceEpoch(username.section(QLatin1Char(':'), 0, 0).toLongLong(), Qt::UTC);
}

} // namespace

class TestTurnCall : public QObject {
    Q_OBJECT

    QTemporaryDir m_settings;
    turntest::TurnServer m_turn;

    Party join(testspace::TestSpace& space, ManualClock& clock, const QString& id) {
        Party p;
        p.id = id;
        p.session = std::make_unique<CallWebRTCSession>();
        p.session->setClock(clock);
        auto client = std::make_shared<PallixClient>(space.baseUrl(), "access-" + id, "refresh-" + id);
        const bool joined = testkit::run(p.session->join(callRecord(space, "c1"), client, id, space.baseUrl(),
                                                         id + QStringLiteral("-s1")));
        if (!joined) {
            qWarning() << "join failed" << p.session->errorMessage().value_or(QString());
        }
        return p;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_settings.isValid());
        testkit::useSettingsIn(m_settings.path());
        QVERIFY2(m_turn.start(), qPrintable(m_turn.errorText()));
        auto& factory = PeerConnectionFactory::shared();
        factory.setUseTestSources(true);
        factory.setLocalAddresses({QStringLiteral("127.0.0.1")});
        factory.setRelayOnly(true);
    }

    void cleanupTestCase() {
        PeerConnectionFactory::shared().setRelayOnly(false);
        m_turn.stop();
    }

    void mediaCrossesTheRelayAndSurvivesACredentialRefresh() {
        testspace::TestSpace space;
        QVERIFY(space.listen() != 0);
        QJsonObject state = space.state();
        state.insert("accounts", QJsonArray{account("u-ada"), account("u-bob"), account("u-cyd")});
        state.insert("turn", QJsonObject{{"urls", QJsonArray{m_turn.url()}},
                                         {"secret", m_turn.secret()},
                                         {"ttl", kTtlSeconds}});
        space.loadSeed(state);
        QJsonArray seats;
        for (const QString& id :
             {QStringLiteral("u-ada"), QStringLiteral("u-bob"), QStringLiteral("u-cyd")}) {
            seats.append(testspace::makeCallParticipant(account(id).value("user").toObject(), "invited"));
        }
        testspace::putCall(
            space,
            testspace::makeCall("c1", "r1", seats, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)),
            "call.invited");
        // The sessions' timers run on this clock; its wall time is the real one because the TURN
        // server checks the credentials' expiry against it.
        ManualClock clock(QDateTime::currentDateTimeUtc());

        std::vector<Party> parties;
        parties.reserve(3); // the references below stay valid
        const auto follow = [&] {
            // The call manager passes each "call.updated" record on to the session.
            for (const Party& party : parties) {
                party->updateParticipants(callRecord(space, "c1"));
            }
        };
        for (const QString& id : {QStringLiteral("u-ada"), QStringLiteral("u-bob")}) {
            parties.push_back(join(space, clock, id));
            QVERIFY(parties.back()->callID().has_value());
            follow();
        }
        Party& ada = parties[0];
        Party& bob = parties[1];
        const QString adaFirst = turnUser(ada);
        const QString bobFirst = turnUser(bob);
        // "<expiry>:<user>.<serial>", the scheme the TURN server checks.
        static const QRegularExpression scheme(QStringLiteral(R"(^\d{10,}:u-(ada|bob)\.\d+$)"));
        QVERIFY2(scheme.match(adaFirst).hasMatch(), qPrintable(adaFirst));
        QVERIFY2(scheme.match(bobFirst).hasMatch(), qPrintable(bobFirst));

        QVERIFY(testkit::waitUntil([&] { return flows(ada, bob); }, kLimit));

        // Nothing but relay candidates was offered, and both parties allocated a relay with the
        // credentials the Space gave them: the media can only have crossed the TURN server.
        const QStringList offered = offeredCandidates(space);
        QVERIFY(!offered.isEmpty());
        for (const QString& line : offered) {
            QVERIFY2(line.contains(QLatin1String(" typ relay")), qPrintable(line));
        }
        QVERIFY2(m_turn.allocations(adaFirst) >= 1, qPrintable(m_turn.log()));
        QVERIFY2(m_turn.allocations(bobFirst) >= 1, qPrintable(m_turn.log()));
        const StatsReport stats = testkit::run(ada->peer("u-bob")->statistics());
        const QList<StatsEntry> local = stats.ofType(QStringLiteral("local-candidate"));
        QVERIFY(!local.isEmpty());
        for (const StatsEntry& candidate : local) {
            QCOMPARE(candidate.values.value(QStringLiteral("candidateType")).toString(),
                     QStringLiteral("relay"));
        }

        // Thirty seconds before they expire, both sessions fetch new credentials; the call goes on.
        // The expiry was set by the Space's real clock some time after the test's clock started,
        // so the time to move on is read from the credentials, not assumed from the lifetime.
        const int adaFirstAllocations = m_turn.allocations(adaFirst);
        const int bobFirstAllocations = m_turn.allocations(bobFirst);
        const QDateTime refreshDue =
            std::max(credentialExpiry(adaFirst), credentialExpiry(bobFirst)).addSecs(-30);
        QVERIFY(refreshDue > clock.now());
        clock.advance(clock.now().msecsTo(refreshDue));
        QVERIFY(testkit::waitUntil([&] { return turnUser(ada) != adaFirst && turnUser(bob) != bobFirst; },
                                   kLimit));
        const QString adaSecond = turnUser(ada);
        const QString bobSecond = turnUser(bob);
        QVERIFY2(scheme.match(adaSecond).hasMatch(), qPrintable(adaSecond));
        // The running connection holds the new servers too (used when it gathers again).
        QCOMPARE(ada->peer("u-bob")->iceServers().first().username, std::optional<QString>(adaSecond));
        QVERIFY(grows([&] { return receivedFrom(ada.session.get(), "u-bob", true); }));
        QVERIFY(grows([&] { return receivedFrom(bob.session.get(), "u-ada", true); }));
        QCOMPARE(ada->peer("u-bob")->connectionState(), State::Connected);

        // The next connections (to a third person) allocate with the new credentials only.
        parties.push_back(join(space, clock, QStringLiteral("u-cyd")));
        follow();
        Party& cyd = parties[2];
        QVERIFY(testkit::waitUntil([&] { return flows(ada, cyd) && flows(bob, cyd); }, kLimit));
        QVERIFY2(m_turn.allocations(adaSecond) >= 1, qPrintable(m_turn.log()));
        QVERIFY2(m_turn.allocations(bobSecond) >= 1, qPrintable(m_turn.log()));
        QCOMPARE(m_turn.allocations(adaFirst), adaFirstAllocations);
        QCOMPARE(m_turn.allocations(bobFirst), bobFirstAllocations);
        QVERIFY(flows(ada, bob));

        for (auto it = parties.rbegin(); it != parties.rend(); ++it) {
            (*it)->stop();
        }
    }
};

QTEST_MAIN(TestTurnCall)
#include "tst_turncall.moc"
