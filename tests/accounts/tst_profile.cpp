/*
 * Changes the signed-in user's profile through an account store and checks both ends: the request
 * that reached a local test server and the user the store holds afterwards. Each test starts from
 * a store restored as u1 with an empty request log, so the log shows just what the test caused.
 * Failures thrown by the store's tasks are turned into values, which lets a test compare status,
 * code and message. Scripted replies add errors and delays, for a refused change or an answer that
 * comes after an account switch. The last test makes a store of its own that has no accounts.
 */
#include "accounts/AccountStore.h"

#include "ClientRoutes.h"
#include "StoreFixture.h"
#include "TestKit.h"
#include "TestSpace.h"

#include <QJsonArray>
#include <QTest>

using namespace pallix;
using testspace::Reply;

namespace {

// Accounts whose users have a bio and a picture to change.
QJsonArray profileAccounts() {
    QJsonArray accounts;
    for (const QJsonValue& value : fixture::seedAccounts(2)) {
        QJsonObject account = value.toObject();
        QJsonObject user = account.value("user").toObject();
        user.insert("bio", "Old bio");
        user.insert("avatar_url", "https://old.example/a.png");
        // toObject() gives copies, so the changed user has to be put back into its account and the
        // account into a new array. Editing the copy alone would leave the seed as it was.
        account.insert("user", user);
        accounts.append(account);
    }
    return accounts;
}

// The PallixAPIError a task ended with; fails the test when it ended otherwise.
template <class T> std::optional<PallixAPIError> apiFailure(QCoro::Task<T> task) {
    try {
        // The task is run to its end inside the try block, so an exception from the coroutine
        // arrives here. Its result is thrown away, and an exception of another type passes on to
        // the test.
        testkit::run(std::move(task));
    } catch (const PallixAPIError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Qt Test calls init() before each test function and again before each data row, so no row sees
// the changes of the one before.
class TestProfile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void profileFields_data();
    void profileFields();
    void notificationPreference_data();
    void notificationPreference();
    void photoLimits_data();
    void photoLimits();
    void photoBytesAlwaysGoByPut();
    void removingThePhoto();
    void aSpaceRefusalIsThrownUnchanged();
    void aLateReplyForAnotherAccountIsDropped();
    void withoutAnyAccountTheReplyIsApplied();

private:
    std::unique_ptr<testspace::TestSpace> m_space;
    std::unique_ptr<fixture::StoreWorld> m_world;
    std::unique_ptr<AccountStore> m_store;

    // Adds the API root, so tests name just the rest of the path. Photo transfers to
    // "/uploads/avatar/" are looked up without that root, through requestsTo() itself. With no
    // matching request the list is empty, and value(0) on it yields a default request instead of
    // reading past the end.
    QList<testspace::Request> api(const QByteArray& method, const QString& path) const {
        return m_space->requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + path);
    }
};

void TestProfile::init() {
    m_space = std::make_unique<testspace::TestSpace>();
    // The server has to run first, because its address goes into both stored accounts below.
    QVERIFY(m_space->listen() != 0);
    m_space->loadSeed(QJsonObject{
        {"server", QJsonObject{{"server_id", "testspace"}}},
        {"accounts", profileAccounts()},
    });
    m_world = std::make_unique<fixture::StoreWorld>();
    const QString url = m_space->baseUrl().toString();
    const StoredAccount ann = fixture::account("u1", url, "aaaaaaaa");
    const StoredAccount bo = fixture::account("u2", url, "bbbbbbbb");
    m_world->remember({ann, bo}, ann.id);
    // Accounts and tokens are in place before makeStore(), since the store reads them when it is
    // made.
    m_world->giveTokens(ann.id, "a1", "r1");
    m_world->giveTokens(bo.id, "a2", "r2");
    m_store = m_world->makeStore();
    testkit::run(m_store->ensureRestored());
    QCOMPARE(m_store->user()->id, QString("u1"));
    // The restore has sent requests of its own. Without this line value(0) in a test could pick
    // one of them, and photoLimits() could not demand an empty log for a refused photo.
    m_space->clearRequests();
}

void TestProfile::profileFields_data() {
    QTest::addColumn<std::optional<QString>>("bio");
    QTest::addColumn<std::optional<QString>>("linkedin");
    QTest::addColumn<std::optional<QString>>("phone");
    QTest::newRow("all given") << std::optional<QString>("Bio")
                               << std::optional<QString>("https://linkedin.example/in/ann")
                               << std::optional<QString>("+1 555 0100");
    QTest::newRow("all absent") << std::optional<QString>() << std::optional<QString>()
                                << std::optional<QString>();
    // An empty text is not an absent one: it has to arrive as "", while an absent field arrives as
    // null.
    QTest::newRow("empty texts") << std::optional<QString>("") << std::optional<QString>("")
                                 << std::optional<QString>("");
}

void TestProfile::profileFields() {
    QFETCH(std::optional<QString>, bio);
    QFETCH(std::optional<QString>, linkedin);
    QFETCH(std::optional<QString>, phone);
    testkit::run(m_store->updateProfile("  Ann  ", bio, linkedin, phone));

    const QJsonObject body = api("PATCH", "/auth/me").value(0).jsonBody();
    // keys() is sorted, so the expected list is alphabetical and not in argument order. It is the
    // same for all rows: absent fields are not left out of the body.
    QCOMPARE(body.keys(), (QStringList{"bio", "display_name", "linkedin_url", "phone"}));
    QCOMPARE(body.value("display_name").toString(), QString("  Ann  ")); // sent as given
    const QList<std::pair<const char*, std::optional<QString>>> fields{
        {"bio", bio}, {"linkedin_url", linkedin}, {"phone", phone}};
    for (const auto& [key, value] : fields) {
        // A missing key would read as Undefined, for which isNull() is false, so this tells an
        // explicit null from an omitted field.
        QCOMPARE(body.value(key).isNull(), !value.has_value());
        if (value) {
            QCOMPARE(body.value(key).toString(), *value);
        }
    }
    // The Space's answer becomes the user.
    QCOMPARE(m_store->user()->display_name, QString("  Ann  "));
    QCOMPARE(m_store->user()->bio, bio);
    QCOMPARE(m_store->user()->phone, phone);
}

void TestProfile::notificationPreference_data() {
    // The enum value travels as int, which QTest can store and print without further declaration,
    // and is cast back in the test.
    QTest::addColumn<int>("preference");
    QTest::addColumn<QString>("raw");
    QTest::newRow("all") << int(NotificationPreference::all) << "all";
    QTest::newRow("mentions") << int(NotificationPreference::mentions) << "mentions";
    QTest::newRow("direct and mentions") << int(NotificationPreference::dm_and_mentions) << "dm_and_mentions";
    QTest::newRow("nothing") << int(NotificationPreference::nothing) << "nothing";
}

void TestProfile::notificationPreference() {
    QFETCH(int, preference);
    QFETCH(QString, raw);
    testkit::run(m_store->updateNotificationPreference(NotificationPreference(preference)));
    // Comparing the whole object shows that no other field is sent along. updateProfile() sends
    // null for absent fields, and a null bio here would be a different request.
    QCOMPARE(api("PATCH", "/auth/me").value(0).jsonBody(), (QJsonObject{{"notification_preference", raw}}));
    QCOMPARE(m_store->user()->notification_preference, std::optional<QString>(raw));
}

void TestProfile::photoLimits_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message"); // "" when the photo is accepted
    QTest::newRow("empty") << qint64(0) << "Choose an image that is not empty.";
    QTest::newRow("one byte") << qint64(1) << "";
    // The limit is inclusive and counted in units of 1024: 5 * 1024 * 1024 = 5242880 bytes pass,
    // 5242881 are refused.
    QTest::newRow("exactly 5 MiB") << qint64(5 * 1024 * 1024) << "";
    QTest::newRow("one byte over") << qint64(5 * 1024 * 1024 + 1)
                                   << "The profile image must be 5 MB or smaller.";
}

