// Two media sessions meet through the test Space itself: the join and ICE-server requests over HTTP
// with each person's own token, and signals over the Space's "call:<id>" channel on the realtime
// socket, where the Space stamps the sender. Real pipelines on test sources, candidates on 127.0.0.1.

#include "../testkit/MediaKit.h"
#include "MeshKit.h"

#include "CallRoutes.h"
#include "ClientRoutes.h"
#include "StoreRoutes.h"
#include "TestSpace.h"
#include "client/PallixClient.h"
#include "model/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <vector>

using namespace pallix;
using namespace calltest;

namespace {

// The tokens follow from the id, "access-u-ada" for "u-ada", and the test builds its clients from
// the same pattern. Change both together, or the requests carry tokens the seeded accounts do not
// have.
QJsonObject account(const QString& id) {
    return QJsonObject{{"user", testspace::userRecord(id, id, id.toUpper())},
                       {"login", id},
                       {"password", "secret-password"},
                       {"access_token", "access-" + id},
                       {"refresh_token", "refresh-" + id}};
}

// Reads the call from the Space's current state each time, so the caller sees joins made since the
// last read. The record goes through compact text because the Space keeps Qt JSON while the model
// decodes Json. An unknown id gives a default Call.
Call callRecord(testspace::TestSpace& space, const QString& id) {
    for (const auto& value : space.state().value("calls").toArray()) {
        if (value.toObject().value("id").toString() == id) {
            return fromJson<Call>(
                Json::parse(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString()));
        }
    }
    return {};
}

} // namespace

class TestSpaceCall : public QObject {
    Q_OBJECT

    testkit::MediaTestSettings m_media;

private slots:
    // A failure here makes Qt Test skip the test functions, so none runs without the media
    // settings.
    void initTestCase() { QVERIFY(m_media.start()); }

    void twoPeopleMeetThroughTheSpace() {
        testspace::TestSpace space;
        QVERIFY(space.listen() != 0);
        QJsonObject state = space.state();
        // Replaces just the accounts in the state read back from the Space; its other keys go into
        // the seed as they were.
        state.insert("accounts", QJsonArray{account("u-ada"), account("u-bob")});
        space.loadSeed(state);
        testspace::putCall(
            space,
            testspace::makeCall(
                "c1", "r1",
                {testspace::makeCallParticipant(account("u-ada").value("user").toObject(), "invited"),
                 testspace::makeCallParticipant(account("u-bob").value("user").toObject(), "invited")},
                QDateTime::currentDateTimeUtc().toString(Qt::ISODate)),
            "call.invited");

        // Filled in join order, so index 0 is u-ada and index 1 is u-bob in the checks below.
        std::vector<Party> parties;
        for (const QString& id : {QStringLiteral("u-ada"), QStringLiteral("u-bob")}) {
            Party p;
            p.id = id;
            p.session = std::make_unique<CallWebRTCSession>(); // the Space's websocket channel
            auto client = std::make_shared<PallixClient>(space.baseUrl(), "access-" + id, "refresh-" + id);
            const bool joined = testkit::run(p.session->join(callRecord(space, "c1"), client, id,
                                                             space.baseUrl(), id + QStringLiteral("-s1")));
            QVERIFY2(joined, qPrintable(p.session->errorMessage().value_or(QString())));
            // The party owns its session through a unique_ptr, so it has to be moved. p is not
            // used after this.
            parties.push_back(std::move(p));
            // The call manager passes each "call.updated" record on to the session.
            for (const Party& party : parties) {
                // Runs after each join for everyone seated so far. On the second round u-ada's
                // session gets the record that shows u-bob as joined, which it could not have had
                // on the first.
                party->updateParticipants(callRecord(space, "c1"));
            }
        }

        QVERIFY(testkit::waitUntil([&] { return flows(parties[0], parties[1]); }, kLimit));
        // Both seats hold the session that joined, and the Space relayed the negotiation.
        const Call seated = callRecord(space, "c1");
        // The ids must be the ones given to join: "u-ada-s1" for u-ada and "u-bob-s1" for u-bob.
        for (const QString& id : {QStringLiteral("u-ada"), QStringLiteral("u-bob")}) {
            const auto seat = seated.participant(id);
            QVERIFY(seat.has_value());
            QCOMPARE(seat->session_id.value_or(QString()), id + QStringLiteral("-s1"));
        }
        QStringList paths;
        for (const auto& request : space.requests()) {
            paths << QString::fromLatin1(request.method) + u' ' + request.path();
        }
        // Counts the lines with this method and a path that ends as given, so a prefix before
        // "/calls" does not matter. The space after the method makes the whole word match.
        const auto sent = [&paths](const QString& method, const QString& path) {
            return int(std::count_if(paths.cbegin(), paths.cend(), [&](const QString& line) {
                return line.startsWith(method + u' ') && line.endsWith(path);
            }));
        };
        // Exactly one join per person, so a repeated join would fail here. The ICE servers may be
        // asked for more than once, hence the lower bound below.
        QVERIFY2(sent("POST", "/calls/c1/join") == 2, qPrintable(paths.join(u'\n')));
        QVERIFY2(sent("GET", "/calls/ice-servers") >= 2, qPrintable(paths.join(u'\n')));

        // Both sessions stop while the Space is still listening. As parties is declared after
        // space, the sessions are also destroyed before it.
        parties[1]->stop();
        parties[0]->stop();
    }
};

QTEST_MAIN(TestSpaceCall)
#include "tst_spacecall.moc"
