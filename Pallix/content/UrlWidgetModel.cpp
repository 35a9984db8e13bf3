/*
 * Keeps one web widget's page loaded while its card is on screen. Changes of panel, account,
 * widget, scene or visibility go through update(), which builds a key from them; a key that
 * differs from the task's starts load() anew. load() clears the old page, fetches the HTML, stores
 * it or an error and emits pageChanged, then waits and fetches again if the widget has a refresh
 * interval. It is a static coroutine that reaches the model through a QPointer, because the model
 * may be destroyed while it waits.
 */
#include "content/UrlWidgetModel.h"
#include "store/ViewInputs.h"

#include "content/ContentRules.h"
#include "content/RoomContentPanel.h"

#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "client/RoomRequests.h"

namespace pallix {

UrlWidgetModel::UrlWidgetModel(QObject* parent)
    : QObject(parent) {}

UrlWidgetModel::~UrlWidgetModel() {
    m_task.cancel();
}

void UrlWidgetModel::setPanel(RoomContentPanel* panel) {
    if (!switchSource(this, m_panel, panel)) {
        return;
    }
    if (panel) {
        setClock(panel->clock());
        // A reload of the panel with another revision, or a switch of account, restarts the loading.
        connect(panel, &RoomContentPanel::contentChanged, this, &UrlWidgetModel::update);
        if (AccountStore* accounts = panel->accounts()) {
            connect(accounts, &AccountStore::accountChanged, this, &UrlWidgetModel::update);
        }
    }
    update();
}

void UrlWidgetModel::setWidgetID(const QString& id) {
    if (m_widgetID != id) {
        m_widgetID = id;
        update();
    }
}

void UrlWidgetModel::setSceneActive(bool active) {
    if (m_sceneActive != active) {
        m_sceneActive = active;
        update();
    }
}

void UrlWidgetModel::setVisible(bool visible) {
    if (m_visible == visible) {
        return;
    }
    m_visible = visible;
    if (!visible) {
        m_task.cancel();
        if (m_html) {
            m_html.reset();
            emit pageChanged();
        }
    }
    update();
}

void UrlWidgetModel::setAvailableWidth(double width) {
    if (!qFuzzyCompare(m_availableWidth, width)) {
        m_availableWidth = width;
        // The width changes the frame's size but is no part of the task key, so resizing the card
        // skips update() and keeps the page.
        emit inputsChanged();
    }
}

std::optional<RoomWidget> UrlWidgetModel::widget() const {
    return m_panel ? m_panel->widget(m_widgetID) : std::nullopt;
}

bool UrlWidgetModel::disabled() const {
    const std::optional<RoomWidget> w = widget();
    return w && w->enabled == false;
}

double UrlWidgetModel::frameWidth() const {
    const std::optional<RoomWidget> w = widget();
    return w ? widgetFrameWidth(*w, m_availableWidth) : m_availableWidth;
}

double UrlWidgetModel::frameHeight() const {
    const std::optional<RoomWidget> w = widget();
    return w ? widgetFrameHeight(*w, frameWidth()) : 360.0;
}

bool UrlWidgetModel::shouldLoad() const {
    const std::optional<RoomWidget> w = widget();
    return w && widgetShouldLoad(*w, m_sceneActive, m_visible);
}

QString UrlWidgetModel::accountID() const {
    AccountStore* accounts = m_panel ? m_panel->accounts() : nullptr;
    return accounts && accounts->account() ? accounts->account()->id : QString();
}

QString UrlWidgetModel::taskKey() const {
    const std::optional<RoomWidget> w = widget();
    return w ? widgetTaskKey(accountID(), *w, shouldLoad(), m_reload) : QString();
}

QString UrlWidgetModel::pageHtml() const {
    return m_html ? widgetPage(*m_html) : QString();
}

void UrlWidgetModel::reloadWidget() {
    // The count goes into the key, so raising it gives update() a new key for an unchanged widget.
    // While hidden, the raised count is kept for the next load.
    ++m_reload;
    update();
}

void UrlWidgetModel::update() {
    emit inputsChanged();
    if (!m_visible) {
        return; // the task runs only while the view is on screen
    }
    const QString key = taskKey();
    // A signal that leaves the key as it was does not disturb the load in progress or its wait.
    if (m_task.key() == key) {
        return;
    }
    QPointer<UrlWidgetModel> self(this);
    m_task.run(key, [self](CancelToken cancel) { return load(self, cancel); });
}

QCoro::Task<void> UrlWidgetModel::load(QPointer<UrlWidgetModel> self, CancelToken cancel) {
    if (!self) {
        co_return;
    }
    if (self->m_html || self->m_error) {
        self->m_html.reset();
        self->m_error.reset();
        emit self->pageChanged();
    }
    // shouldLoad() is true only if the widget exists, and the dereference of widget below relies
    // on that.
    if (!self->shouldLoad() || !self->m_panel || !self->m_panel->accounts()) {
        co_return;
    }
    // A reply that arrives after the account has changed is dropped by comparing with this.
    const QString remembered = self->accountID();
    const std::optional<RoomWidget> widget = self->widget();
    const QString roomID = self->m_panel->roomID();
    const qint64 refreshMs = widgetRefreshMs(*widget);
    while (true) {
        try {
            PallixClient* client = self->m_panel->accounts()->client();
            QCoro::Task<UrlWidgetContent> request =
                requests::widgetContent<UrlWidgetContent>(*client, roomID, widget->id, cancel);
            const UrlWidgetContent reply = co_await std::move(request);
            if (!self || cancel.isCancelled() || self->accountID() != remembered) {
                co_return;
            }
            // A refresh that brings the same HTML emits nothing, so views are not told to show the
            // page again.
            const bool changed = self->m_html != reply.html || self->m_error;
            self->m_html = reply.html;
            self->m_error.reset();
            if (changed) {
                emit self->pageChanged();
            }
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!self || cancel.isCancelled() || isCancellation(error)) {
                co_return;
            }
            // A failed refresh also removes the page shown before and ends the loop; fetching
            // resumes when a new load starts.
            self->m_html.reset();
            self->m_error = errorMessage(error, loadFailedText);
            emit self->pageChanged();
            co_return;
        }
        if (refreshMs <= 0) {
            co_return;
        }
        // The wait begins after the reply: with refreshMs at 60000 and a request that takes 2000
        // ms, requests start 62000 ms apart.
        QCoro::Task<void> waiting = sleepFor(*self->m_clock, refreshMs, cancel);
        co_await std::move(waiting);
        // The panel or its store may have gone during the wait, and the next round dereferences
        // both.
        if (!self || cancel.isCancelled() || !self->m_panel || !self->m_panel->accounts()) {
            co_return;
        }
    }
}

RoomContentPanel* UrlWidgetModel::panel() const {
    return m_panel;
}

} // namespace pallix
