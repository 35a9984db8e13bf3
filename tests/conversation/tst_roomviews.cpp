// The room screen's lists in a real Qt Quick window over a store loaded from the test Space:
// where the timeline opens, when it follows new messages, older pages, linked messages, room
// switching and the thread panel.
#include "../store/StoreFixture.h"
#include "ViewDriver.h"

#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "app/qml/Environment.h"
#include "composer/qml/ComposerModel.h"
#include "conversation/TimelineModel.h"
#include "conversation/qml/ContentViewModel.h"
#include "conversation/qml/ThreadController.h"
#include "conversation/qml/ThreadReplyModel.h"
#include "conversation/qml/TimelineController.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using namespace storetest;
using testkit::findItems;

namespace {

// A room of `count` messages on the Space, of alternating senders so that rows stand alone; every
// fourth one is several paragraphs long, so rows differ in height as they do in real rooms.
QJsonObject roomWithMessages(Fixture& f, const QString& roomID, int count, int unread = 0) {
    QJsonObject room = testspace::makeRoom(roomID, "channel", roomID, count);
    if (unread > 0) {
        room.insert("unread",
                    QJsonObject{{"count", unread}, {"mentions", 0}, {"last_read_sequence", count - unread}});
    }
    for (int i = 1; i <= count; ++i) {
        testspace::addMessage(
            f.space,
            testspace::makeMessage(QStringLiteral("%1-m%2").arg(roomID).arg(i), roomID, i,
                                   i % 4 ? QStringLiteral("Message %1").arg(i)
                                         : QStringLiteral("Message %1\n\nA second paragraph that "
                                                          "goes on for a while.\n\n- one\n- two\n- three")
                                               .arg(i),
                                   i % 2 ? QStringLiteral("u-bob") : QStringLiteral("u-cy")));
    }
    f.seedRoom(room);
    return room;
}

Message message(const QString& id, const QString& roomID, qint64 sequence, const QString& sender,
                const QString& parent = {}) {
    QJsonObject object = testspace::makeMessage(id, roomID, sequence, "text " + id, sender);
    if (!parent.isEmpty()) {
        object.insert("parent_id", parent);
    }
    return record<Message>(object);
}

// One view of the Pallix module in an offscreen window.
struct View {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;

    View(const QByteArray& type, const QVariantMap& properties, QSize size = {600, 400}) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\n" + type + " {}", QUrl());
        item.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!item) {
            qWarning() << component.errorString();
            return;
        }
        window.resize(size);
        item->setParentItem(window.contentItem());
        item->setSize(size);
        window.show();
    }
    ~View() { item.reset(); }

    template <class T> T* child(const char* property) const {
        return qvariant_cast<T*>(item->property(property));
    }
};

QQuickItem* listOf(const View& view) {
    return qvariant_cast<QQuickItem*>(view.item->property("list"));
}

qreal contentY(QQuickItem* list) {
    return list->property("contentY").toReal();
}

// The row whose top is at the top edge of the visible list.
int topRow(QQuickItem* list) {
    int row = -1;
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 20),
                              Q_ARG(qreal, contentY(list) + 2));
    return row;
}

bool atEnd(QQuickItem* list) {
    return list->property("atYEnd").toBool();
}

QQuickItem* itemAt(QQuickItem* list, int row) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
    return item;
}

// Selects the room and waits until its message list has loaded.
bool selectLoaded(Fixture& f, const QString& roomID) {
    f.store->selectRoom(roomID);
    return testkit::waitUntil([&] { return f.store->hasMessageList(roomID); });
}

// The inputs of a view of one room.
QVariantMap roomInputs(Fixture& f, const QString& roomID) {
    return QVariantMap{{"store", QVariant::fromValue(f.store.get())}, {"roomID", roomID}};
}

// Points a timeline or thread controller at a room of the fixture's store.
template <class Controller> void follow(Controller& controller, Fixture& f, const QString& roomID) {
    controller.setStore(f.store.get());
    controller.setRoomID(roomID);
}

// Waits until pending deletions have run and `done` holds.
template <class Done> bool waitWithDeletes(Done done) {
    return testkit::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
    });
}

// Opens a room's timeline and waits until its opening position is settled.
std::unique_ptr<View> openTimeline(Fixture& f, const QString& roomID) {
    if (!selectLoaded(f, roomID)) {
        return nullptr;
    }
    auto view = std::make_unique<View>("TimelineView", roomInputs(f, roomID));
    if (!view->item) {
        return nullptr;
    }
    auto* controller = view->child<TimelineController>("controller");
    testkit::waitUntil([&] { return controller->initialCorrections() > 0; }, 2'000);
    QTest::qWait(50);
    f.clock.advance(TimelineController::openingMs);
    return view;
}

// A fixture whose room "r1" of `count` messages is open in a timeline view.
struct TimelineFixture : Fixture {
    std::unique_ptr<View> view;
    TimelineController* controller = nullptr;
    QQuickItem* list = nullptr;

    explicit TimelineFixture(int count, int unread = 0) {
        roomWithMessages(*this, "r1", count, unread);
        view = openTimeline(*this, "r1");
        if (view) {
            controller = view->child<TimelineController>("controller");
            list = listOf(*view);
        }
    }
};

// The room's (or thread's) composer model inside a screen; `parentID` empty for the room's own.
ComposerModel* composerIn(QObject* screen, const QString& parentID = {}) {
    for (ComposerModel* model : screen->findChildren<ComposerModel*>()) {
        if (model->property("parentID").toString() == parentID) {
            return model;
        }
    }
    return nullptr;
}

// Waits until the content view's loader shows the room's screen (with its composer, if asked).
QObject* waitForScreen(QQuickItem* loader, const QString& roomID, bool withComposer = false) {
    QObject* screen = nullptr;
    const bool shown = testkit::waitUntil([&] {
        screen = loader->property("item").value<QObject*>();
        return screen && screen->property("roomID").toString() == roomID &&
               (!withComposer || composerIn(screen));
    });
    return shown ? screen : nullptr;
}

} // namespace

class TestRoomViews : public QObject {
    Q_OBJECT
    QTemporaryDir m_settingsDir;
    // Composers and the settings command reach the app through its environment.
    std::unique_ptr<PallixApp> m_app;

private slots:
    void initTestCase() {
        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        m_app = std::make_unique<PallixApp>();
    }
    void cleanupTestCase() { m_app.reset(); }

