// The demo seed of the test Space must hold records that the client's own decoders accept.

#include "model/Member.h"
#include "model/Message.h"
#include "model/Room.h"
#include "model/ServerInfo.h"
#include "model/Timestamp.h"

#include <QFile>
#include <QSet>
#include <QTest>

using namespace pallix;

// Qt Test runs the private slots in declaration order, with initTestCase() first. It fills m_seed
// and the three tests after it read their sections from there. A failed check in initTestCase()
// makes Qt Test skip the others, so they can rely on a loaded tree.
class TestDemoSeed : public QObject {
    Q_OBJECT

    Json m_seed;

private slots:
    // PALLIX_SOURCE_DIR must name the source root. If it is unset, the path starts at "/tools",
    // the open fails and the message prints the path that was tried.
    void initTestCase() {
        const QString path = qEnvironmentVariable("PALLIX_SOURCE_DIR") + "/tools/testspace/seed/demo.json";
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        m_seed = parseJson(file.readAll());
    }

    void serverAndAccounts() {
        QCOMPARE(m_seed["server"]["server_id"].get<std::string>(), std::string("demo-space"));
        QCOMPARE(m_seed["cursor"].get<int>(), 0);
        QVERIFY(m_seed["events"].is_object());
        const ServerInfo info = fromJson<ServerInfo>(m_seed["server_info"]);
        QCOMPARE(info.server_id, QStringLiteral("demo-space"));
        QVERIFY(supportsCallNotificationBinding(info.product_version));

        // The size check must stay ahead of accounts[0], because indexing a const Json array past
        // its end is undefined.
        const Json& accounts = m_seed["accounts"];
        QVERIFY(accounts.size() >= 4);
        QCOMPARE(accounts[0]["password"].get<std::string>(), std::string("pallix-demo"));
        for (const Json& account : accounts) {
            const User user = fromJson<User>(account["user"]);
            // The round trip shows that encoding loses nothing that User's equality looks at.
            QCOMPARE(decode<User>(encode(user)), user);
            QCOMPARE(user.username.toStdString(), account["login"].get<std::string>());
            QVERIFY(!account["access_token"].get<std::string>().empty());
            QVERIFY(!account["refresh_token"].get<std::string>().empty());
        }
    }

    void roomsMembersAndMemberships() {
        const QList<Room> rooms = json::readValue<QList<Room>>(m_seed["rooms"]);
        QVERIFY(rooms.size() >= 5);
        QSet<QString> kinds;
        for (const Room& room : rooms) {
            // Collects pairs such as "channel/public", so the checks after the loop can require
            // each combination in at least one room.
            kinds.insert(room.kind + u'/' + room.visibility);
            QCOMPARE(decode<Room>(encode(room)), room);
            const auto members = json::readValue<QList<RoomMember>>(m_seed["members"][room.id.toStdString()]);
            // A room without a count becomes -1, which no list size can equal, so the count is
            // mandatory here.
            QCOMPARE(room.member_count.value_or(-1), qint64(members.size()));
            for (const RoomMember& member : members) {
                QCOMPARE(decode<RoomMember>(encode(member)), member);
                // Memberships are looked up by user id, then by room id. The record found there
                // must carry the same id as the member entry in the room's own list.
                const auto memberships = json::readValue<QMap<QString, RoomMembership>>(
                    m_seed["memberships"][member.user.id.toStdString()]);
                QVERIFY2(memberships.contains(room.id), qPrintable(member.id));
                QCOMPARE(memberships.value(room.id).id, std::optional<QString>(member.id));
                const auto unread = json::readValue<QMap<QString, RoomUnread>>(
                    m_seed["read_states"][member.user.id.toStdString()]);
                // Equality is allowed and means the user has read up to the room's last message.
                QVERIFY(unread.value(room.id).last_read_sequence <= room.last_sequence);
            }
        }
        QVERIFY(kinds.contains("channel/public"));
        QVERIFY(kinds.contains("channel/private"));
        QVERIFY(kinds.contains("direct/private"));
        QVERIFY(kinds.contains("group/private"));
    }

    void messages() {
        const QList<Room> rooms = json::readValue<QList<Room>>(m_seed["rooms"]);
        int total = 0, replies = 0, reacted = 0, edited = 0, attachments = 0, deleted = 0;
        for (const Room& room : rooms) {
            const auto messages = json::readValue<QList<Message>>(m_seed["messages"][room.id.toStdString()]);
            QVERIFY(!messages.isEmpty());
            QSet<QString> ids;
            // Starting from 0 makes the first sequence at least 1. Sequences must rise strictly
            // but may have gaps: 1, 2, 4 passes and 1, 2, 2 fails.
            qint64 previous = 0;
            for (const Message& message : messages) {
                QCOMPARE(message.room_id, room.id);
                QVERIFY(message.room_sequence > previous);
                previous = message.room_sequence;
                QVERIFY(parseServerTimestamp(message.created_at).has_value());
                if (message.parent_id) {
                    // The message's own id is added only after this check, so a parent must stand
                    // earlier in the same room and a message cannot be its own parent.
                    QVERIFY2(ids.contains(*message.parent_id), qPrintable(message.id));
                    ++replies;
                }
                ids.insert(message.id);
                QCOMPARE(decode<Message>(encode(message)), message);
                reacted += message.reactions ? 1 : 0;
                edited += message.edited_at ? 1 : 0;
                deleted += message.deleted_at ? 1 : 0;
                attachments += int(message.attachments.size());
            }
            // As the sequences rise, previous now holds the highest one in the room.
            QCOMPARE(room.last_sequence, previous);
            total += int(messages.size());
        }
        QVERIFY(total >= 200);
        QVERIFY(replies > 0 && reacted > 0 && edited > 0);
        // These two totals are exact, unlike the lower bounds above, so adding an attachment or a
        // deleted message to the seed means changing them.
        QCOMPARE(attachments, 5);
        QCOMPARE(deleted, 1);
    }
};

QTEST_GUILESS_MAIN(TestDemoSeed)
#include "tst_demoseed.moc"
