#pragma once

#include "content/ContentRecords.h"
#include "content/ContentRows.h"

#include "accounts/AccountStore.h"
#include "store/Store.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace pallix {

// The channel content panel of one room: its links and widgets, kept current while it is shown (a
// load keyed by the account and the room's content revision, then one every 60 s), its tabs, the
// removal of an item after a confirmation, and the state that opens the editor.
//
// Loads never overlap: a load asked for while one runs makes the running one go once more when it
// ends, and every caller waits for that last round, so nothing asked for after a change is lost.
class RoomContentPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY roomChanged FINAL)
    // The panel is on screen: only then does it load and refresh.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(QString roomTitle READ roomTitle NOTIFY roomTitleChanged FINAL)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged FINAL)
    Q_PROPERTY(bool loaded READ loaded NOTIFY contentChanged FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged FINAL)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged FINAL)
    Q_PROPERTY(bool canManageLinks READ canManageLinks NOTIFY contentChanged FINAL)
    Q_PROPERTY(bool canManageWidgets READ canManageWidgets NOTIFY contentChanged FINAL)
    Q_PROPERTY(bool canManageCurrentTab READ canManageCurrentTab NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool currentListIsEmpty READ currentListIsEmpty NOTIFY stateChanged FINAL)
    Q_PROPERTY(pallix::ContentRowsModel* links READ links CONSTANT FINAL)
    Q_PROPERTY(pallix::ContentRowsModel* widgets READ widgets CONSTANT FINAL)
    Q_PROPERTY(bool editing READ editing WRITE setEditing NOTIFY editingChanged FINAL)
    Q_PROPERTY(bool removing READ isRemoving NOTIFY removingChanged FINAL)
    // Moves every 15 s while shown: the freshness badges are read again on each step.
    Q_PROPERTY(int tick READ tick NOTIFY tickChanged FINAL)

public:
    static constexpr qint64 refreshIntervalMs = 60'000;
    static constexpr qint64 freshnessIntervalMs = 15'000;
    static inline const QString loadFailedText = QStringLiteral("Could not refresh channel content.");
    static inline const QString removeFailedText = QStringLiteral("Could not remove item.");

    explicit RoomContentPanel(QObject* parent = nullptr);
    ~RoomContentPanel() override;

    // Tests pass a ManualClock.
    void setClock(Clock& clock);
    Clock& clock() const { return *m_clock; }

    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    QString roomID() const { return m_roomID; }
    void setRoomID(const QString& roomID);
    bool active() const { return m_active; }
    void setActive(bool active);
    QString roomTitle() const;

    QString tab() const { return m_tab; }
    void setTab(const QString& tab);
    const std::optional<RoomContentResponse>& data() const { return m_data; }
    bool loaded() const { return m_data.has_value(); }
    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    bool canManageLinks() const { return m_data && m_data->can_manage; }
    bool canManageWidgets() const { return m_data && m_data->canManageWidgets(); }
    bool canManageCurrentTab() const;
    bool currentListIsEmpty() const;
    ContentRowsModel* links() const { return m_links; }
    ContentRowsModel* widgets() const { return m_widgets; }
    int tick() const { return m_tick; }

    // The store's content revision of the room, or none when the room is not listed or has none.
    std::optional<qint64> contentRevision() const;
    // "<account id or empty>:<content revision or -1>".
    QString loadKey() const;

    // One load (or the round of the load already running, which then goes once more). Never throws.
    QCoro::Task<void> load();
    // DELETE of a link ("links") or widget ("widgets"), then a load. Never throws.
    QCoro::Task<void> remove(QString kind, QString id);

    // ---- Editor state ----
    bool editing() const { return m_editing; }
    void setEditing(bool editing);
    const std::optional<RoomLink>& editLink() const { return m_editLink; }
    const std::optional<RoomWidget>& editWidget() const { return m_editWidget; }
    std::optional<RoomLink> link(const QString& id) const;
    std::optional<RoomWidget> widget(const QString& id) const;

    // ---- Removal state ----
    bool isRemoving() const { return m_removing.has_value(); }
    std::optional<std::pair<QString, QString>> removing() const { return m_removing; }

    // ---- Actions of the views ----
    // Refresh and Retry: a load not tied to the panel.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void startAdding();
    Q_INVOKABLE void startEditingLink(const QString& id);
    Q_INVOKABLE void startEditingWidget(const QString& id);
    Q_INVOKABLE void askToRemove(const QString& kind, const QString& id);
    // The confirmation's "Remove": the removal runs on, even when the panel closes.
    Q_INVOKABLE void confirmRemoval();
    Q_INVOKABLE void cancelRemoval();
    Q_INVOKABLE QString freshness(const QString& widgetID) const;
    // The integration address of a widget, put on the clipboard.
    Q_INVOKABLE void copyAPIAddress(const QString& widgetID) const;
    Q_INVOKABLE QString apiAddress(const QString& widgetID) const;
    // Opens a link in the browser when the address is openable; false otherwise.
    Q_INVOKABLE bool openLink(const QString& url) const;

signals:
    void accountsChanged();
    void storeChanged();
    void roomChanged();
    void activeChanged();
    void roomTitleChanged();
    void tabChanged();
    void contentChanged();
    void loadingChanged();
    void errorChanged();
    void stateChanged();
    void editingChanged();
    void removingChanged();
    void tickChanged();

private:
    static QCoro::Task<void> runLoads(QPointer<RoomContentPanel> self, CancelToken cancel);
    static QCoro::Task<void> keyedLoop(QPointer<RoomContentPanel> self, CancelToken cancel);
    static QCoro::Task<void> removal(QPointer<RoomContentPanel> self, QString kind, QString id);
    void applyData(RoomContentResponse data);
    void setLoading(bool loading);
    void setError(std::optional<QString> error);
    void updateTask();
    void stopLoads();
    void startTicking();

    QPointer<AccountStore> m_accounts;
    QPointer<PallixStore> m_store;
    Clock* m_clock = &Clock::system();
    QString m_roomID;
    bool m_active = false;
    QString m_tab = QStringLiteral("Links");
    std::optional<RoomContentResponse> m_data;
    bool m_loading = false;
    std::optional<QString> m_error;
    bool m_editing = false;
    std::optional<RoomLink> m_editLink;
    std::optional<RoomWidget> m_editWidget;
    std::optional<std::pair<QString, QString>> m_removing;
    ContentRowsModel* m_links;
    ContentRowsModel* m_widgets;
    int m_tick = 0;
    ClockTimer m_ticker;

    // The running round of loads, shared by everyone who waits for fresh content, and whether it
    // must go once more.
    SharedTask<void> m_run;
    bool m_again = false;
    KeyedTask<QString> m_task;
};

} // namespace pallix
