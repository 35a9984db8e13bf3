/*
 * Loads the shares of one room and turns them, with the user's rights, into the texts and rows a
 * pane displays. Each input that decides what to load has a setter that stores it, emits changed
 * and calls restart, which cancels, keeps or starts the keyed request. runLoad writes the answer
 * or the error back, and the getters derive everything from those fields on each read. The web
 * link is separate: it is built from the active account's address without a request.
 */
#include "rooms/SharingPaneModel.h"

#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "client/RoomRequests.h"
#include "common/DateFormats.h"
#include "model/Timestamp.h"
#include "store/ViewInputs.h"

#include <QDesktopServices>

namespace pallix {

QUrl roomWebURL(const QUrl& spaceURL, const QString& roomID) {
    // Only an http or https address with a host gives a link; otherwise the empty URL tells
    // callers that there is none.
    if (!spaceURL.isValid() ||
        (spaceURL.scheme() != QLatin1String("https") && spaceURL.scheme() != QLatin1String("http")) ||
        spaceURL.host().isEmpty() || roomID.isEmpty()) {
        return {};
    }
    QUrl url = spaceURL;
    QString path = url.path(QUrl::FullyEncoded);
    // A Space may live below a path: "/chat" and the id "a/b" give "/chat/rooms/a%2Fb", the slash
    // of the id staying encoded.
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    // The id is one path segment, whatever it holds.
    url.setPath(path + QStringLiteral("rooms/") + QString::fromLatin1(QUrl::toPercentEncoding(roomID)),
                QUrl::StrictMode);
    // A query or fragment of the Space address does not belong to the room's page.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

SharingPaneModel::SharingPaneModel(QObject* parent)
    : QObject(parent) {}

void SharingPaneModel::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (store) {
        // Another account's answer never shows: a switch asks again.
        connect(store, &PallixStore::accountGenerationChanged, this, [this] { restart(); });
    }
    emit changed();
    restart();
}

void SharingPaneModel::setRoomID(const QString& roomID) {
    if (m_roomID != roomID) {
        m_roomID = roomID;
        emit changed();
        restart();
    }
}

void SharingPaneModel::setActive(bool active) {
    if (m_active != active) {
        m_active = active;
        emit changed();
        // Hiding the pane also goes through restart, which then cancels the running request.
        restart();
    }
}

void SharingPaneModel::setCanShare(bool canShare) {
    if (m_canShare != canShare) {
        m_canShare = canShare;
        emit changed();
        // A right that arrives while the pane is open loads the shares then.
        restart();
    }
}

void SharingPaneModel::setShowsWebLink(bool shows) {
    // The link needs no request, so unlike the other inputs this one does not restart the load.
    if (m_showsWebLink != shows) {
        m_showsWebLink = shows;
        emit changed();
    }
}

Room SharingPaneModel::room() const {
    if (m_store) {
        if (std::optional<Room> stored = m_store->room(m_roomID)) {
            return *stored;
        }
    }
    return Room{};
}

// The order of the tests is the priority: a room hosted elsewhere reports that even without the
// right to share, and a running load hides an earlier error.
QString SharingPaneModel::state() const {
    if (!room().is_local) {
        return QStringLiteral("elsewhere");
    }
    if (!m_canShare) {
        return QStringLiteral("noRight");
    }
    if (m_isLoading) {
        return QStringLiteral("loading");
    }
    return m_error ? QStringLiteral("error") : QStringLiteral("summary");
}

QList<RoomShare> SharingPaneModel::visibleShares() const {
    QList<RoomShare> visible;
    for (const RoomShare& share : m_shares) {
        // Every status but these two stays visible, so a share that is not yet accepted is listed
        // and counted too.
        if (share.status != QLatin1String("revoked") && share.status != QLatin1String("rejected")) {
            visible << share;
        }
    }
    return visible;
}

QString SharingPaneModel::title() const {
    const QString s = state();
    if (s == QLatin1String("elsewhere")) {
        return QStringLiteral("Hosted elsewhere");
    }
    if (s == QLatin1String("noRight")) {
        return QStringLiteral("Sharing");
    }
    // Counts the visible shares only: two shares of which one is revoked read "Shared with 1
    // server".
    const qsizetype n = visibleShares().size();
    if (n == 0) {
        return QStringLiteral("Not shared");
    }
    return QStringLiteral("Shared with %1 %2")
        .arg(n)
        .arg(n == 1 ? QStringLiteral("server") : QStringLiteral("servers"));
}

QString SharingPaneModel::text() const {
    const QString s = state();
    if (s == QLatin1String("elsewhere")) {
        return QStringLiteral("This channel belongs to ") + room().owner_server_id +
               QStringLiteral(". Sharing is managed there.");
    }
    if (s == QLatin1String("noRight")) {
        return QStringLiteral("Ask the channel owner or an administrator to share this channel.");
    }
    return visibleShares().isEmpty() ? QStringLiteral("Only people on this server have access.")
                                     : QStringLiteral("Connected servers have the permissions shown below.");
}

QVariantList SharingPaneModel::sharesValue() const {
    QVariantList out;
    for (const RoomShare& share : visibleShares()) {
        // A creation time that does not parse is shown as the server sent it instead of leaving
        // the date out.
        const std::optional<QDateTime> created = parseServerTimestamp(share.created_at);
        out << QVariantMap{
            {QStringLiteral("id"), share.id},
            {QStringLiteral("peer"), share.peer_server_id},
            {QStringLiteral("status"), share.statusLabel()},
            {QStringLiteral("date"),
             QStringLiteral("Shared ") + (created ? formatMediumDate(*created) : share.created_at)},
            {QStringLiteral("permissions"), share.permissions.summary()}};
    }
    return out;
}

QUrl SharingPaneModel::webURL() const {
    if (!m_showsWebLink || !m_store) {
        return {};
    }
    const std::optional<ActiveAccount> account = m_store->accounts().activeAccount();
    return account ? roomWebURL(account->url, m_roomID) : QUrl();
}

// False when there is no link to open or the desktop refuses it.
bool SharingPaneModel::openWebPage() const {
    const QUrl url = webURL();
    return url.isValid() && QDesktopServices::openUrl(url);
}

void SharingPaneModel::reload() {
    restart(true);
}

// Preconditions are tested first, then the key decides: an unchanged key keeps the current run or
// answer unless force is set, and a new key starts over.
void SharingPaneModel::restart(bool force) {
    if (!m_active || !m_store) {
        m_task.cancel();
        return;
    }
    if (!room().is_local || !m_canShare) {
        m_task.cancel();
        // No answer will arrive for the cancelled run, so the loading flag has to be cleared here.
        if (m_isLoading) {
            m_isLoading = false;
            emit changed();
        }
        return;
    }
    // The key is what the pane shows: a run for another room or account is dropped with its answer.
    const QString key = QString::number(m_store->accountGeneration()) + QLatin1Char(':') + m_roomID;
    if (!force && m_task.key() == key) {
        return;
    }
    // Shares of another room or account go at once, while a forced reload of the same key keeps
    // the old ones until the answer replaces them.
    if (m_task.key() != key) {
        m_shares.clear();
    }
    m_isLoading = true;
    m_error.reset();
    emit changed();
    m_task.run(
        key,
        [self = QPointer<SharingPaneModel>(this), roomID = m_roomID](CancelToken token) {
            return runLoad(self, roomID, std::move(token));
        },
        true);
}

// Static with a guarded pointer, because the model can be destroyed while the request is awaited;
// self must be tested again after the co_await before it is used.
QCoro::Task<void> SharingPaneModel::runLoad(QPointer<SharingPaneModel> self, QString roomID,
                                            CancelToken token) {
    PallixClient* client = self->m_store->accounts().client();
    std::exception_ptr failure;
    RoomSharesResponse reply;
    try {
        reply = co_await requests::roomShares(*client, roomID);
    } catch (...) {
        // Held back rather than shown here, so that the check below covers failures as well as
        // answers.
        failure = std::current_exception();
    }
    // A cancelled run writes nothing, not even the loading flag, which may belong to a newer run
    // by now.
    if (!self || token.isCancelled()) {
        co_return;
    }
    if (failure) {
        // A failed reload sets only the error; the shares of the last good answer remain in
        // m_shares.
        self->m_error = errorMessage(failure, loadFailedText);
    } else {
        self->m_shares = std::move(reply.shares);
    }
    self->m_isLoading = false;
    emit self->changed();
}

} // namespace pallix
