#pragma once

#include "client/RoomRequests.h"
#include "content/ContentRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace pallix {

class RoomContentPanel;

// The form of the content editor, as typed: numbers stay text until a save reads them.
struct ContentEditorForm {
    QString title;
    QString url;
    QString description;
    QString interval = QStringLiteral("300");
    QString bearerToken;
    bool clearToken = false;
    bool lazyLoad = true;
    bool enabled = true;
    QString height = QStringLiteral("360");
    bool useRatio = true;
    QString aspectRatio = QStringLiteral("16:9");
    QString maxHeight;
    QString maxWidth;
};

// A link as saved: title, url and description as typed, and the link's own place (0 when new).
requests::LinkFields linkFields(const ContentEditorForm& form, qint64 position);
// A web widget as saved. The token is "" to remove a stored one, the text to set one, and none to
// keep whatever the Space holds.
requests::WidgetFields widgetFields(const ContentEditorForm& form);

// The sheet that adds or edits a shared link or a web widget of a channel. It takes its mode and
// item from the panel when it is given one, saves with one request, and closes after the panel
// has reloaded.
class RoomContentEditor : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("content/RoomContentPanel.h")
    Q_PROPERTY(pallix::RoomContentPanel* panel READ panel WRITE setPanel NOTIFY panelChanged FINAL)
    Q_PROPERTY(bool widget READ isWidget NOTIFY modeChanged FINAL)
    Q_PROPERTY(bool editingItem READ editingItem NOTIFY modeChanged FINAL)
    Q_PROPERTY(QString heading READ heading NOTIFY modeChanged FINAL)
    Q_PROPERTY(bool hasStoredToken READ hasStoredToken NOTIFY modeChanged FINAL)
#define PALLIX_FORM_TEXT(name) Q_PROPERTY(QString name READ name WRITE set_##name NOTIFY formChanged FINAL)
#define PALLIX_FORM_FLAG(name) Q_PROPERTY(bool name READ name WRITE set_##name NOTIFY formChanged FINAL)
    PALLIX_FORM_TEXT(title)
    PALLIX_FORM_TEXT(url)
    PALLIX_FORM_TEXT(description)
    PALLIX_FORM_TEXT(interval)
    PALLIX_FORM_TEXT(bearerToken)
    PALLIX_FORM_FLAG(clearToken)
    PALLIX_FORM_FLAG(lazyLoad)
    PALLIX_FORM_FLAG(enabled)
    PALLIX_FORM_TEXT(height)
    PALLIX_FORM_FLAG(useRatio)
    PALLIX_FORM_TEXT(aspectRatio)
    PALLIX_FORM_TEXT(maxHeight)
    PALLIX_FORM_TEXT(maxWidth)
#undef PALLIX_FORM_TEXT
#undef PALLIX_FORM_FLAG
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged FINAL)

public:
    static inline const QString saveFailedText = QStringLiteral("Could not save channel content.");

    explicit RoomContentEditor(QObject* parent = nullptr);
    ~RoomContentEditor() override;

    // Takes the mode (the panel's tab) and the item being edited from the panel, then fills the form.
    RoomContentPanel* panel() const;
    void setPanel(RoomContentPanel* panel);
    // The same without a panel: for a room, a mode and an item.
    void configure(const QString& roomID, bool widget, std::optional<RoomLink> link,
                   std::optional<RoomWidget> existingWidget);

    bool isWidget() const {
        return m_widget;
    }
    bool editingItem() const {
        return m_widget ? m_existingWidget.has_value() : m_link.has_value();
    }
    QString heading() const;
    bool hasStoredToken() const {
        return m_existingWidget && m_existingWidget->has_bearer_token == true;
    }
    const ContentEditorForm& form() const {
        return m_form;
    }

#define PALLIX_FORM_ACCESS(type, name)                                                                       \
    type name() const {                                                                                      \
        return m_form.name;                                                                                  \
    }                                                                                                        \
    void set_##name(type value) {                                                                            \
        if (m_form.name != value) {                                                                          \
            m_form.name = value;                                                                             \
            emit formChanged();                                                                              \
            emit stateChanged();                                                                             \
        }                                                                                                    \
    }
    PALLIX_FORM_ACCESS(QString, title)
    PALLIX_FORM_ACCESS(QString, url)
    PALLIX_FORM_ACCESS(QString, description)
    PALLIX_FORM_ACCESS(QString, interval)
    PALLIX_FORM_ACCESS(QString, bearerToken)
    PALLIX_FORM_ACCESS(bool, clearToken)
    PALLIX_FORM_ACCESS(bool, lazyLoad)
    PALLIX_FORM_ACCESS(bool, enabled)
    PALLIX_FORM_ACCESS(QString, height)
    PALLIX_FORM_ACCESS(bool, useRatio)
    PALLIX_FORM_ACCESS(QString, aspectRatio)
    PALLIX_FORM_ACCESS(QString, maxHeight)
    PALLIX_FORM_ACCESS(QString, maxWidth)
#undef PALLIX_FORM_ACCESS

    // Not busy, and neither the title nor the address is blank.
    bool canSave() const;
    bool busy() const {
        return m_busy;
    }
    QString errorText() const {
        return m_error.value_or(QString());
    }
    bool hasError() const {
        return m_error.has_value();
    }

    // Fills the form from the item being edited, or with the defaults of a new one.
    void fill();
    // One request, then the panel's reload, then dismissRequested(). Never throws.
    QCoro::Task<void> save();
    // The Save button: a save that runs on when the sheet goes.
    Q_INVOKABLE void startSave();

signals:
    void panelChanged();
    void modeChanged();
    void formChanged();
    void stateChanged();
    // The save ended well and the panel has reloaded: the sheet closes.
    void dismissRequested();

private:
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    // After a create whose outcome is unknown: the new item the reload shows under the typed title
    // and address, if the Space saved it after all.
    void adoptLandedItem(const QStringList& idsBefore);

    QPointer<RoomContentPanel> m_panel;
    QString m_roomID;
    bool m_widget = false;
    std::optional<RoomLink> m_link;
    std::optional<RoomWidget> m_existingWidget;
    ContentEditorForm m_form;
    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace pallix