    void opensAtUnreadMarkerOrAtTheEnd_data() {
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("expectedTopSequence"); // 0: the list is at its end
        QTest::newRow("no unread") << 0 << 0;
        QTest::newRow("thirty unread") << 30 << 31;
        QTest::newRow("all loaded unread") << 50 << 11;
    }
    void opensAtUnreadMarkerOrAtTheEnd() {
        QFETCH(int, unread);
        QFETCH(int, expectedTopSequence);
        TimelineFixture f(60, unread);
        QVERIFY(f.view);
        QCOMPARE(f.controller->contentState(), QString("list"));
        QVERIFY(f.controller->positionedInitially());
        if (expectedTopSequence == 0) {
            QVERIFY(f.controller->pinnedToEnd());
            QVERIFY(atEnd(f.list));
        } else {
            QVERIFY(!f.controller->pinnedToEnd());
            const int row = topRow(f.list);
            QVERIFY(row >= 0);
            QCOMPARE(f.controller->model()->messageAt(row).room_sequence, expectedTopSequence);
            QVERIFY(f.controller->model()->index(row).data(TimelineModel::UnreadSeparatorRole).toBool());
        }
    }

    // The spinner waits a moment before it shows (a quick load would only flash it), then shows
    // until the load ends, here with the Space's error.
    void loadingSpinnerShowsOnlyOnceALoadTakesAWhile() {
        Fixture f;
        roomWithMessages(f, "r1", 20);
        f.space.scriptApi("GET", "/rooms/r1/messages",
                          testspace::Reply::error(500, "broken", "The Space is down.").after(300));
        f.store->selectRoom(QStringLiteral("r1"));
        View view("TimelineView", roomInputs(f, "r1"));
        QVERIFY(view.item);
        auto* controller = view.child<TimelineController>("controller");
        auto* spinner = view.item->findChild<QQuickItem*>(QStringLiteral("loadingIndicator"));
        QVERIFY(spinner);
        QCOMPARE(controller->contentState(), QString("loading"));
        f.clock.advance(TimelineController::loadingIndicatorDelayMs - 1);
        QVERIFY(!spinner->isVisible());
        f.clock.advance(1);
        QVERIFY(spinner->isVisible());
        const auto shown = [&](const char* name) {
            return findItems(view.item.get(), QString::fromLatin1(name)).size();
        };
        QCOMPARE(view.item->findChild<QQuickItem*>(QStringLiteral("errorState")), nullptr);
        QVERIFY(testkit::waitUntil([&] { return controller->contentState() == QLatin1String("error"); }));
        QVERIFY(!spinner->isVisible());
        // The error state is made as it shows, and only it.
        QCOMPARE(shown("errorState"), 1);
        QCOMPARE(shown("emptyState"), 0);
        QCOMPARE(shown("historyErrorBanner"), 0);
    }

