#pragma once

// The in-call view's model: the header's status, the tiles of the stage and the people list, the
// screen share on stage, the control bar and the notice cards, all read from the call manager and
// the active call's media session.

#include "CallViewModels.h"
#include "meetings/CallGrid.h"
#include "meetings/CallTiles.h"

#include "support/KeyedListModel.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>

namespace pallix {

class CallWebRTCSession;

// The tiles in stage order with where the stage puts each one. Rows keep their identity by tile id,
// so a tile's view (and its video) survives every change but its own leaving.
class CallTileListModel : public pallix::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the in-call model")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)

public:
    enum Role {
        TileIdRole = Qt::UserRole + 1, // "self" or "remote-<user id>"
        NameRole,                      // the shown name
        UserRole,                      // the user record as a map, or null
        TrackRole,                     // the camera track (MediaTrack*), or null
        ShowsVideoRole,                // the camera is on
        IsSelfRole,                    // the own tile
        DimmedRole,                    // the connection is down for now: the avatar is dimmed
        ChipRole,                      // the connection's trouble, or ""
        ChipErrorRole,                 // that trouble is "Could not connect"
        MutedRole,                     // the microphone is off
        SpeakingRole,                  // speaking now
        SharingRole,                   // this participant's share is on
        RemoteUserIDRole,              // the remote user's id, or ""
        UnreachableRole,               // the session gave up connecting
        StatusTextRole,                // the short status of the people list, or ""
        AccessibleLabelRole,           // what a screen reader says
        PlacedRole,                    // the stage shows the tile
        TileRectRole,                  // where (a 1 by 1 rectangle at the origin when not shown)
        CompactRole,                   // too small for chips
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Moves the rows to these tiles and places, changing only what differs.
    void update(const QList<CallTile>& tiles, const QList<std::optional<QRectF>>& places);
    QList<CallTile> tiles() const;
    std::optional<QRectF> place(int row) const {
        return row >= 0 && row < m_rows.size() ? m_rows[row].place : std::nullopt;
    }

signals:
    void countChanged();

private:
    struct PlacedTile {
        CallTile tile;
        std::optional<QRectF> place;
        bool operator==(const PlacedTile&) const = default;
    };
    QList<PlacedTile> m_rows;
};

class InCallModel : public pallix::CallViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasCall READ hasCall NOTIFY changed FINAL)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed FINAL)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed FINAL)
    // "connected", "waiting" or "trouble": the colour of the status dot.
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed FINAL)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed FINAL)
    Q_PROPERTY(pallix::CallTileListModel* tiles READ tileList CONSTANT FINAL)
    Q_PROPERTY(int tileCount READ tileCount NOTIFY changed FINAL)
    Q_PROPERTY(bool showPeople READ showPeople NOTIFY changed FINAL)
    // Stage geometry: the view reports the stage's size; the model places tiles, surface and "more".
    Q_PROPERTY(QSizeF stageSize READ stageSize WRITE setStageSize NOTIFY stageChanged FINAL)
    Q_PROPERTY(bool surfaceShown READ surfaceShown NOTIFY stageChanged FINAL)
    Q_PROPERTY(QRectF surfaceRect READ surfaceRect NOTIFY stageChanged FINAL)
    Q_PROPERTY(bool moreShown READ moreShown NOTIFY stageChanged FINAL)
    Q_PROPERTY(QRectF moreRect READ moreRect NOTIFY stageChanged FINAL)
    Q_PROPERTY(QString moreText READ moreText NOTIFY stageChanged FINAL)
    // The share on stage.
    Q_PROPERTY(bool shareShown READ shareShown NOTIFY changed FINAL)
    Q_PROPERTY(pallix::MediaTrack* shareSurface READ shareSurface NOTIFY changed FINAL)
    Q_PROPERTY(QString shareCaption READ shareCaption NOTIFY changed FINAL)
    Q_PROPERTY(QString presenterName READ presenterName NOTIFY changed FINAL)
    // The control bar.
    Q_PROPERTY(bool micEnabled READ micEnabled NOTIFY changed FINAL)
    Q_PROPERTY(bool cameraEnabled READ cameraEnabled NOTIFY changed FINAL)
    Q_PROPERTY(pallix::MediaTrack* localVideo READ localVideo NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList cameras READ cameras NOTIFY changed FINAL)
    Q_PROPERTY(bool shareControlShown READ shareControlShown NOTIFY changed FINAL)
    Q_PROPERTY(bool sharingIsOwn READ sharingIsOwn NOTIFY changed FINAL)
    Q_PROPERTY(QString shareTitle READ shareTitle NOTIFY changed FINAL)
    Q_PROPERTY(QString peopleTitle READ peopleTitle NOTIFY changed FINAL)
    // The notice cards.
    Q_PROPERTY(bool ringOnStage READ ringOnStage NOTIFY changed FINAL)
    Q_PROPERTY(bool shareConflict READ shareConflict NOTIFY changed FINAL)
    Q_PROPERTY(QString conflictText READ conflictText NOTIFY changed FINAL)
    Q_PROPERTY(QString shareNotice READ shareNotice NOTIFY changed FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed FINAL)
    Q_PROPERTY(bool narrowLine READ narrowLine NOTIFY changed FINAL)
    // Our own screen picker, for a desktop without the screencast portal (X11).
    Q_PROPERTY(bool choosingScreen READ choosingScreen NOTIFY changed FINAL)
    Q_PROPERTY(QStringList screenChoices READ screenChoices NOTIFY changed FINAL)

