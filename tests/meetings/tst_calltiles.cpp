// The tile list of a meeting, the tiles' status texts, the stage's rows and places, and the video
// geometry: pure rules, checked in tables.
#include "media/MediaTrack.h"
#include "meetings/CallTiles.h"
#include "meetings/CallVideoGeometry.h"
#include "meetings/qml/InCallModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using State = PeerConnection::ConnectionState;

namespace {

User user(const QString& id, const QString& display, const QString& username = {}) {
    User u;
    u.id = id;
    u.username = username.isEmpty() ? id + QStringLiteral("-name") : username;
    u.display_name = display;
    return u;
}

CallParticipant seat(const User& u, const QString& status, std::optional<QString> joinedAt = std::nullopt) {
    CallParticipant p;
    p.user = u;
    p.status = status;
    p.joined_at = std::move(joinedAt);
    return p;
}

QStringList ids(const QList<CallTile>& tiles) {
    QStringList out;
    for (const CallTile& t : tiles) {
        out << t.id;
    }
    return out;
}

bool near(QSizeF a, QSizeF b) {
    return std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
}

} // namespace

class CallTilesTest : public QObject {
    Q_OBJECT

private slots:
    void tileOrderFollowsTheRecordThenTheSession() {
        Call call;
        call.participants = {
            seat(user("u-me", "Me"), "joined", QString("2026-01-01T10:00:00Z")),
            seat(user("u-late", "Late"), "joined", QString("2026-01-01T10:05:00Z")),
            seat(user("u-b", "Bee"), "joined", QString("2026-01-01T10:01:00Z")),
            seat(user("u-a", "   "), "joined", QString("2026-01-01T10:01:00Z")), // tie: smaller id first
            seat(user("u-nostamp", ""), "joined"),                               // after every stamp
            seat(user("u-left", "Gone"), "left", QString("2026-01-01T09:00:00Z")),
        };
        CallParticipant anonymous;
        anonymous.status = QStringLiteral("joined");
        call.participants.append(anonymous); // no user: no tile

        MediaTrack camera(true, QStringLiteral("cam"));
        CallTileInputs in;
        in.remoteVideo = {{"u-left", &camera}, {"u-me", &camera}};
        in.peerStates = {
            {"u-zed", State::Connecting}, {"u-left", State::Disconnected}, {"u-b", State::Connected}};
        in.remoteMedia = {{"u-b", {true, false}}};
        in.speaking = {"u-b", "u-a"};
        in.sharingUserID = QString("u-a");
        in.unreachable = {"u-zed"};
        in.micEnabled = false;
        in.cameraEnabled = false;
        in.sessionUserID = QString("u-me");

        const QList<CallTile> tiles = callTiles(call, in, QString("u-me"));
        QCOMPARE(ids(tiles), (QStringList{"remote-u-a", "remote-u-b", "remote-u-late", "remote-u-nostamp",
                                          "remote-u-left", "remote-u-zed", "self"}));
        QCOMPARE(tiles[0].name, "   "); // not empty, so not replaced by the user name
        QCOMPARE(tiles[3].name, "u-nostamp-name");
        QCOMPARE(tiles[4].name, "Gone"); // a left participant still names the session's peer
        QCOMPARE(tiles[5].name, "In the call");
        QVERIFY(!tiles[5].user);
        // Media state: none arrived yet means video on and not muted.
        QVERIFY(tiles[1].muted && !tiles[1].showsVideo);
        QVERIFY(!tiles[2].muted && tiles[2].showsVideo);
        QVERIFY(tiles[4].track == &camera);
        QVERIFY(tiles[5].unreachable && tiles[5].remoteUserID == "u-zed");
        const CallTile& own = tiles.last();
        QCOMPARE(own.name, "You");
        QVERIFY(own.isSelf && own.muted && !own.showsVideo && !own.state && !own.remoteUserID);
        QCOMPARE(own.user->display_name, "Me");

        // Status texts: sharing over speaking over the connection; the own tile has none.
        QCOMPARE(tileStatusText(tiles[0]).value_or("-"), "Sharing");
        QCOMPARE(tileStatusText(tiles[1]).value_or("-"), "Speaking");
        QCOMPARE(tileStatusText(tiles[2]).value_or("-"), "-");
        QCOMPARE(tileStatusText(tiles[4]).value_or("-"), "Reconnecting\u2026");
        QCOMPARE(tileStatusText(tiles[5]).value_or("-"), "Connecting\u2026");
        QCOMPARE(tileStatusText(own).value_or("-"), "-");

        // Without a session there are no tiles at all; without a record only the session's users.
        QVERIFY(callTiles(call, std::optional<CallTileInputs>(), QString("u-me")).isEmpty());
        QCOMPARE(ids(callTiles(std::nullopt, in, QString("u-me"))),
                 (QStringList{"remote-u-b", "remote-u-left", "remote-u-zed", "self"}));
    }

