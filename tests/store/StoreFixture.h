/*
 * Store tests build a Fixture, seed rooms into the test server and the store, run a store task to
 * its end, then compare the store's state with the requests the server recorded. The account layer
 * is a fake whose public fields a test sets directly, and the store reads the active account, the
 * user and the client through it. Push and call fakes write down what they were told and do
 * nothing else. Helpers decode the JSON built for the server into model records, so both sides
 * start from the same data, and turn a task's failure into a value that can be compared.
 */
#pragma once

// A store wired to a test Space on loopback: a real client, an in-memory keychain, a private
// snapshot folder and a manual clock.

#include "MemoryKeychain.h"
#include "StoreRoutes.h"
#include "TestKit.h"
#include "TestSpace.h"

#include "accounts/LocalMessageCache.h"
#include "client/ApiError.h"
#include "client/PallixClient.h"
#include "model/Json.h"
#include "store/Store.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

namespace storetest {

using namespace pallix;

// The refresh token is derived from the access token: "token-ada" gives "refresh-token-ada", the
// pair Fixture also hands to its client. Changing the rule here means changing it there.
inline QJsonObject seedAccount(const QString& userId, const QString& token) {
    return QJsonObject{{"user", testspace::makeUser(userId, userId.toUpper())},
                       {"login", userId},
                       {"password", "secret-password"},
                       {"access_token", token},
                       {"refresh_token", "refresh-" + token}};
}

// The account layer as the store sees it, with the account switch under the test's control.
class FakeAccounts : public StoreAccounts {
public:
    std::optional<ActiveAccount> account;
    std::optional<User> signedInUser;
    // Borrowed: Fixture owns the client and destroys the store before it.
    PallixClient* activeClient = nullptr;
    QStringList calls; // "signOut", "switch:<id>", "remove:<id>"
    // The account left active by signOut(), or by removeAccount() when removedWasActive is set.
    // Empty means that nobody is signed in afterwards.
    std::optional<ActiveAccount> afterSignOut;
    bool switchSucceeds = true;
    bool removedWasActive = true;
    bool commands = false;
    bool enrollmentNeeded = false;
    MessagePolicy policy;
    // What the store asked to hear of user and policy changes; the test calls it after changing them.
    std::function<void()> rightsChanged = [] {};

