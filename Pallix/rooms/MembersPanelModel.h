#pragma once

#include "model/Member.h"
#include "rooms/RoomDetailsModel.h"
#include "support/Async.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>

#include <optional>

#include <qcoro/qcorotask.h>

namespace pallix {

// One role group of the member list.
struct MemberGroup {
    QString id;
    QString title;
    QList<RoomMember> members;
};

// The members sorted by display label (localized, case-insensitive, stable), then grouped by role:
// Owners, Moderators, Members, Guests, then Others for any other role.
QList<MemberGroup> groupMembers(QList<RoomMember> members);
// "1 member", "3 members".
QString memberCountText(qint64 count);

// The members panel of a room: the store's member list in role groups, the counts, and removal
// and leaving with their confirmation and refusal alert. One row per member; the first row of a
// group carries the group's header.
class RoomMembersPanelModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY roomIDChanged FINAL)
    // The panel is shown: the store's list of the room's members is refreshed while it is.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(int count READ count NOTIFY listChanged FINAL)
    Q_PROPERTY(QString memberCountText READ memberCountText NOTIFY listChanged FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY listChanged FINAL)
    // What an empty list shows: "loading", "failed" or "empty"; "" while members are listed.
    Q_PROPERTY(QString emptyState READ emptyState NOTIFY listChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY listChanged FINAL)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY listChanged FINAL)
    Q_PROPERTY(bool confirmingRemoval READ confirmingRemoval NOTIFY removalChanged FINAL)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY removalChanged FINAL)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY removalChanged FINAL)
    Q_PROPERTY(QString confirmButton READ confirmButton NOTIFY removalChanged FINAL)
    Q_PROPERTY(QString removalFailure READ removalFailureText NOTIFY removalChanged FINAL)

public:
    enum Role {
        MemberIDRole = Qt::UserRole + 1, // the membership record's id, the row's identity
        UserRole,                        // the person, as a map with the record's keys
        JoinedAtRole,                    // the joining timestamp as sent
        DisplayLabelRole,                // the trimmed display name, else the user name
        HandleRole,                      // "@name" here, the qualified id for guests
        PillRole,                        // "Bot", the guest's server, "You" or ""
        IsSelfRole,                      // the signed-in account's own row
        CanMessageRole,                  // not a bot and not oneself
        PresenceRole,                    // true/false, undefined while the socket is down
        OpeningRole,                     // a direct conversation with this member is being opened
        RemoveActionRole,                // "leave", "remove" or "" (no context menu item)
        GroupIDRole,                     // "owner", ..., "other"
        GroupTitleRole,                  // "Owners", ..., "Others"
        GroupCountRole,                  // members in the group
        FirstInGroupRole,                // the row that carries the group's header
    };

    static inline const QString openFailedText = QStringLiteral("The conversation could not be opened.");
    static inline const QString leaveFailedText =
        QStringLiteral("You could not be removed from this channel.");

    explicit RoomMembersPanelModel(QObject* parent = nullptr);
    ~RoomMembersPanelModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    PallixStore* store() const { return m_room->store(); }
    void setStore(PallixStore* store);
    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    QString roomID() const { return m_room->roomID(); }
    void setRoomID(const QString& roomID);
    bool active() const { return m_active; }
    void setActive(bool active);
    void setFallbackRoom(const Room& room) { m_room->setFallback(room); }

    int count() const { return int(m_rows.size()); }
    QList<RoomMember> sortedMembers() const;
    QList<MemberGroup> groups() const { return groupMembers(storedMembers()); }
    QString memberCountText() const;
    QString subtitle() const;
    QString emptyState() const;
    bool isLoading() const { return m_isLoading; }
    bool loadFailed() const { return m_loadFailed; }
    bool confirmingRemoval() const { return m_pendingRemoval.has_value(); }
    QString confirmTitle() const;
    QString confirmMessage() const;
    QString confirmButton() const;
    QString removalFailureText() const { return m_removalFailure.value_or(QString()); }
    std::optional<QString> removalFailure() const { return m_removalFailure; }

    // Refreshes the list again while the panel is shown.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void requestRemoval(const QString& memberID);
    Q_INVOKABLE void cancelRemoval();
    Q_INVOKABLE void confirmRemoval();
    Q_INVOKABLE void clearRemovalFailure();
    Q_INVOKABLE void openConversation(const QString& memberID);

signals:
    void storeChanged();
    void accountsChanged();
    void roomIDChanged();
    void activeChanged();
    void listChanged();
    void removalChanged();
    // After leaving: the presentation that holds the panel closes.
    void dismissRequested();

private:
    struct Row {
        RoomMember member;
        QString groupID;
        QString groupTitle;
        int groupCount = 0;
        bool firstInGroup = false;
    };

    QList<RoomMember> storedMembers() const;
    bool hasStoredEntry() const;
    std::optional<RoomMember> memberWithID(const QString& memberID) const;
    RoomRights rights(const std::optional<User>& user) const { return RoomRights{m_room->room(), user}; }
    bool isCurrentUser(const RoomMember& member) const;
    void rebuild();
    void refreshRows();
    void setLoadState(bool loading, bool failed);
    // Starts the refresh the inputs call for, dropping a run for other inputs; force asks again.
    void restart(bool force = false);
    static QCoro::Task<void> runLoad(QPointer<RoomMembersPanelModel> self, QPointer<PallixStore> store,
                                     QString roomID, CancelToken cancel);
    static QCoro::Task<void> runRemoval(QPointer<RoomMembersPanelModel> self, QPointer<PallixStore> store,
                                        RoomMember member, Room room, bool isSelf);
    static QCoro::Task<void> runOpen(QPointer<RoomMembersPanelModel> self, QPointer<PallixStore> store,
                                     RoomMember member);

    RoomDetailsRoom* m_room;
    QPointer<AccountStore> m_accounts;
    QList<Row> m_rows;
    bool m_isLoading = true;
    bool m_loadFailed = false;
    std::optional<RoomMember> m_pendingRemoval;
    std::optional<QString> m_removalFailure;
    QSet<QString> m_opening;
    bool m_active = false;
    KeyedTask<QString> m_load;
};

} // namespace pallix
