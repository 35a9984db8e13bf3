// Gateway registration of every signed-in account: the state's notifications, the order of
// accounts, the binding of the active account, the throttle, the reuse window and the back-offs.
#include "PushFixture.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace pallix;
using namespace pushtest;

// Each test drives a PushService inside a fresh World, where the test controls the gateway, the
// Space, the keychain and the clock. A registration posts the device token to the gateway, keeps
// the returned token in the keychain and a record on the account, and for the active account then
// posts a binding to the Space. Windows of a minute or a day are checked by advancing the clock
// instead of waiting. Request counts are running totals within a test, so an inserted registration
// shifts the expectations after it.
class PushRegistrationTest : public QObject {
    Q_OBJECT

private slots:
    // Sets values twice and counts the change signals. The token and the destination emit once,
    // since the second call passes an equal value. The gateway URL emits nothing, because World
    // has already set the same address.
    void stateNotifiesOnlyOnChange() {
        World w;
        // A byte gives two digits, so 0x0a keeps its leading zero. Joined without a separator, the
        // digits are the form in which a token is stored and sent.
        QCOMPARE(PushService::hexString(QByteArray("\x0a\xff", 2)).join(QString()), QStringLiteral("0aff"));
        QSignalSpy token(w.push.get(), &PushService::deviceTokenHexChanged);
        QSignalSpy gateway(w.push.get(), &PushService::gatewayURLChanged);
        QSignalSpy pending(w.push.get(), &PushService::pendingDestinationChanged);
        w.push->setDeviceTokenHex(QStringLiteral("0aff"));
        w.push->setDeviceTokenHex(QStringLiteral("0aff"));
        w.push->setGatewayURL(w.gateway.baseUrl());
        PushDestination destination;
        destination.roomID = QStringLiteral("r1");
        w.push->setPendingDestination(destination);
        w.push->setPendingDestination(destination);
        QCOMPARE(token.size(), 1);
        QCOMPARE(gateway.size(), 0);
        QCOMPARE(pending.size(), 1);
        // Pins the digest to the SHA-256 of the token text in lower-case hex. Another hash or
        // letter case would no longer match the digests in records saved earlier.
        QCOMPARE(PushService::tokenDigest(QStringLiteral("abc")),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void registersEveryAccountInTurnAndBindsOnlyTheActiveOne() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        const StoredAccount bo = w.addAccount("u-bo");
        QSignalSpy inFlight(w.push.get(), &PushService::bindingAccountsChanged);
        w.push->didRegisterDeviceToken(QByteArray("\x01\x02", 2));
        QCOMPARE(w.push->deviceTokenHex().value_or(QString()), QStringLiteral("0102"));
        // Two posts alone are not the end, as a request is counted before its answer has been
        // handled. The empty in-flight set shows that the last account has finished too.
        QVERIFY(testkit::waitUntil(
            [&] { return w.gatewayPosts().size() == 2 && w.push->bindingAccounts().isEmpty(); }));

        // Ada's registration, binding included, ends before Bo's begins.
        QCOMPARE(w.log, (QStringList{"gateway POST /v1/devices", "space POST /api/client/v1/devices",
                                     "gateway POST /v1/devices"}));
        // Posts are kept in order of arrival: index 0 is Ada's, index 1 is Bo's.
        const QJsonObject first = w.gatewayPosts().at(0).jsonBody();
        QCOMPARE(first.value("account_hint").toString(), ada.hint);
        QCOMPARE(first.value("token").toString(), QStringLiteral("0102"));
        QCOMPARE(first.value("installation_id").toString(), QStringLiteral("testspace"));
        QCOMPARE(first.value("environment").toString(), QStringLiteral("production"));
        QCOMPARE(first.value("app_target").toString(), QStringLiteral("linux"));
        QCOMPARE(first.value("account_binding").toString().size(), 43);
        QVERIFY(!first.value("language").toString().isEmpty());
        QCOMPARE(w.gatewayPosts().at(1).jsonBody().value("account_hint").toString(), bo.hint);
        QCOMPARE(w.gatewayPosts().at(0).header("Content-Type"), QByteArray("application/json"));

        // Two registrations lead to one binding. It carries the account's own bearer token and
        // names the device by the id the gateway handed out, so it cannot be sent before the
        // gateway has answered.
        const QJsonObject binding = w.bindings().at(0).jsonBody();
        QCOMPARE(w.bindings().at(0).bearerToken(), QStringLiteral("token-u-ada"));
        QCOMPARE(binding.value("device_id").toString(), ada.deviceID);
        QCOMPARE(binding.value("platform").toString(), QStringLiteral("linux"));
        QCOMPARE(binding.value("detail_level").toString(), QStringLiteral("clean"));
        QCOMPARE(binding.value("preview_key").toString(), QString());
        QCOMPARE(binding.value("features").toArray(), QJsonArray{"call_events"});

        // ada and bo are copies from before the registration, so the stored accounts have to be
        // read again.
        const StoredAccount boundAda = w.current(ada.id);
        const StoredAccount unboundBo = w.current(bo.id);
        // QVERIFY leaves the test on failure, which keeps the lines below from dereferencing an
        // empty optional.
        QVERIFY(boundAda.pushDeviceID && boundAda.pushRegistration);
        QCOMPARE(binding.value("push_device_id").toString(), *boundAda.pushDeviceID);
        QVERIFY(boundAda.pushRegistration->serverBound);
        QCOMPARE(boundAda.pushRegistration->tokenDigest, PushService::tokenDigest("0102"));
        QCOMPARE(boundAda.pushRegistration->target, QStringLiteral("linux"));
        // Exact equality works because nothing in this test advances the clock.
        QCOMPARE(boundAda.pushRegistration->registeredAt, w.clock.now());
        // Bo is registered at the gateway but not bound at his Space, the state whose reuse
        // reuseWindowAndThrottle examines.
        QVERIFY(unboundBo.pushRegistration && !unboundBo.pushRegistration->serverBound);
        // The gateway's registration token goes into the keychain under the account's id. It is
        // needed again as the bearer when the device is deleted.
        QCOMPARE(w.keychain.value("pushreg." + ada.id),
                 w.gateway.devices().value(*boundAda.pushDeviceID).value("registration_token").toString());
        // Both accounts enter and leave the in-flight set, which makes at least 2 x 2 = 4 changes.
        QVERIFY(inFlight.size() >= 4);
    }

    // Times on the test's clock, in seconds: both accounts register at 0, Bo again at 61 once he
    // is active, Ada at 86401, Bo with a new token at 86401 and with another at 86461. An
    // unchanged total of posts means that a record was reused or the call was throttled.
    void reuseWindowAndThrottle() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        const StoredAccount bo = w.addAccount("u-bo");
        w.registerAccount(ada.id);
        w.registerAccount(bo.id);
        QCOMPARE(w.gatewayPosts().size(), 2);

        // For an account that is not active an unbound record is reused; once it is active it is not.
        w.clock.advance(61'000);
        // After 61 s the 60 s throttle is over, so it is the stored record that stops this call.
        w.registerAccount(bo.id);
        QCOMPARE(w.gatewayPosts().size(), 2);
        w.activate(bo);
        // The same unbound record no longer suffices, because the active account also needs its
        // binding at the Space.
        w.registerAccount(bo.id);
        QCOMPARE(w.gatewayPosts().size(), 3);
        QCOMPARE(w.bindings().last().bearerToken(), QStringLiteral("token-u-bo"));
        QVERIFY(w.current(bo.id).pushRegistration->serverBound);

        // A bound record is reused for 86400 s, not one second longer.
        w.clock.advance(86'400'000 - 61'000);
        // The clock stands at 61 + 86339 = 86400 s and Ada registered at 0, so her record is
        // exactly at the limit and still counts.
        w.registerAccount(ada.id);
        QCOMPARE(w.gatewayPosts().size(), 3);
        w.clock.advance(1000);
        w.registerAccount(ada.id);
        QCOMPARE(w.gatewayPosts().size(), 4);

        // A new token forces a registration, but never within 60 s of the last attempt.
        w.registerAccount(bo.id, QStringLiteral("beef"));
        // Bo's record dates from 61 s and is 86340 s old, still inside the window, so the changed
        // token alone caused this post.
        QCOMPARE(w.gatewayPosts().size(), 5);
        w.registerAccount(bo.id, QStringLiteral("cafe"));
        QCOMPARE(w.gatewayPosts().size(), 5);
        w.clock.advance(59'000);
        // A throttled call is not an attempt. This one comes 59 s after the last post; if it
        // restarted the minute, the call one second later would be held back as well.
        w.registerAccount(bo.id, QStringLiteral("cafe"));
        QCOMPARE(w.gatewayPosts().size(), 5);
        w.clock.advance(1000);
        w.registerAccount(bo.id, QStringLiteral("cafe"));
        QCOMPARE(w.gatewayPosts().size(), 6);
    }

    // The attempt is noted whatever the answer is, so a gateway that keeps sending malformed
    // successes is asked at most once a minute.
    void failedAttemptsAreThrottledToo() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        // A success whose body is not the gateway's answer: nothing stored, no back-off.
        w.gateway.script("POST", "/v1/devices", testspace::Reply::json(QJsonObject{{"push_device_id", 7}}));
        w.registerAccount(ada.id);
        QVERIFY(!w.current(ada.id).pushDeviceID);
        QVERIFY(w.push->retryNotBefore().isEmpty());
        QVERIFY(w.push->bindingAccounts().isEmpty());
        // 59999 ms is one short of the minute and still blocked; at 60000 ms the call goes out.
        w.clock.advance(59'999);
        w.registerAccount(ada.id);
        QCOMPARE(w.gatewayPosts().size(), 1);
        w.clock.advance(1);
        w.registerAccount(ada.id);
        QCOMPARE(w.gatewayPosts().size(), 2);
        // The scripted reply was used up by the first request, so the second got the gateway's
        // usual answer.
        QVERIFY(w.current(ada.id).pushRegistration);
    }

    // The rows follow the order of the sources: first the header, then the body, where the number
    // may sit in error.details or at the top level, and at last the default of 900 s. Header and
    // body values alike are cut to 86400 s.
    void retryAfterRules_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("body");
        // As the column is a double, the rows have to write 120.0; Qt Test aborts when an int is
        // streamed into it.
        QTest::addColumn<double>("seconds");
        QTest::newRow("header") << QByteArray("120") << QByteArray() << 120.0;
        QTest::newRow("header with spaces") << QByteArray(" 12.5\t") << QByteArray() << 12.5;
        // A zero does not count as a waiting time, so the 30 from the body decides.
        QTest::newRow("zero falls back to the body")
            << QByteArray("0") << QByteArray(R"({"error":{"details":{"retry_after_seconds":30}}})") << 30.0;
        // HTTP also allows a date in Retry-After. It is not read as a number of seconds, so the 45
        // from the body is used.
        QTest::newRow("a date falls back to the top level")
            << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << QByteArray(R"({"retry_after_seconds":45})")
            << 45.0;
        QTest::newRow("capped") << QByteArray() << QByteArray(R"({"retry_after_seconds":200000})") << 86400.0;
        QTest::newRow("header capped") << QByteArray("100000") << QByteArray() << 86400.0;
        // Here details is the number 3, which has no members to look into, so the top-level 5 is
        // taken.
        QTest::newRow("details not an object")
            << QByteArray() << QByteArray(R"({"error":{"details":3},"retry_after_seconds":5})") << 5.0;
        // A quoted 60 is a JSON string and is refused, although the header's value is itself
        // parsed from text.
        QTest::newRow("not a number")
            << QByteArray() << QByteArray(R"({"retry_after_seconds":"60"})") << 900.0;
        QTest::newRow("nothing") << QByteArray() << QByteArray("busy") << 900.0;
    }

    void retryAfterRules() {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, body);
        QFETCH(double, seconds);
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
        // An empty column leaves the header out altogether, so those rows test an absent header
        // and not an empty one.
        if (!header.isEmpty()) {
            headers.append(qMakePair(QByteArray("Retry-After"), header));
        }
        QCOMPARE(PushService::retryAfterSeconds(headers, body), seconds);
    }

    // Three accounts meet three kinds of failure. The waits after a 429 or a 500 are kept per
    // account and kind under attemptKey, while a 404 is remembered for the whole installation.
    void backOffsByStatus() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        const StoredAccount bo = w.addAccount("u-bo");
        const StoredAccount cy = w.addAccount("u-cy", false, "elsewhere");
        const QString adaKey = PushService::attemptKey(ada.id, PushRegistrationKind::notifications);

        testspace::Reply busy = testspace::Reply::error(429, "rate_limited", "Slow down.");
        busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("120")));
        w.gateway.script("POST", "/v1/devices", busy);
        const QDateTime start = w.clock.now();
        w.registerAccount(ada.id);
        QCOMPARE(w.push->retryNotBefore().value(adaKey), start.addSecs(120));
        // At 119 s the 60 s throttle is long over, so it is the back-off that holds the call. At
        // 120 s, the stored moment itself, the call is let through.
        w.clock.advance(119'000);
        w.registerAccount(ada.id);
        QCOMPARE(w.gatewayPosts().size(), 1);
        w.clock.advance(1000);
        w.registerAccount(ada.id);
        QCOMPARE(w.gatewayPosts().size(), 2);
        QVERIFY(w.current(ada.id).pushRegistration);

        // Any other status: an hour.
        w.gateway.script("POST", "/v1/devices", testspace::Reply::error(500, "broken", "Broken."));
        const QDateTime failedAt = w.clock.now();
        // Ada's back-off was stored under her own key and does not touch Bo, so his first call
        // reaches the gateway.
        w.registerAccount(bo.id);
        QCOMPARE(w.push->retryNotBefore().value(
                     PushService::attemptKey(bo.id, PushRegistrationKind::notifications)),
                 failedAt.addSecs(3600));

        // 404: no registration of any account of that Space until the next launch.
        w.gateway.disabledInstallations.insert("elsewhere");
        w.registerAccount(cy.id);
        QVERIFY(w.push->pushDisabledInstallations().contains("elsewhere"));
        // This account is added after the 404 and has no attempt or back-off of its own, so only
        // the entry for its Space can stop it.
        const StoredAccount cy2 = w.addAccount("u-cy2", false, "elsewhere");
        // A day outlasts both the minute's throttle and the hour's back-off, so a block with an
        // end of that length would have lifted by now.
        w.clock.advance(86'400'000);
        const qsizetype before = w.gatewayPosts().size();
        w.registerAccount(cy.id);
        w.registerAccount(cy2.id);
        QCOMPARE(w.gatewayPosts().size(), before);
    }

    // The binding token is lost while the gateway still knows the device. The service then deletes
    // the old device, makes a new binding token and registers afresh, which yields a new device
    // id.
    void accountWithoutBindingTokenIsRemovedFirst() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        w.registerAccount(ada.id);
        // Both old values are saved now, because the second registration replaces them.
        const QString oldDevice = *w.current(ada.id).pushDeviceID;
        const QString oldBinding = w.keychain.value("pushbinding." + ada.id);
        w.keychain.remove("pushbinding." + ada.id);
        // This is one second past the reuse window, so the age of the record forces a
        // registration.
        w.clock.advance(86'401'000);
        w.registerAccount(ada.id);
        QCOMPARE(w.gatewayDeletes().size(), 1);
        QCOMPARE(w.gatewayDeletes().first().path(), "/v1/devices/" + oldDevice);
        QVERIFY(!w.gateway.devices().contains(oldDevice)); // the bearer was the stored registration token
        const QString newBinding = w.keychain.value("pushbinding." + ada.id);
        QCOMPARE(newBinding.size(), 43);
        QVERIFY(newBinding != oldBinding);
        // The token sent and the token kept must be the same.
        QCOMPARE(w.gatewayPosts().last().jsonBody().value("account_binding").toString(), newBinding);
        QVERIFY(*w.current(ada.id).pushDeviceID != oldDevice);
    }

    // The account disappears between the request and its answer. The service must notice this when
    // it resumes and not rely on the copy it was called with, or a registration token would stay
    // in the keychain for a signed-out account.
    void accountSignedOutInFlightGetsNothing() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada");
        w.gateway.script(
            "POST", "/v1/devices",
            testspace::Reply::json(QJsonObject{{"push_device_id", "pd-x"}, {"registration_token", "t"}})
                .after(150));
        bool done = false;
        // The arguments are parameters because those are copied into the coroutine frame, while
        // captures would stay in the lambda object. finished points to a local of this test, so
        // the test waits for it before it returns.
        auto run = [](PushService* push, StoredAccount account, bool* finished) -> QCoro::Task<void> {
            co_await push->registerWithGateway(QStringLiteral("00ff"), account);
            *finished = true;
        };
        detach(run(w.push.get(), ada, &done));
        // The request has to be out before the account is removed; otherwise the test would cover
        // a sign-out before the registration.
        QVERIFY(testkit::waitUntil([&] { return w.gatewayPosts().size() == 1; }));
        w.remove(ada.id);
        QVERIFY(testkit::waitUntil([&] { return done; }));
        QVERIFY(!w.keychain.contains("pushreg." + ada.id));
        // The in-flight entry has to go on this path too, or the account would be shown as
        // registering for good.
        QVERIFY(w.push->bindingAccounts().isEmpty());
    }

    // A request that times out sets no back-off, but its attempt is noted, so the next call still
    // falls under the 60 s throttle.
    void noAnswerRecordsOnlyTheAttempt() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada");
        w.gateway.script("POST", "/v1/devices", testspace::Reply::empty(204).after(60'000));
        bool done = false;
        auto run = [](PushService* push, StoredAccount account, bool* finished) -> QCoro::Task<void> {
            co_await push->registerWithGateway(QStringLiteral("00ff"), account);
            *finished = true;
        };
        detach(run(w.push.get(), ada, &done));
        QVERIFY(testkit::waitUntil([&] { return w.gatewayPosts().size() == 1; }));
        // The timeout runs on the test's clock, so 15 s pass here without real waiting, long
        // before the reply scripted for 60000. The clock moves after the request has arrived, when
        // the timeout is already running.
        w.clock.advance(15'000);
        QVERIFY(testkit::waitUntil([&] { return done; }));
        QVERIFY(w.push->retryNotBefore().isEmpty());
        QVERIFY(w.push->lastAttempt().contains(
            PushService::attemptKey(ada.id, PushRegistrationKind::notifications)));
        QVERIFY(w.push->bindingAccounts().isEmpty());
    }
};

// A QCoreApplication is enough, since the coroutines need an event loop but no display.
QTEST_GUILESS_MAIN(PushRegistrationTest)
#include "tst_pushregistration.moc"
