// The desktop's own provider: the active account's realtime events become notifications, filtered
// by who wrote, muted rooms and the account's notification preference, worded by the detail level.
#include "NotificationStandIn.h"
#include "PushFixture.h"

#include "push/DesktopNotifications.h"
#include "push/PushCallKind.h"
#include "push/RealtimePushProvider.h"
#include "store/AccountStoreLink.h"
#include "store/Store.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace pallix;
using namespace pushtest;

namespace {

// Feeds message and call events to a RealtimePushProvider and follows them to the notification
// that the desktop would show. Small helpers build a Space's JSON and turn it into the app's
// records, and Live wires account, store, provider, PushService and a notification service on the
// session bus. An event enters through the Space's socket or goes straight to payloadFor, whose
// result is empty when the event is to stay quiet. Payloads pass through PushService to
// DesktopNotifications, and the tests read the outcome from the service's shown and closed lists.
// The store has to be bootstrapped before events are judged.
QJsonObject room(const QString& id, const QString& kind, bool muted) {
    // A channel gets its id as its name, which is why a title below reads #r-chan; other kinds get
    // an empty name.
    QJsonObject room = testspace::makeRoom(id, kind, kind == QLatin1String("channel") ? id : QString(), 0);
    room.insert("my_membership", QJsonObject{{"id", "mem-" + id},
                                             {"role", "member"},
                                             {"joined_at", "2026-01-01T09:00:00Z"},
                                             {"muted", muted}});
    return room;
}

// Goes through JSON text because the app's decoder reads its own Json type and not a QJsonObject.
template <class T> T record(const QJsonObject& object) {
    return fromJson<T>(Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
}

QJsonObject messageFrom(const QString& sender, const QString& roomID, const QString& text,
                        const QJsonArray& mentions = {}) {
    // Runs on across the tests of the process, so two messages never share an id: the first is m1
    // with number 1, the next m2 with number 2.
    static int next = 1;
    QJsonObject message = testspace::makeMessage(QStringLiteral("m%1").arg(next), roomID, next, text, sender);
    ++next;
    message.insert("mentions", mentions);
    return message;
}

// Takes the room from the message, so an event and its message cannot name different rooms.
SyncEvent messageEvent(const QJsonObject& message) {
    return record<SyncEvent>(testspace::makeEvent("message.created", message.value("room_id").toString(),
                                                  QJsonObject{{"message", message}}));
}

} // namespace

class RealtimePushTest : public QObject {
    Q_OBJECT

    struct Live {
        // Members are destroyed from the bottom up, so world, declared first, outlives the link,
        // store and provider that are built from its accounts.
        World world;
        StoredAccount ada;
        std::unique_ptr<AccountStoreLink> link;
        std::unique_ptr<PallixStore> store;
        std::unique_ptr<RealtimePushProvider> provider;
        NotificationStandIn service;
        // Takes its bus name from service, which therefore has to be declared before it.
        // Notifications go to the test's own service and not to that of the desktop.
        DesktopNotifications notifications{QDBusConnection::sessionBus(), service.service()};

        // Sets everything up but does not load or connect; a test calls bootstrap or
        // connectRealtime as it needs. The preference is written to the signed-in user's record.
        explicit Live(const QString& preference = QStringLiteral("all")) {
            ada = world.addAccount("u-ada", true);
            // The rooms are placed in the Space before any bootstrap, which then brings their kind
            // and muted flag into the store.
            for (const auto& entry : {room("r-chan", "channel", false), room("r-muted", "channel", true),
                                      room("r-dm", "direct", false)}) {
                testspace::addRoom(world.space, entry);
            }
            User me = record<User>(testspace::makeUser("u-ada", "Ada"));
            me.notification_preference = preference;
            world.accounts->setUser(me);
            link = std::make_unique<AccountStoreLink>(*world.accounts);
            store = std::make_unique<PallixStore>(*link, world.clock);
            provider = std::make_unique<RealtimePushProvider>(*world.accounts, *store);
            world.push->setProvider(provider.get());
            world.push->setNotifications(&notifications);
            world.push->installNotificationCategories();
            // A fixed answer keeps the results independent of whether a window has the focus.
            world.push->isApplicationActive = []() { return false; };
        }
        // Provider goes before store because it was built from it. The members below are destroyed
        // after this body ends, so events still queued are delivered here while world and the
        // notification service exist.
        ~Live() {
            provider.reset();
            store.reset();
            QCoreApplication::processEvents();
        }
        // The socket connects some time after bootstrap has returned, so the test waits for it
        // before it appends events.
        void connectRealtime() {
            testkit::run(store->bootstrap());
            QVERIFY(testkit::waitUntil([&] { return store->isSocketConnected(); }));
        }
    };

private slots:
    // One Live carries all the cases, so service.shown grows from 1 to 4 and later steps rely on
    // the earlier ones. The events travel the whole way through the socket, the provider and the
    // bus, hence the polling after them.
    void messageOfAnotherMemberShowsOneNotification() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs the test session's bus");
        }
        Live live;
        live.connectRealtime();
        QSignalSpy payloads(live.provider.get(), &PushProvider::payloadReceived);

