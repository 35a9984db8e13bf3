/*
 * Keeps a room's webhooks in a list model and runs the requests that load, create, rotate, revoke
 * and update them. The setters for store, room and active state lead to restart, which starts a
 * load keyed by account generation and room. The other requests run as detached coroutines that
 * mark their work as running, await the reply, check that the pane still exists, then change the
 * list or set the error text. Rotating and revoking take two calls: one remembers the webhook, the
 * other confirms and sends. A new secret stays in m_revealed until closeSecret or a newer one.
 */
#include "rooms/WebhooksPaneModel.h"

#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "client/RoomRequests.h"
#include "common/CopyActions.h"
#include "common/DateFormats.h"
#include "rooms/RoomDetailsText.h"
#include "rooms/WebhookSecret.h"
#include "store/Store.h"
#include "store/ViewInputs.h"
#include "support/Async.h"

#include <QDesktopServices>

#include <algorithm>

namespace pallix {

QList<qint64> webhookRates() {
    return {10, 30, 60, 120, 300};
}

// A rate outside the standard ones is sorted in, so the menu can show the current value: 45 gives
// 10, 30, 45, 60, 120, 300, while 60 leaves the list as it is.
QList<qint64> webhookRateChoices(const IncomingWebhook& webhook) {
    QList<qint64> choices = webhookRates();
    if (!choices.contains(webhook.rate_limit_per_minute)) {
        choices << webhook.rate_limit_per_minute;
        std::sort(choices.begin(), choices.end());
    }
    return choices;
}

// ---- WebhookListModel ----

WebhookListModel::WebhookListModel(QObject* parent)
    : QAbstractListModel(parent) {}

int WebhookListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_webhooks.size());
}

QVariant WebhookListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_webhooks.size()) {
        return {};
    }
    const IncomingWebhook& webhook = m_webhooks[index.row()];
    switch (role) {
    case WebhookIDRole:
        return webhook.id;
    case NameRole:
        return webhook.name;
    case EnabledRole:
        return webhook.enabled;
    case DetailRole: {
        // The clock given to setNow wins, and the system time is the fallback. The age is worked
        // out on each read, so it is as fresh as the view's last request for this role.
        const QDateTime now = m_now ? m_now() : QDateTime::currentDateTime();
        const QString usage = webhookUsageText(
            webhook, [now](const QString& timestamp) { return formatRelativeTime(timestamp, now); });
        return webhook.secret_prefix + QStringLiteral("\u2026 \u00B7 ") + usage;
    }
    case RateRole:
        return webhook.rate_limit_per_minute;
    case RateTextRole:
        return QString::number(webhook.rate_limit_per_minute) + QStringLiteral("/min");
    case RateChoicesRole: {
        QVariantList choices;
        for (qint64 rate : webhookRateChoices(webhook)) {
            choices << rate;
        }
        return choices;
    }
    case BusyRole:
        return m_busyIDs.contains(webhook.id);
    default:
        return {};
    }
}

// Delegates read the roles by these names, so a rename here must be matched in the QML.
QHash<int, QByteArray> WebhookListModel::roleNames() const {
    return {{WebhookIDRole, "webhookID"},     {NameRole, "name"}, {EnabledRole, "enabled"},
            {DetailRole, "detail"},           {RateRole, "rate"}, {RateTextRole, "rateText"},
            {RateChoicesRole, "rateChoices"}, {BusyRole, "busy"}};
}

void WebhookListModel::setWebhooks(QList<IncomingWebhook> webhooks) {
    beginResetModel();
    m_webhooks = std::move(webhooks);
    endResetModel();
    emit countChanged();
}

void WebhookListModel::append(const IncomingWebhook& webhook) {
    // Both bounds are the old size: with 3 webhooks the new row is 3. The call has to come before
    // the list grows.
    beginInsertRows({}, int(m_webhooks.size()), int(m_webhooks.size()));
    m_webhooks << webhook;
    endInsertRows();
    emit countChanged();
}

void WebhookListModel::replace(const IncomingWebhook& webhook) {
    for (int row = 0; row < m_webhooks.size(); ++row) {
        if (m_webhooks[row].id == webhook.id) {
            m_webhooks[row] = webhook;
            // No role list is given, so views read every role of the row again.
            emit dataChanged(index(row), index(row));
            return;
        }
    }
}

void WebhookListModel::remove(const QString& webhookID) {
    // Runs from the end, so removing a row does not shift the ones still to be checked.
    for (int row = int(m_webhooks.size()) - 1; row >= 0; --row) {
        if (m_webhooks[row].id == webhookID) {
            beginRemoveRows({}, row, row);
            m_webhooks.removeAt(row);
            endRemoveRows();
        }
    }
    emit countChanged();
}

