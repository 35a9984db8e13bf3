import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The panel before a meeting: title and who started it, the own camera preview, conflicts and
// problems, who is in, the microphone and camera switches, the camera chooser, sharing on join,
// and Cancel / Join.
Item {
    id: panel
    required property CallManager calls
    // Rounded where a sheet holds the panel.
    property real cornerRadius: 0
    readonly property alias model: joinModel

    implicitWidth: 460
    implicitHeight: column.implicitHeight + 40 + bottomBar.height

    PreJoinModel {
        id: joinModel
        calls: panel.calls
    }
    // The subtitle's "N min ago" moves on every 30 seconds.
    Timer {
        interval: 30000
        repeat: true
        running: joinModel.hasPending
        onTriggered: joinModel.tick()
    }

    MeetingBackdrop {
        anchors.fill: parent
        radius: panel.cornerRadius
    }

    Flickable {
        id: scroller
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bottomBar.top
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: scroller.width - 40
            spacing: 16

            // Header
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Text {
                    objectName: "preJoinTitle"
                    Layout.fillWidth: true
                    text: joinModel.title
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.title3Size
                    font.weight: Font.DemiBold
                    color: "white"
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "preJoinSubtitle"
                    visible: joinModel.subtitle !== ""
                    Layout.fillWidth: true
                    text: joinModel.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadlineSize
                    color: Qt.rgba(1, 1, 1, 0.7)
                    elide: Text.ElideRight
                }
            }

            // Preview
            Item {
                id: previewBox
                Layout.fillWidth: true
                implicitHeight: preview.height
                Rectangle {
                    id: preview
                    objectName: "preview"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(420, previewBox.width)
                    height: width * 3 / 4
                    radius: 14
                    color: Qt.rgba(1, 1, 1, 0.06)
                    clip: true

                    VideoTrackView {
                        objectName: "previewVideo"
                        anchors.fill: parent
                        visible: joinModel.localVideo !== null
                        track: joinModel.localVideo
                        mirrored: true
                        opacity: joinModel.cameraEnabled ? 1 : 0
                    }
                    Column {
                        anchors.centerIn: parent
                        spacing: 10
                        visible: joinModel.localVideo === null && !joinModel.video
                        Symbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "mic.fill"
                            size: 30
                            color: Qt.rgba(1, 1, 1, 0.45)
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Voice call"
                            font.pixelSize: Theme.bodySize
                            color: Qt.rgba(1, 1, 1, 0.7)
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: "transparent"
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.1)
                    }
                    Rectangle {
                        objectName: "cameraOffBadge"
                        visible: joinModel.cameraOffBadge
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 12
                        width: badgeRow.implicitWidth + 26
                        height: badgeRow.implicitHeight + 14
                        radius: height / 2
                        color: Qt.rgba(0, 0, 0, 0.45)
                        Row {
                            id: badgeRow
                            anchors.centerIn: parent
                            spacing: 7
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 7
                                height: 7
                                radius: 3.5
                                color: Theme.palette.callAmber
                            }
                            Text {
                                text: "Camera off \u00B7 nobody sees you yet"
                                font.pixelSize: Theme.footnoteSize - 1
                                color: Qt.rgba(1, 1, 1, 0.88)
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "conflictLine"
                visible: joinModel.conflict !== ""
                Layout.fillWidth: true
                text: joinModel.conflict
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySize
                color: Qt.rgba(1, 1, 1, 0.85)
            }

            // Problems
            Rectangle {
                objectName: "problemBox"
                visible: joinModel.mediaProblem !== ""
                Layout.fillWidth: true
                implicitHeight: problemColumn.implicitHeight + 24
                radius: 10
                color: Qt.alpha(Theme.palette.callAmber, 0.12)
                border.width: 1
                border.color: Qt.alpha(Theme.palette.callAmber, 0.34)
                ColumnLayout {
                    id: problemColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        text: joinModel.mediaProblem
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.bodySize
                        color: Qt.rgba(1, 1, 1, 0.9)
                    }
                    CallButton {
                        objectName: "openSettingsButton"
                        visible: joinModel.mediaProblemNeedsSettings
                        text: "Open Settings"
                        dark: true
                        onClicked: joinModel.openCameraPrivacySettings()
                    }
                }
            }
            Text {
                objectName: "errorLine"
                visible: joinModel.error !== ""
                Layout.fillWidth: true
                text: joinModel.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySize
                color: Theme.palette.callCoral
            }

            // Who is in
            Rectangle {
                objectName: "peopleBox"
                visible: joinModel.people !== ""
                Layout.fillWidth: true
                implicitHeight: peopleColumn.implicitHeight + 22
                radius: 10
                color: Qt.rgba(1, 1, 1, 0.06)
                ColumnLayout {
                    id: peopleColumn
                    x: 13
                    y: 11
                    width: parent.width - 26
                    spacing: 2
                    Text {
                        objectName: "peopleLine"
                        Layout.fillWidth: true
                        text: joinModel.people
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.subheadlineSize
                        font.weight: Font.Medium
                        color: "white"
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "seatsLine"
                        Layout.fillWidth: true
                        text: joinModel.seats
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnoteSize - 1
                        color: Qt.rgba(1, 1, 1, 0.6)
                        elide: Text.ElideRight
                    }
                }
            }

            // Session controls
            RowLayout {
                visible: joinModel.hasSession
                spacing: 8
                CallControl {
                    objectName: "micControl"
                    title: joinModel.micEnabled ? "Microphone on" : "Microphone off"
                    widest: "Microphone off"
                    systemImage: joinModel.micEnabled ? "mic.fill" : "mic.slash.fill"
                    tone: joinModel.micEnabled ? "on" : "off"
                    onClicked: joinModel.toggleMicrophone()
                }
                CallControl {
                    objectName: "cameraControl"
                    visible: joinModel.video
                    title: joinModel.cameraEnabled ? "Camera on" : "Camera off"
                    widest: "Camera off"
                    systemImage: joinModel.cameraEnabled ? "video.fill" : "video.slash.fill"
                    tone: joinModel.cameraEnabled ? "on" : "off"
                    onClicked: joinModel.toggleCamera()
                }
            }
            CallCameraMenu {
                objectName: "cameraMenu"
                visible: joinModel.hasSession && joinModel.showsCameraMenu
                cameras: joinModel.cameras
                title: joinModel.cameraTitle
                onCameraChosen: id => joinModel.selectCamera(id)
            }
            RowLayout {
                visible: joinModel.hasSession
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Text {
                        text: "Share a screen as I join"
                        font.pixelSize: Theme.subheadlineSize
                        color: "white"
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "You pick what to share in the next step."
                        font.pixelSize: Theme.footnoteSize - 1
                        color: Qt.rgba(1, 1, 1, 0.55)
                        wrapMode: Text.Wrap
                    }
                }
                Switch {
                    id: shareSwitch
                    objectName: "shareSwitch"
                    checked: joinModel.shareOnJoin
                    onToggled: joinModel.shareOnJoin = checked
                    Accessible.name: "Share a screen as I join"
                    indicator: Rectangle {
                        implicitWidth: 38
                        implicitHeight: 22
                        x: shareSwitch.leftPadding
                        y: (shareSwitch.height - height) / 2
                        radius: 11
                        color: shareSwitch.checked ? Theme.palette.callBlue : Qt.rgba(1, 1, 1, 0.22)
                        Behavior on color { ColorAnimation { duration: 120 } }
                        Rectangle {
                            x: shareSwitch.checked ? parent.width - width - 2 : 2
                            y: 2
                            width: 18
                            height: 18
                            radius: 9
                            color: "white"
                            Behavior on x { NumberAnimation { duration: 120 } }
                        }
                    }
                }
            }

            // Footnote
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: "This meeting runs directly between the machines."
                    font.pixelSize: Theme.footnoteSize - 1
                    color: Qt.rgba(1, 1, 1, 0.55)
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: "Nobody hears you until you press this."
                    font.pixelSize: Theme.footnoteSize - 1
                    color: Qt.rgba(1, 1, 1, 0.55)
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // Bottom bar
    Rectangle {
        id: bottomBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: barRow.implicitHeight + 28
        // The panel's backdrop shows through; the list above ends at the bar.
        color: "transparent"
        Rectangle {
            width: parent.width
            height: 1
            color: Qt.rgba(1, 1, 1, 0.08)
        }
        RowLayout {
            id: barRow
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 14
            anchors.bottomMargin: 14
            CallButton {
                objectName: "cancelButton"
                text: "Cancel"
                small: false
                dark: true
                onClicked: joinModel.cancel()
            }
            Item { Layout.fillWidth: true }
            CallButton {
                id: joinButton
                objectName: "joinButton"
                text: joinModel.joinTitle
                small: false
                dark: true
                prominent: true
                tint: Theme.palette.callBlue
                implicitWidth: Math.max(96, implicitContentWidth + leftPadding + rightPadding)
                enabled: !joinModel.joining
                onClicked: joinModel.join()
            }
        }
    }

    // Enter joins; Escape is the sheet's dismissal, which cancels the join.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: panel.visible && joinButton.enabled
        onActivated: joinModel.join()
    }
}
