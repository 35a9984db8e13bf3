#include "SettingsFixture.h"

#include <QQmlComponent>
#include <QTest>

namespace settingstest {

Fixture::Fixture(std::optional<QString> pushDeviceID)
    : SignedIn({.people = {testspace::makeUser("u-ada", "Ada Lovelace")},
                .secretService = true,
                .pushDeviceID = std::move(pushDeviceID)}) {
    account = *accounts->account();
    push = std::make_unique<PushService>(accounts.get(), clock);
}

Fixture::~Fixture() {
    push.reset();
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