public:
    explicit InCallModel(QObject* parent = nullptr);

    bool hasCall() const { return calls() && calls()->activeCall(); }
    bool hasSession() const { return session() != nullptr; }
    QString statusText() const;
    QString statusTone() const;
    QString statusLine() const;
    CallTileListModel* tileList() { return &m_tiles; }
    int tileCount() const { return m_tiles.rowCount(); }
    bool showPeople() const { return calls() && calls()->showPeople(); }

    QSizeF stageSize() const { return m_stageSize; }
    void setStageSize(QSizeF size);
    bool surfaceShown() const { return m_placement.surface.has_value() && shareShown(); }
    QRectF surfaceRect() const { return m_placement.surface.value_or(QRectF()); }
    bool moreShown() const { return m_placement.more.has_value(); }
    QRectF moreRect() const { return m_placement.more.value_or(QRectF()); }
    QString moreText() const { return QStringLiteral("+%1 more").arg(m_placement.hidden); }

    bool shareShown() const { return shareSurface() != nullptr; }
    MediaTrack* shareSurface() const;
    QString shareCaption() const;
    QString presenterName() const;
    QString shareNoun() const;
    std::optional<QString> presenterTileID() const;

    bool micEnabled() const;
    bool cameraEnabled() const;
    MediaTrack* localVideo() const;
    QVariantList cameras() const;
    bool shareControlShown() const;
    bool sharingIsOwn() const;
    QString shareTitle() const;
    QString peopleTitle() const { return QStringLiteral("People \u00B7 %1").arg(tileCount()); }

    bool ringOnStage() const;
    bool shareConflict() const;
    QString conflictText() const;
    QString shareNotice() const;
    QString errorMessage() const;
    bool narrowLine() const;

    Q_INVOKABLE void toggleMicrophone();
    Q_INVOKABLE void toggleCamera();
    Q_INVOKABLE void selectCamera(const QString& id);
    Q_INVOKABLE void shareAction();
    Q_INVOKABLE void togglePeople();
    Q_INVOKABLE void closePeople();
    Q_INVOKABLE void leave();
    // "Try again" on a tile: a fresh connection and offer to that user.
    Q_INVOKABLE void retry(const QString& userID);
    Q_INVOKABLE void cancelConflict();
    Q_INVOKABLE void shareInstead();
    Q_INVOKABLE void dismissShareNotice();
    Q_INVOKABLE void turnOnCamera();
    bool choosingScreen() const;
    QStringList screenChoices() const;
    Q_INVOKABLE void chooseScreen(int index);
    Q_INVOKABLE void cancelScreenChoice();

    CallWebRTCSession* session() const;

signals:
    void stageChanged();

protected:
    void sessionChanged() override;

private:
    void relayout();

    CallTileListModel m_tiles;
    QPointer<QObject> m_picker;
    QMetaObject::Connection m_pickerConnection;
    QSizeF m_stageSize;
    CallGrid::Placement m_placement;
};

} // namespace pallix
