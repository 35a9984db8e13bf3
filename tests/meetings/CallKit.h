/*
 * Seeds accounts into settings and a keychain, lets the real store restore them, then builds a
 * call manager around test doubles. Each double writes into a log that World also holds by shared
 * pointer, so a test can read what a session did after the manager has destroyed it. A test sets
 * the outcome in SessionLog before or during a join, moves the manual clock when a join has a
 * delay, feeds the manager records built by World's helpers, and then reads the logs,
 * announcements and recorded requests. Sessions are numbered in the order the factory makes them.
 */
#pragma once

// A call manager against test Spaces: real account store and clients, a scriptable media session,
// a counting ringtone, a recording keep-awake and a manual clock.

#include "CallRoutes.h"
#include "ClientRoutes.h"
#include "MemoryKeychain.h"
#include "StoreRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include "accounts/AccountStore.h"
#include "accounts/LocalMessageCache.h"
#include "client/PallixClient.h"
#include "meetings/CallManager.h"
#include "model/Json.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace callkit {

using namespace pallix;

// What every media session made by one factory did, by session number (0, 1, ...).
struct SessionLog {
    // Camera and microphone begin as true, so a false value proves that the setter was called,
    // while true may just be the starting value.
    struct Entry {
        int stops = 0;
        bool camera = true;
        bool microphone = true;
        int accessChecks = 0;
        int localStarts = 0;
        QList<QString> infoCalls; // call ids given to applyParticipantInfo
        QList<Call> participantUpdates;
        QStringList joins;  // session ids given to join
        QString joinServer; // the Space address of the last join
        int shares = 0;
        int reconciles = 0;
    };
    QList<Entry> sessions;

    // How the next joins go.
    enum class JoinOutcome { joined, failed, replaced };
    // Read after the join delay, so a test can still change the outcome while a join is waiting.
    JoinOutcome outcome = JoinOutcome::joined;
    QString failure = QStringLiteral("Could not connect to the meeting.");
    // Makes startLocalMedia throw after it has counted the attempt, so localStarts includes failed
    // starts.
    bool localMediaThrows = false;
    // The join waits this long on the clock before it answers.
    qint64 joinDelayMs = 0;
    // Must be set before a join with a positive delay, because the join dereferences it without a
    // null check. World points it at its own clock.
    Clock* clock = nullptr;
};

class FakeSession : public CallMediaSession {
public:
    // The index is the list size before this session's entry is appended: the first session takes
    // 0, the second 1. It reads m_log rather than the parameter, which has been moved from by
    // then, so m_log must stay declared before m_index.
    FakeSession(std::shared_ptr<SessionLog> log)
        : m_log(std::move(log))
        , m_index(int(m_log->sessions.size())) {
        m_log->sessions.append(SessionLog::Entry{});
    }
    // Looked up by index on each use because a later session's append may move the entries. Don't
    // keep the reference across a suspension.
    SessionLog::Entry& entry() { return m_log->sessions[m_index]; }

    void stop() override {
        // Repeated stops are counted even when the session is already disconnected; the signal
        // below fires just for a real change.
        ++entry().stops;
        setConnected(false);
    }
    void updateParticipants(const Call& call) override { entry().participantUpdates.append(call); }
    bool connected() const override { return m_connected; }
    void setConnected(bool value) {
        if (value != m_connected) {
            m_connected = value;
            emit connectedChanged();
        }
    }
    void setCameraEnabled(bool enabled) override { entry().camera = enabled; }
    void setMicrophoneEnabled(bool enabled) override { entry().microphone = enabled; }
    void applyParticipantInfo(const Call& call) override { entry().infoCalls.append(call.id); }
    QCoro::Task<void> ensureMediaAccess(bool) override {
        ++entry().accessChecks;
        co_return;
    }
    QCoro::Task<void> startLocalMedia(bool) override {
        // Counted before the possible throw, and m_local is set after it, so a failed first start
        // leaves hasLocalStream false.
        ++entry().localStarts;
        if (m_log->localMediaThrows) {
            throw std::runtime_error("no devices");
        }
        m_local = true;
        co_return;
    }
    bool hasLocalStream() const override { return m_local; }
    QCoro::Task<bool> join(Call, std::shared_ptr<PallixClient> client, QString, QUrl serverURL,
                           QString sessionID) override {
        entry().joins.append(sessionID);
        entry().joinServer = serverURL.toString();
        m_client = client;
        // The session may be destroyed while the join sleeps. These locals live in the coroutine
        // frame, so the log stays reachable and the guard shows whether members may still be
        // touched.
        std::shared_ptr<SessionLog> log = m_log;
        QPointer<FakeSession> self(this);
        // Without a delay nothing here suspends, and the join has finished by the time the call
        // returns its task.
        if (log->joinDelayMs > 0) {
            co_await sleepFor(*log->clock, log->joinDelayMs);
        }
        if (!self) {
            co_return false;
        }
        switch (log->outcome) {
        case SessionLog::JoinOutcome::joined:
            // Stored before the connected signal, so a slot that reacts to it already sees the
            // session id.
            m_sessionID = sessionID;
            setConnected(true);
            co_return true;
        case SessionLog::JoinOutcome::failed:
            // A failed join reports through its result and the error message, not through an
            // exception.
            setErrorMessage(log->failure);
            co_return false;
        case SessionLog::JoinOutcome::replaced:
            // Set before stop and the callback so that both observe replaced() as true. The stop
            // here adds one to the entry's stops, which a test counting the manager's own stops
            // must allow for.
            m_replaced = true;
            stop();
            if (onReplaced) {
                onReplaced(std::nullopt);
            }
            co_return false;
        }
        co_return false;
    }
    QCoro::Task<void> startScreenShare(bool) override {
        ++entry().shares;
        co_return;
    }
    void reconcilePeers() override { ++entry().reconciles; }
    std::optional<QString> sessionID() const override { return m_sessionID; }
    bool replaced() const override { return m_replaced; }

private:
    std::shared_ptr<SessionLog> m_log;
    int m_index;
    bool m_connected = false;
    bool m_local = false;
    bool m_replaced = false;
    std::optional<QString> m_sessionID;
    std::shared_ptr<PallixClient> m_client;
};

