// Showing payloads on the desktop's notification service (a stand-in on the session bus), the
// foreground rule, clicks and call actions, and the clean-up of read rooms' notifications.
#include "NotificationStandIn.h"
#include "PushFixture.h"

#include "push/DesktopNotifications.h"
#include "push/PushCallKind.h"

#include <QDBusConnection>
#include <QSignalSpy>

using namespace pallix;
using namespace pushtest;

namespace {

// The shape of a delivered payload: the text at the top level, and under "r" the routing that says
// which account, room, message or call it concerns.
QVariantMap payload(const QVariantMap& routing, const QString& title = QStringLiteral("Mira in #general"),
                    const QString& body = QStringLiteral("Lunch?")) {
    return QVariantMap{{"title", title}, {"body", body}, {"r", routing}};
}

QVariantMap message(const QString& account, const QString& room, const QString& id = QStringLiteral("m1")) {
    return payload(QVariantMap{{"account", account}, {"room", room}, {"message", id}});
}

// With the default, invalid type the routing gets no "type" key at all, which the service reads as
// a ringing call.
QVariantMap call(const QString& account, const QString& room, const QString& callID,
                 const QVariant& type = {}) {
    QVariantMap routing{{"account", account}, {"room", room}, {"call", callID}};
    if (type.isValid()) {
        routing.insert("type", type);
    }
    return payload(routing, QStringLiteral("Call"), QStringLiteral("Incoming call"));
}

} // namespace

class NotificationsTest : public QObject {
    Q_OBJECT

    struct Desk {
        World world;
        // Has to be declared before notifications, whose initializer asks it for the service name;
        // members are initialized in the order of their declaration.
        NotificationStandIn service;
        DesktopNotifications notifications{QDBusConnection::sessionBus(), service.service()};
        // The callbacks set in the constructor read this and the fields below at each call, so a
        // test changes the situation by assigning to them between deliveries.
        bool inFront = true;
        std::optional<QString> selectedRoom;
        QList<PushDestination> handled;
        bool handlerAnswer = true;

