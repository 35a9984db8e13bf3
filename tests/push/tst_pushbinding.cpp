// Removal of an account's push presence, the preview key in the session's Secret Service, and the
// notification detail level.
#include "PushFixture.h"

#include "accounts/Keychain.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace pallix;
using namespace pushtest;

// The tests compare three places that must agree: the gateway's devices, the Space's bindings, and
// what the client stores in its account list, keychain and Secret Service. StoredAccount values
// are copies, so a test calls current() again after each step that may change the account.
class PushBindingTest : public QObject {
    Q_OBJECT

private slots:
    // The access group is set through a static function and outlives the World of one test.
    // Resetting it after each test, failed ones included, keeps an unusable group from making the
    // following tests lose their bindings.
    void cleanup() { PushPreview::resetAccessGroupForTesting(); }

    void unregisterRemovesEverywhereInOrder() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        w.registerAccount(ada.id);
        // The copy in ada dates from before the registration and has no push device identifier, so
        // the account is read again.
        const StoredAccount registered = w.current(ada.id);
        const QString device = *registered.pushDeviceID;
        QVERIFY(PushPreview::saveBinding({"key", device, true}, ada.hint));
        // Drops the requests made by the registration, so that the comparison below covers the
        // removal alone.
        w.log.clear();
        testkit::run(w.push->unregister(ActiveAccount{ada.id, ada.serverURL, ada.userID, ada.url()}));

        // The gateway comes first, then the Space. Each knows the device by another identifier:
        // the gateway by the one stored at registration, the Space by the client's own device
        // identifier.
        QCOMPARE(w.log, (QStringList{"gateway DELETE /v1/devices/" + device,
                                     "space DELETE /api/client/v1/devices/" + ada.deviceID}));
        QCOMPARE(w.spaceDeletes().first().bearerToken(), QStringLiteral("token-u-ada"));
        QVERIFY(!w.gateway.devices().contains(device));
        QVERIFY(!PushPreview::loadBinding(ada.hint));
        const StoredAccount after = w.current(ada.id);
        QVERIFY(!after.pushRegistration);
        QCOMPARE(after.pushDeviceID.value_or(QString()), device); // kept, with its gateway token
        QVERIFY(w.keychain.contains("pushreg." + ada.id));
        QVERIFY(w.keychain.contains("pushbinding." + ada.id));

