import QtQuick
import QtQuick.Controls
import Pallix

// One participant: the camera picture or the avatar, a status chip at the top, the name chip at
// the bottom and a frame that lights up while they speak. A participant who cannot be reached gets
// "Try again". Compact tiles (too small for chips) show the picture or avatar and the frame only.
Item {
    id: tile
    // The roles of the in-call model's tile list.
    required property string tileId
    required property string name
    required property var user
    required property var track
    required property bool showsVideo
    required property bool isSelf
    required property bool dimmed
    required property string chip
    required property bool chipError
    required property bool muted
    required property bool speaking
    required property bool sharing
    required property string remoteUserID
    required property bool unreachable
    required property string accessibleLabel
    required property bool compact
    property bool canRetry: false
    signal retry(string userID)

    readonly property bool offersRetry: unreachable && remoteUserID !== "" && canRetry

    Accessible.role: Accessible.Graphic
    Accessible.name: accessibleLabel
    Accessible.ignored: false

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.06)
        clip: true
        // The picture follows the rounded corners.
        layer.enabled: tile.track !== null && tile.showsVideo && tile.width > 2
        layer.effect: RoundedCornersMask {}

        VideoTrackView {
            id: video
            objectName: "tileVideo"
            anchors.fill: parent
            visible: tile.track !== null
            track: tile.track
            mirrored: tile.isSelf
            // Stays attached while the camera is off; only its opacity changes.
            opacity: tile.showsVideo ? 1 : 0
        }

        AvatarView {
            anchors.centerIn: parent
            visible: tile.track === null || !tile.showsVideo
            user: tile.user
            fallbackName: tile.name
            size: tile.compact ? 34 : 64
            presenceRing: "transparent"
            opacity: tile.dimmed ? 0.45 : 1
        }
    }


    // Top row: sharing, the "Can't reach" notice, or the connection's trouble.
    Row {
        x: 8
        y: 8
        width: parent.width - 16
        spacing: 6
        visible: !tile.compact
        Chip {
            objectName: "sharingChip"
            visible: tile.sharing
            filled: true
            symbol: "rectangle.inset.filled.on.rectangle"
            text: "Sharing"
        }
        Chip {
            objectName: "unreachableChip"
            visible: !tile.sharing && tile.unreachable
            text: "Can't reach " + tile.name
            textColor: Theme.palette.callCoral
        }
        CallButton {
            objectName: "tryAgainButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: !tile.sharing && tile.offersRetry
            dark: true
            text: "Try again"
            onClicked: tile.retry(tile.remoteUserID)
        }
        Chip {
            objectName: "connectionChip"
            visible: !tile.sharing && !tile.unreachable && tile.chip !== ""
            text: tile.chip
            textColor: tile.chipError ? Theme.palette.callCoral : Qt.rgba(1, 1, 1, 0.85)
        }
    }

    Chip {
        objectName: "nameChip"
        visible: !tile.compact
        x: 8
        y: parent.height - height - 8
        maxWidth: parent.width - 16
        text: tile.muted ? tile.name + " \u00B7 muted" : tile.name
        textColor: "white"
        larger: true
    }

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: tile.speaking ? 2 : 1
        border.color: tile.speaking ? Theme.palette.callGreen : Qt.rgba(1, 1, 1, 0.10)
    }

    component Chip: Rectangle {
        id: chipBox
        property string text
        property string symbol: ""
        property bool filled: false
        property bool larger: false
        property color textColor: "white"
        property real maxWidth: 10000
        implicitWidth: Math.min(chipRow.implicitWidth + 16, maxWidth)
        implicitHeight: chipRow.implicitHeight + 8
        width: implicitWidth
        height: implicitHeight
        radius: height / 2
        color: filled ? Theme.palette.callGreen : Qt.rgba(0, 0, 0, 0.45)
        Row {
            id: chipRow
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Symbol {
                visible: chipBox.symbol !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: chipBox.symbol
                size: 13
                color: chipLabel.color
            }
            Text {
                id: chipLabel
                width: Math.min(implicitWidth, chipBox.maxWidth - 16)
                text: chipBox.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: chipBox.larger ? Theme.footnoteSize : Theme.footnoteSize - 1
                font.weight: chipBox.filled ? Font.DemiBold : Font.Medium
                color: chipBox.filled ? Qt.rgba(0.063, 0.133, 0.102, 1) : chipBox.textColor
            }
        }
    }
}
