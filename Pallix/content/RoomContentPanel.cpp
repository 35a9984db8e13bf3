/*
 * Keeps a room's links and widgets loaded while the panel is shown, and carries out removals and
 * the actions of the cards. updateTask() compares loadKey() with the key of the running task and
 * starts keyedLoop() when they differ. That loop, refresh() and remove() all go through load(),
 * which starts the shared round m_run or joins it; runLoads() sends the request and applyData()
 * publishes the reply. m_data holds the records that lookups and the editor use, while the two row
 * models hold the same content for the views.
 */
#include "content/RoomContentPanel.h"
#include "store/ViewInputs.h"

#include "content/ContentRules.h"

#include "client/ApiError.h"
#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "client/RoomRequests.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace pallix {

RoomContentPanel::RoomContentPanel(QObject* parent)
    : QObject(parent)
    , m_links(new ContentRowsModel(this))
    , m_widgets(new ContentRowsModel(this)) {
    // canManageCurrentTab and currentListIsEmpty depend on both the data and the tab, and announce
    // changes through stateChanged alone, so both signals are passed on to it.
    connect(this, &RoomContentPanel::contentChanged, this, &RoomContentPanel::stateChanged);
    connect(this, &RoomContentPanel::tabChanged, this, &RoomContentPanel::stateChanged);
}

RoomContentPanel::~RoomContentPanel() {
    m_task.cancel();
    m_run.cancel();
}

void RoomContentPanel::setClock(Clock& clock) {
    // The clock is kept by address and not owned, so it must outlive the panel. The ticker gets
    // the same one, so that badges and refreshes follow one time.
    m_clock = &clock;
    m_ticker.setClock(clock);
}

void RoomContentPanel::setAccounts(AccountStore* accounts) {
    if (!switchSource(this, m_accounts, accounts)) {
        return;
    }
    if (accounts) {
        connect(accounts, &AccountStore::accountChanged, this, &RoomContentPanel::updateTask);
    }
    emit accountsChanged();
    updateTask();
}

void RoomContentPanel::setStore(PallixStore* store) {
    if (!switchSource(this, m_store, store)) {
        return;
    }
    if (store) {
        // The content revision is part of the room list, so this signal is how a change of content
        // gets noticed. If the key goes from "a1:7" to "a1:8" a new task starts; if it stays
        // "a1:7" the running loop keeps its rhythm.
        connect(store, &PallixStore::roomsChanged, this, [this] {
            emit roomTitleChanged();
            updateTask();
        });
    }
    emit storeChanged();
    emit roomTitleChanged();
    updateTask();
}

void RoomContentPanel::setRoomID(const QString& roomID) {
    if (m_roomID == roomID) {
        return;
    }
    m_roomID = roomID;
    emit roomChanged();
    emit roomTitleChanged();
    updateTask();
}

void RoomContentPanel::setActive(bool active) {
    if (m_active == active) {
        return;
    }
    // Set before the calls below, because updateTask() and the ticker's callback both read it.
    m_active = active;
    emit activeChanged();
    if (active) {
        startTicking();
    } else {
        m_ticker.stop();
    }
    updateTask();
}

QString RoomContentPanel::roomTitle() const {
    if (m_store) {
        for (const Room& room : m_store->rooms()) {
            if (room.id == m_roomID) {
                return QStringLiteral("#") + m_store->title(room);
            }
        }
    }
    // Used while there is no store, or while its list does not hold this room.
    return QStringLiteral("#") + QStringLiteral("Channel");
}

void RoomContentPanel::setTab(const QString& tab) {
    if (m_tab == tab) {
        return;
    }
    m_tab = tab;
    emit tabChanged();
}

bool RoomContentPanel::canManageCurrentTab() const {
    if (!m_data) {
        return false;
    }
    return m_tab == QLatin1String("Widgets") ? m_data->canManageWidgets() : m_data->can_manage;
}

