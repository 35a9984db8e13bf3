import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The active call: a header with minimise, the status line and "Open in a window"; who is in,
// the own camera, and the microphone, camera and leave controls.
Item {
    id: view
    required property var calls
    // Present in the sheet, absent in the call window.
    property bool canPopOut: false
    property bool canMinimise: false
    property real cornerRadius: 0
    signal popOut()
    signal minimise()
    readonly property alias model: callModel

    InCallModel {
        id: callModel
        calls: view.calls
    }
    Timer {
        interval: 1000
        repeat: true
        running: callModel.hasCall
        triggeredOnStart: true
        onTriggered: callModel.tick()
    }

    MeetingBackdrop {
        anchors.fill: parent
        radius: view.cornerRadius
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 48
            Layout.leftMargin: view.canMinimise ? 6 : 20
            Layout.rightMargin: 10
            spacing: 8
            AbstractButton {
                objectName: "minimiseButton"
                visible: view.canMinimise
                implicitWidth: 44
                implicitHeight: 44
                hoverEnabled: true
                Accessible.name: "Minimise"
                Accessible.description: "The meeting goes on"
                ToolTip.visible: hovered
                ToolTip.text: "Minimise \u2014 the meeting goes on"
                ToolTip.delay: 600
                onClicked: view.minimise()
                Symbol {
                    anchors.centerIn: parent
                    name: "chevron.down"
                    size: 20
                    color: Qt.rgba(1, 1, 1, 0.82)
                }
            }
            Rectangle {
                implicitWidth: 7
                implicitHeight: 7
                radius: 3.5
                color: callModel.statusText === "Connected" ? Theme.palette.callGreen : Theme.palette.callAmber
            }
            Text {
                objectName: "statusLine"
                text: callModel.statusLine
                font.pixelSize: Theme.footnoteSize
                color: Qt.rgba(1, 1, 1, 0.82)
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                objectName: "popOutButton"
                visible: view.canPopOut
                implicitWidth: 44
                implicitHeight: 44
                hoverEnabled: true
                Accessible.name: "Open in a window"
                ToolTip.visible: hovered
                ToolTip.text: "Open in a window"
                ToolTip.delay: 600
                onClicked: view.popOut()
                Symbol {
                    anchors.centerIn: parent
                    name: "macwindow"
                    size: 19
                    color: Qt.rgba(1, 1, 1, 0.82)
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width - 36, (parent.height - 8) * 4 / 3)
                height: width * 3 / 4
                radius: 14
                color: Qt.rgba(1, 1, 1, 0.06)
                clip: true
                VideoTrackView {
                    anchors.fill: parent
                    track: callModel.localVideo
                    mirrored: true
                    visible: callModel.localVideo !== null
                    opacity: callModel.cameraEnabled ? 1 : 0
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    visible: callModel.localVideo === null || !callModel.cameraEnabled
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: callModel.people.length > 0 ? callModel.people.join(", ") : "Waiting for others to join"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.headlineSize
                        color: "white"
                    }
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 14
            spacing: 8
            CallControl {
                visible: callModel.hasSession
                title: callModel.micEnabled ? "Mute" : "Unmute"
                widest: "Unmute"
                systemImage: callModel.micEnabled ? "mic.fill" : "mic.slash.fill"
                tone: callModel.micEnabled ? "on" : "off"
                circle: true
                onClicked: callModel.toggleMicrophone()
            }
            CallControl {
                visible: callModel.hasSession
                title: callModel.cameraEnabled ? "Stop video" : "Start video"
                widest: "Start video"
                systemImage: callModel.cameraEnabled ? "video.fill" : "video.slash.fill"
                tone: callModel.cameraEnabled ? "on" : "off"
                circle: true
                onClicked: callModel.toggleCamera()
            }
            CallControl {
                objectName: "leaveControl"
                title: "Leave call"
                systemImage: "phone.down.fill"
                tone: "leave"
                circle: true
                onClicked: callModel.leave()
            }
        }
    }
}
