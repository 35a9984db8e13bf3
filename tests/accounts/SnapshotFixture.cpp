/*
 * Builds sample conversation snapshots and an in-memory credential store whose failures and delays
 * a test can steer. The records are made by decoding JSON text, so they pass through the model's
 * own readers; the conversation state puts them together with fixed ids and times. The store is a
 * set of closures over the MemoryKeychain object, which must outlive every store it gives out.
 * Writes either land at once or, when sent away, wait in a queue until the test releases them,
 * oldest first.
 */
#include "SnapshotFixture.h"

#include <QTimeZone>

#include <utility>

using namespace pallix;

namespace fixture {

User user(const QString& id) {
    return fromJson<User>(Json::parse(QStringLiteral(R"({"id":"%1","username":"ann","display_name":"Ann",
        "qualified_id":"%1@space.test","server_id":"space.test","is_local":true,"is_bot":false,"is_admin":false,
        "is_owner":false,"status":"online","mfa_enabled":true,"timezone":"Europe/Oslo"})")
                                          .arg(id)
                                          .toStdString()));
}

namespace {

// Starts from a full template and replaces the fields that vary. They are set as JSON values and
// not pasted into text, so the message text may hold any characters. Room r1 and sequence 3 give
// the id r1-m3. The attachment keeps its own ids whatever the room.
Json messageJson(const QString& roomID, qint64 sequence, const QString& text) {
    Json m = Json::parse(R"({"id":"","room_id":"","room_sequence":0,"text":"",
        "sender":{"id":"u2","username":"bo","display_name":"Bo","qualified_id":"u2@space.test",
                  "server_id":"space.test","is_local":true,"is_bot":false,"is_admin":false,"is_owner":false,
                  "status":"away"},
        "client_message_id":"5f0c","mentions":["u1"],"mentions_everyone":false,
        "attachments":[{"id":"a1","room_id":"r1","filename":"plan.pdf","mime_type":"application/pdf",
                        "byte_size":1234,"status":"ready","created_at":"2026-01-02T10:00:00Z"}],
        "reactions":[{"emoji":"👍","count":2,"me":true}],
        "created_at":"2026-01-02T10:00:00Z"})");
    m["id"] = QStringLiteral("%1-m%2").arg(roomID).arg(sequence).toStdString();
    m["room_id"] = roomID.toStdString();
    m["room_sequence"] = sequence;
    m["text"] = text.toStdString();
    return m;
}

} // namespace

