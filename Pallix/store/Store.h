#pragma once

#include "accounts/Keychain.h"
#include "model/Member.h"
#include "model/Message.h"
#include "model/MessagePage.h"
#include "model/Room.h"
#include "model/SyncEvent.h"
#include "store/Socket.h"
#include "store/StoreLinks.h"
#include "store/StoreModels.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pallix {

class LocalMessageCache;
class PallixClient;

// The one observable state of the active Space: rooms, loaded messages and members, the position in
// the change feed, the open room, sync and realtime state, typing, presence and unread markers.
// Everything runs on the GUI thread; every asynchronous step captures the account generation
// before it suspends and drops its result when a reset moved it on meanwhile.
class PallixStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(RoomListModel* roomsModel READ roomsModel CONSTANT FINAL)
    Q_PROPERTY(qint64 cursor READ cursor NOTIFY cursorChanged FINAL)
    Q_PROPERTY(bool showsOverview READ showsOverview NOTIFY showsOverviewChanged FINAL)
    Q_PROPERTY(QString selectedRoomID READ selectedRoomIDText NOTIFY selectedRoomIDChanged FINAL)
    Q_PROPERTY(
        bool isShowingCachedContent READ isShowingCachedContent NOTIFY isShowingCachedContentChanged FINAL)
    Q_PROPERTY(QUuid navigationRequestID READ navigationRequestID NOTIFY navigationRequestIDChanged FINAL)
    Q_PROPERTY(bool isBootstrapping READ isBootstrapping NOTIFY isBootstrappingChanged FINAL)
    Q_PROPERTY(bool bootstrapFailed READ bootstrapFailed NOTIFY bootstrapFailedChanged FINAL)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged FINAL)
    Q_PROPERTY(bool syncRequested READ syncRequested NOTIFY syncRequestedChanged FINAL)
    Q_PROPERTY(QString syncError READ syncErrorText NOTIFY syncErrorChanged FINAL)
    Q_PROPERTY(QString lastError READ lastErrorText WRITE clearLastErrorText NOTIFY lastErrorChanged FINAL)
    Q_PROPERTY(bool isSocketConnected READ isSocketConnected NOTIFY isSocketConnectedChanged FINAL)
    Q_PROPERTY(bool hasConnectedSocket READ hasConnectedSocket NOTIFY hasConnectedSocketChanged FINAL)
    Q_PROPERTY(bool showsReconnectNotice READ showsReconnectNotice NOTIFY showsReconnectNoticeChanged FINAL)
    Q_PROPERTY(
        bool realtimeActive READ realtimeActive WRITE setRealtimeActive NOTIFY realtimeActiveChanged FINAL)
    Q_PROPERTY(bool sceneActive READ sceneActive WRITE setSceneActive NOTIFY sceneActiveChanged FINAL)
    Q_PROPERTY(qint64 accountGeneration READ accountGeneration NOTIFY accountGenerationChanged FINAL)

