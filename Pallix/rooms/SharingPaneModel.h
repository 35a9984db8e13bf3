#pragma once

#include "model/Room.h"
#include "model/RoomShare.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace pallix {

// The room's page on the Space's web site; nothing unless the Space address is a web address.
QUrl roomWebURL(const QUrl& spaceURL, const QString& roomID);

// The Sharing section: whether a channel is shared with other servers and with which permissions,
// read only, and for administrators the link to the room's sharing page on the web.
class SharingPaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY changed FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY changed FINAL)
    // The pane is shown: the shares of the room it names load while it is.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed FINAL)
    Q_PROPERTY(bool canShare READ canShare WRITE setCanShare NOTIFY changed FINAL)
    Q_PROPERTY(bool showsWebLink READ showsWebLink WRITE setShowsWebLink NOTIFY changed FINAL)
    // "elsewhere", "noRight", "loading", "error" or "summary".
    Q_PROPERTY(QString state READ state NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString text READ text NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY changed FINAL)
    // [{id, peer, status, date, permissions}] of the shares that are still live.
    Q_PROPERTY(QVariantList shares READ sharesValue NOTIFY changed FINAL)
    Q_PROPERTY(QUrl webURL READ webURL NOTIFY changed FINAL)

public:
    static inline const QString loadFailedText = QStringLiteral("The sharing settings could not be loaded.");

    explicit SharingPaneModel(QObject* parent = nullptr);

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    QString roomID() const { return m_roomID; }
    void setRoomID(const QString& roomID);
    bool active() const { return m_active; }
    void setActive(bool active);
    bool canShare() const { return m_canShare; }
    void setCanShare(bool canShare);
    bool showsWebLink() const { return m_showsWebLink; }
    void setShowsWebLink(bool shows);

    QString state() const;
    QString title() const;
    QString text() const;
    QString errorText() const { return m_error.value_or(QString()); }
    QList<RoomShare> visibleShares() const;
    QVariantList sharesValue() const;
    QUrl webURL() const;

    // Asks for the shares again; no request unless the pane is shown, the room is local and the
    // user may see them.
    Q_INVOKABLE void reload();
    Q_INVOKABLE bool openWebPage() const;

signals:
    void changed();

private:
    Room room() const;
    // Starts the load the inputs call for, dropping a run for other inputs; force asks again.
    void restart(bool force = false);
    static QCoro::Task<void> runLoad(QPointer<SharingPaneModel> self, QString roomID, CancelToken token);

    QPointer<PallixStore> m_store;
    QString m_roomID;
    bool m_canShare = false;
    bool m_showsWebLink = false;
    QList<RoomShare> m_shares;
    bool m_isLoading = true;
    std::optional<QString> m_error;
    bool m_active = false;
    KeyedTask<QString> m_task;
};

} // namespace pallix
