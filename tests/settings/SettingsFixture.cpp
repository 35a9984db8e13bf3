/*
 * Sets up a signed-in account with its push service and shows the real settings page over it. The
 * Fixture's base class signs in before the push service is built on the same account store and
 * clock. The page a View creates is given plain pointers into the Fixture, so the Fixture has to
 * outlive the View.
 */
#include "SettingsFixture.h"

#include <QQmlComponent>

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
    // On a load error item stays null, and model() and find() then return null too.
    if (!item) {
        qWarning() << component.errorString();
        return;
    }
    // Taller than the sheet, so every control of a page is in view without scrolling.
    window.resize(580, 900);
    item->setSize(QSizeF(580, 900));
    item->setParentItem(window.contentItem());
    window.show();
}

View::~View() {
    item.reset();
}

QObject* View::model() const {
    return item ? item->property("model").value<QObject*>() : nullptr;
}

QQuickItem* View::find(const QString& name) const {
    return item ? testkit::findItem(item.get(), name) : nullptr;
}

} // namespace settingstest
