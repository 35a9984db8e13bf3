#include "MfaSetupModel.h"

#include "Environment.h"
#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "app/RootModel.h"
#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "client/SpaceRequests.h"
#include "model/ServerInfo.h"
#include "settings/MfaAuthenticatorLink.h"
#include "store/Store.h"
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
    : MfaSetupModel(Environment::instance()->app(), Environment::instance()->root(), parent) {}

MfaSetupModel::MfaSetupModel(PallixApp& app, RootModel* root, QObject* parent)
    : QObject(parent)
    , m_app(&app)
    , m_root(root)
    , m_clock(&Clock::system())
    , m_clipboardTimer(std::make_unique<ClockTimer>(Clock::system())) {
    AccountStore& accounts = app.accounts();
    m_lastAccountID = activeAccountID();
    connect(&accounts, &AccountStore::accountChanged, this, [this]() {
        const auto now = activeAccountID();
        if (now != m_lastAccountID) {
            // A setup belongs to the account that started it.
            m_lastAccountID = now;
            forgetSetup();
        }
        emit accountChanged();
        emit stateChanged();
    });
    connect(&accounts, &AccountStore::userChanged, this, &MfaSetupModel::mfaEnabledChanged);
    if (root) {
        connect(root, &RootModel::contentChanged, this, &MfaSetupModel::stateChanged);
    }
    for (auto signal : {&MfaSetupModel::busyChanged, &MfaSetupModel::codeChanged,
                        &MfaSetupModel::recoveryCodesChanged, &MfaSetupModel::mfaEnabledChanged}) {
        connect(this, signal, this, &MfaSetupModel::stateChanged);
    }
}

MfaSetupModel::~MfaSetupModel() = default;

void MfaSetupModel::setClock(Clock& clock) {
    m_clock = &clock;
    m_clipboardTimer->setClock(clock);
}

void MfaSetupModel::setEnrollment(bool enrollment) {
    if (m_enrollment != enrollment) {
        m_enrollment = enrollment;
        emit enrollmentChanged();
        emit stateChanged();
    }
}

std::optional<QString> MfaSetupModel::activeAccountID() const {
    if (!m_app || !m_app->accounts().account()) {
        return std::nullopt;
    }
    return m_app->accounts().account()->id;
}

bool MfaSetupModel::hasAccount() const {
    return activeAccountID().has_value();
}

bool MfaSetupModel::isMfaEnabled() const {
    if (!m_app) {
        return false;
    }
    const auto& user = m_app->accounts().user();
    return user && user->mfa_enabled == true;
}

bool MfaSetupModel::isAwaitingAcknowledgement() const {
    return m_enrollment && m_recoveryCodes && m_root && m_root->isHoldingEnrollment();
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
    const bool couldOpen = canOpenAuthenticator();
    ++m_setupGeneration;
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
    if (!m_app) {
        co_return;
    }
    QPointer<MfaSetupModel> self(this);
    setError(std::nullopt);
    setBusy(true);
    const std::optional<QString> asked = activeAccountID();
    QPointer<PallixClient> client = m_app->accounts().client();
    std::optional<MfaSetup> reply;
    std::exception_ptr failure;
    try {
        if (!client) {
            throw PallixAPIError::noSession();
        }
        reply = co_await requests::startMfaSetup(*client);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // A reply for an account that is no longer active is not this panel's any more.
    if (activeAccountID() != asked) {
        setBusy(false);
        co_return;
    }
    if (failure) {
        setError(errorMessage(failure, setupFallback));
        setBusy(false);
        co_return;
    }
    setSecret(reply->secret, MfaAuthenticatorLink::parse(reply->otpauth_url));
    setBusy(false);
    co_await checkHandler();
}

QCoro::Task<void> MfaSetupModel::checkHandler() {
    if (!m_otpauthURL) {
        co_return;
    }
    QPointer<MfaSetupModel> self(this);
    const quint64 generation = m_setupGeneration;
    const bool exists = co_await MfaAuthenticatorLink::hasHandler(m_otpauthURL->scheme().toLower());
    if (!self || generation != m_setupGeneration || exists == m_handlerExists) {
        co_return;
    }
    m_handlerExists = exists;
    emit canOpenAuthenticatorChanged();
}

QCoro::Task<void> MfaSetupModel::runEnable() {
    if (!m_app) {
        co_return;
    }
    QPointer<MfaSetupModel> self(this);
    QPointer<PallixApp> app = m_app;
    setError(std::nullopt);
    setBusy(true);
    const std::optional<QString> asked = activeAccountID();
    QPointer<PallixClient> client = m_app->accounts().client();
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
    if (!self || !app) {
        co_return;
    }
    // The user record, the codes and the loading belong to the account that asked; after a sign-out
    // or a switch the reply is dropped.
    if (activeAccountID() != asked || !asked) {
        setBusy(false);
        co_return;
    }
    if (failure) {
        setError(errorMessage(failure, enableFallback));
        setBusy(false);
        co_return;
    }
    setRecoveryCodes(QStringList(reply->recovery_codes.begin(), reply->recovery_codes.end()));
    setSecret(std::nullopt, std::nullopt);
    setCode(QString());
    const bool turnedOn = reply->user.mfa_enabled == true;
    if (m_enrollment && turnedOn && m_root) {
        // The codes stay readable: the main content waits for the user's word.
        m_root->holdEnrollment(*asked);
    }
    app->accounts().setUser(reply->user);
    if (m_enrollment) {
        // The Space loads and notifications are asked for only now that the second factor is on.
        QCoro::Task<void> loading = app->loadSignedInSession();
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
    auto* data = new QMimeData;
    data->setText(key);
    data->setData(QString::fromLatin1(secretHintFormat), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
    // Taken off again unless the user copied something else meanwhile.
    m_clipboardTimer->start(clipboardLifetimeMs, [key]() {
        QClipboard* board = QGuiApplication::clipboard();
        if (board && board->text() == key) {
            board->clear();
        }
    });
}

bool MfaSetupModel::openAuthenticator() {
    return canOpenAuthenticator() && MfaAuthenticatorLink::open(*m_otpauthURL);
}

void MfaSetupModel::acknowledgeRecoveryCodes() {
    setRecoveryCodes(std::nullopt);
    if (m_root) {
        m_root->releaseEnrollment();
    }
}

void MfaSetupModel::signOut() {
    if (!m_app) {
        return;
    }
    // Not tied to this screen: the screen goes once the account is gone.
    detach(m_app->store().signOut(&m_app->push()), "sign-out");
}

} // namespace pallix