        // The next registration is not held back by the earlier attempt.
        w.registerAccount(ada.id);
        // One post from the first registration and one from this one; a registration that was
        // skipped as already done would leave the count at 1.
        QCOMPARE(w.gatewayPosts().size(), 2);
    }

    void unregisterAnotherAccountUsesItsOwnClient() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        // Not made active, so the client of the active account carries Ada's token and must not be
        // used for Bo's removal.
        const StoredAccount bo = w.addAccount("u-bo");
        w.registerAccount(bo.id);
        StoredAccount withVoip = w.current(bo.id);
        // Adds a second push device with its own gateway token to the account, so that the removal
        // has two gateway devices to delete.
        w.accounts->storePushRegistration(bo.id, true, "voip-1", "voip-token");
        withVoip = w.current(bo.id);
        // The gateway no longer knows the devices: its 404 stops nothing.
        w.gateway.script("DELETE", "/v1/devices/*", testspace::Reply::error(404, "not_found", "Unknown."), 2);
        w.log.clear();
        testkit::run(w.push->unregisterAccount(withVoip));
        QCOMPARE(w.log, (QStringList{"gateway DELETE /v1/devices/" + *withVoip.pushDeviceID,
                                     "gateway DELETE /v1/devices/voip-1",
                                     "space DELETE /api/client/v1/devices/" + bo.deviceID}));
        QCOMPARE(w.gatewayDeletes().at(1).bearerToken(), QStringLiteral("voip-token"));
        // Bo's own token, although Ada is the active account throughout.
        QCOMPARE(w.spaceDeletes().first().bearerToken(), QStringLiteral("token-u-bo"));
        const StoredAccount after = w.current(bo.id);
        QVERIFY(!after.pushRegistration && !after.voipPushDeviceID && !after.voipPushRegistration);
        QVERIFY(!w.keychain.contains("pushreg-voip." + bo.id));
        // Ada is still in the list; for an account that is gone, current() would give back an
        // empty one.
        QCOMPARE(w.current(ada.id).id, ada.id);
    }

    // Without a push device there is nothing to delete at the gateway, but the Space may still
    // know the client's device, so its deletion is sent all the same.
    void unregisterNeverRegisteredStillTellsTheSpace() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        testkit::run(w.push->unregisterAccount(ada));
        QVERIFY(w.gateway.requests().isEmpty());
        QCOMPARE(w.spaceDeletes().size(), 1);
    }

    void previewKeyInTheSecretService() {
        // No World is built here to clean up afterwards, so the test deletes what it stores under
        // this hint itself.
        const QString hint = uniqueHint();
        QVERIFY(!PushPreview::loadBinding(hint));
        const PushPreview::Binding binding{*PushPreview::makeKey(), "pd-1", false};
        QVERIFY(PushPreview::saveBinding(binding, hint));
        QCOMPARE(PushPreview::loadBinding(hint), binding);
        PushPreview::Binding enabled = binding;
        enabled.enabled = true;
        QVERIFY(PushPreview::saveBinding(enabled, hint)); // replaces, never a second item
        QCOMPARE(PushPreview::loadBinding(hint), enabled);
        std::optional<QString> raw;
        // Reads the stored text directly, past loadBinding, to show that the item holds exactly
        // what decode() understands.
        QCOMPARE(Keychain::lookup(hint, &raw, PushPreview::service), Keychain::Status::Ok);
        QCOMPARE(PushPreview::decode(raw->toUtf8()), enabled);
        PushPreview::deleteBinding(hint);
        QVERIFY(!PushPreview::loadBinding(hint));

        // An item that does not decode counts as absent.
        QCOMPARE(Keychain::upsert(R"({"key":"k","enabled":true})", hint, PushPreview::service),
                 Keychain::Status::Ok);
        QVERIFY(!PushPreview::loadBinding(hint));
        PushPreview::deleteBinding(hint);

        const QString key = *PushPreview::makeKey();
        // 43 characters are what 32 bytes take up in base64url without padding: 256 bits at 6 bits
        // a character, rounded up. The pattern below allows that alphabet and no "=".
        QCOMPARE(key.size(), 43);
        QVERIFY(QRegularExpression("^[A-Za-z0-9_-]+$").match(key).hasMatch());
    }

    void unusableGroupMeansNoItem_data() {
        QTest::addColumn<QString>("group");
        QTest::newRow("empty") << QString();
        QTest::newRow("unexpanded") << QStringLiteral("$(TeamID).pallix");
    }

    void unusableGroupMeansNoItem() {
        QFETCH(QString, group);
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        // Registers while the group is still usable. Otherwise the level change below would fail
        // with "push_unavailable" before it got as far as the storage.
        w.registerAccount(ada.id);
        PushPreview::setAccessGroupForTesting(group);
        QVERIFY(!PushPreview::keychainQuery(ada.hint));
        QVERIFY(!PushPreview::saveBinding({"k", "d", true}, ada.hint));
        // With no binding to read, the level falls back to "clean".
        QCOMPARE(PushService::detailLevel(w.current(ada.id), w.settings.get()), QStringLiteral("clean"));
        const auto error = failureOf(w.push->setDetailLevel("informational"));
        QCOMPARE(apiMessage(error),
                 QStringLiteral("The notification extension could not access secure storage."));
        // Still just the binding from the registration: the failure came before anything was sent,
        // so the Space never gets a key that this device could not store.
        QCOMPARE(w.bindings().size(), 1);
        // "clean" still goes out, with an empty key.
        QVERIFY(!failureOf(w.push->setDetailLevel("clean")));
        QCOMPARE(w.bindings().last().jsonBody().value("preview_key").toString(), QString());
    }

    void detailLevelChanges() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        // The account has no push device yet, so there is nothing the level could be bound to.
        QCOMPARE(apiCode(failureOf(w.push->setDetailLevel("informational"))),
                 QStringLiteral("push_unavailable"));
        w.registerAccount(ada.id);
        QCOMPARE(apiMessage(failureOf(w.push->setDetailLevel("loud"))),
                 QString::fromLatin1(PushService::detailUnavailable));

        QVERIFY(!failureOf(w.push->setDetailLevel("informational")));
        const QJsonObject first = w.bindings().last().jsonBody();
        QCOMPARE(first.value("detail_level").toString(), QStringLiteral("informational"));
        const QString key = first.value("preview_key").toString();
        QCOMPARE(key.size(), 43);
        QCOMPARE(PushService::detailLevel(w.current(ada.id), w.settings.get()),
                 QStringLiteral("informational"));
        QCOMPARE(PushPreview::loadBinding(ada.hint)->pushDeviceID, *w.current(ada.id).pushDeviceID);

        // Again: the same key. A Space that cannot keep the level leaves the binding pending.
        w.space.state().insert("device_detail_level", "clean");
        const auto error = failureOf(w.push->setDetailLevel("informational"));
        QCOMPARE(apiCode(error), QStringLiteral("unsupported"));
        QCOMPARE(w.bindings().last().jsonBody().value("preview_key").toString(), key);
        QCOMPARE(PushPreview::loadBinding(ada.hint)->enabled, false);
        QCOMPARE(PushService::detailLevel(w.current(ada.id), w.settings.get()), QStringLiteral("clean"));

        // A failing request keeps the pending binding; "clean" removes it before sending.
        w.space.state().insert("device_detail_level", "echo");
        w.space.scriptApi("POST", "/devices", testspace::Reply::error(503, "unavailable", "Try later."));
        QCOMPARE(apiMessage(failureOf(w.push->setDetailLevel("informational"))),
                 QStringLiteral("Try later."));
        QVERIFY(PushPreview::loadBinding(ada.hint));
        w.space.scriptApi("POST", "/devices", testspace::Reply::error(503, "unavailable", "Try later."));
        // The request fails, yet the key is already gone: turning previews off takes effect on
        // this device even when the Space cannot be reached.
        QVERIFY(failureOf(w.push->setDetailLevel("clean")));
        QVERIFY(!PushPreview::loadBinding(ada.hint));
        QVERIFY(!failureOf(w.push->setDetailLevel("informational")));
        // The earlier key was deleted with its binding, so a new one had to be made.
        QVERIFY(w.bindings().last().jsonBody().value("preview_key").toString() != key);
    }

    void registrationBindsAtTheStoredLevel() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        // An enabled binding left from an earlier device. Registration takes the level and the key
        // from it, and replaces only the device identifier.
        QVERIFY(PushPreview::saveBinding({"stored-key", "old-device", true}, ada.hint));
        w.registerAccount(ada.id);
        const QJsonObject binding = w.bindings().last().jsonBody();
        QCOMPARE(binding.value("detail_level").toString(), QStringLiteral("informational"));
        QCOMPARE(binding.value("preview_key").toString(), QStringLiteral("stored-key"));
        // The stored binding follows the new device identifier.
        QCOMPARE(PushPreview::loadBinding(ada.hint)->pushDeviceID, *w.current(ada.id).pushDeviceID);
    }

    void switchDuringTheRequestIsACancellation() {
        World w;
        const StoredAccount ada = w.addAccount("u-ada", true);
        const StoredAccount bo = w.addAccount("u-bo");
        w.registerAccount(ada.id);
        // Set up after the registration, whose own post would otherwise use up the reply. The
        // delay leaves time to switch accounts while the request is open.
        w.space.scriptApi(
            "POST", "/devices",
            testspace::Reply::json(QJsonObject{{"device", QJsonObject{{"id", "x"},
                                                                      {"device_id", ada.deviceID},
                                                                      {"push_device_id", "p"},
                                                                      {"platform", "linux"},
                                                                      {"detail_level", "informational"},
                                                                      {"enabled", true}}}})
                .after(150));
        std::exception_ptr error;
        bool done = false;
        // Catches inside the coroutine because failureOf would block until the task ended, and the
        // switch has to happen before that.
        auto run = [](PushService* push, std::exception_ptr* out, bool* finished) -> QCoro::Task<void> {
            try {
                co_await push->setDetailLevel(QStringLiteral("informational"));
            } catch (...) {
                *out = std::current_exception();
            }
            *finished = true;
        };
        detach(run(w.push.get(), &error, &done));
        // The registration's binding was the first, so a second one means that the request has
        // reached the Space and its reply is still held back.
        QVERIFY(testkit::waitUntil([&] { return w.bindings().size() == 2; }));
        w.accounts->setAccount(w.current(bo.id));
        QVERIFY(testkit::waitUntil([&] { return done; }));
        QVERIFY(error && isCancellation(error));
        // The Space did confirm the level, but the answer arrived after the switch and is not
        // applied, so the binding stays pending.
        QCOMPARE(PushPreview::loadBinding(ada.hint)->enabled, false);
    }
};

QTEST_GUILESS_MAIN(PushBindingTest)
#include "tst_pushbinding.moc"