void WebhookListModel::setBusyIDs(QSet<QString> busyIDs) {
    if (m_busyIDs == busyIDs) {
        return;
    }
    m_busyIDs = std::move(busyIDs);
    // index(0) is a valid index only when there is a row. The whole range is announced, for
    // BusyRole alone, because the new set does not say which rows differ.
    if (!m_webhooks.isEmpty()) {
        emit dataChanged(index(0), index(int(m_webhooks.size()) - 1), {BusyRole});
    }
}

// Returns a copy, so the caller's webhook outlives a later reset or removal in the list. An
// unknown id gives nullopt.
std::optional<IncomingWebhook> WebhookListModel::find(const QString& webhookID) const {
    for (const IncomingWebhook& webhook : m_webhooks) {
        if (webhook.id == webhookID) {
            return webhook;
        }
    }
    return std::nullopt;
}

// ---- WebhooksPaneModel ----

WebhooksPaneModel::WebhooksPaneModel(QObject* parent)
    : QObject(parent)
    , m_list(new WebhookListModel(this)) {
    // m_store is read on each call, so the list follows a change of store, or its destruction,
    // without being given a new clock.
    m_list->setNow([this]() { return m_store ? m_store->clock().now() : QDateTime::currentDateTime(); });
}

void WebhooksPaneModel::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (store) {
        // Another account's answer never shows: a switch asks again.
        connect(store, &PallixStore::accountGenerationChanged, this, [this] { restart(); });
    }
    emit storeChanged();
    restart();
}

void WebhooksPaneModel::setRoomID(const QString& roomID) {
    if (m_roomID == roomID) {
        return;
    }
    m_roomID = roomID;
    emit roomIDChanged();
    restart();
}

void WebhooksPaneModel::setActive(bool active) {
    if (m_active == active) {
        return;
    }
    m_active = active;
    emit activeChanged();
    restart();
}

void WebhooksPaneModel::setName(const QString& name) {
    // Typing and pasting alike: anything past the limit is cut off at once.
    const QString limited = truncateGraphemes(name, nameLimit);
    // With 80 graphemes held, one more typed at the end is cut off again and ends in this branch.
    // A real change also emits stateChanged, because canCreate depends on the name.
    if (m_name == limited) {
        if (limited != name) {
            emit nameChanged(); // the field shows the cut text again
        }
        return;
    }
    m_name = limited;
    emit nameChanged();
    emit stateChanged();
}

// Counts graphemes, the unit setName cuts by, so a counter shown against nameLimit agrees with the
// cut.
int WebhooksPaneModel::nameLength() const {
    return graphemeCount(m_name);
}

void WebhooksPaneModel::setRate(int rate) {
    if (m_rate == rate) {
        return;
    }
    m_rate = rate;
    emit rateChanged();
}

QVariantList WebhooksPaneModel::ratesValue() const {
    QVariantList rates;
    for (qint64 rate : webhookRates()) {
        rates << rate;
    }
    return rates;
}

QString WebhooksPaneModel::revealedCommand() const {
    return m_revealed ? webhookCurlCommand(m_revealed->url) : QString();
}

// Appends the documentation path to the active account's address: a path of /team gives
// /team/docs/webhooks, an empty one /docs/webhooks. Without a store, an account or a web scheme
// the result is an empty, invalid QUrl.
QUrl WebhooksPaneModel::documentationURL() const {
    if (!m_store) {
        return {};
    }
    const std::optional<ActiveAccount> account = m_store->accounts().activeAccount();
    if (!account) {
        return {};
    }
    QUrl url = account->url;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
        return {};
    }
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    url.setPath(path + QStringLiteral("docs/webhooks"));
    // The address started as a copy of the account's, so its query and fragment would otherwise be
    // carried along.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

