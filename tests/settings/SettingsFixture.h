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

    explicit View(Fixture& f);
    ~View();
    QObject* model() const;
    QQuickItem* find(const QString& name) const;
};

} // namespace settingstest