public:
    static constexpr qint64 cacheWriteDelayMs = 500;
    // Freed memory goes back to the system once the store has been this long without large work:
    // longer than the snapshot's delay, so that a spell of writes is followed by one release.
    static constexpr qint64 memoryReleaseQuietMs = 1'000;
    // After a snapshot write failed (a full disk), the next try when nothing changes meanwhile.
    static constexpr qint64 cacheWriteRetryMs = 60'000;
    static constexpr qint64 reconnectNoticeDelayMs = 3'000;
    static constexpr qint64 typingThrottleMs = 3'000;
    static constexpr qint64 typingStopDelayMs = 6'000;
    static constexpr qint64 remoteTypingMs = 7'000;
    static constexpr int snapshotMessageBudget = 10'000;
    static constexpr int snapshotMessagesPerRoom = 500;
    // A run that pages further than this without reaching the end is treated as a failure.
    static constexpr int maxSyncPagesPerRun = 10'000;

    static inline const QString offlineText =
        QStringLiteral("Offline. Downloaded messages are still available.");
    static inline const QString snapshotWriteFailedText = QStringLiteral(
        "New messages could not be stored on this computer for offline reading. Downloaded messages remain "
        "available.");
    static inline const QString syncFailedText =
        QStringLiteral("Updates could not be loaded. Try again when you are connected.");
    static inline const QString historyFailedText =
        QStringLiteral("Could not load messages. Check your connection and try again.");
    static inline const QString membershipMissingText =
        QStringLiteral("Could not find your membership in this conversation. Try opening it again.");
    static inline const QString starFailedText = QStringLiteral("That could not be starred.");
    static inline const QString muteFailedText = QStringLiteral("That could not be muted.");
    static inline const QString reactionFailedText = QStringLiteral("The reaction could not be saved.");
    static inline const QString roomUnavailableText =
        QStringLiteral("This conversation is not available in this Space.");
    static inline const QString linkedMessageMissingText =
        QStringLiteral("That message is no longer available in the loaded history.");
    static inline const QString emptyFileText = QStringLiteral("Choose a file that is not empty.");
    static inline const QString emptyPhotoText = QStringLiteral("Choose a photo that is not empty.");
    // Older pages one linked-message navigation may ask for.
    static constexpr int maxLinkedOlderPages = 20;

    // Nothing starts here: no task, no socket, no request. cache null: the process-wide cache.
    explicit PallixStore(StoreAccounts& accounts, Clock& clock = Clock::system(),
                         LocalMessageCache* cache = nullptr,
                         CredentialStore keychain = CredentialStore::system(), QObject* parent = nullptr);
    ~PallixStore() override;

    // ---- Wiring ----
    void setCallManager(StoreCallManager* callManager);
    StoreCallManager* callManager() const { return m_callManager; }
    // Asks the Space logos that failed to load to load again (set by the app shell).
    void setSpaceLogoRetry(std::function<void()> retry) { m_retryLogos = std::move(retry); }
    StoreAccounts& accounts() const { return m_accounts; }
    Clock& clock() const { return m_clock; }

    // ---- State ----
    const QList<Room>& rooms() const { return m_rooms; }
    std::optional<Room> room(const QString& roomID) const;
    const QList<Message>* messageList(const QString& roomID) const;
    // A loaded message of the room, or null; valid until the room's messages change. Constant time.
    const Message* findMessage(const QString& roomID, const QString& messageID) const;
    // The row of a loaded message in its room's list, or -1. Constant time.
    int messageRow(const QString& roomID, const QString& messageID) const;
    QList<Message> messages(const QString& roomID) const { return m_messages.value(roomID); }
    bool hasMessageList(const QString& roomID) const { return m_messages.contains(roomID); }
    const QHash<QString, QList<Message>>& allMessages() const { return m_messages; }
    const QHash<QString, bool>& hasMore() const { return m_hasMore; }
    const QHash<QString, QList<RoomMember>>& membersByRoomID() const { return m_members; }
    qint64 cursor() const { return m_cursor; }
    bool showsOverview() const { return m_showsOverview; }
    std::optional<QString> selectedRoomID() const { return m_selectedRoomID; }
    QString selectedRoomIDText() const { return m_selectedRoomID.value_or(QString()); }
    bool isShowingCachedContent() const { return m_isShowingCachedContent; }
    QUuid navigationRequestID() const { return m_navigationRequestID; }
    bool isBootstrapping() const { return m_isBootstrapping; }
    bool bootstrapFailed() const { return m_bootstrapFailed; }
    bool isSyncing() const { return m_syncTask.isValid() && !m_syncTask.isFinished(); }
    bool syncRequested() const { return m_syncRequested; }
    std::optional<QString> syncError() const { return m_syncError; }
    QString syncErrorText() const { return m_syncError.value_or(QString()); }
    std::optional<QString> lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    void setLastError(std::optional<QString> text);
    void clearLastErrorText(const QString&) { setLastError(std::nullopt); }
    const QSet<QString>& loadingHistory() const { return m_loadingHistory; }
    const QHash<QString, QString>& historyErrors() const { return m_historyErrors; }
    const QSet<QString>& loadedHistory() const { return m_loadedHistory; }
    const QSet<QString>& pendingMemberLoads() const { return m_pendingMemberLoads; }
    const QSet<QString>& loadingThreads() const { return m_loadingThreads; }
    const QHash<QString, QString>& drafts() const { return m_drafts; }
    void setDraft(const QString& key, const QString& text);
    const QSet<QString>& savedMessageIDs() const { return m_savedMessageIDs; }
    bool savedMessageIDsLoaded() const { return m_savedMessageIDsLoaded; }
    const QHash<QString, QHash<QString, QDateTime>>& typingUntil() const { return m_typingUntil; }
    const QHash<QString, QString>& presence() const { return m_presence; }
    const QHash<QString, QString>& lastSeen() const { return m_lastSeen; }
    const QHash<QString, qint64>& unreadMarkers() const { return m_unreadMarkers; }
    const QHash<QString, QString>& linkedMessageByRoomID() const { return m_linkedMessageByRoomID; }
    const QHash<QString, QString>& linkedThreadRootByRoomID() const { return m_linkedThreadRootByRoomID; }
    const QHash<QString, QString>& linkedThreadMessageByRoomID() const {
        return m_linkedThreadMessageByRoomID;
    }
    bool isLoadingOlderMessages(const QString& roomID) const;
    bool isSocketConnected() const { return m_isSocketConnected; }
    bool hasConnectedSocket() const { return m_hasConnectedSocket; }
    bool showsReconnectNotice() const { return m_showsReconnectNotice; }
    bool hasReconnectNoticeTimer() const { return m_reconnectNotice.isActive(); }
    bool realtimeActive() const { return m_realtimeActive; }
    bool sceneActive() const { return m_sceneActive; }
    void setSceneActive(bool active);
    PallixSocket* socket() const { return m_socket; }
    qint64 accountGeneration() const { return qint64(m_generation.current()); }
    std::optional<QString> cacheAccountID() const { return m_cacheAccountID; }
    bool hasPendingCacheWrite() const { return m_cacheWrite.isActive(); }
    // At quit: a snapshot write still waiting for its delay starts now, and the call returns once
    // every write under way has reached the disk or given up.
    void finishCacheWrites();

    // ---- Observation for views ----
    RoomListModel* roomsModel() const { return m_roomsModel; }
    // The message list model of a room, made on first use and kept for the store's life.
    Q_INVOKABLE pallix::MessageListModel* messagesModel(const QString& roomID);

    // ---- Bootstrap, reset, sign-out ----
    QCoro::Task<void> bootstrap();
    void reset();
    QCoro::Task<void> signOut(StorePushService* push);
    QCoro::Task<void> removeSpace(ActiveAccount account, StorePushService* push);
    void finishBootstrapping(quint64 generation);
    // Removes an id from loadingHistory, loadingThreads or pendingMemberLoads while the generation holds.
    enum class LoadingSet { history, threads, members };
    void removeLoadingID(const QString& id, LoadingSet set, quint64 generation);

    // ---- Sync ----
    // Returns when the loop that serves this request has ended; never throws.
    QCoro::Task<void> syncNow();
    // The one apply routine of socket events and sync pages.
    void applyEvents(QList<SyncEvent> events);

    // ---- Rooms ----
    void upsertRooms(const QList<Room>& rooms, std::optional<quint64> generation, bool preservingMembership);
    void loadMembersIfNeeded(const QList<Room>& rooms, quint64 generation);
    // The title of a room in lists: for a channel its name, slug or "Channel"; for others the
    // other members' names, else the room's own title.
    Q_INVOKABLE QString title(const QString& roomID) const;
    QString title(const Room& room) const;
    // Starred channels by title, then the other starred rooms by title.
    QList<Room> favoriteRooms() const;
    // Channels the user belongs to that are not starred, by their display title.
    QList<Room> channelRooms() const;
    // Conversations that are not starred: unarchived first, each part by title.
    QList<Room> directRooms() const;
    static void sortByTitle(QList<Room>& rooms, const std::function<QString(const Room&)>& title);
    static void sortByArchiveThenTitle(QList<Room>& rooms, const std::function<QString(const Room&)>& title);
    // The signed-in user's membership of a room, from the store or from the Space.
    struct Membership {
        QString id;
        RoomMembership membership;
    };
    QCoro::Task<Membership> fetchMembership(Room room, quint64 generation);
    // Joins a channel, stores and selects it. Throws the request's failure.
    QCoro::Task<Room> joinRoom(Room room);
    // Replaces the room's member list; false when nothing was stored. Never throws.
    QCoro::Task<bool> loadMembers(QString roomID);
    // The users of the room's members other than the signed-in user (the whole list when nobody
    // else is loaded); always empty for a channel.
    QList<User> otherMembers(const Room& room) const;
    std::optional<User> directCounterpart(const Room& room) const;
    // Online or not as far as the realtime connection knows; nothing while it is down.
    std::optional<bool> presenceStatus(const QString& userID) const;
    // Membership settings; failures go to lastError.
    QCoro::Task<void> setStarred(bool starred, Room room);
    QCoro::Task<void> setMuted(bool muted, Room room);

    // ---- Channel links, conversations, channels, members ----
    // The id of the channel a "#name" reference names: slugs first, then titles.
    std::optional<QString> channelNamed(const QString& name) const;
    static QUrl channelLink(const QString& roomID);
    // Opens a "pallix://channel/<room id>" link; false for anything else.
    bool openChannelLink(const QUrl& url);
    // The direct conversation with the user: the known one, or a new one from the Space.
    QCoro::Task<Room> openDirectConversation(User user);
    QCoro::Task<Room> createChannel(QString name, QString topic, QString visibility);
    QCoro::Task<void> removeMember(RoomMember member, Room room);

    // ---- Room settings ----
    QCoro::Task<Room> updateRoom(Room room, QString name, QString topic, QString visibility);
    QCoro::Task<Room> setArchived(bool archived, Room room);
    QCoro::Task<void> deleteRoom(Room room);

    // ---- Messages ----
    void mergeMessage(const Message& message);
    // Merges a page of messages as mergeMessage would one by one, as one change per room: rows
    // replaced where they stand, the new ones inserted as one block.
    void mergeMessages(QList<Message> messages);
    // One first-page load per room; later callers join the running one.
    QCoro::Task<void> loadHistory(QString roomID);
    // Opens a room: typing stop for the room left, the room's channel, history, unread marker, read.
    void selectRoom(std::optional<QString> roomID);
    // The page before the oldest loaded message, put in front; one per room at a time, later
    // callers join it. Never throws; a refusal of the Space goes to lastError.
    QCoro::Task<void> loadOlderMessages(QString roomID);
    // Merges a thread's messages into its room. Throws the request's failure.
    QCoro::Task<void> loadThread(QString rootID, QString roomID);
    // Selects the room and brings the message into its loaded history; failures go to lastError.
    QCoro::Task<void> openLinkedMessage(QString roomID, std::optional<QString> messageID,
                                        CancelToken cancel = {});
    // A view removes a room's link target once it has acted on it.
    void clearLinkedMessage(const QString& roomID);
    void clearLinkedThreadRoot(const QString& roomID);
    void clearLinkedThreadMessage(const QString& roomID);

    // ---- Sending ----
    // Posts a message (or a slash command when the Space runs them) and merges the reply.
    // Returns a command's notice; nothing for a message or when there was nothing to send.
    QCoro::Task<std::optional<QString>> sendMessage(QString text, Room room, std::optional<QString> parentID,
                                                    QStringList attachmentIDs, QString clientMessageID);
    // "/name" at the very start, then white space or the end.
    static bool hasCommandForm(const QString& trimmedText);
    // Announces, streams and finalizes a file from disk.
    QCoro::Task<Attachment> uploadFile(QString filePath, Room room);
    QCoro::Task<Attachment> uploadPhoto(QByteArray data, QString filename, QString mimeType, Room room);

    // ---- Message actions ----
    QCoro::Task<void> deleteMessage(Message message);
    // Adds or removes the user's reaction, decided from the store's copy; never throws.
    QCoro::Task<void> toggleReaction(QString emoji, Message message);
    QCoro::Task<void> editMessage(Message message, QString text);
    // The saved ids, loaded once per account state; callers join the running load.
    QCoro::Task<void> loadSavedMessageIDs();
    QCoro::Task<void> setSaved(bool saved, Message message);
    // One page of the saved messages for the saved feed; teaches the store its ids.
    QCoro::Task<SavedMessagePage> loadSavedMessages(std::optional<QString> cursor);
    QCoro::Task<QList<SearchHit>> search(QString query, CancelToken cancel = {});

    // ---- Read markers ----
    QCoro::Task<void> markRead(Room room, qint64 sequence);
    // Rooms whose counters a realtime event set after the page was asked for keep them: the page
    // was read before that event.
    void applyReadStates(const std::optional<QMap<QString, RoomUnread>>& readStates,
                         const QSet<QString>& setLiveSinceAsked = {});
    void openUnreadRoom();

    // ---- Realtime ----
    void setRealtimeActive(bool active);
    void startRealtime(quint64 generation);

    // ---- Typing ----
    void setTyping(bool isTyping, const QString& roomID);
    // The typing line of a room at the given moment; "" when nobody types.
    QString typingNames(const QString& roomID, const QDateTime& at) const;
    Q_INVOKABLE QString typingNames(const QString& roomID) const {
        return typingNames(roomID, m_clock.now());
    }
    void applyTypingEvent(const QString& roomID, const QString& userID, bool isTyping);
    void resetTyping();
    QString displayName(const QString& userID, const QString& roomID) const;
    static QString typingText(const QStringList& names);

    // ---- Snapshot ----
    void scheduleCacheWrite(qint64 delayMs = cacheWriteDelayMs);
    QCoro::Task<void> restoreCachedConversations(quint64 generation);
    // The account whose snapshot the store writes; its key is forgotten with it.
    void setCacheAccount(std::optional<QString> accountID);
    QCoro::Task<void> clearOfflineCache();
    // What the user's "clear" asks for: the active account's snapshot file and its key removed, and no
    // snapshot written for that account again in this run. True only when both are confirmed gone
    // (also when no account is active: nothing is stored then).
    QCoro::Task<bool> clearDownloadedMessages();