        Desk() {
            PushService& push = *world.push;
            push.setNotifications(&notifications);
            push.installNotificationCategories();
            push.isApplicationActive = [this]() { return inFront; };
            // The app shell's rule, reduced to what these tests vary.
            push.shouldPresentInForeground = [this](PushDestination destination) {
                // Hides a message only when its room is the selected one and its account is
                // "aaaaaaaa" or not given. Room "open" of "bbbbbbbb" is therefore still presented.
                // The test for a room comes first because two empty optionals compare equal:
                // without it, a payload with no room would be hidden whenever no room is selected.
                return !(destination.roomID && destination.roomID == selectedRoom &&
                         (!destination.accountHint || destination.accountHint == QStringLiteral("aaaaaaaa")));
            };
            push.onCallAction = [this](PushDestination destination) -> QCoro::Task<bool> {
                return answer(this, destination);
            };
        }
        // A static coroutine that gets all it needs as parameters, which are copied into its
        // frame. If the lambda were the coroutine itself, its captured this would live in the
        // closure object and not in the frame.
        static QCoro::Task<bool> answer(Desk* desk, PushDestination destination) {
            desk->handled.append(destination);
            co_return desk->handlerAnswer;
        }
        // Delivers a payload and waits until the service has had time to show it.
        void deliver(const QVariantMap& userInfo) {
            // The count is taken before receive() so that a notification listed at once is noticed
            // too. The result of the wait is ignored: a payload that is never listed just uses up
            // the time limit, and it is for the caller to check what was shown.
            const qsizetype before = world.push->deliveredNotifications().size();
            world.push->receive(userInfo);
            testkit::waitUntil([&] { return world.push->deliveredNotifications().size() > before; }, 300);
        }
        // Gives 0 when nothing has been shown, a value the notification specification does not
        // allow as an id.
        uint lastID() const { return service.shown.isEmpty() ? 0 : service.shown.last().id; }
    };

private slots:
    // Qt Test runs this before every test function and data row, and a skip here leaves out the
    // test that would follow.
    void init() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs the test session's bus");
        }
    }

    // Which kind of call a payload's routing is about: a call whose identifier is text, and its type.
    void payloadCallKinds() {
        QCOMPARE(pushCallType(std::nullopt), std::nullopt);
        // A type alone does not make a call; without a "call" entry there is no kind to report.
        QCOMPARE(pushCallType(QVariantMap{{"type", "call_ongoing"}}), std::nullopt);
        QCOMPARE(pushCallType(QVariantMap{{"call", 5}}), std::nullopt);
        QCOMPARE(pushCallType(QVariantMap{{"call", "c1"}}), PushCallKind::ringing);
        QCOMPARE(pushCallType(QVariantMap{{"call", "c1"}, {"type", "call_ongoing"}}), PushCallKind::ongoing);
        QCOMPARE(pushCallType(QVariantMap{{"call", "c1"}, {"type", "call_cancelled"}}),
                 PushCallKind::cancelled);
        // A type that is not text is ignored rather than making the payload invalid, so the call
        // falls back to ringing.
        QCOMPARE(pushCallType(QVariantMap{{"call", "c1"}, {"type", 3}}), PushCallKind::ringing);
    }

    // The options are bit sets: 26 is 16 + 8 + 2, 19 is 16 + 2 + 1, and 0 presents nothing.
    // Ongoing and cancelled calls keep just the 8 out of the 26 that a ringing call gets. The call
    // rows use room "r1", which is not the open one.
    void presentationOptionsInFront_data() {
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<int>("options");
        QTest::newRow("ringing") << call("aaaaaaaa", "r1", "c1") << 26;
        QTest::newRow("ringing, other type") << call("aaaaaaaa", "r1", "c1", "call_ringing") << 26;
        QTest::newRow("ongoing") << call("aaaaaaaa", "r1", "c1", "call_ongoing") << 8;
        QTest::newRow("cancelled") << call("aaaaaaaa", "r1", "c1", "call_cancelled") << 8;
        // A numeric call identifier does not count as a call, so the payload is judged as a
        // message. Its room is the open one and it names no account, hence 0.
        QTest::newRow("call not text is a message")
            << payload(QVariantMap{{"room", "open"}, {"call", 5}}) << 0;
        QTest::newRow("open room") << message("aaaaaaaa", "open") << 0;
        QTest::newRow("open room, no account") << payload(QVariantMap{{"room", "open"}}) << 0;
        QTest::newRow("open room of another account") << message("bbbbbbbb", "open") << 19;
        QTest::newRow("other room") << message("aaaaaaaa", "r2") << 19;
        // Without routing there is no room to compare with the open one, so the rule lets it
        // through.
        QTest::newRow("no routing") << QVariantMap{{"title", "Hello"}} << 19;
    }

    void presentationOptionsInFront() {
        QFETCH(QVariantMap, userInfo);
        QFETCH(int, options);
        Desk desk;
        desk.selectedRoom = QStringLiteral("open");
        QCOMPARE(desk.world.push->presentationOptions(userInfo), options);
        // Empties the callback. The rows that gave 0 must now give 19 like any other message,
        // which shows that the rule alone had held them back.
        desk.world.push->shouldPresentInForeground = {};
        if (options == 0) {
            QCOMPARE(desk.world.push->presentationOptions(userInfo), 19); // no rule installed
        }
    }

    void showsByTheForegroundRule() {
        Desk desk;
        QVERIFY(desk.service.registered());
        desk.selectedRoom = QStringLiteral("open");
        // Nothing should appear for this one, so there is nothing to wait for. The next delivery
        // serves as the marker: once it has been shown, a count of 1 means the open room's message
        // was dropped.
        desk.world.push->receive(message("aaaaaaaa", "open"));
        desk.deliver(message("aaaaaaaa", "r2", "m2"));
        QCOMPARE(desk.service.shown.size(), 1);
        const auto shown = desk.service.shown.first();
        QCOMPARE(shown.summary, QStringLiteral("Mira in #general"));
        QCOMPARE(shown.body, QStringLiteral("Lunch?"));
        // Actions travel as a flat list of key and label in turn. "default" is the key that the
        // specification reserves for a click on the notification itself, so its label is left
        // empty.
        QCOMPARE(shown.actions, (QStringList{"default", ""}));
        // Urgency has three levels in the notification specification: 0 is low, 1 normal and 2
        // critical.
        QCOMPARE(shown.hints.value("urgency").toInt(), 1);
        QCOMPARE(shown.hints.value("sound-name").toString(), QStringLiteral("message-new-instant"));
        QCOMPARE(desk.world.push->deliveredNotifications().size(), 1);

        // In the background everything is shown, the open room's messages too; a cancelled ring is
        // only listed, and one without text is not shown at all.
        desk.inFront = false;
        desk.deliver(message("aaaaaaaa", "open", "m3"));
        QCOMPARE(desk.service.shown.size(), 2);
        // The title "Call" stays and just the body is removed, so a title by itself does not get a
        // cancelled call shown.
        QVariantMap silent = call("aaaaaaaa", "r1", "c0", "call_cancelled");
        silent.remove("body");
        desk.world.push->receive(silent);
        desk.deliver(call("aaaaaaaa", "r1", "c1", "call_cancelled"));
        // Two were shown before, and the cancelled call with a body is the third; the silent one
        // added nothing. The two checks that follow tell its quiet form from a message: low
        // urgency and no sound name.
        QCOMPARE(desk.service.shown.size(), 3);
        QCOMPARE(desk.service.shown.last().hints.value("urgency").toInt(), 0);
        QVERIFY(!desk.service.shown.last().hints.contains("sound-name"));
        QCOMPARE(desk.service.shown.last().actions, (QStringList{"default", ""}));
    }

    // The app is in front here, so both calls pass through the foreground options: the ringing one
    // arrives as critical, the ongoing one at low urgency with its sound suppressed. Each action
    // adds a key and label after the "default" pair.
    void callCategoriesCarryTheirActions() {
        Desk desk;
        desk.deliver(call("aaaaaaaa", "r1", "c1"));
        desk.deliver(call("aaaaaaaa", "r1", "c2", "call_ongoing"));
        QCOMPARE(desk.service.shown.size(), 2);
        QCOMPARE(desk.service.shown.at(0).actions,
                 (QStringList{"default", "", "ANSWER_CALL", "Answer", "DECLINE_CALL", "Decline"}));
        QCOMPARE(desk.service.shown.at(0).hints.value("urgency").toInt(), 2);
        QCOMPARE(desk.service.shown.at(1).actions, (QStringList{"default", "", "JOIN_CALL", "Join"}));
        QCOMPARE(desk.service.shown.at(1).hints.value("urgency").toInt(), 0); // the list only
        QVERIFY(desk.service.shown.at(1).hints.value("suppress-sound").toBool());
        const auto& categories = desk.world.push->installedCategories();
        QCOMPARE(categories.size(), 2);
        QCOMPARE(categories.at(0).actions.at(1).options, 2); // destructive
        QCOMPARE(categories.at(1).actions.at(0).options, 4); // foreground
    }

    void actionsAndClicksRoute() {
        Desk desk;
        // Counts how often the app is asked to come forward. That should happen once for each
        // destination that becomes pending, and not for a declined call.
        QSignalSpy raised(desk.world.push.get(), &PushService::activationRequested);
        desk.deliver(call("aaaaaaaa", "r1", "c1"));
        // Kept because lastID() moves on with later deliveries. The same notification is used for
        // three actions in this test, so an action must not make the service forget it.
        const uint ringing = desk.lastID();

        // Decline goes to the handler and never becomes pending, whatever it answers.
        desk.handlerAnswer = false;
        desk.service.invoke(ringing, "DECLINE_CALL");
        QVERIFY(testkit::waitUntil([&] { return desk.handled.size() == 1; }));
        QCOMPARE(desk.handled.last().callAction.value_or(QString()), QStringLiteral("decline"));
        QCOMPARE(desk.handled.last().callID.value_or(QString()), QStringLiteral("c1"));
        // The handler has been called, but its coroutine may not have finished. The pause gives a
        // wrongly set destination time to appear before its absence is checked.
        QTest::qWait(20);
        QVERIFY(!desk.world.push->pendingDestination());
        QCOMPARE(raised.size(), 0);

        // Answer carried out: pending without the action, account and room kept.
        desk.handlerAnswer = true;
        desk.service.invoke(ringing, "ANSWER_CALL");
        QVERIFY(testkit::waitUntil([&] { return desk.world.push->pendingDestination().has_value(); }));
        // The fields are account, room, message, call and action. The action is empty because the
        // handler has already answered the call, and the app shell only has to open the room.
        PushDestination expected{"aaaaaaaa", "r1", std::nullopt, "c1", std::nullopt};
        QCOMPARE(*desk.world.push->pendingDestination(), expected);
        // Without this reset the next wait would end at once on the old destination, before the
        // new action had arrived over the bus.
        desk.world.push->setPendingDestination(std::nullopt);

        // Answer not carried out keeps "answer" for the app shell.
        desk.handlerAnswer = false;
        desk.service.invoke(ringing, "ANSWER_CALL");
        QVERIFY(testkit::waitUntil([&] { return desk.world.push->pendingDestination().has_value(); }));
        QCOMPARE(desk.world.push->pendingDestination()->callAction.value_or(QString()),
                 QStringLiteral("answer"));
        desk.world.push->setPendingDestination(std::nullopt);

        // Join never reaches the handler.
        desk.deliver(call("aaaaaaaa", "r1", "c2", "call_ongoing"));
        desk.service.invoke(desk.lastID(), "JOIN_CALL");
        QVERIFY(testkit::waitUntil([&] { return desk.world.push->pendingDestination().has_value(); }));
        QCOMPARE(desk.world.push->pendingDestination()->callAction.value_or(QString()),
                 QStringLiteral("join"));
        // One decline and two answers make three; joining the call added none.
        QCOMPARE(desk.handled.size(), 3);
        desk.world.push->setPendingDestination(std::nullopt);

        // A click on a message of another account opens that account's room and message.
        desk.deliver(message("bbbbbbbb", "r9", "m9"));
        desk.service.invoke(desk.lastID(), "default");
        QVERIFY(testkit::waitUntil([&] { return desk.world.push->pendingDestination().has_value(); }));
        QCOMPARE(*desk.world.push->pendingDestination(),
                 (PushDestination{"bbbbbbbb", "r9", "m9", std::nullopt, std::nullopt}));
        // The two answers, the join and this click each raised the app once, which makes four.
        QCOMPARE(raised.size(), 4);

        // Actions on notifications that are not ours change nothing.
        desk.world.push->setPendingDestination(std::nullopt);
        // No notification with this id was shown. The signal still crosses the bus, so the test
        // waits a little before checking that nothing became pending.
        desk.service.invoke(4242, "default");
        QTest::qWait(30);
        QVERIFY(!desk.world.push->pendingDestination());
    }

    void readRoomsCloseTheirNotifications() {
        Desk desk;
        // In the background the foreground rule does not apply, so all five payloads are shown
        // whatever their room.
        desk.inFront = false;
        desk.deliver(message("aaaaaaaa", "read"));
        const uint read = desk.lastID();
        desk.deliver(message("aaaaaaaa", "unread", "m2"));
        desk.deliver(message("bbbbbbbb", "read", "m3"));
        // A notification with an account but no room. It cannot belong to a read room, so the
        // clean-up has to leave it alone.
        desk.deliver(payload(QVariantMap{{"account", "aaaaaaaa"}}));
        desk.deliver(call("aaaaaaaa", "read", "c1"));
        const uint ringing = desk.lastID();
        QCOMPARE(desk.world.push->deliveredNotifications().size(), 5);

        // Without an account nothing can be matched: no notification is closed, and the badge is 0
        // in spite of the 3 passed in.
        testkit::run(desk.world.push->syncDeliveredNotifications(std::nullopt, {}, 3));
        QCOMPARE(desk.world.push->badgeCount(), 0);
        QCOMPARE(desk.world.push->deliveredNotifications().size(), 5);

        // The set names the rooms that still have unread messages. Of the five, the message and
        // the call in room "read" of this account are closed. The message in "unread", the one in
        // "read" of the other account and the one without a room stay, which leaves three.
        testkit::run(
            desk.world.push->syncDeliveredNotifications(QStringLiteral("aaaaaaaa"), {"unread"}, 120000));
        QVERIFY(testkit::waitUntil([&] { return desk.service.closed.size() == 2; }));
        QVERIFY(desk.service.closed.contains(read) && desk.service.closed.contains(ringing));
        QCOMPARE(desk.world.push->deliveredNotifications().size(), 3);
        // The badge is held between 0 and 99999: 120000 is cut down to the upper end here, and -4
        // is raised to 0 below.
        QCOMPARE(desk.world.push->badgeCount(), 99999);
        testkit::run(desk.world.push->syncDeliveredNotifications(QStringLiteral("aaaaaaaa"), {"unread"}, -4));
        QCOMPARE(desk.world.push->badgeCount(), 0);

        desk.deliver(call("aaaaaaaa", "r1", "c7"));
        // Removal by call identifier, without regard to rooms: "c7" is the fourth entry at this
        // point, and its closing is the third the service sees.
        testkit::run(desk.world.push->removeDeliveredNotifications(QStringLiteral("c7")));
        QVERIFY(testkit::waitUntil([&] { return desk.service.closed.size() == 3; }));
        // Closed by the user on the desktop: forgotten.
        desk.service.closeNotification(desk.service.shown.at(1).id);
        // The entry closed is the message in "unread", second in the order shown. Of the three
        // still listed, the other account's message and the one without a room remain.
        QVERIFY(testkit::waitUntil([&] { return desk.world.push->deliveredNotifications().size() == 2; }));
    }

    void permissionFollowsTheService() {
        // No notification service on the bus: denied, and nothing is asked of a provider.
        {
            // A bare World, because a Desk would bring a working notification service with it.
            World world;
            DesktopNotifications none(QDBusConnection::sessionBus(), NotificationStandIn::unownedService());
            LoopbackPushProvider provider;
            world.push->setNotifications(&none);
            world.push->setProvider(&provider);
            testkit::run(world.push->requestAuthorization());
            QCOMPARE(world.push->authorization(), PushAuthorization::denied);
            QCOMPARE(provider.registrations(), 0);
            QVERIFY(world.gateway.requests().isEmpty());
        }
        // With the service: authorized; the loopback token registers every account.
        Desk desk;
        // The length is given explicitly; the two bytes appear as "abcd" once the token is written
        // in hex.
        LoopbackPushProvider provider(QByteArray("\xab\xcd", 2));
        desk.world.push->setProvider(&provider);
        // The token reaches the push service through this connection, so it has to exist before
        // authorization is requested.
        QObject::connect(&provider, &PushProvider::deviceTokenReceived, desk.world.push.get(),
                         &PushService::didRegisterDeviceToken);
        desk.world.addAccount("u-ada", true);
        bool done = false;
        // Captures nothing and takes pointers as parameters, because the coroutine runs detached
        // and its frame keeps copies of parameters but not of a lambda's captures.
        auto run = [](PushService* push, bool* finished) -> QCoro::Task<void> {
            co_await push->requestAuthorization();
            *finished = true;
        };
        // Detached rather than run to its end, so that the test can move the manual clock while
        // the work is under way. A pending timer shows that the work has reached its delay, which
        // passes only when the clock is advanced.
        detach(run(desk.world.push.get(), &done));
        QVERIFY(testkit::waitUntil([&] { return desk.world.clock.pendingTimers() > 0; }));
        QCOMPARE(desk.world.push->authorization(), PushAuthorization::authorized);
        desk.world.clock.advance(400);
        // Both conditions are needed: the request may have returned while an account's binding is
        // still in progress, and the counts below are final only after that.
        QVERIFY(testkit::waitUntil([&] { return done && desk.world.push->bindingAccounts().isEmpty(); }));
        QCOMPARE(provider.registrations(), 1);
        QCOMPARE(desk.world.push->deviceTokenHex().value_or(QString()), QStringLiteral("abcd"));
        QCOMPARE(desk.world.gatewayPosts().size(), 1);
        QCOMPARE(desk.world.gatewayPosts().first().jsonBody().value("platform").toString(),
                 QStringLiteral("loopback"));
        QCOMPARE(desk.world.bindings().size(), 1);
    }
};

// Runs on a QCoreApplication, so no display is needed; the bus and the event loop still depend on
// an application object.
QTEST_GUILESS_MAIN(NotificationsTest)
#include "tst_notifications.moc"