// The two counters follow different rules: starts counts changes from silent to playing, stops
// counts calls. Two starts followed by two stops give starts 1 and stops 2.
struct RingLog {
    int starts = 0;
    int stops = 0;
    bool playing = false;
};

class CountingRingtone : public Ringtone {
public:
    explicit CountingRingtone(std::shared_ptr<RingLog> log)
        : m_log(std::move(log)) {}
    void start() override {
        if (!m_log->playing) {
            ++m_log->starts;
            m_log->playing = true;
        }
    }
    void stop() override {
        ++m_log->stops;
        m_log->playing = false;
    }
    bool isPlaying() const override { return m_log->playing; }

private:
    std::shared_ptr<RingLog> m_log;
};

struct AwakeLog {
    QStringList events; // "begin:<reason>", "end"
};

class RecordingKeepAwake : public KeepAwake {
public:
    explicit RecordingKeepAwake(std::shared_ptr<AwakeLog> log)
        : m_log(std::move(log)) {}
    // Both kinds of event share one list, so a test can check their order and pairing as well as
    // their number.
    void begin(const QString& reason) override { m_log->events << QStringLiteral("begin:") + reason; }
    void end() override { m_log->events << QStringLiteral("end"); }

private:
    std::shared_ptr<AwakeLog> m_log;
};

inline QJsonObject user(const QString& id, const QString& displayName = {}) {
    return testspace::userRecord(id, id + QStringLiteral("-name"), displayName);
}

// A Space account: login, password and tokens of its own.
inline QJsonObject seedAccount(const QString& userId, const QString& token) {
    // For user u-ada with token access-0 this gives display name U-ADA and refresh token
    // refresh-access-0. World puts the same two tokens in the keychain, so a change to either
    // format has to be made in both places.
    return QJsonObject{{"user", user(userId, userId.toUpper())},
                       {"login", userId},
                       {"password", "secret-password"},
                       {"access_token", token},
                       {"refresh_token", "refresh-" + token}};
}