bool RoomContentPanel::currentListIsEmpty() const {
    // No data counts as empty, both before the first reply and after a refusal has cleared it.
    // loaded() tells this from a list that really has no items.
    if (!m_data) {
        return true;
    }
    return m_tab == QLatin1String("Links") ? m_data->links.isEmpty() : m_data->widgets.isEmpty();
}

std::optional<qint64> RoomContentPanel::contentRevision() const {
    if (!m_store) {
        return std::nullopt;
    }
    for (const Room& room : m_store->rooms()) {
        if (room.id == m_roomID) {
            return room.content_revision;
        }
    }
    return std::nullopt;
}

QString RoomContentPanel::loadKey() const {
    const QString account = m_accounts && m_accounts->account() ? m_accounts->account()->id : QString();
    return account + QLatin1Char(':') + QString::number(contentRevision().value_or(-1));
}

// ---- Loading ----

void RoomContentPanel::updateTask() {
    if (!m_active || !m_accounts || m_roomID.isEmpty()) {
        // Hiding the panel ends the loop and its round but leaves m_data and the rows alone, so
        // the last content is still there when the panel is shown again.
        if (m_task.key()) {
            m_task.cancel();
            stopLoads();
        }
        return;
    }
    const QString key = loadKey();
    if (m_task.key() == key) {
        return;
    }
    // The old round's reply belongs to the old key: it is dropped, and the new task loads afresh.
    stopLoads();
    QPointer<RoomContentPanel> self(this);
    m_task.run(key, [self](CancelToken cancel) { return keyedLoop(self, cancel); });
}

void RoomContentPanel::stopLoads() {
    // The handle is emptied so that the next load() starts a new round instead of joining the
    // cancelled one, and a repeat asked of the old round is forgotten. The loading flag is cleared
    // here because a cancelled round returns without touching it; otherwise it could switch off
    // the flag of its successor.
    if (m_run.isValid() && !m_run.isFinished()) {
        m_run.cancel();
        m_run = {};
        m_again = false;
        setLoading(false);
    }
}

QCoro::Task<void> RoomContentPanel::keyedLoop(QPointer<RoomContentPanel> self, CancelToken cancel) {
    if (!self) {
        co_return;
    }
    {
        QCoro::Task<void> first = self->load();
        co_await std::move(first);
    }
    while (self && !cancel.isCancelled()) {
        // The pause starts when the load has ended, not when it began: if a load takes 2 s, the
        // next one begins 62 s after it did.
        QCoro::Task<void> waiting = sleepFor(self->clock(), refreshIntervalMs, cancel);
        co_await std::move(waiting);
        // Checked again after the pause, or a loop that was dropped meanwhile would load once
        // more.
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        QCoro::Task<void> again = self->load();
        co_await std::move(again);
    }
}

QCoro::Task<void> RoomContentPanel::load() {
    QPointer<RoomContentPanel> self(this);
    if (m_run.isValid() && !m_run.isFinished()) {
        // A flag, not a count: three calls during one request lead to one further request, not
        // three. The repeat matters because the reply under way may have been made before the
        // change the caller wants to see.
        m_again = true;
    } else {
        m_run = SharedTask<void>::start([self](CancelToken cancel) { return runLoads(self, cancel); });
    }
    // A copy of the handle, since stopLoads() may empty m_run during the wait. Nothing of the
    // panel is touched after it, so the panel may be gone by then.
    const SharedTask<void> run = m_run;
    try {
        QCoro::Task<void> waiting = run.wait();
        co_await std::move(waiting);
    } catch (...) {
        // A dropped round ends as a cancellation; the panel has nothing to show for it.
    }
}

