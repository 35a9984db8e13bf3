// The demo Space's ring, answered: the caller's demo member is in the call's media before the
// answer, so the demo account's call connects to everyone it shows. Real pipelines on test sources
// through the Space's own routes and call channel, candidates on 127.0.0.1.

#include "../testkit/MediaKit.h"
#include "MeshKit.h"

#include "CallRoutes.h"
#include "DemoCalls.h"
#include "DemoMember.h"
#include "TestSpace.h"
#include "client/PallixClient.h"
#include "model/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace pallix;
using namespace calltest;

namespace {

// The test recognises the ring by this id: the same value is compared with the member's call,
// looked up in the Space's state and sent when leaving.
const QString ringID = QStringLiteral("call-demo-ring");

// Scans the Space's current accounts and returns the first with this login. An unknown login gives
// an empty object, whose ids and tokens then read as empty strings instead of failing here.
QJsonObject seedAccount(testspace::TestSpace& space, const QString& login) {
    for (const auto& value : space.state().value("accounts").toArray()) {
        if (value.toObject().value("login").toString() == login) {
            return value.toObject();
        }
    }
    return {};
}

// Reads the Space's state afresh on each call, so two calls can return different versions of the
// same record. The Qt object goes through compact JSON text because fromJson takes the parsed Json
// type.
std::optional<Call> ringRecord(testspace::TestSpace& space) {
    const QJsonObject found = testspace::findCall(space, ringID);
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return fromJson<Call>(Json::parse(QJsonDocument(found).toJson(QJsonDocument::Compact).toStdString()));
}

} // namespace

class TestDemoRing : public QObject {
    Q_OBJECT

    testkit::MediaTestSettings m_media;

private slots:
    void initTestCase() { QVERIFY(m_media.start()); }

    // Plays both ends in one process: DemoMember acts as the caller, tomas, while a
    // CallWebRTCSession driven by hand stands in for the demo account. The order matters: the
    // caller must hold the call before the demo account joins, and leave after it.
    void anAnsweredRingConnectsToTheCaller() {
        testspace::TestSpace space;
        QVERIFY(space.loadSeedFile(testkit::sourceDir() + QStringLiteral("/tools/testspace/seed/demo.json")));
        QVERIFY(space.listen() != 0);
        const QJsonObject tomasAccount = seedAccount(space, QStringLiteral("tomas"));
        const QJsonObject demoAccount = seedAccount(space, QStringLiteral("demo"));

        demomember::DemoMember::Options options;
        options.server = space.baseUrl();
        options.userID = tomasAccount.value("user").toObject().value("id").toString();
        options.accessToken = tomasAccount.value("access_token").toString();
        options.refreshToken = tomasAccount.value("refresh_token").toString();
        options.watchedUserID = demoAccount.value("user").toObject().value("id").toString();
        options.rooms = {QStringLiteral("r-general")};
        options.pollMs = 100;
        demomember::DemoMember tomas(options);
        tomas.start();
        testspace::ringDemoAccount(space, 0);

        // The caller is in the media while it rings.
        QVERIFY(testkit::waitUntil([&] { return tomas.callID() == ringID; }, kLimit));
        // Taken once the member reports the call, so an invited status here shows that the caller
        // went in without waiting for an answer.
        const std::optional<Call> ringing = ringRecord(space);
        QVERIFY(ringing);
        QCOMPARE(ringing->participant(options.watchedUserID)->status, ParticipantStatus::invited);

        // The demo account answers; the call manager passes each newer record on.
        Party demo;
        demo.id = options.watchedUserID;
        demo.session = std::make_unique<CallWebRTCSession>();
        auto client =
            std::make_shared<PallixClient>(space.baseUrl(), demoAccount.value("access_token").toString(),
                                           demoAccount.value("refresh_token").toString());
        QVERIFY(testkit::run(demo->join(*ringRecord(space), client, demo.id, space.baseUrl(), "demo-s1")));
        // join was given a record read before it ran. This second read brings in what the Space
        // has changed since.
        demo->updateParticipants(*ringRecord(space));
        QVERIFY(testkit::waitUntil(
            [&] {
                return CallWebRTCSession::callStatusText(demo->peerStates(), demo->connected()) ==
                       QStringLiteral("Connected");
            },
            kLimit));
        // Exactly one peer, the caller; an additional peer would fail the comparison too.
        QCOMPARE(demo->peerStates().keys(), QStringList{options.userID});
        // The count must reach at least 6, so a connected status with nothing arriving does not
        // pass.
        QVERIFY(testkit::waitUntil([&] { return receivedFrom(demo.session.get(), options.userID, true) > 5; },
                                   kLimit));

        // The demo account leaves: so does the caller's member.
        demo->stop();
        // Uses the session id given to join. The outcome shows in the next wait, when the member's
        // call id becomes empty.
        testkit::run(makeClientCallSpace(client)->leave(ringID, "demo-s1"));
        QVERIFY(testkit::waitUntil([&] { return tomas.callID().isEmpty(); }, kLimit));
    }
};

QTEST_MAIN(TestDemoRing)
#include "tst_demoring.moc"
