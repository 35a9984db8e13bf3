/*
 * Turns what is typed in the sheet for a link or a web widget into a save request, and keeps the
 * sheet's state around it. setPanel() or configure() fixes the mode and the item, fill() writes
 * that item or the defaults into m_form, and save() reads the form back through linkFields() or
 * widgetFields(). Whether an item is held decides between adding and changing, so a create whose
 * answer was lost can become an edit once its item is found. save() suspends at the request and at
 * the panel's reload, and checks after each that the editor still exists.
 */
#include "content/RoomContentEditor.h"

#include "content/ContentRules.h"
#include "content/RoomContentPanel.h"

#include "client/ApiError.h"
#include "client/ErrorText.h"
#include "client/PallixClient.h"

namespace pallix {

namespace {

// Empty: none. Otherwise the number, or 0 for text that is not one.
std::optional<qint64> optionalNumber(const QString& text) {
    // Only truly empty text means no limit: "" gives none, "800" gives 800, and "8o0" or a single
    // space gives 0.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return wholeNumber(text).value_or(0);
}

} // namespace

requests::LinkFields linkFields(const ContentEditorForm& form, qint64 position) {
    // The texts go out untrimmed. canSave() trims only for its own test, so a title typed as "
    // News " keeps its spaces.
    return {form.title, form.url, form.description, position};
}

requests::WidgetFields widgetFields(const ContentEditorForm& form) {
    requests::WidgetFields widget;
    widget.title = form.title;
    widget.sourceURL = form.url;
    // Text that is no number becomes -1 here and 0 for the height below, not the form's defaults:
    // "300" gives 300, "5m" gives -1, and a typed 0 stays 0.
    widget.cacheSeconds = wholeNumber(form.interval).value_or(-1);
    widget.height = wholeNumber(form.height).value_or(0);
    widget.lazyLoad = form.lazyLoad;
    widget.enabled = form.enabled;
    if (form.useRatio) {
        widget.aspectRatio = form.aspectRatio;
    }
    widget.maxHeight = optionalNumber(form.maxHeight);
    widget.maxWidth = optionalNumber(form.maxWidth);
    // The flag is tested first, so it wins over a token typed as well.
    if (form.clearToken) {
        widget.bearerToken = QString();
    } else if (!form.bearerToken.isEmpty()) {
        widget.bearerToken = form.bearerToken;
    }
    return widget;
}

RoomContentEditor::RoomContentEditor(QObject* parent)
    : QObject(parent) {}

RoomContentEditor::~RoomContentEditor() {
    // The token lives only in the form while the editor is open.
    m_form.bearerToken.fill(u'\0');
}

void RoomContentEditor::setPanel(RoomContentPanel* panel) {
    // Setting the same panel again must not reach configure(), which would refill the form over
    // what the user has typed.
    if (m_panel == panel) {
        return;
    }
    m_panel = panel;
    emit panelChanged();
    if (panel) {
        // The tab is read once, here: a later change of tab leaves the mode of an open editor
        // alone. A null panel leaves the mode, the item and the form as they were.
        const bool widget = panel->tab() == QLatin1String("Widgets");
        configure(panel->roomID(), widget, widget ? std::nullopt : panel->editLink(),
                  widget ? panel->editWidget() : std::nullopt);
    }
}

void RoomContentEditor::configure(const QString& roomID, bool widget, std::optional<RoomLink> link,
                                  std::optional<RoomWidget> existingWidget) {
    m_roomID = roomID;
    m_widget = widget;
    m_link = std::move(link);
    m_existingWidget = std::move(existingWidget);
    emit modeChanged();
    fill();
}

QString RoomContentEditor::heading() const {
    if (m_widget) {
        return m_existingWidget ? QStringLiteral("Widget settings") : QStringLiteral("Add widget");
    }
    return m_link ? QStringLiteral("Edit link") : QStringLiteral("Add link");
}

void RoomContentEditor::fill() {
    const auto number = [](const std::optional<qint64>& value, const QString& fallback) {
        return value ? QString::number(*value) : fallback;
    };
    const RoomWidget* widget = m_existingWidget ? &*m_existingWidget : nullptr;
    m_form.title = widget ? widget->title : m_link ? m_link->title : QString();
    m_form.url = widget && widget->source_url ? *widget->source_url : m_link ? m_link->url : QString();
    m_form.description = m_link && m_link->description ? *m_link->description : QString();
    m_form.interval = number(widget ? widget->cache_seconds : std::nullopt, QStringLiteral("300"));
    m_form.height = number(widget ? widget->height : std::nullopt, QStringLiteral("360"));
    // A new widget starts with the ratio on. A stored widget without a ratio starts with it off,
    // though the text field still offers 16:9.
    m_form.useRatio = !widget || widget->aspect_ratio.has_value();
    m_form.aspectRatio = widget && widget->aspect_ratio ? *widget->aspect_ratio : QStringLiteral("16:9");
    // A missing limit becomes empty text, which optionalNumber() reads back as none, so saving an
    // untouched form adds no limit.
    m_form.maxHeight = number(widget ? widget->max_height : std::nullopt, QString());
    m_form.maxWidth = number(widget ? widget->max_width : std::nullopt, QString());
    m_form.lazyLoad = widget && widget->lazy_load ? *widget->lazy_load : true;
    m_form.enabled = widget && widget->enabled ? *widget->enabled : true;
    emit formChanged();
    emit stateChanged();
}

bool RoomContentEditor::canSave() const {
    return !m_busy && !m_form.title.trimmed().isEmpty() && !m_form.url.trimmed().isEmpty();
}

void RoomContentEditor::setBusy(bool busy) {
    if (m_busy != busy) {
        m_busy = busy;
        emit stateChanged();
    }
}

void RoomContentEditor::setError(std::optional<QString> error) {
    if (m_error != error) {
        m_error = std::move(error);
        emit stateChanged();
    }
}

void RoomContentEditor::startSave() {
    detach(save(), "content save");
}

QCoro::Task<void> RoomContentEditor::save() {
    if (!canSave()) {
        co_return;
    }
    // The sheet may be destroyed while a reply is awaited, so members are touched after a wait
    // only once this pointer has been checked.
    QPointer<RoomContentEditor> self(this);
    setBusy(true);
    setError(std::nullopt);
    const bool creating = !editingItem();
    // The ids are noted before the request goes out: adoptLandedItem() needs them to tell an item
    // this save created from one that was there before.
    QStringList idsBefore;
    if (m_panel && m_panel->data()) {
        if (m_widget) {
            for (const RoomWidget& widget : m_panel->data()->widgets) {
                idsBefore << widget.id;
            }
        } else {
            for (const RoomLink& link : m_panel->data()->links) {
                idsBefore << link.id;
            }
        }
    }
    bool saved = false;
    std::exception_ptr failure;
    try {
        AccountStore* accounts = m_panel ? m_panel->accounts() : nullptr;
        if (!accounts) {
            // Thrown rather than returned, so that a missing panel or account store is reported on
            // the same path as a failed request.
            throw PallixAPIError::invalidInput(saveFailedText);
        }
        PallixClient* client = accounts->client();
        if (m_widget) {
            const std::optional<QString> id = creating ? std::nullopt : std::optional(m_existingWidget->id);
            QCoro::Task<RoomWidget> request =
                requests::saveWidget<RoomWidget>(*client, m_roomID, id, widgetFields(m_form));
            co_await std::move(request);
        } else {
            const std::optional<QString> id = creating ? std::nullopt : std::optional(m_link->id);
            QCoro::Task<RoomLink> request = requests::saveLink<RoomLink>(
                *client, m_roomID, id, linkFields(m_form, m_link ? m_link->position : 0));
            co_await std::move(request);
        }
        saved = true;
    } catch (...) {
        // A handler may not contain co_await, so the exception is kept and the reload it may call
        // for happens after the block.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (saved) {
        if (m_panel) {
            QCoro::Task<void> reloading = m_panel->load();
            co_await std::move(reloading);
        }
        if (!self) {
            co_return;
        }
        emit dismissRequested();
        setBusy(false);
        co_return;
    }
    // A create that the Space may have stored although its answer never arrived whole (a reply
    // that does not decode, a lost connection, a server error): the panel reloads, and an item that
    // shows up under the typed title and address is edited from then on, so Save does not add it twice.
    bool refused = false;
    // Rethrown only to sort it by type: a status of 422 is a refusal and nothing was stored, while
    // 500 or an exception of another type leaves the outcome open.
    try {
        std::rethrow_exception(failure);
    } catch (const PallixAPIError& api) {
        refused = api.status >= 400 && api.status < 500;
    } catch (...) {
    }
    // Edits need no such search, because repeating one addresses the same id again.
    if (creating && !refused && m_panel) {
        QCoro::Task<void> reloading = m_panel->load();
        co_await std::move(reloading);
        if (!self) {
            co_return;
        }
        adoptLandedItem(idsBefore);
    }
    // The error is shown even when an item was adopted. The sheet then stays open in edit mode,
    // and the next Save goes to that item's id.
    setError(errorMessage(failure, saveFailedText));
    setBusy(false);
}

void RoomContentEditor::adoptLandedItem(const QStringList& idsBefore) {
    if (!m_panel || !m_panel->data()) {
        return;
    }
    if (m_widget) {
        for (const RoomWidget& widget : m_panel->data()->widgets) {
            // With a and b known before and a, b and c after the reload, only c can match, and
            // only if its title and address equal the typed ones. A widget without a source
            // address never matches.
            if (!idsBefore.contains(widget.id) && widget.title == m_form.title &&
                widget.source_url == m_form.url) {
                // Only the item is taken over. fill() is not called, since it would replace what
                // the user typed with the stored values.
                m_existingWidget = widget;
                emit modeChanged();
                return;
            }
        }
    } else {
        for (const RoomLink& link : m_panel->data()->links) {
            if (!idsBefore.contains(link.id) && link.title == m_form.title && link.url == m_form.url) {
                m_link = link;
                emit modeChanged();
                return;
            }
        }
    }
}

RoomContentPanel* RoomContentEditor::panel() const {
    return m_panel;
}

} // namespace pallix
