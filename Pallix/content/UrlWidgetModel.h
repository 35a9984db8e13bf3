#pragma once

#include "content/ContentRecords.h"

#include "accounts/AccountStore.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace pallix {

class RoomContentPanel;

// A web widget's card body: its size, whether it may load now (enabled, the app in front, and on
// screen unless it loads eagerly), its page as the Space fetched it, refreshed on the widget's cache
// interval, and its error. The page itself is shown by the sandboxed web view.
class UrlWidgetModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("content/RoomContentPanel.h")
    Q_PROPERTY(pallix::RoomContentPanel* panel READ panel WRITE setPanel NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString widgetID READ widgetID WRITE setWidgetID NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool sceneActive READ sceneActive WRITE setSceneActive NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY inputsChanged FINAL)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool disabled READ disabled NOTIFY inputsChanged FINAL)
    Q_PROPERTY(double frameWidth READ frameWidth NOTIFY inputsChanged FINAL)
    Q_PROPERTY(double frameHeight READ frameHeight NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString html READ htmlText NOTIFY pageChanged FINAL)
    Q_PROPERTY(bool hasHtml READ hasHtml NOTIFY pageChanged FINAL)
    // The outer page that holds the widget's HTML in its sandboxed frame.
    Q_PROPERTY(QString pageHtml READ pageHtml NOTIFY pageChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY pageChanged FINAL)
    Q_PROPERTY(bool hasError READ hasError NOTIFY pageChanged FINAL)

public:
    static inline const QString loadFailedText = QStringLiteral("Could not load widget.");

    explicit UrlWidgetModel(QObject* parent = nullptr);
    ~UrlWidgetModel() override;

    void setClock(Clock& clock) { m_clock = &clock; }

    RoomContentPanel* panel() const;
    void setPanel(RoomContentPanel* panel);
    QString widgetID() const { return m_widgetID; }
    void setWidgetID(const QString& id);
    bool sceneActive() const { return m_sceneActive; }
    void setSceneActive(bool active);
    bool isVisible() const { return m_visible; }
    // Leaving the screen drops the page; coming back loads it afresh.
    void setVisible(bool visible);
    double availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(double width);

    std::optional<RoomWidget> widget() const;
    bool disabled() const;
    double frameWidth() const;
    double frameHeight() const;
    bool shouldLoad() const;
    QString taskKey() const;

    std::optional<QString> html() const { return m_html; }
    QString htmlText() const { return m_html.value_or(QString()); }
    bool hasHtml() const { return m_html.has_value(); }
    QString pageHtml() const;
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }

    // "Reload widget": starts over.
    Q_INVOKABLE void reloadWidget();

signals:
    void inputsChanged();
    void pageChanged();

private:
    static QCoro::Task<void> load(QPointer<UrlWidgetModel> self, CancelToken cancel);
    void update();
    QString accountID() const;

    QPointer<RoomContentPanel> m_panel;
    Clock* m_clock = &Clock::system();
    QString m_widgetID;
    bool m_sceneActive = true;
    bool m_visible = false;
    double m_availableWidth = 360;
    int m_reload = 0;
    std::optional<QString> m_html;
    std::optional<QString> m_error;
    KeyedTask<QString> m_task;
};

} // namespace pallix
