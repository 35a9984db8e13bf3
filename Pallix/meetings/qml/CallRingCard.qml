import QtQuick
import QtQuick.Layouts
import Pallix

// The incoming-call card: who calls and how, who is in already, the busy warning, Decline /
// Audio only / Join, and the countdown until the ringing stops.
Item {
    id: card
    required property CallManager calls
    property bool onStage: false
    readonly property bool dark: card.onStage
    readonly property color primaryText: card.dark ? "#F1F5F8" : "#1F1F1F"
    readonly property color secondaryText: card.dark ? Qt.rgba(1, 1, 1, 0.62) : "#596571"
    readonly property alias model: ringModel

    implicitWidth: Math.min(320, column.implicitWidth + 32)
    implicitHeight: column.implicitHeight + 32
    Accessible.role: Accessible.Grouping
    Accessible.name: "Incoming call from " + ringModel.name

    CallRingCardModel {
        id: ringModel
        calls: card.calls
    }
    Timer {
        interval: 1000
        repeat: true
        running: ringModel.ringing
        triggeredOnStart: true
        onTriggered: ringModel.tick()
    }

    CallMaterial {
        anchors.fill: parent
        dark: card.dark
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12

        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            Rectangle {
                id: ringMark
                Layout.alignment: Qt.AlignTop
                implicitWidth: 36
                implicitHeight: 36
                radius: 18
                color: Qt.alpha(Theme.palette.callGreen, card.dark ? 0.2 : 0.28)
                Symbol {
                    anchors.centerIn: parent
                    name: ringModel.offersAudioOnly || ringModel.subtitle !== "Audio call" ? "video.fill" : "phone.fill"
                    size: 19
                    color: card.dark ? Theme.palette.callGreen : "#0B5E35"
                }
                // Pulses only where someone can see it; stopped, the mark rests at its own size.
                SequentialAnimation on scale {
                    running: ringModel.ringing && card.visible && card.Window.active
                    loops: Animation.Infinite
                    onStopped: ringMark.scale = 1
                    NumberAnimation { to: 1.08; duration: 500; easing.type: Easing.InOutQuad }
                    NumberAnimation { to: 1.0; duration: 500; easing.type: Easing.InOutQuad }
                    PauseAnimation { duration: 700 }
                }
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    objectName: "ringName"
                    Layout.fillWidth: true
                    text: ringModel.name
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.headlineSize
                    font.weight: Font.DemiBold
                    color: card.primaryText
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "ringSubtitle"
                    Layout.fillWidth: true
                    text: ringModel.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadlineSize
                    color: card.secondaryText
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "ringAlreadyIn"
                    visible: ringModel.alreadyIn !== ""
                    Layout.fillWidth: true
                    text: ringModel.alreadyIn
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnoteSize
                    color: card.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }
        Text {
            objectName: "ringBusy"
            visible: ringModel.busy !== ""
            Layout.fillWidth: true
            text: ringModel.busy
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnoteSize
            color: card.secondaryText
            wrapMode: Text.Wrap
        }
        RowLayout {
            spacing: 8
            CallButton {
                objectName: "declineButton"
                text: "Decline"
                dark: card.dark
                onClicked: ringModel.decline()
            }
            CallButton {
                objectName: "audioOnlyButton"
                visible: ringModel.offersAudioOnly
                text: "Audio only"
                dark: card.dark
                onClicked: ringModel.answerAudioOnly()
            }
            CallButton {
                objectName: "ringJoinButton"
                text: ringModel.joinTitle
                prominent: true
                dark: card.dark
                tint: Theme.palette.callBlue
                onClicked: ringModel.answer()
            }
        }
        Text {
            objectName: "ringCountdown"
            visible: ringModel.countdown !== ""
            text: ringModel.countdown
            font.pixelSize: Theme.footnoteSize - 1
            color: card.secondaryText
        }
    }
}
