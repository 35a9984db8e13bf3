// Renders one screen of Pallix to a PNG: the real window and views, brought into the state the
// named screen shows (signed in with the demo account of the local test Space, a menu or dialog
// open, a composer filled), then grabbed. scripts/screenshot starts it in a throw-away session.

#include "accounts/AccountStore.h"
#include "app/AccountActions.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "app/SceneActivity.h"
#include "app/qml/AppWindow.h"
#include "app/qml/Environment.h"
#include "composer/ComposerController.h"
#include "content/web/WebWidgetEngine.h"
#include "controls/qml/Theme.h"
#include "support/Async.h"

#include "NamedObjects.h"

#include <QAbstractItemModel>
#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace pallix;
using testkit::findNamed;

namespace {

// The names --screen accepts; main refuses others with exit code 2. Listing a name does not stage
// anything: Stager and main match it again, by full text or prefix, to choose the steps, the
// sign-in, the room and the delay. A name that nothing matches, such as signin, is grabbed 2.5 s
// after start-up as the window then stands.
const QStringList kScreens{
    QStringLiteral("splash"),
    QStringLiteral("signin"),
    QStringLiteral("mfa"),
    QStringLiteral("register"),
    QStringLiteral("register-details"),
    QStringLiteral("room"),
    QStringLiteral("room-loading"),
    QStringLiteral("thread"),
    QStringLiteral("composer-blocks"),
    QStringLiteral("context-menu"),
    QStringLiteral("delete-dialog"),
    QStringLiteral("reaction-picker"),
    QStringLiteral("code-overflow"),
    QStringLiteral("home"),
    QStringLiteral("rooms"),
    QStringLiteral("dms"),
    QStringLiteral("activity"),
    QStringLiteral("saved"),
    QStringLiteral("files"),
    QStringLiteral("files-table"),
    QStringLiteral("search"),
    QStringLiteral("ring-card"),
    QStringLiteral("prejoin"),
    QStringLiteral("call-bar"),
    QStringLiteral("call-log"),
    QStringLiteral("incall"),
    QStringLiteral("incall-share"),
    QStringLiteral("incall-people"),
    QStringLiteral("incall-picker"),
    QStringLiteral("content-links"),
    QStringLiteral("content-widgets"),
    QStringLiteral("content-editor"),
    QStringLiteral("content-web"),
    QStringLiteral("spaces"),
    QStringLiteral("directory"),
    QStringLiteral("new-room"),
    QStringLiteral("new-direct"),
    QStringLiteral("details"),
    QStringLiteral("members"),
    QStringLiteral("user-card"),
    QStringLiteral("webhooks"),
    QStringLiteral("webhook-secret"),
    QStringLiteral("channel-settings"),
    QStringLiteral("add-people"),
    QStringLiteral("sharing"),
    QStringLiteral("twofactor-panel"),
    QStringLiteral("enrollment"),
    QStringLiteral("settings-general"),
    QStringLiteral("settings-notifications"),
    QStringLiteral("settings-security"),
    QStringLiteral("profile"),
    QStringLiteral("photo-picker"),
    QStringLiteral("save-dialog"),
};

// Whether the room screen's thread panel shows its thread: the replies are loaded.
bool threadShown(QQuickWindow* window) {
    // Panel, controller and replies model are reached by name, and a missing link anywhere in that
    // chain counts as not shown. Rows alone are not enough either: the controller must have
    // stopped loading.
    QObject* panel = findNamed(window, QStringLiteral("threadPanel"));
    QObject* controller = panel ? panel->property("controller").value<QObject*>() : nullptr;
    auto* replies = controller
                        ? qobject_cast<QAbstractItemModel*>(controller->property("replies").value<QObject*>())
                        : nullptr;
    return replies && replies->rowCount() > 0 && !controller->property("loading").toBool();
}

// Signs in to the demo Space without loading it, as the two-factor screens need.
QCoro::Task<void> signInOnly(PallixApp* appPointer) {
    PallixApp& app = *appPointer;
    const QString server = qEnvironmentVariable("PALLIX_DEMO_SERVER");
    const QString login = qEnvironmentVariable("PALLIX_DEMO_LOGIN");
    const QString password = qEnvironmentVariable("PALLIX_DEMO_PASSWORD");
    // Taken out of the environment once read, so processes started later do not inherit it. It can
    // therefore be read once per run, which is enough because main starts either this coroutine or
    // showDemoRoom for a screen, not both.
    qunsetenv("PALLIX_DEMO_PASSWORD");
    // The sign-in waits until the stored accounts are restored, so the two do not change the
    // accounts at the same time.
    QCoro::Task<void> restoring = app.accounts().ensureRestored();
    co_await std::move(restoring);
    QCoro::Task<void> signingIn = app.accountActions().signIn(server, login, password);
    co_await std::move(signingIn);
}

// Opens the pre-join panel of a new meeting in the demo room, as the room header's button does.
QCoro::Task<void> showPreJoin(PallixApp* appPointer) {
    PallixApp& app = *appPointer;
    // showDemoRoom runs beside this coroutine and selects the room in its own time. 200 tries of
    // 50 ms wait about 10 s for it; after that the panel is prepared all the same.
    for (int attempt = 0; attempt < 200 && app.store().selectedRoomID() != QStringLiteral("r-engineering");
         ++attempt) {
        co_await sleepFor(Clock::system(), 50);
    }
    co_await sleepFor(Clock::system(), 500);
    // The room is fixed here and must be the one main has showDemoRoom open for the pre-join and
    // in-call screens, or the wait above runs its full length.
    CallManager::Pending pending{QStringLiteral("Video meeting"), QStringLiteral("video"),
                                 QStringLiteral("r-engineering"), std::nullopt};
    QCoro::Task<void> preparing = app.callManager().prepareJoin(pending, true);
    co_await std::move(preparing);
}

// Starts a meeting in the demo room, as the pre-join panel's Join does; the demo member joins it.
QCoro::Task<void> startMeeting(PallixApp* appPointer, bool people, bool pickScreen) {
    PallixApp& app = *appPointer;
    // startOrJoin() is given no meeting of its own, so the pre-join step has to be finished before
    // it is called.
    QCoro::Task<void> preparing = showPreJoin(appPointer);
    co_await std::move(preparing);
    QCoro::Task<void> joining = app.callManager().startOrJoin();
    co_await std::move(joining);
    app.callManager().setShowPeople(people);
    // Without a screencast portal on the throw-away session bus, sharing asks in our own picker.
    if (const auto session = app.callManager().session(); session && pickScreen) {
        QCoro::Task<void> sharing = session->startScreenShare(false);
        co_await std::move(sharing);
    }
}

// Signs in with the demo account and opens a room (the engineering channel has code blocks and
// tables); with a thread, one of its threads at a reply; with no room, stays on the Space's home.
// The password comes from the environment only.
QCoro::Task<void> showDemoRoom(PallixApp* appPointer, bool thread, bool room, QString roomID) {
    PallixApp& app = *appPointer;
    const QString server = qEnvironmentVariable("PALLIX_DEMO_SERVER");
    const QString login = qEnvironmentVariable("PALLIX_DEMO_LOGIN");
    const QString password = qEnvironmentVariable("PALLIX_DEMO_PASSWORD");
    qunsetenv("PALLIX_DEMO_PASSWORD");
    // Returning here does not end the run: main's timer still grabs whatever the window shows by
    // then.
    if (server.isEmpty() || login.isEmpty() || password.isEmpty()) {
        std::fprintf(stderr, "pallix-screenshot: the demo Space and login are not set\n");
        co_return;
    }
    QCoro::Task<void> restoring = app.accounts().ensureRestored();
    co_await std::move(restoring);
    QCoro::Task<void> signingIn = app.accountActions().signIn(server, login, password);
    co_await std::move(signingIn);
    // The sign-in returns no result, so its success is read from whether there is an account now.
    if (!app.accounts().account()) {
        std::fprintf(stderr, "pallix-screenshot: the demo sign-in failed\n");
        co_return;
    }
    // The sign-in may have started a bootstrap of its own; whichever runs, wait for the rooms.
    for (int attempt = 0; attempt < 100 && app.store().rooms().isEmpty(); ++attempt) {
        // Each of the 100 rounds either runs a bootstrap to its end or waits 50 ms for the one
        // under way. Waiting alone thus ends after about 5 s, and the code below goes on even if
        // there are still no rooms.
        if (!app.store().isBootstrapping()) {
            QCoro::Task<void> loading = app.store().bootstrap();
            co_await std::move(loading);
        } else {
            co_await sleepFor(Clock::system(), 50);
        }
    }
    if (!room) {
        co_return;
    }
    // The linked message's id is fixed, so roomID has to be the room that message is in; main
    // passes r-engineering for the thread screen.
    if (thread) {
        QCoro::Task<void> opening =
            app.store().openLinkedMessage(roomID, QStringLiteral("r-engineering-m049"));
        co_await std::move(opening);
    } else {
        app.store().selectRoom(roomID);
    }
}

// A few words, a code block and a 3 x 2 table in the room's composer.
void fillComposer(QObject* view) {
    // The view hands out its parts as properties. If the model or the text field is not there, the
    // composer stays empty and the grab goes ahead without the blocks.
    auto* composer = view->property("model").value<ComposerController*>();
    auto* editor = view->property("editor").value<QObject*>();
    QObject* edit = editor ? editor->property("edit").value<QObject*>() : nullptr;
    if (!composer || !edit) {
        return;
    }
    QMetaObject::invokeMethod(edit, "insert", Q_ARG(int, 0),
                              Q_ARG(QString, QStringLiteral("Here is the retry loop from today's review:")));
    ComposerFormatting* blocks = composer->formatting();
    blocks->insertCodeBlock();
    blocks->insertTable(3, 2);
    const QList<ComposerEmbeddedBlock>& added = blocks->embeddedBlocks();
    if (added.size() < 2) {
        return;
    }
    // The new blocks are found from the end of the list, so blocks that were there before do not
    // matter: with the code block added first and the table second, size - 2 is the code and the
    // last is the table. Swapping the two insert calls above would swap the ids.
    const QString code = added[added.size() - 2].id().toString(QUuid::WithoutBraces);
    const QString table = added.last().id().toString(QUuid::WithoutBraces);
    blocks->setCodeSource(code,
                          QStringLiteral("for attempt in range(5):\n    if send(message):\n        break"));
    const QList<QStringList> cells{{QStringLiteral("Step"), QStringLiteral("Owner"), QStringLiteral("Due")},
                                   {QStringLiteral("Review"), QStringLiteral("Ana"), QStringLiteral("Mon")},
                                   {QStringLiteral("Ship"), QStringLiteral("Lee"), QStringLiteral("Fri")}};
    // Rows come before columns and both count from 0, so "Ana" goes to row 1, column 1.
    for (int r = 0; r < cells.size(); ++r) {
        for (int c = 0; c < cells[r].size(); ++c) {
            blocks->setTableCell(table, r, c, cells[r][c]);
        }
    }
}

// Brings the views into the named screen's state as they appear: polls the window for the view a
// step needs and runs the step once per view (a room's screen is built afresh for every room).
class Stager : public QObject {
public:
    // The window is the parent and deletes the stager. A stage that does not load is reported but
    // does not end the run, because only stageRoom uses it and checks for it first.
    Stager(QQmlEngine& engine, QQuickWindow* window, QString screen)
        : QObject(window)
        , m_window(window)
        , m_screen(std::move(screen)) {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/screenshot/Stage.qml")));
        m_stage.reset(component.create());
        if (!m_stage) {
            std::fprintf(stderr, "pallix-screenshot: %s\n", qPrintable(component.errorString()));
        }
        // This timer repeats until stopped. It is started once the room view appears, and
        // stageRoom decides on each tick whether another follows.
        connect(&m_roomStep, &QTimer::timeout, this, [this] { stageRoom(); });
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] { look(); });
        // The poll runs as long as the window does, so look() is called over and over on the same
        // views. Each step in it has to go through once(), or it would be repeated ten times a
        // second.
        poll->start(100);
    }