signals:
    void cursorChanged();
    void showsOverviewChanged();
    void selectedRoomIDChanged();
    void isShowingCachedContentChanged();
    void navigationRequestIDChanged();
    void isBootstrappingChanged();
    void bootstrapFailedChanged();
    void isSyncingChanged();
    void syncRequestedChanged();
    void syncErrorChanged();
    void lastErrorChanged();
    void isSocketConnectedChanged();
    void hasConnectedSocketChanged();
    void showsReconnectNoticeChanged();
    void realtimeActiveChanged();
    void sceneActiveChanged();
    void accountGenerationChanged();
    void socketChanged();
    void callManagerChanged();
    // Collections: one signal per change; the list models carry the row-level detail.
    void roomsChanged();
    void messagesChanged(const QString& roomID);
    void hasMoreChanged();
    void membersChanged(const QString& roomID);
    void historyStateChanged(); // loadingHistory, historyErrors, loadedHistory
    void pendingMemberLoadsChanged();
    void loadingThreadsChanged();
    void draftsChanged();
    void savedMessagesChanged();
    // The signed-in user or the Space's message policy changed: what each message offers may differ.
    void messageRightsChanged();
    void typingUntilChanged();
    void presenceChanged();
    void lastSeenChanged();
    void unreadMarkersChanged();
    void linkedTargetsChanged();
    // An event of the realtime socket, after the store applied it (sync pages do not pass here).
    void realtimeEventApplied(const pallix::SyncEvent& event);

