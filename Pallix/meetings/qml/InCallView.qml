import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The active call: the header (minimise, the status with the elapsed time, "Open in a window"),
// the stage with the tiles and the shared screen, the people panel beside it, the notice cards over
// it, and the control bar.
Item {
    id: view
    required property CallManager calls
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
        running: callModel.hasCall && view.visible
        triggeredOnStart: true
        onTriggered: callModel.tick()
    }
    // The plain letters switch the microphone and the camera while the bar shows those controls.
    Shortcut {
        sequence: "M"
        context: Qt.WindowShortcut
        enabled: view.visible && callModel.hasSession
        onActivated: callModel.toggleMicrophone()
    }
    Shortcut {
        sequence: "V"
        context: Qt.WindowShortcut
        enabled: view.visible && callModel.hasSession && callModel.localVideo !== null
        onActivated: callModel.toggleCamera()
    }

    MeetingBackdrop {
        anchors.fill: parent
        radius: view.cornerRadius
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 48
            Layout.leftMargin: view.canMinimise ? 6 : 20
            Layout.rightMargin: 10
            spacing: 8
            CallSymbolButton {
                objectName: "minimiseButton"
                visible: view.canMinimise
                boxSize: 44
                symbol: "chevron.down"
                symbolSize: 20
                help: "Minimise \u2014 the meeting goes on"
                Accessible.name: "Minimise"
                Accessible.description: "The meeting goes on"
                onClicked: view.minimise()
            }
            Rectangle {
                objectName: "statusDot"
                implicitWidth: 7
                implicitHeight: 7
                radius: 3.5
                color: callModel.statusTone === "connected" ? Theme.palette.callGreen
                     : callModel.statusTone === "waiting" ? Qt.rgba(1, 1, 1, 0.3) : Theme.palette.callAmber
            }
            Text {
                objectName: "statusLine"
                text: callModel.statusLine
                font.pixelSize: Theme.footnoteSize
                color: Qt.rgba(1, 1, 1, 0.82)
            }
            Item { Layout.fillWidth: true }
            CallSymbolButton {
                objectName: "popOutButton"
                visible: view.canPopOut
                boxSize: 44
                symbol: "macwindow"
                symbolSize: 19
                help: "Open in a window"
                onClicked: view.popOut()
            }
        }

        // Stage row: the stage with its notices, then the people panel while it is open.
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                CallStageView {
                    id: stage
                    objectName: "callStage"
                    anchors.fill: parent
                    anchors.leftMargin: 18
                    anchors.rightMargin: 18
                    anchors.topMargin: 4
                    anchors.bottomMargin: 4
                    model: callModel
                }
                Column {
                    objectName: "stageNotices"
                    anchors.top: stage.top
                    anchors.topMargin: 6
                    anchors.horizontalCenter: stage.horizontalCenter
                    width: Math.min(560, stage.width - 32)
                    spacing: 8
                    CallRingCard {
                        id: stageRing
                        objectName: "stageRingCard"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: callModel.ringOnStage
                        calls: view.calls
                        // Set through a Binding: "onStage: true" would read as a signal handler.
                        Binding {
                            target: stageRing
                            property: "onStage"
                            value: true
                        }
                    }
                    CallNoticeCard {
                        objectName: "conflictCard"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, parent.width)
                        visible: callModel.shareConflict
                        message: callModel.conflictText
                        secondaryTitle: "Cancel"
                        primaryTitle: "Share instead"
                        onSecondary: callModel.cancelConflict()
                        onPrimary: callModel.shareInstead()
                    }
                    CallNoticeCard {
                        objectName: "shareNoticeCard"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, parent.width)
                        visible: callModel.shareNotice !== ""
                        message: callModel.shareNotice
                        secondaryTitle: "Dismiss"
                        onSecondary: callModel.dismissShareNotice()
                    }
                    CallNoticeCard {
                        objectName: "errorCard"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, parent.width)
                        visible: callModel.errorMessage !== ""
                        message: callModel.errorMessage
                        accent: Theme.palette.callCoral
                    }
                }
                CallNoticeCard {
                    objectName: "narrowLineCard"
                    anchors.bottom: stage.bottom
                    anchors.bottomMargin: 6
                    anchors.horizontalCenter: stage.horizontalCenter
                    width: Math.min(implicitWidth, stage.width - 32)
                    visible: callModel.narrowLine
                    message: "The line is narrow. Your camera is off so the audio holds."
                    secondaryTitle: "Turn on"
                    onSecondary: callModel.turnOnCamera()
                }
            }
            Rectangle {
                visible: callModel.showPeople
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: Qt.rgba(1, 1, 1, 0.08)
            }
            CallPeopleView {
                objectName: "peoplePanel"
                visible: callModel.showPeople
                Layout.preferredWidth: 320
                Layout.fillHeight: true
                model: callModel
            }
        }

        // Control bar
        RowLayout {
            objectName: "controlBar"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 16
            Layout.minimumHeight: 44
            spacing: 10
            CallControl {
                objectName: "micControl"
                visible: callModel.hasSession
                title: callModel.micEnabled ? "Mute" : "Unmute"
                widest: "Unmute"
                systemImage: callModel.micEnabled ? "mic.fill" : "mic.slash.fill"
                tone: callModel.micEnabled ? "on" : "off"
                onClicked: callModel.toggleMicrophone()
            }
            CallControl {
                objectName: "videoControl"
                visible: callModel.hasSession && callModel.localVideo !== null
                title: callModel.cameraEnabled ? "Stop video" : "Start video"
                widest: "Start video"
                systemImage: callModel.cameraEnabled ? "video.fill" : "video.slash.fill"
                tone: callModel.cameraEnabled ? "on" : "off"
                onClicked: callModel.toggleCamera()
            }
            CallCameraMenu {
                objectName: "barCameraMenu"
                visible: callModel.hasSession && callModel.localVideo !== null && callModel.cameras.length >= 2
                iconOnly: true
                cameras: callModel.cameras
                onCameraChosen: id => callModel.selectCamera(id)
            }
            CallControl {
                objectName: "shareControl"
                visible: callModel.hasSession && callModel.shareControlShown
                title: callModel.shareTitle
                widest: "Share instead"
                systemImage: callModel.sharingIsOwn ? "rectangle.badge.xmark" : "rectangle.inset.filled.and.person.filled"
                tone: callModel.sharingIsOwn ? "leave" : "on"
                onClicked: callModel.shareAction()
            }
            CallControl {
                objectName: "peopleControl"
                visible: callModel.hasSession
                title: callModel.peopleTitle
                widest: "People \u00B7 8"
                systemImage: "person.2.fill"
                tone: "on"
                onClicked: callModel.togglePeople()
            }
            Item { Layout.fillWidth: true }
            CallControl {
                objectName: "leaveControl"
                visible: callModel.hasSession
                title: "Leave call"
                systemImage: "phone.down.fill"
                tone: "leave"
                onClicked: callModel.leave()
            }
        }
    }

    CallScreenPickerDialog {
        parent: Overlay.overlay
        visible: callModel.choosingScreen
        choices: callModel.screenChoices
        onChosen: index => callModel.chooseScreen(index)
        onCancelled: callModel.cancelScreenChoice()
    }
}