void TestProfile::photoLimits() {
    QFETCH(qint64, size);
    QFETCH(QString, message);
    // PNG bytes: the start request still names a JPEG.
    QByteArray photo(size, 'p');
    // Both the replaced range and the signature are cut to the photo's size, so its length stays
    // as the row says: size 1 gets one signature byte, size 0 stays empty.
    photo.replace(0, qMin<qint64>(size, 4), QByteArray("\x89PNG").left(size));

    const std::optional<PallixAPIError> failure = apiFailure(m_store->uploadAvatar(photo));
    if (!message.isEmpty()) {
        QVERIFY(failure);
        // Status 0 stands for an error raised before there was any HTTP reply.
        QCOMPARE(failure->status, 0);
        QCOMPARE(failure->code, QString("invalid_request"));
        QCOMPARE(failure->message, message);
        QVERIFY(m_space->requests().isEmpty()); // refused before anything is sent
        QCOMPARE(m_store->user()->avatar_url, std::optional<QString>("https://old.example/a.png"));
        return;
    }
    QVERIFY(!failure);
    // An accepted photo takes three requests: a POST that announces name, type and size, a PUT
    // with the bytes, and a POST that finalizes the upload.
    QCOMPARE(
        api("POST", "/auth/me/avatar/uploads").value(0).jsonBody(),
        (QJsonObject{{"filename", "pallix-profile.jpg"}, {"mime_type", "image/jpeg"}, {"byte_size", size}}));
    QCOMPARE(m_space->requestsTo("PUT", "/uploads/avatar/*").value(0).body.size(), size);
    QCOMPARE(api("POST", "/auth/me/avatar/uploads/*/finalize").value(0).jsonBody(), QJsonObject());
    QVERIFY(m_store->user()->avatar_url->endsWith("/avatars/avatar-1"));
}

