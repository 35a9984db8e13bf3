/*
 * Drives a two-stage form: a typed code is normalized and looked up, and a found invitation opens
 * the stage that creates the account. Each stage runs as a detached coroutine that holds the model
 * by a guarded pointer, so the sheet may go away while a request is pending. One busy flag covers
 * both stages, so neither starts while the other runs. Errors are not kept here but in the account
 * store, which is why each new step clears them first.
 */
#include "CodeRegistrationModel.h"

#include "accounts/AccountStore.h"
#include "app/PallixApp.h"
#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "client/ServerAddress.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QTextBoundaryFinder>
#include <QTimeZone>

namespace pallix {

namespace {

// Counts characters as a reader sees them, not QChars. Ten letters and one simple emoji have a
// size() of 12 but count as 11, so canCreateAccount() turns them down as a password. The finder
// returns -1 at the end, which stops the loop.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

} // namespace

CodeRegistrationModel::CodeRegistrationModel(QObject* parent)
    : QObject(parent)
    , m_app(PallixApp::instance()) {
    // Without a running app the model still works as a form: lastError() is empty and both
    // requests return at once.
    if (m_app) {
        connect(&m_app->accounts(), &AccountStore::lastErrorChanged, this,
                &CodeRegistrationModel::lastErrorChanged);
    }
}

CodeRegistrationModel::CodeRegistrationModel(PallixApp& app, QObject* parent)
    : QObject(parent)
    , m_app(&app) {
    connect(&app.accounts(), &AccountStore::lastErrorChanged, this, &CodeRegistrationModel::lastErrorChanged);
}

// Walks the upper-cased text by grapheme, so a letter and its combining accents are kept or
// dropped together. "ab-c 1" becomes "ABC1".
QString CodeRegistrationModel::normalizedCode(const QString& text) {
    const QString upper = text.toUpper();
    QString kept;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, upper);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QString cluster = upper.mid(start, end - start);
        // Decoded to a full code point, since a letter outside the basic plane takes two QChars
        // and half of it would not pass as a letter.
        const char32_t first = cluster.toUcs4().value(0);
        if (QChar::isLetterOrNumber(first)) {
            kept += cluster;
        }
        start = end;
    }
    return kept;
}

// Normalizes first, so text that already has dashes comes out the same: "abcd-efgh-12" gives
// "ABCD-EFGH-12".
QString CodeRegistrationModel::formattedCode(const QString& text) {
    const QString normalized = normalizedCode(text);
    QStringList groups;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, normalized);
    qsizetype start = 0;
    int count = 0;
    QString group;
    // Characters after the twelfth are dropped.
    for (qsizetype end = finder.toNextBoundary(); end > 0 && count < 12; end = finder.toNextBoundary()) {
        group += normalized.mid(start, end - start);
        start = end;
        ++count;
        if (group.size() > 0 && count % 4 == 0) {
            groups.append(group);
            group.clear();
        }
    }
    // The last group may be short: six characters give one group of four and one of two.
    if (!group.isEmpty()) {
        groups.append(group);
    }
    return groups.join(QLatin1Char('-'));
}

void CodeRegistrationModel::setCode(const QString& text) {
    const QString formatted = formattedCode(text);
    // Always announce: a field showing the raw typing must be set back to the formatted text.
    m_code = formatted;
    emit textsChanged();
}

QString CodeRegistrationModel::spaceName() const {
    if (!m_invitation) {
        return QStringLiteral("this Space");
    }
    return m_invitation->server_display_name.value_or(m_invitation->server_id);
}

// Names made only of spaces count as empty. The address needs just an "@"; nothing more is checked
// here.
bool CodeRegistrationModel::canCreateAccount() const {
    return !m_displayName.trimmed().isEmpty() && !m_username.trimmed().isEmpty() &&
           m_email.contains(QLatin1Char('@')) && graphemeCount(m_password) >= 12 &&
           m_password == m_confirmation;
}

QString CodeRegistrationModel::lastError() const {
    return m_app ? m_app->accounts().lastErrorText() : QString();
}

requests::Registration CodeRegistrationModel::registration() const {
    requests::Registration details;
    details.username = m_username;
    details.displayName = m_displayName;
    details.email = m_email;
    details.password = m_password;
    details.confirmation = m_confirmation;
    details.timezone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return details;
}