private:
    // The screens that stageRoom brings into their state. Main has a list of its own,
    // stagedScreen, for the sign-in and the delay, so a new room screen has to be added to both.
    // The call log is staged here but counts as a meeting screen there.
    bool isStagedRoom() const {
        return m_screen == QLatin1String("context-menu") || m_screen == QLatin1String("delete-dialog") ||
               m_screen == QLatin1String("reaction-picker") || m_screen == QLatin1String("code-overflow") ||
               m_screen == QLatin1String("call-log") || isDetailsScreen(m_screen);
    }

    // Screens of this group are staged twice, see stageRoom.
    static bool isDetailsScreen(const QString& screen) {
        return screen == QLatin1String("details") || screen == QLatin1String("members") ||
               screen == QLatin1String("user-card") || screen == QLatin1String("webhooks") ||
               screen == QLatin1String("webhook-secret") || screen == QLatin1String("channel-settings") ||
               screen == QLatin1String("add-people") || screen == QLatin1String("sharing");
    }

    // Runs `step` once for each new object of that name.
    template <class Step> void once(const QString& name, QPointer<QObject>& done, Step step) {
        // The slot remembers the object last handled and reads null once that object is destroyed,
        // so a rebuilt view is new even at the same address. Two steps that run for the same
        // screen must not share a slot: the first would mark the object and the second would never
        // run. Slots used in several places, such as m_overview, belong to branches that exclude
        // each other.
        QObject* found = findNamed(m_window, name);
        if (found && found != done) {
            done = found;
            step(found);
        }
    }

    bool isSpacesScreen() const {
        return m_screen == QLatin1String("spaces") || m_screen == QLatin1String("directory") ||
               m_screen == QLatin1String("new-room") || m_screen == QLatin1String("new-direct") ||
               m_screen == QLatin1String("profile") || m_screen == QLatin1String("photo-picker");
    }

    void look() {
        // The prefix also matches register-details, which needs the same sheet open before its own
        // step below. The call is queued, so the sheet opens after this pass of look() is over.
        if (m_screen.startsWith(QLatin1String("register"))) {
            once(QStringLiteral("registrationSheet"), m_sheet,
                 [](QObject* sheet) { QMetaObject::invokeMethod(sheet, "open", Qt::QueuedConnection); });
        }
        // The second stage of this screen: once the code view is there, its model is told to
        // preview a Space by name.
        if (m_screen == QLatin1String("register-details")) {
            once(QStringLiteral("codeRegistrationView"), m_registration, [](QObject* view) {
                if (auto* model = view->property("model").value<QObject*>()) {
                    QMetaObject::invokeMethod(model, "preview", Q_ARG(QString, QStringLiteral("Demo Space")));
                }
            });
        }
        if (m_screen == QLatin1String("rooms") || m_screen == QLatin1String("dms")) {
            once(QStringLiteral("overview"), m_overview, [this](QObject* overview) {
                if (auto* dashboard = overview->property("dashboard").value<QObject*>()) {
                    // The dashboard has other names for these pages: rooms is its channels, dms
                    // its directs.
                    dashboard->setProperty("destination", m_screen == QLatin1String("rooms")
                                                              ? QStringLiteral("channels")
                                                              : QStringLiteral("directs"));
                }
            });
        }
        if (m_screen == QLatin1String("activity") || m_screen == QLatin1String("saved") ||
            m_screen.startsWith(QLatin1String("files"))) {
            once(QStringLiteral("overview"), m_overview, [this](QObject* overview) {
                if (auto* dashboard = overview->property("dashboard").value<QObject*>()) {
                    // The part before the first hyphen is the page's name: files-table gives
                    // files, while saved, which has no hyphen, stays as it is.
                    dashboard->setProperty("destination", m_screen.section(u'-', 0, 0));
                }
            });
        }
        if (m_screen == QLatin1String("photo-picker")) {
            // The profile's photo picker, as its photo button opens it.
            once(QStringLiteral("profileView"), m_profile, [](QObject* view) {
                // The profile itself is opened by the isSpacesScreen() branch further down, which
                // matches photo-picker too; this step only waits for the view that results. With
                // the view as the timer's context, the call is dropped if the view goes away
                // within the 800 ms.
                QTimer::singleShot(800, view, [view] {
                    if (auto* picker = view->property("photoPicker").value<QObject*>()) {
                        QMetaObject::invokeMethod(picker, "open");
                    }
                });
            });
        }
        if (m_screen == QLatin1String("save-dialog")) {
            // The Files page's save dialog, as a download asks where to save.
            once(QStringLiteral("overview"), m_overview, [](QObject* overview) {
                if (auto* dashboard = overview->property("dashboard").value<QObject*>()) {
                    dashboard->setProperty("destination", QStringLiteral("files"));
                }
            });
            once(QStringLiteral("feedPage"), m_feedPage, [](QObject* page) {
                QTimer::singleShot(1500, page, [page] {
                    for (QObject* child : page->findChildren<QObject*>()) {
                        // Qt adds a generated ending to the class name of a type written in QML,
                        // so only the start of the name can be compared.
                        if (QByteArray(child->metaObject()->className()).startsWith("PallixFileDialog")) {
                            QMetaObject::invokeMethod(child, "open");
                        }
                    }
                });
            });
        }
        if (m_screen == QLatin1String("files-table")) {
            // A separate step with its own slot, because the feed page shows up only after the
            // step above has sent the dashboard to the files.
            once(QStringLiteral("feedPage"), m_feedPage, [](QObject* page) {
                if (auto* feed = page->property("feed").value<QObject*>()) {
                    feed->setProperty("filesTableView", true);
                }
            });
        }
        if (m_screen == QLatin1String("search")) {
            // Once the Space is loaded: the search opens and looks for a word of the demo's messages.
            once(QStringLiteral("overview"), m_overview, [](QObject* overview) {
                // The overview can exist before the Space's data is in, so the step waits a
                // further 2.5 s from the moment the view is found.
                QTimer::singleShot(2500, overview, [overview] {
                    if (auto* dashboard = overview->property("dashboard").value<QObject*>()) {
                        dashboard->setProperty("showSearch", true);
                    }
                    // The sheet gets 400 ms to build its content. The search screen lies several
                    // properties down from it, and if one of them is still empty, no query is set
                    // and the sheet is grabbed as it opened.
                    QTimer::singleShot(400, overview, [overview] {
                        QObject* sheet = overview->findChild<QObject*>(QStringLiteral("searchSheet"));
                        QObject* content = sheet ? sheet->property("contentItem").value<QObject*>() : nullptr;
                        QObject* view = content ? content->property("item").value<QObject*>() : nullptr;
                        QObject* screen = view ? view->property("screen").value<QObject*>() : nullptr;
                        if (screen) {
                            screen->setProperty("query", QStringLiteral("deploy"));
                        }
                    });
                });
            });
        }
        if (isSpacesScreen()) {
            // Once the Space is loaded, the dashboard asks for the panel or the sheet.
            once(QStringLiteral("overview"), m_overview, [this](QObject* overview) {
                // The name is copied for the inner lambda, which then needs nothing of the stager:
                // its timer is tied to the overview.
                const QString screen = m_screen;
                QTimer::singleShot(2500, overview, [overview, screen] {
                    // Starting a direct chat is a property of the dashboard; the other screens of
                    // this group are asked for by name on the overview.
                    if (screen == QLatin1String("new-direct")) {
                        if (auto* dashboard = overview->property("dashboard").value<QObject*>()) {
                            dashboard->setProperty("showNewDirect", true);
                        }
                        return;
                    }
                    // The last choice stands for new-room, the one name left after the others are
                    // matched and new-direct has returned. A name newly added to isSpacesScreen()
                    // would end up there too unless it gets its own case.
                    const char* request =
                        screen == QLatin1String("spaces")      ? "spacesRequested"
                        : screen == QLatin1String("directory") ? "browseChannelsRequested"
                        : screen == QLatin1String("profile") || screen == QLatin1String("photo-picker")
                            ? "profileRequested"
                            : "newChannelRequested";
                    QMetaObject::invokeMethod(overview, request);
                });
            });
        }
        if (m_screen == QLatin1String("composer-blocks")) {
            // The filling waits for the next turn of the event loop, outside the search through
            // the window's objects, and is dropped if the view is destroyed before that.
            once(QStringLiteral("roomComposer"), m_composer,
                 [](QObject* view) { QTimer::singleShot(0, view, [view] { fillComposer(view); }); });
        }
        if (m_screen.startsWith(QLatin1String("content-"))) {
            // The room's links and widgets panel, on the tab the screen names; the editor over it.
            once(QStringLiteral("roomView"), m_room, [](QObject* room) {
                QTimer::singleShot(1500, room, [room] { room->setProperty("showContent", true); });
            });
            // This step depends on the one above: the sheet is looked for on each poll and is
            // found once showContent has brought it up.
            once(QStringLiteral("roomContentSheet"), m_contentSheet, [this](QObject* sheet) {
                QObject* panel = sheet->property("panel").value<QObject*>();
                // The links screen is left on the tab the panel opens with.
                if (!panel || m_screen == QLatin1String("content-links")) {
                    return;
                }
                panel->setProperty("tab", QStringLiteral("Widgets"));
                if (m_screen == QLatin1String("content-web")) {
                    // The web widget, second in the list, scrolled to the top of the panel.
                    QTimer::singleShot(1500, sheet, [this] {
                        // The list is looked up when the timer fires, not when it is set, which
                        // gives the tab chosen above 1.5 s to appear. Without a list nothing is
                        // scrolled.
                        if (QObject* list = findNamed(m_window, QStringLiteral("contentWidgetList"))) {
                            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 1),
                                                      Q_ARG(int, 1));
                        }
                    });
                }
                if (m_screen == QLatin1String("content-editor")) {
                    QTimer::singleShot(1500, panel, [panel] {
                        QMetaObject::invokeMethod(panel, "startEditingWidget",
                                                  Q_ARG(QString, QStringLiteral("widget-status")));
                    });
                }
            });
        }
        if (m_screen == QLatin1String("enrollment")) {
            // The setup key step of the enrolment screen.
            once(QStringLiteral("mfaEnrollmentView"), m_enrollment, [](QObject* view) {
                // The model is read only after the 600 ms, so one that is set on the view during
                // that time is still found.
                QTimer::singleShot(600, view, [view] {
                    if (auto* model = view->property("model").value<QObject*>()) {
                        QMetaObject::invokeMethod(model, "startSetup");
                    }
                });
            });
        }
        if (m_screen.startsWith(QLatin1String("settings-"))) {
            // The settings window over the Space, opened as Ctrl+, does, on the section the name gives.
            once(QStringLiteral("overview"), m_overview, [](QObject* overview) {
                QTimer::singleShot(2500, overview, [] { Environment::instance()->openSettings(); });
            });
            // Opening the window and choosing its section are separate steps: this one acts once
            // the poll finds the settings view.
            once(QStringLiteral("settingsView"), m_settings, [this](QObject* view) {
                if (auto* model = view->property("model").value<QObject*>()) {
                    // Everything after the first hyphen names the section: settings-security gives
                    // security.
                    model->setProperty("macSelection", m_screen.section(u'-', 1));
                }
            });
        }
        // This only starts the clock; the work is done in stageRoom. A room view that is built
        // anew starts the 2.5 s again.
        if (isStagedRoom()) {
            // Once the rows are laid out; the hover toolbar goes when another card or the window
            // takes the pointer, so the picker's is shown again.
            once(QStringLiteral("roomView"), m_room, [this](QObject*) { m_roomStep.start(2500); });
        }
    }

    // Runs on each tick of m_roomStep, first 2.5 s after the room view was found, and sets the
    // time to the next tick before it acts. The reaction picker is staged again every 1.5 s until
    // the program ends, the details screens twice, at about 2.5 s and 4 s, and the others once.
    void stageRoom() {
        if (m_screen == QLatin1String("reaction-picker")) {
            m_roomStep.start(1500);
        } else if (isDetailsScreen(m_screen) && ++m_detailSteps < 2) {
            m_roomStep.start(1500);
        } else {
            m_roomStep.stop();
        }
        // The room may have been destroyed since the timer was started. The arguments travel as
        // QVariant because that is the type of an untyped parameter of a QML function.
        if (m_room && m_stage) {
            QMetaObject::invokeMethod(m_stage.get(), "stageRoom",
                                      Q_ARG(QVariant, QVariant::fromValue(m_room.data())),
                                      Q_ARG(QVariant, m_screen));
        }
    }

    QQuickWindow* m_window;
    QString m_screen;
    std::unique_ptr<QObject> m_stage;
    QTimer m_roomStep;
    // Counts the ticks on a details screen: the first makes it 1 and asks for another, the second
    // makes it 2 and stops the timer. On other screens it stays 0.
    int m_detailSteps = 0;
    // From here on the slots of once(), each holding the object its step last ran for. They do not
    // own these objects. m_room is also what stageRoom hands to the stage.
    QPointer<QObject> m_sheet;
    QPointer<QObject> m_registration;
    QPointer<QObject> m_overview;
    QPointer<QObject> m_feedPage;
    QPointer<QObject> m_composer;
    QPointer<QObject> m_room;
    QPointer<QObject> m_contentSheet;
    QPointer<QObject> m_enrollment;
    QPointer<QObject> m_settings;
    QPointer<QObject> m_profile;
};

} // namespace

