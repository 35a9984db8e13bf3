import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The compact bar of a minimised call: room and elapsed time, who shares, and the microphone,
// back-to-the-meeting and leave buttons.
Item {
    id: pill
    required property CallManager calls
    readonly property alias model: pillModel

    implicitWidth: row.implicitWidth + 14 + 6
    implicitHeight: 46

    CallPillModel {
        id: pillModel
        calls: pill.calls
    }
    Timer {
        interval: 1000
        repeat: true
        running: pill.visible
        triggeredOnStart: true
        onTriggered: pillModel.tick()
    }

    SoftShadow {
        x: -blur
        y: -blur + 4
        width: pill.width + 2 * blur
        height: pill.height + 2 * blur
        blur: 14
        cornerRadius: pill.height / 2
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0.075, 0.09, 0.106, 0.96)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    component PillButton: AbstractButton {
        id: pillButton
        property string symbol
        property color symbolColor: "white"
        property color fill: Qt.rgba(1, 1, 1, 0.14)
        implicitWidth: 40
        implicitHeight: 46
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.onPressAction: pillButton.clicked()
        Rectangle {
            anchors.centerIn: parent
            width: 34
            height: 34
            radius: 17
            color: pillButton.fill
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "white"
                opacity: pillButton.down ? 0.16 : pillButton.hovered ? 0.08 : 0
            }
            Symbol {
                anchors.centerIn: parent
                name: pillButton.symbol
                size: 17
                color: pillButton.symbolColor
            }
        }
    }

    RowLayout {
        id: row
        x: 14
        height: parent.height
        spacing: 8

        Rectangle {
            implicitWidth: 7
            implicitHeight: 7
            radius: 3.5
            color: Theme.palette.callGreen
        }
        ColumnLayout {
            spacing: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: pillModel.status + (pillModel.sharing !== "" ? ", " + pillModel.sharing : "")
            Text {
                objectName: "pillStatus"
                text: pillModel.status
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnoteSize - 1
                font.weight: Font.DemiBold
                color: "white"
                Layout.maximumWidth: 200
                elide: Text.ElideRight
            }
            Text {
                objectName: "pillSharing"
                visible: pillModel.sharing !== ""
                text: pillModel.sharing
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Qt.rgba(1, 1, 1, 0.55)
                Layout.maximumWidth: 200
                elide: Text.ElideRight
            }
        }
        PillButton {
            objectName: "pillMic"
            visible: pillModel.hasSession
            symbol: pillModel.micEnabled ? "mic.fill" : "mic.slash.fill"
            symbolColor: pillModel.micEnabled ? "white" : Theme.palette.callCoral
            Accessible.name: pillModel.micEnabled ? "Mute" : "Unmute"
            onClicked: pillModel.toggleMicrophone()
        }
        PillButton {
            objectName: "pillBack"
            symbol: "chevron.up"
            Accessible.name: "Back to the meeting"
            onClicked: pillModel.back()
        }
        PillButton {
            objectName: "pillLeave"
            symbol: "phone.down.fill"
            fill: Theme.palette.callRed
            Accessible.name: "Leave call"
            onClicked: pillModel.leave()
        }
    }
}