private:
    friend class RoomListModel;
    friend class MessageListModel;

    // Field writers: each notifies only on a change; the snapshot fields also schedule a write.
    template <class T, class Signal> void assign(T& field, T value, Signal changed) {
        if (field == value) {
            return;
        }
        field = std::move(value);
        emit(this->*changed)();
    }
    void setCursor(qint64 cursor);
    void setSelectedRoomID(std::optional<QString> roomID);
    void setShowsOverview(bool shows) { assign(m_showsOverview, shows, &PallixStore::showsOverviewChanged); }
    void setShowingCachedContent(bool shows) {
        assign(m_isShowingCachedContent, shows, &PallixStore::isShowingCachedContentChanged);
    }
    void setBootstrapping(bool running) {
        assign(m_isBootstrapping, running, &PallixStore::isBootstrappingChanged);
    }
    void setBootstrapFailed(bool failed) {
        assign(m_bootstrapFailed, failed, &PallixStore::bootstrapFailedChanged);
    }
    void setSyncRequested(bool requested) {
        assign(m_syncRequested, requested, &PallixStore::syncRequestedChanged);
    }
    void setSyncError(std::optional<QString> text) {
        assign(m_syncError, std::move(text), &PallixStore::syncErrorChanged);
    }
    void setSocketConnected(bool up) {
        assign(m_isSocketConnected, up, &PallixStore::isSocketConnectedChanged);
    }
    void setHasConnectedSocket(bool up) {
        assign(m_hasConnectedSocket, up, &PallixStore::hasConnectedSocketChanged);
    }
    void setShowsReconnectNotice(bool shows) {
        assign(m_showsReconnectNotice, shows, &PallixStore::showsReconnectNoticeChanged);
    }
    void setSocket(PallixSocket* socket);
    // Takes the answer of a change to a room's record into the room list.
    QCoro::Task<Room> patchRoom(QCoro::Task<Room> request);
    // After the active Space left: the next signed-in one loads, as at start-up.
    QCoro::Task<void> loadNextSpace(QPointer<StorePushService> push);
    // Stops and lets go of the store's socket, with its reconnect notice and connected state.
    void stopSocket();
    void clearPresence();

    // Room list changes, reported row by row.
    void replaceRooms(QList<Room> rooms);
    void setRoomAt(int row, Room room);
    void appendRoom(Room room);
    void removeRoomAt(int row);
    int roomRow(const QString& roomID) const;
    void roomTitleMayHaveChanged(const QString& roomID);
    // Message list changes of one room, reported row by row.
    void setMessageList(const QString& roomID, QList<Message> messages);
    void setMessageAt(const QString& roomID, int row, Message message);
    void insertMessage(const QString& roomID, int row, Message message);
    void removeMessageList(const QString& roomID);
    void clearAllMessages();
    void mergeRoomPage(const QString& roomID, const QList<Message*>& page);
    // Merges each room's part of the messages into its list (the messages move out).
    void mergeByRoom(QList<Message>& messages);
    // Rows of a room's messages by id and by sender and client id, rebuilt lazily after a change
    // that moves rows; appends keep it current.
    struct MessageIndex {
        QHash<QString, int> byID;
        QHash<QString, int> byClientID;
        bool stale = true;
        // Notes the message's row unless its id (or client key) has one already: the first row of
        // an id stays the one found, as a scan from the top would.
        void addFirst(const Message& message, int row);
    };
    // The index of a page that can become a room's whole list as it is: one room, in order, no two
    // copies of a message; nothing otherwise. Reads only the page.
    static std::optional<MessageIndex> wholePageIndex(const QList<Message>& messages);
    // A page that is the whole list of a room without loaded rows; false (nothing changed) otherwise.
    // The page's index may come made already (wholePageIndex, on another thread).
    bool takeWholePage(QList<Message>& messages, std::optional<MessageIndex> prepared = std::nullopt);
    const MessageIndex* messageIndex(const QString& roomID) const;
    // The first row holding the message or an earlier copy of it (same client id and sender), or -1.
    int sameMessageRow(const QString& roomID, const Message& message) const;
    void setMembers(const QString& roomID, QList<RoomMember> members);
    void removeMembers(const QString& roomID);
    void setHasMoreFor(const QString& roomID, bool more);
    void removeHasMore(const QString& roomID);

    // Sync.
    static QCoro::Task<void> runSyncLoop(QPointer<PallixStore> self, quint64 generation, CancelToken cancel);
    static QCoro::Task<void> performSync(QPointer<PallixStore> self, quint64 generation, CancelToken cancel);
    static QCoro::Task<void> syncFailed(QPointer<PallixStore> self, quint64 generation,
                                        std::exception_ptr error);
    bool syncStillWanted(quint64 generation, const CancelToken& cancel) const {
        return m_generation.isCurrent(generation) && !cancel.isCancelled();
    }
    void pruneToRooms(const QList<Room>& rooms);

    // Apply routine parts.
    void applyEvent(const SyncEvent& event);
    void applyMessageDeleted(const QString& roomID, const QString& messageID,
                             const std::optional<QString>& deletedAt);
    void applyAttachmentDeleted(const QString& roomID, const QString& attachmentID);
    void applyAttachmentReady(const QString& roomID, const AttachmentUpdate& update);
    void applyRoomDeleted(const QString& roomID);
    void applyMemberChange(const QString& roomID, const RoomMember& member);
    void applyReactionEvent(const SyncEvent& event);
    void markReadAfterMessage(const Message& message);
    // After large transient work (a history page, a catch-up, a snapshot write): what it freed goes
    // back to the system once the store is quiet, one release for a spell of such work. Handing
    // pages back costs the next large work their faults, so it is never done per load or write.
    void scheduleMemoryRelease();
    // The room's counters cleared up to the position markRead sends, or nothing while the scene is
    // not active.
    std::optional<qint64> markReadLocally(const Room& room, qint64 sequence);
    QCoro::Task<void> postReadPosition(QString roomID, qint64 position);
    void postReadPositionsAfterSync();

    // Members, history, read.
    static QCoro::Task<void> loadMembersInBackground(QPointer<PallixStore> self, QString roomID,
                                                     quint64 generation);
    static QCoro::Task<void> loadFirstHistoryPage(QPointer<PallixStore> self, QString roomID,
                                                  quint64 generation, CancelToken cancel);
    static QCoro::Task<void> markReadTask(QPointer<PallixStore> self, quint64 generation, Room room,
                                          qint64 sequence);
    static QCoro::Task<void> loadOlderPage(QPointer<PallixStore> self, QString roomID, quint64 generation,
                                           CancelToken cancel);
    bool linkedGuardHolds(const QString& roomID, quint64 generation, const CancelToken& cancel) const;
    QCoro::Task<void> setMembershipFlag(bool starred, bool value, Room room);
    static QCoro::Task<void> loadAllSavedMessages(QPointer<PallixStore> self, quint64 generation,
                                                  CancelToken cancel);
    void applySavedChanges(QSet<QString>& ids) const;

    // Realtime.
    static QCoro::Task<PallixSocket::Credentials> fetchSocketCredentials(QPointer<PallixStore> self,
                                                                         quint64 generation);
    bool callbackHolds(const QPointer<PallixSocket>& socket, quint64 generation) const;
    void handleConnectionChange(bool connected, quint64 generation);
    void scheduleReconnectNotice(quint64 generation);
    static QCoro::Task<void> refreshCallsTask(QPointer<PallixStore> self);
    static QCoro::Task<void> syncAfterMissed(QPointer<PallixStore> self, QPointer<PallixSocket> socket,
                                             quint64 generation);
    void stopTypingAfterDelay(const QString& roomID);

    // Snapshot.
    // The sentence for a failure that was an answer the Space should not have given; nothing for
    // other failures.
    static std::optional<QString> badAnswerText(const std::exception_ptr& error);
    static QCoro::Task<void> persistCache(QPointer<PallixStore> self, quint64 generation, QString accountID,
                                          CancelToken cancel);
    void retryLogos() const {
        if (m_retryLogos) {
            m_retryLogos();
        }
    }

    StoreAccounts& m_accounts;
    Clock& m_clock;
    LocalMessageCache* m_cache;
    CredentialStore m_keychain;
    std::function<void()> m_retryLogos;
    QPointer<StoreCallManager> m_callManager;

    QList<Room> m_rooms;
    QSet<QString> m_savedMessageIDs;
    bool m_savedMessageIDsLoaded = false;
    SharedTask<void> m_savedMessageLoad;
    QHash<QString, bool> m_savedMessageChanges;
    QHash<QString, QList<Message>> m_messages;
    mutable QHash<QString, MessageIndex> m_messageIndex;
    QHash<QString, bool> m_hasMore;
    QHash<QString, QList<RoomMember>> m_members;
    qint64 m_cursor = 0;
    bool m_showsOverview = true;
    ClockTimer m_memoryRelease;
    std::optional<QString> m_selectedRoomID;
    bool m_isShowingCachedContent = false;
    ClockTimer m_cacheWrite;
    std::shared_ptr<CancelSource> m_cacheWriteCancel;
    // The user was told that the snapshot could not be written; cleared by the next write that takes.
    bool m_toldSnapshotWriteFailed = false;
    std::optional<QString> m_cacheAccountID;
    // The snapshot key of m_cacheAccountID, read from the keychain once: a keychain read is a
    // blocking round trip on this thread, and snapshots are written after every change.
    std::optional<QByteArray> m_cacheKey;
    // Accounts whose downloaded messages the user cleared: never written again in this run.
    QSet<QString> m_cacheClearedByUser;
    QUuid m_navigationRequestID = QUuid::createUuid();
    bool m_isBootstrapping = false;
    bool m_bootstrapFailed = false;
    QSet<QString> m_loadingHistory;
    QHash<QString, QString> m_historyErrors;
    QSet<QString> m_loadedHistory;
    QHash<QString, SharedTask<void>> m_historyTasks;
    QHash<QString, SharedTask<void>> m_olderTasks;
    SharedTask<void> m_syncTask;
    bool m_syncRequested = false;
    std::optional<QString> m_syncError;
    QSet<QString> m_loadingThreads;
    QHash<QString, QString> m_drafts;
    std::optional<QString> m_lastError;
    QHash<QString, QHash<QString, QDateTime>> m_typingUntil;
    QHash<QString, qint64> m_typingSentAt; // monotonic ms
    std::map<QString, std::unique_ptr<ClockTimer>> m_typingStop;
    QHash<QString, QString> m_presence;
    QHash<QString, QString> m_lastSeen;
    bool m_isSocketConnected = false;
    bool m_hasConnectedSocket = false;
    bool m_showsReconnectNotice = false;
    ClockTimer m_reconnectNotice;
    bool m_realtimeActive = true;
    bool m_sceneActive = true;
    QHash<QString, qint64> m_unreadMarkers;
    // Read positions reached during a sync, sent when it is over.
    QHash<QString, qint64> m_readPositionsAfterSync;
    // Rooms whose counters came over the socket since the running sync asked for its page.
    QSet<QString> m_liveReadStates;
    QHash<QString, QString> m_linkedMessageByRoomID;
    QHash<QString, QString> m_linkedThreadRootByRoomID;
    QHash<QString, QString> m_linkedThreadMessageByRoomID;
    QPointer<PallixSocket> m_socket;
    QSet<QString> m_pendingMemberLoads;
    Generation m_generation;

    RoomListModel* m_roomsModel = nullptr;
    QHash<QString, MessageListModel*> m_messageModels;
};

} // namespace pallix
