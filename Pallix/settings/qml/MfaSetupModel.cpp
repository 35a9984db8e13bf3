/*
 * Drives two-factor setup for the active account: one request fetches the key and its otpauth
 * address, a second sends the typed code and brings back recovery codes and the updated user. Each
 * request remembers which account asked and drops the reply if another is active by then. A change
 * of account wipes key, code, recovery codes and error. When setup is part of signing in, the
 * shell is held on this screen until the codes are acknowledged, while the session already loads
 * behind it.
 */
#include "MfaSetupModel.h"

#include "accounts/AccountStore.h"
#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "client/SpaceRequests.h"
#include "model/ServerInfo.h"
#include "settings/MfaAuthenticatorLink.h"
#include "store/Store.h"
#include "store/ViewInputs.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pallix {

namespace {

// Clipboard managers that honour it keep the key out of their history.
constexpr const char* secretHintFormat = "x-kde-passwordManagerHint";

} // namespace

MfaSetupModel::MfaSetupModel(QObject* parent)
    : QObject(parent)
    , m_clock(&Clock::system())
    , m_clipboardTimer(std::make_unique<ClockTimer>(Clock::system())) {
    // These four signals also raise stateChanged, so whatever depends on a mix of them can listen
    // to that one.
    for (auto signal : {&MfaSetupModel::busyChanged, &MfaSetupModel::codeChanged,
                        &MfaSetupModel::recoveryCodesChanged, &MfaSetupModel::mfaEnabledChanged}) {
        connect(this, signal, this, &MfaSetupModel::stateChanged);
    }
}

MfaSetupModel::MfaSetupModel(AppShell& shell, QObject* parent)
    : MfaSetupModel(parent) {
    setShell(&shell);
}

MfaSetupModel::~MfaSetupModel() = default;

void MfaSetupModel::setClock(Clock& clock) {
    // Only the address is kept, so the clock has to outlive the model. The timer was built on the
    // system clock and must be moved over as well.
    m_clock = &clock;
    m_clipboardTimer->setClock(clock);
}

void MfaSetupModel::setShell(AppShell* shell) {
    if (!switchSource(this, m_shell, shell)) {
        return;
    }
    if (m_accounts) {
        // Must happen while m_accounts still points to the old store; otherwise its signals would
        // keep arriving here.
        disconnect(m_accounts, nullptr, this, nullptr);
    }
    m_accounts = shell ? shell->accounts() : nullptr;
    if (m_accounts) {
        connect(m_accounts, &AccountStore::accountChanged, this, &MfaSetupModel::followAccount);
        connect(m_accounts, &AccountStore::userChanged, this, &MfaSetupModel::mfaEnabledChanged);
    }
    if (m_shell) {
        connect(m_shell, &AppShell::contentChanged, this, &MfaSetupModel::stateChanged);
    }
    emit shellChanged();
    // Compares with the last account id, so another shell with the same account keeps a setup in
    // progress.
    followAccount();
    emit mfaEnabledChanged();
}

void MfaSetupModel::followAccount() {
    // A change signal with the same id, such as for an updated record, leaves the setup untouched.
    const auto now = activeAccountID();
    if (now != m_lastAccountID) {
        // A setup belongs to the account that started it.
        m_lastAccountID = now;
        forgetSetup();
    }
    emit accountChanged();
    emit stateChanged();
}

void MfaSetupModel::setEnrollment(bool enrollment) {
    if (m_enrollment != enrollment) {
        m_enrollment = enrollment;
        emit enrollmentChanged();
        emit stateChanged();
    }
}

std::optional<QString> MfaSetupModel::activeAccountID() const {
    if (!m_accounts || !m_accounts->account()) {
        return std::nullopt;
    }
    return m_accounts->account()->id;
}

bool MfaSetupModel::hasAccount() const {
    return activeAccountID().has_value();
}