    std::optional<ActiveAccount> activeAccount() const override { return account; }
    MessagePolicy messagePolicy() const override { return policy; }
    // The context object is ignored, so nothing disconnects the callback when that object dies,
    // and a second registration replaces the first.
    void watchMessageRights(QObject*, std::function<void()> changed) override { rightsChanged = changed; }
    std::optional<User> user() const override { return signedInUser; }
    PallixClient* client() const override { return activeClient; }
    bool supportsCommands() const override { return commands; }
    bool needsMfaEnrollment() const override { return enrollmentNeeded; }
    QCoro::Task<void> signOut() override {
        calls << "signOut";
        account = afterSignOut;
        co_return;
    }
    // Only the answer is faked: account keeps its value, so a test that needs the new account to
    // be active must set it itself.
    QCoro::Task<bool> switchAccount(QString accountID) override {
        calls << "switch:" + accountID;
        co_return switchSucceeds;
    }
    QCoro::Task<bool> removeAccount(QString accountID) override {
        calls << "remove:" + accountID;
        // Removing an account that was not active leaves the active one in place, and the returned
        // flag tells the caller which of the two happened.
        if (removedWasActive) {
            account = afterSignOut;
        }
        co_return removedWasActive;
    }
};

class RecordingPush : public StorePushService {
public:
    QStringList calls;
    QCoro::Task<void> unregister(ActiveAccount account) override {
        calls << "unregister:" + account.id;
        co_return;
    }
    QCoro::Task<void> requestAuthorization() override {
        calls << "authorize";
        co_return;
    }
};

class RecordingCalls : public StoreCallManager {
public:
    QStringList events;
    // An empty entry is a refresh asked for without a room id.
    QList<std::optional<QString>> refreshes;
    void handleCallEvent(const SyncEvent& event) override { events << event.type; }
    QCoro::Task<void> refreshCalls(std::optional<QString> roomID) override {
        refreshes << roomID;
        co_return;
    }
};

// The detour through text is needed because the test data is Qt JSON while fromJson reads the
// model's own Json type.
inline User userRecord(const QString& id) {
    return fromJson<User>(
        Json::parse(QJsonDocument(testspace::makeUser(id, id.toUpper())).toJson().toStdString()));
}

template <class T> T record(const QJsonObject& object) {
    return fromJson<T>(Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

// What a task threw, or nothing when it succeeded.
template <class T> std::exception_ptr failureOf(QCoro::Task<T> task) {
    try {
        testkit::run(std::move(task));
    } catch (...) {
        // The exception_ptr keeps the exception alive after the catch block ends, so the caller
        // can rethrow and inspect it later.
        return std::current_exception();
    }
    return nullptr;
}

// The message of a PallixAPIError; "" for any other failure and for success.
inline QString apiMessage(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so success has to leave here.
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const PallixAPIError& e) {
        return e.message;
    } catch (...) {
    }
    return {};
}

inline QStringList messageIDs(const PallixStore& store, const QString& roomID) {
    QStringList out;
    for (const Message& message : store.messages(roomID)) {
        out << message.id;
    }
    return out;
}

// Declaration order matters: the store is built from the clock, cache, accounts and keychain, so
// it is declared after them.
struct Fixture {
    testspace::TestSpace space;
    ManualClock clock;
    QTemporaryDir folder;
    std::unique_ptr<LocalMessageCache> cache;
    testkit::MemoryKeychain keychain;
    std::unique_ptr<PallixClient> client;
    FakeAccounts accounts;
    std::unique_ptr<PallixStore> store;
    std::unique_ptr<QAbstractItemModelTester> roomsTester;

    Fixture() {
        space.listen();
        space.loadSeed(
            QJsonObject{{"accounts", QJsonArray{seedAccount("u-ada", "token-ada")}}, {"cursor", 0}});
        cache = std::make_unique<LocalMessageCache>(folder.path() + "/PallixConversations");
        client = std::make_unique<PallixClient>(space.baseUrl(), QStringLiteral("token-ada"),
                                                QStringLiteral("refresh-token-ada"));
        // Client and store share one manual clock, so a single advance moves the time for both.
        client->setClock(clock);
        accounts.activeClient = client.get();
        accounts.account =
            ActiveAccount{"u-ada@testspace", space.baseUrl().toString(), "u-ada", space.baseUrl()};
        accounts.signedInUser = userRecord("u-ada");
        CredentialStore memory = keychain.store();
        store = std::make_unique<PallixStore>(accounts, clock, cache.get(), memory);
        // Checks the rooms model's signals and indexes on each change and reports a breach as a
        // failure of the running test.
        roomsTester = std::make_unique<QAbstractItemModelTester>(
            store->roomsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // The store goes first, while the client, cache, accounts and server it was using still exist.
    // Events already queued are then handled before those are destroyed too.
    ~Fixture() {
        store.reset();
        QCoreApplication::processEvents();
    }

    // A room on the Space that the store already lists.
    Room seedRoom(const QJsonObject& room) {
        testspace::addRoom(space, room);
        const Room stored = record<Room>(room);
        // The caller gets the decoded JSON, not a copy read back from the store.
        store->upsertRooms({stored}, std::nullopt, false);
        return stored;
    }
    Room seedRoom(const QString& id, const QString& kind = QStringLiteral("channel")) {
        return seedRoom(testspace::makeRoom(id, kind, id));
    }

    // The requests that reached an API path pattern ("/rooms/*/messages").
    QList<testspace::Request> api(const QByteArray& method, const QString& pattern) const {
        return space.requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + pattern);
    }

    // Adds the room to the Space alone, unlike seedRoom(), so the store has to learn of it by
    // itself, for example through sync().
    void addRoom(const QString& id, const QString& kind = QStringLiteral("channel"),
                 qint64 lastSequence = 0) {
        testspace::addRoom(space, testspace::makeRoom(id, kind, id, lastSequence));
    }

    // An event of the user's stream, with the next cursor.
    qint64 appendEvent(const QJsonObject& event) {
        return space.appendUserEvent(QStringLiteral("u-ada"), event);
    }

    int syncRequests() const { return int(space.requestsTo("GET", "/api/client/v1/sync").size()); }
    int roomListRequests() const { return int(space.requestsTo("GET", "/api/client/v1/rooms").size()); }

    void sync() { testkit::run(store->syncNow()); }

    QList<testspace::Frame> frames(const QString& event) const {
        QList<testspace::Frame> result;
        for (const auto& frame : space.receivedFrames()) {
            if (frame.event == event) {
                result.append(frame);
            }
        }
        return result;
    }
};

} // namespace storetest
