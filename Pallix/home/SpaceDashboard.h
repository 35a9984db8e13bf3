#pragma once

#include "home/RoomListSort.h"
#include "home/RoomRowsModel.h"

#include "accounts/AccountStore.h"
#include "model/MessagePage.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace pallix {

// The reload key of every dashboard page: the sync cursor, then each room's id, last sequence and
// unread count.
QString refreshKeyOf(const PallixStore* store);

// The signed-in home of the active Space: which page shows, the previews of every room's latest
// message, the sorts and search text of the room lists, the presentation flags of the sidebar
// column, and the rows of the sidebar, the home sections and the Rooms and Direct Messages pages.
// Lives as long as the dashboard view; an account switch resets it instead of replacing it.
class SpaceDashboard : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    // The view is on screen: only then do the pages keep their previews current.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    // "home", "activity", "channels", "directs", "saved" or "files".
    Q_PROPERTY(
        QString destination READ destinationText WRITE setDestinationText NOTIFY destinationChanged FINAL)
    // The room the content area shows instead of a page; "" while a page shows.
    Q_PROPERTY(QString openRoomID READ openRoomID NOTIFY openRoomChanged FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged FINAL)
    Q_PROPERTY(bool showNewDirect READ showNewDirect WRITE setShowNewDirect NOTIFY showNewDirectChanged FINAL)
    Q_PROPERTY(bool showNewMenu READ showNewMenu WRITE setShowNewMenu NOTIFY showNewMenuChanged FINAL)
    Q_PROPERTY(bool showSearch READ showSearch WRITE setShowSearch NOTIFY showSearchChanged FINAL)
    Q_PROPERTY(QString channelSort READ channelSortText NOTIFY sortsChanged FINAL)
    Q_PROPERTY(QString directSort READ directSortText NOTIFY sortsChanged FINAL)
    Q_PROPERTY(
        QString directoryQuery READ directoryQuery WRITE setDirectoryQuery NOTIFY directoryQueryChanged FINAL)
    Q_PROPERTY(qreal dashboardHeaderHeight READ dashboardHeaderHeight WRITE setDashboardHeaderHeight NOTIFY
                   dashboardHeaderHeightChanged FINAL)
    Q_PROPERTY(QSizeF viewportSize READ viewportSize WRITE setViewportSize NOTIFY viewportSizeChanged FINAL)
    Q_PROPERTY(int unreadTotal READ unreadTotal NOTIFY unreadTotalChanged FINAL)
    // Texts of the sidebar column and the home page.
    Q_PROPERTY(QString spaceName READ spaceName NOTIFY accountTextsChanged FINAL)
    Q_PROPERTY(QString spaceAddress READ spaceAddress NOTIFY accountTextsChanged FINAL)
    Q_PROPERTY(QString profileName READ profileName NOTIFY accountTextsChanged FINAL)
    Q_PROPERTY(QString profileHandle READ profileHandle NOTIFY accountTextsChanged FINAL)
    Q_PROPERTY(QVariant profileUser READ profileUser NOTIFY accountTextsChanged FINAL)
    Q_PROPERTY(QVariant profileFallbackName READ profileFallbackName NOTIFY accountTextsChanged FINAL)
    Q_PROPERTY(bool canSignOut READ canSignOut NOTIFY accountTextsChanged FINAL)
    Q_PROPERTY(QString homeSubtitle READ homeSubtitle NOTIFY accountTextsChanged FINAL)
    Q_PROPERTY(QString unreadValue READ unreadValue NOTIFY unreadTotalChanged FINAL)
    Q_PROPERTY(QVariant socketPresence READ socketPresence NOTIFY socketPresenceChanged FINAL)
    // Row lists.
    Q_PROPERTY(pallix::RoomRowsModel* sidebarModel READ sidebarModel CONSTANT FINAL)
    Q_PROPERTY(pallix::RoomRowsModel* favoritesModel READ favoritesModel CONSTANT FINAL)
    Q_PROPERTY(pallix::RoomRowsModel* roomsModel READ roomsModel CONSTANT FINAL)
    Q_PROPERTY(pallix::RoomRowsModel* directsModel READ directsModel CONSTANT FINAL)
    Q_PROPERTY(pallix::RoomRowsModel* directoryModel READ directoryModel CONSTANT FINAL)
    Q_PROPERTY(int roomCount READ roomCount NOTIFY rowsChanged FINAL)