// Exits with 0 when the picture is written, 1 when there is no window or the picture cannot be
// made or saved, and 2 when the options are wrong.
int main(int argc, char** argv) {
    // Both calls come before the application object, because Qt reads part of its setup only while
    // that object is being created.
    prepareApplication();
    prepareWebWidgets();
    QGuiApplication app(argc, argv);

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Renders one screen of Pallix to a PNG file."));
    options.addHelpOption();
    const QCommandLineOption screenOption(
        QStringLiteral("screen"), QStringLiteral("Screen to show: ") + kScreens.join(QStringLiteral(", ")),
        QStringLiteral("name"));
    const QCommandLineOption appearanceOption(
        QStringLiteral("appearance"), QStringLiteral("Appearance for this run: system, light or dark."),
        QStringLiteral("value"));
    const QCommandLineOption outputOption(QStringLiteral("output"), QStringLiteral("The PNG file to write."),
                                          QStringLiteral("file"));
    options.addOptions({screenOption, appearanceOption, outputOption});
    options.process(app);
    const QString screen = options.value(screenOption);
    const QString output = options.value(outputOption);
    if (!kScreens.contains(screen) || output.isEmpty()) {
        std::fprintf(stderr, "pallix-screenshot: name one of: %s, and an --output file\n",
                     qPrintable(kScreens.join(QStringLiteral(", "))));
        return 2;
    }

    // The style has to be chosen before QML that uses Qt Quick Controls is loaded; a later call
    // has no effect on it.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Declared before the engine and so destroyed after it: the views go first, while the app they
    // show still exists.
    PallixApp pallix;
    // Set before the window is loaded, so it is built in the chosen appearance and does not have
    // to change over.
    if (options.isSet(appearanceOption)) {
        Theme::instance()->useAppearanceForThisRun(options.value(appearanceOption));
    }

    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine, app);
    if (!window) {
        return 1;
    }
    if (RootModel* root = Environment::instance() ? Environment::instance()->root() : nullptr) {
        linkSceneActivity(app, *window, *root);
    }
    // Owned by the window through its parent, so no pointer is kept here.
    new Stager(engine, window, screen);
    // Without a window manager nothing activates the window; web widgets load only in an active app.
    window->requestActivate();

    // The splash is what the window shows while start-up has not run, so for that screen it is
    // never started.
    if (screen != QLatin1String("splash")) {
        detach(pallix.startupTask(), "start-up");
    }
    if (screen == QLatin1String("mfa")) {
        // The code step, as a Space asking for a second factor shows it.
        QTimer::singleShot(800, &pallix, [&pallix]() {
            PendingMfa pending;
            pending.serverURL = qEnvironmentVariable("PALLIX_DEMO_SERVER");
            pending.token = QStringLiteral("preview");
            pallix.accounts().setPendingMfa(pending);
        });
    }
    // Screens that open a room and then have something opened in it by Stager::stageRoom.
    const bool stagedScreen =
        screen == QLatin1String("context-menu") || screen == QLatin1String("delete-dialog") ||
        screen == QLatin1String("reaction-picker") || screen == QLatin1String("code-overflow") ||
        screen == QLatin1String("details") || screen == QLatin1String("members") ||
        screen == QLatin1String("user-card") || screen == QLatin1String("webhooks") ||
        screen == QLatin1String("webhook-secret") || screen == QLatin1String("channel-settings") ||
        screen == QLatin1String("add-people") || screen == QLatin1String("sharing");
    // For these screens showDemoRoom gets false for its room argument and stops once the rooms are
    // loaded, leaving the window on the home.
    const bool homeScreen = screen == QLatin1String("home") || screen == QLatin1String("rooms") ||
                            screen == QLatin1String("dms") || screen == QLatin1String("activity") ||
                            screen == QLatin1String("saved") || screen == QLatin1String("files") ||
                            screen == QLatin1String("files-table") || screen == QLatin1String("search") ||
                            screen == QLatin1String("spaces") || screen == QLatin1String("directory") ||
                            screen == QLatin1String("new-room") || screen == QLatin1String("new-direct") ||
                            screen == QLatin1String("profile") || screen == QLatin1String("photo-picker") ||
                            screen == QLatin1String("save-dialog");
    // The in-call screens are matched by prefix, so a further one is signed in and timed without a
    // change here.
    const bool meetingScreen = screen == QLatin1String("ring-card") || screen == QLatin1String("prejoin") ||
                               screen == QLatin1String("call-bar") || screen == QLatin1String("call-log") ||
                               screen.startsWith(QLatin1String("incall"));
    const bool contentScreen = screen.startsWith(QLatin1String("content-"));
    const bool settingsScreen = screen.startsWith(QLatin1String("settings-"));
    // Each screen that needs a loaded Space. The enrolment and two-factor panel screens are left
    // out because signInOnly serves them, and the sign-in, register and mfa screens because they
    // show the state before an account is there.
    const bool signedInScreen =
        contentScreen || settingsScreen || screen == QLatin1String("room") ||
        screen == QLatin1String("room-loading") || screen == QLatin1String("thread") ||
        screen == QLatin1String("composer-blocks") || stagedScreen || homeScreen || meetingScreen;
    if (signedInScreen) {
        // The meeting records and the running meeting of the demo are in the design room.
        const bool designRoom = screen == QLatin1String("call-bar") || screen == QLatin1String("call-log");
        // Nothing here awaits this. Stager and showPreJoin watch for what it brings about, such as
        // the views and the selected room, so they may start before it is done.
        detach(showDemoRoom(&pallix, screen == QLatin1String("thread"), !homeScreen,
                            designRoom ? QStringLiteral("r-design") : QStringLiteral("r-engineering")),
               "demo room");
    }
    // The window that is grabbed: the main window, or the two-factor panel's own frame.
    QPointer<QQuickWindow> grabbed = window;
    if (screen == QLatin1String("enrollment") || screen == QLatin1String("twofactor-panel")) {
        detach(signInOnly(&pallix), "demo sign-in");
    }
    if (screen == QLatin1String("twofactor-panel")) {
        // The lambda may refer to engine and grabbed, which are locals of main, because it runs
        // inside app.exec(), before main returns.
        QTimer::singleShot(1500, &pallix, [&engine, &grabbed]() {
            // Compiled as if it lived beside the views, so the module's own QML types resolve.
            QFile source(QStringLiteral(":/screenshot/TwoFactorPanel.qml"));
            source.open(QIODevice::ReadOnly);
            QQmlComponent component(&engine);
            component.setData(source.readAll(),
                              QUrl(QStringLiteral("qrc:/qt/qml/Pallix/TwoFactorPanelFrame.qml")));
            auto* panel = qobject_cast<QQuickWindow*>(component.create());
            if (!panel) {
                std::fprintf(stderr, "pallix-screenshot: %s\n", qPrintable(component.errorString()));
                return;
            }
            // The grab reads this pointer when it runs, so from here on the panel's window is the
            // one saved. If the panel could not be created, the main window is grabbed in its
            // place.
            grabbed = panel;
            QTimer::singleShot(600, panel, [panel] {
                if (auto* content = panel->property("content").value<QObject*>()) {
                    if (auto* model = content->property("model").value<QObject*>()) {
                        QMetaObject::invokeMethod(model, "startSetup");
                    }
                }
            });
        });
    }
    // Runs beside showDemoRoom, started above, and waits for its room.
    if (screen == QLatin1String("prejoin")) {
        detach(showPreJoin(&pallix), "demo pre-join");
    }
    // All in-call screens start the meeting in the same way; people and picker each turn on one
    // flag, the others pass false for both.
    if (screen.startsWith(QLatin1String("incall"))) {
        detach(startMeeting(&pallix, screen == QLatin1String("incall-people"),
                            screen == QLatin1String("incall-picker")),
               "demo meeting");
    }

    // The first match wins, so the order matters: incall-people is a meeting screen too but gets
    // 22 s, and ring-card 15 s instead of 6.5 s. The time counts from here, not from when a view
    // appears, so it has to cover loading plus the waits of the screen's own steps. For search
    // these are 2.5 s and 0.4 s after the overview is found.
    const int delayMs = screen.startsWith(QLatin1String("incall")) ? 22000
                        : homeScreen                               ? 8000
                        : screen == QLatin1String("ring-card")     ? 15000
                        : stagedScreen || meetingScreen            ? 6500
                        : contentScreen || settingsScreen          ? 7500
                        : screen == QLatin1String("enrollment") || screen == QLatin1String("twofactor-panel")
                            ? 4500
                        : signedInScreen ? 5000
                                         : 2500;
    // The window is captured by reference, to see a later change to the panel, and the path by
    // value.
    const auto grab = [&grabbed, output]() {
        // A window that is gone gives an empty image, which takes the same way out as a failed
        // save. The format of the file follows the ending of its name.
        const QImage image = grabbed ? grabbed->grabWindow() : QImage();
        if (image.isNull() || !image.save(output)) {
            std::fprintf(stderr, "pallix-screenshot: could not write %s\n", qPrintable(output));
            QCoreApplication::exit(1);
            return;
        }
        QCoreApplication::quit();
    };
    // The linked thread opens once the link's message, its root and the replies are in, which on a
    // busy machine can take longer than the delay: its screen waits for the panel to show them (for
    // at most 20 s more) and lets the rows settle and scroll to the reply.
    QTimer::singleShot(delayMs, window, [window, screen, grab]() {
        // Other screens are grabbed as soon as their delay is over, whatever they show.
        if (screen != QLatin1String("thread") || threadShown(window)) {
            grab();
            return;
        }
        auto* poll = new QTimer(window);
        // The lambda is mutable, so waited lives on in it from tick to tick. Each tick adds the
        // interval of 100 ms, and the 200th reaches 20000 and ends the wait.
        QObject::connect(poll, &QTimer::timeout, window, [window, poll, grab, waited = 0]() mutable {
            const bool shown = threadShown(window);
            waited += poll->interval();
            if (!shown && waited < 20000) {
                return;
            }
            // Stopped before the grab is set up, so that no further tick sets up another.
            poll->stop();
            if (!shown) {
                std::fprintf(stderr, "pallix-screenshot: the thread panel did not show its thread\n");
            }
            // A thread that is shown gets 1.5 s to settle. After a timeout the window is grabbed
            // at once, so there is still a picture beside the message, and the exit code depends
            // only on whether it could be written.
            QTimer::singleShot(shown ? 1500 : 0, window, grab);
        });
        poll->start(100);
    });
    // Returns the code that grab passed to the application: 0 from quit(), 1 from exit(1).
    return app.exec();
}
