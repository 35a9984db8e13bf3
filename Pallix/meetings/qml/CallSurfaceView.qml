import QtQuick
import Pallix

// The shared screen on stage: the picture shown whole on black, with a caption naming whose it is.
Item {
    id: surface
    property var track: null
    property string caption

    Accessible.role: Accessible.Graphic
    Accessible.name: caption

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "black"
        clip: true
        layer.enabled: surface.width > 2
        layer.effect: RoundedCornersMask {}
        VideoTrackView {
            objectName: "shareVideo"
            anchors.fill: parent
            visible: surface.track !== null
            track: surface.track
            fit: true
        }
        Text {
            anchors.centerIn: parent
            visible: surface.track === null
            text: "Waiting for the screen\u2026"
            font.pixelSize: Theme.subheadlineSize
            color: Qt.rgba(1, 1, 1, 0.6)
        }
    }
    Rectangle {
        objectName: "shareCaption"
        x: 12
        y: parent.height - height - 12
        width: captionRow.implicitWidth + 24
        height: captionRow.implicitHeight + 12
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.45)
        Row {
            id: captionRow
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "rectangle.inset.filled.on.rectangle"
                size: 14
                color: "white"
            }
            Text {
                objectName: "shareCaptionText"
                anchors.verticalCenter: parent.verticalCenter
                text: surface.caption
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnoteSize
                font.weight: Font.Medium
                color: "white"
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: Qt.alpha(Theme.palette.callGreen, 0.3)
    }
}
