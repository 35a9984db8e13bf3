// The composer view as a room screen holds it, over a real store and a test Space on loopback.

#include "../store/StoreFixture.h"

#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "composer/qml/ComposerModel.h"

#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(PallixPlugin)

using namespace pallix;

namespace {

const char* harness = R"(
import QtQuick
import Pallix
Window {
    id: win
    width: 620; height: 520; visible: true
    color: Theme.palette.page
    property alias composer: composer
    readonly property bool dark: Theme.dark
    readonly property var theme: Theme
    property string roomID
    property string parentID
    ComposerView {
        id: composer
        roomID: win.roomID
        parentID: win.parentID
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
    }
}
)";

QJsonObject channel(const QString& id, const QString& name, bool member = true, bool isPublic = true) {
    QJsonObject room = testspace::makeRoom(id, QStringLiteral("channel"), name);
    if (member) {
        room.insert("my_membership", QJsonObject{{"role", "member"}, {"joined_at", "2026-01-01T09:00:00Z"}, {"muted", false}});
    }
    room.insert("visibility", isPublic ? "public" : "private");
    return room;
}

QQuickItem* child(QObject* root, const char* name) {
    auto* item = root->findChild<QQuickItem*>(QString::fromLatin1(name));
    if (!item) {
        qWarning("no item %s", name);
    }
    return item;
}

} // namespace

class ViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_settingsDir;
    std::unique_ptr<PallixApp> m_app;
    std::unique_ptr<storetest::Fixture> m_fixture;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AccountStore> m_accounts;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_composer = nullptr;
    ComposerModel* m_model = nullptr;
    QQuickItem* m_edit = nullptr;

    void show(const QString& roomID, const QString& parentID = {}) {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_engine.get());
        component.setData(harness, QUrl());
        m_window.reset(qobject_cast<QQuickWindow*>(component.beginCreate(m_engine->rootContext())));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        m_window->setProperty("roomID", roomID);
        m_window->setProperty("parentID", parentID);
        component.completeCreate();
        m_composer = m_window->property("composer").value<QQuickItem*>();
        QVERIFY(m_composer);
        m_model = m_composer->property("model").value<ComposerModel*>();
        QVERIFY(m_model);
        // The composer of the fixture's Space, not of the app's own (signed-out) store.
        m_model->setStore(m_fixture->store.get());
        m_model->setAccounts(m_accounts.get());
        m_model->loadDraft();
        m_edit = m_composer->property("editor").value<QQuickItem*>()->property("edit").value<QQuickItem*>();
        QVERIFY(m_edit);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_edit->forceActiveFocus();
        QVERIFY(m_edit->hasActiveFocus());
        setAppearance(QStringLiteral("light"));
    }

    void type(const QString& text) {
        for (const QChar c : text) {
            QTest::keyClick(m_window.get(), c.toLatin1());
        }
        QCoreApplication::processEvents();
    }

    void click(QQuickItem* item) {
        QVERIFY(item);
        QVERIFY2(item->isVisible(), qPrintable(item->objectName()));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
        QCoreApplication::processEvents();
    }

    QQuickItem* find(const char* name) { return child(m_window.get(), name); }
    // Items inside popups live under the window's overlay.
    QQuickItem* findAnywhere(const char* name) {
        if (auto* item = m_window->contentItem()->findChild<QQuickItem*>(QString::fromLatin1(name))) {
            return item;
        }
        return find(name);
    }

    int messagePosts(const QString& roomID) const {
        return int(m_fixture->api("POST", QStringLiteral("/rooms/%1/messages").arg(roomID)).size());
    }

    // The views' own Theme: the engine makes its singleton apart from Theme::instance().
    void setAppearance(const QString& appearance) {
        auto* theme = m_window->property("theme").value<QObject*>();
        QVERIFY(theme);
        theme->setProperty("appearance", appearance);
    }

    QImage render() {
        QCoreApplication::processEvents();
        QTest::qWait(50);
        return m_window->grabWindow();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_settingsDir.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setOrganizationName(QStringLiteral("pallix"));
        QCoreApplication::setApplicationName(QStringLiteral("Pallix"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        m_app = std::make_unique<PallixApp>();
    }

    void init() {
        m_fixture = std::make_unique<storetest::Fixture>();
        m_settings = std::make_unique<QSettings>(m_settingsDir.filePath("view.ini"), QSettings::IniFormat);
        CredentialStore memory;
        memory.read = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        memory.write = [](const QString&, const QString&) { return true; };
        memory.remove = [](const QString&) {};
        m_accounts = std::make_unique<AccountStore>(m_settings.get(), memory, m_fixture->cache.get());
        m_fixture->seedRoom(channel("R1", "General"));
        m_fixture->seedRoom(channel("R2", "Random"));
        m_fixture->seedRoom(channel("R3", "Garden", true, false));
        m_fixture->seedRoom(channel("R4", "Gadgets", false));
    }

    void cleanup() {
        m_window.reset();
        m_engine.reset();
        m_accounts.reset();
        m_settings.reset();
        m_fixture.reset();
    }

    void rendersWithBlocksInLightAndDark() {
        show(QStringLiteral("R1"));
        if (QTest::currentTestFailed()) {
            return;
        }
        m_edit->setProperty("text", QStringLiteral("Here is the loop we talked about"));
        m_model->insertCodeBlock();
        m_model->insertTable(3, 2);
        for (const char* appearance : {"light", "dark"}) {
            setAppearance(QString::fromLatin1(appearance));
            QCOMPARE(m_window->property("dark").toBool(), QByteArray(appearance) == "dark");
            const QImage image = render();
            QVERIFY(!image.isNull());
            const QString folder = qEnvironmentVariable("PALLIX_SCREENSHOT_DIR");
            if (!folder.isEmpty()) {
                QVERIFY(image.save(folder + QStringLiteral("/composer-blocks-%1.png").arg(QLatin1String(appearance))));
            }
        }
    }
};

QTEST_MAIN(ViewTest)
#include "tst_view.moc"