        live.world.space.appendUserEvent(
            "u-ada", testspace::makeEvent("message.created", "r-chan",
                                          {{"message", messageFrom("u-mira", "r-chan", "Lunch?")}}));
        QVERIFY(testkit::waitUntil([&] { return live.service.shown.size() == 1; }));
        // No detail level has been set yet, and the texts are the generic ones: neither the sender
        // nor the message appears.
        QCOMPARE(live.service.shown.first().summary, QStringLiteral("Pallix"));
        QCOMPARE(live.service.shown.first().body, QStringLiteral("New message"));
        // The routing part under "r" names the account by its hint and the room by its id, which
        // is what a later click needs to find its target.
        const QVariantMap routing = payloads.first().first().toMap().value("r").toMap();
        QCOMPARE(routing.value("account").toString(), live.ada.hint);
        QCOMPARE(routing.value("room").toString(), QStringLiteral("r-chan"));

        // Own messages and muted rooms stay quiet.
        live.world.space.appendUserEvent(
            "u-ada", testspace::makeEvent("message.created", "r-chan",
                                          {{"message", messageFrom("u-ada", "r-chan", "Me")}}));
        // Silence gives no signal to wait for. The next audible message serves as the marker: once
        // it is shown and the totals stand at 2, both quiet events are known to have been dropped.
        live.world.space.appendUserEvent(
            "u-ada", testspace::makeEvent("message.created", "r-muted",
                                          {{"message", messageFrom("u-mira", "r-muted", "Psst")}}));
        // Without a push device the informational level is this device's own setting, taken at once
        // while notifications are allowed; it names the sender and previews the text.
        live.world.push->setAuthorization(PushAuthorization::denied);
        // With notifications denied and no push device, the level has nowhere to take effect, so
        // the change is refused with an error.
        QCOMPARE(apiCode(failureOf(live.world.push->setDetailLevel("informational"))),
                 QStringLiteral("push_unavailable"));
        live.world.push->setAuthorization(PushAuthorization::authorized);
        QVERIFY(!failureOf(live.world.push->setDetailLevel("informational")));
        // The account was never registered with the gateway, so the new level stays local and no
        // binding is posted to the Space.
        QVERIFY(live.world.bindings().isEmpty());
        live.world.space.appendUserEvent(
            "u-ada",
            testspace::makeEvent("message.created", "r-chan",
                                 {{"message", messageFrom("u-mira", "r-chan", "  Lunch\n at one?  ")}}));
        QVERIFY(testkit::waitUntil([&] { return live.service.shown.size() == 2; }));
        // Counts payloads and not just notifications: the provider itself dropped the user's own
        // message and the muted room's.
        QCOMPARE(payloads.size(), 2);
        QCOMPARE(live.service.shown.last().summary, QStringLiteral("u-mira in #r-chan"));
        // The preview is trimmed, and the line break with the space after it shrinks to a single
        // space.
        QCOMPARE(live.service.shown.last().body, QStringLiteral("Lunch at one?"));

        // Another member's text reaches the notification service as text, never as its markup.
        live.world.space.appendUserEvent(
            "u-ada",
            testspace::makeEvent("message.created", "r-dm",
                                 {{"message", messageFrom("u-mira", "r-dm",
                                                          "<a href=\"https://evil.example\">bank</a> &amp; "
                                                          "<img src=\"file:///etc/passwd\"/> 1 < 2 > 0")}}));
        QVERIFY(testkit::waitUntil([&] { return live.service.shown.size() == 3; }));
        // Notification bodies may carry simple markup, so angle brackets and ampersands are
        // escaped. The entity typed by the sender has its own ampersand escaped too and therefore
        // shows up as typed, while double quotes stay as they are.
        QCOMPARE(live.service.shown.last().body,
                 QStringLiteral("&lt;a href=\"https://evil.example\"&gt;bank&lt;/a&gt; &amp;amp; "
                                "&lt;img src=\"file:///etc/passwd\"/&gt; 1 &lt; 2 &gt; 0"));

