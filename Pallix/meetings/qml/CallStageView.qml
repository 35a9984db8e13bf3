import QtQuick
import Pallix

// The stage: the tiles in a centred grid, or beside the shared screen in a column with a count of
// those that do not fit. The model places everything; tiles that do not fit stay in the tree,
// 1 by 1 and transparent, so their video stays attached.
Item {
    id: stage
    required property InCallModel model

    onWidthChanged: stage.model.stageSize = Qt.size(width, height)
    onHeightChanged: stage.model.stageSize = Qt.size(width, height)
    Component.onCompleted: stage.model.stageSize = Qt.size(width, height)

    CallSurfaceView {
        objectName: "shareSurface"
        visible: stage.model.surfaceShown
        x: stage.model.surfaceRect.x
        y: stage.model.surfaceRect.y
        width: stage.model.surfaceRect.width
        height: stage.model.surfaceRect.height
        track: stage.model.shareSurface
        caption: stage.model.shareCaption
    }

    Repeater {
        model: stage.model.tiles
        delegate: CallTileView {
            id: tileDelegate
            required property bool placed
            required property rect tileRect

            objectName: "tile-" + tileDelegate.tileId
            x: tileDelegate.tileRect.x
            y: tileDelegate.tileRect.y
            width: tileDelegate.tileRect.width
            height: tileDelegate.tileRect.height
            opacity: tileDelegate.placed ? 1 : 0
            Accessible.ignored: !tileDelegate.placed
            canRetry: true
            onRetry: userID => stage.model.retry(userID)

            Behavior on x { enabled: tileDelegate.placed; NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
            Behavior on y { enabled: tileDelegate.placed; NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
            Behavior on width { enabled: tileDelegate.placed; NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
            Behavior on height { enabled: tileDelegate.placed; NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
        }
    }

    Rectangle {
        objectName: "moreTile"
        visible: stage.model.moreShown
        x: stage.model.moreRect.x
        y: stage.model.moreRect.y
        width: stage.model.moreRect.width
        height: stage.model.moreRect.height
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.06)
        Text {
            objectName: "moreText"
            anchors.centerIn: parent
            text: stage.model.moreText
            font.pixelSize: Theme.footnoteSize
            color: Qt.rgba(1, 1, 1, 0.6)
        }
    }
}