QCoro::Task<void> RoomContentPanel::runLoads(QPointer<RoomContentPanel> self, CancelToken cancel) {
    // A key change or the panel's end cancels the round: whatever it still brings is dropped.
    const auto stale = [&] { return !self || cancel.isCancelled(); };
    if (stale()) {
        co_return;
    }
    self->setLoading(true);
    do {
        // Cleared before the request goes out. A load() that arrives during the wait sets it again
        // and is seen at the end of the loop; clearing it afterwards would lose that call.
        self->m_again = false;
        try {
            if (!self->m_accounts) {
                // Leaves the loop but not the function, so the loading flag is still reset below.
                break;
            }
            PallixClient* client = self->m_accounts->client();
            QCoro::Task<RoomContentResponse> request =
                requests::roomContent<RoomContentResponse>(*client, self->m_roomID, cancel);
            RoomContentResponse reply = co_await std::move(request);
            if (stale()) {
                co_return;
            }
            self->applyData(std::move(reply));
            self->setError(std::nullopt);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (stale()) {
                co_return;
            }
            if (!isCancellation(error)) {
                try {
                    std::rethrow_exception(error);
                } catch (const PallixAPIError& api) {
                    // With these answers the account can no longer read the content, so what was
                    // shown is removed. After other failures, such as a 500 or a lost connection,
                    // the old content stays and only the error is added.
                    if (api.status == 401 || api.status == 403 || api.status == 404) {
                        self->m_data.reset();
                        self->m_links->setRows({});
                        self->m_widgets->setRows({});
                        emit self->contentChanged();
                    }
                } catch (...) {
                }
                self->setError(errorMessage(error, loadFailedText));
            }
        }
    } while (self && self->m_again && !stale());
    if (!stale()) {
        self->setLoading(false);
    }
}

void RoomContentPanel::applyData(RoomContentResponse data) {
    QList<QVariantMap> links;
    for (const RoomLink& link : data.links) {
        links.append(linkRow(link));
    }
    QList<QVariantMap> widgets;
    for (const RoomWidget& widget : data.widgets) {
        widgets.append(widgetRow(widget));
    }
    // The rows are built before this move, which takes the lists out of data. The signal comes
    // last, so its listeners find the records and both models in step.
    m_data = std::move(data);
    m_links->setRows(std::move(links));
    m_widgets->setRows(std::move(widgets));
    emit contentChanged();
}

void RoomContentPanel::setLoading(bool loading) {
    if (m_loading != loading) {
        m_loading = loading;
        emit loadingChanged();
    }
}

void RoomContentPanel::setError(std::optional<QString> error) {
    if (m_error != error) {
        m_error = std::move(error);
        emit errorChanged();
    }
}

void RoomContentPanel::refresh() {
    detach(load(), "content refresh");
}

// ---- Editor and removal ----

void RoomContentPanel::setEditing(bool editing) {
    if (m_editing != editing) {
        m_editing = editing;
        emit editingChanged();
    }
}

std::optional<RoomLink> RoomContentPanel::link(const QString& id) const {
    if (m_data) {
        for (const RoomLink& link : m_data->links) {
            if (link.id == id) {
                // Returned as a copy, so the item handed to the editor survives a reload that
                // replaces m_data.
                return link;
            }
        }
    }
    return std::nullopt;
}

std::optional<RoomWidget> RoomContentPanel::widget(const QString& id) const {
    if (m_data) {
        for (const RoomWidget& widget : m_data->widgets) {
            if (widget.id == id) {
                return widget;
            }
        }
    }
    return std::nullopt;
}

void RoomContentPanel::startAdding() {
    // Closing the editor does not clear these, and an item left from an earlier edit would make
    // the editor open on it instead of on an empty form.
    m_editLink.reset();
    m_editWidget.reset();
    setEditing(true);
}

void RoomContentPanel::startEditingLink(const QString& id) {
    // The id is looked up in the current data, so a card whose item a reload has just removed does
    // not open the editor.
    m_editLink = link(id);
    m_editWidget.reset();
    if (m_editLink) {
        setEditing(true);
    }
}