public:
    enum class Destination { home, activity, channels, directs, saved, files };

    static constexpr int favoritesLimit = 4;
    static constexpr int sectionLimit = 7;
    static inline const QString refreshFailedText =
        QStringLiteral("Could not refresh your conversations. Pull to try again.");

    explicit SpaceDashboard(QObject* parent = nullptr);
    ~SpaceDashboard() override;

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    bool active() const { return m_active; }
    void setActive(bool active);

    Destination destination() const { return m_destination; }
    void setDestination(Destination destination);
    QString destinationText() const;
    void setDestinationText(const QString& text);
    QString openRoomID() const;

    const QList<SearchHit>& entries() const { return m_entries; }
    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    QUuid requestID() const { return m_requestID; }
    const QHash<QString, qint64>& previewSequences() const { return m_previewSequences; }

    bool showNewDirect() const { return m_showNewDirect; }
    void setShowNewDirect(bool show);
    bool showNewMenu() const { return m_showNewMenu; }
    void setShowNewMenu(bool show);
    bool showSearch() const { return m_showSearch; }
    void setShowSearch(bool show);
    RoomListSort channelSort() const { return m_channelSort; }
    RoomListSort directSort() const { return m_directSort; }
    QString channelSortText() const { return toRaw(m_channelSort); }
    QString directSortText() const { return toRaw(m_directSort); }
    QString directoryQuery() const { return m_directoryQuery; }
    void setDirectoryQuery(const QString& query);
    qreal dashboardHeaderHeight() const { return m_dashboardHeaderHeight; }
    void setDashboardHeaderHeight(qreal height);
    QSizeF viewportSize() const { return m_viewportSize; }
    void setViewportSize(const QSizeF& size);

    // The Activity badge: per room that is not muted, the greater of its unread and mention counts.
    int unreadTotal() const;
    QString unreadValue() const;
    QString spaceName() const;
    QString spaceAddress() const;
    QString profileName() const;
    QString profileHandle() const;
    QVariant profileUser() const;
    QVariant profileFallbackName() const;
    bool canSignOut() const;
    QString homeSubtitle() const;
    QVariant socketPresence() const;

    RoomListSort sortOf(bool isRooms) const { return isRooms ? m_channelSort : m_directSort; }
    // The room's title as the store gives it.
    QString sortTitle(const Room& room) const;
    // created_at of the newest message known for the room (store or previews), else the room's own.
    QString latestActivityTimestamp(const Room& room) const;
    // The sync cursor, then each room's id, last sequence and unread count.
    QString refreshKey() const;
    // The newest message known for the room: the store's loaded one wins a tie with the preview.
    std::optional<Message> latestMessage(const Room& room) const;
    // The second line of a home row.
    QString subtitle(const Room& room) const;
    // The link "Copy link" puts on the clipboard; nothing without an acceptable Space address.
    std::optional<QString> roomLink(const QString& roomID) const;
    // The rooms a Rooms (true) or Direct Messages page lists for the current search text.
    QList<Room> directoryRooms(bool isRooms) const;

    RoomRowsModel* sidebarModel() const { return m_sidebarModel; }
    RoomRowsModel* favoritesModel() const { return m_favoritesModel; }
    RoomRowsModel* roomsModel() const { return m_roomsModel; }
    RoomRowsModel* directsModel() const { return m_directsModel; }
    RoomRowsModel* directoryModel() const { return m_directoryModel; }
    int roomCount() const { return m_store ? int(m_store->rooms().size()) : 0; }
    // Builds every row list now instead of on the next turn of the event loop.
    Q_INVOKABLE void rebuildRows();

    // Loads the overview and the previews of rooms that are behind; never throws. Only the newest
    // run publishes; a run that finds itself stale or cancelled stops without a word.
    QCoro::Task<void> refresh(CancelToken cancel = {});

    // ---- Actions of the views ----
    Q_INVOKABLE void chooseDestination(const QString& destination);
    Q_INVOKABLE void chooseRoom(const QString& roomID);
    Q_INVOKABLE void advanceSort(bool isRooms);
    Q_INVOKABLE void showNewDirectMessage() { setShowNewDirect(true); }
    // Pull-to-refresh and the notice's "Retry": a run of its own, not tied to the page.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleFavorite(const QString& roomID);
    Q_INVOKABLE void toggleMuted(const QString& roomID);
    Q_INVOKABLE void copyLink(const QString& roomID) const;

