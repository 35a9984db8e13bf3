#pragma once

#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "store/AppShell.h"
#include "store/Store.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QQuickWindow;

namespace pallix {

// What every view reads of the application: the long-lived objects and the root view's state. It is
// the shell the features' view models are handed.
class Environment : public pallix::AppShell {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts CONSTANT FINAL)
    Q_PROPERTY(pallix::PallixStore* store READ store CONSTANT FINAL)
    Q_PROPERTY(pallix::RootModel* root READ root CONSTANT FINAL)
    Q_PROPERTY(pallix::CallManager* calls READ calls CONSTANT FINAL)
    Q_PROPERTY(pallix::StorePushService* push READ push CONSTANT FINAL)
    Q_PROPERTY(QString demoServer READ demoServer CONSTANT FINAL)
    Q_PROPERTY(QString demoLogin READ demoLogin CONSTANT FINAL)

public:
    // The app must exist before the first view is built.
    explicit Environment(PallixApp& app, QObject* parent = nullptr);
    static Environment* create(QQmlEngine* qml, QJSEngine* js);
    // The environment of the running app, made on first use; views and main() share it.
    static Environment* instance();

    AccountStore* accounts() const override { return &m_app.accounts(); }
    PallixStore* store() const override { return &m_app.store(); }
    RootModel* root() const { return m_root; }
    CallManager* calls() const { return &m_app.callManager(); }
    StorePushService* push() const override;
    PallixApp& app() const { return m_app; }

    QCoro::Task<void> loadSignedInSession() override;
    void holdEnrollment(const QString& accountID) override { m_root->holdEnrollment(accountID); }
    void releaseEnrollment() override { m_root->releaseEnrollment(); }
    bool isHoldingEnrollment() const override { return m_root->isHoldingEnrollment(); }
    void openAppLink(const QString& url) override { m_root->openURL(url); }

    // The demo run's Space and login, used only to fill an empty sign-in form.
    QString demoServer() const { return qEnvironmentVariable("PALLIX_DEMO_SERVER"); }
    QString demoLogin() const { return qEnvironmentVariable("PALLIX_DEMO_LOGIN"); }

    // The "Settings…" command: main contents of signed-in accounts open their settings on it.
    Q_INVOKABLE void openSettings() { emit openSettingsRequested(); }
    // Ctrl+W: the settings close where they are open.
    Q_INVOKABLE void closeSettings() { emit closeSettingsRequested(); }
    // Windows of their own, opened and closed by identifier ("pallix-call"). None opens at launch
    // and none is restored from a previous run.
    Q_INVOKABLE void openWindow(const QString& identifier);
    Q_INVOKABLE void dismissWindow(const QString& identifier);
    QQuickWindow* openedWindow(const QString& identifier) const;
    static inline const QString callWindowIdentifier = QStringLiteral("pallix-call");

signals:
    void openSettingsRequested();
    void closeSettingsRequested();

private:
    PallixApp& m_app;
    RootModel* m_root;
    QPointer<QQmlEngine> m_engine;
    QHash<QString, QPointer<QQuickWindow>> m_windows;
};

} // namespace pallix