void TestProfile::photoBytesAlwaysGoByPut() {
    // With this state set to POST the bytes still have to go out as one PUT, with no POST to the
    // transfer path.
    m_space->state()["avatar_upload_method"] = "POST";
    testkit::run(m_store->uploadAvatar(QByteArray(64, 'j')));
    QCOMPARE(m_space->requestsTo("PUT", "/uploads/avatar/*").size(), 1);
    QCOMPARE(m_space->requestsTo("POST", "/uploads/avatar/*").size(), 0);
    QVERIFY(m_store->user()->avatar_url);
}

void TestProfile::removingThePhoto() {
    testkit::run(m_store->removeAvatar());
    QCOMPARE(api("DELETE", "/auth/me/avatar").size(), 1);
    // The seed gave this user a picture, so an empty address here is a real change.
    QCOMPARE(m_store->user()->avatar_url, std::nullopt);
}

void TestProfile::aSpaceRefusalIsThrownUnchanged() {
    // A copy, because the store's user is compared with it twice: after the refused update and
    // after the failed upload.
    const User before = *m_store->user();
    const std::optional<PallixAPIError> failure =
        apiFailure(m_store->updateProfile("   ", std::nullopt, std::nullopt, std::nullopt));
    QVERIFY(failure);
    QCOMPARE(failure->status, 422);
    QCOMPARE(failure->message, QString("Validation failed. Display name can't be blank."));
    QCOMPARE(m_store->user(), std::optional<User>(before));
    QVERIFY(!m_store->lastError());

    // A transfer that fails after the start keeps the old photo.
    m_space->script("PUT", "/uploads/avatar/*", Reply::error(500, "broken", "Down."));
    const std::optional<PallixAPIError> upload = apiFailure(m_store->uploadAvatar(QByteArray(8, 'j')));
    QVERIFY(upload);
    // The failed transfer is reported under its own code, not under the scripted "broken", and the
    // upload must not be finalized after it.
    QCOMPARE(upload->code, QString("upload_failed"));
    QCOMPARE(api("POST", "/auth/me/avatar/uploads/*/finalize").size(), 0);
    QCOMPARE(m_store->user(), std::optional<User>(before));
}

void TestProfile::aLateReplyForAnotherAccountIsDropped() {
    QJsonObject late = testspace::userRecord("u1", "u1-name");
    late.insert("bio", "Late bio");
    m_space->scriptApi("PATCH", "/auth/me", Reply::json(late).after(300));
    // A QCoro task starts running when it is created, so the request is on its way although nobody
    // awaits it yet. The wait below makes sure the server has it before the account changes.
    auto update = m_store->updateProfile("Ann", QString("Late bio"), std::nullopt, std::nullopt);
    QVERIFY(testkit::waitUntil([&] { return api("PATCH", "/auth/me").size() == 1; }));
    QVERIFY(testkit::run(m_store->switchAccount("u2@testspace")));
    testkit::run(std::move(update)); // does not throw
    QCOMPARE(m_store->user()->id, QString("u2"));
    // "Old bio" is the text u2 was seeded with; "Late bio" here would mean that the reply for u1
    // had landed on u2.
    QCOMPARE(m_store->user()->bio, std::optional<QString>("Old bio"));
}

void TestProfile::withoutAnyAccountTheReplyIsApplied() {
    fixture::StoreWorld empty;
    auto store = empty.makeStore();
    QVERIFY(!store->account());
    // Gives the client an address and the tokens of u1 directly, so requests work although no
    // account is stored. There is no account before the request and none after it, so the reply
    // still belongs to the current state and is taken.
    testkit::run(store->client()->configure(m_space->baseUrl(), QString("a1"), QString("r1")));
    testkit::run(store->updateNotificationPreference(NotificationPreference::mentions));
    QCOMPARE(store->user()->id, QString("u1"));
    QCOMPARE(store->user()->notification_preference, std::optional<QString>("mentions"));
}

// This main() creates a QCoreApplication: the event loop that sockets and tasks need, without a
// display.
QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