signals:
    void storeChanged();
    void accountsChanged();
    void activeChanged();
    void destinationChanged();
    void openRoomChanged();
    void entriesChanged();
    void loadingChanged();
    void errorChanged();
    void showNewDirectChanged();
    void showNewMenuChanged();
    void showSearchChanged();
    void sortsChanged();
    void directoryQueryChanged();
    void dashboardHeaderHeightChanged();
    void viewportSizeChanged();
    void unreadTotalChanged();
    void accountTextsChanged();
    void socketPresenceChanged();
    void rowsChanged();

private:
    std::optional<QString> currentAccountID() const;
    void onAccountChanged();
    void onNavigationRequested();
    // Tells the views when the open room changes (none: the pages show).
    void followOpenRoom();
    void onRoomsChanged();
    void setEntries(QList<SearchHit> entries);
    void setLoading(bool loading);
    void setError(std::optional<QString> error);
    void scheduleRebuild();
    bool showsPage() const;
    void updatePageTask();
    void startPageTask();
    void stopPageTask();
    bool isCurrentRun(const QUuid& runID, const std::optional<QString>& accountID) const;
    void publishEntries(const QList<Room>& members, const QHash<QString, SearchHit>& latest);
    void endRun(const QUuid& runID);
    void failRun(const QUuid& runID, const std::optional<QString>& accountID,
                 const std::exception_ptr& error);
    QList<RoomRow> sidebarRows() const;
    RoomRow homeRow(const Room& room) const;
    QList<RoomRow> homeRows(const QList<Room>& rooms, int limit) const;

    QPointer<PallixStore> m_store;
    QPointer<AccountStore> m_accounts;
    bool m_active = false;
    Destination m_destination = Destination::home;
    QList<SearchHit> m_entries;
    bool m_loading = false;
    std::optional<QString> m_error;
    // The current run. A newer run makes an older one stale instead of cancelling it: the older
    // run's request still completes and its answer is dropped, so a pull-to-refresh and the page's
    // own run never abort each other's requests. Cancellation stays for the page's task alone.
    QUuid m_requestID = QUuid::createUuid();
    qreal m_dashboardHeaderHeight = 250;
    QSizeF m_viewportSize{0, 0};
    bool m_showNewDirect = false;
    bool m_showNewMenu = false;
    bool m_showSearch = false;
    RoomListSort m_channelSort = RoomListSort::newest;
    RoomListSort m_directSort = RoomListSort::newest;
    QString m_directoryQuery;
    QHash<QString, qint64> m_previewSequences;
    std::optional<QString> m_lastAccountID;
    int m_lastUnreadTotal = 0;
    QString m_lastOpenRoomID;

    KeyedTask<QString> m_pageTask;
    QString m_pageTaskPage;
    bool m_rebuildPending = false;
    bool m_pageTaskPending = false;
    RoomRowsModel* m_sidebarModel;
    RoomRowsModel* m_favoritesModel;
    RoomRowsModel* m_roomsModel;
    RoomRowsModel* m_directsModel;
    RoomRowsModel* m_directoryModel;
};

} // namespace pallix