        // "Clean" again: the generic text.
        QVERIFY(!failureOf(live.world.push->setDetailLevel("clean")));
        live.world.space.appendUserEvent(
            "u-ada", testspace::makeEvent("message.created", "r-chan",
                                          {{"message", messageFrom("u-mira", "r-chan", "Still there?")}}));
        QVERIFY(testkit::waitUntil([&] { return live.service.shown.size() == 4; }));
        QCOMPARE(live.service.shown.last().body, QStringLiteral("New message"));

        // Clicking it opens that room.
        live.service.invoke(live.service.shown.at(1).id, "default");
        // Index 1 is the "Lunch at one?" notification. The one after it belongs to r-dm, so the
        // room found here shows that the click was matched to the right entry.
        QVERIFY(testkit::waitUntil([&] { return live.world.push->pendingDestination().has_value(); }));
        QCOMPARE(live.world.push->pendingDestination()->roomID.value_or(QString()), QStringLiteral("r-chan"));
    }

    // Each row gives a preference, a room, whether the user is mentioned, and the expected
    // outcome. The string literals fit the QString columns because Qt Test converts them when they
    // are streamed in.
    void preferenceDecides_data() {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QString>("roomID");
        QTest::addColumn<bool>("mentioned");
        QTest::addColumn<bool>("notifies");
        QTest::newRow("all, channel") << "all"
                                      << "r-chan" << false << true;
        // The user is mentioned here, yet nothing is shown: a muted room outweighs a mention.
        QTest::newRow("all, muted") << "all"
                                    << "r-muted" << true << false;
        QTest::newRow("mentions, channel") << "mentions"
                                           << "r-chan" << false << false;
        QTest::newRow("mentions, mentioned") << "mentions"
                                             << "r-chan" << true << true;
        // A direct message counts as a mention only under "dm_and_mentions"; plain "mentions"
        // wants the user named in it.
        QTest::newRow("mentions, direct") << "mentions"
                                          << "r-dm" << false << false;
        QTest::newRow("dm and mentions, direct") << "dm_and_mentions"
                                                 << "r-dm" << false << true;
        QTest::newRow("dm and mentions, channel") << "dm_and_mentions"
                                                  << "r-chan" << false << false;
        QTest::newRow("dm and mentions, mentioned") << "dm_and_mentions"
                                                    << "r-chan" << true << true;
        // Direct and mentioned at once, the strongest case for notifying, still stays quiet.
        QTest::newRow("nothing, direct") << "nothing"
                                         << "r-dm" << true << false;
        // An unknown value behaves like "all", so a preference added later by a server does not
        // silence the account.
        QTest::newRow("unknown preference") << "sometimes"
                                            << "r-chan" << false << true;
    }

    // Asks payloadFor directly, so a quiet row is an empty result and needs no waiting for
    // something that must not happen.
    void preferenceDecides() {
        QFETCH(QString, preference);
        QFETCH(QString, roomID);
        QFETCH(bool, mentioned);
        QFETCH(bool, notifies);
        Live live(preference);
        // The event gives just the room's id; whether the room is direct or muted comes from the
        // store that bootstrap fills.
        testkit::run(live.store->bootstrap());
        const QJsonArray mentions = mentioned ? QJsonArray{"u-ada"} : QJsonArray{};
        const auto payload =
            live.provider->payloadFor(messageEvent(messageFrom("u-mira", roomID, "Hi", mentions)));
        QCOMPARE(payload.has_value(), notifies);
        // A mention has its own generic wording, which still gives away neither sender nor text.
        if (payload && mentioned) {
            QCOMPARE(payload->value("body").toString(),
                     QStringLiteral("You were mentioned in a new message"));
        }
    }

    // Takes one call through ringing, missed and answered, handing the payloads to receive by
    // hand. The same JSON object is altered from step to step, so the order of the steps matters.
    void callInvitationRingsWithActions() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs the test session's bus");
        }
        Live live;
        testkit::run(live.store->bootstrap());
        const QJsonObject call{{"id", "c1"},
                               {"room_id", "r-dm"},
                               {"media", "audio"},
                               {"status", "ringing"},
                               {"initiator", testspace::makeUser("u-mira", "Mira")},
                               {"participants", QJsonArray{}},
                               {"started_at", "2026-01-01T10:00:00Z"}};
        const auto invited = live.provider->payloadFor(
            record<SyncEvent>(testspace::makeEvent("call.invited", "r-dm", QJsonObject{{"call", call}})));
        QVERIFY(invited);
        live.world.push->receive(*invited);
        QVERIFY(testkit::waitUntil([&] { return live.service.shown.size() == 1; }));
        // The list alternates between an action's key and its label. "default" stands for a click
        // on the notification itself and has an empty label.
        QCOMPARE(live.service.shown.first().actions,
                 (QStringList{"default", "", "ANSWER_CALL", "Answer", "DECLINE_CALL", "Decline"}));

        // The call ends with an empty participant list, so the user never joined it and it counts
        // as missed.
        QJsonObject ended = call;
        ended.insert("status", "ended");
        const auto cancelled = live.provider->payloadFor(
            record<SyncEvent>(testspace::makeEvent("call.updated", "r-dm", QJsonObject{{"call", ended}})));
        QVERIFY(cancelled);
        QCOMPARE(pushCallType(routingDictionary(*cancelled)), PushCallKind::cancelled);
        // The ring goes; the missed call stays in the list, without a banner or a sound.
        QVERIFY(testkit::waitUntil([&] { return live.world.push->deliveredNotifications().size() == 1; }));
        // The id is kept so that the closing of the ring can be told apart from the missed call's
        // own entry.
        const uint ring = live.service.shown.first().id;
        live.world.push->receive(*cancelled);
        QVERIFY(testkit::waitUntil([&] { return live.service.shown.size() == 2; }));
        QVERIFY(testkit::waitUntil([&] { return live.service.closed.contains(ring); }));
        const auto missed = live.service.shown.last();
        QCOMPARE(missed.summary, QStringLiteral("Call"));
        QCOMPARE(missed.body, QStringLiteral("Missed call"));
        // Urgency 0 is the low level of the desktop notification specification; with the sound
        // suppressed as well, the entry does not disturb the user again.
        QCOMPARE(missed.hints.value("urgency").toInt(), 0);
        QVERIFY(missed.hints.value("suppress-sound").toBool());
        QCOMPARE(missed.actions, (QStringList{"default", ""}));
        // The app shell's clean-up of the call leaves that entry alone.
        testkit::run(live.world.push->removeDeliveredNotifications(QStringLiteral("c1")));
        // The remaining entry is the missed call, although it stems from the very call that was
        // just cleaned up.
        QVERIFY(testkit::waitUntil([&] { return live.world.push->deliveredNotifications().size() == 1; }));
        QVERIFY(!live.service.closed.contains(missed.id));
        // A call this user joined ends without a listed entry: it only takes the ring away.
        ended.insert("participants", QJsonArray{QJsonObject{{"user", testspace::makeUser("u-ada", "Ada")},
                                                            {"status", "left"},
                                                            {"joined_at", "2026-01-01T10:00:05Z"}}});
        // The ended call now lists u-ada as having joined at 10:00:05, so it was not missed. The
        // payload is still needed to take the ring away, but it has no body to show.
        const auto answered = live.provider->payloadFor(
            record<SyncEvent>(testspace::makeEvent("call.updated", "r-dm", QJsonObject{{"call", ended}})));
        QVERIFY(answered && !answered->contains("body"));
        // The user's own call rings nobody here.
        QJsonObject own = call;
        // The initiator is now the signed-in user, which alone turns the invitation into an empty
        // result.
        own.insert("initiator", testspace::makeUser("u-ada", "Ada"));
        QVERIFY(!live.provider->payloadFor(
            record<SyncEvent>(testspace::makeEvent("call.invited", "r-dm", QJsonObject{{"call", own}}))));
    }

    void registrationIsUnavailable() {
        Live live;
        QSignalSpy failed(live.provider.get(), &PushProvider::registrationFailed);
        live.provider->registerForRemoteNotifications();
        // wait() counts signals that arrive while it runs, so the failure has to come from the
        // event loop and not from inside registerForRemoteNotifications.
        QVERIFY(failed.wait(1000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("push_unavailable"));
    }
};

QTEST_GUILESS_MAIN(RealtimePushTest)
#include "tst_realtimepush.moc"
