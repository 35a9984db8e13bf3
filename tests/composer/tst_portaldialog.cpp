// The composer's file and photo pickers go through the desktop portal when one runs: a stand-in
// portal (its own process on the private session bus) takes the request and the test answers it.

#include "ComposerFixture.h"

#include "app/DesktopDialogs.h"
#include "app/PallixApp.h"
#include "composer/qml/ComposerModel.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

extern char** environ;

using namespace pallix;

namespace {

// The alias makes the composer readable from C++ as the window's "composer" property, which is how
// initTestCase reaches its model.
const char* harness = R"(
import QtQuick
import Pallix
Window {
    width: 620; height: 420; visible: true
    property alias composer: composer
    ComposerView {
        id: composer
        roomID: "R1"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
    }
}
)";

// The Response signal is sent from this object path. It has to be the handle of the dialog's own
// request, or the dialog never sees the answer.
const QString portalHandle = QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/pallix");

} // namespace

class PortalDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PallixApp> m_app;
    std::unique_ptr<composertest::ComposerFixture> m_fixture;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Borrowed from the composer's "model" property; nothing here deletes it.
    ComposerModel* m_model = nullptr;

    // A failed call returns one "error: ..." entry instead of an empty list. It matches no
    // expected request, so polling goes on, and the failure text then shows the bus error.
    QStringList requests() {
        QDBusInterface mock(QStringLiteral("org.freedesktop.portal.Desktop"),
                            QStringLiteral("/org/freedesktop/portal/desktop"),
                            QStringLiteral("org.freedesktop.portal.FileChooser"));
        QDBusReply<QStringList> reply = mock.call(QStringLiteral("Requests"));
        return reply.isValid() ? reply.value()
                               : QStringList{QStringLiteral("error: ") + reply.error().message()};
    }

    // The dialog subscribes to its request's answer only after the portal replied to the request, so
    // the answer is sent again until the dialog has taken it.
    bool answer(uint response, const QStringList& uris, const std::function<bool()>& taken) {
        // 600 tries of 50 ms give the dialog about 30 seconds. The condition is checked before
        // each send, so no further signal goes out once the answer was taken.
        for (int attempt = 0; attempt < 600 && !taken(); ++attempt) {
            QDBusMessage signal = QDBusMessage::createSignal(
                portalHandle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            // The argument types make up the signal's signature: an unsigned code, then a
            // string-to-variant map. Code 0 means the user chose, 1 that the user cancelled.
            signal << response << QVariantMap{{QStringLiteral("uris"), uris}};
            QDBusConnection::sessionBus().send(signal);
            QTest::qWait(50);
        }
        // Asked once more because the answer may have been taken during the last wait.
        return taken();
    }

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        m_app = std::make_unique<PallixApp>();
        m_fixture = std::make_unique<composertest::ComposerFixture>();
        m_fixture->seedRoom(
            testspace::makeRoom(QStringLiteral("R1"), QStringLiteral("channel"), QStringLiteral("General")));
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_engine.get());
        component.setData(harness, QUrl());
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        auto* composer = m_window->property("composer").value<QQuickItem*>();
        m_model = composer->property("model").value<ComposerModel*>();
        QVERIFY(m_model);
        // Store and accounts go in before loadDraft, so that the draft is loaded with the
        // fixture's data in place.
        m_model->setStore(m_fixture->store.get());
        m_model->setAccounts(m_fixture->accountStore.get());
        m_model->loadDraft();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase() {
        // The window's items live in the engine and the model points into the fixture's stores, so
        // the order is window, engine, fixture.
        m_window.reset();
        m_engine.reset();
        m_fixture.reset();
    }

    void browseFilesAsksThePortalAndAttachesItsChoice() {
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("minutes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("twelve bytes");
        file.close();

        m_model->attachments()->setShowFileImporter(true);
        // An entry reads method, title, option and value, parted by bars. The request crosses the
        // bus to another process, so it is polled for.
        QTRY_VERIFY2(requests().contains(QStringLiteral("OpenFile|Browse Files|multiple|1")),
                     qPrintable(requests().join(u',')));
        QVERIFY(answer(0, {QUrl::fromLocalFile(path).toString()},
                       [this] { return !m_model->attachments()->pendingAttachments().isEmpty(); }));
        QCOMPARE(m_model->attachments()->pendingAttachments().size(), 1);
        QCOMPARE(m_model->attachments()->pendingAttachments().first().filename,
                 QStringLiteral("minutes.txt"));
        QTRY_VERIFY(!m_model->attachments()->showFileImporter());
    }

    void cancelledPhotoPickAddsNothing() {
        // Compared with the count from before the pick, not with zero: the browse test leaves its
        // file attached.
        const int before = int(m_model->attachments()->pendingAttachments().size());
        m_model->attachments()->setShowPhotoPicker(true);
        // Its one filter is the picture types (Browse Files has Qt's "all files").
        QTRY_VERIFY2(requests().contains(QStringLiteral("OpenFile|Pictures|multiple|1")),
                     qPrintable(requests().join(u',')));
        // A cancelled pick adds no attachment to watch for, so the picker's flag going false is
        // the sign that the answer arrived.
        QVERIFY(answer(1, {}, [this] { return !m_model->attachments()->showPhotoPicker(); }));
        QCOMPARE(int(m_model->attachments()->pendingAttachments().size()), before);
    }
};

// The portal must be on the bus before the application object exists: the platform theme is chosen
// then, and it asks the portal for its version as it starts.
int main(int argc, char** argv) {
    const QByteArray source = qgetenv("PALLIX_SOURCE_DIR");
    const QByteArray portal = source + "/tests/composer/FileChooserPortal.py";
    // The first entry is the program's own name and the list must end in a null pointer.
    const char* mockArgs[] = {"/usr/bin/python3", "-m",   "dbusmock", "--template",
                              portal.constData(), nullptr};
    pid_t mock = 0;
    posix_spawn_file_actions_t quiet; // the stand-in logs every call it takes
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns the error number itself, zero on success. Passing environ gives the
    // child the same session bus address as this process.
    const int spawned =
        posix_spawn(&mock, "/usr/bin/python3", &quiet, nullptr, const_cast<char**>(mockArgs), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        std::fprintf(stderr, "could not start the stand-in portal\n");
        return 1;
    }
    // Blocks until the name has an owner on the bus, or exits with a non-zero status after 60
    // seconds.
    const int waited = std::system("gdbus wait --session --timeout 60 org.freedesktop.portal.Desktop");
    // Stays 1, a failed run, unless the tests really ran and set it.
    int status = 1;
    if (waited == 0) {
        useDesktopPortalDialogs();
        QGuiApplication app(argc, argv);
        PortalDialogTest test;
        status = QTest::qExec(&test, argc, argv);
    } else {
        std::fprintf(stderr, "the stand-in portal did not appear on the session bus\n");
    }
    // Reached whether or not the tests ran; waitpid then collects the child so that it does not
    // stay behind as a zombie.
    kill(mock, SIGTERM);
    waitpid(mock, nullptr, 0);
    return status;
}

#include "tst_portaldialog.moc"