void CodeRegistrationModel::setBusy(bool busy) {
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

void CodeRegistrationModel::clearError() {
    if (m_app) {
        m_app->accounts().setLastError(std::nullopt);
    }
}

// Clears what an earlier use of the shared store left behind, then puts the cursor in the first
// field still to be filled.
void CodeRegistrationModel::appear() {
    clearError();
    emit focusRequested(m_server.isEmpty() ? QStringLiteral("server") : QStringLiteral("code"));
}

void CodeRegistrationModel::checkCode() {
    if (m_busy || !canCheck() || !m_app) {
        return;
    }
    setBusy(true);
    clearError();
    // The dashes are for display only and are stripped again: "ABCD-EFGH-1234" is looked up as
    // "ABCDEFGH1234".
    detach(runCheck(QPointer<CodeRegistrationModel>(this), m_app, m_server, normalizedCode(m_code)),
           "code check");
}

QCoro::Task<void> CodeRegistrationModel::runCheck(QPointer<CodeRegistrationModel> self, PallixApp* app,
                                                  QString server, QString code) {
    QCoro::Task<std::optional<InvitationPreview>> lookup =
        app->accountActions().lookupRegistrationCode(server, code);
    const std::optional<InvitationPreview> invitation = co_await std::move(lookup);
    // The sheet may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self) {
        co_return;
    }
    // A failed lookup stores an empty value too, which keeps or puts the form in stage 1.
    self->m_invitation = invitation;
    emit self->invitationChanged();
    if (invitation) {
        emit self->focusRequested(QStringLiteral("displayName"));
    }
    self->setBusy(false);
}

void CodeRegistrationModel::createAccount() {
    if (m_busy || !canCreateAccount() || !m_app) {
        return;
    }
    setBusy(true);
    clearError();
    // The body is built now, so edits made while the request runs do not change what is sent.
    detach(runCreate(QPointer<CodeRegistrationModel>(this), m_app, m_server, normalizedCode(m_code),
                     requests::registrationBody(registration())),
           "registration");
}

QCoro::Task<void> CodeRegistrationModel::runCreate(QPointer<CodeRegistrationModel> self, PallixApp* app,
                                                   QString server, QString token, nlohmann::json body) {
    AccountStore& accounts = app->accounts();
    accounts.setLastError(std::nullopt);
    // With no usable address the whole attempt is skipped, and only the busy flag is reset at the
    // end.
    const std::optional<QUrl> url = app->accountActions().checkServerAddress(server);
    // Noted before the sign-in, which may replace the active account; the comparison further down
    // needs the old id.
    std::optional<QString> previousAccount =
        accounts.account() ? std::optional<QString>(accounts.account()->id) : std::nullopt;
    bool registered = false;
    std::optional<QString> failure;
    // Quitting mid-registration tears the app's parts down while this still waits.
    QPointer<AccountStore> accountsAlive(&accounts);
    QPointer<PallixStore> storeAlive(&app->store());
    if (url) {
        // The attempt runs on a client of its own: the active account's client never leaves its Space.
        PallixClient client(*url);
        try {
            // The order matters: discovery supplies the Space's details, accepting the invitation
            // yields the session, and completing the sign-in needs both.
            QCoro::Task<WellKnown> discovery = client.discover();
            const WellKnown wellKnown = co_await std::move(discovery);
            QCoro::Task<AuthSession> accepting = client.acceptInvitation(token, body);
            const AuthSession session = co_await std::move(accepting);
            // Falls back to the address that was typed when the announced one cannot be resolved.
            const QUrl space = ServerAddress::resolve(wellKnown.base_url, *url).value_or(*url);
            QCoro::Task<void> completing = app->accountActions().completeSignIn(
                session, wellKnown.server_id, space.toString(QUrl::FullyEncoded), wellKnown.display_name,
                wellKnown.logo_url);
            co_await std::move(completing);
            registered = true;
        } catch (...) {
            // Only noted here: the store may be gone by now, so it is written to after the check
            // below.
            failure = errorMessage(std::current_exception(), QStringLiteral("Could not reach that Space."));
        }
    }
    if (!accountsAlive || !storeAlive) {
        co_return;
    }
    if (failure) {
        accounts.setLastError(*failure);
    }
    // Success only when the new account really became the active one.
    const bool switched =
        accounts.account() && (!previousAccount || accounts.account()->id != *previousAccount);
    if (registered && switched && !accounts.lastError()) {
        QCoro::Task<void> loading = app->loadSignedInSession();
        co_await std::move(loading);
        // Checked again because loading the session is another wait in which the sheet can close.
        if (self) {
            emit self->dismissRequested();
        }
    }
    if (self) {
        self->setBusy(false);
    }
}

// Returns to stage 1 and wipes both passwords, but keeps the server, code, names and email.
// textsChanged is needed as well, since canCreateAccount depends on the passwords.
void CodeRegistrationModel::useAnotherCode() {
    m_invitation.reset();
    m_password.clear();
    m_confirmation.clear();
    emit invitationChanged();
    emit textsChanged();
    clearError();
    emit focusRequested(QStringLiteral("code"));
}

void CodeRegistrationModel::preview(const QString& spaceName) {
    InvitationPreview invitation;
    invitation.kind = QStringLiteral("code");
    invitation.server_id = spaceName;
    invitation.server_display_name = spaceName;
    m_invitation = invitation;
    emit invitationChanged();
}

// Closes the sheet without stopping a request already under way; that coroutine goes on and finds
// its guarded pointer null if the model is destroyed.
void CodeRegistrationModel::cancel() {
    clearError();
    emit dismissRequested();
}

} // namespace pallix
