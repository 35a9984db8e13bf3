#pragma once

#include "store/AppShell.h"
#include "support/Async.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace pallix {

class AccountStore;
class Clock;
class ClockTimer;

// Turning on two-factor sign-in with an authenticator app, for the settings panel and for the
// enrolment screen: ask the Space for a setup key, confirm a code from the app, show the recovery
// codes. The enrolment screen (`enrollment` true) also loads the Space once the second factor is on
// and stays up until the user confirms having saved the codes.
// The key and the codes live only here and on the clipboard the user fills; nothing logs them.
class MfaSetupModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pallix::AppShell* shell READ shell WRITE setShell NOTIFY shellChanged FINAL)
    Q_PROPERTY(bool enrollment READ isEnrollment WRITE setEnrollment NOTIFY enrollmentChanged FINAL)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY accountChanged FINAL)
    Q_PROPERTY(bool mfaEnabled READ isMfaEnabled NOTIFY mfaEnabledChanged FINAL)
    Q_PROPERTY(QString secret READ secret NOTIFY secretChanged FINAL)
    Q_PROPERTY(bool hasSecret READ hasSecret NOTIFY secretChanged FINAL)
    Q_PROPERTY(QUrl otpauthURL READ otpauthURL NOTIFY secretChanged FINAL)
    Q_PROPERTY(bool canOpenAuthenticator READ canOpenAuthenticator NOTIFY canOpenAuthenticatorChanged FINAL)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged FINAL)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged FINAL)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged FINAL)
    Q_PROPERTY(QStringList recoveryCodes READ recoveryCodes NOTIFY recoveryCodesChanged FINAL)
    Q_PROPERTY(bool hasRecoveryCodes READ hasRecoveryCodes NOTIFY recoveryCodesChanged FINAL)
    Q_PROPERTY(QString recoveryText READ recoveryText NOTIFY recoveryCodesChanged FINAL)
    Q_PROPERTY(bool canStart READ canStart NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool awaitingAcknowledgement READ isAwaitingAcknowledgement NOTIFY stateChanged FINAL)

public:
    static inline const QString setupFallback = QStringLiteral("Could not start two-factor setup.");
    static inline const QString enableFallback = QStringLiteral("That code was not accepted.");
    // How long a copied key stays on the clipboard.
    static constexpr qint64 clipboardLifetimeMs = 60'000;

    explicit MfaSetupModel(QObject* parent = nullptr);
    explicit MfaSetupModel(AppShell& shell, QObject* parent = nullptr);
    ~MfaSetupModel() override;

    void setClock(Clock& clock);
    // The application around the view: the account, the sign-out, the hold of the enrolment
    // screen and the loading once the second factor is on. Nothing starts without it.
    AppShell* shell() const { return m_shell; }
    void setShell(AppShell* shell);

    bool isEnrollment() const { return m_enrollment; }
    void setEnrollment(bool enrollment);
    bool hasAccount() const;
    bool isMfaEnabled() const;
    QString secret() const { return m_secret.value_or(QString()); }
    bool hasSecret() const { return m_secret.has_value(); }
    QUrl otpauthURL() const { return m_otpauthURL.value_or(QUrl()); }
    bool canOpenAuthenticator() const { return m_otpauthURL.has_value() && m_handlerExists; }
    QString code() const { return m_code; }
    void setCode(const QString& code);
    bool isBusy() const { return m_busy; }
    QString error() const { return m_error.value_or(QString()); }
    QStringList recoveryCodes() const { return m_recoveryCodes.value_or(QStringList()); }
    bool hasRecoveryCodes() const { return m_recoveryCodes.has_value(); }
    QString recoveryText() const { return recoveryCodes().join(QLatin1Char('\n')); }
    bool canStart() const { return !m_busy && hasAccount(); }
    // A code of blanks counts: it is sent as typed.
    bool canConfirm() const { return !m_code.isEmpty() && !m_busy; }
    bool isAwaitingAcknowledgement() const;

    // The buttons: each starts a task that runs to its end whatever happens to the view.
    Q_INVOKABLE void startSetup();
    Q_INVOKABLE void enable();
    Q_INVOKABLE void copyKey();
    Q_INVOKABLE bool openAuthenticator();
    // "I have saved these codes" on the enrolment screen: the main content may come.
    Q_INVOKABLE void acknowledgeRecoveryCodes();
    Q_INVOKABLE void signOut();

    QCoro::Task<void> runSetup();
    QCoro::Task<void> runEnable();

signals:
    void shellChanged();
    void enrollmentChanged();
    void accountChanged();
    void mfaEnabledChanged();
    void secretChanged();
    void canOpenAuthenticatorChanged();
    void codeChanged();
    void busyChanged();
    void errorChanged();
    void recoveryCodesChanged();
    void stateChanged();

private:
    std::optional<QString> activeAccountID() const;
    void followAccount();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void setSecret(std::optional<QString> secret, std::optional<QUrl> url);
    void setRecoveryCodes(std::optional<QStringList> codes);
    void forgetSetup();
    // Whether the desktop opens the setup's address; an answer for an earlier setup is dropped.
    QCoro::Task<void> checkHandler(QUrl url, CancelToken token);

    QPointer<AppShell> m_shell;
    QPointer<AccountStore> m_accounts;
    bool m_enrollment = false;
    std::optional<QString> m_secret;
    std::optional<QUrl> m_otpauthURL;
    bool m_handlerExists = false;
    KeyedTask<QUrl> m_handlerCheck;
    QString m_code;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QStringList> m_recoveryCodes;
    std::optional<QString> m_lastAccountID;
    Clock* m_clock;
    std::unique_ptr<ClockTimer> m_clipboardTimer;
};

} // namespace pallix
