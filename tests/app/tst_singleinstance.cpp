/*
 * Checks who becomes the primary instance by claiming the role in this process and then starting
 * the real program as a second one. The second start hands over its link, exits with 0, and the
 * first reports what it received through signals.
 */
#include "app/SingleInstance.h"

#include "TestKit.h"

#include <QProcess>
#include <QtTest>

using namespace pallix;

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void secondStartHandsItsLinkToTheFirst() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("no session bus");
        }
        SingleInstance first;
        QCOMPARE(first.claim(), SingleInstance::Role::primary);
        QSignalSpy links(&first, &SingleInstance::linksReceived);
        QSignalSpy activations(&first, &SingleInstance::activationRequested);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the second process start without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(PALLIX_BINARY), {QStringLiteral("pallix://open?room=R1&message=M1")});
        QVERIFY(second.waitForStarted());
        // This process has to keep handling D-Bus messages while the second one runs, as the first
        // instance lives here.
        QVERIFY(testkit::waitUntil([&] { return second.state() == QProcess::NotRunning; }));
        QCOMPARE(second.exitCode(), 0);
        // The link is awaited separately, because the other process may exit before its message
        // has been handled here.
        QVERIFY(testkit::waitUntil([&] { return links.size() == 1; }));
        QCOMPARE(links.first().first().toStringList(),
                 QStringList{QStringLiteral("pallix://open?room=R1&message=M1")});
        QVERIFY(activations.size() >= 1);

        // Without a link the running instance is only asked to come to the front.
        second.start(QStringLiteral(PALLIX_BINARY), {});
        QVERIFY(testkit::waitUntil([&] { return second.state() == QProcess::NotRunning; }));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(testkit::waitUntil([&] { return activations.size() >= 2; }));
        QCOMPARE(links.size(), 1);
    }

    void withoutABusTheProcessRunsAlone() {
        // An unknown connection name gives a QDBusConnection that is not connected, so this case
        // needs no bus and is never skipped.
        SingleInstance alone(QDBusConnection(QStringLiteral("no-such-connection")));
        QCOMPARE(alone.claim(), SingleInstance::Role::standalone);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