bool WebhooksPaneModel::openDocumentation() const {
    const QUrl url = documentationURL();
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void WebhooksPaneModel::setError(std::optional<QString> error) {
    if (m_error == error) {
        return;
    }
    m_error = std::move(error);
    emit stateChanged();
}

// The pane owns the set and hands the list a copy for BusyRole. Each true needs a matching false
// on every path where the pane still lives, or update keeps refusing that webhook.
void WebhooksPaneModel::setBusy(const QString& webhookID, bool busy) {
    if (busy) {
        m_busyIDs.insert(webhookID);
    } else {
        m_busyIDs.remove(webhookID);
    }
    m_list->setBusyIDs(m_busyIDs);
    emit stateChanged();
}

void WebhooksPaneModel::reload() {
    restart(true);
}

void WebhooksPaneModel::restart(bool force) {
    if (!m_active || !m_store || m_roomID.isEmpty()) {
        // A cancelled load may still get its reply; runLoad tests the token before it touches the
        // pane.
        m_load.cancel();
        return;
    }
    // The key is what the pane shows: a run for another room or account is dropped with its answer.
    const QString key = QString::number(m_store->accountGeneration()) + QLatin1Char(':') + m_roomID;
    // Generation 3 and room r1 give the key 3:r1. Inputs that lead to the same key start nothing
    // new unless reload forces it.
    if (!force && m_load.key() == key) {
        return;
    }
    // Rows of another room or account go at once, before any reply. A reload with an unchanged key
    // keeps its rows until the answer replaces them.
    if (m_load.key() != key) {
        m_list->setWebhooks({});
    }
    m_isLoading = true;
    setError(std::nullopt);
    emit stateChanged();
    // The run gets a guarded pointer and its own copy of the room id, because the pane may be
    // destroyed or change rooms during the wait.
    m_load.run(
        key,
        [self = QPointer<WebhooksPaneModel>(this), roomID = m_roomID](CancelToken token) {
            return runLoad(self, roomID, std::move(token));
        },
        true);
}

QCoro::Task<void> WebhooksPaneModel::runLoad(QPointer<WebhooksPaneModel> self, QString roomID,
                                             CancelToken token) {
    PallixClient* client = self->m_store->accounts().client();
    // The exception is stored rather than handled in the catch block, so success and failure pass
    // the same checks below.
    std::exception_ptr failure;
    WebhooksResponse reply;
    try {
        reply = co_await requests::roomWebhooks(*client, roomID);
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer is null once the pane is destroyed, so it is tested before any member is used. A
    // dropped run leaves m_isLoading alone too, since a newer run may have set it.
    if (!self || token.isCancelled()) {
        co_return;
    }
    if (failure) {
        self->setError(errorMessage(failure, loadFailedText));
    } else {
        self->m_list->setWebhooks(std::move(reply.webhooks));
    }
    self->m_isLoading = false;
    emit self->stateChanged();
}

void WebhooksPaneModel::create() {
    const QString trimmed = m_name.trimmed();
    // Repeats the canCreate test, since QML can call this at any time. The coroutine runs at once
    // up to its first wait, so m_isCreating is already set when this method returns and a second
    // press stops here.
    if (trimmed.isEmpty() || m_isCreating || !m_store) {
        return;
    }
    detach(runCreate(QPointer<WebhooksPaneModel>(this), m_roomID, trimmed, m_rate), "webhook create");
}

QCoro::Task<void> WebhooksPaneModel::runCreate(QPointer<WebhooksPaneModel> self, QString roomID, QString name,
                                               qint64 rate) {
    self->m_isCreating = true;
    self->setError(std::nullopt);
    emit self->stateChanged();
    PallixClient* client = self->m_store->accounts().client();
    std::exception_ptr failure;
    WebhookSecretResponse reply;
    try {
        reply = co_await requests::createWebhook(*client, roomID, name, rate);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // The pane shows another room now: neither its list nor its sheet is this reply's. The webhook
    // is listed with its own room, where rotating it gives a new address.
    if (self->m_roomID != roomID) {
        // The flag belongs to the pane, not the room: left set, it would keep canCreate false in
        // the new room as well.
        self->m_isCreating = false;
        emit self->stateChanged();
        co_return;
    }
    if (failure) {
        self->setError(errorMessage(failure, createFailedText));
    } else {
        // The webhook is appended before the reply is moved into m_revealed; the other order would
        // read a moved-from object. Name and rate are reset only on success, so a failed attempt
        // keeps what was typed.
        self->m_list->append(reply.webhook);
        self->setName(QString());
        self->setRate(defaultRate);
        self->m_revealed = std::move(reply);
        emit self->revealedChanged();
    }
    self->m_isCreating = false;
    emit self->stateChanged();
}

void WebhooksPaneModel::requestRotate(const QString& webhookID) {
    // An id that is not in the list gives nullopt, and confirmRotate then does nothing.
    m_rotating = m_list->find(webhookID);
    emit confirmationChanged();
}

void WebhooksPaneModel::requestRevoke(const QString& webhookID) {
    m_revoking = m_list->find(webhookID);
    emit confirmationChanged();
}

void WebhooksPaneModel::cancelConfirmation() {
    if (m_rotating || m_revoking) {
        m_rotating.reset();
        m_revoking.reset();
        emit confirmationChanged();
    }
}

void WebhooksPaneModel::confirmRotate() {
    if (!m_rotating || !m_store) {
        return;
    }
    // Copied before the reset destroys the stored value. Resetting before the request starts means
    // a second confirmation finds nothing to send.
    const IncomingWebhook webhook = *m_rotating;
    m_rotating.reset();
    emit confirmationChanged();
    detach(runRotate(QPointer<WebhooksPaneModel>(this), webhook), "webhook rotate");
}

QCoro::Task<void> WebhooksPaneModel::runRotate(QPointer<WebhooksPaneModel> self, IncomingWebhook webhook) {
    // Noted before the wait, to be compared with the room shown when the reply arrives.
    const QString roomID = self->m_roomID;
    self->setBusy(webhook.id, true);
    self->setError(std::nullopt);
    PallixClient* client = self->m_store->accounts().client();
    std::exception_ptr failure;
    WebhookSecretResponse reply;
    try {
        reply = co_await requests::rotateWebhook(*client, webhook.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // After a room change neither the secret nor an error of this rotation is shown, but the busy
    // mark still has to go.
    if (self->m_roomID != roomID) {
        self->setBusy(webhook.id, false);
        co_return;
    }
    if (failure) {
        self->setError(errorMessage(failure, rotateFailedText));
    } else {
        self->m_list->replace(reply.webhook);
        self->m_revealed = std::move(reply);
        emit self->revealedChanged();
    }
    self->setBusy(webhook.id, false);
}

void WebhooksPaneModel::confirmRevoke() {
    if (!m_revoking || !m_store) {
        return;
    }
    // Same order as in confirmRotate: copy, clear the question, then send.
    const IncomingWebhook webhook = *m_revoking;
    m_revoking.reset();
    emit confirmationChanged();
    detach(runRevoke(QPointer<WebhooksPaneModel>(this), webhook), "webhook revoke");
}

QCoro::Task<void> WebhooksPaneModel::runRevoke(QPointer<WebhooksPaneModel> self, IncomingWebhook webhook) {
    self->setBusy(webhook.id, true);
    self->setError(std::nullopt);
    PallixClient* client = self->m_store->accounts().client();
    std::exception_ptr failure;
    try {
        co_await requests::deleteWebhook(*client, webhook.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        self->setError(errorMessage(failure, revokeFailedText));
    } else {
        // Removal goes by id, so a list loaded anew during the wait loses only a row that carries
        // this id, if there is one.
        self->m_list->remove(webhook.id);
    }
    self->setBusy(webhook.id, false);
}

// Passes on only the switch, with nullopt for the rate; setWebhookRate does the reverse. The row
// itself changes when the reply arrives, not here.
void WebhooksPaneModel::setEnabled(const QString& webhookID, bool enabled) {
    if (const auto webhook = m_list->find(webhookID)) {
        update(*webhook, enabled, std::nullopt);
    }
}

void WebhooksPaneModel::setWebhookRate(const QString& webhookID, int rate) {
    if (const auto webhook = m_list->find(webhookID)) {
        update(*webhook, std::nullopt, rate);
    }
}

void WebhooksPaneModel::update(IncomingWebhook webhook, std::optional<bool> enabled,
                               std::optional<qint64> rate) {
    // A row's controls are off while its own request runs, so a second press never repeats a stale value.
    if (!m_store || m_busyIDs.contains(webhook.id)) {
        return;
    }
    detach(runUpdate(QPointer<WebhooksPaneModel>(this), std::move(webhook), enabled, rate), "webhook update");
}

QCoro::Task<void> WebhooksPaneModel::runUpdate(QPointer<WebhooksPaneModel> self, IncomingWebhook webhook,
                                               std::optional<bool> enabled, std::optional<qint64> rate) {
    self->setBusy(webhook.id, true);
    self->setError(std::nullopt);
    PallixClient* client = self->m_store->accounts().client();
    std::exception_ptr failure;
    IncomingWebhook reply;
    try {
        reply = co_await requests::updateWebhook(*client, webhook.id, enabled, rate);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // The row takes the webhook from the reply, not the requested value. After a failure it keeps
    // its old values.
    if (failure) {
        self->setError(errorMessage(failure, updateFailedText));
    } else {
        self->m_list->replace(reply);
    }
    self->setBusy(webhook.id, false);
}

// revealedURL and revealedCommand both read this reply, so dropping it empties them together.
void WebhooksPaneModel::closeSecret() {
    if (m_revealed) {
        m_revealed.reset();
        emit revealedChanged();
    }
}

void WebhooksPaneModel::copyToClipboard(const QString& text) const {
    copyPlainText(text);
}

} // namespace pallix
