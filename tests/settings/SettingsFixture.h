#pragma once

// The settings window over a real account store, store and push service, signed in to a test Space
// on loopback. The store keeps its snapshot key in the session's real Secret Service, under an account
// identifier of this run only; timers run on a manual clock.

#include "SignedIn.h"
#include "StoreRoutes.h"
#include "ViewDriver.h"

#include "push/DesktopNotifications.h"
#include "push/PushService.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace settingstest {

using namespace pallix;

// Waits for a condition, giving up after a while so a fault fails the test instead of hanging it.
template <typename Pred> bool waitFor(Pred pred) {
    return testkit::waitUntil(pred, 20000);
}

struct Fixture : testkit::SignedIn {
    std::unique_ptr<PushService> push;
    StoredAccount account;

    // pushDeviceID: the account's push device identifier on this computer, if any.
    explicit Fixture(std::optional<QString> pushDeviceID = std::nullopt);
    ~Fixture() override;
};

// A settings window in an offscreen Qt Quick window.
struct View {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;
    int frames = 0;

    explicit View(Fixture& f);
    // Waits for a new frame, so that the layout of what changed is done.
    bool settled();
    ~View();
    QObject* model() const;
    QQuickItem* find(const QString& name) const;
    // Clicks the visible item of that name; false when there is none.
    bool click(const QString& name);
};

using testkit::findItem;
// Every item under root, through the item tree.
QList<QQuickItem*> allItems(QQuickItem* root);
bool clickItem(QQuickWindow* window, QQuickItem* item);

} // namespace settingstest