    // While a long load shows the spinner, the window draws a frame for each of its steps and no
    // more (a smooth turn drew every frame, under software GL on several cores); once the load
    // ends and the spinner hides, it stops.
    void loadingSpinnerDrawsOnlyItsSteps() {
        Fixture f;
        roomWithMessages(f, "r1", 20);
        f.space.scriptApi("GET", "/rooms/r1/messages",
                          // Long enough for a slow build to show the view and count its steps first.
                          testspace::Reply::error(500, "broken", "The Space is down.").after(8'000));
        f.store->selectRoom(QStringLiteral("r1"));
        View view("TimelineView", roomInputs(f, "r1"));
        QVERIFY(view.item);
        auto* controller = view.child<TimelineController>("controller");
        auto* spinner = view.item->findChild<QQuickItem*>(QStringLiteral("loadingIndicator"));
        QVERIFY(spinner);
        f.clock.advance(TimelineController::loadingIndicatorDelayMs);
        QVERIFY(spinner->isVisible());
        QVERIFY(spinner->property("animating").toBool());

        int frames = 0;
        QObject context;
        const int stepSignal = spinner->metaObject()->indexOfSignal("stepChanged()");
        QVERIFY(stepSignal >= 0);
        QSignalSpy stepSpy(spinner, spinner->metaObject()->method(stepSignal));
        QVERIFY(stepSpy.wait(2'000)); // counted from a step on, after the frames of its showing
        connect(&view.window, &QQuickWindow::frameSwapped, &context, [&] { ++frames; });
        const int firstSteps = int(stepSpy.size());
        QVERIFY(testkit::waitUntil([&] { return stepSpy.size() - firstSteps >= 6; }, 2'500));
        const int steps = int(stepSpy.size()) - firstSteps;
        QVERIFY2(frames <= steps + 1,
                 qPrintable(QStringLiteral("%1 frames for %2 steps").arg(frames).arg(steps)));

        QVERIFY(
            testkit::waitUntil([&] { return controller->contentState() == QLatin1String("error"); }, 15'000));
        QVERIFY(!spinner->isVisible());
        QVERIFY(!spinner->property("animating").toBool());
    }

    // A list laid out before it has a size sees rows of no height and would build all of them.
    void onlyTheRowsInViewAreBuilt() {
        Fixture f;
        roomWithMessages(f, "r1", 300);
        QVERIFY(selectLoaded(f, "r1"));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\nTimelineView {}", QUrl());
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"store", QVariant::fromValue(f.store.get())}, {"roomID", "r1"}})));
        QVERIFY(view);
        auto* list = qvariant_cast<QQuickItem*>(view->property("list"));
        auto rows = [list] {
            auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
            int count = 0;
            for (QQuickItem* child : content->childItems()) {
                count += QByteArray(child->metaObject()->className()).startsWith("MessageRow");
            }
            return count;
        };
        QCoreApplication::processEvents();
        QCOMPARE(rows(), 0);

        QQuickWindow window;
        window.resize(600, 400);
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(600, 400));
        window.show();
        auto* controller = qvariant_cast<TimelineController*>(view->property("controller"));
        QVERIFY(testkit::waitUntil([&] { return controller->initialCorrections() > 0; }));
        QCoreApplication::processEvents();
        QVERIFY(atEnd(list));
        QVERIFY2(rows() > 0 && rows() < 40, qPrintable(QString::number(rows())));
        // Nor is the first message, far above: a list builds its current row as it takes a model.
        for (QQuickItem* child : qvariant_cast<QQuickItem*>(list->property("contentItem"))->childItems()) {
            if (QByteArray(child->metaObject()->className()).startsWith("MessageRow")) {
                QVERIFY(child->property("index").toInt() > 0);
            }
        }
        // A passing collapse keeps the rows (and with them the reading position).
        list->setHeight(0);
        QCoreApplication::processEvents();
        QVERIFY(controller->model()->rowCount() > 0);
        QCOMPARE(list->property("count").toInt(), controller->model()->rowCount());
    }

    // Rows scrolled out of view come back showing other messages: each row shows its own message,
    // and what the reader had open on a row does not follow it to another message.
    void rowsScrolledAwayComeBackWithOtherMessages() {
        TimelineFixture f(40);
        QVERIFY(f.view);
        QVERIFY(atEnd(f.list));
        QCOMPARE(f.list->property("count").toInt(), 40);
        // Every message has a reaction, so that each row keeps its reactions' row when reused.
        for (Message message : f.store->messages("r1")) {
            message.reactions = QList<MessageReaction>{{"👍", 1, false}};
            f.store->mergeMessage(message);
        }
        const auto reactionRowOf = [](QQuickItem* row) -> QQuickItem* {
            const QList<QQuickItem*> chips = findItems(row, "reactionChip");
            return chips.isEmpty() ? nullptr : chips.first()->parentItem();
        };
        QVERIFY(testkit::waitUntil([&] { return itemAt(f.list, 39) && reactionRowOf(itemAt(f.list, 39)); }));
        QList<QPointer<QQuickItem>> endRows;
        for (int row = 39; row >= 30; --row) {
            if (QQuickItem* item = itemAt(f.list, row)) {
                endRows.append(item);
            }
        }
        QVERIFY(!endRows.isEmpty());
        auto* bubble = qvariant_cast<QQuickItem*>(endRows.first()->property("bubble"));
        QVERIFY(bubble);
        for (QQuickItem* row : std::as_const(endRows)) {
            auto* rowBubble = qvariant_cast<QQuickItem*>(row->property("bubble"));
            QMetaObject::invokeMethod(rowBubble, "ensureActions");
            QVERIFY(rowBubble->property("actions").value<QObject*>());
            QQuickItem* reactions = reactionRowOf(row);
            QVERIFY(reactions);
            reactions->setProperty("showPicker", true);
        }
        bubble->setProperty("showReactionPicker", true);
        bubble->setProperty("confirmingDelete", true);
        QQuickItem* overlay = f.view->window.contentItem();
        const auto confirmations = [overlay] { return findItems(overlay, "confirmDelete").size(); };
        QVERIFY(testkit::waitUntil([&] { return confirmations() == 1; }));

        // Scrolled up a step at a time, as a reader does: the rows leaving at the bottom are the
        // ones that come in at the top.
        f.controller->scrollPhaseChanged("tracking");
        for (int step = 0; step < 200 && !itemAt(f.list, 0); ++step) {
            f.list->setProperty("contentY", contentY(f.list) - 120);
            QCoreApplication::processEvents();
        }
        f.controller->scrollPhaseChanged("idle");
        QVERIFY(itemAt(f.list, 0) && !itemAt(f.list, 39));
        QVERIFY(waitWithDeletes([&] { return confirmations() == 0; }));
        int reused = 0;
        for (int row = 0; row < 10; ++row) {
            QQuickItem* item = itemAt(f.list, row);
            if (!item) {
                continue;
            }
            reused += endRows.contains(item);
            auto* shown = qvariant_cast<QQuickItem*>(item->property("bubble"));
            const auto* roles = qvariant_cast<QObject*>(shown->property("message"));
            QVERIFY(roles);
            QCOMPARE(roles->property("messageId").toString(), QStringLiteral("r1-m%1").arg(row + 1));
            for (const char* state : {"showReactionPicker", "confirmingDelete", "editing", "isHovering"}) {
                QVERIFY2(!shown->property(state).toBool(), state);
            }
            QQuickItem* reactions = reactionRowOf(item);
            QVERIFY(reactions);
            QVERIFY(!reactions->property("showPicker").toBool());
            // Nor does what was under way for the old message: its executor went with it.
            if (endRows.contains(item)) {
                QVERIFY(!shown->property("actions").value<QObject*>());
            }
        }
        QVERIFY(reused > 0);
    }

    void shortConversationSitsAtTheBottom() {
        TimelineFixture f(3);
        QVERIFY(f.view);
        QVERIFY(f.controller->contentFits());
        QVERIFY(!f.list->property("interactive").toBool());
        QQuickItem* last = itemAt(f.list, 2);
        QVERIFY(last);
        QVERIFY(qAbs(last->y() + last->height() - contentY(f.list) - (f.list->height() - 12)) <= 2);
        // A new message keeps the conversation at the bottom.
        f.store->mergeMessage(message("late", "r1", 4, "u-bob"));
        QVERIFY(testkit::waitUntil([&] {
            QQuickItem* item = itemAt(f.list, 3);
            return item && qAbs(item->y() + item->height() - contentY(f.list) - (f.list->height() - 12)) <= 2;
        }));
    }

    void followsNewMessagesOnlyWhilePinned() {
        TimelineFixture f(40);
        QVERIFY(f.view);
        QVERIFY(atEnd(f.list));

        // Pinned: someone else's message is followed.
        f.store->mergeMessage(message("late-1", "r1", 41, "u-bob"));
        QVERIFY(testkit::waitUntil([&] { return atEnd(f.list) && f.controller->model()->rowCount() == 41; }));

        // The reader scrolls up and lets go away from the end.
        f.controller->scrollPhaseChanged("tracking");
        QMetaObject::invokeMethod(f.list, "positionViewAtBeginning");
        QMetaObject::invokeMethod(f.list, "reportViewport");
        f.controller->scrollPhaseChanged("idle");
        QVERIFY(!f.controller->pinnedToEnd());
        const qreal readingAt = contentY(f.list);

        f.store->mergeMessage(message("late-2", "r1", 42, "u-cy"));
        QTest::qWait(50);
        QCOMPARE(contentY(f.list), readingAt);
        QVERIFY(!f.controller->pinnedToEnd());

        // The user's own message brings the list to its end and pins it again.
        f.store->mergeMessage(message("own-1", "r1", 43, "u-ada"));
        QVERIFY(testkit::waitUntil([&] { return atEnd(f.list); }));
        QVERIFY(f.controller->pinnedToEnd());
    }

    void wheelScrollUnpinsAndRestingAtTheEndPinsAgain() {
        TimelineFixture f(40);
        QVERIFY(f.view);
        QVERIFY(f.controller->pinnedToEnd());
        const QPointF at = f.list->mapToScene(QPointF(f.list->width() / 2, f.list->height() / 2));
        const auto wheel = [&](int delta) {
            QWheelEvent event(at, f.view->window.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&f.view->window, &event);
        };
        wheel(360);
        QVERIFY(testkit::waitUntil([&] { return !f.controller->pinnedToEnd() && !atEnd(f.list); }));
        QVERIFY(testkit::waitUntil([&] { return !f.list->property("moving").toBool(); }));
        QVERIFY(!f.controller->pinnedToEnd());
        // Coming to rest within 80 points of the end pins the list again.
        QMetaObject::invokeMethod(f.list, "scrollToEnd");
        f.controller->scrollPhaseChanged("idle");
        QVERIFY(f.controller->pinnedToEnd());
    }

    void olderPageKeepsTheVisibleMessageInPlace() {
        TimelineFixture f(80);
        QVERIFY(f.view);
        QVERIFY(f.controller->hasMore());
        const QString firstID = f.controller->model()->messageAt(0).id;
        QCOMPARE(firstID, QString("r1-m31"));

        f.controller->scrollPhaseChanged("tracking");
        QMetaObject::invokeMethod(f.list, "positionViewAtBeginning");
        f.controller->scrollPhaseChanged("idle");

        f.controller->loadOlder();
        QVERIFY(f.controller->loadingOlder());
        QVERIFY(testkit::waitUntil([&] { return !f.controller->loadingOlder(); }));
        QCOMPARE(f.controller->model()->rowCount(), 80);
        QVERIFY(!f.controller->hasMore());
        QTest::qWait(20);
        const int row = topRow(f.list);
        QVERIFY(row >= 0);
        QCOMPARE(f.controller->model()->messageAt(row).id, firstID);
    }

    void linkedMessageIsCentredAndItsEntryRemoved() {
        TimelineFixture f(60);
        QVERIFY(f.view);

        testkit::run(f.store->openLinkedMessage("r1", QString("r1-m20")));
        QVERIFY(testkit::waitUntil([&] { return f.store->linkedMessageByRoomID().isEmpty(); }));
        QVERIFY(!f.controller->pinnedToEnd());
        const int row = f.controller->model()->rowOf("r1-m20");
        QVERIFY(row >= 0);
        // The centring animation takes 0.22 s.
        QVERIFY(testkit::waitUntil(
            [&] {
                QQuickItem* item = itemAt(f.list, row);
                if (!item) {
                    return false;
                }
                const qreal middle = item->y() + item->height() / 2 - contentY(f.list);
                return qAbs(middle - f.list->height() / 2) <= 2;
            },
            3'000));
    }

    void linkedMessageBeforeTheListIsHonouredOnFirstDisplay() {
        Fixture f;
        roomWithMessages(f, "r1", 60);
        f.store->selectRoom("r1");
        testkit::run(f.store->openLinkedMessage("r1", QString("r1-m30")));
        QCOMPARE(f.store->linkedMessageByRoomID().value("r1"), QString("r1-m30"));
        View view("TimelineView", roomInputs(f, "r1"));
        QVERIFY(view.item);
        auto* controller = view.child<TimelineController>("controller");
        QVERIFY(testkit::waitUntil([&] { return f.store->linkedMessageByRoomID().isEmpty(); }));
        QVERIFY(controller->positionedInitially());
        QVERIFY(!controller->pinnedToEnd());
        // The opening position no longer moves the list away from the linked message.
        QTest::qWait(300);
        QQuickItem* list = listOf(view);
        // A loaded machine may still be building the row, or moving the list to it: once built and
        // placed it sits in the middle.
        const int row = controller->model()->rowOf("r1-m30");
        const auto centred = [&] {
            QQuickItem* item = itemAt(list, row);
            return item && qAbs(item->y() + item->height() / 2 - contentY(list) - list->height() / 2) <= 2;
        };
        QVERIFY(testkit::waitUntil(centred, 10'000));
    }

    void emptyAndErrorStates() {
        Fixture f;
        f.seedRoom(testspace::makeRoom("r1", "channel", "General"));
        f.seedRoom(testspace::makeRoom("d1", "direct"));
        // Only a thread reply: nothing to list.
        f.store->mergeMessage(message("reply", "r1", 2, "u-bob", "root-elsewhere"));
        TimelineController channel;
        follow(channel, f, "r1");
        QCOMPARE(channel.contentState(), QString("empty"));
        QCOMPARE(channel.emptyTitle(), QString("Welcome to #General"));
        QCOMPARE(channel.emptySymbol(), QString("number"));
        TimelineController direct;
        follow(direct, f, "d1");
        // Not loaded and no load running.
        QCOMPARE(direct.contentState(), QString("error"));
        QCOMPARE(direct.emptyTitle(), QString("Start the conversation"));
    }

    void geometryDuringOpeningIsCorrectedAtMostTwelveTimes() {
        Fixture f;
        roomWithMessages(f, "r1", 5);
        QVERIFY(selectLoaded(f, "r1"));
        TimelineController controller;
        follow(controller, f, "r1");
        QSignalSpy ends(&controller, &ScrollController::scrollToEndRequested);
        controller.listShown();
        for (int i = 0; i < 20; ++i) {
            controller.viewportChanged(400, 100 + i * 10, 400);
        }
        QCOMPARE(controller.initialCorrections(), 12);
        QCOMPARE(ends.size(), 12);
        // The opening task ends the corrections after 1.5 s even without a user.
        TimelineController later;
        follow(later, f, "r1");
        later.listShown();
        QTest::qWait(10);
        QVERIFY(!later.positionedInitially());
        f.clock.advance(TimelineController::openingMs);
        QVERIFY(later.positionedInitially());
    }

    // Pages of a catch-up grow the list behind the view: a list pinned to its end follows once,
    // when the sync is over, not after every page.
    void catchUpGrowthFollowsOnceAtTheEnd() {
        Fixture f;
        roomWithMessages(f, "r1", 5);
        QVERIFY(selectLoaded(f, "r1"));
        TimelineController controller;
        follow(controller, f, "r1");
        controller.listShown();
        QTest::qWait(10);
        f.clock.advance(TimelineController::openingMs);
        QVERIFY(controller.positionedInitially());
        controller.viewportChanged(400, 800, 800);
        QVERIFY(controller.pinnedToEnd());
        QSignalSpy ends(&controller, &ScrollController::scrollToEndRequested);
        f.space.scriptApi("GET", "/sync",
                          testspace::Reply::json(QJsonObject{{"events", QJsonArray{}},
                                                             {"cursor", 1},
                                                             {"has_more", false},
                                                             {"rooms", QJsonArray{}},
                                                             {"reset", false}})
                              .after(100));
        auto sync = [](PallixStore* store) -> QCoro::Task<void> { co_await store->syncNow(); };
        detach(sync(f.store.get()));
        QVERIFY(f.store->isSyncing());
        controller.viewportChanged(400, 900, 800);
        controller.viewportChanged(400, 1000, 800);
        QCOMPARE(ends.size(), 0);
        QVERIFY(testkit::waitUntil([&] { return !f.store->isSyncing(); }));
        QCOMPARE(ends.size(), 1);
        // Outside a sync the list follows at once.
        controller.viewportChanged(400, 1100, 1000);
        QCOMPARE(ends.size(), 2);
    }

    // Pages of a catch-up behind a list that shows its end wait and come in together when the sync
    // is over, after the window's next frame. A message of the signed-in user comes in at once,
    // with what waited before it; a list scrolled away from its end takes the rows as they arrive.
    void catchUpRowsBehindThePinnedListComeInTogether() {
        TimelineFixture f(40);
        QVERIFY(f.view);
        QVERIFY(testkit::waitUntil([&] { return atEnd(f.list) && !f.controller->contentFits(); }));
        QVERIFY(f.controller->pinnedToEnd());
        TimelineModel* model = f.controller->model();
        QList<QPair<int, int>> inserts;
        QObject context;
        connect(model, &QAbstractItemModel::rowsInserted, &context,
                [&](const QModelIndex&, int first, int last) {
                    inserts.append({first, last});
                });
        // Queued on the Space for the next sync, two events a page, after a position to sync from.
        f.space.state().insert("cursor", 1);
        f.sync();
        f.space.state().insert("sync_page_size", 2);
        qint64 sequence = 40;
        const auto queue = [&](const QStringList& senders) {
            for (const QString& sender : senders) {
                ++sequence;
                QJsonObject event = testspace::makeEvent(
                    "message.created", "r1",
                    QJsonObject{{"message", testspace::makeMessage(QStringLiteral("late-%1").arg(sequence),
                                                                   "r1", sequence, "Late", sender)}});
                const qint64 cursor = f.space.state().value("cursor").toInteger() + 1;
                event.insert("cursor", cursor);
                QJsonObject events = f.space.state().value("events").toObject();
                QJsonArray mine = events.value("u-ada").toArray();
                mine.append(event);
                events.insert("u-ada", mine);
                f.space.state().insert("events", events);
                f.space.state().insert("cursor", cursor);
            }
        };

        // Once the sync is over the window draws a frame before the rows come in and the list
        // moves to its end: building the rows at the end does not fall into one go with the
        // sync's last page, and that frame builds no rows below the old end.
        QStringList order;
        connect(model, &QAbstractItemModel::rowsInserted, &context, [&] { order.append("rows"); });
        connect(f.store.get(), &PallixStore::isSyncingChanged, &context, [&] {
            if (!f.store->isSyncing()) {
                order.append("synced");
            }
        });
        connect(f.list->window(), &QQuickWindow::frameSwapped, &context, [&] { order.append("frame"); });
        connect(f.controller, &ScrollController::scrollToEndRequested, &context,
                [&] { order.append("end"); });
        queue({"u-bob", "u-cy", "u-bob", "u-cy", "u-bob"});
        f.sync();
        QVERIFY(testkit::waitUntil([&] { return itemAt(f.list, 44) && atEnd(f.list); }));
        QCOMPARE(inserts, (QList<QPair<int, int>>{{40, 44}}));
        const qsizetype synced = order.indexOf("synced");
        const qsizetype rows = order.indexOf("rows");
        const qsizetype end = order.indexOf("end", rows);
        QVERIFY2(synced >= 0 && rows > synced && end > rows, qPrintable(order.join(' ')));
        QVERIFY2(order.mid(synced, rows - synced).contains("frame"), qPrintable(order.join(' ')));

        // Pages [bob, bob], [ada, bob], [bob]: the second brings in four rows.
        inserts.clear();
        queue({"u-bob", "u-bob", "u-ada", "u-bob", "u-bob"});
        f.sync();
        QVERIFY(testkit::waitUntil([&] { return model->rowCount() == 50; }));
        QCOMPARE(inserts, (QList<QPair<int, int>>{{45, 48}, {49, 49}}));
        QCOMPARE(model->messageAt(47).sender.id, QString("u-ada"));

        // Scrolled away from the end: every page comes in as it arrives.
        f.controller->scrollPhaseChanged("tracking");
        QMetaObject::invokeMethod(f.list, "positionViewAtBeginning");
        QMetaObject::invokeMethod(f.list, "reportViewport");
        f.controller->scrollPhaseChanged("idle");
        QVERIFY(!f.controller->pinnedToEnd());
        inserts.clear();
        queue({"u-bob", "u-cy", "u-bob", "u-cy"});
        f.sync();
        QCOMPARE(inserts, (QList<QPair<int, int>>{{50, 51}, {52, 53}}));
        QCOMPARE(model->rowCount(), 54);
    }

    // A catch-up brings messages with links below the old end. Wherever the reader is, the list
    // keeps rows for what it shows and a small margin, and only messages shown ask for previews:
    // the rows built in the margin (the first new row below the old end, the rows the reader
    // scrolls towards) wait until they come on screen.
    void catchUpKeepsRowsAndPreviewsToWhatIsShown_data() {
        QTest::addColumn<bool>("atTheEnd");
        QTest::newRow("reader at the end") << true;
        QTest::newRow("reader a few rows up") << false;
    }
    void catchUpKeepsRowsAndPreviewsToWhatIsShown() {
        QFETCH(bool, atTheEnd);
        TimelineFixture f(40);
        QVERIFY(f.view);
        QVERIFY(testkit::waitUntil([&] { return atEnd(f.list) && !f.controller->contentFits(); }));
        // The rows' previews are asked for by the app's account, here one on the fixture's Space.
        AccountStore& accounts = m_app->accounts();
        testkit::run(accounts.client()->configure(f.space.baseUrl(), QStringLiteral("token-ada"),
                                                  QStringLiteral("refresh-token-ada")));
        StoredAccount account;
        account.id = QStringLiteral("acct-ada");
        account.serverURL = f.space.baseUrl().toString();
        account.userID = QStringLiteral("u-ada");
        accounts.setAccount(account);
        const auto signOut = qScopeGuard([&accounts] { accounts.setAccount(std::nullopt); });
        if (!atTheEnd) {
            f.controller->scrollPhaseChanged("tracking");
            // A few rows up from the end: the new rows come in just below the view's edge.
            QMetaObject::invokeMethod(f.list, "positionViewAtIndex", Q_ARG(int, 36), Q_ARG(int, 2));
            QMetaObject::invokeMethod(f.list, "reportViewport");
            f.controller->scrollPhaseChanged("idle");
            QVERIFY(!f.controller->pinnedToEnd());
        }

        f.space.state().insert("cursor", 1);
        f.sync();
        QJsonArray queued;
        for (int sequence = 41; sequence <= 70; ++sequence) {
            QJsonObject event = testspace::makeEvent(
                "message.created", "r1",
                QJsonObject{{"message", testspace::makeMessage(
                                            QStringLiteral("late-%1").arg(sequence), "r1", sequence,
                                            QStringLiteral("See https://example.com/%1").arg(sequence),
                                            sequence % 2 ? "u-bob" : "u-cy")}});
            event.insert("cursor", sequence);
            queued.append(event);
        }
        f.space.state().insert("events", QJsonObject{{"u-ada", queued}});
        f.space.state().insert("cursor", 70);
        f.sync();
        QVERIFY(testkit::waitUntil([&] { return f.controller->model()->rowCount() == 70; }));
        if (atTheEnd) {
            QVERIFY(testkit::waitUntil([&] { return itemAt(f.list, 69) && atEnd(f.list); }));
        }
        testkit::settle(100);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The messages whose rows are on screen now, and how many rows are alive.
        int alive = 0;
        const auto shownNow = [&] {
            QSet<QString> shown;
            alive = 0;
            const qreal top = contentY(f.list);
            const qreal bottom = top + f.list->height();
            auto* rows = qvariant_cast<QQuickItem*>(f.list->property("contentItem"));
            for (QQuickItem* row : rows->childItems()) {
                if (!QByteArray(row->metaObject()->className()).startsWith("MessageRow")) {
                    continue;
                }
                ++alive;
                if (row->isVisible() && row->y() + row->height() > top && row->y() < bottom) {
                    shown.insert(f.controller->model()->messageAt(row->property("index").toInt()).id);
                }
            }
            return shown;
        };
        const auto askedFor = [&] {
            QStringList asked;
            for (const testspace::Request& request : f.space.requests()) {
                const qsizetype at = request.segments.indexOf(QStringLiteral("link-previews"));
                if (at > 0 && at == request.segments.size() - 1) {
                    asked << request.segments.value(at - 1);
                }
            }
            return asked;
        };
        QSet<QString> shown = shownNow();
        QVERIFY(!shown.isEmpty());
        QVERIFY2(alive <= shown.size() + 6,
                 qPrintable(QStringLiteral("%1 rows for %2 shown").arg(alive).arg(shown.size())));
        const auto everyAskedWasShown = [&]() -> bool {
            for (const QString& id : askedFor()) {
                if (!shown.contains(id)) {
                    qWarning("%s asked for its previews without being shown", qPrintable(id));
                    return false;
                }
            }
            return true;
        };
        QVERIFY(everyAskedWasShown());
        if (atTheEnd) {
            // The previews' requests go out from the pool; under load they can reach the Space
            // after the rows have settled.
            QVERIFY(testkit::waitUntil([&] { return !askedFor().isEmpty(); }));
            QVERIFY(everyAskedWasShown());
            return;
        }

        // The reader scrolls down into the new messages: each row asks once it comes on screen,
        // not while it waits in the list's margin below the edge.
        f.controller->scrollPhaseChanged("tracking");
        for (int step = 0; step < 200 && !atEnd(f.list); ++step) {
            f.list->setProperty("contentY", contentY(f.list) + 30);
            testkit::settle(20);
            shown += shownNow();
            QVERIFY(everyAskedWasShown());
        }
        f.controller->scrollPhaseChanged("idle");
        QVERIFY(atEnd(f.list));
        QVERIFY(askedFor().contains(QStringLiteral("late-70")));
    }

    void roomSwitchingBuildsAFreshRoomScreen() {
        Fixture f;
        roomWithMessages(f, "r1", 30);
        roomWithMessages(f, "r2", 30, 5);
        View view("ContentView",
                  QVariantMap{{"store", QVariant::fromValue(f.store.get())}, {"accounts", QVariant()}},
                  {1000, 600});
        QVERIFY(view.item);
        auto* loader = qvariant_cast<QQuickItem*>(view.item->property("roomLoader"));
        QVERIFY(loader);
        auto* model = view.child<ContentViewModel>("viewModel");
        model->selectRoom("r1");
        QVERIFY(waitForScreen(loader, "r1"));
        QPointer<QObject> first = loader->property("item").value<QObject*>();
        first->setProperty("inspector", "details");

        model->selectRoom("r2");
        QVERIFY(waitWithDeletes([&] { return !first; }));
        QObject* second = loader->property("item").value<QObject*>();
        QVERIFY(second);
        QCOMPARE(second->property("roomID").toString(), QString("r2"));
        QCOMPARE(second->property("inspector").toString(), QString());
        auto* timeline = qvariant_cast<QQuickItem*>(second->property("timeline"));
        auto* controller = qvariant_cast<TimelineController*>(timeline->property("controller"));
        QCOMPARE(controller->roomID(), QString("r2"));
        QVERIFY(testkit::waitUntil([&] { return controller->contentState() == "list"; }));
        // The new room opens at its own unread marker.
        QVERIFY(testkit::waitUntil([&] { return !controller->pinnedToEnd(); }));
        // Above its timeline, the strip of a meeting running in the room (hidden while none runs).
        QQuickItem* callBar = nullptr;
        for (QQuickItem* item : second->findChildren<QQuickItem*>()) {
            if (QByteArray(item->metaObject()->className()).startsWith("CallRoomBar")) {
                callBar = item;
            }
        }
        QVERIFY(callBar);
        QCOMPARE(callBar->property("roomID").toString(), QString("r2"));
        QVERIFY(callBar->property("calls").value<QObject*>());
        QVERIFY(!callBar->isVisible());
    }

    void threadPanelOpensLoadsAndCloses() {
        Fixture f;
        roomWithMessages(f, "r1", 10);
        // The root is the user's own: its row carries the own-message mark as in the timeline.
        QJsonObject messages = f.space.state().value("messages").toObject();
        QJsonArray inRoom = messages.value("r1").toArray();
        inRoom[4] = testspace::makeMessage("r1-m5", "r1", 5, "Message 5", "u-ada");
        messages.insert("r1", inRoom);
        f.space.state().insert("messages", messages);
        // The replies live only on the Space until the panel loads them.
        const auto reply = [](const QString& id, qint64 sequence, const QString& sender, bool deleted) {
            QJsonObject m = testspace::makeMessage(id, "r1", sequence, deleted ? "" : "text " + id, sender);
            m.insert("parent_id", "r1-m5");
            if (deleted) {
                m.insert("deleted_at", "2026-01-01T10:00:00Z");
            }
            return m;
        };
        QVERIFY(selectLoaded(f, "r1"));
        testspace::addMessage(f.space, reply("reply-1", 11, "u-bob", false));
        testspace::addMessage(f.space, reply("reply-2", 12, "u-cy", false));
        testspace::addMessage(f.space, reply("reply-3", 13, "u-cy", true));
        View view("RoomView", roomInputs(f, "r1"), {1100, 600});
        QVERIFY(view.item);
        QMetaObject::invokeMethod(view.item.get(), "openThread", Q_ARG(QVariant, "r1-m5"));
        QCOMPARE(view.item->property("inspector").toString(), QString("thread"));
        ThreadController* controller = nullptr;
        QVERIFY(testkit::waitUntil([&] {
            controller = view.item->findChild<ThreadController*>();
            return controller != nullptr;
        }));
        QAbstractItemModelTester tester(controller->replies(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(testkit::waitUntil([&] { return controller->replies()->rowCount() == 3; }));
        QCOMPARE(f.api("GET", "/rooms/r1/messages").last().query.queryItemValue("thread"), QString("r1-m5"));
        // The deleted reply is listed, not counted.
        QCOMPARE(controller->replyCountText(), QString("2 replies"));
        QCOMPARE(controller->rootRow().value("messageId").toString(), QString("r1-m5"));
        QVERIFY(controller->rootRow().value("startsGroup").toBool());
        QVERIFY(controller->rootRow().value("isOwn").toBool());
        QVERIFY(!controller->loading());
        QVERIFY(controller->loadError().isEmpty());

        // Opening the details replaces the thread; closing empties the column, from the room or
        // from the panel's own close.
        view.item->setProperty("inspector", "details");
        QVERIFY(waitWithDeletes([&] { return !view.item->findChild<ThreadController*>(); }));
        QMetaObject::invokeMethod(view.item.get(), "closeInspector");
        QCOMPARE(view.item->property("inspector").toString(), QString());
        QVERIFY(waitWithDeletes([&] { return !view.item->findChild<QObject*>("roomDetailsPanel"); }));
        view.item->setProperty("inspector", "details");
        QObject* details = nullptr;
        QVERIFY(testkit::waitUntil(
            [&] { return (details = view.item->findChild<QObject*>("roomDetailsPanel")) != nullptr; }));
        QCOMPARE(details->property("roomID").toString(), QString("r1"));
        QMetaObject::invokeMethod(details, "close");
        QCOMPARE(view.item->property("inspector").toString(), QString());
    }

    // A card's chevron opens its section as the title does; on the open card it keeps it open.
    void detailsChevronsSelectTheirSection() {
        Fixture f;
        roomWithMessages(f, "r1", 3);
        QVERIFY(selectLoaded(f, "r1"));
        View view("RoomView", roomInputs(f, "r1"), {1100, 600});
        QVERIFY(view.item);
        QVERIFY(QTest::qWaitForWindowExposed(&view.window));
        view.item->setProperty("inspector", "details");
        QObject* details = nullptr;
        QVERIFY(testkit::waitUntil(
            [&] { return (details = view.item->findChild<QObject*>("roomDetailsPanel")) != nullptr; }));
        auto* model = details->property("model").value<QObject*>();
        QVERIFY(model);
        const auto chevron = [&](const QString& section) -> QQuickItem* {
            const QList<QQuickItem*> cards = findItems(view.item.get(), "detailsCard-" + section);
            const QList<QQuickItem*> found =
                cards.isEmpty() ? cards : findItems(cards.first(), "detailsChevron");
            return found.isEmpty() ? nullptr : found.first();
        };
        const auto press = [&](QQuickItem* item) { testkit::click(&view.window, item); };
        QVERIFY(testkit::waitUntil([&] { return chevron("members") && chevron("sharing"); }));
        QCOMPARE(model->property("selection").toString(), QString("members"));

        press(chevron("sharing"));
        QVERIFY(testkit::waitUntil([&] { return model->property("selection").toString() == "sharing"; }));
        press(chevron("sharing"));
        QCOMPARE(model->property("selection").toString(), QString("sharing"));
        press(chevron("members"));
        QVERIFY(testkit::waitUntil([&] { return model->property("selection").toString() == "members"; }));
    }

    void threadSummaryClickOpensTheThreadPanel() {
        Fixture f;
        roomWithMessages(f, "r1", 10);
        QVERIFY(selectLoaded(f, "r1"));
        f.store->mergeMessage(message("reply-1", "r1", 11, "u-cy", "r1-m10"));
        View view("RoomView", roomInputs(f, "r1"), {1100, 600});
        QVERIFY(view.item);
        QVERIFY(QTest::qWaitForWindowExposed(&view.window));
        // Rows are rebuilt while the list settles: look the summary up right before clicking.
        const auto summary = [&]() -> QQuickItem* {
            const QList<QQuickItem*> found = findItems(view.item.get(), "threadSummary");
            return found.isEmpty() ? nullptr : found.first();
        };
        QVERIFY(testkit::waitUntil([&] { return summary() != nullptr; }));
        QTest::qWait(100);
        QQuickItem* button = summary();
        QVERIFY(button);
        testkit::click(&view.window, button);
        QVERIFY(testkit::waitUntil([&] { return view.item->property("inspector").toString() == "thread"; }));
        QCOMPARE(view.item->property("threadRootID").toString(), QString("r1-m10"));
    }

    void composersStartWithTheirOwnRoomsAndThreadsDrafts() {
        Fixture f;
        roomWithMessages(f, "r1", 10);
        roomWithMessages(f, "r2", 10);
        PallixStore& drafts = m_app->store();
        drafts.setDraft("r1", "first room's words");
        drafts.setDraft("r2", "second room's words");
        drafts.setDraft("r1:thread:r1-m5", "about five");
        drafts.setDraft("r1:thread:r1-m6", "about six");
        View view("ContentView",
                  QVariantMap{{"store", QVariant::fromValue(f.store.get())}, {"accounts", QVariant()}},
                  {1200, 600});
        QVERIFY(view.item);
        auto* loader = qvariant_cast<QQuickItem*>(view.item->property("roomLoader"));
        auto* model = view.child<ContentViewModel>("viewModel");
        model->selectRoom("r1");
        QObject* first = waitForScreen(loader, "r1", true);
        QVERIFY(first);
        ComposerModel* composer = composerIn(first);
        QCOMPARE(composer->draftPlainText(), QString("first room's words"));

        model->selectRoom("r2");
        QObject* second = waitForScreen(loader, "r2", true);
        QVERIFY(second);
        QCOMPARE(composerIn(second)->draftPlainText(), QString("second room's words"));
        // Coming back reads the room's draft as it is now.
        drafts.setDraft("r1", "changed in one");

        model->selectRoom("r1");
        QObject* again = waitForScreen(loader, "r1", true);
        QVERIFY(again);
        QCOMPARE(composerIn(again)->draftPlainText(), QString("changed in one"));

        // Each thread's composer starts with that thread's draft.
        for (const char* root : {"r1-m5", "r1-m6"}) {
            QMetaObject::invokeMethod(again, "openThread", Q_ARG(QVariant, root));
            ComposerModel* reply = nullptr;
            QVERIFY(waitWithDeletes([&] {
                reply = composerIn(again, root);
                return reply != nullptr && !composerIn(again, root == QString("r1-m5") ? "r1-m6" : "r1-m5");
            }));
            QCOMPARE(reply->draftPlainText(), QString(root == QString("r1-m5") ? "about five" : "about six"));
        }
        // The room's own composer kept its draft meanwhile.
        QCOMPARE(composerIn(again)->draftPlainText(), QString("changed in one"));
    }

    void settingsCommandOpensTheSettingsSheet() {
        Fixture f;
        roomWithMessages(f, "r1", 3);
        View view("ContentView", QVariantMap{{"store", QVariant::fromValue(f.store.get())}}, {1000, 600});
        QVERIFY(view.item);
        QVERIFY(!view.item->property("showSettings").toBool());
        Environment::instance()->openSettings();
        QVERIFY(view.item->property("showSettings").toBool());
        QObject* sheet = view.item->findChild<QObject*>("settingsPresentation");
        QVERIFY(sheet);
        QVERIFY(testkit::waitUntil([&] { return sheet->property("opened").toBool(); }));
        QVERIFY(sheet->findChild<QObject*>("settingsView"));
        // Closing the sheet lets the command open it again.
        QMetaObject::invokeMethod(sheet, "close");
        QVERIFY(testkit::waitUntil([&] { return !view.item->property("showSettings").toBool(); }));
        Environment::instance()->openSettings();
        QVERIFY(view.item->property("showSettings").toBool());
    }

    void linkToAThreadReplyOpensTheThreadAtTheReply() {
        Fixture f;
        roomWithMessages(f, "r1", 10);
        QJsonObject reply = testspace::makeMessage("reply-1", "r1", 11, "first", "u-bob");
        reply.insert("parent_id", "r1-m4");
        testspace::addMessage(f.space, reply);
        QVERIFY(selectLoaded(f, "r1"));
        View view("RoomView", roomInputs(f, "r1"), {1100, 600});
        QVERIFY(view.item);

        testkit::run(f.store->openLinkedMessage("r1", QString("reply-1")));
        QVERIFY(
            testkit::waitUntil([&] { return view.item->property("threadRootID").toString() == "r1-m4"; }));
        QVERIFY(f.store->linkedThreadRootByRoomID().isEmpty());
        QVERIFY(testkit::waitUntil([&] { return f.store->linkedThreadMessageByRoomID().isEmpty(); }));
    }

    void threadLoadFailureShowsTheSpaceMessage() {
        Fixture f;
        roomWithMessages(f, "r1", 3);
        QVERIFY(selectLoaded(f, "r1"));
        f.space.scriptApi("GET", "/rooms/r1/messages",
                          testspace::Reply::error(403, "forbidden", "You cannot read this thread."));
        ThreadController controller;
        follow(controller, f, "r1");
        controller.setRootID("r1-m2");
        controller.setActive(true);
        QVERIFY(testkit::waitUntil([&] { return !controller.loadError().isEmpty(); }));
        QCOMPARE(controller.loadError(), QString("You cannot read this thread."));
        QCOMPARE(controller.replyCountText(), QString("0 replies"));
    }

    void threadFollowsOnlyOwnRepliesWhenScrolledUp() {
        Fixture f;
        f.seedRoom("r1");
        f.store->mergeMessage(message("root", "r1", 1, "u-bob"));
        ThreadController controller;
        follow(controller, f, "r1");
        controller.setRootID("root");
        QSignalSpy ends(&controller, &ScrollController::scrollToEndRequested);
        QVERIFY(!controller.pinnedToEnd());
        f.store->mergeMessage(message("a", "r1", 2, "u-bob", "root"));
        QCOMPARE(ends.size(), 0);
        f.store->mergeMessage(message("b", "r1", 3, "u-ada", "root"));
        QCOMPARE(ends.size(), 1);
        QVERIFY(controller.pinnedToEnd());
        controller.scrollPhaseChanged("tracking");
        QVERIFY(!controller.pinnedToEnd());
    }

    void unreadTotalAndWindowTitle_data() {
        QTest::addColumn<QJsonArray>("rooms");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("title");
        const auto room = [](const QString& id, int unread, std::optional<bool> muted) {
            QJsonObject r = testspace::makeRoom(id, "channel", id);
            if (unread >= 0) {
                r.insert("unread",
                         QJsonObject{{"count", unread}, {"mentions", 0}, {"last_read_sequence", 0}});
            }
            if (muted) {
                r.insert("my_membership", QJsonObject{{"room_id", id},
                                                      {"user_id", "u-ada"},
                                                      {"role", "member"},
                                                      {"muted", *muted},
                                                      {"joined_at", "2026-01-01T09:00:00Z"}});
            }
            return r;
        };
        QTest::newRow("none") << QJsonArray{} << 0 << "Pallix - Pallix";
        QTest::newRow("zeros") << QJsonArray{room("a", 0, false), room("b", -1, false)} << 0
                               << "Pallix - Pallix";
        QTest::newRow("muted skipped")
            << QJsonArray{room("a", 40, true), room("b", 2, false)} << 2 << "(2) Pallix - Pallix";
        QTest::newRow("no membership counts") << QJsonArray{room("a", 5, std::nullopt), room("b", 250, false)}
                                              << 255 << "(255) Pallix - Pallix";
    }
    void unreadTotalAndWindowTitle() {
        QFETCH(QJsonArray, rooms);
        QFETCH(int, total);
        QFETCH(QString, title);
        Fixture f;
        QList<Room> stored;
        for (const auto& value : rooms) {
            stored.append(record<Room>(value.toObject()));
        }
        f.store->upsertRooms(stored, std::nullopt, false);
        ContentViewModel model;
        model.setStore(f.store.get());
        QCOMPARE(model.unreadTotal(), total);
        QCOMPARE(model.windowTitle(), title);
        QCOMPARE(model.signOutTitle(), QString("Sign out of this Space?"));
    }

    void navigationClosesPresentationsButNotTheSignOutQuestion() {
        Fixture f;
        roomWithMessages(f, "r1", 3, 1);
        View view("ContentView", QVariantMap{{"store", QVariant::fromValue(f.store.get())}}, {1000, 600});
        QVERIFY(view.item);
        for (const char* flag :
             {"showSettings", "showProfile", "showNewChannel", "showBrowse", "confirmSignOut"}) {
            view.item->setProperty(flag, true);
        }
        f.store->openUnreadRoom();
        for (const char* flag : {"showSettings", "showProfile", "showNewChannel", "showBrowse"}) {
            QVERIFY2(!view.item->property(flag).toBool(), flag);
        }
        QVERIFY(view.item->property("confirmSignOut").toBool());
        // The window's title follows the unread total.
        QCOMPARE(view.window.title(), QString("(1) Pallix - Pallix"));
        QCOMPARE(view.window.minimumWidth(), 820);
        // The unread room is the one on screen now.
        auto* loader = qvariant_cast<QQuickItem*>(view.item->property("roomLoader"));
        QVERIFY(waitForScreen(loader, "r1"));
    }

    void navigationRequestIsAnnounced() {
        Fixture f;
        roomWithMessages(f, "r1", 3, 1);
        ContentViewModel model;
        model.setStore(f.store.get());
        QSignalSpy navigation(&model, &ContentViewModel::navigationRequested);
        f.store->openUnreadRoom();
        QCOMPARE(navigation.size(), 1);
    }
};

QTEST_MAIN(TestRoomViews)
#include "tst_roomviews.moc"