// Two calls with the same arguments give equal states, since no clock or random value is used. The
// bulk argument adds messages to r1 beyond the basic three, to make the snapshot larger.
CachedConversationState conversation(const QString& accountID, int bulk) {
    CachedConversationState state;
    state.accountID = accountID;
    state.serverURL = QStringLiteral("https://space.test");
    state.userID = QStringLiteral("u1");
    state.user = user(QStringLiteral("u1"));
    state.rooms = {
        fromJson<Room>(Json::parse(R"({"id":"r1","kind":"channel","name":"general","slug":"general",
            "visibility":"public","owner_server_id":"space.test","is_local":true,"is_shared":false,
            "last_sequence":42,"created_at":"2025-12-01T08:00:00Z",
            "my_membership":{"id":"mem1","role":"owner","joined_at":"2025-12-01T08:00:00Z","muted":false,"starred":true},
            "unread":{"count":3,"mentions":1,"last_read_sequence":39}})")),
        fromJson<Room>(Json::parse(R"({"id":"r2","kind":"direct","visibility":"private",
            "owner_server_id":"space.test","is_local":true,"is_shared":false,"last_sequence":7,
            "created_at":"2025-12-03T08:00:00Z"})")),
    };
    QList<Message> first;
    for (int i = 0; i < 3 + bulk; ++i) {
        first.append(fromJson<Message>(messageJson(
            QStringLiteral("r1"), i + 1, QStringLiteral("Line %1 with **markdown** and ü").arg(i))));
    }
    state.messages.insert(QStringLiteral("r1"), first);
    state.messages.insert(QStringLiteral("r2"),
                          {fromJson<Message>(messageJson(QStringLiteral("r2"), 7, "hi"))});
    state.members.insert(QStringLiteral("r2"),
                         {fromJson<RoomMember>(Json::parse(R"({"id":"rm1","role":"member",
                             "joined_at":"2025-12-03T08:00:00Z","muted":true,
                             "user":{"id":"u2","username":"bo","display_name":"Bo","qualified_id":"u2@space.test",
                                     "server_id":"space.test","is_local":true,"is_bot":false,"is_admin":false,
                                     "is_owner":false,"status":"away"}})"))});
    state.hasMore.insert(QStringLiteral("r1"), true);
    state.hasMore.insert(QStringLiteral("r2"), false);
    state.cursor = 9001;
    state.selectedRoomID = QStringLiteral("r1");
    // The 250 milliseconds are there to be compared: a snapshot format that kept whole seconds
    // would not read back equal.
    state.savedAt = QDateTime(QDate(2026, 1, 2), QTime(10, 30, 15, 250), QTimeZone::utc());
    return state;
}

// The closures look at the failure switches on each call, so a test can flip them while a store is
// in use. sendsAway is read only here and must be set before the store is made.
CredentialStore MemoryKeychain::store() {
    return CredentialStore{
        [this](const QString& key) -> std::optional<QString> {
            // Noted before the failure test, so a read that throws is recorded too.
            readKeys.append(key);
            if (readFails || failingKeys.contains(key)) {
                throw Keychain::ReadError(Keychain::Status::Unavailable);
            }
            // The override replaces only the value of a key that exists; a missing key still reads
            // as missing.
            if (readBackOverride && items.contains(key)) {
                return readBackOverride;
            }
            return items.contains(key) ? std::optional<QString>(items.value(key)) : std::nullopt;
        },
        [this](const QString& key, const QString& value) {
            // Counts attempts, so a refused write is included although items stays unchanged.
            ++writes;
            writtenKeys.append(key);
            if (writeFails) {
                return false;
            }
            items.insert(key, value);
            return true;
        },
        [this](const QString& key) { items.remove(key); },
        sendsAway ? std::function<QFuture<bool>(const QString&, const QString&)>(
                        [this](const QString& key, const QString& value) {
                            // Shared because QPromise can only be moved, while the queue entries
                            // are copied.
                            auto done = std::make_shared<QPromise<bool>>();
                            done->start();
                            // Nothing is stored or counted yet: a read at this point still finds
                            // the old value, and the future stays unfinished until releaseWrites.
                            heldWrites.append(HeldWrite{key, value, done});
                            return done->future();
                        })
                  : nullptr,
    };
}

// In the order sent; a key written twice while held appears twice.
QStringList MemoryKeychain::heldKeys() const {
    QStringList keys;
    for (const HeldWrite& write : heldWrites) {
        keys << write.key;
    }
    return keys;
}

void MemoryKeychain::releaseWrites(qsizetype count) {
    // A negative count releases everything, and a larger one is cut to the queue: with three held,
    // 5 releases three.
    const qsizetype landed = count < 0 ? heldWrites.size() : std::min(count, heldWrites.size());
    // Taken out of the queue before any promise finishes, because a continuation may run at once
    // and send another write, which would change the list being walked.
    const QList<HeldWrite> landing = heldWrites.first(landed);
    heldWrites.remove(0, landed);
    for (const HeldWrite& write : landing) {
        ++writes;
        writtenKeys.append(write.key);
        // The switch counts as it stands at release, not when the write was sent. The value goes
        // in before the result is reported, so whoever waits on the future can already read it.
        if (!writeFails) {
            items.insert(write.key, write.value);
        }
        write.done->addResult(!writeFails);
        write.done->finish();
    }
}

} // namespace fixture
