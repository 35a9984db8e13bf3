/*
 * Feeds the in-call screen with the status line, tile grid, share stage and media controls, all
 * read from the active call and its WebRTC session. When the manager or session changes, the base
 * class calls sessionChanged(), which follows the session's screen picker and runs relayout();
 * changed() goes out after that, so bindings find tiles and placement up to date. A new stage size
 * also leads to relayout(), which computes tiles and places together and gives them to
 * CallTileListModel matched by index. Without a session, getters return fallback values and media
 * actions do nothing.
 */
#include "InCallModel.h"

#include "media/CallScreen.h"
#include "meetings/CallWebRTCSession.h"
#include "support/Async.h"

namespace pallix {

// ---- CallTileListModel ----

namespace {

QVariant userMap(const std::optional<User>& user) {
    // No user gives an invalid QVariant, which QML sees as undefined.
    if (!user) {
        return {};
    }
    QVariantMap map{{QStringLiteral("id"), user->id},
                    {QStringLiteral("username"), user->username},
                    {QStringLiteral("display_name"), user->display_name}};
    // The key is left out when there is no avatar, so QML reads undefined rather than an empty
    // string.
    if (user->avatar_url) {
        map.insert(QStringLiteral("avatar_url"), *user->avatar_url);
    }
    return map;
}

} // namespace

int CallTileListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, meaning a row, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CallTileListModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indexes, those of another model and rows past the end, which keeps at()
    // below within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const CallTile& t = m_rows.at(index.row()).tile;
    const std::optional<QRectF> place = m_rows.at(index.row()).place;
    switch (role) {
    case TileIdRole:
        return t.id;
    case NameRole:
        return t.name;
    case UserRole:
        return userMap(t.user);
    case TrackRole:
        // The cast makes the variant hold a MediaTrack pointer whatever the field's declared type
        // is.
        return QVariant::fromValue(static_cast<MediaTrack*>(t.track.data()));
    case ShowsVideoRole:
        return t.showsVideo;
    case IsSelfRole:
        return t.isSelf;
    case DimmedRole:
        return t.state == PeerConnection::ConnectionState::Disconnected;
    case ChipRole:
        return tileConnectionChip(t).value_or(QString());
    case ChipErrorRole:
        // Compares with the displayed wording, so a new wording in tileConnectionChip() must be
        // repeated here. A tile without a chip compares unequal and gives false.
        return tileConnectionChip(t) == QStringLiteral("Could not connect");
    case MutedRole:
        return t.muted;
    case SpeakingRole:
        return t.speaking;
    case SharingRole:
        return t.sharing;
    case RemoteUserIDRole:
        return t.remoteUserID.value_or(QString());
    case UnreachableRole:
        return t.unreachable;
    case StatusTextRole:
        return tileStatusText(t).value_or(QString());
    case AccessibleLabelRole:
        return tileAccessibilityLabel(t);
    case PlacedRole:
        return place.has_value();
    case TileRectRole:
        // A tile without a place still gets a valid 1 by 1 rectangle, so a delegate must look at
        // the placed role to tell whether it means anything.
        return place.value_or(QRectF(0, 0, 1, 1));
    case CompactRole:
        // A width of 109 is compact and 110 is not; a tile without a place counts as compact.
        return !place || place->width() < 110;
    default:
        return {};
    }
}

// Delegates bind to these names, and a new role needs an entry here as well as a case in data().
QHash<int, QByteArray> CallTileListModel::roleNames() const {
    return {{TileIdRole, "tileId"},
            {NameRole, "name"},
            {UserRole, "user"},
            {TrackRole, "track"},
            {ShowsVideoRole, "showsVideo"},
            {IsSelfRole, "isSelf"},
            {DimmedRole, "dimmed"},
            {ChipRole, "chip"},
            {ChipErrorRole, "chipError"},
            {MutedRole, "muted"},
            {SpeakingRole, "speaking"},
            {SharingRole, "sharing"},
            {RemoteUserIDRole, "remoteUserID"},
            {UnreachableRole, "unreachable"},
            {StatusTextRole, "statusText"},
            {AccessibleLabelRole, "accessibleLabel"},
            {PlacedRole, "placed"},
            {TileRectRole, "tileRect"},
            {CompactRole, "compact"}};
}