void RoomContentPanel::startEditingWidget(const QString& id) {
    m_editWidget = widget(id);
    m_editLink.reset();
    if (m_editWidget) {
        setEditing(true);
    }
}

void RoomContentPanel::askToRemove(const QString& kind, const QString& id) {
    // remove() treats a kind other than "widgets" as a link, so unknown kinds have to be stopped
    // here.
    if (kind != QLatin1String("links") && kind != QLatin1String("widgets")) {
        return;
    }
    m_removing = std::make_pair(kind, id);
    emit removingChanged();
}

void RoomContentPanel::confirmRemoval() {
    if (!m_removing) {
        return;
    }
    // The pair is copied out before the reset, which would otherwise leave both names pointing
    // into an emptied optional. Resetting before the removal starts makes a second confirmation do
    // nothing.
    const auto [kind, id] = *m_removing;
    m_removing.reset();
    emit removingChanged();
    detach(removal(QPointer<RoomContentPanel>(this), kind, id), "content removal");
}

void RoomContentPanel::cancelRemoval() {
    if (m_removing) {
        m_removing.reset();
        emit removingChanged();
    }
}

QCoro::Task<void> RoomContentPanel::removal(QPointer<RoomContentPanel> self, QString kind, QString id) {
    QCoro::Task<void> running = self->remove(kind, id);
    co_await std::move(running);
}

// Both strings are taken by value because the coroutine may outlive the caller's; references could
// dangle after the first wait.
QCoro::Task<void> RoomContentPanel::remove(QString kind, QString id) {
    QPointer<RoomContentPanel> self(this);
    if (!m_accounts) {
        co_return;
    }
    try {
        PallixClient* client = m_accounts->client();
        const auto contentKind =
            kind == QLatin1String("widgets") ? requests::ContentKind::widgets : requests::ContentKind::links;
        QCoro::Task<void> deleting = requests::removeRoomContent(*client, m_roomID, contentKind, id);
        co_await std::move(deleting);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self) {
            // The list is left as it is, with the item still in it. The message stays until a
            // later load clears or replaces it.
            self->setError(errorMessage(error, removeFailedText));
        }
        co_return;
    }
    // The row is not taken out by hand: it goes when the reload brings a list without it. If a
    // round is already running, load() makes it go once more, so an older reply does not have the
    // last word.
    if (self) {
        QCoro::Task<void> reloading = self->load();
        co_await std::move(reloading);
    }
}

// ---- Cards ----

void RoomContentPanel::startTicking() {
    QPointer<RoomContentPanel> self(this);
    // Each step arms the next, so the chain ends once the panel is no longer active.
    m_ticker.start(freshnessIntervalMs, [self] {
        if (self && self->m_active) {
            ++self->m_tick;
            emit self->tickChanged();
            self->startTicking();
        }
    });
}

QString RoomContentPanel::freshness(const QString& widgetID) const {
    const std::optional<RoomWidget> found = widget(widgetID);
    if (!found) {
        return {};
    }
    // The result changes with time alone, without new data, which is why the views read it again
    // on each tick. A badge can lag by one step: content that turns overdue just after a tick
    // shows it about 15 s later.
    return freshnessText(freshnessOf(*found, m_clock->now()));
}

QString RoomContentPanel::apiAddress(const QString& widgetID) const {
    const QString server = m_accounts && m_accounts->account() ? m_accounts->account()->serverURL : QString();
    return integrationAddress(server, m_roomID, widgetID);
}

void RoomContentPanel::copyAPIAddress(const QString& widgetID) const {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(apiAddress(widgetID));
    }
}

bool RoomContentPanel::openLink(const QString& url) const {
    // Checked at the moment of opening, so an address with another scheme, such as ftp, or with a
    // user name never reaches the system. False can also mean that the system could not open an
    // accepted address.
    const std::optional<QUrl> openable = openableURL(url);
    if (!openable) {
        return false;
    }
    return QDesktopServices::openUrl(*openable);
}

} // namespace pallix
