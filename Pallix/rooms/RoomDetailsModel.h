#pragma once

#include "accounts/AccountStore.h"
#include "rooms/RoomDetailsRights.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace pallix {

// The room a details view works on: the store's copy of it while the store holds one, else the
// last copy it saw, so a room that was left or deleted stays on screen as it was.
class RoomDetailsRoom : public QObject {
    Q_OBJECT
public:
    explicit RoomDetailsRoom(QObject* parent = nullptr);

    void setStore(PallixStore* store);
    PallixStore* store() const { return m_store; }
    void setRoomID(const QString& roomID);
    QString roomID() const { return m_roomID; }
    // For rooms the store does not list (tests, a room handed over by another view).
    void setFallback(const Room& room);
    const Room& room() const { return m_room; }
    bool hasRoom() const { return !m_room.id.isEmpty(); }
    std::optional<User> user() const;

signals:
    // The current copy changed, or the signed-in user did.
    void changed();

private:
    void refresh();

    QPointer<PallixStore> m_store;
    QString m_roomID;
    Room m_room;
};

// The details inspector of an open room: its title and topic, which cards the user's rights show,
// which one is open, and the flags handed to the panes.
class RoomDetailsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(pallix::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY roomIDChanged FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed FINAL)
    Q_PROPERTY(QString topic READ topic NOTIFY changed FINAL)
    Q_PROPERTY(bool showsTopic READ showsTopic NOTIFY changed FINAL)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY changed FINAL)
    // Raw names of the cards shown, in order: "members", "sharing", "webhooks", "settings".
    Q_PROPERTY(QStringList sections READ sections NOTIFY changed FINAL)
    Q_PROPERTY(QString selection READ selection NOTIFY selectionChanged FINAL)
    Q_PROPERTY(bool canManageChannel READ canManageChannel NOTIFY changed FINAL)
    Q_PROPERTY(bool canShare READ canShare NOTIFY changed FINAL)
    Q_PROPERTY(bool showsWebLink READ showsWebLink NOTIFY changed FINAL)
    // Changes whenever the settings form must start again from the stored room.
    Q_PROPERTY(QString settingsIdentity READ settingsIdentity NOTIFY changed FINAL)

public:
    explicit RoomDetailsModel(QObject* parent = nullptr);

    PallixStore* store() const { return m_room->store(); }
    void setStore(PallixStore* store);
    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    QString roomID() const { return m_room->roomID(); }
    void setRoomID(const QString& roomID);
    void setFallbackRoom(const Room& room) { m_room->setFallback(room); }
    const Room& currentRoom() const { return m_room->room(); }

    QString subtitle() const;
    QString topic() const { return m_room->room().topic.value_or(QString()); }
    bool showsTopic() const { return !topic().isEmpty(); }
    int memberCount() const { return int(m_room->room().member_count.value_or(0)); }
    QList<RoomDetailsSection> visibleSections() const;
    QStringList sections() const;
    QString selection() const { return toRaw(m_selection); }
    RoomDetailsSection selectedSection() const { return m_selection; }
    bool canManageChannel() const;
    bool canShare() const;
    bool showsWebLink() const;
    QString settingsIdentity() const;

    Q_INVOKABLE void select(const QString& section);
    Q_INVOKABLE QString sectionTitle(const QString& section) const;
    Q_INVOKABLE QString sectionSymbol(const QString& section) const;

signals:
    void storeChanged();
    void accountsChanged();
    void roomIDChanged();
    void changed();
    void selectionChanged();

private:
    void roomChanged();
    void setSelection(RoomDetailsSection section);

    RoomDetailsRoom* m_room;
    QPointer<AccountStore> m_accounts;
    RoomDetailsSection m_selection = RoomDetailsSection::members;
    QList<RoomDetailsSection> m_lastSections{RoomDetailsSection::members};
};

} // namespace pallix