void CallTileListModel::update(const QList<CallTile>& tiles, const QList<std::optional<QRectF>>& places) {
    // Read before the rows are replaced, so that countChanged() goes out when the number differs
    // and not when just the contents do.
    const int before = rowCount();
    QList<PlacedTile> next;
    next.reserve(tiles.size());
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        // value() returns an empty place when the list of places is shorter than that of tiles, so
        // such tiles are kept but unplaced.
        next.append(PlacedTile{tiles[i], places.value(i)});
    }
    // The tile ID is the row's key, as the other fields and the place may change while the tile
    // stays the same one.
    replaceRows(m_rows, std::move(next), [](const PlacedTile& row) { return row.tile.id; });
    if (rowCount() != before) {
        emit countChanged();
    }
}

QList<CallTile> CallTileListModel::tiles() const {
    QList<CallTile> tiles;
    tiles.reserve(m_rows.size());
    for (const PlacedTile& row : m_rows) {
        tiles.append(row.tile);
    }
    return tiles;
}

// ---- InCallModel ----

InCallModel::InCallModel(QObject* parent)
    : CallViewModel(parent) {}

CallWebRTCSession* InCallModel::session() const {
    // Null also for a session of another type, which the methods below then treat like no session.
    return qobject_cast<CallWebRTCSession*>(watchedSession());
}

QString InCallModel::statusText() const {
    CallWebRTCSession* s = session();
    return s ? CallWebRTCSession::callStatusText(s->peerStates(), s->connected())
             : CallWebRTCSession::callStatusText({}, false);
}

QString InCallModel::statusTone() const {
    const QString text = statusText();
    // The tone is derived from the English text: anything that is neither exactly "Connected" nor
    // begins with "Waiting" becomes trouble, so rewording callStatusText() can change the tone.
    if (text == QLatin1String("Connected")) {
        return QStringLiteral("connected");
    }
    return text.startsWith(QLatin1String("Waiting")) ? QStringLiteral("waiting") : QStringLiteral("trouble");
}

QString InCallModel::statusLine() const {
    const QString status = statusText();
    // In trouble the elapsed time is left out; it is also left out when no duration can be given.
    if (statusTone() == QLatin1String("trouble")) {
        return status;
    }
    const auto elapsed = CallGrid::durationText(
        hasCall() ? std::optional(calls()->activeCall()->started_at) : std::nullopt, now());
    return elapsed ? status + QStringLiteral(" \u00B7 ") + *elapsed : status;
}

void InCallModel::setStageSize(QSizeF size) {
    if (size != m_stageSize) {
        m_stageSize = size;
        relayout();
    }
}

void InCallModel::sessionChanged() {
    CallWebRTCSession* s = session();
    CallScreenPicker* picker = s ? s->screenPicker() : nullptr;
    // Follows the picker the way managerChanged() follows the session, connecting again when it is
    // a different one to avoid doubled signals.
    if (picker != m_picker) {
        disconnect(m_pickerConnection);
        m_picker = picker;
        if (picker) {
            m_pickerConnection =
                connect(picker, &CallScreenPicker::pickingChanged, this, &InCallModel::changed);
        }
    }
    // Runs even when the picker is the same, because this hook is also how changes in the call or
    // its tiles arrive.
    relayout();
}

bool InCallModel::choosingScreen() const {
    CallWebRTCSession* s = session();
    // A picker that is active but has no choices to list does not count as choosing.
    return s && s->screenPicker()->picking() && !s->screenPicker()->choices().isEmpty();
}