    void statusAndAccessibilityByState() {
        struct Row {
            std::optional<State> state;
            bool sharing, speaking, muted, unreachable;
            QString status;
            QString label;
        };
        const QList<Row> rows = {
            {std::nullopt, false, false, false, false, "", "Ann, camera off"},
            {State::Connected, false, true, false, false, "Speaking", "Ann, camera off, speaking"},
            {State::Failed, false, false, true, false, "Could not connect",
             "Ann, muted, camera off, could not connect"},
            {State::Closed, false, false, false, false, "Could not connect",
             "Ann, camera off, could not connect"},
            {State::Disconnected, false, true, true, false, "Speaking",
             "Ann, muted, camera off, reconnecting\u2026"},
            {State::New, true, true, false, false, "Sharing",
             "Ann, sharing a screen, camera off, connecting\u2026"},
            {State::Connecting, true, false, false, true, "Sharing", "Can't reach Ann"},
        };
        for (const Row& row : rows) {
            CallTile t;
            t.name = QStringLiteral("Ann");
            t.state = row.state;
            t.sharing = row.sharing;
            t.speaking = row.speaking;
            t.muted = row.muted;
            t.unreachable = row.unreachable;
            QCOMPARE(tileStatusText(t).value_or(QString()), row.status);
            QCOMPARE(tileAccessibilityLabel(t), row.label);
        }
    }

    void videoGeometry() {
        struct Row {
            QSizeF frame;
            std::optional<double> aspect;
            QSizeF fill;
            QSizeF fit;
        };
        const QList<Row> rows = {
            // Before any size: exactly the frame.
            {{320, 180}, std::nullopt, {320, 180}, {320, 180}},
            // A 9:16 camera in a 16:9 tile is shown whole, with bands at the sides.
            {{320, 180}, 9.0 / 16.0, {101.25, 180}, {101.25, 180}},
            // A 16:9 picture in a 9:16 tile fills it, cropped left and right.
            {{180, 320}, 16.0 / 9.0, {568.89, 320}, {180, 101.25}},
            // A 1920 by 1080 screen in a square surface: whole, with bands above and below.
            {{400, 400}, 1920.0 / 1080.0, {711.11, 400}, {400, 225}},
            // 4:3 in 16:9: fill crops top and bottom.
            {{320, 180}, 4.0 / 3.0, {320, 240}, {240, 180}},
            // A frame without height.
            {{320, 0}, std::nullopt, {320, 320}, {0, 0}},
        };
        for (const Row& row : rows) {
            QVERIFY2(near(callvideo::fillSize(row.frame, row.aspect), row.fill),
                     qPrintable(QStringLiteral("fill %1x%2").arg(row.frame.width()).arg(row.frame.height())));
            QVERIFY2(near(callvideo::fitSize(row.frame, row.aspect), row.fit),
                     qPrintable(QStringLiteral("fit %1x%2").arg(row.frame.width()).arg(row.frame.height())));
        }
        // Sizes without area are ignored; changes of 0.01 or less keep the old ratio.
        QVERIFY(!callvideo::acceptAspect(std::nullopt, QSize(0, 720)));
        QVERIFY(callvideo::acceptAspect(1.5, QSize(1280, 0)) == 1.5);
        QVERIFY(callvideo::acceptAspect(std::nullopt, QSize(1280, 720)) == 1280.0 / 720.0);
        QVERIFY(callvideo::acceptAspect(1.777, QSize(1280, 720)) == 1.777);
        QVERIFY(callvideo::acceptAspect(1.5, QSize(1280, 720)) == 1280.0 / 720.0);
    }

    void tileRowsKeepTheirIdentity() {
        CallTileListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto tile = [](const QString& id, bool muted = false) {
            CallTile t;
            t.id = id;
            t.name = id;
            t.muted = muted;
            return t;
        };
        model.update({tile("remote-a"), tile("remote-b"), tile("self")}, {QRectF(0, 0, 200, 150), {}, {}});
        QCOMPARE(model.rowCount(), 3);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        // Same tiles: nothing is announced.
        model.update({tile("remote-a"), tile("remote-b"), tile("self")}, {QRectF(0, 0, 200, 150), {}, {}});
        QCOMPARE(changes.size(), 0);
        // b moves first, a mutes, c joins, and a is not placed any more.
        model.update({tile("remote-b"), tile("remote-a", true), tile("remote-c"), tile("self")},
                     {QRectF(0, 0, 100, 75), {}, QRectF(110, 0, 109, 75), {}});
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removes.size(), 0);
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(moves.size(), 1);
        const auto at = [&](int row, int role) { return model.data(model.index(row), role); };
        QCOMPARE(at(1, CallTileListModel::MutedRole).toBool(), true);
        QCOMPARE(at(1, CallTileListModel::PlacedRole).toBool(), false);
        QCOMPARE(at(1, CallTileListModel::TileRectRole).toRectF(), QRectF(0, 0, 1, 1));
        QCOMPARE(at(1, CallTileListModel::CompactRole).toBool(), true);
        // Compact below 110 wide.
        QCOMPARE(at(0, CallTileListModel::CompactRole).toBool(), true);
        QCOMPARE(at(2, CallTileListModel::CompactRole).toBool(), true);
        // b and a, side by side, leave as one run of rows.
        model.update({tile("remote-c"), tile("self")}, {QRectF(0, 0, 110, 80), {}});
        QCOMPARE(removes.size(), 1);
        QCOMPARE(removes.first().at(1).toInt(), 0);
        QCOMPARE(removes.first().at(2).toInt(), 1);
        QCOMPARE(at(0, CallTileListModel::TileIdRole).toString(), "remote-c");
        QCOMPARE(at(0, CallTileListModel::CompactRole).toBool(), false);
    }
};

QTEST_MAIN(CallTilesTest)
#include "tst_calltiles.moc"
