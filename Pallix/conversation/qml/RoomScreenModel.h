#pragma once

#include "meetings/CallManager.h"
#include "store/Store.h"

#include "model/Room.h"
#include "support/Async.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pallix {

// What the room screen and its header show of one room, the header's two guarded actions and
// the thread a link asked for.
class RoomScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY roomChanged FINAL)
    // The screen is shown: a thread a link asked for opens now or once its root is loaded, and the
    // meeting running in the room is looked up.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(bool exists READ exists NOTIFY roomChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY roomChanged FINAL)
    Q_PROPERTY(bool isChannel READ isChannel NOTIFY roomChanged FINAL)
    Q_PROPERTY(QString badgeSymbol READ badgeSymbol NOTIFY roomChanged FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY roomChanged FINAL)
    Q_PROPERTY(QString topicText READ topicText NOTIFY roomChanged FINAL)
    Q_PROPERTY(QString memberCountText READ memberCountText NOTIFY roomChanged FINAL)
    // An int: the QML tools of Qt 6.4 know no 64-bit integer type.
    Q_PROPERTY(int memberCount READ memberCount NOTIFY roomChanged FINAL)
    Q_PROPERTY(bool isShared READ isShared NOTIFY roomChanged FINAL)
    Q_PROPERTY(bool showsContentButton READ showsContentButton NOTIFY roomChanged FINAL)
    Q_PROPERTY(bool favorite READ favorite NOTIFY roomChanged FINAL)
    Q_PROPERTY(QVariant counterpart READ counterpart NOTIFY roomChanged FINAL)
    Q_PROPERTY(bool canStartMeeting READ canStartMeeting NOTIFY roomChanged FINAL)
    Q_PROPERTY(bool updatingFavorite READ updatingFavorite NOTIFY busyChanged FINAL)
    Q_PROPERTY(bool startingCall READ startingCall NOTIFY busyChanged FINAL)

public:
    explicit RoomScreenModel(QObject* parent = nullptr);

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    QString roomID() const { return m_roomID; }
    void setRoomID(const QString& roomID);
    bool active() const { return m_active; }
    void setActive(bool active);

    std::optional<Room> room() const;
    bool exists() const { return room().has_value(); }
    QString title() const;
    bool isChannel() const;
    QString badgeSymbol() const;
    QString subtitle() const;
    QString topicText() const;
    QString memberCountText() const;
    int memberCount() const;
    bool isShared() const;
    bool showsContentButton() const;
    bool favorite() const;
    QVariant counterpart() const;
    // A meeting can start here: calls are on, the room is the Space's own and the user a member,
    // and no meeting is joined, ringing, being prepared or already running in this room.
    bool canStartMeeting() const;
    bool updatingFavorite() const { return m_updatingFavorite; }
    bool startingCall() const { return m_startingCall; }

    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void startMeeting();

signals:
    void storeChanged();
    void roomChanged();
    void activeChanged();
    void busyChanged();
    void openThreadRequested(const QString& rootID);

private:
    void checkLinkedThread();
    void linkCalls();
    CallManager* calls() const;
    void lookUpCall();
    static QCoro::Task<void> runStartMeeting(QPointer<RoomScreenModel> self, QPointer<CallManager> calls,
                                             QString roomID);
    static QCoro::Task<void> runToggle(QPointer<RoomScreenModel> self, QPointer<PallixStore> store,
                                       bool starred, Room room);

    QPointer<PallixStore> m_store;
    QPointer<CallManager> m_calls;
    QString m_roomID;
    bool m_active = false;
    // The lookup of the room's meeting, for the call bar and the start button.
    KeyedTask<QString> m_callLookup;
    bool m_updatingFavorite = false;
    bool m_startingCall = false;
};

} // namespace pallix