// Goes through compact JSON text because the records are built as Qt objects while fromJson reads
// the other JSON type.
template <class T> T record(const QJsonObject& object) {
    return fromJson<T>(Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

inline ServerInfo callsOn(bool on) {
    ServerInfo info;
    // The capabilities need a value before the arrow access below. With false they are present and
    // say no, which differs from being absent.
    info.capabilities = ServerInfo::Capabilities{};
    info.capabilities->calls = on;
    return info;
}

// The meeting requests a Space received.
inline QStringList callRequests(const testspace::TestSpace& space) {
    QStringList paths;
    for (const auto& request : space.requests()) {
        // Matches anywhere in the path and keeps the order of arrival; an entry is the method, a
        // space and the path.
        if (request.path().contains(QLatin1String("/calls"))) {
            paths << QString::fromLatin1(request.method) + u' ' + request.path();
        }
    }
    return paths;
}

// A world of one or more Spaces, an account store signed in to one account on each, and the
// manager under test wired to them.
struct World {
    // Members are destroyed in reverse order, so the manager goes before the clock and the
    // accounts it uses, and this directory outlives the settings and cache that keep their files
    // in it.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    testkit::MemoryKeychain keychain;
    std::unique_ptr<LocalMessageCache> cache;
    std::vector<std::unique_ptr<testspace::TestSpace>> spaces;
    QList<StoredAccount> stored;
    CredentialStore credentials;
    std::unique_ptr<AccountStore> accounts;
    ManualClock clock;
    std::shared_ptr<SessionLog> sessions = std::make_shared<SessionLog>();
    std::shared_ptr<RingLog> ring = std::make_shared<RingLog>();
    std::shared_ptr<AwakeLog> awake = std::make_shared<AwakeLog>();
    std::unique_ptr<CallManager> manager;
    QStringList announcements;

    // users[i] signs in on Space i; the first account is the active one.
    explicit World(const QStringList& users = {QStringLiteral("u-ada")}) {
        settings =
            std::make_unique<QSettings>(dir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        cache = std::make_unique<LocalMessageCache>(dir.path() + QStringLiteral("/PallixConversations"));
        // The index ties an account to its Space: a second user u-bob gets id u-bob@space1, token
        // access-1 and hint 00000001.
        for (int i = 0; i < users.size(); ++i) {
            auto space = std::make_unique<testspace::TestSpace>();
            space->listen();
            const QString token = QStringLiteral("access-%1").arg(i);
            space->state().insert("accounts", QJsonArray{seedAccount(users[i], token)});
            StoredAccount account;
            account.id = users[i] + QStringLiteral("@space%1").arg(i);
            account.serverURL = space->baseUrl().toString();
            account.serverID = QStringLiteral("space%1").arg(i);
            account.username = users[i] + QStringLiteral("-name");
            account.userID = users[i];
            account.hint = QStringLiteral("0000000%1").arg(i);
            account.deviceID = QStringLiteral("5b8f3c1e-0000-4000-8000-000000000001");
            stored.append(account);
            keychain.insert(Keychain::accessKey(account.id), token);
            keychain.insert(Keychain::refreshKey(account.id), QStringLiteral("refresh-") + token);
            spaces.push_back(std::move(space));
        }
        // Written before the store is built, so the accounts enter through its restore path and no
        // login request is needed.
        settings->setValue(QLatin1String(AccountStore::accountsKey),
                           QByteArray::fromStdString(json::writeValue(stored).dump()));
        // Needs at least one user, since first() on an empty list is invalid.
        settings->setValue(QLatin1String(AccountStore::activeAccountKey), stored.first().id);
        credentials = keychain.store();
        accounts = std::make_unique<AccountStore>(settings.get(), credentials, cache.get());
        testkit::run(accounts->ensureRestored());

        sessions->clock = &clock;
        manager = std::make_unique<CallManager>();
        manager->setClock(clock);
        manager->setRingtone(std::make_unique<CountingRingtone>(ring));
        manager->setKeepAwake(std::make_unique<RecordingKeepAwake>(awake));
        std::shared_ptr<SessionLog> log = sessions;
        // Captures the log rather than World. A call makes one session and so one entry, which
        // makes the size of the sessions list the number of sessions created.
        manager->setSessionFactory([log]() { return std::make_unique<FakeSession>(log); });
        manager->setAccounts(accounts.get());
        accounts->setCallManager(manager->accountLink());
        // The lambda holds this World's address and the session log holds the address of its
        // clock, so a World must stay where it was built.
        QObject::connect(&manager->announcer(), &CallAnnouncer::announced, manager.get(),
                         [this](const QString& text) { announcements << text; });
        // Tests start with calls supported; pass callsOn(false) later to try the other case.
        manager->updateSupportsCalls(callsOn(true));
    }

    // The index is not range checked.
    testspace::TestSpace& space(int i = 0) { return *spaces[size_t(i)]; }

    // A call record as the Space sends it, started at the clock's now unless given.
    Call call(const QString& id, const QJsonArray& participants,
              const QString& status = QStringLiteral("active"),
              const QString& media = QStringLiteral("video")) const {
        return record<Call>(
            testspace::makeCall(id, QStringLiteral("r1"), participants, stamp(0), media, status));
    }
    QString stamp(qint64 offsetMs) const {
        // A negative offset lies in the past: with the clock at 12:00:00.000, stamp(-60000) gives
        // 11:59:00.000.
        return clock.now().addMSecs(offsetMs).toString(Qt::ISODateWithMs);
    }

    SyncEvent event(const QString& type, const Call& c) const {
        SyncEvent e;
        e.type = type;
        e.payload.call = c;
        return e;
    }
};

} // namespace callkit
