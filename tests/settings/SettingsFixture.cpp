#include "SettingsFixture.h"

#include "model/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QTest>
#include <QUuid>

namespace settingstest {

Fixture::Fixture(std::optional<QString> pushDeviceID) {
    space.listen();
    QJsonObject ada{{"user", testspace::makeUser("u-ada", "Ada Lovelace")},
                    {"login", "u-ada"},
                    {"password", "secret-password"},
                    {"access_token", "token-ada"},
                    {"refresh_token", "refresh-token-ada"}};
    space.loadSeed(QJsonObject{{"accounts", QJsonArray{ada}}, {"cursor", 0}});
    settings = std::make_unique<QSettings>(folder.path() + "/settings.ini", QSettings::IniFormat);
    CredentialStore memory;
    memory.read = [this](const QString& key) -> std::optional<QString> {
        if (tokens.contains(key)) {
            return tokens.value(key);
        }
        return std::nullopt;
    };
    memory.write = [this](const QString& key, const QString& value) {
        tokens.insert(key, value);
        return true;
    };
    memory.remove = [this](const QString& key) { tokens.remove(key); };
    cache = std::make_unique<LocalMessageCache>(folder.path() + "/PallixConversations");
    accounts = std::make_unique<AccountStore>(settings.get(), memory, cache.get());

    // Parallel tests share the Secret Service: the snapshot key is named after this run's account.
    account.id = QStringLiteral("u-ada@") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    account.serverURL = space.baseUrl().toString();
    account.serverID = QStringLiteral("testspace");
    account.username = QStringLiteral("ada");
    account.userID = QStringLiteral("u-ada");
    account.hint = account.id.right(8);
    account.deviceID = QStringLiteral("device-1");
    account.pushDeviceID = std::move(pushDeviceID);
    accounts->setAccount(account);
    accounts->setUser(fromJson<User>(
        Json::parse(QJsonDocument(testspace::makeUser("u-ada", "Ada Lovelace")).toJson().toStdString())));
    testkit::run(accounts->client()->configure(space.baseUrl(), QStringLiteral("token-ada"),
                                               QStringLiteral("refresh-token-ada")));
    link = std::make_unique<AccountStoreLink>(*accounts);
    store = std::make_unique<PallixStore>(*link, clock, cache.get(), CredentialStore::system());
    push = std::make_unique<PushService>(accounts.get(), clock);
}

Fixture::~Fixture() {
    // Nothing of this run stays in the session's keyring.
    Keychain::remove(Keychain::messageCacheKey(account.id));
    push.reset();
    store.reset();
    QCoreApplication::processEvents();
}

View::View(Fixture& f) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import Pallix\nSettingsView {}", QUrl());
    item.reset(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"accounts", QVariant::fromValue(f.accounts.get())},
                                               {"store", QVariant::fromValue(f.store.get())},
                                               {"push", QVariant::fromValue<QObject*>(f.push.get())}})));
    if (!item) {
        qWarning() << component.errorString();
        return;
    }
    // Taller than the sheet, so every control of a page is in view without scrolling.
    window.resize(580, 900);
    item->setSize(QSizeF(580, 900));
    item->setParentItem(window.contentItem());
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++frames; });
    window.show();
}

bool View::settled() {
    // A frame drawn after the last change has its layout done: items are where they are drawn.
    const int seen = frames;
    item->polish();
    window.update();
    return waitFor([&] { return frames > seen; });
}

View::~View() {
    item.reset();
}

QObject* View::model() const {
    return item ? item->property("model").value<QObject*>() : nullptr;
}

QQuickItem* View::find(const QString& name) const {
    return item ? findItem(item.get(), name) : nullptr;
}

bool View::click(const QString& name) {
    QQuickItem* target = nullptr;
    if (!waitFor([&] { return (target = find(name)) != nullptr; }) || !settled()) {
        return false;
    }
    return clickItem(&window, target);
}

QList<QQuickItem*> allItems(QQuickItem* root) {
    QList<QQuickItem*> out;
    if (!root) {
        return out;
    }
    for (QQuickItem* child : root->childItems()) {
        out << child << allItems(child);
    }
    return out;
}

bool clickItem(QQuickWindow* window, QQuickItem* item) {
    if (!item) {
        return false;
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

} // namespace settingstest