QStringList InCallModel::screenChoices() const {
    CallWebRTCSession* s = session();
    return s ? s->screenPicker()->choiceNames() : QStringList();
}

void InCallModel::chooseScreen(int index) {
    if (CallWebRTCSession* s = session()) {
        s->screenPicker()->finishWithChoice(index);
    }
}

void InCallModel::cancelScreenChoice() {
    if (CallWebRTCSession* s = session()) {
        s->screenPicker()->cancel();
    }
}

void InCallModel::relayout() {
    CallWebRTCSession* s = session();
    std::optional<QString> userID = s ? s->userID() : std::nullopt;
    // Falls back to the signed-in account, so that callTiles() gets the user's own ID even before
    // there is a session.
    if (!userID && calls() && calls()->accounts() && calls()->accounts()->account()) {
        userID = calls()->accounts()->account()->userID;
    }
    const QList<CallTile> tiles = callTiles(calls() ? calls()->activeCall() : std::nullopt, s, userID);
    int presenter = 0;
    const bool share = shareShown();
    if (share) {
        const std::optional<QString> id = presenterTileID();
        const auto found =
            std::find_if(tiles.cbegin(), tiles.cend(), [&](const CallTile& t) { return id && t.id == *id; });
        // With tiles self, remote-a and remote-b, a share by b gives 2. A presenter without a tile
        // gives -1, while 0 is passed when nothing is shared.
        presenter = found == tiles.cend() ? -1 : int(found - tiles.cbegin());
    }
    m_placement = CallGrid::placement(int(tiles.size()), false, presenter, !share, m_stageSize);
    // The places must be in the same order as the tiles, as update() pairs them by index.
    m_tiles.update(tiles, m_placement.tiles);
    // Emitted last, when both the placement and the rows are new.
    emit stageChanged();
}

MediaTrack* InCallModel::shareSurface() const {
    CallWebRTCSession* s = session();
    if (!s || !s->share()) {
        return nullptr;
    }
    // One's own share is shown from the local track, anyone else's from the remote one.
    return s->sharingIsOwn() ? s->localShare() : s->remoteShare();
}

QString InCallModel::presenterName() const {
    CallWebRTCSession* s = session();
    if (s && s->share() && hasCall()) {
        // The name comes from the call's participants, so a presenter who is not listed there
        // becomes "Someone".
        if (const auto name = calls()->activeCall()->participantName(s->share()->userID)) {
            return *name;
        }
    }
    return QStringLiteral("Someone");
}

QString InCallModel::shareNoun() const {
    return hasCall() ? calls()->activeCall()->sharingSourceKind() : QStringLiteral("screen");
}

std::optional<QString> InCallModel::presenterTileID() const {
    CallWebRTCSession* s = session();
    if (!s || !s->share()) {
        return std::nullopt;
    }
    // Must be spelled like the IDs that callTiles() gives, because relayout() looks for an equal
    // one and otherwise finds no presenter.
    return s->sharingIsOwn() ? QStringLiteral("self") : QStringLiteral("remote-") + s->share()->userID;
}

QString InCallModel::shareCaption() const {
    return sharingIsOwn() ? QStringLiteral("Your ") + shareNoun()
                          : presenterName() + QStringLiteral("\u2019s ") + shareNoun();
}

bool InCallModel::micEnabled() const {
    CallWebRTCSession* s = session();
    return s && s->micEnabled();
}

bool InCallModel::cameraEnabled() const {
    CallWebRTCSession* s = session();
    return s && s->cameraEnabled();
}

MediaTrack* InCallModel::localVideo() const {
    CallWebRTCSession* s = session();
    return s ? s->localVideo() : nullptr;
}

QVariantList InCallModel::cameras() const {
    return cameraMenu(session());
}

bool InCallModel::shareControlShown() const {
    CallWebRTCSession* s = session();
    // The share control is hidden while the conflict question is open, since that question has its
    // own way to share.
    return s && !s->shareConflict();
}

