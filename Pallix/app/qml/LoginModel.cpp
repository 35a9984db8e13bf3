/*
 * Holds the sign-in form's texts and turns a submission into account work, in either a password
 * step or a code step. The step and the mode are read from the account store on demand, and the
 * store's signals are relayed as this model's own so that bindings read them again. submit()
 * copies the inputs into a detached coroutine, which signs in or verifies the code, loads the
 * session if an account is ready, then clears the busy flag. While that flag is set, submitting
 * again, leaving the code step and cancelling do nothing. Without an app the model still holds
 * texts but starts no work.
 */
#include "LoginModel.h"

#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "store/Store.h"
#include "support/Async.h"

namespace pallix {

// The instance may be null; attach() then connects only the model's own signals.
LoginModel::LoginModel(QObject* parent)
    : QObject(parent)
    , m_app(PallixApp::instance()) {
    attach();
}

LoginModel::LoginModel(PallixApp& app, QObject* parent)
    : QObject(parent)
    , m_app(&app) {
    attach();
}

void LoginModel::attach() {
    // canSubmit notifies through textsChanged yet also depends on the step, and primaryTitle
    // depends on both step and busy, so a state change has to be passed on to both signals.
    connect(this, &LoginModel::textsChanged, this, &LoginModel::titlesChanged);
    connect(this, &LoginModel::busyChanged, this, &LoginModel::titlesChanged);
    connect(this, &LoginModel::stateChanged, this, &LoginModel::titlesChanged);
    connect(this, &LoginModel::stateChanged, this, &LoginModel::textsChanged);
    if (!m_app) {
        return;
    }
    AccountStore& accounts = m_app->accounts();
    // Seeded before connecting, so that codeRequested marks only a change from no pending factor
    // to one. A repeated signal while one is already pending emits just stateChanged.
    m_hadPendingMfa = accounts.pendingMfa().has_value();
    connect(&accounts, &AccountStore::pendingMfaChanged, this, [this]() {
        const bool pending = m_app->accounts().pendingMfa().has_value();
        if (pending && !m_hadPendingMfa) {
            emit codeRequested();
        }
        m_hadPendingMfa = pending;
        emit stateChanged();
    });
    connect(&accounts, &AccountStore::isAddingAccountChanged, this, &LoginModel::stateChanged);
    connect(&accounts, &AccountStore::lastErrorChanged, this, &LoginModel::stateChanged);
    // An address handed in by the account store replaces what was typed.
    connect(&accounts, &AccountStore::signInServerURLChanged, this, [this]() {
        if (const auto& url = m_app->accounts().signInServerURL()) {
            m_server = url->toString(QUrl::FullyEncoded);
            emit textsChanged();
        }
    });
}

bool LoginModel::codeStep() const {
    return m_app && m_app->accounts().pendingMfa().has_value();
}

bool LoginModel::addingSpace() const {
    return m_app && m_app->accounts().isAddingAccount();
}

QString LoginModel::lastError() const {
    return m_app ? m_app->accounts().lastErrorText() : QString();
}

bool LoginModel::canSubmit() const {
    if (codeStep()) {
        // Spaces and tabs only; line breaks are not trimmed.
        qsizetype start = 0;
        // The trimming only decides whether anything is left; the code is submitted as typed. " 12
        // " gives start 1 and end 3, so it can be submitted, while two spaces give 2 and 2, so it
        // can't.
        qsizetype end = m_mfaCode.size();
        while (start < end &&
               (m_mfaCode.at(start) == QLatin1Char(' ') || m_mfaCode.at(start) == QLatin1Char('\t'))) {
            ++start;
        }
        while (end > start &&
               (m_mfaCode.at(end - 1) == QLatin1Char(' ') || m_mfaCode.at(end - 1) == QLatin1Char('\t'))) {
            --end;
        }
        return end > start;
    }
    return !m_login.isEmpty() && !m_password.isEmpty() && !m_server.isEmpty();
}

QString LoginModel::primaryTitle() const {
    if (codeStep()) {
        return m_busy ? QStringLiteral("Checking code…") : QStringLiteral("Continue");
    }
    return m_busy ? QStringLiteral("Signing in…") : QStringLiteral("Sign in");
}

QString LoginModel::title() const {
    return addingSpace() ? QStringLiteral("Add a Space") : QStringLiteral("Sign in to your Space");
}

QString LoginModel::subtitle() const {
    return addingSpace() ? QStringLiteral("Keep your current Space signed in while you connect another.")
                         : QStringLiteral("Enter your Space address and sign in.");
}

void LoginModel::setTexts(const QString& server, const QString& login, const QString& password) {
    m_server = server;
    m_login = login;
    m_password = password;
    emit textsChanged();
}

void LoginModel::setMfaCode(const QString& code) {
    m_mfaCode = code;
    emit textsChanged();
}

void LoginModel::setBusy(bool busy) {
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

void LoginModel::submit() {
    if (m_busy || !canSubmit() || !m_app) {
        return;
    }
    setBusy(true);
    // The step is read once, here, and the texts are passed by value, so edits or a change of step
    // during the wait don't affect the running submission.
    detach(run(QPointer<LoginModel>(this), m_app, codeStep(), m_server, m_login, m_password, m_mfaCode),
           "sign-in");
}

void LoginModel::submitFromKeyboard() {
    submit();
}

QCoro::Task<void> LoginModel::run(QPointer<LoginModel> self, PallixApp* app, bool code, QString server,
                                  QString login, QString password, QString mfaCode) {
    AccountStore& accounts = app->accounts();
    // Quitting mid-sign-in tears the app's parts down while this still waits.
    QPointer<AccountStore> accountsAlive(&accounts);
    QPointer<PallixStore> storeAlive(&app->store());
    if (code) {
        QCoro::Task<void> verifying = app->accountActions().verifyMfa(mfaCode);
        co_await std::move(verifying);
    } else {
        QCoro::Task<void> signingIn = app->accountActions().signIn(server, login, password);
        co_await std::move(signingIn);
    }
    // `accounts` is a plain reference and `app` a plain pointer, so neither may be used after the
    // wait until this check has passed.
    if (!accountsAlive || !storeAlive) {
        co_return;
    }
    // The session is loaded only for an account that is present, not part of adding a Space and
    // not still due to enrol a second factor. In the other cases the model just stops being busy.
    if (!accounts.isAddingAccount() && accounts.account() && !accounts.needsMfaEnrollment()) {
        QCoro::Task<void> loading = app->loadSignedInSession();
        co_await std::move(loading);
    }
    // The model may have been destroyed during the waits, which is why the coroutine is static and
    // reaches it only through a QPointer.
    if (self) {
        self->setBusy(false);
        emit self->submissionFinished();
    }
}

void LoginModel::leaveCodeStep() {
    if (m_busy || !m_app) {
        return;
    }
    // Cleared so that a later code step doesn't start with the old code.
    m_mfaCode.clear();
    emit textsChanged();
    m_app->accounts().setPendingMfa(std::nullopt);
    m_app->accounts().setLastError(std::nullopt);
}

void LoginModel::cancelAddingSpace() {
    if (m_busy || !m_app) {
        return;
    }
    PallixApp* app = m_app;
    // The app is passed as a parameter, not captured: a coroutine's frame keeps its parameters,
    // while captures would die with the temporary lambda at the end of this statement.
    detach(
        [](PallixApp* target) -> QCoro::Task<void> {
            QPointer<PallixStore> storeAlive(&target->store());
            QCoro::Task<void> cancelling = target->accountActions().cancelAddingAccount();
            co_await std::move(cancelling);
            if (!storeAlive) {
                co_return;
            }
            QCoro::Task<void> loading = target->store().bootstrap();
            co_await std::move(loading);
        }(app),
        "cancel adding a Space");
}

void LoginModel::restoreLastSignIn() {
    if (!m_app) {
        return;
    }
    QSettings* settings = m_app->accounts().settings();
    // Each field is filled on its own, so text already present is kept.
    if (m_server.isEmpty()) {
        m_server = settings->value(QLatin1String(AccountStore::lastServerKey)).toString();
    }
    if (m_login.isEmpty()) {
        m_login = settings->value(QLatin1String(AccountStore::lastLoginKey)).toString();
    }
    emit textsChanged();
}

QString LoginModel::firstEmptyField() const {
    if (m_server.isEmpty()) {
        return QStringLiteral("server");
    }
    if (m_login.isEmpty()) {
        return QStringLiteral("login");
    }
    // Also the answer when all three fields are filled.
    return QStringLiteral("password");
}

} // namespace pallix
