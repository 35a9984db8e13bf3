/*
 * Fills the state with meetings to show: records of past ones as messages, one that is running
 * and, after a delay, one that rings the demo account. People are looked up among the accounts and
 * message numbers are taken from the rooms at the moment of the call, so both should be in the
 * state before these functions run. Each entry point first turns on the calls capability through
 * offerMeetings.
 */
#include "DemoCalls.h"

#include "CallRoutes.h"
#include "StoreRoutes.h"
#include "TestSpace.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

namespace testspace {

namespace {

const QString designRoom = QStringLiteral("r-design");

// Without a matching account the id stands in for the names too, so "u-mira" is shown as "u-mira"
// and the seed still has a complete sender.
QJsonObject accountUser(TestSpace& space, const QString& userId) {
    for (const auto& value : space.state().value("accounts").toArray()) {
        const QJsonObject user = value.toObject().value("user").toObject();
        if (user.value("id").toString() == userId) {
            return user;
        }
    }
    return QJsonObject{{"id", userId}, {"username", userId}, {"display_name", userId}};
}

// Counts back from the present: 187 gives a stamp 3 minutes and 7 seconds old.
QString stampAgo(qint64 seconds) {
    return QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(Qt::ISODateWithMs);
}

// Appends a message to a room and moves the room's last sequence along.
void appendRecord(TestSpace& space, const QString& roomId, const QString& id, const QString& text,
                  const QJsonObject& sender, qint64 agoSeconds) {
    QJsonArray rooms = space.state().value("rooms").toArray();
    qint64 sequence = 0;
    // A room at last_sequence 41 moves to 42 and the message gets 42, which keeps the two in step.
    // A room without the field starts at 1. If no room has the id, the sequence stays 0 and the
    // message is added all the same.
    for (int i = 0; i < rooms.size(); ++i) {
        QJsonObject room = rooms[i].toObject();
        if (room.value("id").toString() == roomId) {
            sequence = room.value("last_sequence").toInteger() + 1;
            room.insert("last_sequence", sequence);
            rooms[i] = room;
        }
    }
    space.state().insert("rooms", rooms);
    QJsonObject message{{"id", id},
                        {"room_id", roomId},
                        {"room_sequence", sequence},
                        {"text", text},
                        {"sender", sender},
                        {"client_message_id", QStringLiteral("call:") + id},
                        {"mentions", QJsonArray{}},
                        {"mentions_everyone", false},
                        {"attachments", QJsonArray{}},
                        {"created_at", stampAgo(agoSeconds)}};
    addMessage(space, message);
}

} // namespace

// Only "calls" is changed and the other capabilities are kept, so calling this more than once does
// no harm.
void offerMeetings(TestSpace& space) {
    QJsonObject server = space.state().value("server").toObject();
    QJsonObject capabilities = server.value("capabilities").toObject();
    capabilities.insert("calls", true);
    server.insert("capabilities", capabilities);
    space.state().insert("server", server);
}

void addDemoMeetings(TestSpace& space) {
    offerMeetings(space);
    const QJsonObject mira = accountUser(space, QStringLiteral("u-mira"));
    const QJsonObject ines = accountUser(space, QStringLiteral("u-ines"));
    const QString receiver = QString::fromUcs4(U"\U0001F4DE");
    // The older record goes first, three hours against forty minutes ago, so that sequence numbers
    // rise with the time of the messages.
    appendRecord(space, designRoom, QStringLiteral("r-design-call-1"),
                 receiver + QStringLiteral(" Video meeting \u00B7 24 min with Mira Castell and Ines Okafor"),
                 mira, 3 * 3600);
    appendRecord(space, designRoom, QStringLiteral("r-design-call-2"),
                 receiver + QStringLiteral(" Missed video meeting \u2014 no answer"), ines, 40 * 60);

    QJsonObject call =
        makeCall(QStringLiteral("call-demo-design"), designRoom,
                 QJsonArray{makeCallParticipant(mira, QStringLiteral("joined"), QStringLiteral("s-mira"),
                                                QStringLiteral("web")),
                            makeCallParticipant(ines, QStringLiteral("joined"), QStringLiteral("s-ines"),
                                                QStringLiteral("android"))},
                 stampAgo(187));
    call.insert("initiator", mira);
    putCall(space, call, QString());
}

// Returns at once. The capability is turned on now, while the call is built when the timer fires,
// so its times count from the ring and not from the start. The Space is the timer's context
// object: if it is destroyed first, the callback does not run and its reference is not used.
void ringDemoAccount(TestSpace& space, int delaySeconds) {
    offerMeetings(space);
    QTimer::singleShot(delaySeconds * 1000, &space, [&space]() {
        // Only the caller is in it: a seat of someone whose media never comes would keep the demo
        // account's call at "Connecting…". Tomas's own media joins through a demo member of his.
        const QJsonObject tomas = accountUser(space, QStringLiteral("u-tomas"));
        const QJsonObject demo = accountUser(space, QStringLiteral("u-demo"));
        // The invitation runs out 50 seconds after the ring. With the stamp of 4 seconds ago given
        // to makeCall below, that is 54 seconds after the call's own time.
        const QString ringUntil = QDateTime::currentDateTimeUtc().addSecs(50).toString(Qt::ISODateWithMs);
        QJsonObject call =
            makeCall(QStringLiteral("call-demo-ring"), QStringLiteral("r-general"),
                     QJsonArray{makeCallParticipant(tomas, QStringLiteral("joined"),
                                                    QStringLiteral("s-tomas"), QStringLiteral("ios")),
                                makeCallParticipant(demo, QStringLiteral("invited"), {}, {}, ringUntil)},
                     stampAgo(4));
        call.insert("initiator", tomas);
        putCall(space, call, QStringLiteral("call.invited"));
    });
}

} // namespace testspace