bool InCallModel::sharingIsOwn() const {
    CallWebRTCSession* s = session();
    return s && s->sharingIsOwn();
}

QString InCallModel::shareTitle() const {
    CallWebRTCSession* s = session();
    // Tested first because s->share() is set for one's own share too.
    if (sharingIsOwn()) {
        return QStringLiteral("Stop sharing");
    }
    return s && s->share() ? QStringLiteral("Share instead") : QStringLiteral("Share screen");
}

bool InCallModel::ringOnStage() const {
    // The same conditions under which CallOverlayModel::ringContent() gives "ringCard".
    return calls() && calls()->incoming() &&
           calls()->currentRingState().kind == CallRingState::Kind::ringing && !calls()->pending();
}

bool InCallModel::shareConflict() const {
    CallWebRTCSession* s = session();
    return s && s->shareConflict();
}

QString InCallModel::conflictText() const {
    return presenterName() + QStringLiteral(" is sharing a ") + shareNoun() +
           QStringLiteral(". Share now and you take the stage from them.");
}

QString InCallModel::shareNotice() const {
    CallWebRTCSession* s = session();
    // Held back while a conflict is open, so that the two messages do not show together.
    return s && !s->shareConflict() ? s->shareNoticeText() : QString();
}

QString InCallModel::errorMessage() const {
    CallWebRTCSession* s = session();
    return s ? s->errorMessageText() : QString();
}

bool InCallModel::narrowLine() const {
    CallWebRTCSession* s = session();
    return s && s->videoPausedForBandwidth();
}

void InCallModel::toggleMicrophone() {
    if (CallWebRTCSession* s = session()) {
        s->setMicrophoneEnabled(!s->micEnabled());
    }
}

void InCallModel::toggleCamera() {
    // Without a local video track there is nothing to toggle, and the call is ignored.
    if (CallWebRTCSession* s = session(); s && s->localVideo()) {
        s->setCameraEnabled(!s->cameraEnabled());
    }
}

void InCallModel::selectCamera(const QString& id) {
    if (CallWebRTCSession* s = session()) {
        s->selectCamera(id);
    }
}

void InCallModel::shareAction() {
    CallWebRTCSession* s = session();
    if (!s) {
        return;
    }
    if (s->sharingIsOwn()) {
        detach(s->stopScreenShare(true), "stop sharing");
    } else {
        // Passes false even when somebody else is sharing and the title reads "Share instead";
        // true is left to shareInstead(), once the user has answered the conflict question.
        detach(s->startScreenShare(false), "share screen");
    }
}

void InCallModel::togglePeople() {
    if (calls()) {
        calls()->setShowPeople(!calls()->showPeople());
    }
}

void InCallModel::closePeople() {
    if (calls()) {
        calls()->setShowPeople(false);
    }
}

void InCallModel::leave() {
    if (calls() && calls()->activeCall()) {
        calls()->leaveActiveCall();
    }
}

void InCallModel::retry(const QString& userID) {
    // An empty ID is what RemoteUserIDRole gives for a tile without a remote user.
    if (CallWebRTCSession* s = session(); s && !userID.isEmpty()) {
        s->retry(userID);
    }
}

void InCallModel::cancelConflict() {
    if (CallWebRTCSession* s = session()) {
        s->dismissShareConflict();
    }
}

void InCallModel::shareInstead() {
    if (CallWebRTCSession* s = session()) {
        // Dismissed before the new attempt starts; the other way round, a conflict raised by that
        // attempt could be wiped out.
        s->dismissShareConflict();
        detach(s->startScreenShare(true), "share instead");
    }
}

void InCallModel::dismissShareNotice() {
    if (CallWebRTCSession* s = session()) {
        s->dismissShareNotice();
    }
}

void InCallModel::turnOnCamera() {
    if (CallWebRTCSession* s = session()) {
        // Sets instead of toggling, so a repeated click leaves the camera on.
        s->setCameraEnabled(true);
    }
}

} // namespace pallix
