// The meeting's spoken changes reach the desktop's accessibility bus: the real meetings layer in a
// window on the test session's X server, the session's own AT-SPI bus and registry, and a listener
// on that bus as a screen reader listens.

#include "CallKit.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(PallixPlugin)
Q_IMPORT_QML_PLUGIN(Pallix_ControlsPlugin)

using namespace pallix;
using callkit::World;
using testspace::makeCallParticipant;

namespace {

constexpr const char* registry = "org.a11y.atspi.Registry";
constexpr uint notificationRole = 101; // ATSPI_ROLE_NOTIFICATION

// What a screen reader hears of: objects that became visible, by their path on the bus.
class Listener : public QObject {
    Q_OBJECT
public:
    QStringList shown;
    QString sender; // the app's own name on the bus

public slots:
    void stateChanged(const QDBusMessage& message) {
        const QList<QVariant> args = message.arguments();
        if (args.value(0).toString() == QLatin1String("showing") && args.value(1).toInt() == 1) {
            shown << message.path();
            sender = message.service();
        }
    }
};

QJsonObject ada(const QString& status) {
    return makeCallParticipant(callkit::user("u-ada", "Ada"), status);
}
QJsonObject joined(const QString& id, const QString& name) {
    return makeCallParticipant(callkit::user(id, name), "joined");
}

} // namespace

class CallAnnouncementsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_settings.isValid());
        testkit::useSettingsIn(m_settings.path());
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs the test session's X server");
        }
        // The session's accessibility bus, as the desktop starts it.
        m_launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {"--launch-immediately"});
        QVERIFY(m_launcher.waitForStarted());
        QDBusConnection session = QDBusConnection::sessionBus();
        QVERIFY(testkit::waitUntil([&] {
            return session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value();
        }));
        const QDBusMessage address = session.call(
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
        QCOMPARE(address.type(), QDBusMessage::ReplyMessage);
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("reader")));
        QVERIFY(m_bus->isConnected());
        QVERIFY(m_bus->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                               QStringLiteral("StateChanged"), &m_listener,
                               SLOT(stateChanged(QDBusMessage))));
        // The reader asks for the events it wants, as Orca does.
        QDBusMessage subscribe = QDBusMessage::createMethodCall(registry, "/org/a11y/atspi/registry",
                                                                registry, QStringLiteral("RegisterEvent"));
        subscribe << QStringLiteral("object:state-changed:showing");
        QCOMPARE(m_bus->call(subscribe).type(), QDBusMessage::ReplyMessage);
        QVERIFY2(testkit::waitUntil([] { return QAccessible::isActive(); }, 20'000),
                 "accessibility stays off");
    }

    void cleanupTestCase() {
        if (m_launcher.state() != QProcess::NotRunning) {
            m_launcher.terminate();
            m_launcher.waitForFinished(5000);
        }
    }

    void joinsLeavesAndSharesAreSpoken() {
        World w;
        CallManager& m = *w.manager;
        std::shared_ptr<callkit::SessionLog> log = w.sessions;
        w.manager->setSessionFactory([log]() { return std::make_unique<callkit::FakeSession>(log); });
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\nCallOverlayView {}", QUrl());
        std::unique_ptr<QQuickItem> overlay(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"calls", QVariant::fromValue(&m)}})));
        QVERIFY2(overlay, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(900, 600);
        overlay->setParentItem(window.contentItem());
        overlay->setSize(QSizeF(900, 600));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(testkit::run(m.answerNow(w.call("c1", {ada("joined"), joined("u-bob", "Bob")}))));
        const QString session = *m.sessionID();
        const auto update = [&](const QJsonArray& participants, const QString& sharer = {}) {
            Call call = w.call("c1", participants);
            if (!sharer.isEmpty()) {
                call.sharing_user_id = sharer;
            }
            m.handleCallEvent(w.event("call.updated", call));
        };
        QJsonObject own = ada("joined");
        own.insert("session_id", session);

        // Each change shows the reader's notification again, named with its sentence.
        struct Step {
            QJsonArray participants;
            QString sharer;
            QString sentence;
        };
        const QList<Step> steps = {
            {{own, joined("u-bob", "Bob"), joined("u-cy", "Cy")}, {}, "Cy joined"},
            {{own, joined("u-cy", "Cy")}, {}, "Bob left"},
            {{own, joined("u-cy", "Cy")}, "u-cy", "Cy is sharing"},
        };
        for (const Step& step : steps) {
            const qsizetype before = m_listener.shown.size();
            update(step.participants, step.sharer);
            // Other views show too (the call's own controls): the reader's notification is the one heard.
            QString heard;
            QVERIFY2(testkit::waitUntil(
                         [&] {
                             heard = spokenSince(before);
                             return !heard.isEmpty();
                         },
                         20'000),
                     qPrintable(step.sentence));
            QCOMPARE(heard, step.sentence);
        }
        overlay.reset();
    }

private:
    QString senderOf() const { return m_listener.sender; }
    // The name of the first notification shown since the given count of shown objects.
    QString spokenSince(qsizetype from) const {
        for (qsizetype i = from; i < m_listener.shown.size(); ++i) {
            const QString& path = m_listener.shown[i];
            const QDBusMessage role = m_bus->call(
                QDBusMessage::createMethodCall(senderOf(), path, "org.a11y.atspi.Accessible", "GetRole"),
                QDBus::BlockWithGui);
            if (role.arguments().value(0).toUInt() == notificationRole) {
                return property(path, "Name").toString();
            }
        }
        return {};
    }
    QVariant property(const QString& path, const char* name) const {
        QDBusMessage get = QDBusMessage::createMethodCall(senderOf(), path, "org.freedesktop.DBus.Properties",
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.atspi.Accessible") << QString::fromLatin1(name);
        const QDBusMessage reply = m_bus->call(get, QDBus::BlockWithGui);
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    QTemporaryDir m_settings;
    QProcess m_launcher;
    std::unique_ptr<QDBusConnection> m_bus;
    Listener m_listener;
};

int main(int argc, char** argv) {
    // Accessibility lives on the X server's platform (the offscreen one has none), and is on for this
    // process whatever the desktop's setting says.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("QT_QUICK_BACKEND");
    }
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QGuiApplication app(argc, argv);
    CallAnnouncementsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_callannouncements.moc"
