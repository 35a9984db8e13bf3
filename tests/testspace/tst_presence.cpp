// Presence as the test Space keeps it for the demo: people are online while their socket is
// connected (the user themself included), while marked active and while joined to a call; the last
// socket to close makes its user offline, with the time as last seen.
#include "DetailsRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>

using testspace::TestSpace;

namespace {

// A socket that joins one user's topic and keeps the presence it hears: user id -> status.
struct Listener {
    QWebSocket socket;
    QHash<QString, QString> presence;
    QHash<QString, QString> lastSeen;

    Listener() {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
            const QJsonArray frame = QJsonDocument::fromJson(text.toUtf8()).array();
            const QJsonObject event = frame.at(4).toObject();
            if (frame.at(3).toString() == QLatin1String("event") &&
                event.value("type").toString() == QLatin1String("presence.changed")) {
                const QJsonObject payload = event.value("payload").toObject();
                presence.insert(payload.value("user_id").toString(), payload.value("status").toString());
                lastSeen.insert(payload.value("user_id").toString(),
                                payload.value("last_seen_at").toString());
            }
        });
    }
    bool join(TestSpace& space, const QString& userId) {
        QUrl url(space.baseUrl());
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/socket/v1/websocket"));
        url.setQuery(QStringLiteral("vsn=2.0.0&token=abc"));
        socket.open(url);
        if (!testkit::waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; })) {
            return false;
        }
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonArray{"1", "1", "user:" + userId, "phx_join", QJsonObject{{"since", 0}}})
                .toJson(QJsonDocument::Compact)));
        return true;
    }
};

} // namespace

class PresenceTest : public QObject {
    Q_OBJECT
private slots:
    void connectedActiveAndCallingPeopleAreOnline() {
        TestSpace space;
        testspace::trackPresence(space);
        const auto participant = [](const QString& id, const QString& status) {
            return QJsonObject{{"user", QJsonObject{{"id", id}}}, {"status", status}};
        };
        space.state().insert(
            "calls", QJsonArray{QJsonObject{{"id", "c1"},
                                            {"status", "active"},
                                            {"participants", QJsonArray{participant("u-bo", "joined"),
                                                                        participant("u-ines", "invited")}}},
                                QJsonObject{{"id", "c0"},
                                            {"status", "ended"},
                                            {"participants", QJsonArray{participant("u-old", "joined")}}}});
        QVERIFY(space.listen() != 0);

        Listener demo;
        QVERIFY(demo.join(space, "u-demo"));
        // The user hears of themself and of the one who is in a call, nobody else.
        QVERIFY(testkit::waitUntil([&] { return demo.presence.size() == 2; }));
        QCOMPARE(demo.presence.value("u-demo"), QStringLiteral("online"));
        QCOMPARE(demo.presence.value("u-bo"), QStringLiteral("online"));

        Listener mira;
        QVERIFY(mira.join(space, "u-mira"));
        QVERIFY(testkit::waitUntil([&] { return demo.presence.value("u-mira") == QLatin1String("online"); }));
        QVERIFY(testkit::waitUntil([&] { return mira.presence.value("u-demo") == QLatin1String("online"); }));
        QCOMPARE(mira.presence.value("u-bo"), QStringLiteral("online"));

        // Someone who writes without a socket here is online for everyone.
        testspace::markOnline(space, "u-tomas");
        QVERIFY(testkit::waitUntil([&] {
            return demo.presence.value("u-tomas") == QLatin1String("online") &&
                   mira.presence.value("u-tomas") == QLatin1String("online");
        }));

        // Mira's last socket closes: offline, last seen now.
        mira.socket.close();
        QVERIFY(
            testkit::waitUntil([&] { return demo.presence.value("u-mira") == QLatin1String("offline"); }));
        const QDateTime seen = QDateTime::fromString(demo.lastSeen.value("u-mira"), Qt::ISODateWithMs);
        QVERIFY(seen.isValid() && qAbs(seen.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    }
};

QTEST_GUILESS_MAIN(PresenceTest)
#include "tst_presence.moc"
