import QtQuick
import QtQuick.Controls
import Pallix

// A labelled meeting control: a symbol with a short title, as a capsule (title beside the symbol)
// or a circle (title below), coloured by its tone ("on", "off", "leave", "unavailable").
AbstractButton {
    id: control
    property string title
    // The longest title this control shows: reserves its width so the control keeps its size.
    property string widest: ""
    property string systemImage
    property string tone: "on"
    property bool circle: false

    readonly property color symbolColor: tone === "off" ? Theme.palette.callCoral : "white"
    readonly property color fillColor: tone === "off" ? Qt.rgba(1, 1, 1, 0.28)
                                       : tone === "leave" ? Theme.palette.callRed : Qt.rgba(1, 1, 1, 0.12)
    readonly property color captionColor: tone === "leave" ? "white" : Qt.rgba(1, 1, 1, 0.82)

    opacity: tone === "unavailable" ? 0.45 : 1
    hoverEnabled: true
    implicitWidth: circle ? Math.max(52, captionBox.width) : capsuleRow.implicitWidth + 30
    implicitHeight: circle ? 52 + 5 + captionBox.height : 44
    Accessible.name: title
    Accessible.role: Accessible.Button
    Accessible.onPressAction: control.clicked()

    Item {
        id: captionBox
        visible: false
        width: Math.max(shown.implicitWidth, reserve.implicitWidth)
        height: shown.implicitHeight
        Text {
            id: shown
            text: control.title
            font.pixelSize: control.circle ? 11 : Theme.subheadlineSize
            font.weight: Font.Medium
        }
        Text {
            id: reserve
            text: control.widest
            font: shown.font
        }
    }

    Rectangle {
        visible: !control.circle
        anchors.fill: parent
        radius: height / 2
        color: control.fillColor
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: control.down ? 0.12 : control.hovered ? 0.06 : 0
        }
    }
    Row {
        id: capsuleRow
        visible: !control.circle
        anchors.centerIn: parent
        spacing: 7
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: control.systemImage
            size: 18
            color: control.symbolColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: captionBox.width
            text: control.title
            font: shown.font
            color: control.captionColor
            horizontalAlignment: Text.AlignHCenter
            maximumLineCount: 1
        }
    }

    Column {
        visible: control.circle
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 5
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 52
            height: 52
            radius: 26
            color: control.fillColor
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "white"
                opacity: control.down ? 0.12 : control.hovered ? 0.06 : 0
            }
            Symbol {
                anchors.centerIn: parent
                name: control.systemImage
                size: 23
                color: control.symbolColor
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: control.title
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.82)
        }
    }
}