bool MfaSetupModel::isMfaEnabled() const {
    if (!m_accounts) {
        return false;
    }
    const auto& user = m_accounts->user();
    return user && user->mfa_enabled == true;
}

bool MfaSetupModel::isAwaitingAcknowledgement() const {
    // All of these must hold: setup during sign-in, codes to show, and a shell that is still
    // holding.
    return m_enrollment && m_recoveryCodes && m_shell && m_shell->isHoldingEnrollment();
}

void MfaSetupModel::setCode(const QString& code) {
    if (m_code != code) {
        m_code = code;
        emit codeChanged();
    }
}

void MfaSetupModel::setBusy(bool busy) {
    if (m_busy != busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

void MfaSetupModel::setError(std::optional<QString> error) {
    if (m_error != error) {
        m_error = std::move(error);
        emit errorChanged();
    }
}

void MfaSetupModel::setSecret(std::optional<QString> secret, std::optional<QUrl> url) {
    // Read before the fields change, so the signal goes out only when the answer really flips.
    const bool couldOpen = canOpenAuthenticator();
    // Cancelled before the new address is stored; a late answer about the old one could otherwise
    // mark the new one as openable.
    m_handlerCheck.cancel();
    m_handlerExists = false;
    m_secret = std::move(secret);
    m_otpauthURL = std::move(url);
    emit secretChanged();
    if (couldOpen != canOpenAuthenticator()) {
        emit canOpenAuthenticatorChanged();
    }
}

void MfaSetupModel::setRecoveryCodes(std::optional<QStringList> codes) {
    if (m_recoveryCodes != codes) {
        m_recoveryCodes = std::move(codes);
        emit recoveryCodesChanged();
    }
}

// Leaves the busy flag alone: a request still running clears it when its reply is dropped.
void MfaSetupModel::forgetSetup() {
    setSecret(std::nullopt, std::nullopt);
    setCode(QString());
    setRecoveryCodes(std::nullopt);
    setError(std::nullopt);
}

void MfaSetupModel::startSetup() {
    detach(runSetup(), "two-factor setup");
}

void MfaSetupModel::enable() {
    detach(runEnable(), "two-factor enable");
}

QCoro::Task<void> MfaSetupModel::runSetup() {
    if (!m_accounts) {
        co_return;
    }
    QPointer<MfaSetupModel> self(this);
    setError(std::nullopt);
    setBusy(true);
    const std::optional<QString> asked = activeAccountID();
    QPointer<PallixClient> client = m_accounts->client();
    std::optional<MfaSetup> reply;
    std::exception_ptr failure;
    try {
        if (!client) {
            throw PallixAPIError::noSession();
        }
        reply = co_await requests::startMfaSetup(*client);
    } catch (...) {
        // Kept rather than shown here, because the checks for a living model and an unchanged
        // account have to come first.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // A reply for an account that is no longer active is not this panel's any more.
    if (activeAccountID() != asked) {
        // The flag is cleared even for a dropped reply, or the panel would stay busy for the new
        // account.
        setBusy(false);
        co_return;
    }
    if (failure) {
        setError(errorMessage(failure, setupFallback));
        setBusy(false);
        co_return;
    }
    // The key is kept even when the address does not parse; then there is just nothing to open.
    setSecret(reply->secret, MfaAuthenticatorLink::parse(reply->otpauth_url));
    setBusy(false);
    if (m_otpauthURL) {
        // The address is copied into the check, since the member can be reset while the check
        // runs.
        m_handlerCheck.run(*m_otpauthURL, [this, url = *m_otpauthURL](CancelToken token) {
            return checkHandler(url, token);
        });
    }
}

QCoro::Task<void> MfaSetupModel::checkHandler(QUrl url, CancelToken token) {
    const bool exists = co_await MfaAuthenticatorLink::hasHandler(url.scheme().toLower());
    // Cancelled by a new or forgotten setup, or by the model's end.
    token.throwIfCancelled();
    if (exists != m_handlerExists) {
        m_handlerExists = exists;
        emit canOpenAuthenticatorChanged();
    }
}

QCoro::Task<void> MfaSetupModel::runEnable() {
    if (!m_shell || !m_accounts) {
        co_return;
    }
    QPointer<MfaSetupModel> self(this);
    QPointer<AppShell> shell = m_shell;
    QPointer<AccountStore> accounts = m_accounts;
    setError(std::nullopt);
    setBusy(true);
    // Taken before the wait; the reply is measured against it.
    const std::optional<QString> asked = activeAccountID();
    QPointer<PallixClient> client = m_accounts->client();
    // The code as it is now: the field stays editable while the request runs.
    const QString code = m_code;
    std::optional<MfaEnableResponse> reply;
    std::exception_ptr failure;
    try {
        if (!client) {
            throw PallixAPIError::noSession();
        }
        reply = co_await requests::enableMfa(*client, code);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !shell || !accounts) {
        co_return;
    }
    // The user record, the codes and the loading belong to the account that asked; after a sign-out
    // or a switch the reply is dropped.
    if (activeAccountID() != asked || !asked) {
        // Two absent ids compare equal, so the second test is what drops the reply when nobody was
        // signed in.
        setBusy(false);
        co_return;
    }
    if (failure) {
        setError(errorMessage(failure, enableFallback));
        setBusy(false);
        co_return;
    }
    setRecoveryCodes(QStringList(reply->recovery_codes.begin(), reply->recovery_codes.end()));
    // The key and the code have done their work once the codes have arrived, so neither stays in
    // the model.
    setSecret(std::nullopt, std::nullopt);
    setCode(QString());
    const bool turnedOn = reply->user.mfa_enabled == true;
    if (m_enrollment && turnedOn) {
        // The codes stay readable: the main content waits for the user's word.
        shell->holdEnrollment(*asked);
    }
    // Set after the hold, so that whatever reacts to the new user record already finds the shell
    // holding.
    accounts->setUser(reply->user);
    if (m_enrollment) {
        // The Space loads and notifications are asked for only now that the second factor is on.
        QCoro::Task<void> loading = shell->loadSignedInSession();
        // The model stays busy while the session loads and may be destroyed meanwhile, so it is
        // checked before the flag is touched.
        co_await std::move(loading);
        if (!self) {
            co_return;
        }
    }
    setBusy(false);
}

void MfaSetupModel::copyKey() {
    if (!m_secret) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return;
    }
    const QString key = *m_secret;
    clipboard->clear();
    // Not deleted here: the clipboard takes ownership with setMimeData.
    auto* data = new QMimeData;
    data->setText(key);
    data->setData(QString::fromLatin1(secretHintFormat), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
    // Taken off again unless the user copied something else meanwhile.
    m_clipboardTimer->start(clipboardLifetimeMs, [key]() {
        // Works from its own copy of the key, because m_secret may be gone or replaced when the
        // timer fires.
        QClipboard* board = QGuiApplication::clipboard();
        if (board && board->text() == key) {
            board->clear();
        }
    });
}

bool MfaSetupModel::openAuthenticator() {
    // The order matters: the address is dereferenced only after the check has passed.
    return canOpenAuthenticator() && MfaAuthenticatorLink::open(*m_otpauthURL);
}

void MfaSetupModel::acknowledgeRecoveryCodes() {
    // The codes go before the shell lets go, so nothing counts as awaiting acknowledgement when
    // the main content appears.
    setRecoveryCodes(std::nullopt);
    if (m_shell) {
        m_shell->releaseEnrollment();
    }
}

void MfaSetupModel::signOut() {
    if (!m_shell) {
        return;
    }
    // Not tied to this screen: the screen goes once the account is gone.
    detach(m_shell->store()->signOut(m_shell->push()), "sign-out");
}

} // namespace pallix
