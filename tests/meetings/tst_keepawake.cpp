// The keep-awake during a meeting, seen by a stand-in screen-saver service on the private bus.
#include "CallKit.h"
#include "meetings/KeepAwake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTest>

using namespace pallix;

// Every incoming call becomes one line of text, so a test can check order and arguments together,
// and can wait for a given number of calls. The class info gives the interface name under which
// the slots are exported, so a client of that interface reaches them by name.
class StandInScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
    // Raised before it is returned, so the first cookie is 42, the second 43, and the field itself
    // equals the last cookie given out.
    uint nextCookie = 41;

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        calls << QStringLiteral("Inhibit:%1:%2").arg(application, reason);
        return ++nextCookie;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit:%1").arg(cookie); }
};

class KeepAwakeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void inhibitsWhileAMeetingRuns();
    void anEndBeforeTheAnswerStillReleases();
    void noServiceBlocksNothing();

private:
    QString m_name;
    StandInScreenSaver m_service;
};

void KeepAwakeTest::initTestCase() {
    QCoreApplication::setApplicationName(QStringLiteral("Pallix"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "run inside the private test session");
    // The process id keeps test runs that share a bus from claiming the same name.
    m_name = QStringLiteral("pallix.test.ScreenSaver.p%1").arg(QCoreApplication::applicationPid());
    // The object goes on the bus before the name is claimed, so whoever finds the name also finds
    // the object.
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &m_service,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(m_name));
}

void KeepAwakeTest::inhibitsWhileAMeetingRuns() {
    // One service object serves all the tests. Its record is emptied here, but its cookie counter
    // runs on.
    m_service.calls.clear();
    callkit::World w;
    w.manager->setKeepAwake(std::make_unique<ScreenSaverKeepAwake>(m_name));
    CallManager& m = *w.manager;
    QVERIFY(testkit::run(
        m.answerNow(w.call("c1", {testspace::makeCallParticipant(callkit::user("u-ada"), "joined")}))));
    QVERIFY(testkit::waitUntil([&]() { return m_service.calls.size() == 1; }));
    QCOMPARE(m_service.calls, QStringList{"Inhibit:Pallix:In a meeting"});
    // Answering another call leaves this one first: released, then taken again.
    QVERIFY(testkit::run(
        m.answerNow(w.call("c2", {testspace::makeCallParticipant(callkit::user("u-ada"), "joined")}))));
    QVERIFY(testkit::waitUntil([&]() { return m_service.calls.size() == 3; }));
    // The literal 42 holds because this test runs first, in slot order, with the counter still at
    // 41.
    QCOMPARE(m_service.calls[1], "UnInhibit:42");
    QCOMPARE(m_service.calls[2], "Inhibit:Pallix:In a meeting");
    testkit::run(m.leaveOnServer("c2"));
    QVERIFY(testkit::waitUntil([&]() { return m_service.calls.size() == 4; }));
    QCOMPARE(m_service.calls[3], "UnInhibit:43");
}

void KeepAwakeTest::anEndBeforeTheAnswerStillReleases() {
    m_service.calls.clear();
    ScreenSaverKeepAwake awake(m_name);
    awake.begin(QStringLiteral("In a meeting"));
    awake.end(); // the cookie has not arrived yet
    QVERIFY(!awake.isActive());
    QVERIFY(testkit::waitUntil([&]() { return m_service.calls.size() == 2; }));
    // Compared with the counter, not a literal, because the number depends on which tests ran
    // before: 44 after the meeting test, 42 when this one runs alone.
    QCOMPARE(m_service.calls[1], QStringLiteral("UnInhibit:%1").arg(m_service.nextCookie));
    QVERIFY(m_service.calls[0].startsWith(QLatin1String("Inhibit:")));
}

void KeepAwakeTest::noServiceBlocksNothing() {
    ScreenSaverKeepAwake awake(QStringLiteral("pallix.test.NobodyHere"));
    awake.begin(QStringLiteral("In a meeting"));
    awake.end();
    awake.begin(QStringLiteral("In a meeting"));
    QVERIFY(awake.isActive());
    // Runs the event loop for a while with nobody owning the name, so that failed replies can come
    // in before the second end.
    QTest::qWait(50);
    awake.end();
    QVERIFY(!awake.isActive());
}

QTEST_GUILESS_MAIN(KeepAwakeTest)
#include "tst_keepawake.moc"
